// Starting, stopping, pausing and ending a task's conversion, and the
// clean-up that follows it.
#include "engine/custom_ffmpeg.h"

#include "engine/loop/stages.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "platform/main_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string_view>

namespace vexa {

namespace {

// Counted from the start of a task's conversion to the end of its clean-up,
// before its end event (which may start the next task).
std::atomic<int> gConverting{0};

// Waits serve main-thread hand-offs: a worker may be blocked delivering an
// event to the main thread that is waiting here.
void WaitForEvent(const platform::TEvent& event)
{
    while (!platform::MainThread::WaitServing([&event] { return event.IsSet(); }, std::chrono::milliseconds(20))) {}
}

}  // namespace

int MachineCores()
{
    // The library's count honours the process's CPU affinity.
    const int n = AV.av_cpu_count ? AV.av_cpu_count() : 1;
    return n > 0 ? n : 1;
}

int ShareOfCores(int cores, int tasks)
{
    return std::max(1, cores / std::max(1, tasks));
}

int ConvertingTasks()
{
    return gConverting.load();
}

namespace {

bool IsX264(const char* encoder)
{
    const std::string_view name = encoder ? encoder : "";
    return name == "libx264" || name == "libx264rgb";
}

}  // namespace

int EncoderThreads(const char* encoder, int share)
{
    if (share < 2 || !IsX264(encoder))
        return share;
    // One and a half times the cores, as x264 chooses for itself; with two
    // look-ahead threads beside them a 720p job on two cores kept both busy
    // (four frame threads were no faster and held two more pictures).
    return share + std::max(1, share / 2);
}

int X264LookaheadThreads(int share, int frameThreads)
{
    if (share < 2)
        return 0;
    // x264's own count is a sixth of the frame threads, at least one.
    return std::max(2, frameThreads / 6);
}

int TCustomFFmpeg::CodecThreads() const
{
    return Options.thread_count != kThreadsChosen ? Options.thread_count : FCoreShare.load();
}

int TCustomFFmpeg::CodecThreads(const AVCodec* encoder) const
{
    if (Options.thread_count != kThreadsChosen)
        return Options.thread_count;
    return EncoderThreads(encoder ? encoder->name : nullptr, FCoreShare.load());
}

int TCustomFFmpeg::LookaheadThreads(const AVCodec* encoder) const
{
    if (Options.thread_count != kThreadsChosen || !encoder || !IsX264(encoder->name))
        return 0;
    const int share = FCoreShare.load();
    return X264LookaheadThreads(share, EncoderThreads(encoder->name, share));
}

int TCustomFFmpeg::DecoderThreads() const
{
    if (Options.thread_count != kThreadsChosen)
        return Options.thread_count;
    // In stages the decoding stage is a busy thread of the share itself.
    return UseStages() ? std::max(1, FCoreShare.load() - 1) : FCoreShare.load();
}

std::string TCustomFFmpeg::FatalMessage() const
{
    std::lock_guard<std::mutex> g(FStateLock);
    return FFatalMessage;
}

void TCustomFFmpeg::Fatal(const std::string& message)
{
    LogMessage(this, llQuiet, message);
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FFatalMessage = message;
    }
    FFatalException.store(true);
}

bool TCustomFFmpeg::StartConvert(bool AUseThread, platform::TThreadPriority APriority)
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        if (FConverting.load() || FTerminated.load() || FTerminating.load())
            return false;
    }
    if (nb_output_files() == 0 || nb_input_files() == 0) {
        Fatal(nb_output_files() == 0 ? "At least one output file must be specified"
                                     : "At least one input file must be specified");
        try {
            CleanUp();
        } catch (const std::exception& e) {
            Fatal(e.what());
        }
        EndTask();
        return false;
    }
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FSynchronous.store(!AUseThread);
        FInputReached.store(-1);
        FInputDeclared.store(-1);
        FConverting.store(true);
        FBroken.store(false);
        FFinished.store(false);
        FTerminated.store(false);
    }
    // Decided here, on the thread that starts tasks one after another, so
    // that tasks started together see each other.
    const int converting = gConverting.fetch_add(1) + 1;
    FCounted.store(true);
    FCoreShare.store(ShareOfCores(MachineCores(), std::max(converting, FTasksAtOnce.load())));
    if (!AUseThread) {
        Run();
        return false;
    }
    FStopEvent.ResetEvent();
    try {
        FWorkerDone = platform::TKeptThreads::Shared().Run(
            [this] {
                Run();
                FStopEvent.SetEvent();
            },
            APriority);
    } catch (const std::exception& e) {
        // No thread: the task ends here, as one that failed at once.
        Fatal(e.what());
        try {
            CleanUp();
        } catch (const std::exception& c) {
            Fatal(c.what());
        }
        ReleaseSlot(false);
        FStopEvent.SetEvent();
        EndTask();
        return false;
    }
    return true;
}

