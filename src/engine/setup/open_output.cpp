// Opening the outputs of a task (files or host streams) and creating their
// streams with their encoders.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_loader.h"

#include "engine/options/option_values.h"
#include "engine/setup/frame_geometry.h"
#include "engine/setup/output_names.h"
#include "media/ffmpeg_logger.h"
#include "media/stream_facts.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vexa {

namespace {

// Adds a stream to the output context and its setup record to of.streams, which owns it through a
// unique_ptr, so the returned reference stays valid when later streams make the vector grow.
TOutputStreamSetup& NewStream(TOutputFile& of, AVMediaType type, const int* streamidMap)
{
    AVStream* st = AV.avformat_new_stream(of.ctx.get(), nullptr);
    if (!st)
        Raise("Could not alloc stream");
    const unsigned index = of.ctx->nb_streams - 1;
    // The new stream is the last one; only the first kMaxStreams streams take an id from the map,
    // and later ones keep the id they were created with.
    if (index < static_cast<unsigned>(kMaxStreams))
        st->id = streamidMap[index];
    auto setup = std::make_unique<TOutputStreamSetup>();
    setup->st = st;
    setup->type = type;
    st->codecpar->codec_type = type;
    of.streams.push_back(std::move(setup));
    return *of.streams.back();
}

// The encoder context, with the encoder's own defaults when there is one;
// its thread count is set when the conversion starts.
void CreateEncoderContext(TOutputStreamSetup& s, const AVCodec* codec, AVMediaType type)
{
    s.enc = codec;
    s.enc_ctx.reset(AV.avcodec_alloc_context3(codec));
    if (!s.enc_ctx)
        Raise("Could not alloc stream");
    s.enc_ctx->codec_type = type;
    if (codec)
        s.enc_ctx->codec_id = codec->id;
}

// The encoder's own layout nearest to `want`: the same channels in another
// order, else the most channels below (a down-mix), else the fewest above.
// Null when the encoder takes `want` as it is or lists no layouts.
const AVChannelLayout* NearestLayout(const AVCodec* codec, const AVChannelLayout& want)
{
    if (!codec || !codec->ch_layouts)
        return nullptr;
    const AVChannelLayout* same = nullptr;
    const AVChannelLayout* below = nullptr;
    const AVChannelLayout* above = nullptr;
    // The encoder's list ends at an entry with no channels. Worked: wanting stereo from an encoder
    // listing mono and 5.1 finds no same-count entry, mono below and 5.1 above, so mono is
    // returned.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels > 0; ++l) {
        // An exact match ends the search at once with null, even after a same-count layout was
        // already noted.
        if (AV.av_channel_layout_compare(l, &want) == 0)
            return nullptr;
        if (l->nb_channels == want.nb_channels) {
            if (!same)
                same = l;
        } else if (l->nb_channels < want.nb_channels) {
            if (!below || l->nb_channels > below->nb_channels)
                below = l;
        } else if (!above || l->nb_channels < above->nb_channels) {
            above = l;
        }
    }
    return same ? same : below ? below : above;
}

std::string LayoutText(const AVChannelLayout& layout)
{
    char text[128] = "";
    // A negative return means no description was written, so the channel count stands in for it.
    if (AV.av_channel_layout_describe(&layout, text, sizeof text) < 0)
        return Format("%d channels", layout.nb_channels);
    return text;
}

// Null when the format names no codec of this kind for the URL, or no encoder for that codec is
// available.
const AVCodec* DefaultEncoder(const AVFormatContext* oc, const std::string& url, AVMediaType type)
{
    const AVCodecID id = AV.av_guess_codec(oc->oformat, nullptr, url.c_str(), nullptr, type);
    return id == AV_CODEC_ID_NONE ? nullptr : AV.avcodec_find_encoder(id);
}

// What a new stream of the kind uses up of the option state.
struct TStreamKindOptions {
    // All members are references, so writing through a value returned by KindOptions changes the
    // option state itself, as EndOutputStream does.
    bool& disable;
    std::string& codec_name;
    int& stream_copy;
    uint32_t& codec_tag;
    std::string& language;
    std::vector<BsfPtr>& bitstream_filters;
};

