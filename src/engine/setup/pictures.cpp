// Pictures on their way to a video encoder: the frame and pixel format it
// gets, and the scaler that crops and scales them or the filter graph that
// also turns them upright, fits them with bars and runs a "vf" chain.
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "engine/setup/frame_geometry.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/lib_error_text.h"
#include "platform/error.h"

#include <utility>
#include <vector>

namespace vexa {

namespace {

// Gives the bit depth of the format's first component, taken from its descriptor. It returns 0
// when the format has no descriptor or no components, and callers treat 0 as an unknown depth. For
// example, yuv420p gives 8 and yuv420p10le gives 10.
int SampleDepth(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = AV.av_pix_fmt_desc_get(format);
    return d && d->nb_components > 0 ? d->comp[0].depth : 0;
}

// Codecs made for playing back on phones, TVs, consoles and disc players:
// those decode the 4:2:0 profiles only, whatever else the encoder offers.
// Intermediate and lossless codecs (ProRes, FFV1, HuffYUV, raw, ...) keep
// the source's chroma.
bool DeliveryCodec(AVCodecID id)
{
    // Any codec not listed here, MJPEG among them, gives false and keeps whatever format
    // EncoderPixelFormat chose before the delivery check.
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_H263P:
    case AV_CODEC_ID_VP8:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
    case AV_CODEC_ID_THEORA:
    case AV_CODEC_ID_FLV1:
    case AV_CODEC_ID_MSMPEG4V2:
    case AV_CODEC_ID_MSMPEG4V3:
    case AV_CODEC_ID_WMV1:
    case AV_CODEC_ID_WMV2:
    case AV_CODEC_ID_RV10:
    case AV_CODEC_ID_RV20:
        return true;
    default:
        return false;
    }
}

// 8-bit 4:2:0 with limited-range samples: what every player of a delivery
// codec takes. The full-range "J" formats are the MJPEG world's; a
// decoder that ignores the range flag shows them washed out.
bool PlayerPictures(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = AV.av_pix_fmt_desc_get(format);
    // Log2 chroma shifts of 1 and 1 mean chroma is halved both across and down, which is 4:2:0. A
    // 4:2:2 format (vertical shift 0) fails here, and so does a 10-bit 4:2:0 format, through its
    // depth.
    if (!d || SampleDepth(format) != 8 || d->log2_chroma_w != 1 || d->log2_chroma_h != 1)
        return false;
    // RGB and paletted layouts are rejected outright, whatever their descriptor says about chroma.
    if (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))
        return false;
    // Only the full-range yuvj420p is named. Other 8-bit 4:2:0 YUV layouts such as yuv420p or nv12
    // pass.
    return format != AV_PIX_FMT_YUVJ420P;
}

}  // namespace

// Picks the encoder's pixel format in stages. It starts from the codec's first listed format and
// takes the options' format instead when the codec lists it. Below-normal-compliance MJPEG keeps
// the wanted 4:2:0 or 4:2:2 format. A delivery codec is steered to an 8-bit limited-range 4:2:0
// format, and a deeper format is narrowed to an 8-bit one. The last two steps apply only when the
// user did not ask for a format.
AVPixelFormat TCustomFFmpeg::EncoderPixelFormat(const AVCodec* codec, const AVCodecContext* enc) const
{
    const AVPixelFormat want = Options.frame_pix_fmt;
    // With no format list, the wanted format comes back unchanged, even AV_PIX_FMT_NONE.
    if (!codec || !codec->pix_fmts)
        return want;
    // The loop stops at the AV_PIX_FMT_NONE terminator, so a wanted NONE never matches and the
    // first listed format stays.
    AVPixelFormat chosen = codec->pix_fmts[0];
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == want)
            chosen = want;
    // This format is returned even when the codec's list does not name it.
    const bool mjpegKeeps = codec->id == AV_CODEC_ID_MJPEG && enc->strict_std_compliance < FF_COMPLIANCE_NORMAL &&
                            (want == AV_PIX_FMT_YUV420P || want == AV_PIX_FMT_YUV422P);
    if (mjpegKeeps)
        return want;
    // Example: the source wants yuvj420p and an encoder lists yuvj420p and yuv420p. Then chosen is
    // yuvj420p, which is not a player format, and the search below returns yuv420p.
    if (!Options.frame_pix_fmt_asked && DeliveryCodec(codec->id) && !PlayerPictures(chosen)) {
        std::vector<AVPixelFormat> players;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (PlayerPictures(*p))
                players.push_back(*p);
        // When the codec lists no player format, the code falls through to the depth check with
        // chosen unchanged.
        if (!players.empty()) {
            // The library's best-format search reads a list ended by AV_PIX_FMT_NONE.
            players.push_back(AV_PIX_FMT_NONE);
            // Formats are matched against the wanted format, or against chosen when nothing was
            // wanted. Alpha is not considered (0).
            return AV.avcodec_find_best_pix_fmt_of_list(players.data(), want == AV_PIX_FMT_NONE ? chosen : want, 0,
                                                        nullptr);
        }
    }
    // Deeper samples (a 10-bit camera or HDR source) would make a file that
    // the players the formats are made for cannot decode.
    if (Options.frame_pix_fmt_asked || SampleDepth(chosen) <= 8)
        return chosen;
    // A format of unknown depth (0) is left out, so only formats whose depth is known to be 1 to 8
    // compete.
    std::vector<AVPixelFormat> eightBit;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (SampleDepth(*p) > 0 && SampleDepth(*p) <= 8)
            eightBit.push_back(*p);
    // A codec offering no 8-bit format keeps the deep one.
    if (eightBit.empty())
        return chosen;
    eightBit.push_back(AV_PIX_FMT_NONE);
    return AV.avcodec_find_best_pix_fmt_of_list(eightBit.data(), want == AV_PIX_FMT_NONE ? chosen : want, 0, nullptr);
}

