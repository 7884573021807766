// Setting up a conversion: stream mapping, codec parameters, encoders and
// decoders, metadata, chapters and headers; and freeing it all again.
#include "engine/custom_ffmpeg.h"

#include "media/ffmpeg_loader.h"

#include "engine/options/option_values.h"
#include "engine/setup/stream_tags.h"
#include "media/ffmpeg_logger.h"
#include "media/stream_facts.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

const char* KindOf(const AVStream* st)
{
    // Gives the media kind's name, used in log and error messages.
    return MediaKindName(st->codecpar->codec_type);
}

// Looks through every program carrying the given id for the stream index. It returns false when no
// program has that id.
bool InProgram(const AVFormatContext* ic, int programId, int streamIndex)
{
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
        const AVProgram* prog = ic->programs[p];
        if (prog->id != programId)
            continue;
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
            if (static_cast<int>(prog->stream_index[k]) == streamIndex)
                return true;
    }
    return false;
}

// Pictures turned upright say nothing more of turning; pictures kept as
// stored (stream copy, "autorotate" off) keep the input's turn where the
// output format can store one.
void KeepOrientation(const AVStream& in, TOutputStreamSetup& s)
{
    // A turn being applied means the pictures come out upright, so the stream's "rotate" tag is
    // removed.
    if (s.rotation != 0) {
        AV.av_dict_set(&s.st->metadata, "rotate", nullptr, 0);
        return;
    }
    // Otherwise the input's turn is written as a display matrix, but only when the output stream
    // has none yet. A turn of 0 writes nothing.
    const int turn = StreamRotation(&in);
    size_t size = 0;
    if (turn != 0 && !AV.av_stream_get_side_data(s.st, AV_PKT_DATA_DISPLAYMATRIX, &size) &&
        !SetStreamRotation(s.st, turn))
        Raise("Not enough memory");
}

// Adds x264's look-ahead thread count to its parameters unless the user's
// own parameters name one.
void GiveLookaheadThreads(AVCodecContext* enc, int threads)
{
    // A thread count of 0 or less, or an encoder without private options, leaves the parameters
    // untouched.
    if (threads <= 0 || !enc->priv_data)
        return;
    std::string params, opts;
    OptionValueText(enc->priv_data, "x264-params", params);
    OptionValueText(enc->priv_data, "x264opts", opts);
    // Both option texts are searched for either spelling, so any thread setting the user gave
    // wins.
    for (const std::string& given : {params, opts})
        if (given.find("lookahead-threads") != std::string::npos ||
            given.find("lookahead_threads") != std::string::npos)
            return;
    const std::string ours = "lookahead-threads=" + std::to_string(threads);
    // Appended with ':' after existing parameters: "ref=3" with 2 threads becomes
    // "ref=3:lookahead-threads=2".
    AV.av_opt_set(enc->priv_data, "x264-params", (params.empty() ? ours : params + ":" + ours).c_str(), 0);
}

}  // namespace

void TCustomFFmpeg::FreeConversionState()
{
    // Clears the stream and file tables and the subtitle buffer. PrepareTranscode calls this
    // first, so a repeated run starts empty.
    ost_table.clear();
    ist_table.clear();
    file_table.clear();
    Fbit_buffer.reset();
    Fbit_buffer_size = 0;
}

void TCustomFFmpeg::FreeFiles()
{
    // Outputs first: their streams may point at nothing of the inputs, but
    // their codecs must be gone before the inputs' decoders are.
    output_files.clear();
    // Each output's streams, IO and context are closed before its file is judged, so the size read
    // below is the size on disk.
    for (auto& of : output_owned) {
        if (!of || !of->ctx)
            continue;
        of->streams.clear();
        of->CloseIO();
        of->ctx.reset();
        // Writes that went to a temporary name: the temporary file is removed unless the
        // conversion finished, the output was not discarded, and PlaceFinishedOutput succeeded.
        // The output's own name is never touched on this path.
        if (of->has_file && !of->temp_name.empty()) {
            // Only a finished conversion's file ever bears the output's name.
            if (!FFinished.load() || of->discard || !PlaceFinishedOutput(*of))
                std::remove(of->temp_name.c_str());
            continue;
        }
        // Nothing was ever written: no empty file is left behind.
        if (of->has_file && (of->discard || platform::FileSize(of->file_name) == 0))
            std::remove(of->file_name.c_str());
    }
    output_owned.clear();
    input_files.clear();
}