TStreamKindOptions KindOptions(TOptionState& o, AVMediaType type)
{
    switch (type) {
    case AVMEDIA_TYPE_VIDEO:
        return {o.video_disable,   o.video_codec_name, o.video_stream_copy,
                o.video_codec_tag, o.video_language,   o.video_bitstream_filters};
    case AVMEDIA_TYPE_AUDIO:
        return {o.audio_disable,   o.audio_codec_name, o.audio_stream_copy,
                o.audio_codec_tag, o.audio_language,   o.audio_bitstream_filters};
    // Every type other than video and audio, data included, uses the subtitle set.
    default:
        return {o.subtitle_disable,   o.subtitle_codec_name, o.subtitle_stream_copy,
                o.subtitle_codec_tag, o.subtitle_language,   o.subtitle_bitstream_filters};
    }
}

}  // namespace

// Without host IO the library opened the output and CloseOutputIO closes it; with host IO the
// stream is flushed and the flush result returned.
int TOutputFile::CloseIO()
{
    if (!io)
        return CloseOutputIO(ctx.get());
    const int r = FlushStreamIO(io.get());
    // The context forgets pb before io is freed, so nothing that reaches the context later finds a
    // freed IO context.
    ctx->pb = nullptr;
    io.reset();
    return r;
}

TOutputStreamSetup& TCustomFFmpeg::BeginOutputStream(TOutputFile& of, AVMediaType type)
{
    const TStreamKindOptions kind = KindOptions(Options, type);
    AVFormatContext* oc = of.ctx.get();
    TOutputStreamSetup& s = NewStream(of, type, Options.streamid_map);
    // The kind's bitstream filters move to this stream; clearing the moved-from vector leaves it
    // surely empty, so the next stream of the kind gets none of them.
    s.bsfs = std::move(kind.bitstream_filters);
    kind.bitstream_filters.clear();
    s.stream_copy = kind.stream_copy != 0;

    const AVCodec* codec = nullptr;
    if (!s.stream_copy) {
        if (!kind.codec_name.empty()) {
            // An unknown name raises with whatever message FLastErrMsg then holds.
            codec = FindCodec(kind.codec_name, type, true);
            if (!codec)
                Raise(FLastErrMsg);
        } else {
            // Without a name the format's own encoder of the kind serves.
            codec = DefaultEncoder(oc, oc->url ? oc->url : "", type);
        }
    }
    CreateEncoderContext(s, codec, type);
    AVCodecContext* enc = s.enc_ctx.get();
    // Video and audio name the format's codec even without an encoder for
    // it, so that opening the encoder says which one is missing.
    if (!codec && !s.stream_copy && type != AVMEDIA_TYPE_SUBTITLE)
        enc->codec_id = AV.av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
    enc->codec_tag = kind.codec_tag;
    return s;
}

// Closes a stream begun by BeginOutputStream once its kind-specific settings are made; the
// language option goes into the stream's metadata.
void TCustomFFmpeg::EndOutputStream(TOutputStreamSetup& s)
{
    const TStreamKindOptions kind = KindOptions(Options, s.type);
    if (!kind.language.empty())
        AV.av_dict_set(&s.st->metadata, "language", kind.language.c_str(), 0);
    // The kind's choices served this stream; the next one starts afresh.
    kind.disable = false;
    kind.codec_name.clear();
    kind.stream_copy = 0;
}

