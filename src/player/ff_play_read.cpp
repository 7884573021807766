// The reading thread: opens the file and its streams, then demultiplexes
// packets into the queues, performs seeks and meets the end of the file.
#include "media/codec_lock.h"
#include "media/lib_error_text.h"
#include "media/unicode_protocol.h"
#include "platform/main_thread.h"
#include "player/ff_play.h"
#include "player/ff_player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace vexa {

namespace {

std::string FormatWithName(const char* fmt, const std::string& a)
{
    // Output longer than the 2048-byte buffer is cut off by snprintf. fmt must hold exactly one
    // %s, which receives the name.
    char buf[2048];
    std::snprintf(buf, sizeof buf, fmt, a.c_str());
    return buf;
}

int DecodeInterruptCB(void* opaque)
{
    // libavformat calls this during blocking opens and reads; a nonzero result makes the call give
    // up, so setting abort_request ends a read stuck on slow input.
    return static_cast<TVideoState*>(opaque)->abort_request.load() ? 1 : 0;
}

bool StreamHasEnough(TVideoState* is)
{
    // A kind with no open stream always counts as having enough. Audio is measured in bytes and
    // video and subtitles in packets, and all open kinds must have enough at once.
    const bool audioEnough = is->audio_stream.load() < 0 || is->audioq.Size() > kMinAudioQueueSize;
    const bool videoEnough = is->video_stream.load() < 0 || is->videoq.Count() > kMinFrames;
    const bool subEnough = is->subtitle_stream.load() < 0 || is->subtitleq.Count() > kMinFrames;
    return audioEnough && videoEnough && subEnough;
}

bool AllQueuesEmpty(TVideoState* is)
{
    // The counts include flush markers, so a queue still holding only a marker is not empty.
    return is->audioq.Count() == 0 && is->videoq.Count() == 0 && is->subtitleq.Count() == 0;
}

}  // namespace