void TCustomFFmpeg::CloseCodecs()
{
    // The encoder's stats_in pointer is cleared before the stats buffer it points into is freed,
    // and the context is closed last.
    for (TCodecItem& item : open_encoders) {
        if (item.ctx && *item.ctx)
            (*item.ctx)->stats_in = nullptr;
        if (item.stats)
            item.stats->reset();
        if (item.ctx)
            item.ctx->reset();  // closes under the codec lock
    }
    open_encoders.clear();
    // Decoders close only after all encoders.
    for (TCodecItem& item : open_decoders)
        if (item.ctx)
            item.ctx->reset();
    open_decoders.clear();
}

void TCustomFFmpeg::CreateInputStreams()
{
    // Flattens every input file's streams into ist_table. file_table[i].ist_index is the offset of
    // file i's first stream. Example: files with 2 and 3 streams get offsets 0 and 2, so stream
    // #1.2 sits at index 4.
    file_table.assign(input_files.size(), TAVInputFile{});
    ist_table.clear();
    for (size_t i = 0; i < input_files.size(); ++i) {
        AVFormatContext* ic = input_files[i].ctx.get();
        file_table[i].ist_index = static_cast<int>(ist_table.size());
        file_table[i].nb_streams = static_cast<int>(ic->nb_streams);
        for (unsigned k = 0; k < ic->nb_streams; ++k) {
            auto ist = std::make_unique<TAVInputStream>();
            ist->file_index = static_cast<int>(i);
            ist->index = static_cast<int>(k);
            ist->st = ic->streams[k];
            // Points into input_files[i].codecs, so those vectors must not be resized while the
            // table is in use.
            ist->codec = &input_files[i].codecs[k];
            // With rate emulation, each stream records its start time.
            if (Options.rate_emu)
                ist->start = AV.av_gettime();
            ist_table.push_back(std::move(ist));
        }
    }
}