void TCustomFFmpeg::NewVideoStream(TOutputFile& of)
{
    AVFormatContext* oc = of.ctx.get();
    TOutputStreamSetup& s = BeginOutputStream(of, AVMEDIA_TYPE_VIDEO);
    AVStream* st = s.st;
    const AVCodec* codec = s.enc;
    AVCodecContext* enc = s.enc_ctx.get();
    // opts_'s remembered video parameters; null without opts_, and then only enc is changed.
    AVCodecContext* videoSet = opts_ ? opts_->CodecSet(AVMEDIA_TYPE_VIDEO) : nullptr;
    // Bit 1 of video_global_header forces the global header, zero leaves it to the format's flag,
    // and bit 2 adds local headers. Worked: 3 sets both flags, while 2 sets only the local one,
    // since being nonzero it also overrides the format.
    if ((Options.video_global_header & 1) ||
        (Options.video_global_header == 0 && (oc->oformat->flags & AVFMT_GLOBALHEADER))) {
        // Also on the parameter set, so that a remembered "flags" option
        // copied below keeps the bit.
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (videoSet)
            videoSet->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (Options.video_global_header & 2) {
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        if (videoSet)
            videoSet->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    }

    if (s.stream_copy) {
        // Copying needs no encoder settings; only the sample aspect ratio is set, on both the
        // stream and the context.
        const AVRational sar = SampleAspect(Options.frame_aspect_ratio, Options.frame_width, Options.frame_height);
        st->sample_aspect_ratio = sar;
        enc->sample_aspect_ratio = sar;
    } else {
        // A frame rate with a zero part falls back to 25/1.
        AVRational fps = Options.frame_rate.num && Options.frame_rate.den ? Options.frame_rate : AVRational{25, 1};
        // Options go on first, so the time base, frame rate and pixel format are assigned after
        // them.
        if (opts_)
            opts_->ApplyCodecOptions(AVMEDIA_TYPE_VIDEO, enc, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
        // Unless force_fps, the rate snaps to the encoder's nearest listed one: 24 against a list
        // of 25 and 30 becomes 25.
        if (codec && codec->supported_framerates && !Options.force_fps)
            fps = codec->supported_framerates[AV.av_find_nearest_q_idx(fps, codec->supported_framerates)];
        // The time base is one frame: 25/1 fps gives 1/25.
        enc->time_base = av_inv_q(fps);
        enc->framerate = fps;
        enc->pix_fmt = EncoderPixelFormat(codec, enc);
        PlanVideoFrame(of, s);
        if (Options.intra_only)
            enc->gop_size = 0;
        // same_quality alone turns fixed quality on with global_quality 0; a qscale of 2 gives 2
        // times FF_QP2LAMBDA (118), that is 236.
        if (Options.video_qscale || Options.same_quality) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.video_qscale);
        }
        // A matrix left half-filled by a refused option still holds zeros,
        // and the encoder divides by every coefficient.
        for (const auto* m : {&Options.intra_matrix, &Options.inter_matrix})
            for (const uint16_t q : *m)
                if (q < 1 || q > 255)
                    RaiseFmt("Invalid %s: every coefficient must be from 1 to 255",
                             m == &Options.intra_matrix ? "intra_matrix" : "inter_matrix");
        if (!Options.intra_matrix.empty()) {
            // Room for 64 coefficients, one 8x8 matrix, handed to the context.
            enc->intra_matrix = static_cast<uint16_t*>(AV.av_malloc(64 * sizeof(uint16_t)));
            if (!enc->intra_matrix)
                Raise("Not enough memory");
            std::copy(Options.intra_matrix.begin(), Options.intra_matrix.end(), enc->intra_matrix);
        }
        if (!Options.inter_matrix.empty()) {
            enc->inter_matrix = static_cast<uint16_t*>(AV.av_malloc(64 * sizeof(uint16_t)));
            if (!enc->inter_matrix)
                Raise("Not enough memory");
            std::copy(Options.inter_matrix.begin(), Options.inter_matrix.end(), enc->inter_matrix);
        }
        // The context holds the precision as an offset from 8 bits: an option of 10 gives 2.
        enc->intra_dc_precision = Options.intra_dc_precision - 8;
        ParseRcOverride(enc);
        if (Options.do_psnr)
            enc->flags |= AV_CODEC_FLAG_PSNR;
        if (Options.do_pass == 1)
            enc->flags |= AV_CODEC_FLAG_PASS1;
        else if (Options.do_pass == 2)
            enc->flags |= AV_CODEC_FLAG_PASS2;
    }
    EndOutputStream(s);
    // The pixel format option serves one video stream, like the kind's choices that
    // EndOutputStream clears.
    Options.frame_pix_fmt = AV_PIX_FMT_NONE;
}