int StreamComponentOpen(TVideoState* is, int stream_index)
{
    AVFormatContext* ic = is->ic.get();
    if (stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return -1;
    AVStream* st = ic->streams[stream_index];
    const AVCodecParameters* par = st->codecpar;

    // The context is built from the stream's parameters without a codec; the decoder is found and
    // opened below.
    CodecContextPtr dec(AV.avcodec_alloc_context3(nullptr));
    if (!dec || AV.avcodec_parameters_to_context(dec.get(), par) < 0)
        return -1;
    // Lets the decoder interpret packet timestamps in the stream's own time base.
    dec->pkt_timebase = st->time_base;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        // At most two channels reach the device.
        const int channels = par->ch_layout.nb_channels;
        // For any count other than 1 or 2, such as 6 or an unknown 0, the context's layout is
        // replaced with the default two-channel layout.
        if (channels < 1 || channels > 2) {
            AV.av_channel_layout_uninit(&dec->ch_layout);
            AV.av_channel_layout_default(&dec->ch_layout, 2);
        }
    }
    const AVCodec* codec = AV.avcodec_find_decoder(par->codec_id);
    const TPlayOptions& o = is->opt;
    if (o.debug_mv)
        AV.av_opt_set_int(dec.get(), "debug_mv", o.debug_mv, AV_OPT_SEARCH_CHILDREN);
    dec->workaround_bugs = o.workaround_bugs;
    // lowres cannot go above what the codec supports.
    if (codec && o.lowres > 0)
        dec->lowres = std::min(o.lowres, static_cast<int>(codec->max_lowres));
    dec->idct_algo = o.idct_algo;
    if (o.fast)
        dec->flags2 |= AV_CODEC_FLAG2_FAST;
    // Any positive error_recognition turns on only the CRC check.
    dec->err_recognition = o.error_recognition > 0 ? AV_EF_CRCCHECK : 0;
    dec->error_concealment = o.error_concealment;
    // Only video decoding uses several threads, sized from the picture; audio and subtitles use
    // one.
    dec->thread_count = par->codec_type == AVMEDIA_TYPE_VIDEO ? VideoDecoderThreads(par->width, par->height) : 1;
    // A missing decoder and a failed open end the same way; the context is freed by its owning
    // pointer.
    if (!codec || OpenCodec(dec.get(), codec, nullptr) < 0) {
        is->Owner->PostError("avcodec_open() failed.", false);
        return -1;
    }

    if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        SDL_AudioSpec wanted{};
        SDL_AudioSpec spec{};
        // The wanted format is native-endian signed 16-bit samples, 1 or 2 channels, with
        // kSDLAudioBufferSize samples per callback.
        wanted.freq = dec->sample_rate;
        wanted.format = AUDIO_S16SYS;
        wanted.channels = static_cast<Uint8>(std::clamp(dec->ch_layout.nb_channels, 1, 2));
        wanted.silence = 0;
        wanted.samples = kSDLAudioBufferSize;
        wanted.callback = SDLAudioCallback;
        wanted.userdata = is;
        // Checked before anything is stored, so an invalid rate leaves the playback's audio state
        // untouched.
        if (wanted.freq <= 0) {
            is->Owner->PostError(std::string("SDL_OpenAudio() failed: ") + "invalid sample rate", false);
            return -1;
        }
        is->audio_rate.store(wanted.freq);
        is->audio_channels.store(wanted.channels);
        // A provisional size in bytes (samples × 2 bytes × channels) until the device reports the
        // size it actually uses.
        is->audio_hw_buf_size.store(kSDLAudioBufferSize * 2 * wanted.channels);
        is->audio_frame.reset(AV.av_frame_alloc());
        is->audio_src_fmt = AV_SAMPLE_FMT_S16;
        is->audio_buf_index = 0;
        // The coefficient is 0.01 raised to 1/kAudioDiffAvgNb, so after kAudioDiffAvgNb updates an
        // old difference keeps only 1% of its weight.
        is->audio_diff_avg_coef = std::exp(std::log(0.01) / kAudioDiffAvgNb);
        is->audio_diff_avg_count = 0;
        is->audio_diff_cum = 0;
        // Two buffer lengths in seconds: with a kSDLAudioBufferSize of 1024 at 44100 Hz the
        // threshold is about 0.046 s.
        is->audio_diff_threshold = 2.0 * kSDLAudioBufferSize / wanted.freq;
        // Until the first sound is out the clock stands where playback
        // begins (the start position on open, the current time on a stream
        // switch), so no position report says 0 for a playback that starts later.
        const double begin =
            !std::isnan(is->audio_clock_resume)
                ? is->audio_clock_resume
                : static_cast<double>((is->opt.start_time != AV_NOPTS_VALUE ? is->opt.start_time : 0) + is->StartTime) /
                      1000000.0;
        // Consumed once: the next open uses the start position again unless a stream switch stores
        // a clock first.
        is->audio_clock_resume = std::nan("");
        is->audio_clock = begin;
        is->audio_played_end = begin;
        is->audio_clock_pts.store(begin);
        is->audio_clock_time.store(PlayNow());
        is->audio_dec = std::move(dec);
        is->audioq.Init();
        // No sound of this stream is out yet: pictures keep their own
        // spacing until some is, and its clock may stand anywhere.
        is->audio_pkt_serial = 0;
        is->audio_played_serial = 0;
        is->audio_clock_serial.store(0);
        const SDL_AudioDeviceID id = AV.SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec, 0);
        // On failure the stream's discard setting is left unchanged, so the demuxer keeps dropping
        // its packets; the queue is aborted and ended as on a close.
        if (id == 0) {
            is->Owner->PostError(std::string("SDL_OpenAudio() failed: ") + AV.SDL_GetError(), false);
            is->audio_dec.reset();
            is->audioq.Abort();
            is->audioq.End();
            return -1;
        }
        // The device's actual buffer size replaces the provisional one used by GetAudioClock.
        is->audio_hw_buf_size.store(static_cast<int>(spec.size));
        // The handle owns the device id; resetting it closes the device.
        is->audio_dev.reset(AudioDeviceDeleter::pointer(id));
        st->discard = AVDISCARD_DEFAULT;
        // The stream's duration in microseconds, or -1 when the stream does not give one.
        is->AudioDuration.store(
            st->duration != AV_NOPTS_VALUE ? AV.av_rescale_q(st->duration, st->time_base, AVRational{1, 1000000}) : -1);
        // The stream is published before the decoder thread starts, and the device is unpaused
        // last, so callbacks begin only after the thread exists.
        is->audio_st.store(st);
        is->audio_stream.store(stream_index);
        is->audio_tid.Start([is] { AudioThread(is); });
        // SDL opens devices paused; 0 starts the callbacks.
        AV.SDL_PauseAudioDevice(id, 0);
        return 0;
    }

    // Set before the kind is known; a kind with no player handled below goes back to being
    // discarded.
    st->discard = AVDISCARD_DEFAULT;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        const AVRational rate = AV.av_guess_frame_rate(ic, st, nullptr);
        // One frame's length is the reciprocal of the guessed rate: 25 fps gives 0.04 s, which is
        // also used when the rate is unknown.
        is->frame_duration = (rate.num && rate.den) ? av_q2d(AVRational{rate.den, rate.num}) : 0.04;
        // The picture queue's size is fixed by the first video stream opened in this playback;
        // later switches keep it.
        if (!is->video_st_opened) {
            is->video_st_opened = true;
            is->pictq_cap.store(PictureQueueSize(par->width, par->height));
        }
        is->video_dec = std::move(dec);
        is->video_st.store(st);
        is->video_stream.store(stream_index);
        // Init queues the flush marker before the decoder thread starts, so its first node sets
        // the serial.
        is->videoq.Init();
        is->video_tid.Start([is] { VideoThread(is); });
        return 0;
    }
    if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
        is->subtitle_dec = std::move(dec);
        // Cleared so the display does not purge the new stream's subtitles; closing a subtitle
        // stream sets it to 1.
        is->subtitle_stream_changed.store(0);
        is->subtitle_st.store(st);
        is->subtitle_stream.store(stream_index);
        is->subtitleq.Init();
        is->subtitle_tid.Start([is] { SubtitleThread(is); });
        return 0;
    }
    st->discard = AVDISCARD_ALL;
    return -1;
}