// First checks that every output has streams and that the map count fits. Then it walks output
// streams in file and stream order, taking each source from the n-th map or from an automatic
// choice. It sets the sync stream, the mapped flag and the flat source_index.
void TCustomFFmpeg::MapOutputStreams()
{
    int nb_ostreams = 0;
    for (size_t slot = 0; slot < output_files.size(); ++slot) {
        AVFormatContext* oc = output_files[slot]->ctx.get();
        // An output with no streams is dumped and rejected, with a hint drawn from what the inputs
        // hold.
        if (oc->nb_streams == 0) {
            AV.av_dump_format(oc, static_cast<int>(slot), DecodeLibFileName(oc->url ? oc->url : "").c_str(), 1);
            // Mostly a sound format given a clip without sound: say so.
            bool sound = false, picture = false;
            for (const TInputFile& in : input_files)
                for (unsigned k = 0; in.ctx && k < in.ctx->nb_streams; ++k) {
                    sound = sound || in.ctx->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
                    picture = picture || in.ctx->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
                }
            // No audio in any input gives the sound hint. Audio but no video gives the picture
            // hint. Both present gives none.
            const char* why = !sound ? " (the input has no sound)" : !picture ? " (the input has no picture)" : "";
            RaiseFmt("Output file #%d does not contain any stream%s", static_cast<int>(slot), why);
        }
        nb_ostreams += static_cast<int>(oc->nb_streams);
    }
    // Maps are counted against all output streams together: outputs with 2 and 1 streams need 3
    // maps.
    if (!Options.stream_maps.empty() && static_cast<int>(Options.stream_maps.size()) != nb_ostreams)
        Raise("Number of stream maps must match number of output streams");

    // Returns null for an out-of-range file or stream, and otherwise finds the stream through the
    // file's offset in the flat table.
    auto findIst = [this](int file, int stream) -> TAVInputStream* {
        if (file < 0 || file >= static_cast<int>(file_table.size()) || stream < 0 ||
            stream >= file_table[static_cast<size_t>(file)].nb_streams)
            return nullptr;
        return ist_table[static_cast<size_t>(file_table[static_cast<size_t>(file)].ist_index + stream)].get();
    };

    // Within each file, the stream the library ranks first for a kind; it
    // stands for the one that showed the most frames while probing.
    auto bestOfFile = [this](int file, AVMediaType type) {
        return BestStreamIndex(input_files[static_cast<size_t>(file)].ctx.get(), type);
    };
    // A cover picture is never the video of a conversion unless a map says so.
    auto candidate = [](const TAVInputStream& ist, AVMediaType type) {
        // A discarded stream or one of another kind never qualifies.
        return ist.st->discard != AVDISCARD_ALL && ist.st->codecpar->codec_type == type &&
               !(type == AVMEDIA_TYPE_VIDEO && IsAttachedPicture(ist.st));
    };

    // A running index over all output streams, in the same order as the count above, selecting the
    // matching map.
    size_t n = 0;
    for (size_t slot = 0; slot < output_files.size(); ++slot) {
        TOutputFile& of = *output_files[slot];
        for (size_t k = 0; k < of.streams.size(); ++k, ++n) {
            auto ost = std::make_unique<TAVOutputStream>();
            ost->file_index = static_cast<int>(slot);
            ost->index = static_cast<int>(k);
            ost->setup = of.streams[k].get();
            ost->st = ost->setup->st;
            const AVMediaType type = ost->setup->type;
            TAVInputStream* ist = nullptr;
            // An explicit map needs an existing source and an existing, non-discarded sync stream
            // of any kind, plus a source of the output's kind. The mapped flag is not checked
            // here, so one input can feed several outputs.
            if (!Options.stream_maps.empty()) {
                const TStreamMap& m = Options.stream_maps[n];
                ist = findIst(m.file_index, m.stream_index);
                if (!ist)
                    RaiseFmt("Could not find input stream #%d.%d", m.file_index, m.stream_index);
                TAVInputStream* sync = findIst(m.sync_file_index, m.sync_stream_index);
                if (!sync || sync->st->discard == AVDISCARD_ALL)
                    RaiseFmt("Could not find sync stream #%d.%d", m.sync_file_index, m.sync_stream_index);
                if (ist->st->codecpar->codec_type != type)
                    RaiseFmt("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.file_index, m.stream_index,
                             KindOf(ist->st), static_cast<int>(slot), static_cast<int>(k), MediaKindName(type));
                ost->sync_ist = sync;
            } else {
                // Automatic choice takes unmapped candidates only, limited to the chosen program
                // and, in join mode, to the input with the same index as the output. A score of 1
                // marks the file's best stream, and the strict > keeps the first of equal scores.
                // Example: audio streams 1 and 2 with 2 best gives 1, then 2.
                int bestScore = -1;
                for (auto& cand : ist_table) {
                    if (cand->mapped || !candidate(*cand, type))
                        continue;
                    if (Options.opt_programid &&
                        !InProgram(input_files[static_cast<size_t>(cand->file_index)].ctx.get(), Options.opt_programid,
                                   cand->index))
                        continue;
                    if (FJoinMode && cand->file_index != static_cast<int>(slot))
                        continue;
                    const int score = bestOfFile(cand->file_index, type) == cand->index ? 1 : 0;
                    if (score > bestScore) {
                        bestScore = score;
                        ist = cand.get();
                    }
                }
                // Fallback: when nothing unmapped fits and neither a program nor join mode limits
                // the choice, already-mapped streams are allowed. The last matching stream in the
                // table wins.
                if (!ist && !Options.opt_programid && !FJoinMode) {
                    for (auto& cand : ist_table)
                        if (candidate(*cand, type))
                            ist = cand.get();
                }
                if (!ist)
                    RaiseFmt("Could not find input stream matching output stream #%d.%d (%s)", static_cast<int>(slot),
                             static_cast<int>(k), MediaKindName(type));
                // Without a map, the source is also its own sync stream.
                ost->sync_ist = ist;
            }
            ist->mapped = true;
            // The flat index into ist_table, built from the file's offset.
            ost->source_index = file_table[static_cast<size_t>(ist->file_index)].ist_index + ist->index;
            ost->show_fps = true;
            ost_table.push_back(std::move(ost));
        }
    }
}

