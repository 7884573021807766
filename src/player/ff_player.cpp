// The player component: opening, stopping, the requests of pause, step,
// seeks and stream choice, and the life of a playback's threads.
#include "player/ff_player.h"

#include "media/ffmpeg_loader.h"
#include "platform/error.h"
#include "platform/main_thread.h"
#include "player/sdl_window_sink.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace vexa {

namespace {

using std::chrono::milliseconds;

// How long a caller waits for the play thread to perform its request, for a
// seek's picture, and for a stopped playback's threads to end.
constexpr milliseconds kRequestWait{2000};
constexpr milliseconds kSeekWait{5000};
constexpr milliseconds kStopWait{5000};

// Waits until done() or the limit, serving hand-offs on the main thread.
// Whoever makes done() true calls MainThread::NotifyWaiters.
bool WaitBounded(const std::function<bool()>& done, milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        platform::MainThread::WaitServing(done, std::min(left, milliseconds(100)));
    }
    return true;
}

const char* AudioDriverName(TAudioDriver d)
{
    switch (d) {
    case adDirectSound:
        return "pulseaudio";
    case adWaveOut:
        return "alsa";
    default:
        return nullptr;
    }
}

const char* VideoDriverName(TVideoDriver d)
{
    switch (d) {
    case vdDirectDraw:
        return "x11";
    case vdGDI:
        return "wayland";
    default:
        return nullptr;
    }
}

bool Ended(const TPlayback& pb)
{
    return pb.playThread.Finished() && pb.eventThread.Finished();
}

}  // namespace

const char* PlayStateName(TPlayState state)
{
    static const char* const names[] = {"psPlay", "psPause", "psResume", "psStep", "psStop", "psEnd"};
    return state >= psPlay && state <= psEnd ? names[state] : "?";
}

TCustomPlayer::TCustomPlayer() : TLibrarySetUser(kPlayerLibraries), FProbe(std::make_unique<TAVProbe>()) {}

TCustomPlayer::~TCustomPlayer()
{
    // No handler fires from here on; the handlers themselves are cleared
    // once no thread of a playback can read them any more.
    FDestroying.store(true);
    FHook.store(false);
    Stop(true);
    ReapRetired(true);
    FProbe.reset();
    FProbeFacts.reset();
    OnFileOpen = nullptr;
    OnPosition = nullptr;
    OnState = nullptr;
    OnHook = nullptr;
}

TFFPlayer::~TFFPlayer() = default;

std::string TCustomPlayer::LastErrMsg() const
{
    std::lock_guard<std::mutex> g(FErrLock);
    return FLastErrMsg;
}

std::string TCustomPlayer::StopError() const
{
    std::lock_guard<std::mutex> g(FErrLock);
    return FStopError;
}

std::string TCustomPlayer::FileName() const
{
    std::lock_guard<std::mutex> g(FErrLock);
    return FFileName;
}

void TCustomPlayer::SetLastErrMsg(const std::string& AMsg)
{
    std::lock_guard<std::mutex> g(FErrLock);
    FLastErrMsg = AMsg;
}

void TCustomPlayer::PostError(const std::string& AMsg, bool ASetLastErr, TLogLevel ALevel)
{
    if (ASetLastErr)
        SetLastErrMsg(AMsg);
    LogMessage(this, ALevel, AMsg);
}

void FailPlayback(TVideoState* is, const std::string& message)
{
    {
        std::lock_guard<std::mutex> g(is->fail_lock);
        if (!is->failure.empty())
            return;
        is->failure = message;
    }
    if (is->Owner)
        is->Owner->PostError(message, true);
    // The play thread ends the playback as a whole.
    is->events.Push(TPlayEventKind::Quit);
}

std::shared_ptr<TPlayback> TCustomPlayer::CurrentPlayback() const
{
    std::lock_guard<std::mutex> g(FPlaybackLock);
    return FPlayback;
}

bool TCustomPlayer::StartSDL(TPlayback& pb, bool needVideo)
{
    // Subsystems are counted by SDL: every one started here is stopped once
    // the playback is joined, and SDL_Quit is never called (it would also
    // stop the sound of others, such as the completion sound).
    const Uint32 flags = SDL_INIT_AUDIO | SDL_INIT_TIMER | (needVideo ? SDL_INIT_VIDEO : 0u);
    if (AV.SDL_InitSubSystem(flags) != 0)
        return false;
    pb.sdlFlags = flags;
    return true;
}