void StreamComponentClose(TVideoState* is, int stream_index)
{
    AVFormatContext* ic = is->ic.get();
    // Indices of -1 and a missing context are ignored, so ReadThread can close all three kinds
    // whether they are open or not.
    if (!ic || stream_index < 0 || stream_index >= static_cast<int>(ic->nb_streams))
        return;
    AVStream* st = ic->streams[stream_index];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // The queue is aborted and the sound ring woken first, so a decoder thread blocked on
        // either one can end before it is joined.
        is->audioq.Abort();
        is->sound.Wake();
        is->audio_tid.Join();
        is->audio_dev.reset();  // waits for a running callback
        is->swr.reset();
        is->audioq.End();
        // What the ring still holds is of the closed stream.
        while (is->sound.ReadSlot())
            is->sound.Release();
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->videoq.Abort();
        // A decoder waiting while paused is woken so it sees the abort before the join.
        WakePausedDecoders(is);
        is->video_tid.Join();
        is->videoq.End();
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        // Tells the display to purge the queued subtitle pictures of the closed stream.
        is->subtitle_stream_changed.store(1);
        is->subtitleq.Abort();
        WakePausedDecoders(is);
        is->subtitle_tid.Join();
        is->subtitleq.End();
        break;
    default:
        break;
    }
    // The demuxer drops this stream's packets again from now on.
    st->discard = AVDISCARD_ALL;
    // The decoders and stream fields are cleared only here, after their threads have been joined.
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        is->audio_dec.reset();
        is->audio_st.store(nullptr);
        is->audio_stream.store(-1);
        is->AudioDuration.store(-1);
        break;
    case AVMEDIA_TYPE_VIDEO:
        is->video_dec.reset();
        is->video_st.store(nullptr);
        is->video_stream.store(-1);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        is->subtitle_dec.reset();
        is->subtitle_st.store(nullptr);
        is->subtitle_stream.store(-1);
        break;
    default:
        break;
    }
}

