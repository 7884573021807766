// Pictures: the video thread decodes through the filter graph into the
// picture queue; the play thread's refresh shows each picture when its
// target clock has come, repeating or dropping pictures to follow the master
// clock.
#include "platform/main_thread.h"
#include "player/ff_play.h"
#include "player/ff_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vexa {

namespace {

struct TPictureGraph {
    FilterGraphPtr graph;
    AVFilterContext* src = nullptr;
    AVFilterContext* out = nullptr;
    int width = 0, height = 0, format = -1;
};

bool ConfigureGraph(TVideoState* is, TPictureGraph& g, const AVFrame* frame)
{
    g.graph.reset(AV.avfilter_graph_alloc());
    g.src = g.out = nullptr;
    if (!g.graph)
        return false;
    g.graph->scale_sws_opts = AV.av_strdup("flags=bicubic");
    g.graph->nb_threads = 1;
    const AVStream* st = is->video_st.load();
    AVRational tb = st ? st->time_base : AVRational{1, 25};
    AVRational sar = frame->sample_aspect_ratio;
    if (sar.num <= 0 || sar.den <= 0)
        sar = AVRational{0, 1};
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", frame->width,
                  frame->height, frame->format, tb.num, tb.den, sar.num, sar.den);
    if (AV.avfilter_graph_create_filter(&g.src, AV.avfilter_get_by_name("buffer"), "src", args, nullptr,
                                        g.graph.get()) < 0)
        return false;
    if (AV.avfilter_graph_create_filter(&g.out, AV.avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                        g.graph.get()) < 0)
        return false;
    const AVPixelFormat fmts[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
    if (AV.av_opt_set_bin(g.out, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts), sizeof(AVPixelFormat),
                          AV_OPT_SEARCH_CHILDREN) < 0)
        return false;
    // A "format" stage in front of the sink makes the graph convert when
    // the filters give anything else.
    if (!is->opt.VideoFilters.empty()) {
        FilterInOutPtr outputs(AV.avfilter_inout_alloc());
        FilterInOutPtr inputs(AV.avfilter_inout_alloc());
        if (!outputs || !inputs)
            return false;
        outputs->name = AV.av_strdup("in");
        outputs->filter_ctx = g.src;
        inputs->name = AV.av_strdup("out");
        inputs->filter_ctx = g.out;
        AVFilterInOut* o = outputs.release();
        AVFilterInOut* i = inputs.release();
        const int r = AV.avfilter_graph_parse_ptr(g.graph.get(), is->opt.VideoFilters.c_str(), &i, &o, nullptr);
        outputs.reset(o);
        inputs.reset(i);
        if (r < 0)
            return false;
    } else if (AV.avfilter_link(g.src, 0, g.out, 0) < 0) {
        return false;
    }
    if (AV.avfilter_graph_config(g.graph.get(), nullptr) < 0)
        return false;
    g.width = frame->width;
    g.height = frame->height;
    g.format = frame->format;
    return true;
}

// Resets the schedule after the flush marker; waits until the picture queue
// has been shown or dropped, so no picture from before the seek survives.
void HandleFlush(TVideoState* is)
{
    AV.avcodec_flush_buffers(is->video_dec.get());
    std::unique_lock<std::mutex> g(is->pictq_mutex);
    is->pictq_cond.wait(g, [is] { return is->pictq_size == 0 || is->videoq.Aborted(); });
    is->video_current_pos.store(-1);
    is->faulty_pts = is->faulty_dts = 0;
    is->last_dts_for_fault_detection = is->last_pts_for_fault_detection = AV_NOPTS_VALUE;
    is->frame_last_pts = static_cast<double>(AV_NOPTS_VALUE);
    is->frame_last_delay = 0;
    is->frame_timer.store(PlayNow());
    is->skip_frames.store(1);
    is->skip_frames_index = 0;
    is->seek_flushed.store(1);
}

