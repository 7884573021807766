// The sound: the audio thread decodes, converts to signed 16-bit and
// stretches the sound to follow another master clock, into the sound ring;
// SDL's callback only copies from the ring at the player's volume and counts
// what it handed out, which sets the audio clock. The callback never waits,
// decodes or logs: an empty ring plays silence.
#include "player/ff_play.h"
#include "player/ff_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexa {

namespace {

// Converts the decoded frame to signed 16-bit at the device's rate and
// channels into `out`; returns the byte count, or -1.
int ConvertFrame(TVideoState* is, AVFrame* frame, std::vector<uint8_t>& out)
{
    const int channels = is->audio_channels.load();
    const int rate = is->audio_rate.load();
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(frame->format);
    if (!is->swr || fmt != is->audio_src_fmt || frame->sample_rate != is->audio_src_rate ||
        AV.av_channel_layout_compare(&frame->ch_layout, &is->audio_src_layout) != 0) {
        is->swr.reset();
        AVChannelLayout outLayout{};
        AV.av_channel_layout_default(&outLayout, channels);
        SwrContext* swr = nullptr;
        int r = AV.swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, rate, &frame->ch_layout, fmt,
                                       frame->sample_rate, 0, nullptr);
        SwrPtr owned(swr);
        if (r >= 0)
            r = AV.swr_init(swr);
        AV.av_channel_layout_uninit(&outLayout);
        if (r < 0) {
            const char* from = AV.av_get_sample_fmt_name(fmt);
            is->Owner->PostError(
                std::string("Cannot convert ") + (from ? from : "?") + " sample format to s16 sample format", false);
            return -1;
        }
        is->swr = std::move(owned);
        is->audio_src_fmt = fmt;
        is->audio_src_rate = frame->sample_rate;
        AV.av_channel_layout_uninit(&is->audio_src_layout);
        AV.av_channel_layout_copy(&is->audio_src_layout, &frame->ch_layout);
    }
    const int bytesPerSample = 2 * channels;
    const int wanted = AV.swr_get_out_samples(is->swr.get(), frame->nb_samples);
    // Room for the stretch of the synchronisation (10 %) as well.
    const size_t need = static_cast<size_t>(std::max(wanted, 0) + 256) * static_cast<size_t>(bytesPerSample) * 11 / 10;
    if (out.size() < need)
        out.resize(need);
    uint8_t* data = out.data();
    const int capacity = static_cast<int>(need / static_cast<size_t>(bytesPerSample) * 10 / 11);
    const int n = AV.swr_convert(is->swr.get(), &data, capacity, const_cast<const uint8_t**>(frame->extended_data),
                                 frame->nb_samples);
    if (n < 0) {
        is->Owner->PostError("av_audio_convert() failed", false);
        return -1;
    }
    return n * bytesPerSample;
}

void UpdateSampleDisplay(TVideoState* is, const int16_t* samples, int count)
{
    std::lock_guard<std::mutex> g(is->sample_lock);
    if (is->sample_array.empty())
        is->sample_array.assign(kSampleArraySize, 0);
    while (count > 0) {
        const int len = std::min(kSampleArraySize - is->sample_array_index, count);
        std::memcpy(is->sample_array.data() + is->sample_array_index, samples, static_cast<size_t>(len) * 2);
        samples += len;
        is->sample_array_index += len;
        if (is->sample_array_index >= kSampleArraySize)
            is->sample_array_index = 0;
        count -= len;
    }
}

// Stretches or shrinks the sound by up to 10 % so that it follows a master
// clock that is not the sound itself; added bytes repeat the last sample.
// `samples` has room for the stretch.
int SynchronizeAudio(TVideoState* is, uint8_t* samples, int size)
{
    const bool follows =
        (is->av_sync_type == AV_SYNC_VIDEO_MASTER && is->video_st.load()) || is->av_sync_type == AV_SYNC_EXTERNAL_CLOCK;
    if (!follows)
        return size;
    const int n = 2 * is->audio_channels.load();
    const double diff = GetAudioClock(is) - GetMasterClock(is);
    if (diff >= kAVNoSyncThreshold) {
        is->audio_diff_avg_count = 0;
        is->audio_diff_cum = 0;
        return size;
    }
    is->audio_diff_cum = diff + is->audio_diff_avg_coef * is->audio_diff_cum;
    if (is->audio_diff_avg_count < kAudioDiffAvgNb) {
        is->audio_diff_avg_count++;
        return size;
    }
    const double avg = is->audio_diff_cum * (1.0 - is->audio_diff_avg_coef);
    if (std::fabs(avg) < is->audio_diff_threshold)
        return size;
    int wanted = size + static_cast<int>(std::lround(diff * is->audio_rate.load())) * n;
    const int lo = (size / n * (100 - kSampleCorrectionPercentMax) / 100) * n;
    const int hi = (size / n * (100 + kSampleCorrectionPercentMax) / 100) * n;
    wanted = std::clamp(wanted, lo, hi);
    if (wanted > size) {
        const uint8_t* last = samples + size - n;
        for (uint8_t* q = samples + size; q + n <= samples + wanted; q += n)
            std::memcpy(q, last, static_cast<size_t>(n));
    }
    return wanted;
}

