// The option vocabulary of a task: each option name, how its value is read
// and checked, and what it changes in the option state.
#include "engine/custom_ffmpeg.h"

#include "engine/options/option_values.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <variant>

namespace vexa {

namespace {

// Options whose value goes into one field of the option state, read as the
// field's type: integers and floating-point strictly, Booleans as "anything
// but 0"; a flag option sets its field whatever its value.
using TOptionField = std::variant<int TOptionState::*, int64_t TOptionState::*, bool TOptionState::*,
                                  float TOptionState::*, std::string TOptionState::*>;
// flag makes a bool field true whatever the value; for fields of other types it has no effect.
struct TFieldOption {
    const char* name;
    TOptionField field;
    bool flag = false;
};

// SetOption looks this table up, by exact name, before the other handlers, so a name here takes
// precedence over them. Each value is read according to its field's type.
const TFieldOption kFieldOptions[] = {
    // general
    {"fs", &TOptionState::limit_filesize},
    {"dump", &TOptionState::do_pkt_dump},
    {"hex", &TOptionState::do_hex_dump},
    {"re", &TOptionState::rate_emu},
    {"loop_input", &TOptionState::loop_input},
    {"loop_output", &TOptionState::loop_output},
    {"v", &TOptionState::verbose},
    {"vsync", &TOptionState::video_sync_method},
    {"async", &TOptionState::audio_sync_method},
    {"adrift_threshold", &TOptionState::audio_drift_threshold},
    {"vglobal", &TOptionState::video_global_header},
    {"copyts", &TOptionState::copy_ts, true},
    {"shortest", &TOptionState::opt_shortest},
    {"dts_delta_threshold", &TOptionState::dts_delta_threshold},
    {"programid", &TOptionState::opt_programid},
    {"xerror", &TOptionState::exit_on_error, true},
    {"copyinkf", &TOptionState::copy_initial_nonkeyframes},
    {"isync", &TOptionState::input_sync},
    {"muxdelay", &TOptionState::mux_max_delay},
    {"muxpreload", &TOptionState::mux_preload},
    // video
    {"intra", &TOptionState::intra_only},
    {"vn", &TOptionState::video_disable},
    {"vdt", &TOptionState::video_discard},
    {"rc_override", &TOptionState::video_rc_override_string},
    {"me_threshold", &TOptionState::me_threshold},
    {"sameq", &TOptionState::same_quality},
    {"passlogfile", &TOptionState::pass_logfilename_prefix},
    {"deinterlace", &TOptionState::do_deinterlace},
    {"psnr", &TOptionState::do_psnr},
    {"vstats_file", &TOptionState::vstats_filename},
    {"top", &TOptionState::top_field_first},
    {"dc", &TOptionState::intra_dc_precision},
    {"qphist", &TOptionState::qp_hist},
    {"force_fps", &TOptionState::force_fps},
    {"vc", &TOptionState::video_channel},
    {"tvstd", &TOptionState::video_standard},
    {"autorotate", &TOptionState::autorotate},
    // audio and subtitles
    {"aq", &TOptionState::audio_qscale},
    {"an", &TOptionState::audio_disable},
    {"vol", &TOptionState::audio_volume},
    {"sn", &TOptionState::subtitle_disable},
};

// std::visit picks the branch by the member pointer's type, and state.*field reaches that member.
// Returns true once the name is found and false when no row has it, so SetOption moves on.
bool ApplyFieldOption(TOptionState& state, const std::string& name, const std::string& value)
{
    for (const TFieldOption& option : kFieldOptions) {
        if (name != option.name)
            continue;
        std::visit(
            [&](auto field) {
                // if constexpr compiles only the branch for this field's type, so each conversion
                // meets only fields it fits.
                auto& target = state.*field;
                using T = std::remove_reference_t<decltype(target)>;
                if constexpr (std::is_same_v<T, int>)
                    target = StrToIntStrict(value);
                else if constexpr (std::is_same_v<T, int64_t>)
                    target = StrToInt64Strict(value);
                else if constexpr (std::is_same_v<T, bool>)
                    target = option.flag || OptBool(value);
                else if constexpr (std::is_same_v<T, float>)
                    target = static_cast<float>(StrToFloatStrict(value));
                else
                    target = value;
            },
            option.field);
        return true;
    }
    return false;
}

// A language as the containers store one: an ISO 639 code of two or three
// letters, maybe with subtags ("pt-BR", "zh-Hans").
bool IsLanguageCode(const std::string& text)
{
    // Needs two or three leading letters, then only letters, digits and single hyphens between
    // them. Examples: pt-BR and en pass; english, e, en- and en--US fail.
    size_t letters = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters])))
        ++letters;
    if (letters < 2 || letters > 3)
        return false;
    for (size_t i = letters; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && !(c == '-' && i + 1 < text.size() && text[i - 1] != '-'))
            return false;
    }
    return true;
}

}  // namespace

