// Encoder output of a conversion: frames into the encoders, packets out of
// them, through the bitstream filters to the muxer; flushing at the end.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_logger.h"
#include "media/lib_error_text.h"
#include "platform/error.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>

namespace vexa {

void TCustomFFmpeg::SendFrame(TAVOutputStream& ost, const AVFrame* frame, const char* failure)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    // A null frame asks the encoder to flush.
    int r = AV.avcodec_send_frame(enc, frame);
    // On EAGAIN the waiting packets are written and the frame is sent once more; a second EAGAIN
    // is raised as a failure.
    if (r == AVERROR(EAGAIN)) {
        // The encoder wants its packets taken before it takes more.
        ReceivePackets(ost, failure);
        r = AV.avcodec_send_frame(enc, frame);
    }
    // An EOF reply to a flush means the encoder was already flushed and is not an error.
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF))
        Raise(failure);
}

int TCustomFFmpeg::ReceivePackets(TAVOutputStream& ost, const char* failure)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    AVPacket* pkt = FEncPacket.get();
    int total = 0;
    // Takes every packet ready now; EAGAIN (more input needed) and EOF (encoder done) both end the
    // loop. The result is the total size in bytes, 0 when nothing came out.
    for (;;) {
        // pkt is shared with DoSubtitleOut and reset before each receive.
        AV.av_packet_unref(pkt);
        const int r = AV.avcodec_receive_packet(enc, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            Raise(failure);
        total += pkt->size;
        if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
            size_t sdSize = 0;
            const uint8_t* sd = AV.av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &sdSize);
            // Quality stats side data: a 32-bit little-endian quality, the picture type at byte 4,
            // an error count at byte 5 capped at 4, and 64-bit errors from byte 8, each read only
            // when the data reaches it: 24 bytes gives the first two.
            if (sd && sdSize >= 6) {
                ost.quality = static_cast<int>(AV_RL32(sd));
                ost.pict_type = sd[4];
                const int n = std::min<int>(sd[5], 4);
                for (int k = 0; k < n && sdSize >= static_cast<size_t>(8 + 8 * (k + 1)); ++k)
                    ost.error[k] = static_cast<int64_t>(AV_RL64(sd + 8 + 8 * k));
            }
            if (Options.qp_hist) {
                // The quality in lambda units becomes a quantizer; only 0 to 51 are counted.
                const int q = ost.quality / FF_QP2LAMBDA;
                if (q >= 0 && q < 52)
                    ++qp_histogram[q];
            }
            // The encoder's pass statistics go to the log file for a later pass.
            if (ost.logfile && enc->stats_out)
                std::fputs(enc->stats_out, ost.logfile.get());
            if (!Options.vstats_filename.empty())
                DoVideoStats(ost, pkt->size);
        }
        // Encoder times are moved to the stream's time base before any bitstream filter or the
        // muxer sees them.
        AV.av_packet_rescale_ts(pkt, enc->time_base, ost.st->time_base);
        WritePacket(ost, pkt);
    }
    return total;
}

void TCustomFFmpeg::WritePacket(TAVOutputStream& ost, AVPacket* pkt)
{
    pkt->stream_index = ost.index;
    FilterAndWrite(ost, 0, pkt);
}

// Each bitstream filter may hold packets back or split them; everything it
// gives goes on to the next one, and after the last to the muxer. Without a
// packet, filter k learns that its input ended and gives what it held.
void TCustomFFmpeg::FilterAndWrite(TAVOutputStream& ost, size_t k, AVPacket* pkt)
{
    std::vector<BsfPtr>& chain = ost.setup->bsfs;
    // Past the last filter packets go to the muxer; a null packet here is an end that has already
    // passed every filter and is dropped.
    if (k >= chain.size()) {
        if (!pkt)
            return;
        pkt->stream_index = ost.index;
        WriteOnePacket(ost, pkt);
        return;
    }
    AVBSFContext* bsf = chain[k].get();
    // One packet per filter of the chain, reused from packet to packet.
    std::vector<PacketPtr>& outs = ost.setup->bsf_out;
    // The list grows lazily to one packet per filter; level k+1 of the recursion uses its own
    // slot, so the packet level k is draining is never overwritten.
    if (outs.size() < chain.size())
        outs.resize(chain.size());
    PacketPtr& out = outs[k];
    if (!out)
        out.reset(AV.av_packet_alloc());
    if (!out)
        Raise("Not enough memory");
    // Sends each packet filter k gives down the chain; returns EAGAIN when it needs input, EOF
    // when it is ended, or an error.
    auto pass = [&] {
        int r;
        while ((r = AV.av_bsf_receive_packet(bsf, out.get())) >= 0) {
            FilterAndWrite(ost, k + 1, out.get());
            AV.av_packet_unref(out.get());
        }
        return r;
    };
    int r = AV.av_bsf_send_packet(bsf, pkt);
    if (r == AVERROR(EAGAIN)) {
        // Full: what it holds goes on first, then the packet is taken.
        r = pass();
        // Only after a full drain is the packet offered again; any other result skips the send.
        if (r == AVERROR(EAGAIN))
            r = AV.av_bsf_send_packet(bsf, pkt);
    }
    if (r >= 0)
        r = pass();
    // A failure is raised with exit_on_error; otherwise it is logged and the stream goes on.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
        const std::string msg = Format("%s failed for stream %d, codec %s", bsf->filter->name, ost.index,
                                       AV.avcodec_get_name(ost.st->codecpar->codec_id)) +
                                ": " + LibErrorText(r);
        if (Options.exit_on_error)
            Raise(msg);
        LogMessage(this, llError, msg);
    }
}