// Decodes the frames a sent packet gave into the ring; false when the
// playback ends meanwhile. Sound that ends before `showFrom` (seconds, when
// not negative) is a seek's run-up: dropped, until the first that reaches it.
bool DecodeInto(TVideoState* is, AVCodecContext* dec, double& showFrom)
{
    const AVStream* st = is->audio_st.load();
    const double bps = 2.0 * is->audio_channels.load() * is->audio_rate.load();
    for (;;) {
        const int r = AV.avcodec_receive_frame(dec, is->audio_frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0) {
            is->Owner->PostError("avcodec_decode_audio2() failed", false, llInfo);
            return true;
        }
        AVFrame* frame = is->audio_frame.get();
        if (showFrom >= 0 && st && frame->pts != AV_NOPTS_VALUE && frame->sample_rate > 0) {
            const double end = av_q2d(st->time_base) * static_cast<double>(frame->pts) +
                               static_cast<double>(frame->nb_samples) / frame->sample_rate;
            if (end <= showFrom) {
                AV.av_frame_unref(frame);
                continue;
            }
            showFrom = -1;
        }
        is->sound.WaitForRoom([is] { return is->audioq.Aborted(); });
        if (is->audioq.Aborted()) {
            AV.av_frame_unref(frame);
            return false;
        }
        TSoundChunk& chunk = is->sound.WriteSlot();
        const int size = ConvertFrame(is, frame, chunk.data);
        // The sound's time comes from the decoded frame when it has one
        // (more exact than the packet's with decoders that delay).
        if (frame->pts != AV_NOPTS_VALUE && st)
            is->audio_clock = av_q2d(st->time_base) * static_cast<double>(frame->pts);
        AV.av_frame_unref(frame);
        if (size <= 0)
            continue;
        is->audio_clock += size / bps;
        // What the resampler still holds comes out with the next frame.
        const double held = is->swr ? static_cast<double>(AV.swr_get_delay(is->swr.get(), 1000000)) / 1000000.0 : 0;
        if (is->show_audio.load())
            UpdateSampleDisplay(is, reinterpret_cast<const int16_t*>(chunk.data.data()), size / 2);
        chunk.span = size / bps;
        chunk.pts = is->audio_clock - held - chunk.span;
        chunk.serial = is->audio_pkt_serial;
        chunk.size = SynchronizeAudio(is, chunk.data.data(), size);
        is->sound.Commit();
    }
}

}  // namespace

void AudioThread(TVideoState* is)
{
    NameThread("vx-audio");
    SetCurrentThreadPlayback(is);
    try {
        AVCodecContext* dec = is->audio_dec.get();
        double showFrom = -1;
        for (;;) {
            PacketPtr pkt;
            bool flush = false;
            int serial = 0;
            if (is->audioq.Get(pkt, flush, true, &serial) < 0)
                break;
            is->audio_pkt_serial = serial;
            if (flush) {
                AV.avcodec_flush_buffers(dec);
                showFrom = is->seek_show_from.load();
                continue;
            }
            const AVStream* st = is->audio_st.load();
            if (pkt->pts != AV_NOPTS_VALUE && st)
                is->audio_clock = av_q2d(st->time_base) * static_cast<double>(pkt->pts);
            if (AV.avcodec_send_packet(dec, pkt.get()) < 0) {
                is->Owner->PostError("avcodec_decode_audio2() failed", false, llInfo);
                continue;
            }
            if (!DecodeInto(is, dec, showFrom))
                break;
        }
    } catch (const std::exception& e) {
        FailPlayback(is, std::string("audio thread: ") + e.what());
    }
    SetCurrentThreadPlayback(nullptr);
}

void SDLAudioCallback(void* opaque, Uint8* stream, int len)
{
    auto* is = static_cast<TVideoState*>(opaque);
    TCustomPlayer* player = is->Owner;
    // SDL2 hands a buffer of undefined content: what is not filled is silence.
    std::memset(stream, 0, static_cast<size_t>(len));
    const int wanted = len;
    const double bps = 2.0 * is->audio_channels.load() * is->audio_rate.load();
    const int volume = player->Mute() ? 0 : std::clamp(player->AudioVolume(), 0, SDL_MIX_MAXVOLUME);
    const int newest = is->audioq.Serial();
    // Paused: silence, and the ring keeps its sound for the resume.
    while (len > 0 && !is->paused.load()) {
        TSoundChunk* chunk = is->sound.ReadSlot();
        if (!chunk)
            break;  // nothing decoded yet: silence, the clock holds
        if (chunk->serial != newest) {
            // Sound from before the last seek.
            is->sound.Release();
            is->audio_buf_index = 0;
            continue;
        }
        const int len1 = std::min(chunk->size - is->audio_buf_index, len);
        const uint8_t* from = chunk->data.data() + is->audio_buf_index;
        // Mixing into silence at full volume is a copy.
        if (volume == SDL_MIX_MAXVOLUME)
            std::memcpy(stream, from, static_cast<size_t>(len1));
        else if (volume > 0)
            AV.SDL_MixAudioFormat(stream, from, AUDIO_S16SYS, static_cast<Uint32>(len1), volume);
        len -= len1;
        stream += len1;
        is->audio_buf_index += len1;
        is->audio_played_end = chunk->pts + chunk->span * is->audio_buf_index / std::max(chunk->size, 1);
        is->audio_played_serial = chunk->serial;
        if (is->audio_buf_index >= chunk->size) {
            is->sound.Release();
            is->audio_buf_index = 0;
        }
    }
    // What leaves the device from now on: the end of the sound handed out
    // less the buffer just filled.
    double pts = is->audio_played_end - (bps > 0 ? wanted / bps : 0);
    // Silence played on an underrun holds the sound's time while the clock
    // readers ran on by up to a buffer: never step back from what they may
    // have read, except the first time the clock comes from sound after a
    // flush (silence played between the flush and that sound does not count:
    // the clock still stands before the flush then).
    if (is->audio_played_serial == is->audio_clock_serial.load())
        pts = std::max(pts, GetAudioClock(is));
    is->audio_clock_pts.store(pts);
    is->audio_clock_time.store(PlayNow());
    is->audio_clock_serial.store(is->audio_played_serial);
}

}  // namespace vexa
