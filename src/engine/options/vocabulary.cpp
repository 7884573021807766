// The option vocabulary of a task: each option name, how its value is read
// and checked, and what it changes in the option state.
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vexa {

bool TCustomFFmpeg::ApplyGeneralOption(const std::string& name, const std::string& value)
{
    if (name == "loglevel") {
        TFFLogger::Instance().OptLogLevel(value);
    } else if (name == "f") {
        Options.last_asked_format = value;
        if (value == "pgmyuv") {
            Options.last_asked_format = "image2";
            Options.pgmyuv_compatibility_hack = true;
            LogMessage(this, llInfo, "pgmyuv format is deprecated, use image2");
        }
    } else if (name == "map") {
        if (static_cast<int>(Options.stream_maps.size()) >= kMaxStreams * nb_max_files)
            RaiseFmt("Too many stream maps (at most %d)", kMaxStreams * nb_max_files);
        TStreamMap m;
        char* p = nullptr;
        m.file_index = static_cast<int>(std::strtol(value.c_str(), &p, 0));
        if (*p)
            ++p;
        m.stream_index = static_cast<int>(std::strtol(p, &p, 0));
        if (*p) {
            ++p;
            m.sync_file_index = static_cast<int>(std::strtol(p, &p, 0));
            if (*p)
                ++p;
            m.sync_stream_index = static_cast<int>(std::strtol(p, &p, 0));
        } else {
            m.sync_file_index = m.file_index;
            m.sync_stream_index = m.stream_index;
        }
        Options.stream_maps.push_back(m);
    } else if (name == "map_meta_data") {
        if (static_cast<int>(Options.meta_data_maps.size()) >= nb_max_files)
            RaiseFmt("Too many metadata maps (at most %d)", nb_max_files);
        TMetaDataMap m;
        char* p = nullptr;
        m.out_file = static_cast<int>(std::strtol(value.c_str(), &p, 0));
        if (*p)
            ++p;
        m.in_file = static_cast<int>(std::strtol(p, &p, 0));
        Options.meta_data_maps.push_back(m);
    } else if (name == "t") {
        Options.recording_time = ParseTimeOption(name, value, true);
        FTotalOutputDuration = Options.recording_time;
    } else if (name == "fs") {
        Options.limit_filesize = StrToInt64Strict(value);
    } else if (name == "ss") {
        Options.start_time = ParseTimeOption(name, value, true);
    } else if (name == "itsoffset") {
        Options.input_ts_offset = ParseTimeOption(name, value, true);
    } else if (name == "itsscale") {
        char* p = nullptr;
        const long stream = std::strtol(value.c_str(), &p, 0);
        if (*p)
            ++p;
        const double scale = std::strtod(p, &p);
        if (stream < 0 || stream >= kMaxStreams)
            RaiseFmt("stream index over MAX_STREAMS(%d)", kMaxStreams);
        // Time stamps are multiplied by it: only a finite, positive scale makes sense.
        if (!std::isfinite(scale) || scale <= 0)
            RaiseFmt("Invalid time stamp scale \"%s\" for option itsscale: it must be a positive number",
                     value.c_str());
        if (nb_input_files() >= nb_max_files)
            RaiseFmt("max input files %d reached", nb_max_files);
        auto& scales = Options.input_files_ts_scale;
        const size_t slot = static_cast<size_t>(nb_input_files());
        if (scales.size() <= slot)
            scales.resize(slot + 1);
        scales[slot][static_cast<size_t>(stream)] = scale;
    } else if (name == "timestamp") {
        Options.recording_timestamp = ParseTimeOption(name, value, false) / 1000000;
    } else if (name == "metadata") {
        const size_t eq = value.find('=');
        if (eq == std::string::npos)
            Raise("Missing =");
        AddMetadata(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "dframes") {
        Options.max_frames[AVMEDIA_TYPE_DATA] = StrToIntStrict(value);
    } else if (name == "vframes") {
        Options.max_frames[AVMEDIA_TYPE_VIDEO] = StrToIntStrict(value);
    } else if (name == "aframes") {
        Options.max_frames[AVMEDIA_TYPE_AUDIO] = StrToIntStrict(value);
    } else if (name == "dump") {
        Options.do_pkt_dump = OptBool(value);
    } else if (name == "hex") {
        Options.do_hex_dump = OptBool(value);
    } else if (name == "re") {
        Options.rate_emu = OptBool(value);
    } else if (name == "loop_input") {
        Options.loop_input = OptBool(value);
    } else if (name == "loop_output") {
        Options.loop_output = StrToIntStrict(value);
    } else if (name == "v") {
        Options.verbose = StrToIntStrict(value);
    } else if (name == "target") {
        std::string type = TrimText(value);
        std::string norm = "auto";
        for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
            const size_t n = std::strlen(prefix);
            if (type.compare(0, n, prefix) == 0) {
                norm = std::string(prefix, n - 1);
                type = type.substr(n);
                break;
            }
        }
        ApplyTarget(type, norm, "ntsc");
    } else if (name == "vsync") {
        Options.video_sync_method = StrToIntStrict(value);
    } else if (name == "async") {
        Options.audio_sync_method = StrToIntStrict(value);
    } else if (name == "adrift_threshold") {
        Options.audio_drift_threshold = static_cast<float>(StrToFloatStrict(value));
    } else if (name == "vglobal") {
        Options.video_global_header = StrToIntStrict(value);
    } else if (name == "copyts") {
        Options.copy_ts = true;
    } else if (name == "shortest") {
        Options.opt_shortest = OptBool(value);
    } else if (name == "dts_delta_threshold") {
        Options.dts_delta_threshold = static_cast<float>(StrToFloatStrict(value));
    } else if (name == "programid") {
        Options.opt_programid = StrToIntStrict(value);
    } else if (name == "xerror") {
        Options.exit_on_error = true;
    } else if (name == "copyinkf") {
        Options.copy_initial_nonkeyframes = StrToIntStrict(value);
    } else if (name == "isync") {
        Options.input_sync = OptBool(value);
    } else if (name == "muxdelay") {
        Options.mux_max_delay = static_cast<float>(StrToFloatStrict(value));
    } else if (name == "muxpreload") {
        Options.mux_preload = static_cast<float>(StrToFloatStrict(value));
    } else if (name == "streamid") {
        const size_t colon = value.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == value.size())
            RaiseFmt("Invalid value \"%s\" for option \"%s\", required syntax is \"index:value\"", value.c_str(),
                     name.c_str());
        const int index = StrToIntStrict(value.substr(0, colon));
        const int id = StrToIntStrict(value.substr(colon + 1));
        if (index < 0 || index >= kMaxStreams)
            RaiseFmt("stream index over MAX_STREAMS(%d)", kMaxStreams);
        Options.streamid_map[index] = id;
    } else if (OneOf(name, {"apre", "vpre", "spre", "fpre"})) {
        ApplyPreset(name, value);
    } else {
        return false;
    }
    return true;
}

