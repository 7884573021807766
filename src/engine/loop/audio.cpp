// Sound of a conversion: resampling and sample format conversion, volume,
// drift correction, and the sample FIFO cut into encoder frames.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vexa {

namespace {

// Multiplies each sample by volume/256, where 256 leaves it unchanged. Integer samples are
// computed in 64 bits and clamped to the type's range: an int16 sample of 20000 at volume 512
// gives 40000, clamped to 32767. Float and double samples are not clamped.
template <typename T>
void Scale(uint8_t* data, size_t count, int volume)
{
    T* p = reinterpret_cast<T*>(data);
    for (size_t i = 0; i < count; ++i) {
        if constexpr (std::is_floating_point_v<T>) {
            p[i] = static_cast<T>(p[i] * volume / 256.0);
        } else {
            const int64_t v = static_cast<int64_t>(p[i]) * volume / 256;
            p[i] = static_cast<T>(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        }
    }
}

// A planar format scales each channel plane of `samples` values; a packed one scales its single
// plane of samples*channels values, e.g. 2048 values for 1024 stereo samples. Formats other than
// S16, S32, FLT and DBL, in packed or planar form, are left as they are.
void ApplyVolume(uint8_t** data, int samples, AVSampleFormat fmt, int channels, int volume)
{
    const bool planar = AV.av_sample_fmt_is_planar(fmt);
    const int planes = planar ? channels : 1;
    const size_t count = static_cast<size_t>(samples) * static_cast<size_t>(planar ? 1 : channels);
    for (int p = 0; p < planes; ++p) {
        switch (AV.av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16:
            Scale<int16_t>(data[p], count, volume);
            break;
        case AV_SAMPLE_FMT_S32:
            Scale<int32_t>(data[p], count, volume);
            break;
        case AV_SAMPLE_FMT_FLT:
            Scale<float>(data[p], count, volume);
            break;
        case AV_SAMPLE_FMT_DBL:
            Scale<double>(data[p], count, volume);
            break;
        default:
            break;
        }
    }
}

// A frame of the encoder's format able to hold `samples`, grown only when
// too small. The count is set before anything is copied or written: a block
// the encoder still holds is replaced by a fresh one of the full size, never
// copied at a count that differs from what it was made for.
void EnsureSamples(FramePtr& frame, int& capacity, const AVCodecContext* enc, int samples)
{
    // Reused only when it is large enough and writable, that is, no other reference to its buffer
    // remains.
    if (frame && capacity >= samples && AV.av_frame_is_writable(frame.get())) {
        frame->nb_samples = samples;
        return;
    }
    // The new frame is at least as large as the old one: with capacity 4096 and a request for 1024
    // while the encoder still holds the buffer, a 4096-sample frame is made and then set to 1024.
    const int size = std::max(samples, frame ? capacity : 0);
    frame.reset(AV.av_frame_alloc());
    if (!frame)
        Raise("Out of memory in do_audio_out");
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = size;
    if (AV.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 || AV.av_frame_get_buffer(frame.get(), 0) < 0)
        Raise("Out of memory in do_audio_out");
    capacity = size;
    frame->nb_samples = samples;
}

}  // namespace

int TCustomFFmpeg::DecodeAudio(TAVInputStream& ist, const AVPacket* pkt)
{
    return DecodePacket(ist, pkt, [&](AVFrame* frame, int64_t timeUs) {
        // Blocks wholly before the start (a seek lands on the key frame
        // before the asked position) would put the sound ahead of the picture.
        if (ist.next_pts <= Options.start_time)
            return;
        DeliverAudio(ist, frame, timeUs);
        // Cleared only after a block was delivered, so the first block at or past the start time
        // still goes out marked as the start.
        ist.is_start = false;
    });
}

// Each encoding output stream fed from this input gets the block, and each converts it with its
// own resampler and FIFO. Stream-copy outputs are skipped.
void TCustomFFmpeg::AudioToEncoders(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs, bool isStart)
{
    for (auto& ostp : ost_table) {
        TAVOutputStream& ost = *ostp;
        if (ost.encoding_needed && ist_table[static_cast<size_t>(ost.source_index)].get() == &ist)
            DoAudioOut(ost, isStart, frame, frameTimeUs);
    }
}

void TCustomFFmpeg::SetupAudioConversion(TAVOutputStream& ost, const AVFrame* frame)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    const int inChannels = frame->ch_layout.nb_channels;
    // Conversion is also forced by a sync method above 1 and by a volume other than 256, because
    // both drift compensation and the volume below work only on the resampler's output.
    const bool need = frame->format != enc->sample_fmt || frame->sample_rate != enc->sample_rate ||
                      inChannels != enc->ch_layout.nb_channels || Options.audio_sync_method > 1 ||
                      Options.audio_volume != 256;
    if (!need) {
        // Setting swr_in_fmt to -1 makes sure that a later block needing conversion builds a fresh
        // resampler.
        ost.resample.reset();
        ost.swr_in_fmt = -1;
        return;
    }
    // Kept while the input's format, rate and channel count stay the same; a change mid-stream
    // builds a new resampler.
    if (ost.resample && ost.swr_in_fmt == frame->format && ost.swr_in_rate == frame->sample_rate &&
        ost.swr_in_channels == inChannels)
        return;
    const bool resampling = frame->sample_rate != enc->sample_rate || inChannels != enc->ch_layout.nb_channels;
    AVChannelLayout inLayout{};
    // An input with an unspecified channel order is given the default layout for its channel
    // count.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        AV.av_channel_layout_default(&inLayout, inChannels);
    else
        AV.av_channel_layout_copy(&inLayout, &frame->ch_layout);
    SwrContext* raw = nullptr;
    int r = AV.swr_alloc_set_opts2(&raw, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    AV.av_channel_layout_uninit(&inLayout);
    ost.resample.reset(raw);
    if (r >= 0) {
        // These options are set before swr_init so that initialisation applies them.
        AV.av_opt_set_int(raw, "filter_size", 16, 0);
        AV.av_opt_set_int(raw, "phase_shift", 10, 0);
        AV.av_opt_set_int(raw, "linear_interp", 0, 0);
        AV.av_opt_set_double(raw, "cutoff", 0.8, 0);
        r = AV.swr_init(raw);
    }
    // The message names a resampling failure when rate or channel count differ, else a
    // sample-format failure.
    if (r < 0) {
        ost.resample.reset();
        if (resampling)
            RaiseFmt("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", inChannels, frame->sample_rate,
                     enc->ch_layout.nb_channels, enc->sample_rate);
        RaiseFmt("Cannot convert %s sample format to %s sample format",
                 AV.av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format)),
                 AV.av_get_sample_fmt_name(enc->sample_fmt));
    }
    // Recorded only after a successful set-up, so later blocks with the same input reuse it.
    ost.swr_in_fmt = frame->format;
    ost.swr_in_rate = frame->sample_rate;
    ost.swr_in_channels = inChannels;
}

