// The engine's four events, the end of each task and of the run, and the
// early start of the next task while one writes its trailers.
#include "engine/component/engine.h"

#include "media/ffmpeg_logger.h"
#include "platform/error.h"
#include "platform/main_thread.h"

#include <algorithm>
#include <exception>

namespace vexa {

namespace {

// The engine whose OnTerminate handler this thread is running directly, with
// the end lock held (a run without threads).
thread_local const TCustomFFEngine* tDirectTerminate = nullptr;

// Keys of the posted latest values: one progress and one preview per task.
int64_t LatestKey(int kind, int taskIndex)
{
    return static_cast<int64_t>(taskIndex) * 2 + kind;
}

}  // namespace

bool TCustomFFEngine::InDirectTerminate() const
{
    return tDirectTerminate == this;
}

void TCustomFFEngine::CallTerminateHandler(const TTerminateEvent& handler, const TTerminateInfo& info)
{
    // A failing handler must neither keep the run from ending nor end the
    // process: its failure goes to the log.
    try {
        handler(this, info);
    } catch (...) {
        LogMessage(this, llError, "Error occurs OnTerminate: " + CurrentExceptionText("unknown exception"));
    }
}

void TCustomFFEngine::DeliverTerminate(const TTerminateInfo& info)
{
    if (!OnTerminate)
        return;
    // The handler of the moment goes with the event: a host that sets new
    // handlers for its next run gets no late end of the last one in them.
    auto deliver = [this, handler = OnTerminate, info] { CallTerminateHandler(handler, info); };
    if (FPostEvents.load()) {
        FMailbox->PostInOrder(std::move(deliver));
        return;
    }
    if (!FThreadMode.load()) {
        const TCustomFFEngine* outer = tDirectTerminate;
        tDirectTerminate = this;
        deliver();
        tDirectTerminate = outer;
        return;
    }
    FEndLine.Push(std::move(deliver));
}

void TCustomFFEngine::DoTerminate(TCustomFFmpeg* ATask)
{
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    if (OnTerminate) {
        FTerminateInfo.TaskIndex = FFFmpegList.IndexOf(ATask);
        FTerminateInfo.Finished = ATask->Finished();
        FTerminateInfo.Exception = ATask->FatalException();
        FTerminateInfo.ExceptionMsg = ATask->FatalMessage();
        const bool clean = FTerminateInfo.Finished && !FTerminateInfo.Exception;
        FTerminateInfo.InputReached = clean ? ATask->InputReached() : -1;
        FTerminateInfo.InputDeclared = clean ? ATask->InputDeclared() : -1;
        DeliverTerminate(FTerminateInfo);
    }
    FCompleteTasks.fetch_add(1);
    // A task that gave up its slot when it had encoded everything has
    // started its successor already.
    const bool released = std::find(FEncoded.begin(), FEncoded.end(), ATask) != FEncoded.end();
    if (FPendingTasks.load() > 0) {
        if (FThreadMode.load() && !released)
            StartNextTask();
    } else if (FCompleteTasks.load() >= FFFmpegList.Count() && !FTerminated.load()) {
        AllTasksDone();
    }
}

void TCustomFFEngine::DoEncoded(TCustomFFmpeg* ATask)
{
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    // Without threads the next task starts once Start's loop goes on.
    if (!FThreadMode.load())
        return;
    FEncoded.push_back(ATask);
    if (FPendingTasks.load() > 0)
        StartNextTask();
}

void TCustomFFEngine::AllTasksDone()
{
    std::lock_guard<std::recursive_mutex> g(FTerminateLock);
    // Ended before the event goes out, so that its handler may clear the
    // list at once.
    FTerminated.store(true);
    if (OnTerminate) {
        FTerminateInfo = TTerminateInfo{};
        FTerminateInfo.TaskIndex = -1;
        FTerminateInfo.Finished = true;
        DeliverTerminate(FTerminateInfo);
    }
    FRunEnded.store(true);
    platform::MainThread::NotifyWaiters();
}

template <typename TInfo, typename THandler>
void TCustomFFEngine::DispatchToHost(std::mutex& lock, TInfo& info, const TInfo& fresh, const THandler& handler)
{
    std::lock_guard<std::mutex> g(lock);
    info = fresh;
    if (FTriggerEventInMainThread.load())
        platform::MainThread::Synchronize([&] { handler(this, info); });
    else
        handler(this, info);
}

void TCustomFFEngine::DoProgress(TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                                 float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration, int64_t ATotalDuration)
{
    if (!OnProgress)
        return;
    const TProgressInfo info{.TaskIndex = FFFmpegList.IndexOf(ATask),
                             .FileIndex = AFileIndex,
                             .FrameNumber = AFrameNumber,
                             .FPS = AFPS,
                             .Quality = AQuality,
                             .BitRate = ABitRate,
                             .CurrentSize = ACurrentSize,
                             .CurrentDuration = ACurrentDuration,
                             .TotalDuration = ATotalDuration};
    if (FPostEvents.load()) {
        FMailbox->PostLatest(
            LatestKey(0, info.TaskIndex),
            [this, handler = OnProgress, info = TProgressInfo(info)]() mutable { handler(this, info); });
        return;
    }
    DispatchToHost(FProgressLock, FProgressInfo, info, OnProgress);
}

void TCustomFFEngine::DoPreviewBitmap(TCustomFFmpeg* ATask, const std::shared_ptr<const platform::Bitmap>& ABitmap,
                                      int AFrameNumber, int64_t APTS)
{
    if (!OnPreviewBitmap)
        return;
    const TPreviewInfo info{
        .TaskIndex = FFFmpegList.IndexOf(ATask), .Bitmap = ABitmap.get(), .FrameNumber = AFrameNumber, .PTS = APTS};
    if (FPostEvents.load()) {
        // The picture travels by reference; the task converts the next one
        // into another bitmap while this one is held.
        FMailbox->PostLatest(LatestKey(1, info.TaskIndex),
                             [this, handler = OnPreviewBitmap, info, picture = ABitmap] { handler(this, info); });
        return;
    }
    DispatchToHost(FPreviewLock, FPreviewInfo, info, OnPreviewBitmap);
}

void TCustomFFEngine::DoCustomHook(TCustomFFmpeg* ATask, platform::Bitmap* ABitmap, int AFrameNumber, int64_t APTS,
                                   bool& AUpdate, bool& AStopHook)
{
    if (!OnCustomHook)
        return;
    std::lock_guard<std::mutex> g(FHookLock);
    FHookInfo = THookInfo{.TaskIndex = FFFmpegList.IndexOf(ATask),
                          .Bitmap = ABitmap,
                          .FrameNumber = AFrameNumber,
                          .PTS = APTS,
                          .Update = AUpdate,
                          .StopHook = AStopHook};
    OnCustomHook(this, FHookInfo);
    AUpdate = FHookInfo.Update;
    AStopHook = FHookInfo.StopHook;
}

}  // namespace vexa
