// The packet loop of a conversion: which input to read next, time-stamp
// offsets and discontinuities, recording time, stream copy, join segments,
// and the end (decoders drained, trailers written, outputs closed).
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

namespace vexa {

namespace {

// The output time of a stream in seconds: what the encoder was fed, or for
// stream copy what the muxer was given.
double OutputTime(const TAVOutputStream& ost)
{
    // Encoded streams give sync_opts counted in the encoder's time base, so 250 with a time base
    // of 1/25 gives 10.0 s; stream copy and streams without an encoder context fall back to the
    // setup's out_time.
    if (ost.encoding_needed && ost.setup->enc_ctx)
        return static_cast<double>(ost.sync_opts) * av_q2d(ost.setup->enc_ctx->time_base);
    return ost.setup->out_time;
}

}  // namespace

// Picks the input file whose stream is furthest behind, or returns -1 when no stream can be read.
// In join mode only the current segment's outputs are looked at, since ost_table is split evenly
// by input file: 6 outputs over 3 inputs gives 2 each, and segment 1 covers entries 2 and 3.
int TCustomFFmpeg::ChooseInput(int joinIndex, bool& stop)
{
    size_t first = 0, last = ost_table.size();
    if (FJoinMode && nb_input_files() > 0) {
        const size_t per = ost_table.size() / static_cast<size_t>(nb_input_files());
        first = static_cast<size_t>(joinIndex) * per;
        last = first + per;
    }
    double ipts_min = 1e100, opts_min = 1e100;
    int fileIndex = -1;
    for (size_t i = first; i < last && i < ost_table.size(); ++i) {
        TAVOutputStream& ost = *ost_table[i];
        const TAVInputStream& ist = *ist_table[static_cast<size_t>(ost.source_index)];
        const int type = ost.setup->type;
        // A single stream reaching its type's frame limit ends the whole loop, not just that
        // stream; types outside 0..3 have no limit.
        if (type >= 0 && type < 4 && ost.frame_number >= Options.max_frames[type]) {
            stop = true;
            return -1;
        }
        const TAVInputFile& f = file_table[static_cast<size_t>(ist.file_index)];
        // Streams past the recording time, files waiting for data and files at their end take no
        // part in the choice.
        if (ist.is_past_recording_time || f.no_packet || f.eof_reached)
            continue;
        const double opts = OutputTime(ost);
        const double ipts = static_cast<double>(ist.pts);
        // Both minima are tracked on every pass, but only one of them moves fileIndex: the input
        // time with input_sync, the output time without it.
        if (ipts < ipts_min) {
            ipts_min = ipts;
            if (Options.input_sync)
                fileIndex = ist.file_index;
        }
        if (opts < opts_min) {
            opts_min = opts;
            if (!Options.input_sync)
                fileIndex = ist.file_index;
        }
    }
    return fileIndex;
}

void TCustomFFmpeg::Transcode()
{
    PrepareTranscode();
    // These three are reused for every packet: decoding writes into FDecoded and stream copy refs
    // into FEncPacket.
    FDecoded.reset(AV.av_frame_alloc());
    FFiltered.reset(AV.av_frame_alloc());
    FEncPacket.reset(AV.av_packet_alloc());
    if (!FDecoded || !FFiltered || !FEncPacket)
        Raise("Not enough memory");
    nb_frames_dup = nb_frames_drop = 0;
    Fdup_drop_since_report = false;
    FHookFrameNumber = 0;
    FPostFrameNumber = 0;
    FHooksStopped = false;
    video_size = audio_size = 0;
    for (int& q : qp_histogram)
        q = 0;

    Ftimer_start = AV.av_gettime_relative();
    Flast_report_time = Ftimer_start;
    Freached_us = -1;
    const bool stages = UseStages();
    // The choice is kept so later readers know which path this run took.
    FRanAsStages.store(stages);
    if (stages)
        RunStages();
    else
        RunOneStage();
    // Reached after either path ends, including after a stop, so outputs are always finished.
    FinishOutputs();
}

// Reads, decodes and encodes on the calling thread, one packet at a time, until FBroken is set or
// the inputs run out.
void TCustomFFmpeg::RunOneStage()
{
    PacketPtr pkt(AV.av_packet_alloc());
    if (!pkt)
        Raise("Not enough memory");
    BeginStages(nullptr, 1);
    int joinIndex = 0;
    while (!FBroken.load()) {
        HoldStage();
        // Stop sets FBroken before notifying FPauseChanged, so a hold can return with the task
        // stopped; checking again keeps it from reading one more packet.
        if (FBroken.load())
            break;
        bool stop = false;
        const int fileIndex = ChooseInput(joinIndex, stop);
        if (stop)
            break;
        // No stream was eligible. If some file is only waiting for data, the flags are cleared and
        // the loop retries after 10 ms; with every file ended or past time, or in join mode, the
        // loop ends.
        if (fileIndex < 0) {
            bool anyNoPacket = false;
            for (const TAVInputFile& f : file_table)
                anyNoPacket = anyNoPacket || f.no_packet;
            if (FJoinMode || !anyNoPacket)
                break;
            for (TAVInputFile& f : file_table)
                f.no_packet = false;
            AV.av_usleep(10000);
            continue;
        }
        // Only the first output's current write position is checked against the limit.
        if (Options.limit_filesize) {
            AVIOContext* pb = output_files[0]->ctx->pb;
            if (pb && AV.avio_seek(pb, 0, SEEK_CUR) >= Options.limit_filesize)
                break;
        }
        const int ret = AV.av_read_frame(input_files[static_cast<size_t>(fileIndex)].ctx.get(), pkt.get());
        // The file is skipped by ChooseInput until some file delivers a packet, which clears every
        // flag.
        if (ret == AVERROR(EAGAIN)) {
            file_table[static_cast<size_t>(fileIndex)].no_packet = true;
            continue;
        }
        // Any other error counts as the end of that file: join mode moves to the next segment,
        // opt_shortest ends everything, otherwise the remaining files go on.
        if (ret < 0) {
            file_table[static_cast<size_t>(fileIndex)].eof_reached = true;
            NoteInputEnd(fileIndex);
            if (FJoinMode) {
                EndJoinSegment(joinIndex, stop);
                if (stop)
                    break;
                continue;
            }
            if (Options.opt_shortest)
                break;
            continue;
        }
        for (TAVInputFile& f : file_table)
            f.no_packet = false;
        HandlePacket(pkt.get(), fileIndex);
        AV.av_packet_unref(pkt.get());

        const int64_t now = AV.av_gettime_relative();
        if (now - Flast_report_time > ReportInterval.load()) {
            Flast_report_time = now;
            PrintReport(false, fileIndex);
        }
    }
    StageEnded();
    FJoinSegment = joinIndex;
    // Decoders are drained before encoders so their last frames still reach the encoders being
    // flushed.
    DrainDecoders();
    DrainEncoders();
}

void TCustomFFmpeg::DrainDecoders()
{
    for (size_t i = 0; i < ist_table.size(); ++i) {
        TAVInputStream& ist = *ist_table[i];
        // decoder_flushed skips segments already flushed by EndJoinSegment; a null packet is the
        // flush signal.
        if (ist.decoding_needed && !ist.decoder_flushed) {
            OutputPacket(ist, nullptr);
            ist.decoder_flushed = true;
        }
    }
}

void TCustomFFmpeg::DrainEncoders()
{
    FlushEncoders();
    for (auto& ostp : ost_table)
        EndBitstreamFilters(*ostp);
}

// Writes trailers and closes every output, keeping only the first failure. ReleaseSlot acts once
// per task, so the later call in Run does nothing.
void TCustomFFmpeg::FinishOutputs()
{
    // What is left (trailers, closing) holds no slot of a run: the next task
    // may start meanwhile.
    ReleaseSlot(true);
    // A file that never got a frame is no conversion: it fails and goes.
    std::string failure;
    // After a stop, outputs that got no packets are kept rather than discarded and reported.
    if (!FBroken.load()) {
        for (auto& of : output_owned) {
            int64_t packets = 0;
            for (const auto& st : of->streams)
                packets += st->packets;
            if (packets == 0 && !of->streams.empty()) {
                of->discard = true;
                if (failure.empty())
                    failure = "No frame was converted: the start time or the length leaves nothing of the input";
            }
        }
    }
    // The file is complete only when its trailer and its last bytes reached
    // the disk: a full disk or a failed close ends the task as failed.
    for (auto& of : output_owned)
        if (of->header_written) {
            const int r = AV.av_write_trailer(of->ctx.get());
            // Cleared so a trailer is never written twice for the same file.
            of->header_written = false;
            if (r < 0 && failure.empty())
                failure = "av_write_trailer(): " + LibErrorText(r);
        }
    PrintReport(true, -1);
    for (auto& of : output_owned) {
        // Every file is closed even after an earlier failure.
        const int r = of->CloseIO();
        if (r < 0 && failure.empty())
            failure = of->file_name + ": " + LibErrorText(r);
    }
    CloseCodecs();
    FreeConversionState();
    // Raised only once codecs are closed and conversion state is freed. Pass logs are removed, and
    // the task counts as finished, only when it was not stopped.
    if (!failure.empty())
        Raise(failure);
    if (!FBroken.load())
        RemovePassLogs();
    FFinished.store(!FBroken.load());
}

// Records, once per task, an input that ended more than a second before its declared length. For
// example, a duration of 60 s, a start of 0 and a reach of 45.5 s is a 14.5 s gap, which is stored
// and warned about; a reach of 59.2 s is left alone.
void TCustomFFmpeg::NoteInputEnd(int fileIndex)
{
    const TAVInputFile& f = file_table[static_cast<size_t>(fileIndex)];
    const AVFormatContext* ic = input_files[static_cast<size_t>(fileIndex)].ctx.get();
    // A length guessed from the bit rate is no promise.
    if (f.reached < 0 || ic->duration == AV_NOPTS_VALUE || ic->duration <= 0 ||
        ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || FInputDeclared.load() >= 0)
        return;
    const int64_t start = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
    const int64_t reached = std::max<int64_t>(f.reached - start, 0);
    if (ic->duration - reached <= AV_TIME_BASE)
        return;
    FInputReached.store(reached);
    FInputDeclared.store(ic->duration);
    LogMessageFmt(this, llWarning, "%s ended at %.2f s, before its declared length of %.2f s",
                  input_files[static_cast<size_t>(fileIndex)].file_name.c_str(), static_cast<double>(reached) / 1e6,
                  static_cast<double>(ic->duration) / 1e6);
}

// Moves a packet's times into output terms and returns its input stream. It returns null for
// streams beyond the file's count, for unmapped streams and for packets past the recording time.
TAVInputStream* TCustomFFmpeg::PreparePacket(AVPacket* pkt, int fileIndex)
{
    TAVInputFile& f = file_table[static_cast<size_t>(fileIndex)];
    TInputFile& in = input_files[static_cast<size_t>(fileIndex)];
    AVFormatContext* ic = in.ctx.get();
    if (Options.do_pkt_dump)
        AV.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, pkt, Options.do_hex_dump, ic->streams[pkt->stream_index]);
    if (pkt->stream_index >= f.nb_streams)
        return nullptr;
    const int istIndex = f.ist_index + pkt->stream_index;
    TAVInputStream& ist = *ist_table[static_cast<size_t>(istIndex)];
    if (!ist.mapped)
        return nullptr;
    const AVRational tb = ist.st->time_base;
    {
        // The reach is taken before any offset, in the file's own time, as the packet's end: pts
        // 900000 plus duration 3600 at 1/90000 gives 10,040,000 µs.
        const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (at != AV_NOPTS_VALUE) {
            const int64_t end = AV.av_rescale_q(at + std::max<int64_t>(pkt->duration, 0), tb, AV_TIME_BASE_Q);
            f.reached = std::max(f.reached, end);
        }
    }

