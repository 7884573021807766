#pragma once
// The player component: plays one file at a time with sound through SDL
// and pictures through a video sink (video_sink.h).
//
// TCustomPlayer holds the logic, TFFPlayer is the form the application
// places. Operations may be called from any thread, handlers included; each
// playback has one owner, its play thread, which performs pause, resume,
// step, seeks and stream switches as requests in the order they came. A
// caller returns at once or waits a bounded time for its request, serving
// main-thread hand-offs while it waits and nothing else (no window events,
// so a user can never re-enter the player from inside a wait). Nothing waits
// without a limit: an open that takes longer than OpenWaitLimit goes on by
// itself and reports later.
//
// Events (OnFileOpen, OnPosition, OnState) reach the main thread through the
// hand-off while TriggerEventInMainThread is on; their handlers may call
// Open, Stop and Seek. OnHook runs on the playback's video thread.
//
// Failures are reported by result plus LastErrMsg, and go to the log relay.
// A playback that fails after it started (its file cannot be opened after
// all, a decoder or the picture filters fail) stops: psStop with StopError
// telling why.
#include "media/av_probe.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/rgb_convert.h"
#include "platform/bitmap.h"
#include "platform/thread.h"
#include "player/ff_play.h"
#include "player/video_sink.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexa {

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };
enum TShowAudio { saNone, saWave, saRDFT };
enum TRepeatType { rtNone, rtStop, rtLoop };
using TAudioVolume = int;  // 0 .. 128

const char* PlayStateName(TPlayState state);  // "psPlay" ...

class TCustomPlayer;
struct TPlayback;
using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth, int AFrameHeight,
                                          int& AScreenWidth, int& AScreenHeight)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;
using THookEvent = std::function<void(TCustomPlayer* Sender, platform::Bitmap& ABitmap, int64_t APTS)>;

// The ring of position and state events between the playback's threads and
// the event thread: 10 slots, consecutive events of one type collapse into
// the newest, a full ring drops its oldest event.
class TPlayEventRing {
public:
    enum : int { etPosition = 1, etState = 2, etEnd = 3 };
    static constexpr int kSlots = 10;
    struct Item {
        int type = 0;
        int64_t value = 0;
    };
    void Push(int type, int64_t value);
    // Takes the oldest event; false when the ring is empty.
    bool Pop(Item& item);
    // Waits until an event is there (or the timeout passes).
    bool WaitFor(std::chrono::milliseconds timeout) { return Event.WaitFor(timeout); }
    // Waits until an event is there.
    void Wait() { Event.Wait(); }
    // Waits until every queued event was taken (or the timeout passes).
    bool WaitTaken(std::chrono::milliseconds timeout);
    void Clear();

private:
    std::mutex Lock;
    std::condition_variable Taken;
    platform::TEvent Event{false};
    int Header = 0;
    int Tailer = 0;
    Item Events[kSlots];
};

// A property the next Open takes (see TPlayOptions): Name() reads it,
// SetName() writes it.
// clang-format off
#define VEXA_OPEN_PROPERTY(Type, Name) \
    Type Name() const { return FOptions.Name; } \
    void Set##Name(Type Value) { FOptions.Name = Value; }
// clang-format on

