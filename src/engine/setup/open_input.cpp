// Opening the inputs of a task, from files or host streams.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_loader.h"

#include "engine/options/option_values.h"
#include "engine/options/translate.h"
#include "media/ffmpeg_logger.h"
#include "media/stream_facts.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"

namespace vexa {

// Looks up a decoder or encoder by name and checks that it is of the asked media type. Encoder
// names go through TranslateEncoderName first, while messages quote the name as given. Every
// refusal returns null with FLastErrMsg set; nothing here raises.
const AVCodec* TCustomFFmpeg::FindCodec(const std::string& rawName, AVMediaType type, bool encoder)
{
    const char* kind = encoder ? "encoder" : "decoder";
    const std::string name = encoder ? TranslateEncoderName(rawName) : rawName;
    const AVCodec* codec =
        encoder ? AV.avcodec_find_encoder_by_name(name.c_str()) : AV.avcodec_find_decoder_by_name(name.c_str());
    if (!codec) {
        FLastErrMsg = Format("Unknown %s '%s'", kind, rawName.c_str());
        return nullptr;
    }
    if (codec->type != type) {
        FLastErrMsg = Format("Invalid %s type '%s'", kind, rawName.c_str());
        return nullptr;
    }
    if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL) {
        // An experimental codec is refused unless the "strict" option of this media type's codec
        // set is at most FF_COMPLIANCE_EXPERIMENTAL. Without option state, or for a type outside
        // the sets, strict stays FF_COMPLIANCE_NORMAL and the codec is refused.
        int64_t strict = FF_COMPLIANCE_NORMAL;
        if (opts_ && type >= 0 && type < kCodecSetCount)
            AV.av_opt_get_int(opts_->CodecSet(type), "strict", 0, &strict);
        if (strict > FF_COMPLIANCE_EXPERIMENTAL) {
            FLastErrMsg = Format("%s '%s' is experimental and might produce bad results.\r\n"
                                 "Add '-strict experimental' if you want to use it.",
                                 kind, codec->name);
            // The default codec for the same id is offered in the message only when it is not
            // experimental itself.
            const AVCodec* other = encoder ? AV.avcodec_find_encoder(codec->id) : AV.avcodec_find_decoder(codec->id);
            if (other && !(other->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
                FLastErrMsg += Format("\r\nOr use the non experimental %s '%s'.", kind, other->name);
            return nullptr;
        }
    }
    return codec;
}

// Opens one input, from the named file or through custom I/O over the host stream, and appends it
// to input_files. It consumes the per-input option state (asked format, decoder names, program id,
// start time, video channel) and copies the chosen streams' facts into Options for the outputs
// that follow. Expected failures return false with FLastErrMsg set; an unknown format and
// allocation failures raise.
bool TCustomFFmpeg::OpenInput(const std::string& fileName, TStream* stream)
{
    CheckAVLibSet(kEngineLibraries);
    FLastErrMsg.clear();
    if (nb_input_files() >= nb_max_files) {
        FLastErrMsg = Format("max input files %d reached", nb_max_files);
        return false;
    }
    // The decoder names apply to this input only, so every later return clears them.
    auto releaseNames = [this] {
        Options.video_codec_name.clear();
        Options.audio_codec_name.clear();
        Options.subtitle_codec_name.clear();
    };

    // 1. The asked format.
    const AVInputFormat* fileFormat = nullptr;
    // An unknown format name raises rather than returning false. A found one is cleared so that it
    // does not carry over to the next input.
    if (!Options.last_asked_format.empty()) {
        fileFormat = AV.av_find_input_format(Options.last_asked_format.c_str());
        if (!fileFormat)
            RaiseFmt("Unknown input format: \"%s\"", Options.last_asked_format.c_str());
        Options.last_asked_format.clear();
    }

    // 2. Input parameters for formats that cannot tell them themselves.
    FormatContextPtr pending(AV.avformat_alloc_context());
    if (!pending)
        Raise("avformat_alloc_context failed");
    AVDictionary* rawOpts = nullptr;
    DictPtr openOpts;
    auto put = [&rawOpts](const char* key, const std::string& value) {
        AV.av_dict_set(&rawOpts, key, value.c_str(), 0);
    };
    // Sample rate and channels are put in on every open; the remaining entries only when they are
    // set.
    put("sample_rate", std::to_string(Options.audio_sample_rate));
    put("channels", std::to_string(Options.audio_channels));
    if (Options.frame_rate.num > 0 && Options.frame_rate.den > 0)
        put("framerate", Format("%d/%d", Options.frame_rate.num, Options.frame_rate.den));
    if (Options.frame_width > 0 && Options.frame_height > 0)
        put("video_size", Format("%dx%d", Options.frame_width, Options.frame_height));
    if (Options.frame_pix_fmt != AV_PIX_FMT_NONE)
        put("pixel_format", AV.av_get_pix_fmt_name(Options.frame_pix_fmt));
    if (Options.video_channel)
        put("channel", std::to_string(Options.video_channel));
    if (!Options.video_standard.empty())
        put("standard", Options.video_standard);
    if (Options.loop_input)
        put("loop", "1");
    if (opts_)
        opts_->CollectFormatOptions(&rawOpts, AV_OPT_FLAG_DECODING_PARAM);
    // From here openOpts owns the dictionary, so it is freed on every exit path, raises included.
    openOpts.reset(rawOpts);

    // 3. The named decoders.
    const AVCodec* forced[3] = {nullptr, nullptr, nullptr};
    const std::string* names[3] = {&Options.video_codec_name, &Options.audio_codec_name, &Options.subtitle_codec_name};
    const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
    // A named decoder that is missing, of the wrong type or refused as experimental ends the open
    // with FindCodec's message.
    for (int k = 0; k < 3; ++k) {
        if (names[k]->empty())
            continue;
        forced[k] = FindCodec(*names[k], types[k], false);
        if (!forced[k]) {
            releaseNames();
            return false;
        }
    }

    // 4.
    AVFormatContext* raw = pending.get();
    // The forced ids tell the demuxer which decoders to assume. The pgmyuv hack comes last, so it
    // overrides a forced video decoder.
    raw->flags |= AVFMT_FLAG_NONBLOCK;
    if (forced[0])
        raw->video_codec_id = forced[0]->id;
    if (forced[1])
        raw->audio_codec_id = forced[1]->id;
    if (forced[2])
        raw->subtitle_codec_id = forced[2]->id;
    if (Options.pgmyuv_compatibility_hack)
        raw->video_codec_id = AV_CODEC_ID_PGMYUV;

    // 5. Open, from the host's stream when there is one.
    StreamIOPtr io;
    // The AVIO context stays owned by io, which moves into the TInputFile so it lives as long as
    // the format context. The custom I/O flag marks pb as not the library's to close.
    if (stream) {
        io = OpenStreamIO(*stream, false);
        if (!io)
            Raise("Not enough memory");
        raw->pb = io.get();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // The open call owns the context from here on and frees it on failure.
    pending.release();
    // The dictionary is passed raw and taken back after the call, which gets its address and may
    // replace it.
    AVDictionary* o = openOpts.release();
    const int err = OpenInputFile(&raw, EncodeLibFileName(fileName), fileFormat, &o);
    openOpts.reset(o);
    if (err < 0) {
        FLastErrMsg = fileName + ": " + LibErrorText(err);
        releaseNames();
        return false;
    }
    TInputFile in;
    in.io = std::move(io);
    in.ctx.reset(raw);
    in.file_name = fileName;
    AVFormatContext* ic = in.ctx.get();

    // 6. Program selection.
    if (Options.opt_programid) {
        bool found = false;
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            ic->streams[i]->discard = AVDISCARD_ALL;
        for (unsigned i = 0; i < ic->nb_programs; ++i) {
            AVProgram* p = ic->programs[i];
            if (p->id != Options.opt_programid) {
                p->discard = AVDISCARD_ALL;
                continue;
            }
            found = true;
            for (unsigned j = 0; j < p->nb_stream_indexes; ++j)
                ic->streams[p->stream_index[j]]->discard = AVDISCARD_DEFAULT;
        }
        if (!found) {
            FLastErrMsg = "Specified program id not found";
            releaseNames();
            return false;
        }
        Options.opt_programid = 0;
    }

    // 7. Stream information.
    if (FindStreamInfo(ic, nullptr) < 0 && Options.verbose >= 0) {
        FLastErrMsg = Format("%s: could not find codec parameters", fileName.c_str());
        LogMessage(this, llVerbose, FLastErrMsg);
        releaseNames();
        return false;
    }

    // 8. Seek.
    int64_t timestamp = Options.start_time;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp += ic->start_time;
    if (Options.start_time != 0) {
        if (AV.av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && Options.verbose > 0)
            LogMessageFmt(this, llVerbose, "%s: could not seek to position %0.3f", fileName.c_str(),
                          static_cast<double>(timestamp) / AV_TIME_BASE);
        Options.start_time = 0;
    }

    // 9. Streams. The option state takes the facts of the streams a
    // conversion maps when nothing names one; a cover picture is no video.
    const int bestVideo = BestStreamIndex(ic, AVMEDIA_TYPE_VIDEO);
    const int bestAudio = BestStreamIndex(ic, AVMEDIA_TYPE_AUDIO);
    in.codecs.resize(ic->nb_streams);
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        const AVCodecParameters* par = st->codecpar;
        TInputCodec& ic_codec = in.codecs[i];
        // kindIndex selects the forced-decoder slot and decides whether a decoder context is made.
        // Data and attachment streams get none, so dec stays null for them, and any other type
        // raises.
        const int kindIndex = par->codec_type == AVMEDIA_TYPE_VIDEO      ? 0
                              : par->codec_type == AVMEDIA_TYPE_AUDIO    ? 1
                              : par->codec_type == AVMEDIA_TYPE_SUBTITLE ? 2
                                                                         : -1;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
        case AVMEDIA_TYPE_AUDIO:
        case AVMEDIA_TYPE_SUBTITLE:
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
            break;
        default:
            Raise("invalid codec_type");
        }
        if (kindIndex >= 0) {
            // A forced decoder replaces the one found by codec id for every stream of its kind.
            ic_codec.dec = forced[kindIndex] ? forced[kindIndex] : AV.avcodec_find_decoder(par->codec_id);
            ic_codec.dec_ctx.reset(AV.avcodec_alloc_context3(ic_codec.dec));
            if (!ic_codec.dec_ctx)
                Raise("avcodec_alloc_context3 failed");
            AV.avcodec_parameters_to_context(ic_codec.dec_ctx.get(), par);
            ic_codec.dec_ctx->pkt_timebase = st->time_base;
        }
        AVCodecContext* dec = ic_codec.dec_ctx.get();
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
            if (opts_)
                opts_->ApplyCodecOptions(AVMEDIA_TYPE_VIDEO, dec, AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
            if (Options.me_threshold)
                dec->export_side_data |= AV_CODEC_EXPORT_DATA_MVS;
            st->discard = Options.video_disable ? AVDISCARD_ALL : static_cast<AVDiscard>(Options.video_discard);
            // When no best video index is found, every video stream that is not an attached
            // picture overwrites the facts below, so the last one wins. Otherwise only the stream
            // at that index does.
            if (bestVideo < 0 ? IsAttachedPicture(st) : static_cast<int>(i) != bestVideo)
                break;
            Options.frame_width = par->width;
            Options.frame_height = par->height;
            const AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            // The sample aspect comes from the stream, else from the codec parameters, and the
            // display aspect is that times width over height. For example, 720x576 at 16/15 gives
            // 1.333. With no size and no sample aspect, 4:3 is assumed.
            double ratio = sar.num && sar.den ? av_q2d(sar) : 0.0;
            if (Options.frame_width && Options.frame_height)
                Options.frame_aspect_ratio =
                    static_cast<float>((ratio ? ratio : 1.0) * Options.frame_width / Options.frame_height);
            else if (ratio == 0)
                Options.frame_aspect_ratio = 4.0f / 3.0f;
            // AV_PIX_FMT_NONE is stored as format 0, which keeps step 2's "pixel_format" entry for
            // the next input.
            Options.frame_pix_fmt = par->format == AV_PIX_FMT_NONE ? static_cast<AVPixelFormat>(0)
                                                                   : static_cast<AVPixelFormat>(par->format);
            // The facts now come from the input, so the asked flags and the shape are reset.
            // input_aspect_ratio is kept before lowres shrinks the size; lowres 1 turns 720x576
            // into 360x288, which leaves the aspect unchanged.
            Options.frame_size_asked = Options.frame_aspect_asked = Options.frame_pix_fmt_asked = false;
            Options.frame_shape = 0;
            Options.input_aspect_ratio = Options.frame_aspect_ratio;
            Options.input_rotation = StreamRotation(st);
            if (dec->lowres) {
                Options.frame_width >>= dec->lowres;
                Options.frame_height >>= dec->lowres;
            }
            const AVRational rfps = st->r_frame_rate;
            const AVRational cfps = st->avg_frame_rate;
            if (cfps.num && cfps.den && rfps.den && av_cmp_q(cfps, rfps) != 0 && Options.verbose >= 0)
                LogMessageFmt(this, llInfo,
                              "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
                              "%2.2f (%d/%d)",
                              static_cast<int>(i), av_q2d(cfps), cfps.num, cfps.den, av_q2d(rfps), rfps.num, rfps.den);
            // The container rate is kept even when the average rate differs; the difference is
            // only logged.
            Options.frame_rate = rfps;
            break;
        }
        case AVMEDIA_TYPE_AUDIO:
            if (opts_)
                opts_->ApplyCodecOptions(AVMEDIA_TYPE_AUDIO, dec, AV_OPT_FLAG_DECODING_PARAM | AV_OPT_FLAG_AUDIO_PARAM);
            if (Options.audio_disable)
                st->discard = AVDISCARD_ALL;
            // As with video, a missing best audio index lets each audio stream overwrite these
            // facts. The channel layout is 0 unless the stream uses native channel order.
            if (bestAudio >= 0 && static_cast<int>(i) != bestAudio)
                break;
            Options.channel_layout =
                par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<int64_t>(par->ch_layout.u.mask) : 0;
            Options.audio_channels = par->ch_layout.nb_channels;
            Options.audio_sample_rate = par->sample_rate;
            Options.audio_sample_fmt = static_cast<AVSampleFormat>(par->format);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (Options.subtitle_disable)
                st->discard = AVDISCARD_ALL;
            break;
        default:
            break;
        }
    }

    // 10. Expected duration.
    if (ic->duration != AV_NOPTS_VALUE && ic->duration > FTotalOutputDuration)
        FTotalOutputDuration = ic->duration;

    // 11.
    in.ts_offset = Options.input_ts_offset - (Options.copy_ts ? 0 : timestamp);
    if (static_cast<size_t>(nb_input_files()) < Options.input_files_ts_scale.size())
        in.ts_scale = Options.input_files_ts_scale[static_cast<size_t>(nb_input_files())];
    if (Options.verbose >= 0)
        AV.av_dump_format(ic, nb_input_files(), fileName.c_str(), 0);
    input_files.push_back(std::move(in));
    // The video channel is reset only here, on success, along with the decoder names.
    Options.video_channel = 0;
    releaseNames();
    return true;
}

}  // namespace vexa