// Turns the options and the output format into a TFrameRequest, then lets PlanFrame apply the
// codec's size rule. It writes the frame size and sample aspect into the encoder. It stores the
// turn and the picture size in the setup, where NeedsFilterGraph and ConfigureFilters read them.
// It reads enc->pix_fmt, so the pixel format must be chosen first.
void TCustomFFmpeg::PlanVideoFrame(const TOutputFile& of, TOutputStreamSetup& s)
{
    AVCodecContext* enc = s.enc_ctx.get();
    // A missing width or height is copied as it is, and the picture size stays unset, so no bars
    // are planned.
    if (Options.frame_width <= 0 || Options.frame_height <= 0) {
        // No picture to plan for: opening the encoder says what is missing.
        enc->width = Options.frame_width;
        enc->height = Options.frame_height;
        // The same aspect goes to both the encoder and the stream, so the two agree.
        enc->sample_aspect_ratio = s.st->sample_aspect_ratio =
            SampleAspect(Options.frame_aspect_ratio, Options.frame_width, Options.frame_height);
        return;
    }
    const AVPixFmtDescriptor* d = AV.av_pix_fmt_desc_get(enc->pix_fmt);
    // The chroma shifts let the size rule round to whole chroma samples. An unknown format passes
    // 0 and 0.
    const TSizeRule rule = EncoderSizeRule(enc->codec_id, d ? d->log2_chroma_w : 0, d ? d->log2_chroma_h : 0);
    TFrameRequest r;
    r.stored = {Options.frame_width, Options.frame_height};
    r.size_asked = Options.frame_size_asked;
    r.input_aspect = Options.input_aspect_ratio;
    r.aspect = Options.frame_aspect_ratio;
    r.aspect_asked = Options.frame_aspect_asked;
    r.shape = Options.frame_shape;
    // With autorotate off, the turn is 0: no turn filter is built, and KeepOrientation keeps the
    // input's turn tag.
    r.rotation = Options.autorotate ? Options.input_rotation : 0;
    // Disc and tape formats show the frame their standard fixes.
    r.fixed_frame = OneOf(of.ctx->oformat->name, {"vcd", "svcd", "dvd", "dv"});
    // VCD and SVCD allow only 4:3 and DVD allows 4:3 or 16:9. Other formats leave the list empty.
    if (OneOf(of.ctx->oformat->name, {"vcd", "svcd"}))
        r.standard_aspects = {4.0 / 3.0};
    else if (OneOf(of.ctx->oformat->name, {"dvd"}))
        r.standard_aspects = {4.0 / 3.0, 16.0 / 9.0};
    // Sorenson and Real streams have no field for it, nor have FLV, SWF and
    // RealMedia files.
    r.square_pixels =
        enc->codec_id == AV_CODEC_ID_FLV1 || enc->codec_id == AV_CODEC_ID_RV10 || enc->codec_id == AV_CODEC_ID_RV20;
    // When rounding changed the size, the log shows both the asked and the used size.
    const TFrameGeometry g = PlanFrame(r, rule);
    if (g.rounded)
        LogMessageFmt(this, llInfo, "Frame size %dx%d unsupported by encoder %s, using %dx%d", g.unrounded.width,
                      g.unrounded.height, s.enc ? s.enc->name : AV.avcodec_get_name(enc->codec_id), g.frame.width,
                      g.frame.height);
    enc->width = g.frame.width;
    enc->height = g.frame.height;
    enc->sample_aspect_ratio = s.st->sample_aspect_ratio = SampleAspect(g.frame_aspect, g.frame.width, g.frame.height);
    // A picture smaller than the frame is centered by ConfigureFilters with black bars.
    s.rotation = r.rotation;
    s.picture_width = g.picture.width;
    s.picture_height = g.picture.height;
}

