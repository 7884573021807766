// The play thread's side of the player's operations. Pause, resume, step,
// seeks and stream switches come to the play thread as requests and are
// performed here, by it alone, so the pause state, the picture schedule and
// the seek request are never read and then written by two threads.
#include "platform/main_thread.h"
#include "player/ff_play.h"
#include "player/ff_player.h"

#include <cmath>

namespace vexa {

void StreamTogglePause(TVideoState* is)
{
    if (is->paused.load()) {
        // The schedule moves on by the time the playback stood, the pictures
        // already queued with it: under the picture lock, as the video
        // thread moves it on under it too.
        std::lock_guard<std::mutex> g(is->pictq_mutex);
        const double now = PlayNow();
        double delta;
        if (is->video_current_pts_drift.load() == 0) {
            // No picture has been on screen yet (resumed as soon as opened):
            // there is no pause to make up for, the schedule starts now.
            delta =
                (is->pictq_size > 0 ? now - is->pictq[is->pictq_rindex].target_clock : now - is->frame_timer.load());
        } else {
            delta = now + is->video_current_pts_drift.load() - is->video_current_pts.load();
            if (is->read_pause_return.load() != AVERROR(ENOSYS))
                is->video_current_pts.store(is->video_current_pts_drift.load() + now);
            is->video_current_pts_drift.store(is->video_current_pts.load() - now);
        }
        is->frame_timer.store(is->frame_timer.load() + delta);
        const int cap = is->pictq_capacity();
        for (int i = 0; i < is->pictq_size; i++)
            is->pictq[(is->pictq_rindex + i) % cap].target_clock += delta;
        is->paused.store(0);
    } else {
        {
            // A seek asked while playing whose picture has not come yet
            // still shows it, as one asked while paused does: otherwise the
            // video thread would stop before it and leave a picture from
            // before the seek on screen.
            std::lock_guard<std::mutex> g(is->seek_lock);
            if (is->video_stream.load() >= 0 && (is->seek_req.load() || is->seek_done.load()))
                is->seek_paused.store(1);
        }
        is->paused.store(1);
    }
    // The reader tells the format library; decoders waiting while paused go on.
    is->read_wakeup.Notify();
    WakePausedDecoders(is);
}

void StreamSeek(TVideoState* is, int64_t pos, int64_t rel, int flags, uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> g(is->seek_lock);
        if (is->seek_req.load()) {
            // One is pending: this request is ignored, and answered when the
            // pending one is done.
            is->seek_ticket = std::max(is->seek_ticket, ticket);
            return;
        }
        if (is->Owner)
            is->Owner->SetSeeking(true);
        is->seek_paused.store(is->paused.load());
        is->seek_pos = pos;
        is->seek_rel = rel;
        is->seek_flags = flags;
        is->seek_ticket = ticket;
        is->seek_req.store(1);
    }
    is->read_wakeup.Notify();
    // A decoder waiting while paused goes on for a seek asked while paused.
    WakePausedDecoders(is);
}

namespace {

void SeekTo(TVideoState* is, int64_t pts, int flags, uint64_t ticket)
{
    if (flags & sfByte) {
        StreamSeek(is, pts, 0, flags, ticket);
        return;
    }
    int64_t target = pts;
    if (is->Duration >= 0 && is->Duration < target)
        target = is->Duration;
    target += is->StartTime;
    StreamSeek(is, target, pts <= 0 ? 1 : 0, flags, ticket);
}

void SeekBy(TVideoState* is, double delta, int flags, uint64_t ticket)
{
    if (flags & sfByte) {
        const double amount = is->BitRate > 0 ? delta * static_cast<double>(is->BitRate) / 8 : delta * 180000;
        const double target = static_cast<double>(is->read_pos.load()) + amount;
        StreamSeek(is, std::llround(target), std::llround(amount), flags, ticket);
        return;
    }
    const double target = (GetMasterClock(is) + delta) * 1000000.0;
    StreamSeek(is, std::llround(target), std::llround(delta * 1000000.0), flags, ticket);
}

}  // namespace

void PictureShown(TVideoState* is)
{
    if (is->step.load() && !is->paused.load())
        StreamTogglePause(is);
}

void PerformRequest(TVideoState* is, const TPlayRequest& r)
{
    TCustomPlayer* player = is->Owner;
    switch (r.kind) {
    case TPlayEventKind::Pause:
        if (!is->paused.load()) {
            StreamTogglePause(is);
            is->step.store(false);
            player->SetPlayState(is, psPause);
        }
        break;
    case TPlayEventKind::Resume:
        if (is->paused.load()) {
            StreamTogglePause(is);
            is->step.store(false);
            player->SetPlayState(is, psResume);
        }
        break;
    case TPlayEventKind::TogglePause:
        StreamTogglePause(is);
        is->step.store(false);
        player->SetPlayState(is, is->paused.load() ? psPause : psResume);
        break;
    case TPlayEventKind::Step:
        if (is->paused.load())
            StreamTogglePause(is);
        if (!is->step.exchange(true))
            player->SetPlayState(is, psStep);
        break;
    case TPlayEventKind::SeekTo:
        SeekTo(is, r.a, r.flags, r.serial);
        break;
    case TPlayEventKind::SeekBy:
        SeekBy(is, r.seconds, r.flags, r.serial);
        break;
    case TPlayEventKind::Switch: {
        std::lock_guard<std::mutex> g(is->switch_lock);
        is->switches.push_back(TVideoState::TSwitch{static_cast<int>(r.a), static_cast<int>(r.b), r.serial});
        is->read_wakeup.Notify();
        break;
    }
    case TPlayEventKind::AudioDisplay:
        // a: the kind to show, or -1 for the next one.
        if (r.a >= 0) {
            if (is->audio_st.load() && !is->opt.DisableDisplay)
                is->show_audio.store(static_cast<int>(r.a));
        } else {
            is->show_audio.store((is->show_audio.load() + 1) % 3);
            is->events.Push(TPlayEventKind::ResetMode);
        }
        break;
    case TPlayEventKind::HostMoved:
        if (is->sink)
            is->sink->HostMoved();
        break;
    default:
        break;
    }
}

void PerformQueued(TVideoState* is, const TPlayRequest& r)
{
    PerformRequest(is, r);
    is->done_serial.store(r.serial);
    platform::MainThread::NotifyWaiters();
}

}  // namespace vexa