namespace {

// Opens the file and its streams; false with LastErrMsg set on failure.
bool ReadOpen(TVideoState* is)
{
    TCustomPlayer* player = is->Owner;
    const TPlayOptions& o = is->opt;
    AVFormatContext* ic = AV.avformat_alloc_context();
    if (!ic) {
        player->SetLastErrMsg("av_mallocz() failed.");
        return false;
    }
    // Set before the open, so an abort can interrupt the open itself.
    ic->interrupt_callback.callback = DecodeInterruptCB;
    ic->interrupt_callback.opaque = is;

    DictPtr options;
    {
        AVDictionary* d = nullptr;
        // video_size is passed only when both dimensions are given; framerate is always 25.
        if (o.FrameWidth > 0 && o.FrameHeight > 0)
            AV.av_dict_set(&d, "video_size",
                           (std::to_string(o.FrameWidth) + "x" + std::to_string(o.FrameHeight)).c_str(), 0);
        AV.av_dict_set(&d, "framerate", "25", 0);
        options.reset(d);
    }
    const AVInputFormat* fmt = o.Format.empty() ? nullptr : AV.av_find_input_format(o.Format.c_str());
    // The dictionary is handed to the call as a raw pointer and taken back afterwards, so whatever
    // remains in it is freed.
    AVDictionary* d = options.release();
    const int err = OpenInputFile(&ic, EncodeLibFileName(is->filename), fmt, &d);
    options.reset(d);
    if (err < 0) {
        player->SetLastErrMsg(is->filename + ": " + LibErrorText(err));
        return false;
    }
    // From here the context is owned by the playback, so the later false returns leave it to
    // ReadThread to free.
    is->ic.reset(ic);
    if (o.genpts)
        ic->flags |= AVFMT_FLAG_GENPTS;
    if (FindStreamInfo(ic, nullptr) < 0) {
        player->SetLastErrMsg(FormatWithName("%s: could not find codec parameters", is->filename));
        return false;
    }
    // Finding the stream info may have read to the end of a short input; clearing the flag keeps
    // the loop's avio_feof check from taking that as the end.
    if (ic->pb)
        ic->pb->eof_reached = 0;
    // A negative setting means automatic: seek by bytes for formats whose timestamps can jump.
    is->opt.seek_by_bytes = o.seek_by_bytes < 0 ? ((ic->iformat->flags & AVFMT_TS_DISCONT) ? 1 : 0) : o.seek_by_bytes;
    const std::string shortName = ic->iformat->name ? ic->iformat->name : "";
    is->IsImage2 = shortName == "image2";
    // Capture devices are never frame-dropped by the display.
    is->IsDevice = shortName == "video4linux2,v4l2" || shortName == "x11grab";
    // In microseconds; 0 when the file gives no start time, -1 for an unknown duration.
    is->StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    is->Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
    is->BitRate = ic->bit_rate;
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        const AVCodecParameters* par = ic->streams[i]->codecpar;
        is->stream_types.push_back(par->codec_type);
        // An audio stream is usable only when it has a sample rate and at least one channel.
        is->stream_audio_ok.push_back(par->sample_rate > 0 && par->ch_layout.nb_channels > 0);
    }