// Handles options not tied to one stream kind; false means the name is not one of them.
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
        // At most kMaxStreams maps for each of nb_max_files files.
        if (static_cast<int>(Options.stream_maps.size()) >= kMaxStreams * nb_max_files)
            RaiseFmt("Too many stream maps (at most %d)", kMaxStreams * nb_max_files);
        // The syntax is file.stream with an optional .syncfile.syncstream, where any single
        // character separates the numbers, and strtol with base 0 also reads hex and octal.
        // Example: 0:1 maps file 0 stream 1 synced to itself; 0:1:1:0 syncs it to file 1 stream 0.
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
        // Read as out_file, separator, in_file: 1:0 takes metadata for output 1 from input 0.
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
    } else if (name == "ss") {
        Options.start_time = ParseTimeOption(name, value, true);
    } else if (name == "itsoffset") {
        Options.input_ts_offset = ParseTimeOption(name, value, true);
    } else if (name == "itsscale") {
        // The syntax is stream:scale. The scale goes to the input file opened next, whose slot is
        // the current count of inputs: with one input open, 0:2 sets stream 0 of the second input
        // to 2.
        char* p = nullptr;
        const long stream = std::strtol(value.c_str(), &p, 0);
        if (*p)
            ++p;
        const double scale = std::strtod(p, &p);
        // The stream index is checked before the scale and must lie from 0 to kMaxStreams - 1.
        if (stream < 0 || stream >= kMaxStreams)
            RaiseFmt("stream index over MAX_STREAMS(%d)", kMaxStreams);
        // Time stamps are multiplied by it: only a finite, positive scale makes sense.
        if (!std::isfinite(scale) || scale <= 0)
            RaiseFmt("Invalid time stamp scale \"%s\" for option itsscale: it must be a positive number",
                     value.c_str());
        // Together with the slot rule, this keeps the slot below nb_max_files.
        if (nb_input_files() >= nb_max_files)
            RaiseFmt("max input files %d reached", nb_max_files);
        auto& scales = Options.input_files_ts_scale;
        const size_t slot = static_cast<size_t>(nb_input_files());
        // Grows the list so the slot exists; earlier files keep their scales.
        if (scales.size() <= slot)
            scales.resize(slot + 1);
        scales[slot][static_cast<size_t>(stream)] = scale;
    } else if (name == "timestamp") {
        // The parsed value is divided by 1000000, from microseconds to seconds.
        Options.recording_timestamp = ParseTimeOption(name, value, false) / 1000000;
    } else if (name == "metadata") {
        // The split is at the first '=', so the value may itself contain '='.
        const size_t eq = value.find('=');
        if (eq == std::string::npos)
            Raise("Missing =");
        AddMetadata(value.substr(0, eq), value.substr(eq + 1));
    } else if (name == "vlang" || name == "alang" || name == "slang") {
        // Whatever else the text is, a container would store it as the
        // stream's language, so it is not written.
        std::string& language = name[0] == 'v'   ? Options.video_language
                                : name[0] == 'a' ? Options.audio_language
                                                 : Options.subtitle_language;
        language = TrimText(value);
        // An empty text clears the language without a warning.
        if (!language.empty() && !IsLanguageCode(language)) {
            LogMessageFmt(this, llWarning, "\"%s\" is no language code; the stream gets no language from %s",
                          language.c_str(), name.c_str());
            language.clear();
        }
    } else if (name == "dframes") {
        // Frame limits are kept per media type; the last one given for a kind counts.
        Options.max_frames[AVMEDIA_TYPE_DATA] = StrToIntStrict(value);
    } else if (name == "vframes") {
        Options.max_frames[AVMEDIA_TYPE_VIDEO] = StrToIntStrict(value);
    } else if (name == "aframes") {
        Options.max_frames[AVMEDIA_TYPE_AUDIO] = StrToIntStrict(value);
    } else if (name == "target") {
        // A norm prefix is split off: pal-dvd gives type dvd and norm pal. A plain dvd leaves norm
        // auto, which ApplyTarget guesses and, failing that, takes as NTSC.
        std::string type = TrimText(value);
        std::string norm = "auto";
        for (const char* prefix : {"pal-", "ntsc-", "film-"}) {
            const size_t n = std::strlen(prefix);
            if (type.compare(0, n, prefix) == 0) {
                // The prefix without its trailing '-'.
                norm = std::string(prefix, n - 1);
                type = type.substr(n);
                break;
            }
        }
        ApplyTarget(type, norm, "ntsc");
    } else if (name == "streamid") {
        const size_t colon = value.find(':');
        // Both sides must be non-empty; a later streamid for the same index replaces the earlier
        // id.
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

// A bit rate the codec set now holds below 1000 was most likely meant in
// kbit/s.
void TCustomFFmpeg::WarnOfLowBitrate(AVMediaType type)
{
    // Reads "b" from the codec set of the given kind. With no option set, b stays 0, so the
    // warning is logged.
    int64_t b = 0;
    if (opts_)
        AV.av_opt_get_int(opts_->CodecSet(type), "b", 0, &b);
    if (b < 1000)
        LogMessage(this, llWarning,
                   "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s");
}

bool TCustomFFmpeg::ApplyVideoOption(const std::string& name, const std::string& value)
{
    if (name == "b" || name == "vb") {
        // The library's "b" serves audio too now; this option is the video one.
        SetLibraryOption("vb", value);
        WarnOfLowBitrate(AVMEDIA_TYPE_VIDEO);
    } else if (name == "r") {
        // av_parse_video_rate takes a number, a fraction such as 30000/1001, or a name such as
        // ntsc.
        AVRational r{0, 0};
        if (AV.av_parse_video_rate(&r, value.c_str()) < 0)
            Raise("Incorrect frame rate");
        Options.frame_rate = r;
    } else if (name == "s") {
        // av_parse_video_size takes WxH or a size name such as vga.
        int w = 0, h = 0;
        if (AV.av_parse_video_size(&w, &h, value.c_str()) < 0)
            Raise("Incorrect frame size");
        Options.frame_width = w;
        Options.frame_height = h;
        Options.frame_size_asked = true;
    } else if (name == "aspect" || name == "frame_shape") {
        // Either x:y or a single number: 16:9 gives 1.777..., 4:0 gives 0 and raises, and text
        // that strtod cannot read also gives 0.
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
        if (name == "frame_shape") {
            // The format's frame, not the picture's aspect: see PlanFrame.
            Options.frame_shape = static_cast<float>(ar);
        } else {
            Options.frame_aspect_ratio = static_cast<float>(ar);
            Options.frame_aspect_asked = true;
        }
    } else if (name == "pix_fmt") {
        // "list" only logs the formats and changes nothing; an unknown name raises.
        if (value == "list") {
            ListPixelFormats();
        } else {
            const AVPixelFormat f = AV.av_get_pix_fmt(value.c_str());
            if (f == AV_PIX_FMT_NONE)
                RaiseFmt("Unknown pixel format requested: %s", value.c_str());
            Options.frame_pix_fmt = f;
            Options.frame_pix_fmt_asked = true;
        }
    } else if (name == "croptop") {
        SetCrop(Options.frame_topBand, value, true);
    } else if (name == "cropbottom") {
        SetCrop(Options.frame_bottomBand, value, true);
    } else if (name == "cropleft") {
        SetCrop(Options.frame_leftBand, value, false);
    } else if (name == "cropright") {
        SetCrop(Options.frame_rightBand, value, false);
    } else if (name == "qscale") {
        // The negated comparison also refuses NaN; 0 and 256 raise, 255 passes.
        const double q = StrToFloatStrict(value);
        if (!(q > 0 && q <= 255))
            Raise("qscale must be > 0.0 and <= 255");
        Options.video_qscale = static_cast<float>(q);
    } else if (name == "vcodec") {
        // copy only sets the stream-copy flag and keeps any codec name, and an empty value changes
        // nothing; acodec and scodec behave the same.
        if (value == "copy")
            Options.video_stream_copy = 1;
        else if (!value.empty())
            Options.video_codec_name = value;
    } else if (name == "pass") {
        const int pass = StrToIntStrict(value);
        if (pass != 1 && pass != 2)
            Raise("pass number can be only 1 or 2");
        Options.do_pass = pass;
    } else if (name == "vstats") {
        // The file name comes from the local time: at 14:05:09 it is vstats_140509.log.
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        char hms[16];
        if (!localtime_r(&now, &tm) || std::strftime(hms, sizeof hms, "%H%M%S", &tm) == 0)
            Raise("Cannot tell the current time for the statistics file name");
        // With the settings: an installed program's own folder takes no files.
        Options.vstats_filename = platform::SettingsFile(Format("vstats_%s.log", hms));
    } else if (name == "vhook") {
        if (Options.frame_hooks->Add(SplitHookArguments(value)) != 0)
            Raise("Failed to add video hook function: " + value);
    } else if (name == "vfilters" || name == "vf") {
        // An empty value keeps the filters set before.
        if (!value.empty())
            Options.vfilters = value;
    } else if (name == "intra_matrix") {
        ParseMatrix(Options.intra_matrix, value);
    } else if (name == "inter_matrix") {
        ParseMatrix(Options.inter_matrix, value);
    } else if (name == "vtag") {
        SetCodecTag(Options.video_codec_tag, value, "video");
    } else if (name == "newvideo") {
        // The new stream goes to the last output file; with none given yet, LastOutput raises.
        NewVideoStream(LastOutput());
    } else if (name == "vbsf") {
        // Each vbsf appends, so the chain keeps the order in which the options were given.
        AddBitstreamFilter(Options.video_bitstream_filters, value);
    } else {
        return false;
    }
    return true;
}

bool TCustomFFmpeg::ApplyAudioSubtitleOption(const std::string& name, const std::string& value)
{
    if (name == "ab") {
        SetLibraryOption(name, value);
        WarnOfLowBitrate(AVMEDIA_TYPE_AUDIO);
    } else if (name == "ar") {
        // Non-positive values keep the earlier setting, as SetSampleRate and SetChannels do.
        const int v = StrToIntStrict(value);
        if (v > 0)
            Options.audio_sample_rate = v;
    } else if (name == "ac") {
        const int v = StrToIntStrict(value);
        if (v > 0)
            Options.audio_channels = v;
    } else if (name == "acodec") {
        if (value == "copy")
            Options.audio_stream_copy = 1;
        else if (!value.empty())
            Options.audio_codec_name = value;
    } else if (name == "atag") {
        SetCodecTag(Options.audio_codec_tag, value, "audio");
    } else if (name == "newaudio") {
        NewAudioStream(LastOutput());
    } else if (name == "sample_fmt") {
        if (value == "list")
            ListSampleFormats();
        else
            Options.audio_sample_fmt = AV.av_get_sample_fmt(value.c_str());
    } else if (name == "absf") {
        AddBitstreamFilter(Options.audio_bitstream_filters, value);
    } else if (name == "scodec") {
        if (value == "copy")
            Options.subtitle_stream_copy = 1;
        else if (!value.empty())
            Options.subtitle_codec_name = value;
    } else if (name == "newsubtitle") {
        NewSubtitleStream(LastOutput());
    } else if (name == "stag") {
        SetCodecTag(Options.subtitle_codec_tag, value, "subtitle");
    } else if (name == "sbsf") {
        AddBitstreamFilter(Options.subtitle_bitstream_filters, value);
    } else {
        return false;
    }
    return true;
}

// After CheckAVLibSet, name and value are converted to the system code page. Next come names that
// do nothing, -timelimit, -threads and the refused pad options. Then the field table and the
// general, audio and subtitle, and video handlers run in that order, the first to claim the name
// winning; whatever none claims goes to the library options.
void TCustomFFmpeg::SetOption(const std::string& rawName, const std::string& rawValue)
{
    CheckAVLibSet(kEngineLibraries);
    const std::string name = ToSystemCodePage(rawName);
    const std::string value = ToSystemCodePage(rawValue);

    // These names only log that nothing is done; L is compared on the raw name, before conversion.
    if (OneOf(name,
              {"l", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "i", "y", "benchmark"}) ||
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
        // auto gives 0, and case and surrounding blanks do not matter.
        const int n = v == "auto" ? 0 : StrToIntStrict(v);
        // Every codec thread holds a codec context of its own: a huge count
        // would exhaust the memory rather than go faster.
        constexpr int kMaxCodecThreads = 64;
        if (n < 0 || n > kMaxCodecThreads)
            Raise("Invalid value \"" + value + "\" for option \"threads\", required a count from 0 to 64 or auto");
        Options.thread_count = n;
        return;
    }
    // Padding is refused outright in favor of the pad filter.
    if (OneOf(name, {"padtop", "padbottom", "padleft", "padright", "padcolor"}))
        Raise("Please use vfilters=pad");

    // Each handler returns false for names it does not handle, so the chain moves on to the next.
    if (ApplyFieldOption(Options, name, value) || ApplyGeneralOption(name, value) ||
        ApplyAudioSubtitleOption(name, value) || ApplyVideoOption(name, value))
        return;
    // Anything else may be an option of the libraries; unknown names are
    // ignored.
    SetLibraryOption(name, value);
}

}  // namespace vexa