class TCustomPlayer : public TLibrarySetUser {
public:
    TCustomPlayer();
    virtual ~TCustomPlayer();
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    // Plays AFileName into ASink (nullptr: a window of SDL's own, titled
    // "FFPlayer", unless DisableDisplay). With APaused the first picture
    // shows and the playback waits paused. The sink must outlive the
    // playback. Waits up to OpenWaitLimit for the file to open: true once
    // OnFileOpen ran, false with LastErrMsg when it cannot be played. An
    // open that takes longer (a pipe without data, a slow share) goes on
    // after Open returned true (Opening() is then true): OnFileOpen follows
    // when it succeeds, psStop with StopError when it fails.
    bool Open(const std::string& AFileName, IVideoSink* ASink = nullptr, bool APaused = false);
    // Ends the playback; with AWaitForStop waits (a bounded time) until its
    // threads have ended. From a handler or a thread of the playback it does
    // not wait for what runs that very call.
    void Stop(bool AWaitForStop);
    void Pause();
    void Resume();
    void TogglePause();
    void StepToNextFrame();
    // Absolute seek to APTS microseconds from the start (a byte position
    // with sfByte).
    void Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd);
    // Relative seek by ADelta seconds.
    void Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd);
    void ToggleAudioDisplay();
    // The host window moved: lets the sink follow it while playing.
    void UpdateScreenPosition();
    // The picture on screen as a bitmap owned by the player (valid until the
    // next call); 0 x 0 without a picture, APTS -1 without a video stream.
    const platform::Bitmap& CurrentFrame();
    const platform::Bitmap& CurrentFrame(int64_t& APTS);

    // Properties that act on the running playback.
    float AspectRatio() const { return FAspectRatio.load(); }
    void SetAspectRatio(float Value);
    TAudioVolume AudioVolume() const { return FAudioVolume.load(); }
    void SetAudioVolume(TAudioVolume Value);
    bool Mute() const { return FMute.load(); }
    void SetMute(bool Value) { FMute.store(Value); }
    bool Hook() const { return FHook.load(); }
    void SetHook(bool Value) { FHook.store(Value); }
    bool TriggerEventInMainThread() const { return FTriggerEventInMainThread.load(); }
    void SetTriggerEventInMainThread(bool Value) { FTriggerEventInMainThread.store(Value); }
    bool VerticalFlip() const { return FVerticalFlip.load(); }
    void SetVerticalFlip(bool Value) { FVerticalFlip.store(Value); }
    TShowAudio ShowAudio() const { return FShowAudio.load(); }
    void SetShowAudio(TShowAudio Value);
    int64_t PlayTime() const { return FPlayTime.load(); }
    void SetPlayTime(int64_t Value) { FPlayTime.store(Value); }
    TRepeatType RepeatType() const { return FRepeatType.load(); }
    void SetRepeatType(TRepeatType Value) { FRepeatType.store(Value); }
    // How long Open waits for the file to open before it lets the open go on
    // by itself, in milliseconds (0: Open never waits).
    int OpenWaitLimit() const { return FOpenWaitLimit.load(); }
    void SetOpenWaitLimit(int Value) { FOpenWaitLimit.store(std::max(Value, 0)); }
    // Properties the next Open takes.
    VEXA_OPEN_PROPERTY(TAudioDriver, AudioDriver)
    VEXA_OPEN_PROPERTY(TVideoDriver, VideoDriver)
    VEXA_OPEN_PROPERTY(bool, DisableAudio)
    VEXA_OPEN_PROPERTY(bool, DisableVideo)
    VEXA_OPEN_PROPERTY(bool, DisableDisplay)
    VEXA_OPEN_PROPERTY(int, FrameWidth)
    VEXA_OPEN_PROPERTY(int, FrameHeight)
    VEXA_OPEN_PROPERTY(int, ScreenWidth)
    VEXA_OPEN_PROPERTY(int, ScreenHeight)
    VEXA_OPEN_PROPERTY(bool, FullScreen)
    VEXA_OPEN_PROPERTY(const std::string&, VideoFilters)
    const std::string& Format() const { return FOptions.Format; }
    // Raises "Unknown input format: %s" for a name the libraries do not know.
    void SetFormat(const std::string& Value);
    std::string FileName() const;
    IVideoSink* ScreenHandle() const { return FScreenHandle.load(); }
    std::string LastErrMsg() const;
    // Why the last playback stopped by itself with an error (its file could
    // not be opened after Open returned, or one of its threads failed);
    // empty when it ended otherwise. Cleared by Open.
    std::string StopError() const;
    int64_t CurrentPTS() const { return FCurrentPTS.load(); }
    bool Paused() const;
    TPlayState PlayState() const { return FPlayState.load(); }
    bool Seeking() const { return FSeeking.load(); }
    // An open goes on after Open returned; OnFileOpen or psStop ends it.
    bool Opening() const;
    int AudioStreamIndex() const;
    void SetAudioStreamIndex(int Value);
    int VideoStreamIndex() const;
    void SetVideoStreamIndex(int Value);
    int SubtitleStreamIndex() const;
    void SetSubtitleStreamIndex(int Value);
    // The player's own probe: it holds the facts of the file last opened as
    // they stood when it opened, taken from the playback's own open (the
    // file is never opened a second time for it).
    TAVProbe& AVProbe();
    static const char* Version() { return "2.3"; }

    // Every setting the next Open takes, the expert ones (start_time,
    // framedrop, wanted_audio_stream, ...) under their own names.
    TPlayOptions& Options() { return FOptions; }
    const TPlayOptions& Options() const { return FOptions; }

    // Set the handlers while nothing plays: the playback's threads read them.
    TFileOpenEvent OnFileOpen;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;
    THookEvent OnHook;

    // Used by the playback's threads.
    void SetPlayState(TVideoState* is, TPlayState AState);
    void DoPositionReport(TVideoState* is);
    void DoFrameHook(TVideoState* is, AVFrame* frame, double pts);
    void SetSeeking(bool Value) { FSeeking.store(Value); }
    void PostError(const std::string& AMsg, bool ASetLastErr, TLogLevel ALevel = llError);
    void SetLastErrMsg(const std::string& AMsg);
    void LibraryLoadFailed(const std::string& AMsg) override { SetLastErrMsg(AMsg); }