    if (o.start_time != AV_NOPTS_VALUE) {
        int64_t timestamp = o.start_time;
        // The start option is relative to the file, so the file's own start time is added; for
        // example, a 10 s option with a file starting at 1 s seeks to 11 s. A failed seek is
        // reported and playback continues from where the file is.
        if (ic->start_time != AV_NOPTS_VALUE)
            timestamp += ic->start_time;
        if (AV.avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0) < 0) {
            char buf[2048];
            std::snprintf(buf, sizeof buf, "%s: could not seek to position %0.3f", is->filename.c_str(),
                          static_cast<double>(timestamp) / 1000000.0);
            player->PostError(buf, false);
        }
    }

    // The stream of each kind that needed the most frames to analyse wins;
    // a wanted index picks the n-th stream of its kind instead.
    int best[AVMEDIA_TYPE_NB];
    // Per media type: the chosen stream, how many streams of that type have been seen, and the
    // chosen stream's frame count.
    int counts[AVMEDIA_TYPE_NB] = {0};
    int bestFrames[AVMEDIA_TYPE_NB];
    for (int k = 0; k < AVMEDIA_TYPE_NB; k++) {
        best[k] = -1;
        bestFrames[k] = -1;
    }
    for (unsigned i = 0; i < ic->nb_streams; i++) {
        AVStream* st = ic->streams[i];
        // Every stream starts discarded; opening one sets it back to default.
        st->discard = AVDISCARD_ALL;
        const int type = st->codecpar->codec_type;
        if (type < 0 || type >= AVMEDIA_TYPE_NB)
            continue;
        // n is the stream's position among streams of its type: a wanted audio index of 1 picks
        // the second audio stream.
        const int n = counts[type]++;
        if (o.WantedStream(type) != -1 && o.WantedStream(type) != n)
            continue;
        // Disabling video also drops subtitles.
        if ((type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_SUBTITLE) && o.DisableVideo)
            continue;
        if (type == AVMEDIA_TYPE_AUDIO && o.DisableAudio)
            continue;
        // Analysed frame counts are private to the library now; the codec's
        // known frame count or, failing that, the first stream stands in.
        const int frames = static_cast<int>(std::min<int64_t>(st->nb_frames, INT32_MAX));
        // The comparison is strict, so on equal frame counts, including an unknown count of 0, the
        // earlier stream is kept.
        if (best[type] < 0 || frames > bestFrames[type]) {
            best[type] = static_cast<int>(i);
            bestFrames[type] = frames;
        }
    }

    // Audio is opened before video. The audio display is turned on only when no video stream
    // opened, and subtitles are opened last.
    if (best[AVMEDIA_TYPE_AUDIO] >= 0)
        StreamComponentOpen(is, best[AVMEDIA_TYPE_AUDIO]);
    if (best[AVMEDIA_TYPE_VIDEO] >= 0)
        StreamComponentOpen(is, best[AVMEDIA_TYPE_VIDEO]);
    if (is->video_stream.load() < 0 && !o.DisableDisplay)
        is->show_audio.store(saRDFT);
    if (best[AVMEDIA_TYPE_SUBTITLE] >= 0)
        StreamComponentOpen(is, best[AVMEDIA_TYPE_SUBTITLE]);

    // A file with only subtitles fails; a subtitle stream already opened is closed by ReadThread.
    if (is->video_stream.load() < 0 && is->audio_stream.load() < 0) {
        player->SetLastErrMsg(FormatWithName("%s: could not open codecs, no stream to play.", is->filename));
        return false;
    }
    // Before the first packet is read: from here on the reading thread alone
    // touches the context.
    is->facts = CopyFileFacts(ic);
    return true;
}