    // ts_offset is kept in microseconds; join mode adds each previous segment's end to it.
    const int64_t offset = AV.av_rescale_q(in.ts_offset, AV_TIME_BASE_Q, tb);
    if (pkt->dts != AV_NOPTS_VALUE)
        pkt->dts += offset;
    if (pkt->pts != AV_NOPTS_VALUE)
        pkt->pts += offset;
    if (pkt->stream_index < kMaxStreams) {
        const double scale = in.ts_scale[static_cast<size_t>(pkt->stream_index)];
        // A scale of 0 means the stream's times are left unscaled.
        if (scale != 0) {
            if (pkt->dts != AV_NOPTS_VALUE)
                pkt->dts = static_cast<int64_t>(static_cast<double>(pkt->dts) * scale);
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts = static_cast<int64_t>(static_cast<double>(pkt->pts) * scale);
        }
    }

    // The stream's time as read: decoding runs behind reading, so the
    // packets' own decode times tell where the stream is.
    if (pkt->dts != AV_NOPTS_VALUE && ist.read_next_dts != AV_NOPTS_VALUE && (ic->iformat->flags & AVFMT_TS_DISCONT) &&
        !Options.copy_ts) {
        const int64_t pkt_dts = AV.av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        const int64_t delta = pkt_dts - ist.read_next_dts;
        if (std::llabs(delta) > static_cast<int64_t>(Options.dts_delta_threshold * AV_TIME_BASE) ||
            pkt_dts + 1 < ist.read_dts) {
            in.ts_offset -= delta;
            if (Options.verbose > 2)
                LogMessageFmt(this, llVerbose, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64, delta,
                              in.ts_offset);
            const int64_t shift = AV.av_rescale_q(delta, AV_TIME_BASE_Q, tb);
            pkt->dts -= shift;
            if (pkt->pts != AV_NOPTS_VALUE)
                pkt->pts -= shift;
        }
    }

