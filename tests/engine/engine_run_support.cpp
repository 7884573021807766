/*
 * Reads back what a conversion wrote and watches an engine run for the tests. ReadOutput and
 * PictureAt go through the probe, while CountDecoded opens the file with the loaded libraries' own
 * demuxer and decoders and decodes it to the end. EngineEvents records the engine's end and
 * progress events under one lock, from whatever thread raises them. WaitForEnd serves main-thread
 * hand-offs until the end event with task index -1 has arrived, and each end event wakes that
 * wait. The fixture loads the engine's and the probe's libraries once per suite and makes each
 * test's thread the main thread.
 */
#include "engine_run_support.h"

#include "media/ffmpeg_loader.h"
#include "platform/error.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include "media/av_ptr.h"
#include "media/codec_lock.h"

#include <chrono>
#include <cmath>

namespace vexa::test {

OutputFacts ReadOutput(const std::string& path)
{
    OutputFacts f;
    TAVProbe probe;
    // A file the probe cannot load returns the defaults: opened false and duration -1.
    if (!probe.LoadFile(path))
        return f;
    f.opened = true;
    f.duration = probe.GetFileStreamInfo().Duration;
    f.videoStreams = probe.VideoStreamCount();
    f.audioStreams = probe.AudioStreamCount();
    if (f.videoStreams > 0) {
        const TVideoStreamInfo v = probe.FirstVideoStreamInfo();
        f.videoCodec = v.CodecName;
        f.width = v.Width;
        f.height = v.Height;
    }
    if (f.audioStreams > 0) {
        const TAudioStreamInfo a = probe.FirstAudioStreamInfo();
        f.audioCodec = a.CodecName;
        f.sampleRate = a.SampleRate;
        f.channels = a.Channels;
    }
    return f;
}

namespace {

// Reads sample i of one channel as a double at full scale 1.0. Planar formats keep each channel in
// its own plane indexed by i; packed ones interleave them, so with 2 channels sample 3 of channel
// 1 sits at 3*2+1 = 7. Planar and packed map to the same case, and any format other than 16- or
// 32-bit integer, float or double gives 0.
double SampleValue(const AVFrame* f, int channel, int i)
{
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = AV.av_sample_fmt_is_planar(fmt);
    const int channels = f->ch_layout.nb_channels;
    const uint8_t* plane = f->extended_data[planar ? channel : 0];
    const size_t at = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * channels + channel;
    switch (AV.av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const int16_t*>(plane)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32:
        return reinterpret_cast<const int32_t*>(plane)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(plane)[at];
    case AV_SAMPLE_FMT_DBL:
        return reinterpret_cast<const double*>(plane)[at];
    default:
        return 0;
    }
}

}  // namespace

DecodedCounts CountDecoded(const std::string& path)
{
    DecodedCounts c;
    AVFormatContext* raw = nullptr;
    if (OpenInputFile(&raw, EncodeLibFileName(path), nullptr, nullptr) < 0)
        return c;
    InputContextPtr ic(raw);
    if (FindStreamInfo(ic.get(), nullptr) < 0)
        return c;
    // Only the best video and the best audio stream are decoded; slot 0 is video and slot 1 audio
    // throughout, and a stream that is not found has a negative index and gets no decoder.
    const int streams[2] = {AV.av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                            AV.av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
    CodecContextPtr dec[2];
    for (int k = 0; k < 2; ++k) {
        if (streams[k] < 0)
            continue;
        const AVCodecParameters* par = ic->streams[streams[k]]->codecpar;
        const AVCodec* codec = AV.avcodec_find_decoder(par->codec_id);
        // Any failure to find, set up or open a decoder returns with opened still false.
        dec[k].reset(AV.avcodec_alloc_context3(codec));
        if (!codec || !dec[k] || AV.avcodec_parameters_to_context(dec[k].get(), par) < 0 ||
            OpenCodec(dec[k].get(), codec, nullptr) < 0)
            return c;
    }
    c.opened = true;
    PacketPtr pkt(AV.av_packet_alloc());
    FramePtr frame(AV.av_frame_alloc());
    double squares = 0;
    // Pulls every frame the decoder has ready: video counts pictures, while audio adds its samples
    // per channel and sums the square of every sample of every channel for the RMS.
    auto drain = [&](int k) {
        while (AV.avcodec_receive_frame(dec[k].get(), frame.get()) >= 0) {
            if (k == 0) {
                ++c.videoFrames;
            } else {
                c.audioSamples += frame->nb_samples;
                c.sampleRate = frame->sample_rate;
                c.channels = frame->ch_layout.nb_channels;
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < frame->nb_samples; ++i) {
                        const double v = SampleValue(frame.get(), ch, i);
                        squares += v * v;
                    }
            }
            AV.av_frame_unref(frame.get());
        }
    };
    // Each packet goes to the decoder of its own stream, which is drained at once; the packet is
    // unreferenced every time so that av_read_frame can fill it again.
    while (AV.av_read_frame(ic.get(), pkt.get()) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (dec[k] && pkt->stream_index == streams[k]) {
                AV.avcodec_send_packet(dec[k].get(), pkt.get());
                drain(k);
            }
        AV.av_packet_unref(pkt.get());
    }
    for (int k = 0; k < 2; ++k)
        if (dec[k]) {
            // A null packet makes the decoder drain, so the frames it still held come out.
            AV.avcodec_send_packet(dec[k].get(), nullptr);
            drain(k);
        }
    // The mean is over samples times channels: 1000 samples per channel, 2 channels and squares
    // summing to 500 give sqrt(500 / 2000) = 0.5.
    if (c.audioSamples > 0 && c.channels > 0)
        c.audioRms = std::sqrt(squares / static_cast<double>(c.audioSamples * c.channels));
    return c;
}

bool PictureAt(const std::string& path, int64_t atUs, platform::Bitmap& bitmap)
{
    TAVProbe probe;
    if (!probe.LoadFile(path))
        return false;
    // A time of 0 or less decodes the first picture without seeking.
    if (atUs > 0 && !probe.Seek(atUs))
        return false;
    return probe.Decode() && probe.CopyToBitmap(bitmap);
}

void EngineEvents::Attach(TCustomFFEngine& engine)
{
    // The end handler also records the thread it ran on; task index -1 marks the end of the whole
    // run, and NotifyWaiters wakes WaitServing to check again.
    engine.OnTerminate = [this](TCustomFFEngine*, const TTerminateInfo& info) {
        std::lock_guard<std::mutex> g(lock_);
        terminates_.push_back({info, std::this_thread::get_id()});
        if (info.TaskIndex == -1)
            ended_ = true;
        platform::MainThread::NotifyWaiters();
    };
    // Progress is only recorded; it wakes no waiter.
    engine.OnProgress = [this](TCustomFFEngine*, TProgressInfo& info) {
        std::lock_guard<std::mutex> g(lock_);
        progress_.push_back(info);
    };
}

bool EngineEvents::WaitForEnd(int seconds)
{
    return platform::MainThread::WaitServing(
        [this] {
            std::lock_guard<std::mutex> g(lock_);
            return ended_;
        },
        std::chrono::seconds(seconds));
}

// Returns a copy taken under the lock, so the caller reads it while event threads keep appending.
std::vector<TerminateRecord> EngineEvents::Terminates() const
{
    std::lock_guard<std::mutex> g(lock_);
    return terminates_;
}

std::vector<TProgressInfo> EngineEvents::Progress() const
{
    std::lock_guard<std::mutex> g(lock_);
    return progress_;
}

// A failure to load the probe's libraries throws Error with the loader's message, failing the
// whole suite.
void EngineRunTest::SetUpTestSuite()
{
    LoadEngineLibraries();
    std::string err;
    if (!LoadAVLibSet(kProbeLibraries, platform::LibraryFolder(), err))
        throw Error(err);
}

void EngineRunTest::SetUp()
{
    // Each test makes its own thread the main thread, so the engine's main-thread hand-offs are
    // served by WaitServing on it.
    platform::MainThread::SetCurrentAsMain();
}

TOutputOptions AviOptions()
{
    TOutputOptions o;
    o.VideoCodec = "mpeg4";
    o.VideoTag = "XVID";
    o.AudioCodec = "libmp3lame";
    o.AudioBitrate = 128000;
    return o;
}

}  // namespace vexa::test