void TCustomFFmpeg::Stop(bool AWaitFor)
{
    std::unique_lock<std::mutex> g(FStateLock);
    if (FConverting.load()) {
        FBroken.store(true);
        FPaused.store(false);
        if (FStages)
            FStages->Wake();
        g.unlock();
        FPauseChanged.notify_all();
        // A synchronous conversion cannot be waited for from inside itself.
        if (AWaitFor && !FSynchronous.load())
            WaitForEvent(FStopEvent);
        return;
    }
    if (FTerminated.load())
        return;
    if (!FTerminating.exchange(true)) {
        FTermEvent.ResetEvent();
        FTermDone = platform::TKeptThreads::Shared().Run(
            [this] {
                EndTask();
                FTermEvent.SetEvent();
            },
            platform::TThreadPriority::tpNormal);
    }
    g.unlock();
    if (AWaitFor)
        WaitForEvent(FTermEvent);
}

void TCustomFFmpeg::StopAndJoin()
{
    if (FConverting.load())
        Stop(true);
    // The jobs' own ends, not the task's events: those are set while the
    // job still runs.
    if (FWorkerDone)
        FWorkerDone->Wait();
    if (FTermDone)
        FTermDone->Wait();
}

void TCustomFFmpeg::Pause()
{
    std::lock_guard<std::mutex> g(FStateLock);
    if (FConverting.load() && !FSynchronous.load()) {
        FPaused.store(true);
        // Stages waiting on a queue hold where they are.
        if (FStages)
            FStages->Wake();
    }
}

void TCustomFFmpeg::Resume()
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FPaused.store(false);
    }
    FPauseChanged.notify_all();
}

void TCustomFFmpeg::Run()
{
    FFinished.store(false);
    auto guarded = [this](auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            Fatal(e.what());
        } catch (...) {
            Fatal("Unknown error");
        }
    };
    guarded([this] { Transcode(); });
    guarded([this] { CloseCodecs(); });
    guarded([this] { CleanUp(); });
    ReleaseSlot(false);
    guarded([this] { EndTask(); });
}

void TCustomFFmpeg::ReleaseSlot(bool encoded)
{
    if (!FCounted.exchange(false))
        return;
    gConverting.fetch_sub(1);
    if (encoded && FOnEncoded)
        FOnEncoded(this);
}

void TCustomFFmpeg::EndTask()
{
    {
        std::lock_guard<std::mutex> g(FStateLock);
        FTerminated.store(true);
        FConverting.store(false);
    }
    if (FOnTerminate)
        FOnTerminate(this);
}

void TCustomFFmpeg::CleanUp()
{
    if (!AVLibSetLoaded(kEngineLibraries))
        return;
    FreeConversionState();
    CloseCodecs();
    Options.frame_hooks->Release();
    FHookFrame.reset();
    FHookPool.Reset();
    FDecoded.reset();
    FFiltered.reset();
    FEncPacket.reset();
    FHookContext.Reset();
    std::unique_ptr<TPreviewer> previewer;
    {
        std::lock_guard<std::mutex> g(PostHookLock());
        previewer = std::move(FPostContext.Previewer);
    }
    previewer.reset();
    FPostContext.Context.Reset();
    Fvstats_file.reset();
    BeforeCloseInputs();
    FreeFiles();
}

}  // namespace vexa
