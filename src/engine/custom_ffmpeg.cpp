// The life of a task: creation, reset to a fresh option state, the
// post-hook flags, destruction.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_loader.h"

namespace vexa {

// One mutex for the post-hooks of every task, built on first use as a function-local static, so it
// exists before any task can lock it.
std::mutex& PostHookLock()
{
    static std::mutex lock;
    return lock;
}

// A maxFiles of zero or below falls back to 20. Reset then gives the new task the same idle state
// that a later Reset restores.
TCustomFFmpeg::TCustomFFmpeg(int maxFiles) : nb_max_files(maxFiles > 0 ? maxFiles : 20)
{
    Reset();
}

TCustomFFmpeg::~TCustomFFmpeg()
{
    // The worker is stopped and joined first, so no thread still uses the conversion records,
    // codecs or files while the lines below free them.
    StopAndJoin();
    FreeConversionState();
    CloseCodecs();
    FreeFiles();
}

TPostHooks TCustomFFmpeg::PostHooks() const
{
    std::lock_guard<std::mutex> g(PostHookLock());
    return FPostHooks;
}

void TCustomFFmpeg::SetPostHooks(TPostHooks hooks)
{
    std::lock_guard<std::mutex> g(PostHookLock());
    FPostHooks = hooks;
}

void TCustomFFmpeg::ChangePostHooks(TPostHooks add, TPostHooks remove)
{
    std::lock_guard<std::mutex> g(PostHookLock());
    // Adding comes before removing, so a flag in both ends up cleared; e.g. hooks 1, add 6, remove
    // 2 gives (1|6)&~2 = 5.
    FPostHooks = static_cast<TPostHooks>((FPostHooks | add) & ~remove);
}

void TCustomFFmpeg::CreateOptionContexts()
{
    // Cleared first, so opts_ stays null when the engine libraries are not loaded. The contexts
    // take Options.sws_flags, so Reset calls this after the options are back to their defaults.
    opts_.reset();
    if (AVLibSetLoaded(kEngineLibraries))
        opts_ = std::make_unique<TFFOptions>(Options.sws_flags);
}

void TCustomFFmpeg::Reset()
{
    // A reset task is idle again: nothing of an earlier run remains.
    StopAndJoin();
    // The job handles are dropped only after StopAndJoin, once nothing waits on them.
    FWorkerDone.reset();
    FTermDone.reset();
    FTerminated.store(false);
    FTerminating.store(false);
    FFinished.store(false);
    FFatalException.store(false);
    FPaused.store(false);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FFatalMessage.clear();
    }
    FreeConversionState();
    CloseCodecs();
    FreeFiles();
    // FOutputNaming is not touched here, so a chosen naming survives the reset.
    Options = TOptionState{};
    FTotalOutputDuration = -1;
    FLastErrMsg.clear();
    FJoinMode = false;
    enable_filter = false;
    video_size = audio_size = extra_size = 0;
    CreateOptionContexts();
}

}  // namespace vexa