// Reads video_rc_override_string as groups start,end,q separated by '/', growing enc->rc_override
// by one entry per group. Worked: "0,100,5/101,200,-50" gives frames 0 to 100 at qscale 5, then
// frames 101 to 200 at qscale 0 with quality factor 0.5.
void TCustomFFmpeg::ParseRcOverride(AVCodecContext* enc)
{
    if (Options.video_rc_override_string.empty())
        return;
    const char* p = Options.video_rc_override_string.c_str();
    for (int i = 0; p; ++i) {
        int start = 0, end = 0, q = 0;
        char* next = nullptr;
        start = static_cast<int>(std::strtol(p, &next, 10));
        // start and end must each be followed by a comma; anything after q up to the next '/' is
        // skipped.
        if (*next != ',')
            Raise("error parsing rc_override");
        end = static_cast<int>(std::strtol(next + 1, &next, 10));
        if (*next != ',')
            Raise("error parsing rc_override");
        q = static_cast<int>(std::strtol(next + 1, &next, 10));
        // Growing through av_realloc keeps the earlier entries, and the pointer and count are
        // updated only once it succeeded.
        auto* grown =
            static_cast<RcOverride*>(AV.av_realloc(enc->rc_override, sizeof(RcOverride) * static_cast<size_t>(i + 1)));
        if (!grown)
            Raise("Not enough memory");
        enc->rc_override = grown;
        enc->rc_override_count = i + 1;
        RcOverride& o = grown[i];
        o.start_frame = start;
        o.end_frame = end;
        // A positive q is a fixed qscale; zero or a negative q is a quality factor in percent, so
        // -50 gives 0.5 and 0 gives 0.
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            o.quality_factor = -q / 100.0f;
        }
        p = std::strchr(next, '/');
        if (p)
            ++p;
    }
}

void TCustomFFmpeg::NewAudioStream(TOutputFile& of)
{
    AVFormatContext* oc = of.ctx.get();
    TOutputStreamSetup& s = BeginOutputStream(of, AVMEDIA_TYPE_AUDIO);
    const AVCodec* codec = s.enc;
    AVCodecContext* enc = s.enc_ctx.get();
    // Unlike video, audio has no option for the header and follows only the format's flag.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (opts_)
            opts_->CodecSet(AVMEDIA_TYPE_AUDIO)->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (!s.stream_copy) {
        if (opts_)
            opts_->ApplyCodecOptions(AVMEDIA_TYPE_AUDIO, enc, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
        // Only an audio_qscale above -99999.0 turns fixed quality on, scaled to lambda as for
        // video.
        if (Options.audio_qscale > -99999.0f) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = static_cast<int>(FF_QP2LAMBDA * Options.audio_qscale);
        }
        // Whatever layout the codec options left is released before it is rebuilt from
        // channel_layout and audio_channels.
        AV.av_channel_layout_uninit(&enc->ch_layout);
        AVChannelLayout fromMask{};
        // The mask is used only if it converts and has exactly audio_channels channels; otherwise
        // the default layout for that count is used. Worked: a stereo mask with audio_channels 6
        // gives the default 6-channel layout.
        if (Options.channel_layout &&
            AV.av_channel_layout_from_mask(&fromMask, static_cast<uint64_t>(Options.channel_layout)) == 0 &&
            fromMask.nb_channels == Options.audio_channels)
            enc->ch_layout = fromMask;
        else
            AV.av_channel_layout_default(&enc->ch_layout, Options.audio_channels);
        if (const AVChannelLayout* near = NearestLayout(codec, enc->ch_layout)) {
            LogMessageFmt(this, llInfo, "Channel layout %s unsupported by encoder %s, using %s",
                          LayoutText(enc->ch_layout).c_str(), codec->name, LayoutText(*near).c_str());
            AV.av_channel_layout_uninit(&enc->ch_layout);
            // near points into the encoder's own list, so the context gets its own copy.
            if (AV.av_channel_layout_copy(&enc->ch_layout, near) < 0)
                Raise("Not enough memory");
        }
        enc->sample_fmt = Options.audio_sample_fmt;
        // A sample format the encoder does not list is replaced by the first one it lists.
        if (codec && codec->sample_fmts) {
            const AVSampleFormat* p = codec->sample_fmts;
            while (*p != AV_SAMPLE_FMT_NONE && *p != enc->sample_fmt)
                ++p;
            if (*p == AV_SAMPLE_FMT_NONE)
                enc->sample_fmt = codec->sample_fmts[0];
        }
        enc->sample_rate = Options.audio_sample_rate;
        if (codec && codec->supported_samplerates) {
            int best = 0;
            long bestDist = -1;
            // The nearest listed rate wins, the first on a tie; the list ends at 0. Worked: 44100
            // against 48000 and 32000 has distances 3900 and 12100, so 48000; an asked rate of 0
            // gives the smallest listed rate.
            for (const int* r = codec->supported_samplerates; *r; ++r) {
                const long dist = std::labs(static_cast<long>(*r) - enc->sample_rate);
                if (bestDist < 0 || dist < bestDist) {
                    bestDist = dist;
                    best = *r;
                }
            }
            if (best && best != enc->sample_rate) {
                LogMessageFmt(this, llWarning, "Requested sampling rate unsupported using closest supported (%d)",
                              best);
                enc->sample_rate = best;
            }
        }
        // One tick per sample; a rate of 0 or less gives 1/1, so the denominator is never zero.
        enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : 1};
    }
    EndOutputStream(s);
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile& of)
{
    TOutputStreamSetup& s = BeginOutputStream(of, AVMEDIA_TYPE_SUBTITLE);
    // Subtitle times are kept in microseconds.
    s.enc_ctx->time_base = AVRational{1, AV_TIME_BASE};
    if (!s.stream_copy && opts_)
        opts_->ApplyCodecOptions(AVMEDIA_TYPE_SUBTITLE, s.enc_ctx.get(),
                                 AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_SUBTITLE_PARAM);
    EndOutputStream(s);
}