FramePtr FlippedCopy(const AVFrame* src)
{
    FramePtr dst(AV.av_frame_alloc());
    dst->format = src->format;
    dst->width = src->width;
    dst->height = src->height;
    if (AV.av_frame_get_buffer(dst.get(), 0) < 0)
        return nullptr;
    AV.av_frame_copy_props(dst.get(), src);
    for (int plane = 0; plane < 3; plane++) {
        const int h = plane == 0 ? src->height : (src->height + 1) / 2;
        const int w = plane == 0 ? src->width : (src->width + 1) / 2;
        for (int y = 0; y < h; y++)
            std::memcpy(dst->data[plane] + static_cast<ptrdiff_t>(y) * dst->linesize[plane],
                        src->data[plane] + static_cast<ptrdiff_t>(h - 1 - y) * src->linesize[plane],
                        static_cast<size_t>(w));
    }
    return dst;
}

int QueuePicture(TVideoState* is, FramePtr frame, double pts, int64_t pos, bool still, bool stillOpen)
{
    {
        std::unique_lock<std::mutex> g(is->pictq_mutex);
        const int capacity = is->pictq_capacity();
        if (is->pictq_size >= capacity) {
            if (!is->refresh.load())
                is->skip_frames.store(std::max(0.95f, is->skip_frames.load() * 0.95f));
            // Full: decode again in one burst once half of it has been shown.
            is->pictq_wake_at = capacity / 2;
        }
        // The first picture waits for the play thread, so that psPlay is
        // always reported before anything a picture causes.
        is->pictq_cond.wait(g, [is, capacity] {
            const bool room =
                is->pictq_size < capacity && (is->pictq_wake_at < 0 || is->pictq_size <= is->pictq_wake_at);
            return (room && is->display_started.load()) || is->videoq.Aborted();
        });
        is->pictq_wake_at = -1;
        if (is->videoq.Aborted())
            return -1;
    }
    TCustomPlayer* player = is->Owner;
    if (player->VerticalFlip()) {
        FramePtr flipped = FlippedCopy(frame.get());
        if (flipped)
            frame = std::move(flipped);
    }
    if (player->Hook() && player->OnHook && AV.av_frame_make_writable(frame.get()) >= 0)
        player->DoFrameHook(is, frame.get(), pts);

    // The write slot is the video thread's until it is counted in.
    TVideoPicture& vp = is->pictq[is->pictq_windex];
    vp.width = frame->width & ~1;
    vp.height = frame->height & ~1;
    vp.frame = std::move(frame);
    vp.pts = pts;
    vp.pos = pos;
    vp.still = still || stillOpen;
    vp.stillOpen = stillOpen;
    bool first;
    {
        std::lock_guard<std::mutex> g(is->pictq_mutex);
        is->pictq_windex = (is->pictq_windex + 1) % is->pictq_capacity();
        vp.target_clock = ComputeTargetClock(is, pts);
        first = is->pictq_size++ == 0;
        is->pictq_count.store(is->pictq_size);
    }
    // The play thread sleeps until the first queued picture is due; with
    // none queued it waits for this one.
    if (first && !is->refresh.exchange(1))
        is->events.Push(TPlayEventKind::Refresh);
    return 0;
}

// A picture without a time (NaN) follows the one before it; 0 is a time
// like any other, that of the first picture after a seek to the start.
int OutputPicture(TVideoState* is, FramePtr frame, double pts, int64_t pos, bool still, bool stillOpen)
{
    if (!std::isnan(pts))
        is->video_clock.store(pts);
    else
        pts = is->video_clock.load();
    is->video_clock.store(is->video_clock.load() + is->frame_duration * (1.0 + 0.5 * frame->repeat_pict));
    return QueuePicture(is, std::move(frame), pts, pos, still, stillOpen);
}