// For each output stream, copies tags and orientation. It then either copies the input's
// parameters for stream copy, or prepares encoding with a sample FIFO, crop, scaler or filter
// graph, and pass logs. It also sizes a shared buffer, which is allocated only if some subtitle
// stream is encoded.
void TCustomFFmpeg::SetupOutputCodecs()
{
    // Starts at 256 KiB. Video streams can only raise it.
    Fbit_buffer_size = 1024 * 256;
    for (size_t i = 0; i < ost_table.size(); ++i) {
        TAVOutputStream& ost = *ost_table[i];
        TAVInputStream& ist = *ist_table[static_cast<size_t>(ost.source_index)];
        TOutputStreamSetup& s = *ost.setup;
        AVStream* st = ost.st;
        AVFormatContext* oc = output_files[static_cast<size_t>(ost.file_index)]->ctx.get();
        const AVCodecParameters* ipar = ist.st->codecpar;
        // Join segments share one output stream: the first segment sets it up.
        const bool firstSegment = !FJoinMode || ost.file_index == 0;
        if (firstSegment) {
            CopyInputStreamTags(st, ist.st, s.stream_copy);
            if (s.type == AVMEDIA_TYPE_VIDEO)
                KeepOrientation(*ist.st, s);
        }

        if (s.stream_copy) {
            // With audio copy, any volume other than 256 is rejected.
            if (s.type == AVMEDIA_TYPE_AUDIO && Options.audio_volume != 256)
                Raise("-acodec copy and -vol are incompatible (frames are not decoded)");
            if (s.type == AVMEDIA_TYPE_VIDEO) {
                if (FOnCustomHook)
                    Raise("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
                if (!Options.frame_hooks->Empty())
                    Raise("-vcodec copy and -vhook are incompatible (frames are not decoded)");
                if (PostHooks() != 0)
                    Raise("-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            }
            // Later join segments still pass the checks above but change no parameters.
            if (!firstSegment)
                continue;
            // The extradata plus its padding must fit in an int.
            if (static_cast<uint64_t>(ipar->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX)
                Raise("icodec.extradata_size is invalid (too large)");
            // Copying parameters overwrites the aspect. An aspect already set on the output wins;
            // otherwise the input's is used.
            const AVRational keepSar = st->sample_aspect_ratio;
            if (AV.avcodec_parameters_copy(st->codecpar, ipar) < 0)
                Raise("Not enough memory");
            // The input's tag only when the output format maps it to the same codec.
            const AVCodecTag* const* tags = oc->oformat->codec_tag;
            // The input's tag is cleared when the format's table maps it to another codec while
            // having a tag of its own for this codec. The tag is then left to the format.
            if (tags && AV.av_codec_get_id(tags, ipar->codec_tag) != ipar->codec_id &&
                AV.av_codec_get_tag(tags, ipar->codec_id) > 0)
                st->codecpar->codec_tag = 0;
            AVRational ctb = ist.st->time_base;
            // A frame-rate time base replaces an input time base finer than 1/1000 when it is
            // coarser. For example, 1/90000 with 25/1 gives 1/25, while 1/1000 is kept.
            if (ipar->codec_type == AVMEDIA_TYPE_VIDEO && ist.st->r_frame_rate.num > 0) {
                const AVRational frameTb = av_inv_q(ist.st->r_frame_rate);
                if (av_q2d(frameTb) > av_q2d(ist.st->time_base) && av_q2d(ist.st->time_base) < 1.0 / 1000)
                    ctb = frameTb;
            }
            st->time_base = ctb;
            if (s.type == AVMEDIA_TYPE_VIDEO) {
                const AVRational sar = keepSar.num ? keepSar : ist.st->sample_aspect_ratio;
                st->sample_aspect_ratio = sar;
                st->codecpar->sample_aspect_ratio = sar;
                st->avg_frame_rate = ist.st->avg_frame_rate;
            }
            continue;
        }

        AVCodecContext* enc = s.enc_ctx.get();
        ost.encoding_needed = true;
        ist.decoding_needed = true;
        if (s.type == AVMEDIA_TYPE_AUDIO) {
            // An unknown sample format counts as S16 and unknown channels count as 1, with room
            // for 1024 samples.
            ost.fifo.reset(
                AV.av_audio_fifo_alloc(enc->sample_fmt == AV_SAMPLE_FMT_NONE ? AV_SAMPLE_FMT_S16 : enc->sample_fmt,
                                       enc->ch_layout.nb_channels > 0 ? enc->ch_layout.nb_channels : 1, 1024));
            if (!ost.fifo)
                Raise("Not enough memory");
        } else if (s.type == AVMEDIA_TYPE_VIDEO) {
            // A stream whose pictures were never seen (a file holding its
            // headers only) has no format to scale or filter from.
            if (enc->pix_fmt == AV_PIX_FMT_NONE || ipar->format == AV_PIX_FMT_NONE || ipar->width <= 0 ||
                ipar->height <= 0)
                Raise("Video pixel format is unknown, stream cannot be encoded");
            // Current and original bands both start from the options.
            ost.topBand = ost.original_topBand = Options.frame_topBand;
            ost.bottomBand = ost.original_bottomBand = Options.frame_bottomBand;
            ost.leftBand = ost.original_leftBand = Options.frame_leftBand;
            ost.rightBand = ost.original_rightBand = Options.frame_rightBand;
            ost.video_crop =
                Options.frame_topBand || Options.frame_bottomBand || Options.frame_leftBand || Options.frame_rightBand;
            // The size after cropping: 720x576 with top and bottom bands of 8 gives 720x560.
            const int srcW = ipar->width - (Options.frame_leftBand + Options.frame_rightBand);
            const int srcH = ipar->height - (Options.frame_topBand + Options.frame_bottomBand);
            // Any difference in size or pixel format needs resampling.
            ost.video_resample = enc->width != srcW || enc->height != srcH || enc->pix_fmt != ipar->format;
            ost.original_width = ipar->width;
            ost.original_height = ipar->height;
            ost.resample_width = srcW;
            ost.resample_height = srcH;
            ost.resample_pix_fmt = ipar->format;
            // The filter graph crops and scales itself.
            const bool graph = enable_filter || NeedsFilterGraph(s);
            if (ost.video_resample && !graph)
                OpenScaler(ost, srcW, srcH, static_cast<AVPixelFormat>(ipar->format));
            if (graph)
                ConfigureFilters(ist, ost);
        }

        // The stream's index in ost_table names its log file, so both passes must map streams in
        // the same order.
        if (firstSegment && (enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)))
            SetupPassLog(ost, static_cast<int>(i));
        if (s.type == AVMEDIA_TYPE_VIDEO) {
            // Computed in 64 bits and capped at INT_MAX. For example, 1920x1080 needs
            // 1920*1080*6+200 = 12,441,800 bytes.
            const int64_t need = static_cast<int64_t>(enc->width) * enc->height * 6 + 200;
            if (need > Fbit_buffer_size)
                Fbit_buffer_size = need > INT_MAX ? INT_MAX : static_cast<int>(need);
        }
    }
    // Only subtitle encoding writes into a buffer of ours.
    bool subtitles = false;
    for (const auto& ost : ost_table)
        subtitles = subtitles || (ost->encoding_needed && ost->setup->type == AVMEDIA_TYPE_SUBTITLE);
    // With no subtitle encoding, the size drops to 0 and no buffer is allocated.
    if (!subtitles) {
        Fbit_buffer_size = 0;
        return;
    }
    Fbit_buffer.reset(static_cast<uint8_t*>(AV.av_malloc(static_cast<size_t>(Fbit_buffer_size))));
    if (!Fbit_buffer)
        RaiseFmt("Cannot allocate %d bytes output buffer", Fbit_buffer_size);
}

void TCustomFFmpeg::DumpStreamMapping()
{
    // A negative verbosity prints no mapping.
    if (Options.verbose < 0)
        return;
    LogMessage(this, llVerbose, "Stream mapping:");
    for (const auto& ost : ost_table) {
        const TAVInputStream& ist = *ist_table[static_cast<size_t>(ost->source_index)];
        std::string line = Format("  Stream #%d.%d -> #%d.%d (%s)", ist.file_index, ist.index, ost->file_index,
                                  ost->index, KindOf(ist.st));
        // The sync stream is shown only when it differs from the source.
        if (ost->sync_ist && ost->sync_ist != &ist)
            line += Format(" [sync #%d.%d (%s)]", ost->sync_ist->file_index, ost->sync_ist->index,
                           KindOf(ost->sync_ist->st));
        LogMessage(this, llVerbose, line);
    }
}

void TCustomFFmpeg::FailAfterDump(const std::string& message)
{
    // Logs the mapping so far before raising the message.
    DumpStreamMapping();
    Raise(message);
}

// Text subtitle encoders need the style header their decoder makes when it
// opens, so that decoder opens ahead of the others.
void TCustomFFmpeg::TakeSubtitleHeader(TAVInputStream& ist, AVCodecContext& enc)
{
    // Opens the decoder now if it is not open yet. The later decoder loop skips it through its
    // opened flag.
    if (!ist.codec->opened)
        OpenDecoder(ist);
    const AVCodecContext* dec = ist.codec->dec_ctx.get();
    // A decoder without a style header leaves the encoder without one.
    if (!dec->subtitle_header || dec->subtitle_header_size <= 0)
        return;
    // One zeroed byte more than the header, so the copied text ends with a terminator.
    enc.subtitle_header = static_cast<uint8_t*>(AV.av_mallocz(static_cast<size_t>(dec->subtitle_header_size) + 1));
    if (!enc.subtitle_header)
        Raise("Not enough memory");
    std::memcpy(enc.subtitle_header, dec->subtitle_header, static_cast<size_t>(dec->subtitle_header_size));
    enc.subtitle_header_size = dec->subtitle_header_size;
}

void TCustomFFmpeg::OpenDecoder(TAVInputStream& ist)
{
    TInputCodec& c = *ist.codec;
    // The chosen decoder wins. Otherwise the decoder is looked up by codec id.
    const AVCodec* codec = c.dec ? c.dec : AV.avcodec_find_decoder(ist.st->codecpar->codec_id);
    // A missing decoder or context is logged and raised after dumping the mapping.
    if (!codec || !c.dec_ctx) {
        const std::string msg =
            Format("Decoder (codec id %d) not found for input stream #%d.%d (%s)",
                   static_cast<int>(ist.st->codecpar->codec_id), ist.file_index, ist.index, KindOf(ist.st));
        LogMessage(this, llError, msg);
        FailAfterDump(msg);
    }
    c.dec_ctx->thread_count = DecoderThreads();
    if (OpenCodec(c.dec_ctx.get(), codec, nullptr) < 0) {
        const std::string msg = Format("Error while opening decoder for input stream #%d.%d (%s)", ist.file_index,
                                       ist.index, KindOf(ist.st));
        LogMessage(this, llError, msg);
        FailAfterDump(msg);
    }
    c.opened = true;
    // Registered without a stats buffer, so that CloseCodecs closes it.
    open_decoders.push_back(TCodecItem{&c.dec_ctx, nullptr});
}

void TCustomFFmpeg::OpenEncodersAndDecoders()
{
    // Encoders open first, so that subtitle encoders can open their source decoder early. The
    // decoders still needed open next, and bitstream filters are set up last from each stream's
    // final parameters.
    for (auto& ostp : ost_table) {
        TAVOutputStream& ost = *ostp;
        if (!ost.encoding_needed)
            continue;
        // Join segments share the streams; the first segment opens them.
        if (FJoinMode && ost.file_index > 0)
            continue;
        TOutputStreamSetup& s = *ost.setup;
        // Only when the encoder has no style header yet.
        if (s.type == AVMEDIA_TYPE_SUBTITLE && !s.enc_ctx->subtitle_header)
            TakeSubtitleHeader(*ist_table[static_cast<size_t>(ost.source_index)], *s.enc_ctx);
        const AVCodec* codec = s.enc ? s.enc : AV.avcodec_find_encoder(s.enc_ctx->codec_id);
        if (!codec) {
            const std::string msg =
                Format("Encoder (codec id %d) not found for output stream #%d.%d (%s)",
                       static_cast<int>(s.enc_ctx->codec_id), ost.file_index, ost.index, MediaKindName(s.type));
            LogMessage(this, llError, msg);
            FailAfterDump(msg);
        }
        s.enc_ctx->thread_count = CodecThreads(codec);
        GiveLookaheadThreads(s.enc_ctx.get(), LookaheadThreads(codec));
        std::string reason;
        int opened = 0;
        {
            // Library messages are captured only while the encoder opens. The last line is taken
            // before the capture ends.
            TLibraryErrorCapture capture;
            opened = OpenCodec(s.enc_ctx.get(), codec, nullptr);
            reason = capture.Line();
        }
        if (opened < 0) {
            // The library's own words say what the parameters could not.
            if (reason.empty()) {
                char text[AV_ERROR_MAX_STRING_SIZE] = "";
                AV.av_strerror(opened, text, sizeof text);
                reason = text;
            }
            const std::string msg =
                Format("Error while opening encoder for output stream #%d.%d (%s) - maybe incorrect parameters such as "
                       "bit_rate, rate, width or height. Please check error log message to find out more detail "
                       "information. Reason: %s",
                       ost.file_index, ost.index, MediaKindName(s.type), reason.c_str());
            LogMessage(this, llError, msg);
            FailAfterDump(msg);
        }
        // Registered with its stats buffer, which CloseCodecs releases after clearing stats_in.
        open_encoders.push_back(TCodecItem{&s.enc_ctx, &s.stats_in});
        s.enc = codec;
        // The stream takes the opened encoder's parameters, including any extradata it produced.
        AV.avcodec_parameters_from_context(s.st->codecpar, s.enc_ctx.get());
        // The encoder's buffer model goes with the stream: a program stream
        // announces the decoder buffer from it, which the disc standards fix.
        for (int k = 0; k < s.enc_ctx->nb_coded_side_data; ++k) {
            const AVPacketSideData& side = s.enc_ctx->coded_side_data[k];
            uint8_t* copy = AV.av_stream_new_side_data(s.st, side.type, side.size);
            if (!copy)
                Raise("Not enough memory");
            std::memcpy(copy, side.data, side.size);
        }
        // The stream's time base and frame rate come from the encoder.
        s.st->time_base = s.enc_ctx->time_base;
        if (s.type == AVMEDIA_TYPE_VIDEO)
            s.st->avg_frame_rate = s.enc_ctx->framerate;
        // Adds up all encoders' extradata sizes.
        extra_size += s.enc_ctx->extradata_size;
    }
    // Opens every decoder still needed that was not opened early for a subtitle header.
    for (auto& istp : ist_table)
        if (istp->decoding_needed && !istp->codec->opened)
            OpenDecoder(*istp);
    // Bitstream filters take the stream's final parameters.
    for (size_t f = 0; f < output_owned.size(); ++f) {
        for (size_t k = 0; k < output_owned[f]->streams.size(); ++k) {
            TOutputStreamSetup* s = output_owned[f]->streams[k].get();
            AVCodecParameters* par = s->st->codecpar;
            AVRational tb = s->st->time_base;
            // Each filter takes the previous filter's output parameters and time base. The first
            // takes the stream's own.
            for (BsfPtr& bsf : s->bsfs) {
                AV.avcodec_parameters_copy(bsf->par_in, par);
                bsf->time_base_in = tb;
                if (AV.av_bsf_init(bsf.get()) < 0)
                    FailAfterDump(Format("Error initializing bitstream filter %s for output stream #%d.%d (%s)",
                                         bsf->filter->name, static_cast<int>(f), static_cast<int>(k),
                                         MediaKindName(s->type)));
                par = bsf->par_out;
                tb = bsf->time_base_out;
            }
        }
    }
}

void TCustomFFmpeg::CopyMetadataAndChapters()
{
    // Each input's timing state is reset before a conversion starts.
    for (auto& istp : ist_table) {
        istp->pts = 0;
        istp->next_pts = AV_NOPTS_VALUE;
        istp->is_start = true;
    }
    // Each map is checked against the file counts, then copies the input file's metadata without
    // overwriting keys already set.
    for (const TMetaDataMap& m : Options.meta_data_maps) {
        if (m.out_file < 0 || m.out_file >= nb_output_files()) {
            const std::string msg =
                Format("Invalid output file index %d map_meta_data(%d,%d)", m.out_file, m.out_file, m.in_file);
            LogMessage(this, llError, msg);
            FailAfterDump(msg);
        }
        if (m.in_file < 0 || m.in_file >= nb_input_files()) {
            const std::string msg =
                Format("Invalid input file index %d map_meta_data(%d,%d)", m.in_file, m.out_file, m.in_file);
            LogMessage(this, llError, msg);
            FailAfterDump(msg);
        }
        AVFormatContext* out = output_files[static_cast<size_t>(m.out_file)]->ctx.get();
        AVFormatContext* in = input_files[static_cast<size_t>(m.in_file)].ctx.get();
        AV.av_dict_copy(&out->metadata, in->metadata, AV_DICT_DONT_OVERWRITE);
    }
    for (size_t i = 0; i < input_files.size(); ++i) {
        const AVFormatContext* is = input_files[i].ctx.get();
        if (!is->nb_chapters)
            continue;
        for (auto& ofp : output_owned) {
            AVFormatContext* os = ofp->ctx.get();
            for (unsigned c = 0; c < is->nb_chapters; ++c) {
                const AVChapter* in_ch = is->chapters[c];
                // The start offset in the chapter's time base: a start of 10 s with no file offset
                // and a 1/1000 base gives 10000. An unlimited recording time stays INT64_MAX.
                const int64_t ts_off =
                    AV.av_rescale_q(Options.start_time - input_files[i].ts_offset, AV_TIME_BASE_Q, in_ch->time_base);
                const int64_t rt = Options.recording_time == INT64_MAX
                                       ? INT64_MAX
                                       : AV.av_rescale_q(Options.recording_time, AV_TIME_BASE_Q, in_ch->time_base);
                // Chapters ending before the start are skipped. The first chapter starting after
                // the window stops the loop, so later chapters are not copied.
                if (in_ch->end < ts_off)
                    continue;
                if (rt != INT64_MAX && in_ch->start > rt + ts_off)
                    break;
                // If the array cannot grow, the new chapter is freed and the old array stays in
                // place.
                auto* out_ch = static_cast<AVChapter*>(AV.av_mallocz(sizeof(AVChapter)));
                if (!out_ch)
                    FailAfterDump("av_mallocz fail");
                auto** grown =
                    static_cast<AVChapter**>(AV.av_realloc(os->chapters, sizeof(AVChapter*) * (os->nb_chapters + 1)));
                if (!grown) {
                    AV.av_free(out_ch);
                    FailAfterDump("av_realloc fail");
                }
                os->chapters = grown;
                out_ch->id = in_ch->id;
                out_ch->time_base = in_ch->time_base;
                // Times are shifted and clamped. A chapter from 5000 to 20000 with offset 10000
                // and limit 8000 becomes 0 to 8000.
                out_ch->start = in_ch->start - ts_off > 0 ? in_ch->start - ts_off : 0;
                out_ch->end = in_ch->end - ts_off < rt ? in_ch->end - ts_off : rt;
                os->chapters[os->nb_chapters++] = out_ch;
                AV.av_dict_copy(&out_ch->metadata, in_ch->metadata, 0);
            }
        }
    }
}

void TCustomFFmpeg::WriteHeaders()
{
    std::string chosen;
    // The empty_hdlr_name choice is read once and applied to every output file.
    const bool namesChosen = opts_ && opts_->FormatValue("empty_hdlr_name", chosen);
    for (size_t i = 0; i < output_owned.size(); ++i) {
        TOutputFile& of = *output_owned[i];
        LeaveTrackNamesEmpty(of.ctx.get(), namesChosen);
        // A failed header write is raised after dumping the mapping. header_written is set only
        // after success.
        if (AV.avformat_write_header(of.ctx.get(), nullptr) < 0)
            FailAfterDump(Format("Could not write header for output file #%d (incorrect codec parameters ?)",
                                 static_cast<int>(i)));
        of.header_written = true;
        // For RTP outputs, the session description is logged when it fits the 16384-byte buffer. A
        // failure to build it is skipped without an error.
        if (std::string(of.ctx->oformat->name) == "rtp") {
            char sdp[16384];
            AVFormatContext* ctxs[] = {of.ctx.get()};
            if (AV.av_sdp_create(ctxs, 1, sdp, sizeof sdp) >= 0)
                LogMessage(this, llInfo, std::string("SDP:\r\n") + sdp);
        }
    }
}

// The order matters. Mapping needs the input table. Setup needs each stream's source_index.
// Opening needs the encoding flags and the sizes the filters set. Headers need the opened
// encoders' parameters. Pass-log names are cleared here for the new run.
void TCustomFFmpeg::PrepareTranscode()
{
    CheckAVLibSet(kEngineLibraries);
    FreeConversionState();
    FPassLogs.clear();
    CreateInputStreams();
    MapOutputStreams();
    SetupOutputCodecs();
    OpenEncodersAndDecoders();
    CopyMetadataAndChapters();
    WriteHeaders();
    DumpStreamMapping();
}

}  // namespace vexa
