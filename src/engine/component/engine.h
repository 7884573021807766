#pragma once
// The conversion engine component: an ordered list of tasks built from
// option records or option texts, run one after another or several at once
// on worker threads, reporting through four events.
//
// Threads: every operation is called from the host's main thread.
// With PostEvents on, every event but OnCustomHook is posted to the main
// thread and no task ever waits for it: progress and preview pictures as the
// latest value per task, end events in order. Otherwise OnProgress and
// OnPreviewBitmap arrive on the main thread while TriggerEventInMainThread
// is on (the task waits for the handler), else on the task's thread, and
// OnTerminate runs on the engine's end-event thread in thread mode (Start
// with a thread count above 0), on the thread that called Start otherwise.
// OnCustomHook always runs on the task's decoding thread. Without posting,
// each event kind has its own lock, held while its handler runs.
#include "engine/component/event_delivery.h"
#include "engine/custom_ffmpeg.h"
#include "engine/records.h"
#include "media/av_probe.h"
#include "media/ffmpeg_loader.h"
#include "platform/thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexa {

// One task: a transcoder with a probe and private copies of the option
// records for each of its inputs and outputs.
class TFFmpeg : public TCustomFFmpeg {
public:
    explicit TFFmpeg(int maxFiles);
    ~TFFmpeg() override;

    // Null when the input slot holds no opened input.
    TAVProbe* Probe(int slot);
    void AttachProbe(int slot);
    const TInputOptions* InputOptions(int slot) const;
    const TOutputOptions* OutputOptions(int slot) const;
    void StoreInputOptions(int slot, const TInputOptions& options);
    void StoreOutputOptions(int slot, const TOutputOptions& options);
    void ResetInputOptions(int slot);
    void ResetOutputOptions(int slot);

protected:
    void BeforeCloseInputs() override;

private:
    std::mutex FProbeLock;
    std::vector<std::unique_ptr<TAVProbe>> FAVProbes;
    std::vector<std::unique_ptr<TInputOptions>> FInputOptions;
    std::vector<std::unique_ptr<TOutputOptions>> FOutputOptions;
};

// Owns its tasks, in list order.
class TFFmpegList {
public:
    int Add(std::unique_ptr<TFFmpeg> task);
    void Clear();
    void Delete(int index);
    void Exchange(int index1, int index2);
    TFFmpeg* Get(int index) const { return FList.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const TCustomFFmpeg* task) const;
    int Count() const { return static_cast<int>(FList.size()); }
    void Pause();
    void Resume();
    void Stop(bool AWaitFor);
    void SetPostHooks(TPostHooks add, TPostHooks remove);

private:
    std::vector<std::unique_ptr<TFFmpeg>> FList;
};

// name=value lines of an ExtOptions text: trimmed, any line break or a
// literal "<CRLF>" ends a line, split at the first "=".
std::vector<std::pair<std::string, std::string>> ParseExtOptions(const std::string& text);
// The records the text forms of AddTask, AddInputFile and SetOutputFile
// build: "TimeStart" (and for outputs "TimeLength", "Hook" or "CustomHook",
// "Join") set their fields; every other line goes to ExtOptions.
TInputOptions InputOptionsFromText(const std::string& text);
TOutputOptions OutputOptionsFromText(const std::string& text);
// The name a task knows a host stream by: "stream:<identity>:<private data>".
std::string StreamFileName(const TStream* stream, const std::string& privateData);

// Appends name=value lines to a record's ExtOptions so that they decide over
// the record's own fields: a field that feeds the same option takes the
// line's value, or is unset where the line's value goes in as it is.
void OverrideOutputOptions(TOutputOptions& options, const std::string& lines);

class TCustomFFEngine : public TLibrarySetUser {
public:
    using TCustomHookEvent = std::function<void(TCustomFFEngine* Sender, THookInfo& Info)>;
    using TPreviewBitmapEvent = std::function<void(TCustomFFEngine* Sender, const TPreviewInfo& Info)>;
    using TProgressEvent = std::function<void(TCustomFFEngine* Sender, TProgressInfo& Info)>;
    using TTerminateEvent = std::function<void(TCustomFFEngine* Sender, const TTerminateInfo& Info)>;

    TCustomFFEngine();
    virtual ~TCustomFFEngine();
    TCustomFFEngine(const TCustomFFEngine&) = delete;
    TCustomFFEngine& operator=(const TCustomFFEngine&) = delete;