    // The limit is measured from start_time: with a start of 2 s and a length of 10 s, packets at
    // 12 s or later are dropped. The stream is then marked past, so ChooseInput ignores it from
    // then on.
    if (Options.recording_time != INT64_MAX) {
        const int64_t when = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        if (when != AV_NOPTS_VALUE &&
            AV.av_compare_ts(when, tb, Options.recording_time + Options.start_time, AV_TIME_BASE_Q) >= 0) {
            ist.is_past_recording_time = true;
            return nullptr;
        }
    }

    // Only kept packets move the read position; the next expected dts is this dts plus the
    // packet's duration.
    if (pkt->dts != AV_NOPTS_VALUE) {
        ist.read_dts = AV.av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
        ist.read_next_dts = ist.read_dts + AV.av_rescale_q(std::max<int64_t>(pkt->duration, 0), tb, AV_TIME_BASE_Q);
    }
    return &ist;
}

void TCustomFFmpeg::HandlePacket(AVPacket* pkt, int fileIndex)
{
    if (TAVInputStream* ist = PreparePacket(pkt, fileIndex))
        DecodeAndDeliver(*ist, pkt);
}

void TCustomFFmpeg::DecodeAndDeliver(TAVInputStream& ist, const AVPacket* pkt)
{
    // A decoding error does not stop stream copy, which has already run, and it ends the task only
    // with exit_on_error.
    if (!OutputPacket(ist, pkt)) {
        const std::string msg = Format("Error while decoding stream #%d.%d (%s)", ist.file_index, ist.index,
                                       MediaKindName(ist.st->codecpar->codec_type));
        if (Options.exit_on_error)
            Raise(msg);
        if (Options.verbose >= 0)
            LogMessage(this, llVerbose, msg);
    }
}