bool TCustomPlayer::Open(const std::string& AFileName, IVideoSink* ASink, bool APaused)
{
    if (!AVLibLoaded()) {
        PostError("libav or libsdl not loaded.", true);
        return false;
    }
    Stop(true);
    ReapRetired(false);

    if (const char* name = AudioDriverName(FOptions.AudioDriver))
        AV.SDL_SetHint(SDL_HINT_AUDIODRIVER, name);
    if (const char* name = VideoDriverName(FOptions.VideoDriver))
        AV.SDL_SetHint(SDL_HINT_VIDEODRIVER, name);

    auto pb = std::make_shared<TPlayback>();
    const bool disableVideo = FOptions.DisableVideo || FOptions.DisableDisplay;
    const bool ownWindow = !ASink && !disableVideo;
    if (!StartSDL(*pb, ownWindow)) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, "Could not initialize SDL with ScreenHandle(%u): %s",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(ASink)), AV.SDL_GetError());
        PostError(buf, true);
        return false;
    }
    IVideoSink* sink = ASink;
    int fullWidth = 0, fullHeight = 0;
    if (ownWindow) {
        // The display's size, for full screen. A host's sink knows its own
        // screen; SDL's video is not even started for it.
        SDL_DisplayMode mode{};
        if (AV.SDL_GetCurrentDisplayMode(0, &mode) != 0) {
            PostError("SDL_GetVideoInfo() failed", true);
            AV.SDL_QuitSubSystem(pb->sdlFlags);
            return false;
        }
        fullWidth = mode.w;
        fullHeight = mode.h;
        pb->ownSink = std::make_unique<TSDLWindowSink>();
        sink = pb->ownSink.get();
    }

    FCurrentPTS.store(-1);
    FSeeking.store(false);
    {
        std::lock_guard<std::mutex> g(FErrLock);
        FStopError.clear();
    }

    auto is = std::make_unique<TVideoState>();
    is->Owner = this;
    is->playback = pb.get();
    is->sink = FOptions.DisableDisplay ? nullptr : sink;
    is->filename = AFileName;
    is->opt = FOptions;
    is->opt.DisableVideo = disableVideo;
    is->fs_screen_width = fullWidth;
    is->fs_screen_height = fullHeight;
    if (APaused) {
        is->paused.store(1);
        is->open_paused.store(1);
    }
    is->external_clock_time.store(AV.av_gettime_relative());
    pb->state = std::move(is);
    {
        std::lock_guard<std::mutex> g(FPlaybackLock);
        FPlayback = pb;
    }
    // The threads hold the playback by address: it stays in FPlayback or
    // FRetired until they have been joined.
    TPlayback* raw = pb.get();
    pb->eventThread.Start([this, raw] {
        EventThreadBody(*raw);
        // A handler run here may open the next file, which leaves SDL's
        // per-thread data (its error text) on this thread.
        AV.SDL_TLSCleanup();
    });
    pb->playThread.Start([this, raw] { PlayThreadBody(raw); });

    // Most files open at once: then Open reports as it always did. One that
    // takes longer goes on by itself and reports through the events.
    TVideoState* state = pb->state.get();
    WaitBounded([raw, state] { return raw->openClaim.load() != 0 || state->abort_request.load(); },
                milliseconds(FOpenWaitLimit.load()));
    int undecided = 0;
    if (pb->openClaim.compare_exchange_strong(undecided, 2)) {
        if (state->abort_request.load())
            return false;  // stopped meanwhile by another thread
        // Under way: the play thread reports psPlay once the file is open.
        MarkPlaying(*pb);
        return true;
    }
    if (state->Opened.load() != 1) {
        // The reader put its reason into LastErrMsg; the play thread ends
        // without a word.
        Retire(pb);
        StopPlayback(pb, true);
        return false;
    }
    if (FTriggerEventInMainThread.load())
        platform::MainThread::Synchronize([this, raw] { FileOpenStep(*raw); });
    else
        FileOpenStep(*pb);
    if (state->abort_request.load()) {
        // A handler of the step stopped it; a thread that failed meanwhile
        // ends the playback after it opened, told by psStop and StopError.
        std::lock_guard<std::mutex> g(state->fail_lock);
        if (state->failure.empty())
            return false;
    }
    // Playing from here on; the play thread reports it when it starts.
    MarkPlaying(*pb);
    state->events.Push(TPlayEventKind::Go);
    return true;
}