// Filtering is needed for any turn, or when a planned picture differs from the encoder frame. A
// picture width of 0 means no plan, so only a turn asks for the graph.
bool TCustomFFmpeg::NeedsFilterGraph(const TOutputStreamSetup& s)
{
    const AVCodecContext* enc = s.enc_ctx.get();
    return s.rotation != 0 ||
           (enc && s.picture_width > 0 && (s.picture_width != enc->width || s.picture_height != enc->height));
}

int TCustomFFmpeg::ScalerFlags() const
{
    // Flags from opts_ win over the plain option value whenever opts_ is set.
    return opts_ ? opts_->ScalerFlags() : Options.sws_flags;
}

// Allocates the temporary frame once and reuses it on later calls. It fills the frame from the
// pool at the encoder's format and size. It then builds a scaler from the given source size and
// format to the encoder's. A failure at either step raises.
void TCustomFFmpeg::OpenScaler(TAVOutputStream& ost, int width, int height, AVPixelFormat format)
{
    const AVCodecContext* enc = ost.setup->enc_ctx.get();
    if (!ost.pict_tmp)
        ost.pict_tmp.reset(AV.av_frame_alloc());
    if (!ost.pict_tmp || !ost.pict_pool.Get(ost.pict_tmp.get(), enc->pix_fmt, enc->width, enc->height))
        Raise("Cannot allocate temp picture, check pix fmt");
    ost.img_resample_ctx.reset(AV.sws_getContext(width, height, format, enc->width, enc->height, enc->pix_fmt,
                                                 ScalerFlags(), nullptr, nullptr, nullptr));
    if (!ost.img_resample_ctx)
        Raise("Cannot get resampling context");
}