    // Task index, or -1 with LastErrMsg.
    int AddTask(const std::string& AFileName, const TInputOptions* AOptions = nullptr);
    int AddTask(const std::string& AFileName, const std::string& AExtOptions);
    // The input read from a host stream (see TStream: the host keeps it, and
    // leaves it alone, until the task is freed); APrivateData completes the
    // name the task knows it by, and its extension may tell the format.
    int AddTask(TStream* AStream, const std::string& APrivateData, const TInputOptions* AOptions);
    bool AddInputFile(int ATaskIndex, const std::string& AFileName, const TInputOptions* AOptions = nullptr);
    bool AddInputFile(int ATaskIndex, const std::string& AFileName, const std::string& AExtOptions);
    bool SetOutputFile(int ATaskIndex, const std::string& AFileName, const TOutputOptions* AOptions = nullptr);
    bool SetOutputFile(int ATaskIndex, const std::string& AFileName, const std::string& AExtOptions);
    // The output written into a host stream, as AddTask reads one; without
    // FileFormat the extension of APrivateData chooses the format.
    bool SetOutputStream(int ATaskIndex, TStream* AStream, const TOutputOptions* AOptions,
                         const std::string& APrivateData);
    void ClearTasks();
    void Exchange(int ATaskIndex1, int ATaskIndex2);
    void RemoveTask(int ATaskIndex);

    void Start(int AThreadCount);
    // Pause holds the converting tasks and keeps the run's freed slots free
    // (thread mode; a run without threads cannot pause), Resume releases the
    // tasks and starts those whose turn came meanwhile, Stop ends the run,
    // paused or not.
    void Pause();
    void Resume();
    void Stop(bool AWaitFor);

    TAVProbe* TaskInputProbe(int TaskIndex, int FileIndex);
    TFFmpeg* Task(int TaskIndex) const { return FFFmpegList.Get(TaskIndex); }

    // Properties.
    std::string LastErrMsg() const;
    void* UserData = nullptr;  // the host's own, never read by the engine
    int CustomMaxFiles() const { return FCustomMaxFiles; }
    void SetCustomMaxFiles(int value) { FCustomMaxFiles = value; }
    bool Preview() const { return FPreview.load(); }
    void SetPreview(bool value);
    bool PreviewBitmap() const { return FPreviewBitmap.load(); }
    void SetPreviewBitmap(bool value);
    int ProgressInterval() const { return FProgressInterval.load(); }
    void SetProgressInterval(int milliseconds);
    platform::TThreadPriority ThreadPriority() const { return FThreadPriority.load(); }
    void SetThreadPriority(platform::TThreadPriority value) { FThreadPriority.store(value); }
    bool TriggerEventInMainThread() const { return FTriggerEventInMainThread.load(); }
    void SetTriggerEventInMainThread(bool value) { FTriggerEventInMainThread.store(value); }
    // Events posted to the main thread, never waited for (see above); it
    // decides over TriggerEventInMainThread. Set it before Start.
    bool PostEvents() const { return FPostEvents.load(); }
    void SetPostEvents(bool value) { FPostEvents.store(value); }
    // How the outputs of tasks added from now on come by their names (a
    // window reserves them in place; a batch wants only whole files there).
    TOutputNaming OutputNaming() const { return FOutputNaming; }
    void SetOutputNaming(TOutputNaming value) { FOutputNaming = value; }
    int Verbose() const { return FVerbose; }
    void SetVerbose(int value) { FVerbose = value; }
    int TasksCount() const { return FFFmpegList.Count(); }
    static std::string Version() { return "Vexa engine 1.0"; }
    bool Terminated() const { return FTerminated.load(); }
    bool Working() const { return FWorking.load(); }
    // The run is paused (thread mode): from Pause until Resume, Stop or the
    // next Start.
    bool Paused() const { return FPaused.load(); }
    TAVProbe& AVProbe() { return FAVProbe; }

    // Events; assign them before Start.
    TCustomHookEvent OnCustomHook;
    TPreviewBitmapEvent OnPreviewBitmap;
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

protected:
    virtual void DoCustomHook(TCustomFFmpeg* ATask, platform::Bitmap* ABitmap, int AFrameNumber, int64_t APTS,
                              bool& AUpdate, bool& AStopHook);
    virtual void DoPreviewBitmap(TCustomFFmpeg* ATask, const std::shared_ptr<const platform::Bitmap>& ABitmap,
                                 int AFrameNumber, int64_t APTS);
    virtual void DoProgress(TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS, float AQuality,
                            float ABitRate, int64_t ACurrentSize, int64_t ACurrentDuration, int64_t ATotalDuration);
    virtual void DoTerminate(TCustomFFmpeg* ATask);
    // A task has encoded everything: in thread mode the next task starts
    // while this one writes its trailers and closes.
    virtual void DoEncoded(TCustomFFmpeg* ATask);
    // Fills an event's record under its lock and runs the handler, on the
    // main thread while TriggerEventInMainThread is on; the lock is held
    // until the handler returns.
    template <typename TInfo, typename THandler>
    void DispatchToHost(std::mutex& lock, TInfo& info, const TInfo& fresh, const THandler& handler);