void TCustomFFmpeg::EndBitstreamFilters(TAVOutputStream& ost)
{
    TOutputStreamSetup& s = *ost.setup;
    if (s.bsfs_ended)
        return;
    s.bsfs_ended = true;
    // Filters are ended in order, so what filter k releases still passes through later filters
    // before they get their own end; bsfs_ended makes a second call do nothing.
    for (size_t k = 0; k < s.bsfs.size(); ++k)
        FilterAndWrite(ost, k, nullptr);
}

void TCustomFFmpeg::WriteOnePacket(TAVOutputStream& ost, AVPacket* pkt)
{
    TOutputStreamSetup& s = *ost.setup;
    AVFormatContext* oc = output_files[static_cast<size_t>(ost.file_index)]->ctx.get();
    // Muxers refuse decode times that do not grow.
    if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS) && pkt->dts != AV_NOPTS_VALUE) {
        // A repeated or falling dts becomes last_dts + 1 and pts is raised to match: last 100, dts
        // 100, pts 99 gives dts 101 and pts 101.
        if (s.last_dts != AV_NOPTS_VALUE && pkt->dts <= s.last_dts) {
            const int64_t fixed = s.last_dts + 1;
            if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < fixed)
                pkt->pts = fixed;
            pkt->dts = fixed;
        }
        s.last_dts = pkt->dts;
    }
    const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (at != AV_NOPTS_VALUE) {
        // out_time is the furthest end reached so far, in seconds: pts 900 with duration 100 in
        // 1/1000 gives 1.0; a negative duration counts as 0.
        const double end = static_cast<double>(at + std::max<int64_t>(pkt->duration, 0)) * av_q2d(ost.st->time_base);
        if (end > s.out_time)
            s.out_time = end;
    }
    // The size is taken before writing, because av_interleaved_write_frame takes over the packet's
    // data.
    const int size = pkt->size;
    const int r = AV.av_interleaved_write_frame(oc, pkt);
    if (r < 0)
        Raise("av_interleaved_write_frame(): " + LibErrorText(r));
    ++s.packets;
    if (s.type == AVMEDIA_TYPE_VIDEO)
        video_size += size;
    else if (s.type == AVMEDIA_TYPE_AUDIO)
        audio_size += size;
}

void TCustomFFmpeg::FlushEncoders()
{
    size_t first = 0, last = ost_table.size();
    // In join mode outputs are split evenly among inputs and only the current segment's are
    // flushed: 6 outputs over 3 inputs with segment 1 gives indices 2 and 3.
    if (FJoinMode && nb_input_files() > 0) {
        const size_t per = ost_table.size() / static_cast<size_t>(nb_input_files());
        first = static_cast<size_t>(FJoinSegment) * per;
        last = first + per;
    }
    for (size_t i = first; i < last && i < ost_table.size(); ++i) {
        TAVOutputStream& ost = *ost_table[i];
        TOutputStreamSetup& s = *ost.setup;
        // drained makes each encoder flush at most once.
        if (!ost.encoding_needed || s.drained || !s.enc_ctx)
            continue;
        s.drained = true;
        const char* failure = nullptr;
        if (s.type == AVMEDIA_TYPE_AUDIO) {
            // Audio still held by the resampler and the FIFO is encoded before the encoder is told
            // to finish.
            DrainResampler(ost);
            EncodeAudioFifo(ost, true);
            failure = "Audio encoding failed";
        } else if (s.type == AVMEDIA_TYPE_VIDEO) {
            failure = "Video encoding failed";
        } else {
            // Encoders of other types, such as subtitles, are not flushed here.
            continue;
        }
        // The null frame starts the flush, and the receive loop writes every packet that comes out
        // until EOF.
        SendFrame(ost, nullptr, failure);
        ReceivePackets(ost, failure);
    }
}

}  // namespace vexa
