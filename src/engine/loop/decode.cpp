// Decoding of a conversion: one packet (or the end of a stream) through the
// decoder, each frame it gives handed on with its time.
#include "engine/custom_ffmpeg.h"

namespace vexa {

namespace {

// Feeds one packet (or, without one, the end of the stream) to a decoder
// and hands out the frames it gives. A decoder that still holds frames may
// answer the packet with EAGAIN: its frames are taken first and the packet
// is sent again, so no packet is lost.
class TDecodeStep {
public:
    TDecodeStep(AVCodecContext* dec, const AVPacket* pkt) : dec_(dec), pkt_(pkt) { Send(); }
    // 0 with a frame; EAGAIN or EOF when the packet is used up; or an error.
    int Next(AVFrame* frame)
    {
        for (;;) {
            if (error_ < 0)
                return error_;
            const int r = AV.avcodec_receive_frame(dec_, frame);
            if (r != AVERROR(EAGAIN) || sent_)
                return r;
            Send();
            if (!sent_ && error_ == 0)
                return AVERROR(EAGAIN);  // neither takes nor gives: nothing more to do
        }
    }

private:
    void Send()
    {
        const int r = AV.avcodec_send_packet(dec_, pkt_);
        if (r >= 0 || r == AVERROR_EOF)
            sent_ = true;
        else if (r != AVERROR(EAGAIN))
            error_ = r;
    }

    AVCodecContext* dec_;
    const AVPacket* pkt_;
    bool sent_ = false;
    int error_ = 0;
};

int64_t FrameDurationUs(const TAVInputStream& ist, const AVFrame* frame)
{
    if (ist.st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        return frame->sample_rate > 0 ? static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate : 0;
    int64_t d = 0;
    if (frame->pkt_duration > 0)
        d = AV.av_rescale_q(frame->pkt_duration, ist.st->time_base, AV_TIME_BASE_Q);
    else if (ist.st->r_frame_rate.num > 0 && ist.st->r_frame_rate.den > 0)
        d = AV.av_rescale_q(1, av_inv_q(ist.st->r_frame_rate), AV_TIME_BASE_Q);
    if (frame->repeat_pict > 0 && d > 0)
        d += d * frame->repeat_pict / 2;
    return d;
}

}  // namespace

int TCustomFFmpeg::DecodePacket(TAVInputStream& ist, const AVPacket* pkt,
                                const std::function<void(AVFrame* frame, int64_t timeUs)>& out)
{
    TDecodeStep step(ist.codec->dec_ctx.get(), pkt);
    AVFrame* frame = FDecoded.get();
    for (;;) {
        const int ret = step.Next(frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return 0;
        if (ret < 0)
            return ret;
        const int64_t ts = frame->best_effort_timestamp;
        const int64_t timeUs = ts != AV_NOPTS_VALUE ? AV.av_rescale_q(ts, ist.st->time_base, AV_TIME_BASE_Q)
                                                    : (ist.next_pts != AV_NOPTS_VALUE ? ist.next_pts : ist.pts);
        ist.pts = timeUs;
        ist.next_pts = timeUs + FrameDurationUs(ist, frame);
        out(frame, timeUs);
        AV.av_frame_unref(frame);
    }
}

}  // namespace vexa