void TCustomPlayer::FileOpenStep(TPlayback& pb)
{
    TVideoState* is = pb.state.get();
    {
        // The capture context (CurrentFrame's) follows each picture's size
        // by itself and belongs to the thread that captures.
        std::lock_guard<std::mutex> g(FHookLock);
        FHookConvert.Reset();
    }
    // The probe takes the facts of the file that opened; the previous copy
    // goes once the probe has let go of it.
    if (is->facts) {
        FProbe->SetFileFacts(is->facts.get());
        FProbeFacts = std::move(is->facts);
    }
    {
        std::lock_guard<std::mutex> g(FErrLock);
        FFileName = is->filename;
    }
    FScreenHandle.store(is->playback->ownSink ? nullptr : is->sink);
    if (OnFileOpen && !FDestroying.load()) {
        int w = -1, h = -1;
        if (const AVStream* st = is->video_st.load(); st && st->codecpar->width > 0) {
            w = st->codecpar->width;
            h = st->codecpar->height;
        }
        const int64_t duration = is->IsImage2 ? 0 : is->Duration;
        OnFileOpen(this, duration, w, h, FOptions.ScreenWidth, FOptions.ScreenHeight);
    }
    // The play thread reads these once it is told to go on.
    is->opt.ScreenWidth = FOptions.ScreenWidth;
    is->opt.ScreenHeight = FOptions.ScreenHeight;
    if (!is->video_st.load() && !is->opt.DisableDisplay)
        is->show_audio.store(FShowAudio.load());
    pb.started.store(true);
}

bool TCustomPlayer::AwaitStart(TPlayback& pb, std::deque<TPlayRequest>& deferred)
{
    TVideoState* is = pb.state.get();
    // Until the file-open step ran the requests wait; the display's own
    // events mean nothing yet.
    auto next = [&](TPlayEventKind until) {
        for (;;) {
            TPlayRequest r;
            if (!is->events.WaitUntil(r, PlayNow() + 1.0))
                continue;
            if (r.kind == TPlayEventKind::Quit)
                return false;
            if (r.kind == until)
                return true;
            if (r.kind != TPlayEventKind::Refresh && r.kind != TPlayEventKind::ResetMode &&
                r.kind != TPlayEventKind::Opened && r.kind != TPlayEventKind::Go)
                deferred.push_back(r);
        }
    };
    if (!next(TPlayEventKind::Opened))
        return false;
    const bool opened = is->Opened.load() == 1;
    int undecided = 0;
    const bool openerReports = pb.openClaim.compare_exchange_strong(undecided, 1);
    platform::MainThread::NotifyWaiters();
    if (!opened) {
        if (!openerReports) {
            // Open returned long ago: the failure ends the playback, and
            // the handlers learn of it through psStop and StopError.
            const std::string msg = LastErrMsg();
            FailPlayback(is, msg.empty() ? is->filename + ": cannot be opened" : msg);
        }
        return false;
    }
    if (!openerReports) {
        if (FTriggerEventInMainThread.load()) {
            // Posted, not waited for: the play thread never waits for the
            // main loop. The step finds the playback gone when it was
            // stopped meanwhile.
            std::weak_ptr<TPlayback> weak;
            {
                std::lock_guard<std::mutex> g(FPlaybackLock);
                if (FPlayback.get() == &pb)
                    weak = FPlayback;
            }
            platform::MainThread::Post([this, weak] {
                const std::shared_ptr<TPlayback> p = weak.lock();
                if (!p || p->state->abort_request.load())
                    return;
                FileOpenStep(*p);
                p->state->events.Push(TPlayEventKind::Go);
            });
        } else {
            FileOpenStep(pb);
            return true;
        }
    }
    return next(TPlayEventKind::Go);
}