void PerformSeek(TVideoState* is, bool& eof)
{
    AVFormatContext* ic = is->ic.get();
    TCustomPlayer* player = is->Owner;
    int64_t target, rel;
    int flags;
    {
        std::lock_guard<std::mutex> g(is->seek_lock);
        // Copied under the lock, so a new request cannot mix with the one being performed.
        target = is->seek_pos;
        rel = is->seek_rel;
        flags = is->seek_flags;
    }
    // rel bounds the seek to its direction: at a target of 15000000 with a rel of 5000000, lo is
    // 10000002, so a forward seek never lands at or before where it started.
    const int64_t lo = rel > 0 ? target - rel + 2 : INT64_MIN;
    const int64_t hi = rel < 0 ? target - rel - 2 : INT64_MAX;
    int ret = AV.avformat_seek_file(ic, -1, lo, target, hi, flags);
    // If the bounded seek fails, it is retried unbounded, then once more in the opposite
    // direction.
    if (ret < 0)
        ret = AV.av_seek_frame(ic, -1, target, flags);
    if (ret < 0)
        ret = AV.av_seek_frame(ic, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
    std::unique_lock<std::mutex> g(is->seek_lock);
    // The ticket is read after the seek, under the lock, so it covers every request merged into
    // this one.
    const uint64_t ticket = is->seek_ticket;
    if (ret < 0) {
        player->PostError(FormatWithName("%s: error while seeking", is->filename), false);
        // No picture will come for it.
        is->picture_ticket.store(ticket);
    } else {
        // A start for showing pictures, in seconds, exists only for seeks by time; byte, frame and
        // any-frame seeks give -1.
        const bool byTime = !(flags & (AVSEEK_FLAG_BYTE | AVSEEK_FLAG_FRAME | AVSEEK_FLAG_ANY));
        is->seek_show_from.store(byTime ? static_cast<double>(target) / AV_TIME_BASE : -1.0);
        if (is->audio_stream.load() >= 0) {
            // Each open queue is emptied and given a flush marker, so its decoder drops what it
            // holds and moves to the new serial.
            is->audioq.Flush();
            is->audioq.PutFlush();
        }
        if (is->subtitle_stream.load() >= 0) {
            is->subtitleq.Flush();
            is->subtitleq.PutFlush();
        }
        if (is->video_stream.load() >= 0) {
            is->videoq.Flush();
            is->seek_flushed.store(0);
            is->videoq.PutFlush();
        } else {
            // Without video no picture completes the seek, so its ticket is marked at once.
            is->picture_ticket.store(ticket);
        }
    }
    is->ErrorEOF.store(0);
    is->ReachEOF.store(0);
    // The done flag and its ticket are set, and the request cleared, under the same lock that new
    // requests take.
    is->seek_done.store(1);
    is->seek_done_ticket.store(ticket);
    is->seek_req.store(0);
    // With video, seeking ends when a picture arrives; without it, it ends here.
    if (is->video_stream.load() < 0)
        player->SetSeeking(false);
    g.unlock();
    // The pictures from before the seek are dropped at once.
    is->events.Push(TPlayEventKind::Refresh);
    platform::MainThread::NotifyWaiters();
    // Reading resumes after a seek even if the end had been reached.
    eof = false;
}

// Performs the stream switches the play thread asked for, in order.
void PerformSwitches(TVideoState* is)
{
    for (;;) {
        TVideoState::TSwitch request;
        {
            std::lock_guard<std::mutex> g(is->switch_lock);
            if (is->switches.empty())
                return;
            request = is->switches.front();
            is->switches.pop_front();
        }
        // Any type other than audio or video is treated as subtitles.
        std::atomic<int>* current = request.type == AVMEDIA_TYPE_AUDIO   ? &is->audio_stream
                                    : request.type == AVMEDIA_TYPE_VIDEO ? &is->video_stream
                                                                         : &is->subtitle_stream;
        if (request.type == AVMEDIA_TYPE_AUDIO && is->audio_st.load())
            is->audio_clock_resume = GetAudioClock(is);
        // Asking for the index already open changes nothing, but the request still counts as done;
        // an index of -1 only closes.
        if (current->load() != request.index) {
            StreamComponentClose(is, current->load());
            if (request.index >= 0)
                StreamComponentOpen(is, request.index);
        }
        // The serial tells the waiter that its own request, and every earlier one, has been
        // performed.
        is->switch_done.store(request.serial);
        platform::MainThread::NotifyWaiters();
    }
}

bool SwitchPending(TVideoState* is)
{
    std::lock_guard<std::mutex> g(is->switch_lock);
    return !is->switches.empty();
}

bool QueuesFull(TVideoState* is)
{
    // Full when the total queued bytes pass kMaxQueueSize, or when every open stream has enough.
    return is->audioq.Size() + is->videoq.Size() + is->subtitleq.Size() > kMaxQueueSize || StreamHasEnough(is);
}

void ReadLoop(TVideoState* is)
{
    AVFormatContext* ic = is->ic.get();
    TCustomPlayer* player = is->Owner;
    TReadWakeup& wakeup = is->read_wakeup;
    bool eof = false;
    bool endSent = false;  // the video decoder has its end packet since the last seek or switch
    PacketPtr pkt(AV.av_packet_alloc());
    for (;;) {
        // Taken before anything is looked at: whatever changes after it
        // ends the waits below.
        const uint64_t mark = wakeup.Mark();
        if (is->abort_request.load())
            break;
        const int paused = is->paused.load();
        // The demuxer is told about pause and play only when the state changes; its result is kept
        // for others to read.
        if (paused != is->last_paused) {
            is->last_paused = paused;
            is->read_pause_return.store(paused ? AV.av_read_pause(ic) : AV.av_read_play(ic));
        }
        // Seeks come before switches; after either, the loop starts again with a fresh mark.
        if (is->seek_req.load()) {
            PerformSeek(is, eof);
            endSent = false;
            continue;
        }
        if (SwitchPending(is)) {
            PerformSwitches(is);
            endSent = false;
            continue;
        }
        // Enough queued: read again once a decoder has taken a packet.
        wakeup.WakeOnTake(INT32_MAX);
        if (QueuesFull(is)) {
            wakeup.Wait(mark);
            continue;
        }
        // The end is either what the I/O layer reports or AVERROR_EOF seen by the loop.
        if ((ic->pb && AV.avio_feof(ic->pb)) || eof) {
            const int vs = is->video_stream.load();
            // The end packet goes to the video decoder only once per seek or switch.
            if (vs >= 0 && !endSent) {
                // The empty packet makes the decoder give out its last pictures.
                PacketPtr empty(AV.av_packet_alloc());
                empty->stream_index = vs;
                is->videoq.Put(std::move(empty));
                endSent = true;
            }
            // At the end: wait until the decoders have taken everything,
            // then only for a request.
            wakeup.WakeOnTake(0);
            if (AllQueuesEmpty(is)) {
                wakeup.WakeOnTake(-1);
                // exchange makes the Refresh go out only once per end; PerformSeek clears
                // ReachEOF.
                if (!is->ReachEOF.exchange(1))
                    is->events.Push(TPlayEventKind::Refresh);  // the end is reported without delay
            }
            wakeup.Wait(mark);
            continue;
        }
        // Raised only around the blocking read.
        is->Reading.store(1);
        const int ret = AV.av_read_frame(ic, pkt.get());
        is->Reading.store(0);
        // An abort during the read, which the interrupt callback can end early, stops the loop
        // before the result is used.
        if (is->abort_request.load())
            break;
        if (ret < 0) {
            // No data yet: try again after 10 ms, or sooner on a wake-up.
            if (ret == AVERROR(EAGAIN)) {
                wakeup.Wait(mark, 10);
                continue;
            }
            // Errors from image sequences are not reported, and ErrorEOF lets only one message
            // through until a seek clears it.
            if (!is->IsImage2 && !is->ErrorEOF.load()) {
                is->ErrorEOF.store(1);
                if (ret == AVERROR_EOF) {
                    player->PostError(FormatWithName("reach end of file: %s", is->filename), false, llInfo);
                } else {
                    char buf[2048];
                    std::snprintf(buf, sizeof buf, "error #%d while reading file: %s", ret, is->filename.c_str());
                    player->PostError(buf, false);
                }
            }
            if (ret == AVERROR_EOF) {
                eof = true;
                continue;
            }
            // An I/O error ends the loop; any other error is retried after 100 ms.
            if (ic->pb && ic->pb->error)
                break;
            wakeup.Wait(mark, 100);
            continue;
        }
        if (ic->pb)
            is->read_pos.store(AV.avio_seek(ic->pb, 0, SEEK_CUR));
        PacketPtr mine(AV.av_packet_alloc());
        // The data moves into a new packet and pkt is left empty for the next read; a packet of a
        // stream that is not open is freed when mine goes out of scope.
        AV.av_packet_move_ref(mine.get(), pkt.get());
        if (mine->stream_index == is->audio_stream.load())
            is->audioq.Put(std::move(mine));
        else if (mine->stream_index == is->video_stream.load())
            is->videoq.Put(std::move(mine));
        else if (mine->stream_index == is->subtitle_stream.load())
            is->subtitleq.Put(std::move(mine));
    }
    // Left on a read error: the playback stays until it is stopped.
    wakeup.WakeOnTake(-1);
    // After a read error the thread stays, taking no further action, until the playback is
    // aborted.
    for (;;) {
        const uint64_t mark = wakeup.Mark();
        if (is->abort_request.load())
            break;
        wakeup.Wait(mark);
    }
}

}  // namespace