// Builds a graph: buffer source, then optional crop, turn, scale and pad, then the user's "vf"
// chain, then a sink limited to the encoder's pixel format. Afterwards the encoder takes the size
// the sink reports.
void TCustomFFmpeg::ConfigureFilters(TAVInputStream& ist, TAVOutputStream& ost)
{
    // The earlier error text is kept, so that a failure reported with an empty reason still shows
    // the last known message.
    const std::string before = FLastErrMsg;
    auto fail = [this, &before](const std::string& why) {
        FLastErrMsg = why.empty() ? before : why;
        if (FLastErrMsg.empty())
            Raise("Error opening filters!");
        Raise("Error opening filters: " + FLastErrMsg);
    };
    AVCodecContext* enc = ost.setup->enc_ctx.get();
    const AVCodecParameters* ipar = ist.st->codecpar;
    ist.filter_graph.reset(AV.avfilter_graph_alloc());
    AVFilterGraph* graph = ist.filter_graph.get();
    if (!graph)
        fail("Not enough memory");

    // A stream with no time base is given 1/AV_TIME_BASE.
    const AVRational tb = ist.st->time_base.num ? ist.st->time_base : AVRational{1, AV_TIME_BASE};
    // An unset sample aspect is passed as 0/1, so the argument string never carries a zero
    // denominator.
    const AVRational sar = ipar->sample_aspect_ratio.num ? ipar->sample_aspect_ratio : AVRational{0, 1};
    // The pixel format goes to the buffer filter as its numeric value.
    const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", ipar->width,
                                       ipar->height, ipar->format, tb.num, tb.den, sar.num, sar.den);
    AVFilterContext* src = nullptr;
    int r = AV.avfilter_graph_create_filter(&src, AV.avfilter_get_by_name("buffer"), "src", srcArgs.c_str(), nullptr,
                                            graph);
    if (r < 0)
        fail(LibErrorText(r));
    // The sink is allocated but not yet initialised, so that its pix_fmts option can be set before
    // init.
    AVFilterContext* sink =
        AV.avfilter_graph_alloc_filter(graph, AV.avfilter_get_by_name("buffersink"), "ffmpeg_output");
    if (!sink)
        fail("Not enough memory");
    // A one-entry list: the sink accepts only the encoder's format, and the graph converts to it.
    const AVPixelFormat fmts[] = {enc->pix_fmt};
    r = AV.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts), sizeof fmts,
                          AV_OPT_SEARCH_CHILDREN);
    if (r >= 0)
        r = AV.avfilter_init_str(sink, nullptr);
    if (r < 0)
        fail(LibErrorText(r));

    // The crop, turn, scale and bars the options ask for come before the
    // user's chain.
    AVFilterContext* last = src;
    // Creates the named filter and links the current last filter's output pad 0 to it, then makes
    // it the new last filter. Each filter is named after its type.
    auto append = [&](const char* name, const std::string& args) {
        AVFilterContext* added = nullptr;
        int rc =
            AV.avfilter_graph_create_filter(&added, AV.avfilter_get_by_name(name), name, args.c_str(), nullptr, graph);
        if (rc >= 0)
            rc = AV.avfilter_link(last, 0, added, 0);
        if (rc < 0)
            fail(LibErrorText(rc));
        last = added;
    };
    // Without cropping, the bands are 0 and this is the input size. With cropping, a 1920-wide
    // input with 10-pixel left and right bands gives 1900.
    const int cropW = ipar->width - (ost.leftBand + ost.rightBand);
    const int cropH = ipar->height - (ost.topBand + ost.bottomBand);
    if (ost.video_crop)
        append("crop", Format("x=%d:y=%d:w=%d:h=%d", ost.leftBand, ost.topBand, cropW, cropH));
    // Turned before the scaler, so that it scales the picture as shown.
    const TOutputStreamSetup& s = *ost.setup;
    int uprightW = cropW, uprightH = cropH;
    // 90 turns clockwise, 270 counter-clockwise, and 180 flips both ways. Any other value adds no
    // filter.
    if (s.rotation == 90) {
        append("transpose", "dir=clock");
    } else if (s.rotation == 270) {
        append("transpose", "dir=cclock");
    } else if (s.rotation == 180) {
        append("hflip", "");
        append("vflip", "");
    }
    // A quarter turn swaps the sides: a 1920x1080 crop turned 90 is 1080x1920 upright.
    if (s.rotation % 180 == 90)
        std::swap(uprightW, uprightH);
    // Without a planned picture, the picture fills the encoder frame and no pad is added.
    const int pictureW = s.picture_width > 0 ? s.picture_width : enc->width;
    const int pictureH = s.picture_height > 0 ? s.picture_height : enc->height;
    const int scalerFlags = ScalerFlags();
    // The scaler is added only when the upright size differs from the picture size.
    if (uprightW != pictureW || uprightH != pictureH)
        append("scale", Format("w=%d:h=%d:flags=0x%X", pictureW, pictureH, static_cast<unsigned>(scalerFlags)));
    // The pad centers the picture. For example, a 1440x1080 picture in a 1920x1080 frame sits at
    // x=240, y=0.
    if (pictureW != enc->width || pictureH != enc->height)
        append("pad", Format("w=%d:h=%d:x=%d:y=%d:color=black", enc->width, enc->height, (enc->width - pictureW) / 2,
                             (enc->height - pictureH) / 2));
    const std::string swsOpts = Format("flags=0x%X", static_cast<unsigned>(scalerFlags));
    // These flags apply to scalers that the graph inserts on its own, such as the format
    // conversion before the sink.
    graph->scale_sws_opts = AV.av_strdup(swsOpts.c_str());

    FilterInOutPtr outputs(AV.avfilter_inout_alloc());
    FilterInOutPtr inputs(AV.avfilter_inout_alloc());
    if (!outputs || !inputs)
        fail("Not enough memory");
    // The "in" label points at the end of the built chain and "out" at the sink, so the user's
    // chain joins the two. An empty chain becomes "null", which links them directly.
    outputs->name = AV.av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = AV.av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    // The lists go to the parser, which may change or consume them, and are taken back afterwards
    // so that whatever is left gets freed.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    r = AV.avfilter_graph_parse_ptr(graph, Options.vfilters.empty() ? "null" : Options.vfilters.c_str(), &in, &out,
                                    nullptr);
    inputs.reset(in);
    outputs.reset(out);
    if (r < 0)
        fail(LibErrorText(r));
    // Configuring negotiates formats and sizes, including the conversion to the sink's one pixel
    // format.
    r = AV.avfilter_graph_config(graph, nullptr);
    if (r < 0)
        fail(LibErrorText(r));
    ist.input_video_filter = src;
    ist.out_video_filter = sink;
    // A user chain that resizes changes the encoder's size here, after PlanVideoFrame set it.
    enc->width = AV.av_buffersink_get_w(sink);
    enc->height = AV.av_buffersink_get_h(sink);
}

}  // namespace vexa
