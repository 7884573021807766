// Pictures on their way to a video encoder: the scaler that crops and
// scales them, or the filter graph of a "vf" chain.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_loader.h"
#include "media/lib_error_text.h"
#include "platform/error.h"

namespace vexa {

int TCustomFFmpeg::ScalerFlags() const
{
    return opts_ ? opts_->ScalerFlags() : Options.sws_flags;
}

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

void TCustomFFmpeg::ConfigureFilters(TAVInputStream& ist, TAVOutputStream& ost)
{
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

    const AVRational tb = ist.st->time_base.num ? ist.st->time_base : AVRational{1, AV_TIME_BASE};
    const AVRational sar = ipar->sample_aspect_ratio.num ? ipar->sample_aspect_ratio : AVRational{0, 1};
    const std::string srcArgs = Format("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", ipar->width,
                                       ipar->height, ipar->format, tb.num, tb.den, sar.num, sar.den);
    AVFilterContext* src = nullptr;
    int r = AV.avfilter_graph_create_filter(&src, AV.avfilter_get_by_name("buffer"), "src", srcArgs.c_str(), nullptr,
                                            graph);
    if (r < 0)
        fail(LibErrorText(r));
    AVFilterContext* sink =
        AV.avfilter_graph_alloc_filter(graph, AV.avfilter_get_by_name("buffersink"), "ffmpeg_output");
    if (!sink)
        fail("Not enough memory");
    const AVPixelFormat fmts[] = {enc->pix_fmt};
    r = AV.av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(fmts), sizeof fmts,
                          AV_OPT_SEARCH_CHILDREN);
    if (r >= 0)
        r = AV.avfilter_init_str(sink, nullptr);
    if (r < 0)
        fail(LibErrorText(r));

    // The crop and the scale the options ask for come before the user's chain.
    AVFilterContext* last = src;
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
    const int cropW = ipar->width - (ost.leftBand + ost.rightBand);
    const int cropH = ipar->height - (ost.topBand + ost.bottomBand);
    if (ost.video_crop)
        append("crop", Format("x=%d:y=%d:w=%d:h=%d", ost.leftBand, ost.topBand, cropW, cropH));
    const int scalerFlags = ScalerFlags();
    if (cropW != enc->width || cropH != enc->height)
        append("scale", Format("w=%d:h=%d:flags=0x%X", enc->width, enc->height, static_cast<unsigned>(scalerFlags)));
    const std::string swsOpts = Format("flags=0x%X", static_cast<unsigned>(scalerFlags));
    graph->scale_sws_opts = AV.av_strdup(swsOpts.c_str());

    FilterInOutPtr outputs(AV.avfilter_inout_alloc());
    FilterInOutPtr inputs(AV.avfilter_inout_alloc());
    if (!outputs || !inputs)
        fail("Not enough memory");
    outputs->name = AV.av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = AV.av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    r = AV.avfilter_graph_parse_ptr(graph, Options.vfilters.c_str(), &in, &out, nullptr);
    inputs.reset(in);
    outputs.reset(out);
    if (r < 0)
        fail(LibErrorText(r));
    r = AV.avfilter_graph_config(graph, nullptr);
    if (r < 0)
        fail(LibErrorText(r));
    ist.input_video_filter = src;
    ist.out_video_filter = sink;
    enc->width = AV.av_buffersink_get_w(sink);
    enc->height = AV.av_buffersink_get_h(sink);
}

}  // namespace vexa