// The picture's time from the decoder's stamps, as the reordering setting
// and the record of faulty stamps decide; AV_NOPTS_VALUE without any.
int64_t PictureStamp(TVideoState* is, const AVFrame* frame)
{
    if (frame->pkt_dts != AV_NOPTS_VALUE) {
        if (frame->pkt_dts <= is->last_dts_for_fault_detection && is->last_dts_for_fault_detection != AV_NOPTS_VALUE)
            is->faulty_dts++;
        is->last_dts_for_fault_detection = frame->pkt_dts;
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        if (frame->pts <= is->last_pts_for_fault_detection && is->last_pts_for_fault_detection != AV_NOPTS_VALUE)
            is->faulty_pts++;
        is->last_pts_for_fault_detection = frame->pts;
    }
    const int reorder = is->opt.decoder_reorder_pts;
    if ((reorder == 1 || (reorder && is->faulty_pts < is->faulty_dts) || frame->pkt_dts == AV_NOPTS_VALUE) &&
        frame->pts != AV_NOPTS_VALUE)
        return frame->pts;
    if (frame->pkt_dts != AV_NOPTS_VALUE)
        return frame->pkt_dts;
    return AV_NOPTS_VALUE;
}

}  // namespace

double ComputeTargetClock(TVideoState* is, double frame_current_pts)
{
    double delay = frame_current_pts - is->frame_last_pts;
    if (is->frame_last_pts == static_cast<double>(AV_NOPTS_VALUE) || delay <= 0 || delay >= 10.0)
        delay = is->frame_last_delay;
    else
        is->frame_last_delay = delay;
    is->frame_last_pts = frame_current_pts;
    // After a seek the sound clock stands where the seek left it until the
    // sound from after the seek is out; pictures timed against it would all
    // count as late (or early) and run through seconds of the file at once.
    // Until then they keep their own spacing.
    const bool soundCurrent = is->audio_clock_serial.load() == is->audioq.Serial();
    const bool follows = (is->av_sync_type == AV_SYNC_AUDIO_MASTER && is->audio_st.load() && soundCurrent) ||
                         is->av_sync_type == AV_SYNC_EXTERNAL_CLOCK;
    if (follows) {
        // How far this picture would be from the master clock when it is
        // due (the master runs on at the clock's pace until then). Measured
        // on the picture on screen instead, a correction would show only two
        // pictures later and be made again meanwhile. A picture a whole
        // spacing or more early waits one more spacing, one as late shows
        // at once; a smaller difference is made up in full, so the picture
        // stays within the synchronisation threshold of the sound instead
        // of a whole picture's time.
        const double due = is->frame_timer.load() + delay;
        const double diff = frame_current_pts - (GetMasterClock(is) + due - PlayNow());
        if (std::fabs(diff) >= kAVSyncThreshold && std::fabs(diff) < kAVNoSyncThreshold)
            delay = std::clamp(delay + diff, 0.0, 2 * delay);
    }
    is->frame_timer.store(is->frame_timer.load() + delay);
    return is->frame_timer.load();
}

