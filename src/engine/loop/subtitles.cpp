// Subtitles of a conversion: decoding, and encoding into packets whose time
// stamps carry the display delay.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <cstring>

namespace vexa {

// A null packet is the end-of-stream signal; subtitle decoding has nothing held back to flush, so
// it returns at once.
int TCustomFFmpeg::DecodeSubtitle(TAVInputStream& ist, const AVPacket* pkt)
{
    if (!pkt)
        return 0;
    AVSubtitle sub{};
    int got = 0;
    const int r = AV.avcodec_decode_subtitle2(ist.codec->dec_ctx.get(), &sub, &got, const_cast<AVPacket*>(pkt));
    if (r < 0)
        return r;
    if (!got)
        return 0;
    // Frees the decoded subtitle's rectangles and text on every exit after delivery, including an
    // exception from DeliverSubtitle; the AVSubtitle itself lives on the stack.
    struct Guard {
        AVSubtitle* s;
        ~Guard() { AV.avsubtitle_free(s); }
    } guard{&sub};
    // The packet time is moved to microseconds; a packet without pts passes AV_NOPTS_VALUE on,
    // which DoSubtitleOut rejects.
    int64_t pts = AV_NOPTS_VALUE;
    if (pkt->pts != AV_NOPTS_VALUE)
        pts = AV.av_rescale_q(pkt->pts, ist.st->time_base, AV_TIME_BASE_Q);
    DeliverSubtitle(ist, sub, pts);
    return 0;
}

void TCustomFFmpeg::SubtitleToEncoders(TAVInputStream& ist, AVSubtitle* sub, int64_t pts)
{
    // Each output that encodes and whose source_index names this input stream gets its own packets
    // from the same subtitle.
    for (auto& ostp : ost_table) {
        TAVOutputStream& ost = *ostp;
        if (ost.encoding_needed && ist_table[static_cast<size_t>(ost.source_index)].get() == &ist)
            DoSubtitleOut(ost, ist, sub, pts);
    }
}

void TCustomFFmpeg::DoSubtitleOut(TAVOutputStream& ost, TAVInputStream& ist, AVSubtitle* sub, int64_t pts)
{
    (void)ist;
    if (pts == AV_NOPTS_VALUE) {
        if (Options.exit_on_error)
            Raise("Subtitle packets must have a pts");
        LogMessage(this, llError, "Subtitle packets must have a pts");
        return;
    }
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    // DVB subtitles take two packets, one to show the rectangles and one with none to clear them.
    const int nb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
    const unsigned rects = sub->num_rects;
    AVPacket* pkt = FEncPacket.get();
    // A picture subtitle may show some time after its packet: that delay
    // moves into the time stamp, so no encoder or muxer can lose it.
    const int64_t shown =
        pts - Options.start_time + AV.av_rescale_q(sub->start_display_time, AVRational{1, 1000}, AV_TIME_BASE_Q);
    // end_display_time becomes a duration from the new zero start: for start 500 and end 3500 ms,
    // with pts 5,000,000 µs and start_time 0, shown is 5,500,000 and the duration 3000 ms.
    sub->end_display_time -= sub->start_display_time;
    sub->start_display_time = 0;
    for (int i = 0; i < nb; ++i) {
        sub->pts = shown;
        // The second DVB packet clears the screen.
        if (i == 1)
            sub->num_rects = 0;
        const int size = AV.avcodec_encode_subtitle(enc, Fbit_buffer.get(), Fbit_buffer_size, sub);
        // The rectangle count is restored at once, so the subtitle stays whole for the next output
        // stream.
        sub->num_rects = rects;
        if (size < 0)
            Raise("Subtitle encoding failed");
        AV.av_packet_unref(pkt);
        if (AV.av_new_packet(pkt, size) < 0)
            Raise("Not enough memory");
        std::memcpy(pkt->data, Fbit_buffer.get(), static_cast<size_t>(size));
        const AVRational tb = ost.st->time_base;
        pkt->pts = AV.av_rescale_q(sub->pts, AV_TIME_BASE_Q, tb);
        pkt->duration = AV.av_rescale_q(sub->end_display_time - sub->start_display_time, AVRational{1, 1000}, tb);
        // For DVB the clearing packet lies end_display_time after the first, 3000 ms later in the
        // example above; start_display_time is already zero here.
        if (nb == 2)
            pkt->pts +=
                AV.av_rescale_q(i == 0 ? sub->start_display_time : sub->end_display_time, AVRational{1, 1000}, tb);
        pkt->dts = pkt->pts;
        WritePacket(ost, pkt);
    }
}

}  // namespace vexa