void TCustomPlayer::PlayThreadBody(TPlayback* pb)
{
    NameThread("vx-play");
    TVideoState* is = pb->state.get();
    SetCurrentThreadPlayback(is, true);
    StreamOpen(is);
    std::deque<TPlayRequest> deferred;
    const bool run = AwaitStart(*pb, deferred);
    if (run) {
        SetPlayState(is, psPlay);
        // Events of one kind collapse into the newest while they wait in the
        // ring: pictures (and the psPause of a file opened paused) flow only
        // once psPlay was taken, so it is always the first state reported.
        // The event thread takes it before it hands it to the main thread, so
        // this never waits for the main loop.
        pb->ring.WaitTaken(std::chrono::seconds(1));
        {
            std::lock_guard<std::mutex> g(is->pictq_mutex);
            is->display_started.store(true);
            is->pictq_cond.notify_all();
        }
        is->running.store(true);
        try {
            for (const TPlayRequest& r : deferred)
                PerformQueued(is, r);
            EventLoop(is, pb->dataLock);
        } catch (const std::exception& e) {
            PostError(std::string("PlayThread Exception: ") + e.what(), false, llFatal);
        }
    }
    {
        std::lock_guard<std::mutex> g(pb->dataLock);
        StreamClose(is);
        if (auto* own = dynamic_cast<TSDLWindowSink*>(is->sink))
            own->Release();  // the window belongs to this thread
    }
    // SDL keeps per-thread data (its error text, the window's) that only its
    // own threads free when they end.
    AV.SDL_TLSCleanup();
    std::string failure;
    {
        std::lock_guard<std::mutex> g(is->fail_lock);
        failure = is->failure;
    }
    if (!failure.empty() && CurrentPlayback().get() == pb) {
        std::lock_guard<std::mutex> g(FErrLock);
        FStopError = failure;
    }
    // An open that failed while Open still waited is reported by Open alone.
    if (!run && pb->openClaim.load() == 1 && is->Opened.load() != 1)
        pb->ring.Push(TPlayEventRing::etEnd, 0);
    else
        SetPlayState(is, psStop);
    SetCurrentThreadPlayback(nullptr);
}

void TCustomPlayer::StopPlayback(const std::shared_ptr<TPlayback>& pb, bool wait)
{
    TVideoState* is = pb->state.get();
    // Abort ends a read that waits (the interrupt callback), the play thread
    // ends the rest and joins the threads it started.
    is->abort_request.store(1);
    is->read_wakeup.Notify();
    is->events.Push(TPlayEventKind::Quit);
    if (!wait)
        return;
    if (CurrentThreadPlayback() == is)
        return;  // a thread of the playback cannot wait for its own end
    // From inside one of its event handlers the event thread runs this very
    // call: only the play thread is waited for, and the rest of the
    // playback's events are dropped.
    const bool inHandler = HandlerPlayback() == pb.get();
    if (inHandler)
        pb->silenced.store(true);
    TPlayback* raw = pb.get();
    if (!WaitBounded(
            [raw, inHandler] { return raw->playThread.Finished() && (inHandler || raw->eventThread.Finished()); },
            kStopWait)) {
        // It ends by itself later (a read the interrupt cannot reach) and is
        // joined then; the caller has moved on, so it reports nothing more.
        pb->silenced.store(true);
    }
    ReapRetired(false);
}

void TCustomPlayer::ReapRetired(bool all)
{
    for (;;) {
        std::vector<std::shared_ptr<TPlayback>> done;
        bool left = false;
        {
            std::lock_guard<std::mutex> g(FPlaybackLock);
            for (auto it = FRetired.begin(); it != FRetired.end();) {
                // One joiner per playback, and never the thread being joined.
                const bool own = CurrentThreadPlayback() == (*it)->state.get() || HandlerPlayback() == it->get();
                if (!own && Ended(**it) && !(*it)->joined.exchange(true)) {
                    done.push_back(std::move(*it));
                    it = FRetired.erase(it);
                } else {
                    left = true;
                    ++it;
                }
            }
        }
        for (const auto& pb : done) {
            pb->playThread.Join();
            pb->eventThread.Join();
            if (pb->sdlFlags && AV.SDL_QuitSubSystem)
                AV.SDL_QuitSubSystem(pb->sdlFlags);
        }
        if (!all || !left)
            return;
        WaitBounded(
            [this] {
                std::lock_guard<std::mutex> g(FPlaybackLock);
                for (const auto& pb : FRetired)
                    if (Ended(*pb))
                        return true;
                return FRetired.empty();
            },
            milliseconds(100));
    }
}