    // Stops the run with waiting, frees the tasks and delivers the end
    // events still on their way. The dispatchers are virtual, so every class that derives
    // calls it first in its own destructor: a worker must not call into a
    // half-destroyed component.
    void Shutdown();
    void CheckWorking(const char* what) const;
    void StartNextTask();
    void AllTasksDone();
    void DeliverTerminate(const TTerminateInfo& info);
    // This thread runs an OnTerminate handler of this engine directly.
    bool InDirectTerminate() const;
    void CallTerminateHandler(const TTerminateEvent& handler, const TTerminateInfo& info);

    // Option steps of a task.
    void ApplyExtOptions(TFFmpeg& task, const std::string& text, bool forInput);
    using TOptionList = std::vector<std::pair<std::string, std::string>>;
    void BuildCodecDefaults(TOptionList& list, const TOutputOptions& options);
    void ApplyTarget(TFFmpeg& task, const TOutputOptions& options);
    void ApplyOutputOptions(TFFmpeg& task, const TOutputOptions& options);
    void ApplyNewStreamOptions(TFFmpeg& task, const std::string& text, TOptionList& list);
    // A stream, when given, is read or written in place of the named file.
    bool OpenTaskInput(TFFmpeg& task, const std::string& AFileName, TStream* AStream, const TInputOptions* AOptions);
    // The task when it has room for one more input (output); else null, with
    // the capacity message in LastErrMsg.
    TFFmpeg* TaskWithRoom(int ATaskIndex, bool forOutput);
    int AddTaskFrom(const std::string& AFileName, TStream* AStream, const TInputOptions* AOptions);
    bool SetOutputTo(int ATaskIndex, const std::string& AFileName, TStream* AStream, const TOutputOptions* AOptions);
    void ConnectTask(TFFmpeg& task);

private:
    mutable std::mutex FErrLock;
    std::string FLastErrMsg;
    int FCustomMaxFiles = 20;
    std::atomic<bool> FPreview{false};
    std::atomic<bool> FPreviewBitmap{false};
    std::atomic<int> FProgressInterval{500};
    std::atomic<platform::TThreadPriority> FThreadPriority{platform::TThreadPriority::tpNormal};
    std::atomic<bool> FTriggerEventInMainThread{true};
    std::atomic<bool> FPostEvents{false};
    int FVerbose = 1;
    TOutputNaming FOutputNaming = onInPlace;
    THookInfo FHookInfo;
    TProgressInfo FProgressInfo;
    TTerminateInfo FTerminateInfo;
    TPreviewInfo FPreviewInfo;
    std::mutex FHookLock, FPreviewLock, FProgressLock;
    std::recursive_mutex FTerminateLock;  // also guards taking the next task
    TAVProbe FAVProbe;
    TFFmpegList FFFmpegList;
    std::atomic<int> FCompleteTasks{0};
    std::atomic<int> FCurrentTask{-1};
    std::atomic<int> FPendingTasks{0};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FThreadMode{false};
    std::atomic<int> FTasksAtOnce{1};  // the run's jobs at once, for the tasks' share of cores
    std::atomic<bool> FWorking{false};
    std::atomic<bool> FRunEnded{false};          // the run's final event was delivered or handed on
    std::atomic<bool> FPaused{false};            // the run's pause; changed under FTerminateLock
    std::atomic<int> FHeldStarts{0};             // slots freed while paused, for Resume to fill; likewise
    std::vector<const TCustomFFmpeg*> FEncoded;  // tasks of the run that gave up their slot; under FTerminateLock

    std::shared_ptr<TEventMailbox> FMailbox = std::make_shared<TEventMailbox>();
    TEventLine FEndLine;  // end events of thread mode without posting

    void SetLastErrMsg(const std::string& text);
    void LibraryLoadFailed(const std::string& AMsg) override { SetLastErrMsg(AMsg); }
};

class TFFEngine : public TCustomFFEngine {
public:
    using TCustomFFEngine::TCustomFFEngine;
    ~TFFEngine() override { Shutdown(); }
};

}  // namespace vexa
