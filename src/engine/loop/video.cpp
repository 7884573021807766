// Video of a conversion: decoded pictures through the filters or the
// cropping and scaling, frame-rate sync (dropping and repeating pictures),
// and encoding.
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <climits>
#include <cmath>

namespace vexa {

int TCustomFFmpeg::DecodeVideo(TAVInputStream& ist, const AVPacket* pkt)
{
    // Counts frames decoded from this one packet; the count is shared by every call of the lambda
    // for it.
    int frames = 0;
    return DecodePacket(ist, pkt, [&](AVFrame* frame, int64_t timeUs) {
        // A second frame from the same packet is reported once per stream at verbosity 1, and
        // every time above that; the flushing call with no packet never warns.
        if (++frames == 2 && pkt &&
            ((!ist.showed_multi_packet_warning && Options.verbose > 0) || Options.verbose > 1)) {
            LogMessageFmt(this, llError, "Multiple frames in a packet from stream %d", ist.index);
            ist.showed_multi_packet_warning = true;
        }
        // Pictures before the start time are decoded but not passed on; with start_time 0 every
        // picture goes on.
        if (Options.start_time == 0 || timeUs >= Options.start_time)
            VideoFrameOut(ist, frame, timeUs);
    });
}

void TCustomFFmpeg::VideoFrameOut(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs)
{
    // PreHooks may hand back a different picture, and the one it returns is what goes on.
    AVFrame* picture = PreHooks(ist, frame);
    if (!ist.filter_graph) {
        DeliverVideo(ist, picture, frameTimeUs);
        return;
    }
    // KEEP_REF gives the filter its own reference, so the caller keeps ownership of picture.
    const int r = AV.av_buffersrc_add_frame_flags(ist.input_video_filter, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (r < 0)
        Raise("Error opening filters: " + LibErrorText(r));
    // Every picture the filter can give now is taken at once, so none waits until the next input.
    PullFilteredFrames(ist, frameTimeUs);
}

// Filters that look ahead (deinterlacers, "reverse") hold pictures back
// until they learn that no more will come.
void TCustomFFmpeg::EndVideoFilters(TAVInputStream& ist)
{
    // filter_ended makes a second call do nothing, since the buffer source takes its end only
    // once.
    if (!ist.filter_graph || ist.filter_ended)
        return;
    ist.filter_ended = true;
    // A null frame tells the source that input has ended; an EOF reply means the graph already
    // knew.
    const int r = AV.av_buffersrc_add_frame_flags(ist.input_video_filter, nullptr, 0);
    if (r < 0 && r != AVERROR_EOF)
        Raise("Error opening filters: " + LibErrorText(r));
    // Pictures without pts fall back to the next expected time, or to the last time if that is
    // unset.
    PullFilteredFrames(ist, ist.next_pts != AV_NOPTS_VALUE ? ist.next_pts : ist.pts);
}

void TCustomFFmpeg::PullFilteredFrames(TAVInputStream& ist, int64_t frameTimeUs)
{
    // Sink times are in the sink's time base and are moved to microseconds below; a picture
    // without pts takes frameTimeUs.
    const AVRational tb = AV.av_buffersink_get_time_base(ist.out_video_filter);
    for (;;) {
        const int r = AV.av_buffersink_get_frame(ist.out_video_filter, FFiltered.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            Raise("Error opening filters: " + LibErrorText(r));
        const int64_t t =
            FFiltered->pts != AV_NOPTS_VALUE ? AV.av_rescale_q(FFiltered->pts, tb, AV_TIME_BASE_Q) : frameTimeUs;
        DeliverVideo(ist, FFiltered.get(), t);
        // FFiltered is reused for every picture pulled, so it is unreferenced after delivery.
        AV.av_frame_unref(FFiltered.get());
    }
}

void TCustomFFmpeg::VideoToEncoders(TAVInputStream& ist, AVFrame* frame, int64_t frameTimeUs, int hookNumber)
{
    // Set before any output encodes this picture, so all outputs of one picture see the same
    // hooks' number.
    FPostFrameNumber = hookNumber;
    for (auto& ostp : ost_table) {
        TAVOutputStream& ost = *ostp;
        if (ost.encoding_needed && ist_table[static_cast<size_t>(ost.source_index)].get() == &ist)
            DoVideoOut(ost, ist, frame, frameTimeUs);
    }
}

void TCustomFFmpeg::DoVideoOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in, int64_t frameTimeUs)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    if (!enc)
        return;
    // The picture time in encoder ticks: 2,000,000 µs with start_time 0 and time base 1/25 gives
    // 50. sync_opts is the tick the next output picture will get.
    const double sync_ipts =
        static_cast<double>(frameTimeUs - Options.start_time) / AV_TIME_BASE / av_q2d(enc->time_base);
    int64_t nb_frames = 1;
    if (Options.video_sync_method) {
        const AVOutputFormat* fmt = output_files[static_cast<size_t>(ost.file_index)]->ctx->oformat;
        const double vdelta = sync_ipts - static_cast<double>(ost.sync_opts);
        // More than 1.1 ticks behind, the picture is dropped in every sync method: sync_opts 52
        // against sync_ipts 50 gives vdelta -2.
        if (vdelta < -1.1) {
            nb_frames = 0;
        } else if (Options.video_sync_method == 2 ||
                   (Options.video_sync_method < 0 && (fmt->flags & AVFMT_VARIABLE_FPS))) {
            // Variable-rate sync, chosen by method 2 or by a negative method with a muxer that
            // allows variable rates: a lag of 0.6 ticks or more drops the picture, and a lead over
            // 0.6 moves sync_opts up to the picture's own time instead of repeating pictures.
            if (vdelta <= -0.6)
                nb_frames = 0;
            else if (vdelta > 0.6)
                ost.sync_opts = std::llrint(sync_ipts);
        } else if (vdelta > 1.1) {
            // Constant-rate sync fills the gap with repeats: sync_ipts 50 against sync_opts 48
            // gives vdelta 2 and two pictures, one of them a repeat.
            nb_frames = std::llrint(vdelta);
        }
        if (nb_frames == 0) {
            ++nb_frames_drop;
            Fdup_drop_since_report = true;
            if (Options.verbose > 2)
                LogMessage(this, llVerbose, "*** drop!");
        } else if (nb_frames > 1) {
            nb_frames_dup += static_cast<int>(nb_frames - 1);
            Fdup_drop_since_report = true;
            if (Options.verbose > 2)
                LogMessageFmt(this, llVerbose, "*** %d dup!", static_cast<int>(nb_frames - 1));
        }
    } else {
        // Method 0 keeps every picture once and stamps it with its own time.
        ost.sync_opts = std::llrint(sync_ipts);
    }
    // The frame limit cuts repeats too: max 100 with frame_number 99 leaves one picture even if
    // three were due; at or past the limit nothing is encoded.
    nb_frames = std::min<int64_t>(nb_frames, Options.max_frames[AVMEDIA_TYPE_VIDEO] - ost.frame_number);
    if (nb_frames <= 0)
        return;
    AVFrame* picture = ScaleForEncoder(ost, ist, in);
    // A null result is a picture that could not be cropped, already reported.
    if (!picture)
        return;
    // A gap before this picture is filled with the one before it, so that
    // this one keeps its own time: a variable frame rate source stays in
    // step with its sound.
    if (nb_frames > 1 && ost.last_picture && ost.last_picture->buf[0]) {
        // Repeats the last picture nb_frames-1 times, leaving one for the new picture; without a
        // last picture the new one is repeated instead. FBroken stops both loops early.
        for (; nb_frames > 1 && !FBroken.load(); --nb_frames)
            EncodeVideoFrame(ost, ost.last_picture.get());
    }
    for (int64_t i = 0; i < nb_frames && !FBroken.load(); ++i)
        EncodeVideoFrame(ost, picture);
    // last_picture holds a reference to this picture's buffers, not a copy, for the next gap; the
    // earlier reference is dropped first.
    if (!ost.last_picture)
        ost.last_picture.reset(AV.av_frame_alloc());
    if (!ost.last_picture)
        Raise("Not enough memory");
    AV.av_frame_unref(ost.last_picture.get());
    if (AV.av_frame_ref(ost.last_picture.get(), picture) < 0)
        Raise("Not enough memory");
}

AVFrame* TCustomFFmpeg::ScaleForEncoder(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* in)
{
    // With a filter graph the picture is returned untouched, with no cropping or scaling here.
    if (ist.filter_graph)
        return in;
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    // Any change of input size or format recomputes the crop bands and the scaler, as does a first
    // picture that differs from the stored values.
    if (in->width != ost.original_width || in->height != ost.original_height || in->format != ost.resample_pix_fmt) {
        LogMessageFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s", ist.file_index, ist.index,
                      in->width, in->height, AV.av_get_pix_fmt_name(static_cast<AVPixelFormat>(in->format)));
        // Bands scale with the picture and are rounded down to even: top band 10 at height 480
        // becomes 10*720/480 = 15, then 14, for a 720-line picture; a zero old size gives 0.
        auto scaleBand = [](int band, int now, int was) { return was > 0 ? (band * now / was) & ~1 : 0; };
        ost.topBand = scaleBand(ost.original_topBand, in->height, ost.original_height);
        ost.bottomBand = scaleBand(ost.original_bottomBand, in->height, ost.original_height);
        ost.leftBand = scaleBand(ost.original_leftBand, in->width, ost.original_width);
        ost.rightBand = scaleBand(ost.original_rightBand, in->width, ost.original_width);
        ost.original_width = in->width;
        ost.original_height = in->height;
        ost.resample_pix_fmt = in->format;
        ost.resample_width = in->width - (ost.leftBand + ost.rightBand);
        ost.resample_height = in->height - (ost.topBand + ost.bottomBand);
        ost.video_crop = ost.topBand || ost.bottomBand || ost.leftBand || ost.rightBand;
        // Scaling is needed when the cropped size or the pixel format differs from what the
        // encoder takes; otherwise the old scaler is dropped and none is opened.
        ost.video_resample =
            ost.resample_width != enc->width || ost.resample_height != enc->height || in->format != enc->pix_fmt;
        ost.img_resample_ctx.reset();
        if (ost.video_resample)
            OpenScaler(ost, ost.resample_width, ost.resample_height, static_cast<AVPixelFormat>(in->format));
    }
    AVFrame* src = in;
    if (ost.video_crop) {
        const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(in->format));
        // Cropping moves plane pointers by whole bytes, which formats packed to bits, hardware
        // frames and palettes do not allow.
        if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL))) {
            if (Options.exit_on_error)
                Raise("error cropping picture");
            LogMessage(this, llError, "error cropping picture");
            return nullptr;
        }
        if (!ost.crop_frame)
            ost.crop_frame.reset(AV.av_frame_alloc());
        AVFrame* crop = ost.crop_frame.get();
        if (!crop)
            Raise("Not enough memory");
        AV.av_frame_unref(crop);
        // The crop frame shares the input's buffers; only its data pointers and size change.
        if (AV.av_frame_ref(crop, in) < 0)
            Raise("Not enough memory");
        for (int p = 0; p < 4 && crop->data[p]; ++p) {
            // step is the byte distance between pixels of that plane, taken from the last
            // component stored in it; a plane with none keeps 1.
            int step = 1;
            for (int c = 0; c < desc->nb_components; ++c)
                if (desc->comp[c].plane == p)
                    step = desc->comp[c].step;
            const bool chroma = (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
            const int hs = chroma ? desc->log2_chroma_w : 0;
            const int vs = chroma ? desc->log2_chroma_h : 0;
            // For yuv420p with top band 8 and left band 16, the luma plane moves 8 rows and 16
            // bytes, each chroma plane 4 rows and 8 bytes.
            crop->data[p] += static_cast<ptrdiff_t>(ost.topBand >> vs) * crop->linesize[p] +
                             static_cast<ptrdiff_t>(ost.leftBand >> hs) * step;
        }
        crop->width = in->width - ost.leftBand - ost.rightBand;
        crop->height = in->height - ost.topBand - ost.bottomBand;
        src = crop;
    }
    if (!ost.video_resample)
        return src;
    AVFrame* dst = ost.pict_tmp.get();
    // The encoder may still hold the previous picture: the new one goes into
    // a buffer of its own rather than a copy of that one.
    if (!ost.pict_pool.Get(dst, enc->pix_fmt, enc->width, enc->height))
        Raise("Not enough memory");
    // The scaler reads the cropped picture, so the height passed is the cropped one.
    AV.sws_scale(ost.img_resample_ctx.get(), src->data, src->linesize, 0, src->height, dst->data, dst->linesize);
    // sws_scale writes only pixel data, so the interlacing fields are copied from the input.
    dst->interlaced_frame = in->interlaced_frame;
    dst->top_field_first = in->top_field_first;
    return dst;
}

void TCustomFFmpeg::EncodeVideoFrame(TAVOutputStream& ost, AVFrame* picture)
{
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    // The picture takes the next output tick; sync_opts and frame_number advance once the frame is
    // sent, whether or not a packet came out.
    const int64_t pts = ost.sync_opts;
    picture->pts = pts;
    // Clearing the picture type lets the encoder choose it rather than keep the decoder's.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    picture->quality = 0;
    // A top_field_first option other than -1 marks every picture interlaced with that field order.
    if (Options.top_field_first != -1) {
        picture->interlaced_frame = 1;
        picture->top_field_first = Options.top_field_first;
    }
    SendFrame(ost, picture, "Video encoding failed");
    ++ost.sync_opts;
    ++ost.frame_number;
    // PostHooks run only when the encoder gave packets, with this picture's time converted back to
    // microseconds.
    if (ReceivePackets(ost, "Video encoding failed") > 0)
        PostHooks(picture, AV.av_rescale_q(pts, enc->time_base, AV_TIME_BASE_Q));
}

}  // namespace vexa