void TCustomPlayer::MarkPlaying(TPlayback& pb)
{
    // Under the lock the play thread sets the state under: a state it
    // reported already (a psPause of a file opened paused, psStop) stays.
    std::lock_guard<std::mutex> g(FPlaybackLock);
    if (FPlayback.get() == &pb && !pb.stateReported)
        FPlayState.store(psPlay);
}

void TCustomPlayer::Retire(const std::shared_ptr<TPlayback>& pb)
{
    std::lock_guard<std::mutex> g(FPlaybackLock);
    if (FPlayback != pb)
        return;  // another caller took it out already
    FRetired.push_back(pb);
    FPlayback.reset();
    FPlayState.store(psStop);
}

void TCustomPlayer::Stop(bool AWaitForStop)
{
    const std::shared_ptr<TPlayback> pb = CurrentPlayback();
    if (pb && AWaitForStop)
        Retire(pb);  // taken out at once: a second caller finds nothing left to stop
    if (pb)
        StopPlayback(pb, AWaitForStop);
    else if (AWaitForStop)
        ReapRetired(false);
}

uint64_t TCustomPlayer::Request(const std::shared_ptr<TPlayback>& pb, const TPlayRequest& request, bool wait)
{
    TVideoState* is = pb->state.get();
    if (OnPlayThread(is)) {
        PerformRequest(is, request);
        return 0;
    }
    const uint64_t serial = is->events.Push(request);
    // Before the playback runs its requests wait in the play thread's queue;
    // nobody waits for them.
    if (wait && pb->started.load()) {
        TPlayback* raw = pb.get();
        WaitBounded(
            [raw, is, serial] {
                return is->done_serial.load() >= serial || is->abort_request.load() || raw->playThread.Finished();
            },
            kRequestWait);
    }
    return serial;
}

void TCustomPlayer::Pause()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load())
        Request(pb, TPlayRequest{TPlayEventKind::Pause}, true);
}

void TCustomPlayer::Resume()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load())
        Request(pb, TPlayRequest{TPlayEventKind::Resume}, true);
}

void TCustomPlayer::TogglePause()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load())
        Request(pb, TPlayRequest{TPlayEventKind::TogglePause}, true);
}

void TCustomPlayer::StepToNextFrame()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load())
        Request(pb, TPlayRequest{TPlayEventKind::Step}, true);
}

bool TCustomPlayer::Paused() const
{
    const auto pb = CurrentPlayback();
    return !pb || !pb->started.load() || pb->state->abort_request.load() || pb->state->paused.load();
}

bool TCustomPlayer::Opening() const
{
    const auto pb = CurrentPlayback();
    return pb && !pb->started.load() && !pb->state->abort_request.load() && !pb->playThread.Finished();
}

void TCustomPlayer::RequestSeek(const TPlayRequest& request, bool wait)
{
    const auto pb = CurrentPlayback();
    if (!pb || pb->state->abort_request.load())
        return;
    FSeeking.store(true);
    const uint64_t serial = Request(pb, request, false);
    if (!wait || serial == 0 || !pb->started.load())
        return;
    // The seek is done, and with a video stream its first picture is
    // queued (or the file ended before one came).
    TVideoState* is = pb->state.get();
    TPlayback* raw = pb.get();
    WaitBounded(
        [raw, is, serial] {
            const bool done = is->seek_done_ticket.load() >= serial &&
                              (is->video_stream.load() < 0 || is->picture_ticket.load() >= serial);
            return done || is->abort_request.load() || raw->playThread.Finished();
        },
        kSeekWait);
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd)
{
    TPlayRequest r{TPlayEventKind::SeekTo};
    r.a = APTS;
    r.flags = ASeekFlags;
    RequestSeek(r, AWaitForSeekEnd);
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd)
{
    TPlayRequest r{TPlayEventKind::SeekBy};
    r.seconds = ADelta;
    r.flags = ASeekFlags;
    RequestSeek(r, AWaitForSeekEnd);
}

void TCustomPlayer::ToggleAudioDisplay()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load()) {
        TPlayRequest r{TPlayEventKind::AudioDisplay};
        r.a = -1;
        Request(pb, r, false);
    }
}