// A null packet flushes the decoder and, for video, also ends the filters. Stream copy runs only
// for real packets, and false means the decoder failed.
bool TCustomFFmpeg::OutputPacket(TAVInputStream& ist, const AVPacket* pkt)
{
    if (pkt) {
        if (ist.next_pts == AV_NOPTS_VALUE)
            ist.next_pts = ist.pts;
        if (pkt->dts != AV_NOPTS_VALUE)
            ist.next_pts = ist.pts = AV.av_rescale_q(pkt->dts, ist.st->time_base, AV_TIME_BASE_Q);
        // The sleep is rounded down to whole milliseconds and happens only when the stream is more
        // than 1 ms ahead of the wall clock.
        if (Options.rate_emu) {
            const int64_t now = AV.av_gettime() - ist.start;
            if (ist.pts > now + 1000)
                AV.av_usleep(static_cast<unsigned>((ist.pts - now) / 1000 * 1000));
        }
    }
    int ret = 0;
    if (ist.decoding_needed) {
        switch (ist.st->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            ret = DecodeVideo(ist, pkt);
            if (!pkt)
                EndVideoFilters(ist);
            break;
        case AVMEDIA_TYPE_AUDIO:
            ret = DecodeAudio(ist, pkt);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            ret = DecodeSubtitle(ist, pkt);
            break;
        default:
            break;
        }
    }
    if (pkt)
        DeliverCopy(ist, pkt);
    return ret >= 0;
}