void TCustomFFmpeg::ApplyVideoOption(const std::string& name, const std::string& value)
{
    if (name == "b" || name == "vb") {
        // The library's "b" serves audio too now; this option is the video one.
        SetLibraryOption("vb", value);
        int64_t b = 0;
        if (opts_)
            AV.av_opt_get_int(opts_->CodecSet(AVMEDIA_TYPE_VIDEO), "b", 0, &b);
        if (b < 1000)
            LogMessage(this, llWarning,
                       "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    } else if (name == "r") {
        AVRational r{0, 0};
        if (AV.av_parse_video_rate(&r, value.c_str()) < 0)
            Raise("Incorrect frame rate");
        Options.frame_rate = r;
    } else if (name == "s") {
        int w = 0, h = 0;
        if (AV.av_parse_video_size(&w, &h, value.c_str()) < 0)
            Raise("Incorrect frame size");
        Options.frame_width = w;
        Options.frame_height = h;
    } else if (name == "aspect") {
        double ar = 0;
        const size_t colon = value.find(':');
        if (colon != std::string::npos) {
            const double x = std::strtod(value.substr(0, colon).c_str(), nullptr);
            const double y = std::strtod(value.substr(colon + 1).c_str(), nullptr);
            ar = y > 0 ? x / y : 0;
        } else {
            ar = std::strtod(value.c_str(), nullptr);
        }
        // A negative ratio is as meaningless as none.
        if (!(ar > 0))
            Raise("Incorrect aspect ratio specification.");
        Options.frame_aspect_ratio = static_cast<float>(ar);
    } else if (name == "pix_fmt") {
        if (value == "list") {
            ListPixelFormats();
        } else {
            const AVPixelFormat f = AV.av_get_pix_fmt(value.c_str());
            if (f == AV_PIX_FMT_NONE)
                RaiseFmt("Unknown pixel format requested: %s", value.c_str());
            Options.frame_pix_fmt = f;
        }
    } else if (name == "croptop") {
        SetCrop(Options.frame_topBand, value, true);
    } else if (name == "cropbottom") {
        SetCrop(Options.frame_bottomBand, value, true);
    } else if (name == "cropleft") {
        SetCrop(Options.frame_leftBand, value, false);
    } else if (name == "cropright") {
        SetCrop(Options.frame_rightBand, value, false);
    } else if (name == "intra") {
        Options.intra_only = OptBool(value);
    } else if (name == "vn") {
        Options.video_disable = OptBool(value);
    } else if (name == "vdt") {
        Options.video_discard = StrToIntStrict(value);
    } else if (name == "qscale") {
        const double q = StrToFloatStrict(value);
        if (!(q > 0 && q <= 255))
            Raise("qscale must be > 0.0 and <= 255");
        Options.video_qscale = static_cast<float>(q);
    } else if (name == "rc_override") {
        Options.video_rc_override_string = value;
    } else if (name == "vcodec") {
        if (value == "copy")
            Options.video_stream_copy = 1;
        else if (!value.empty())
            Options.video_codec_name = value;
    } else if (name == "me_threshold") {
        Options.me_threshold = StrToIntStrict(value);
    } else if (name == "sameq") {
        Options.same_quality = OptBool(value);
    } else if (name == "pass") {
        const int pass = StrToIntStrict(value);
        if (pass != 1 && pass != 2)
            Raise("pass number can be only 1 or 2");
        Options.do_pass = pass;
    } else if (name == "passlogfile") {
        Options.pass_logfilename_prefix = value;
    } else if (name == "deinterlace") {
        Options.do_deinterlace = OptBool(value);
    } else if (name == "psnr") {
        Options.do_psnr = OptBool(value);
    } else if (name == "vstats") {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        char hms[16];
        if (!localtime_r(&now, &tm) || std::strftime(hms, sizeof hms, "%H%M%S", &tm) == 0)
            Raise("Cannot tell the current time for the statistics file name");
        Options.vstats_filename =
            Format("%svstats_%s.log", platform::IncludeTrailingPathDelimiter(platform::ApplicationFolder()).c_str(), hms);
    } else if (name == "vstats_file") {
        Options.vstats_filename = value;
    } else if (name == "vhook") {
        if (Options.frame_hooks->Add(SplitHookArguments(value)) != 0)
            Raise("Failed to add video hook function: " + value);
    } else if (name == "vfilters" || name == "vf") {
        if (!value.empty())
            Options.vfilters = value;
    } else if (name == "intra_matrix") {
        ParseMatrix(Options.intra_matrix, value);
    } else if (name == "inter_matrix") {
        ParseMatrix(Options.inter_matrix, value);
    } else if (name == "top") {
        Options.top_field_first = StrToIntStrict(value);
    } else if (name == "dc") {
        Options.intra_dc_precision = StrToIntStrict(value);
    } else if (name == "vtag") {
        SetCodecTag(Options.video_codec_tag, value, "video");
    } else if (name == "newvideo") {
        NewVideoStream(LastOutput());
    } else if (name == "vlang") {
        Options.video_language = value;
    } else if (name == "qphist") {
        Options.qp_hist = OptBool(value);
    } else if (name == "force_fps") {
        Options.force_fps = OptBool(value);
    } else if (name == "vc") {
        Options.video_channel = StrToIntStrict(value);
    } else if (name == "tvstd") {
        Options.video_standard = value;
    } else if (name == "vbsf") {
        AddBitstreamFilter(Options.video_bitstream_filters, value);
    }
}

bool TCustomFFmpeg::ApplyAudioSubtitleOption(const std::string& name, const std::string& value)
{
    if (name == "ab") {
        SetLibraryOption(name, value);
        int64_t b = 0;
        if (opts_)
            AV.av_opt_get_int(opts_->CodecSet(AVMEDIA_TYPE_AUDIO), "b", 0, &b);
        if (b < 1000)
            LogMessage(this, llWarning,
                       "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
    } else if (name == "aq") {
        Options.audio_qscale = static_cast<float>(StrToFloatStrict(value));
    } else if (name == "ar") {
        const int v = StrToIntStrict(value);
        if (v > 0)
            Options.audio_sample_rate = v;
    } else if (name == "ac") {
        const int v = StrToIntStrict(value);
        if (v > 0)
            Options.audio_channels = v;
    } else if (name == "an") {
        Options.audio_disable = OptBool(value);
    } else if (name == "acodec") {
        if (value == "copy")
            Options.audio_stream_copy = 1;
        else if (!value.empty())
            Options.audio_codec_name = value;
    } else if (name == "atag") {
        SetCodecTag(Options.audio_codec_tag, value, "audio");
    } else if (name == "vol") {
        Options.audio_volume = StrToIntStrict(value);
    } else if (name == "newaudio") {
        NewAudioStream(LastOutput());
    } else if (name == "alang") {
        Options.audio_language = value;
    } else if (name == "sample_fmt") {
        if (value == "list")
            ListSampleFormats();
        else
            Options.audio_sample_fmt = AV.av_get_sample_fmt(value.c_str());
    } else if (name == "absf") {
        AddBitstreamFilter(Options.audio_bitstream_filters, value);
    } else if (name == "sn") {
        Options.subtitle_disable = OptBool(value);
    } else if (name == "scodec") {
        if (value == "copy")
            Options.subtitle_stream_copy = 1;
        else if (!value.empty())
            Options.subtitle_codec_name = value;
    } else if (name == "newsubtitle") {
        NewSubtitleStream(LastOutput());
    } else if (name == "slang") {
        Options.subtitle_language = value;
    } else if (name == "stag") {
        SetCodecTag(Options.subtitle_codec_tag, value, "subtitle");
    } else if (name == "sbsf") {
        AddBitstreamFilter(Options.subtitle_bitstream_filters, value);
    } else {
        return false;
    }
    return true;
}

void TCustomFFmpeg::SetOption(const std::string& rawName, const std::string& rawValue)
{
    CheckAVLibSet(kEngineLibraries);
    const std::string name = ToSystemCodePage(rawName);
    const std::string value = ToSystemCodePage(rawValue);

    if (OneOf(name, {"l", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y",
                     "benchmark"}) ||
        rawName == "L") {
        LogMessage(this, llInfo, "Do nothing: option - " + name);
        return;
    }
    if (name == "timelimit") {
        LogMessage(this, llWarning, "Warning: -timelimit not implemented on Windows");
        return;
    }
    if (name == "threads") {
        const std::string v = LowerCase(TrimText(value));
        const int n = v == "auto" ? 0 : StrToIntStrict(v);
        // Every codec thread holds a codec context of its own: a huge count
        // would exhaust the memory rather than go faster.
        constexpr int kMaxCodecThreads = 64;
        if (n < 0 || n > kMaxCodecThreads)
            Raise("Invalid value \"" + value + "\" for option \"threads\", required a count from 0 to 64 or auto");
        Options.thread_count = n;
        return;
    }
    if (OneOf(name, {"padtop", "padbottom", "padleft", "padright", "padcolor"}))
        Raise("Please use vfilters=pad");

    if (ApplyGeneralOption(name, value) || ApplyAudioSubtitleOption(name, value))
        return;
    static const char* const videoNames[] = {
        "b", "vb", "r", "s", "aspect", "pix_fmt", "croptop", "cropbottom", "cropleft", "cropright", "intra",
        "vn", "vdt", "qscale", "rc_override", "vcodec", "me_threshold", "sameq", "pass", "passlogfile",
        "deinterlace", "psnr", "vstats", "vstats_file", "vhook", "vfilters", "vf", "intra_matrix", "inter_matrix",
        "top", "dc", "vtag", "newvideo", "vlang", "qphist", "force_fps", "vc", "tvstd", "vbsf"};
    for (const char* v : videoNames) {
        if (name == v) {
            ApplyVideoOption(name, value);
            return;
        }
    }
    // Anything else may be an option of the libraries; unknown names are
    // ignored.
    SetLibraryOption(name, value);
}

}  // namespace vexa