void ReadThread(TVideoState* is)
{
    NameThread("vx-read");
    SetCurrentThreadPlayback(is);
    bool ok = false;
    // An exception from opening becomes the last error message, like an ordinary failure.
    try {
        ok = ReadOpen(is);
    } catch (const std::exception& e) {
        is->Owner->SetLastErrMsg(std::string("reading thread: ") + e.what());
    }
    if (ok) {
        // Set before the event, so whoever handles Opened already sees the file as open.
        is->Opened.store(1);
        is->events.Push(TPlayEventKind::Opened);
        platform::MainThread::NotifyWaiters();
        try {
            ReadLoop(is);
        } catch (const std::exception& e) {
            FailPlayback(is, std::string("reading thread: ") + e.what());
        }
    } else {
        // -1 becomes -2 only after the context has been freed; then an Opened event announces the
        // failure.
        is->Opened.store(-1);
    }
    // Every stream the open or the loop left running is closed here, by the
    // thread that owns the context.
    try {
        // Indices of -1 are ignored by StreamComponentClose, so all three kinds are closed whether
        // they are open or not.
        if (is->ic) {
            StreamComponentClose(is, is->audio_stream.load());
            StreamComponentClose(is, is->video_stream.load());
            StreamComponentClose(is, is->subtitle_stream.load());
        }
    } catch (...) {
    }
    // The context is freed only after every decoder thread has been joined by the closes above.
    is->ic.reset();
    if (is->Opened.load() == -1) {
        is->Opened.store(-2);
        is->events.Push(TPlayEventKind::Opened);
    }
    // This thread opened and closed the sound device: SDL's per-thread data
    // goes with it (SDL frees it itself only for threads of its own).
    AV.SDL_TLSCleanup();
    // The thread's binding is cleared before the waiters are woken.
    SetCurrentThreadPlayback(nullptr);
    platform::MainThread::NotifyWaiters();
}

bool StreamOpen(TVideoState* is)
{
    // The sync type is copied before the reading thread starts. The result is always true;
    // failures are reported through Opened and the Opened event.
    is->av_sync_type = is->opt.av_sync_type;
    is->parse_tid.Start([is] { ReadThread(is); });
    return true;
}

}  // namespace vexa