// Sets up one output from fileName, or writing into stream when given, and returns
// nb_output_files(), or -1 with the reason in FLastErrMsg. Joining several inputs enters join
// mode, after which further calls fail.
int TCustomFFmpeg::OpenOutput(const std::string& fileName, bool join, TStream* stream)
{
    CheckAVLibSet(kEngineLibraries);
    FLastErrMsg.clear();
    // 1.
    if (FJoinMode) {
        FLastErrMsg = "Cannot join more than one output file.";
        return -1;
    }
    if (nb_output_files() >= nb_max_files) {
        FLastErrMsg = Format("max output files %d reached", nb_max_files);
        return -1;
    }
    CheckDiscStandard();
    // 2, 3.
    enable_filter = !Options.vfilters.empty();
    const std::string libName = EncodeLibFileName(fileName);
    const AVOutputFormat* fmt = nullptr;
    // An asked format serves this output only: it is cleared whether found or not, after a copy is
    // kept for the message.
    if (!Options.last_asked_format.empty()) {
        fmt = AV.av_guess_format(Options.last_asked_format.c_str(), nullptr, nullptr);
        const std::string asked = Options.last_asked_format;
        Options.last_asked_format.clear();
        if (!fmt) {
            FLastErrMsg = Format("Requested output format '%s' is not a suitable output format", asked.c_str());
            return -1;
        }
    } else {
        // Without one, the format is guessed from the file name.
        fmt = AV.av_guess_format(nullptr, libName.c_str(), nullptr);
        if (!fmt) {
            FLastErrMsg = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
            return -1;
        }
    }
    // 4. The whole name is kept: muxers that write further files build
    // their names from it, so a shortened one would write elsewhere.
    AVFormatContext* raw = nullptr;
    if (AV.avformat_alloc_output_context2(&raw, fmt, nullptr, libName.c_str()) < 0 || !raw) {
        FLastErrMsg = "avformat_alloc_context failed";
        return -1;
    }
    auto of = std::make_unique<TOutputFile>();
    of->ctx.reset(raw);
    // Muxers that write files of their own (image sequences) open them
    // through the same hooks as ours.
    InstallUnicodeIO(raw);
    of->file_name = fileName;
    AVFormatContext* oc = raw;

    // 5. Which kinds of stream. Audio formats of the current libraries name
    // PNG as their video codec for cover art; that is no video to convert.
    const bool coverArtOnly = fmt->video_codec == AV_CODEC_ID_PNG && fmt->audio_codec != AV_CODEC_ID_NONE;
    // A kind is wanted when the format has a default codec for it, or the user named a codec or
    // asked to copy it.
    bool useVideo = (fmt->video_codec != AV_CODEC_ID_NONE && !coverArtOnly) || !Options.video_codec_name.empty() ||
                    Options.video_stream_copy;
    bool useAudio =
        fmt->audio_codec != AV_CODEC_ID_NONE || !Options.audio_codec_name.empty() || Options.audio_stream_copy;
    bool useSubtitle =
        fmt->subtitle_codec != AV_CODEC_ID_NONE || !Options.subtitle_codec_name.empty() || Options.subtitle_stream_copy;
    if (!input_files.empty()) {
        bool hasVideo = false, hasAudio = false, hasSubtitle = false;
        // With join and more than one input only the first is examined; otherwise a kind in any
        // input suffices. Worked: joining an audio-only file and then a video file drops video,
        // since the first has none.
        const size_t examined = join && input_files.size() > 1 ? 1 : input_files.size();
        for (size_t i = 0; i < examined; ++i) {
            const AVFormatContext* ic = input_files[i].ctx.get();
            for (unsigned j = 0; j < ic->nb_streams; ++j) {
                switch (ic->streams[j]->codecpar->codec_type) {
                case AVMEDIA_TYPE_VIDEO:
                    // A cover picture makes no video: a song stays a song.
                    hasVideo = hasVideo || !IsAttachedPicture(ic->streams[j]);
                    break;
                case AVMEDIA_TYPE_AUDIO:
                    hasAudio = true;
                    break;
                case AVMEDIA_TYPE_SUBTITLE:
                    hasSubtitle = true;
                    break;
                case AVMEDIA_TYPE_DATA:
                case AVMEDIA_TYPE_ATTACHMENT:
                    break;
                default:
                    // Any other stream type fails the whole output.
                    FLastErrMsg = "check_audio_video_sub_inputs fail: invalid codec_type of input file";
                    return -1;
                }
            }
        }
        // The inputs can only remove kinds, never add one the format and options did not want.
        useVideo = useVideo && hasVideo;
        useAudio = useAudio && hasAudio;
        useSubtitle = useSubtitle && hasSubtitle;
    }
    // A disable option removes its kind whatever the format or inputs.
    if (Options.video_disable)
        useVideo = false;
    if (Options.audio_disable)
        useAudio = false;
    if (Options.subtitle_disable)
        useSubtitle = false;

    // 6.
    struct TStep {
        bool use;
        void (TCustomFFmpeg::*make)(TOutputFile&);
        const char* what;
    };
    // Streams are created in this order, so their indexes, and the streamid_map entries they take,
    // follow video, audio, subtitle.
    const TStep steps[] = {{useVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream fail: %s"},
                           {useAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream fail: %s"},
                           {useSubtitle, &TCustomFFmpeg::NewSubtitleStream, "new_subtitle_stream fail: %s"}};
    for (const TStep& step : steps) {
        if (!step.use)
            continue;
        // Only Error is caught and turned into the step's message; a failed step ends the call
        // with -1 and no output added.
        try {
            (this->*step.make)(*of);
        } catch (const Error& e) {
            FLastErrMsg = Format(step.what, e.what());
            return -1;
        }
    }

    // 7. Recording time stamp and metadata, the last pair first.
    if (Options.recording_timestamp) {
        // The time stamp is taken as seconds since the epoch and written in UTC.
        const std::time_t t = static_cast<std::time_t>(Options.recording_timestamp);
        std::tm tm{};
        char iso[64];
        // A moment the calendar cannot write (years past 9999 and the like)
        // is refused rather than written as whatever the buffer held.
        if (!gmtime_r(&t, &tm) || std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%S.000000Z", &tm) == 0 ||
            tm.tm_year + 1900 > 9999 || tm.tm_year + 1900 < 0) {
            FLastErrMsg =
                Format("Invalid recording time stamp: %lld", static_cast<long long>(Options.recording_timestamp));
            return -1;
        }
        AV.av_dict_set(&oc->metadata, "creation_time", iso, 0);
    }
    // Reverse order with av_dict_set replacing existing keys means an earlier pair wins over a
    // later one with the same key, and a creation_time pair replaces the time stamp set above.
    for (auto it = Options.metadata.rbegin(); it != Options.metadata.rend(); ++it)
        AV.av_dict_set(&oc->metadata, it->first.c_str(), it->second.c_str(), 0);
    Options.metadata.clear();

    // 8. The file (an existing one is replaced without asking), or the
    // host's stream.
    if ((fmt->flags & AVFMT_NEEDNUMBER) && !AV.av_filename_number_test(oc->url)) {
        FLastErrMsg = Format("%s: %s", fileName.c_str(), "Number syntax expected in filename");
        return -1;
    }
    if (stream) {
        // A format that opens files of its own would leave the stream empty.
        if (fmt->flags & AVFMT_NOFILE) {
            FLastErrMsg =
                Format("%s: the format '%s' writes files of its own, not into a stream", fileName.c_str(), fmt->name);
            return -1;
        }
        of->io = OpenStreamIO(*stream, true);
        if (!of->io) {
            FLastErrMsg = "Not enough memory";
            return -1;
        }
        oc->pb = of->io.get();
        // The custom IO flag tells the library that pb is not its own to close; CloseIO detaches
        // and frees it.
        oc->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (!(fmt->flags & AVFMT_NOFILE)) {
        // Opening the output empties it: were it an input, the user's file
        // would be gone before a byte is read.
        for (const TInputFile& in : input_files)
            if (!CarriesProtocol(fileName) && platform::SameFile(fileName, in.file_name)) {
                FLastErrMsg = fileName + ": the output would replace its own input file";
                return -1;
            }
        // The context keeps the name the host gave; only the bytes go to the
        // temporary file until the task finished.
        if (FOutputNaming != onInPlace && !CarriesProtocol(fileName))
            of->temp_name = TemporaryOutputName(fileName);
        // The library opens the temporary name when there is one, else the output's own name.
        const int err = OpenOutputIO(oc, of->temp_name.empty() ? libName : EncodeLibFileName(of->temp_name));
        if (err < 0) {
            FLastErrMsg = fileName + ": " + LibErrorText(err);
            return -1;
        }
        of->has_file = true;
    }

    // 9. Muxing parameters.
    oc->max_delay = static_cast<int>(Options.mux_max_delay * 1000000);
    // The delay and preload options are seconds turned into microseconds, so 0.7 gives 700000;
    // preload and loop are set only on muxers that declare them, found through av_opt_find.
    if (oc->priv_data && AV.av_opt_find(oc->priv_data, "preload", nullptr, 0, 0))
        AV.av_opt_set_int(oc->priv_data, "preload", static_cast<int64_t>(Options.mux_preload * 1000000), 0);
    if (oc->priv_data && AV.av_opt_find(oc->priv_data, "loop", nullptr, 0, 0))
        AV.av_opt_set_int(oc->priv_data, "loop", Options.loop_output, 0);
    oc->flags |= AVFMT_FLAG_NONBLOCK;
    if (opts_)
        opts_->ApplyFormatOptions(oc, AV_OPT_FLAG_ENCODING_PARAM);
    // The stream ids served this output; the next one starts from zeros.
    for (int& id : Options.streamid_map)
        id = 0;

    // 10. Join: one output slot per input, all naming this output.
    output_owned.push_back(std::move(of));
    // output_owned owns the file; output_files holds plain pointers, and in join mode the same one
    // several times.
    TOutputFile* added = output_owned.back().get();
    output_files.push_back(added);
    if (join && input_files.size() > 1) {
        FJoinMode = true;
        // Only known positive input durations count, and none known gives -1. Worked: inputs of 10
        // s, unknown and 20 s give 30 s, in AV_TIME_BASE units.
        int64_t sum = 0;
        for (const TInputFile& in : input_files)
            if (in.ctx->duration != AV_NOPTS_VALUE && in.ctx->duration > 0)
                sum += in.ctx->duration;
        FTotalOutputDuration = sum == 0 ? -1 : sum;
        while (output_files.size() < input_files.size())
            output_files.push_back(added);
    }
    return nb_output_files();
}

}  // namespace vexa