// Copies the packet to each output stream that takes it unencoded, in join mode only within the
// same file. Each copy is rescaled and moved back by start_time: pts 450000 at 1/90000 into 1/1000
// with a 2 s start gives 3000.
void TCustomFFmpeg::CopyPacket(TAVInputStream& ist, const AVPacket* pkt, int64_t istPts)
{
    for (auto& ostp : ost_table) {
        TAVOutputStream& ost = *ostp;
        if (ost.encoding_needed || ist_table[static_cast<size_t>(ost.source_index)].get() != &ist)
            continue;
        if (FJoinMode && ost.file_index != ist.file_index)
            continue;
        // Until the first packet is written, non-key packets are dropped unless
        // copy_initial_nonkeyframes is set.
        if (!ost.frame_number && !(pkt->flags & AV_PKT_FLAG_KEY) && !Options.copy_initial_nonkeyframes)
            continue;
        if (Options.start_time != 0 && istPts < Options.start_time)
            continue;
        AVPacket* opkt = FEncPacket.get();
        // The shared packet still holds the previous copy's reference, which is dropped here.
        AV.av_packet_unref(opkt);
        if (AV.av_packet_ref(opkt, pkt) < 0)
            Raise("Not enough memory");
        const AVRational itb = ist.st->time_base;
        const AVRational otb = ost.st->time_base;
        const int64_t startTb = AV.av_rescale_q(Options.start_time, AV_TIME_BASE_Q, otb);
        opkt->pts = pkt->pts != AV_NOPTS_VALUE ? AV.av_rescale_q(pkt->pts, itb, otb) - startTb : AV_NOPTS_VALUE;
        opkt->dts = pkt->dts == AV_NOPTS_VALUE ? AV.av_rescale_q(istPts, AV_TIME_BASE_Q, otb)
                                               : AV.av_rescale_q(pkt->dts, itb, otb);
        opkt->dts -= startTb;
        opkt->duration = AV.av_rescale_q(pkt->duration, itb, otb);
        ++ost.frame_number;
        WritePacket(ost, opkt);
    }
}

// Ends one join segment: flushes its decoders, pads its sound to the segment's end, then hands the
// stream state and the time offset on to the next segment's outputs and input.
void TCustomFFmpeg::EndJoinSegment(int& joinIndex, bool& stop)
{
    const TAVInputFile& f = file_table[static_cast<size_t>(joinIndex)];
    for (int k = 0; k < f.nb_streams; ++k) {
        const int istIndex = f.ist_index + k;
        TAVInputStream& ist = *ist_table[static_cast<size_t>(istIndex)];
        if (!ist.decoding_needed || ist.decoder_flushed)
            continue;
        OutputPacket(ist, nullptr);
        // The decoder is reset for reuse and marked flushed, so DrainDecoders skips it.
        if (ist.codec->dec_ctx)
            AV.avcodec_flush_buffers(ist.codec->dec_ctx.get());
        ist.decoder_flushed = true;
    }
    const size_t per = ost_table.size() / static_cast<size_t>(nb_input_files());
    const size_t first = static_cast<size_t>(joinIndex) * per;
    double end = 0;
    for (size_t k = 0; k < per; ++k) {
        TAVOutputStream& ost = *ost_table[first + k];
        if (ost.setup->type == AVMEDIA_TYPE_AUDIO && ost.encoding_needed)
            DrainResampler(ost);
        double t = OutputTime(ost);
        // Samples still waiting count toward the end: 512 samples at 48000 Hz add about 0.0107 s.
        if (ost.fifo && ost.encoding_needed && ost.setup->enc_ctx->sample_rate > 0)
            t += static_cast<double>(AV.av_audio_fifo_size(ost.fifo.get())) / ost.setup->enc_ctx->sample_rate;
        if (t > end)
            end = t;
        ost.show_fps = false;
    }
    // Sound that ends before the picture is followed by silence up to the
    // segment's end: formats whose sound carries no time stamps would
    // otherwise play the next segment's sound that much early.
    for (size_t k = 0; k < per; ++k) {
        TAVOutputStream& ost = *ost_table[first + k];
        if (ost.setup->type == AVMEDIA_TYPE_AUDIO && ost.encoding_needed && ost.fifo)
            PadAudioTo(ost, end);
    }
    // After the last segment nothing is carried over; the loop ends.
    if (joinIndex + 1 >= nb_input_files()) {
        stop = true;
        return;
    }
    // The encoders stay open: the next segment continues the same streams,
    // so its frames keep the numbering, the sync positions and the samples
    // waiting for a full encoder frame.
    for (size_t k = 0; k < per; ++k) {
        TAVOutputStream& cur = *ost_table[first + k];
        TAVOutputStream& next = *ost_table[first + per + k];
        next.frame_number = cur.frame_number;
        next.sync_opts = cur.sync_opts;
        next.quality = cur.quality;
        // Swapping hands the pending samples to the next segment's stream, which keeps encoding
        // them in order.
        if (cur.fifo && next.fifo)
            std::swap(cur.fifo, next.fifo);
    }
    // The segment's end in microseconds, so 12.48 s adds 12,480,000 and the next input's packets
    // start where this one stopped.
    input_files[static_cast<size_t>(joinIndex) + 1].ts_offset += std::llround(end * 1000000);
    ++joinIndex;
}

}  // namespace vexa