void TCustomPlayer::UpdateScreenPosition()
{
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load() && FScreenHandle.load())
        Request(pb, TPlayRequest{TPlayEventKind::HostMoved}, false);
}

void TCustomPlayer::SetShowAudio(TShowAudio Value)
{
    FShowAudio.store(Value);
    if (auto pb = CurrentPlayback(); pb && pb->started.load() && !pb->state->abort_request.load()) {
        TPlayRequest r{TPlayEventKind::AudioDisplay};
        r.a = Value;
        Request(pb, r, false);
    }
}

void TCustomPlayer::SetAspectRatio(float Value)
{
    if (Value == FAspectRatio.load())
        return;
    FAspectRatio.store(Value);
    if (auto pb = CurrentPlayback(); pb && !pb->state->abort_request.load())
        pb->state->events.Push(TPlayEventKind::ResetMode);
}

void TCustomPlayer::SetAudioVolume(TAudioVolume Value)
{
    FAudioVolume.store(std::clamp(Value, 0, SDL_MIX_MAXVOLUME));
}

void TCustomPlayer::SetFormat(const std::string& Value)
{
    if (!AVLibLoaded()) {
        PostError("libav or libsdl not loaded.", true);
        return;
    }
    if (!Value.empty() && !AV.av_find_input_format(Value.c_str()))
        RaiseFmt("Unknown input format: %s", Value.c_str());
    FOptions.Format = Value;
}

int TCustomPlayer::AudioStreamIndex() const
{
    const auto pb = CurrentPlayback();
    return pb ? pb->state->audio_stream.load() : -1;
}

int TCustomPlayer::VideoStreamIndex() const
{
    const auto pb = CurrentPlayback();
    return pb ? pb->state->video_stream.load() : -1;
}

int TCustomPlayer::SubtitleStreamIndex() const
{
    const auto pb = CurrentPlayback();
    return pb ? pb->state->subtitle_stream.load() : -1;
}

void TCustomPlayer::SetAudioStreamIndex(int Value)
{
    SwitchStream(AVMEDIA_TYPE_AUDIO, Value);
}

void TCustomPlayer::SetVideoStreamIndex(int Value)
{
    SwitchStream(AVMEDIA_TYPE_VIDEO, Value);
}

void TCustomPlayer::SetSubtitleStreamIndex(int Value)
{
    SwitchStream(AVMEDIA_TYPE_SUBTITLE, Value);
}

bool TCustomPlayer::SwitchStream(AVMediaType type, int Value)
{
    const auto pb = CurrentPlayback();
    // The stream facts are the reader's until the file has opened.
    if (!pb || !pb->started.load() || pb->state->abort_request.load())
        return false;
    TVideoState* is = pb->state.get();
    const std::atomic<int>& current = type == AVMEDIA_TYPE_AUDIO   ? is->audio_stream
                                      : type == AVMEDIA_TYPE_VIDEO ? is->video_stream
                                                                   : is->subtitle_stream;
    if (Value == current.load())
        return true;
    const int lowest = type == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
    if (current.load() < lowest) {
        PostError("the current stream is not valid.", true);
        return false;
    }
    if (Value < lowest || Value >= static_cast<int>(is->stream_types.size())) {
        PostError("the stream index is not valid.", true);
        return false;
    }
    if (Value >= 0 && is->stream_types[static_cast<size_t>(Value)] != type) {
        PostError("the stream type is not matched.", true);
        return false;
    }
    if (type == AVMEDIA_TYPE_AUDIO && !is->stream_audio_ok[static_cast<size_t>(Value)]) {
        PostError("the audio stream is not invalid.", true);
        return false;
    }
    // The reading thread owns the format context and performs the switch;
    // the play thread hands it over in the order of the requests.
    TPlayRequest r{TPlayEventKind::Switch};
    r.a = type;
    r.b = Value;
    const uint64_t serial = Request(pb, r, false);
    TPlayback* raw = pb.get();
    WaitBounded(
        [raw, is, serial] {
            return is->switch_done.load() >= serial || is->abort_request.load() || raw->playThread.Finished();
        },
        kSeekWait);
    return current.load() == Value;
}

}  // namespace vexa