void TCustomFFmpeg::DoAudioOut(TAVOutputStream& ost, bool isStart, AVFrame* frame, int64_t frameTimeUs)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    // Without an encoder, or for an empty block or a non-positive rate, nothing is written.
    if (!enc || frame->sample_rate <= 0 || frame->nb_samples <= 0)
        return;
    SetupAudioConversion(ost, frame);
    SwrContext* swr = ost.resample.get();
    const int inRate = frame->sample_rate;
    const int outRate = enc->sample_rate;
    int inSamples = frame->nb_samples;
    // Copies of the plane pointers, so dropping samples can move them forward without touching the
    // frame.
    const uint8_t* inData[AV_NUM_DATA_POINTERS] = {};
    const int inPlanes =
        AV.av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format)) ? frame->ch_layout.nb_channels : 1;
    if (inPlanes > AV_NUM_DATA_POINTERS)
        Raise("Buffer sizes too large in do_audio_out");
    for (int p = 0; p < inPlanes; ++p)
        inData[p] = frame->extended_data[p];
    const int64_t fifoSize = AV.av_audio_fifo_size(ost.fifo.get());
    // pending counts the samples taken in but not yet encoded: those in the FIFO plus the
    // resampler's delay, both at the output rate.
    const int64_t pending = fifoSize + (swr ? AV.swr_get_delay(swr, outRate) : 0);
    const double ipts = static_cast<double>(frameTimeUs - Options.start_time) / AV_TIME_BASE;

    if (Options.audio_sync_method) {
        // delta is where this block belongs in output samples minus where the output will actually
        // reach. E.g. ipts 2.0 at 48000 Hz gives 96000; with sync_opts 94000 and pending 1000,
        // delta is 1000 samples behind. idelta is the same gap at the input rate: 918 at 44100 Hz.
        const double delta = ipts * outRate - static_cast<double>(ost.sync_opts) - static_cast<double>(pending);
        const int idelta = static_cast<int>(delta * inRate / outRate);
        // Gaps of 50 samples or fewer are left alone.
        if (std::fabs(delta) > 50) {
            // A hard correction happens at the start or beyond the drift threshold, e.g. beyond
            // 4800 samples for a threshold of 0.1 at 48000 Hz.
            if (isStart || std::fabs(delta) > Options.audio_drift_threshold * outRate) {
                if (idelta < 0) {
                    const int drop = std::min(-idelta, inSamples);
                    if (Options.verbose > 2)
                        LogMessageFmt(this, llVerbose, "discarding %d audio samples", drop);
                    // One sample step covers every channel in a packed plane, but only one channel
                    // in each planar plane.
                    const int bytes = AV.av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) *
                                      (inPlanes == 1 ? frame->ch_layout.nb_channels : 1);
                    for (int p = 0; p < inPlanes; ++p)
                        inData[p] += static_cast<ptrdiff_t>(drop) * bytes;
                    inSamples -= drop;
                    if (inSamples <= 0)
                        return;
                } else if (delta > 0) {
                    const int add = static_cast<int>(delta);
                    if (Options.verbose > 2)
                        LogMessageFmt(this, llVerbose, "adding %d audio samples of silence", idelta);
                    if (swr) {
                        // Behind the samples the resampler still holds, so
                        // the gap is filled where it is.
                        if (idelta > 0 && AV.swr_inject_silence(swr, idelta) < 0)
                            Raise("av_audio_convert() failed");
                    } else {
                        // Without a resampler, input and output already share format and rate, so
                        // `add` output samples of silence go straight into the FIFO.
                        EnsureSamples(ost.conv_frame, ost.conv_capacity, enc, add);
                        AV.av_samples_set_silence(ost.conv_frame->extended_data, 0, add, enc->ch_layout.nb_channels,
                                                  enc->sample_fmt);
                        if (AV.av_audio_fifo_write(ost.fifo.get(),
                                                   reinterpret_cast<void**>(ost.conv_frame->extended_data), add) < add)
                            Raise("av_fifo_realloc2() failed");
                    }
                }
            } else if (Options.audio_sync_method > 1 && swr) {
                // A smaller drift is spread out: at most audio_sync_method samples are added or
                // removed over the next outRate output samples.
                const int comp =
                    std::clamp(static_cast<int>(delta), -Options.audio_sync_method, Options.audio_sync_method);
                if (Options.verbose > 2)
                    LogMessageFmt(this, llVerbose, "compensating audio timestamp drift:%f compensation:%d in:%d", delta,
                                  comp, outRate);
                AV.swr_set_compensation(swr, comp, outRate);
            }
        }
    } else {
        // Without sync, the next encoded frame's pts follows the time stamps. This block starts at
        // ipts*outRate, and the pending samples come before it, e.g. 48000 - 1024 = 46976.
        ost.sync_opts = std::llrint(ipts * outRate) - pending;
    }

    uint8_t** data = nullptr;
    int samples = 0;
    if (swr) {
        const int outMax = AV.swr_get_out_samples(swr, inSamples);
        if (outMax < 0 || outMax > INT_MAX / 64)
            Raise("Buffer sizes too large in do_audio_out");
        EnsureSamples(ost.conv_frame, ost.conv_capacity, enc, outMax);
        samples = AV.swr_convert(swr, ost.conv_frame->extended_data, outMax, inData, inSamples);
        if (samples < 0)
            Raise("av_audio_convert() failed");
        data = ost.conv_frame->extended_data;
        // Only converted output gets the volume; SetupAudioConversion makes sure a resampler
        // exists whenever the volume is not 256.
        if (Options.audio_volume != 256)
            ApplyVolume(data, samples, enc->sample_fmt, enc->ch_layout.nb_channels, Options.audio_volume);
    } else {
        // Without conversion, the input's planes, minus any dropped samples, go into the FIFO as
        // they are.
        data = const_cast<uint8_t**>(inData);
        samples = inSamples;
    }
    if (samples > 0 && AV.av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(data), samples) < samples)
        Raise("av_fifo_realloc2() failed");
    // Whole encoder frames are encoded now; a remainder waits in the FIFO for the next block.
    EncodeAudioFifo(ost, false);
}