namespace {

// The decoder has given out everything after the end of the file: no
// picture will come, so a seek that found none after its flush ends here.
void DecoderDrained(TVideoState* is)
{
    std::lock_guard<std::mutex> g(is->seek_lock);
    if (!is->seek_req.load() && (!is->seek_done.load() || is->seek_flushed.load())) {
        if (is->Owner->Seeking())
            is->Owner->SetSeeking(false);
        is->picture_ticket.store(is->seek_done_ticket.load());
        platform::MainThread::NotifyWaiters();
    }
}

// Queues a picture ready to be shown (its time in `tb`); false when the
// playback ends.
bool QueueReady(TVideoState* is, FramePtr picture, AVRational tb, int64_t pos)
{
    TCustomPlayer* player = is->Owner;
    bool firstAfterSeek = false;
    {
        std::lock_guard<std::mutex> g(is->seek_lock);
        if (is->seek_done.load() && is->seek_flushed.load()) {
            is->seek_done.store(0);
            is->seek_paused.store(0);
            firstAfterSeek = true;
        }
    }
    // A file opened paused shows its first picture; the second ends the
    // decoding while paused.
    const int opening = is->open_paused.load();
    if (opening >= 2)
        is->open_paused.store(0);
    else if (opening == 1)
        is->open_paused.store(2);
    const double pts = picture->pts == AV_NOPTS_VALUE ? std::nan("") : static_cast<double>(picture->pts) * av_q2d(tb);
    if (OutputPicture(is, std::move(picture), pts, pos, firstAfterSeek, opening == 1) < 0)
        return false;
    // Only a picture from after the flush ends a seek, and Seeking ends
    // before the waiter learns of the picture.
    is->EventEOF.store(0);
    std::lock_guard<std::mutex> g(is->seek_lock);
    if (firstAfterSeek || (!is->seek_req.load() && !is->seek_done.load())) {
        if (player->Seeking() && !is->seek_req.load())
            player->SetSeeking(false);
        if (is->picture_ticket.exchange(is->seek_done_ticket.load()) != is->seek_done_ticket.load())
            platform::MainThread::NotifyWaiters();
    }
    return true;
}

// Queues the pictures the graph gives; false when the playback ends.
bool DrainGraph(TVideoState* is, TPictureGraph& graph, AVFrame* filtered, int64_t pos)
{
    while (AV.av_buffersink_get_frame(graph.out, filtered) >= 0) {
        FramePtr picture(AV.av_frame_alloc());
        AV.av_frame_move_ref(picture.get(), filtered);
        if (!QueueReady(is, std::move(picture), AV.av_buffersink_get_time_base(graph.out), pos))
            return false;
    }
    return true;
}

// Hands a decoded picture (its time already set) on to the queue, through
// the filters when there are any; false when the playback ends.
bool PassOn(TVideoState* is, TPictureGraph& graph, FramePtr& frame, AVFrame* filtered, int64_t pos)
{
    if (is->opt.VideoFilters.empty() && frame->format == AV_PIX_FMT_YUV420P) {
        // The graph would hand the picture on as it is.
        FramePtr picture(AV.av_frame_alloc());
        AV.av_frame_move_ref(picture.get(), frame.get());
        const AVStream* st = is->video_st.load();
        return QueueReady(is, std::move(picture), st ? st->time_base : AVRational{1, 25}, pos);
    }
    if (!graph.graph || frame->width != graph.width || frame->height != graph.height || frame->format != graph.format) {
        if (!ConfigureGraph(is, graph, frame.get())) {
            // Pictures cannot be shown: the playback ends, not just its
            // pictures.
            FailPlayback(is, "cannot configure the picture filters \"" + is->opt.VideoFilters + "\"");
            return false;
        }
    }
    if (AV.av_buffersrc_add_frame_flags(graph.src, frame.get(), 0) < 0) {
        AV.av_frame_unref(frame.get());
        return true;
    }
    return DrainGraph(is, graph, filtered, pos);
}

// Decodes until the video queue is aborted (or the pictures cannot be shown).
void DecodePictures(TVideoState* is)
{
    TPictureGraph graph;
    FramePtr frame(AV.av_frame_alloc());
    FramePtr filtered(AV.av_frame_alloc());
    AVCodecContext* dec = is->video_dec.get();
    // After a seek by time: the pictures from its keyframe up to the asked
    // time are decoded, not shown; the last of them waits in `runUp` in
    // case the file ends before the asked time.
    double showFrom = -1;
    FramePtr runUp(AV.av_frame_alloc());
    int64_t runUpPos = -1;
    for (;;) {
        {
            // Paused: decode nothing, except the pictures of a seek or
            // of the opening that show while paused.
            std::unique_lock<std::mutex> g(is->pictq_mutex);
            is->pictq_cond.wait(g, [is] {
                return !is->paused.load() || is->videoq.Aborted() || is->seek_paused.load() || is->open_paused.load();
            });
        }
        PacketPtr pkt;
        bool flush = false;
        if (is->videoq.Get(pkt, flush, true) < 0)
            break;
        if (flush) {
            HandleFlush(is);
            showFrom = is->seek_show_from.load();
            AV.av_frame_unref(runUp.get());
            continue;
        }
        // An empty packet asks for the pictures the decoder still holds.
        int r = AV.avcodec_send_packet(dec, pkt->data ? pkt.get() : nullptr);
        if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN))
            continue;
        bool ended = false;
        while (!ended) {
            r = AV.avcodec_receive_frame(dec, frame.get());
            if (r == AVERROR_EOF && runUp->buf[0]) {
                // The file ended before the asked time: its last picture.
                showFrom = -1;
                if (!PassOn(is, graph, runUp, filtered.get(), runUpPos))
                    return;
            }
            if (r == AVERROR_EOF)
                DecoderDrained(is);
            if (r < 0)
                break;
            const int64_t stamp = PictureStamp(is, frame.get());
            const int64_t pos = frame->pkt_pos;
            float index = is->skip_frames_index + 1;
            const float skip = is->skip_frames.load();
            if (index < skip) {
                is->skip_frames_index = index;
                AV.av_frame_unref(frame.get());
                continue;
            }
            is->skip_frames_index = index - std::max(skip, 1.0f);
            frame->pts = stamp;
            if (frame->sample_aspect_ratio.num == 0)
                frame->sample_aspect_ratio = dec->sample_aspect_ratio;
            if (showFrom >= 0) {
                const AVStream* st = is->video_st.load();
                const double time =
                    st && stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * av_q2d(st->time_base) : showFrom;
                // Shown: the first picture whose time is nearer the asked
                // one than the picture after it would be.
                if (time + is->frame_duration / 2 < showFrom) {
                    AV.av_frame_unref(runUp.get());
                    AV.av_frame_move_ref(runUp.get(), frame.get());
                    runUpPos = pos;
                    continue;
                }
                showFrom = -1;
                AV.av_frame_unref(runUp.get());
            }
            ended = !PassOn(is, graph, frame, filtered.get(), pos);
        }
        if (ended)
            break;
    }
}

}  // namespace