protected:
    std::shared_ptr<TPlayback> CurrentPlayback() const;
    // Queues a request for the playback's play thread and, with `wait`,
    // waits (bounded, serving hand-offs) until it was performed. On the play
    // thread itself the request is performed at once.
    uint64_t Request(const std::shared_ptr<TPlayback>& pb, const TPlayRequest& request, bool wait);
    // Asks for a seek and, with `wait`, waits until it is done and its
    // first picture queued.
    void RequestSeek(const TPlayRequest& request, bool wait);
    void FileOpenStep(TPlayback& pb);
    void PlayThreadBody(TPlayback* pb);
    void EventThreadBody(TPlayback& pb);
    // Waits for the open's outcome on the play thread; false when the
    // playback ends before it runs.
    bool AwaitStart(TPlayback& pb, std::deque<TPlayRequest>& deferred);
    // PlayState becomes psPlay for a playback Open has started, unless its
    // play thread has reported a state of its own already.
    void MarkPlaying(TPlayback& pb);
    // Takes the playback out of the player (when it still is the current
    // one), to be joined once its threads have ended.
    void Retire(const std::shared_ptr<TPlayback>& pb);
    // Ends the playback and, with `wait`, waits for its threads and frees it.
    void StopPlayback(const std::shared_ptr<TPlayback>& pb, bool wait);
    // Joins and frees the playbacks whose threads have ended (all of them,
    // waiting, with `all`).
    void ReapRetired(bool all);
    bool SwitchStream(AVMediaType type, int Value);
    bool StartSDL(TPlayback& pb, bool needVideo);

    TPlayOptions FOptions;
    std::atomic<float> FAspectRatio{0};
    std::atomic<int> FAudioVolume{128};
    std::atomic<bool> FMute{false};
    std::atomic<bool> FHook{false};
    std::atomic<bool> FTriggerEventInMainThread{true};
    std::atomic<bool> FVerticalFlip{false};
    std::atomic<TShowAudio> FShowAudio{saWave};
    std::atomic<int64_t> FPlayTime{AV_NOPTS_VALUE};
    std::atomic<TRepeatType> FRepeatType{rtStop};
    std::atomic<int> FOpenWaitLimit{2000};
    std::atomic<IVideoSink*> FScreenHandle{nullptr};
    mutable std::mutex FErrLock;  // the texts below
    std::string FLastErrMsg;
    std::string FStopError;
    std::string FFileName;
    std::atomic<int64_t> FCurrentPTS{-1};
    std::atomic<TPlayState> FPlayState{psStop};
    std::atomic<bool> FSeeking{false};
    std::atomic<bool> FDestroying{false};

    // The probe reads a copy of the opened file's facts (FProbeFacts),
    // replaced by the file-open step; the copy goes only after the probe was
    // detached from it.
    FactsContextPtr FProbeFacts;
    std::unique_ptr<TAVProbe> FProbe;

    // The current playback, and those stopped but not yet joined (their
    // threads may still be ending). Replaced and read under FPlaybackLock;
    // a caller keeps its own reference while it uses one.
    mutable std::mutex FPlaybackLock;
    std::shared_ptr<TPlayback> FPlayback;
    std::vector<std::shared_ptr<TPlayback>> FRetired;

    std::mutex FHookLock;
    TRGBConvertContext FHookConvert;
    TRGBConvertContext FFrameConvert;
};

// One playback with the threads that serve it: the playback state, its play
// thread (the owner), its event thread and event ring.
struct TPlayback {
    std::unique_ptr<TVideoState> state;
    std::unique_ptr<IVideoSink> ownSink;  // the SDL window without a host
    uint32_t sdlFlags = 0;                // SDL subsystems started for it
    std::mutex dataLock;                  // held by the play thread per event
    TPlayEventRing ring;
    platform::TThread playThread;
    platform::TThread eventThread;
    // Who reports the open's outcome: 1 the opener (Open still waits), 2 the
    // play thread (Open returned first); 0 until one of them claimed it.
    std::atomic<int> openClaim{0};
    std::atomic<bool> started{false};   // the file-open step ran
    std::atomic<bool> silenced{false};  // its events are no longer delivered
    std::atomic<bool> joined{false};
    bool stateReported = false;  // under the player's playback lock
};

// The playback whose event handler runs on the calling thread, if any: a
// handler may stop that very playback but must not wait for the thread that
// delivers its event.
const TPlayback* HandlerPlayback();

#undef VEXA_OPEN_PROPERTY

class TFFPlayer : public TCustomPlayer {
public:
    TFFPlayer() = default;
    ~TFFPlayer() override;
};

}  // namespace vexa