void TCustomFFmpeg::DrainResampler(TAVOutputStream& ost)
{
    SwrContext* swr = ost.resample.get();
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    if (!swr || !enc)
        return;
    const int outMax = AV.swr_get_out_samples(swr, 0);
    if (outMax <= 0)
        return;
    EnsureSamples(ost.conv_frame, ost.conv_capacity, enc, outMax);
    // A null input asks the resampler for the samples it still holds, so they reach the FIFO.
    const int samples = AV.swr_convert(swr, ost.conv_frame->extended_data, outMax, nullptr, 0);
    if (samples > 0 && AV.av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(ost.conv_frame->extended_data),
                                              samples) < samples)
        Raise("av_fifo_realloc2() failed");
}

void TCustomFFmpeg::PadAudioTo(TAVOutputStream& ost, double endSeconds)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    if (!enc || enc->sample_rate <= 0)
        return;
    // have counts the samples already given a pts plus those waiting in the FIFO.
    const int64_t have = ost.sync_opts + AV.av_audio_fifo_size(ost.fifo.get());
    int64_t missing = std::llround(endSeconds * enc->sample_rate) - have;
    while (missing > 0) {
        // Silence is written in chunks of at most 8192 samples, so conv_frame stays small. E.g.
        // 480000 wanted against 470000 held gives chunks of 8192 and 1808.
        const int n = static_cast<int>(std::min<int64_t>(missing, 8192));
        EnsureSamples(ost.conv_frame, ost.conv_capacity, enc, n);
        AV.av_samples_set_silence(ost.conv_frame->extended_data, 0, n, enc->ch_layout.nb_channels, enc->sample_fmt);
        if (AV.av_audio_fifo_write(ost.fifo.get(), reinterpret_cast<void**>(ost.conv_frame->extended_data), n) < n)
            Raise("av_fifo_realloc2() failed");
        missing -= n;
    }
}