void VideoThread(TVideoState* is)
{
    NameThread("vx-video");
    SetCurrentThreadPlayback(is);
    try {
        DecodePictures(is);
    } catch (const std::exception& e) {
        FailPlayback(is, std::string("video thread: ") + e.what());
    }
    SetCurrentThreadPlayback(nullptr);
}

void SubtitleThread(TVideoState* is)
{
    NameThread("vx-subtitle");
    SetCurrentThreadPlayback(is);
    try {
        AVCodecContext* dec = is->subtitle_dec.get();
        for (;;) {
            {
                std::unique_lock<std::mutex> g(is->subpq_mutex);
                is->subpq_cond.wait(
                    g, [is] { return !is->paused.load() || is->subtitleq.Aborted() || is->seek_paused.load(); });
            }
            PacketPtr pkt;
            bool flush = false;
            if (is->subtitleq.Get(pkt, flush, true) < 0)
                break;
            if (flush) {
                AV.avcodec_flush_buffers(dec);
                continue;
            }
            {
                std::unique_lock<std::mutex> g(is->subpq_mutex);
                is->subpq_cond.wait(g,
                                    [is] { return is->subpq_size < kSubpictureQueueSize || is->subtitleq.Aborted(); });
                if (is->subtitleq.Aborted())
                    break;
            }
            TSubPicture& sp = is->subpq[is->subpq_windex];
            int got = 0;
            const AVStream* st = is->subtitle_st.load();
            sp.pts = (pkt->pts != AV_NOPTS_VALUE && st) ? av_q2d(st->time_base) * static_cast<double>(pkt->pts) : 0;
            if (AV.avcodec_decode_subtitle2(dec, &sp.sub, &got, pkt.get()) < 0 || !got)
                continue;
            if (sp.sub.format != 0) {  // text: nothing to blend
                AV.avsubtitle_free(&sp.sub);
                continue;
            }
            sp.valid = true;
            is->subpq_windex = (is->subpq_windex + 1) % kSubpictureQueueSize;
            std::lock_guard<std::mutex> g(is->subpq_mutex);
            is->subpq_size++;
        }
    } catch (const std::exception& e) {
        FailPlayback(is, std::string("subtitle thread: ") + e.what());
    }
    SetCurrentThreadPlayback(nullptr);
}

void FreeSubPicture(TSubPicture& sp)
{
    if (sp.valid)
        AV.avsubtitle_free(&sp.sub);
    sp.valid = false;
}

void WakePausedDecoders(TVideoState* is)
{
    {
        std::lock_guard<std::mutex> g(is->pictq_mutex);
    }
    is->pictq_cond.notify_all();
    {
        std::lock_guard<std::mutex> g(is->subpq_mutex);
    }
    is->subpq_cond.notify_all();
}

}  // namespace vexa
