// What the player reports: the event ring and its thread, states, position
// reports, the frame hook and the picture on screen.
#include "platform/main_thread.h"
#include "player/ff_player.h"

#include <cmath>

namespace vexa {

namespace {

// The playback whose handler runs on this thread; see StopPlayback.
thread_local const TPlayback* tDelivering = nullptr;

}  // namespace

// tDelivering is set only inside the event thread's deliver wrapper, so this is non-null only
// while a handler runs on the calling thread. That is the main thread when the event goes through
// MainThread::Synchronize, and the event thread otherwise.
const TPlayback* HandlerPlayback()
{
    return tDelivering;
}

// The ring is empty when Header == Tailer, so it holds at most kSlots - 1 = 9 events. For example,
// with Header 0 and Tailer 3 and a position in slot 2, another position only overwrites slot 2's
// value. A state event then takes slot 3 and Tailer becomes 4. When the next Tailer would reach
// Header, Header moves on and the oldest event is lost. Event is set on every push so a waiting
// event thread wakes.
void TPlayEventRing::Push(int type, int64_t value)
{
    std::lock_guard<std::mutex> g(Lock);
    const int last = (Tailer + kSlots - 1) % kSlots;
    // An empty ring always takes a fresh slot: the slot before Tailer may still hold an event that
    // was already taken.
    if (Header == Tailer || Events[last].type != type) {
        const int next = (Tailer + 1) % kSlots;
        if (next == Header)
            Header = (Header + 1) % kSlots;  // full: the oldest goes
        Events[Tailer] = Item{type, value};
        Tailer = next;
    } else {
        Events[last].value = value;  // the newest of a run of one type wins
    }
    Event.SetEvent();
}

// Event is reset and Taken notified only when this pop empties the ring. Wait then blocks until
// the next Push, and WaitTaken's waiters wake once everything queued is gone.
bool TPlayEventRing::Pop(Item& item)
{
    std::lock_guard<std::mutex> g(Lock);
    if (Header == Tailer)
        return false;
    item = Events[Header];
    Header = (Header + 1) % kSlots;
    if (Header == Tailer) {
        Event.ResetEvent();
        Taken.notify_all();
    }
    return true;
}

bool TPlayEventRing::WaitTaken(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> g(Lock);
    // The predicate guards against spurious wakeups; false means events were still queued when the
    // timeout passed.
    return Taken.wait_for(g, timeout, [this] { return Header == Tailer; });
}

void TPlayEventRing::Clear()
{
    std::lock_guard<std::mutex> g(Lock);
    // Waiters in WaitTaken are woken and find the ring empty.
    Header = Tailer = 0;
    Event.ResetEvent();
    Taken.notify_all();
}

// Runs until an etEnd marker or a psStop state has been handled, whichever the ring yields first.
// While the player is being destroyed, or this playback is silenced, events are skipped, but a
// psStop still ends the thread.
void TCustomPlayer::EventThreadBody(TPlayback& pb)
{
    NameThread("vx-event");
    for (;;) {
        TPlayEventRing::Item item;
        while (pb.ring.Pop(item)) {
            if (item.type == TPlayEventRing::etEnd)
                return;
            const bool stop = item.type == TPlayEventRing::etState && item.value == psStop;
            // A playback replaced from inside one of its own handlers, or a
            // player going away, says nothing more.
            if (FDestroying.load() || pb.silenced.load()) {
                if (stop)
                    return;
                continue;
            }
            std::function<void()> fire;
            // Each handler is tested again when the lambda runs, because with the main-thread
            // hand-off it runs later and on another thread.
            if (item.type == TPlayEventRing::etPosition && OnPosition) {
                fire = [this, v = item.value] {
                    if (OnPosition)
                        OnPosition(this, v);
                };
            } else if (item.type == TPlayEventRing::etState && OnState) {
                fire = [this, state = static_cast<TPlayState>(item.value)] {
                    if (OnState)
                        OnState(this, state);
                };
            }
            if (fire) {
                // The previous tDelivering comes back afterwards, also when the handler throws.
                // Deliveries that nest on one thread, such as a main thread serving hand-offs
                // inside a wait, therefore keep the outer playback's value.
                auto deliver = [&pb, &fire] {
                    const TPlayback* outer = tDelivering;
                    tDelivering = &pb;
                    try {
                        fire();
                    } catch (...) {
                        tDelivering = outer;
                        throw;
                    }
                    tDelivering = outer;
                };
                try {
                    // A std::exception from a handler is posted as an error and delivery goes on
                    // with the next event.
                    FTriggerEventInMainThread.load() ? platform::MainThread::Synchronize(deliver) : deliver();
                } catch (const std::exception& e) {
                    PostError(std::string("Error occurs in an event handler: ") + e.what(), false);
                }
            }
            if (stop)
                return;
        }
        // The play thread's last word (psStop or the end marker) always
        // comes, so the wait needs no timer.
        pb.ring.Wait();
    }
}

void TCustomPlayer::SetPlayState(TVideoState* is, TPlayState AState)
{
    {
        // Only the current playback sets the player's state: one stopped and
        // replaced may still be ending.
        std::lock_guard<std::mutex> g(FPlaybackLock);
        // stateReported is set for any playback, current or not; MarkPlaying reads it.
        if (FPlayback.get() == is->playback)
            FPlayState.store(AState);
        is->playback->stateReported = true;
    }
    TPlayEventRing& ring = is->playback->ring;
    // Without OnState only psStop enters the ring, as etEnd, so the event thread still learns that
    // it must end.
    if (OnState)
        ring.Push(TPlayEventRing::etState, AState);
    else if (AState == psStop)
        ring.Push(TPlayEventRing::etEnd, 0);
}

void TCustomPlayer::DoPositionReport(TVideoState* is)
{
    if (is->IsImage2)
        return;
    int64_t pos;
    if (is->video_st.load()) {
        // Positions are microseconds from StartTime. For example, a clock of 12.5 s with StartTime
        // 500000 gives 12000000.
        pos = std::llround(GetVideoClock(is) * 1000000.0) - is->StartTime;
    } else if (is->audio_st.load()) {
        pos = std::llround(GetAudioClock(is) * 1000000.0) - is->StartTime;
        const int64_t ad = is->AudioDuration.load();
        // When the audio stream ends before the file's duration, reaching its end counts as
        // reaching Duration. For example, with AudioDuration 9.8 s, Duration 10 s and pos 9.85 s,
        // the position becomes 10 s.
        if (ad > 0 && pos >= ad && pos < is->Duration)
            pos = is->Duration;
    } else {
        return;
    }
    FCurrentPTS.store(pos);
    int64_t& last = is->last_reported;
    // At or past Duration the position is clamped. last is reset so that the end is reported
    // exactly once; afterwards last equals Duration and the difference is 0.
    if (is->Duration > 0 && pos >= is->Duration) {
        pos = is->Duration;
        if (last != is->Duration)
            last = AV_NOPTS_VALUE;
    }
    // Only changes of more than 10000 µs (10 ms) are reported, or the first one after a reset.
    if (last == AV_NOPTS_VALUE || std::llabs(pos - last) > 10000) {
        last = pos;
        if (OnPosition)
            is->playback->ring.Push(TPlayEventRing::etPosition, pos);
    }
    // The end has been played once the reader met it with its queues empty
    // and what was decoded ahead (pictures, sound) is out too.
    if (!is->IsDevice && !is->EventEOF.load() && is->ReachEOF.load() &&
        (!is->video_st.load() || is->pictq_count.load() == 0) && (!is->audio_st.load() || is->sound.Count() == 0)) {
        // With a video stream, EventEOF keeps later reports from setting psEnd again.
        SetPlayState(is, psEnd);
        if (is->video_st.load())
            is->EventEOF.store(1);
    }
    const int64_t playTime = FPlayTime.load();
    if (playTime != AV_NOPTS_VALUE) {
        // The end of the play range is start_time, or 0 when unset, plus PlayTime. For example,
        // 5000000 + 3000000 gives a stop at 8000000 µs.
        const int64_t end = (is->opt.start_time == AV_NOPTS_VALUE ? 0 : is->opt.start_time) + playTime;
        if (pos >= end) {
            // On the play thread, for this very playback: by the time it gets
            // here another one may be the player's current playback.
            switch (FRepeatType.load()) {
            case rtStop:
                // The reader is woken so it notices the abort, and Quit ends the play thread's
                // event loop.
                is->abort_request.store(1);
                is->read_wakeup.Notify();
                is->events.Push(TPlayEventKind::Quit);
                break;
            case rtLoop: {
                TPlayRequest loop{TPlayEventKind::SeekTo};
                // With no start time, the loop goes to 0 with sfAny. FSeeking is set before the
                // request is performed.
                loop.a = is->opt.start_time != AV_NOPTS_VALUE ? is->opt.start_time : 0;
                loop.flags = is->opt.start_time != AV_NOPTS_VALUE ? 0 : sfAny;
                FSeeking.store(true);
                PerformRequest(is, loop);
                break;
            }
            default:
                break;
            }
        }
    }
}

void TCustomPlayer::DoFrameHook(TVideoState* is, AVFrame* frame, double pts)
{
    // FHookLock serialises use of the one shared FHookConvert bitmap.
    std::lock_guard<std::mutex> g(FHookLock);
    if (!FHookConvert.ToBitmap(frame)) {
        PostError("Cannot initialize the toRGB conversion context", false);
        return;
    }
    try {
        OnHook(this, FHookConvert.Bitmap, std::llround(pts * 1000000.0) - is->StartTime);
    } catch (const std::exception& e) {
        PostError(std::string("Error occurs OnHook: ") + e.what(), false);
        return;
    }
    // Writing the bitmap back puts the handler's drawing into the frame. After a failed conversion
    // or a throwing handler, nothing is written back.
    if (!FHookConvert.FromBitmap(frame))
        PostError("Cannot initialize the fromRGB conversion context", false);
}

const platform::Bitmap& TCustomPlayer::CurrentFrame()
{
    int64_t pts = 0;
    return CurrentFrame(pts);
}

// The returned bitmap is FFrameConvert's and is overwritten by the next call. With no current
// frame yet, it is a black picture of the stream's coded size and APTS still comes from
// current_pts. A failed conversion yields 0 x 0.
const platform::Bitmap& TCustomPlayer::CurrentFrame(int64_t& APTS)
{
    platform::Bitmap& bmp = FFrameConvert.Bitmap;
    const auto pb = CurrentPlayback();
    TVideoState* is = pb ? pb->state.get() : nullptr;
    const AVStream* st = is ? is->video_st.load() : nullptr;
    if (!st) {
        bmp.SetSize(0, 0);
        APTS = -1;
        return bmp;
    }
    FramePtr frame;
    double pts = 0;
    {
        // The frame is cloned under current_lock so the play thread can replace its current frame
        // while the conversion works on the clone.
        std::lock_guard<std::mutex> g(is->current_lock);
        if (is->current_frame)
            frame.reset(AV.av_frame_clone(is->current_frame.get()));
        pts = is->current_pts;
    }
    APTS = std::llround(pts * 1000000.0) - is->StartTime;
    if (!frame) {
        bmp.SetSize(st->codecpar->width, st->codecpar->height);
        bmp.Fill(0, 0, 0);
        return bmp;
    }
    if (!FFrameConvert.ToBitmap(frame.get()))
        bmp.SetSize(0, 0);
    return bmp;
}

TAVProbe& TCustomPlayer::AVProbe()
{
    return *FProbe;
}

}  // namespace vexa