void TCustomFFmpeg::EncodeAudioFifo(TAVOutputStream& ost, bool flush)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    AVAudioFifo* fifo = ost.fifo.get();
    // Encoders with a variable frame size, or a frame_size of 1 or less, take blocks of any
    // length.
    const bool variable =
        (enc->codec && (enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) || enc->frame_size <= 1;
    const int frameSize = variable ? 0 : enc->frame_size;
    const int channels = enc->ch_layout.nb_channels;
    // Reads `take` samples and fills the rest up to `total` with silence. The pts then advances by
    // `total`, so padding counts in the timeline.
    auto encodeOne = [&](int take, int total) {
        EnsureSamples(ost.enc_frame, ost.enc_capacity, enc, total);
        AVFrame* f = ost.enc_frame.get();
        if (AV.av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->extended_data), take) != take)
            Raise("Internal error, buffer size too small");
        if (total > take)
            AV.av_samples_set_silence(f->extended_data, take, total - take, channels, enc->sample_fmt);
        f->pts = ost.sync_opts;
        ost.sync_opts += total;
        // Each frame sent is followed at once by reading whatever packets the encoder has ready.
        SendFrame(ost, f, "Audio encoding failed");
        ++ost.frame_number;
        ReceivePackets(ost, "Audio encoding failed");
    };
    if (frameSize == 0) {
        // Encoders that take any block size get what there is.
        const int n = AV.av_audio_fifo_size(fifo);
        // The whole FIFO goes into one frame, flushing or not.
        if (n > 0)
            encodeOne(n, n);
        return;
    }
    // Only full frames go out here; the remainder stays unless this is the flush.
    while (AV.av_audio_fifo_size(fifo) >= frameSize)
        encodeOne(frameSize, frameSize);
    const int left = AV.av_audio_fifo_size(fifo);
    if (!flush || left <= 0)
        return;
    // Encoders that accept a short last frame get the remainder as it is.
    if (enc->codec && (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        encodeOne(left, left);
        return;
    }
    // The last samples are completed with silence up to a full frame.
    if (frameSize < left)
        Raise("frame_bytes invalid.");
    // E.g. frame_size 1024 with 300 samples left: 300 are read, 724 of silence follow, and
    // sync_opts advances by 1024.
    encodeOne(left, frameSize);
}

}  // namespace vexa
