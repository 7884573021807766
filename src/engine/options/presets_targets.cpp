// Presets ("apre", "vpre", "spre", "fpre") and DVD/VCD targets.
#include "engine/custom_ffmpeg.h"

#include "engine/options/builtin_presets.h"
#include "engine/options/option_values.h"
#include "media/ffmpeg_logger.h"
#include "media/unicode_protocol.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace vexa {

// An empty value does nothing. For apre, vpre and spre, a built-in preset is looked up first by
// the value itself and then by a codec-prefixed name; fpre skips the built-ins. When no built-in
// is found, the value is read as a file path. The text from either source goes to ApplyPresetText
// under presetName, which its error messages name.
void TCustomFFmpeg::ApplyPreset(const std::string& option, const std::string& value)
{
    if (value.empty())
        return;
    std::string presetName = value;
    const TOptionsPreset* preset = nullptr;
    if (option != "fpre") {
        preset = FindBuiltinPreset(value);
        if (!preset) {
            const std::string* codec = nullptr;
            // The codec comes from the stream kind the option names when that codec is set,
            // otherwise from the subtitle codec when that is set. Example: vpre=slow with video
            // codec libx264 looks for the built-in preset libx264-slow.
            if (option == "vpre" && !Options.video_codec_name.empty())
                codec = &Options.video_codec_name;
            else if (option == "apre" && !Options.audio_codec_name.empty())
                codec = &Options.audio_codec_name;
            else if (!Options.subtitle_codec_name.empty())
                codec = &Options.subtitle_codec_name;
            if (codec) {
                presetName = *codec + "-" + value;
                preset = FindBuiltinPreset(presetName);
            }
        }
    }
    std::string text;
    if (preset) {
        text = preset->Value;
    } else {
        // The path is the value as given, not the codec-prefixed name. The file is read in binary
        // mode, so carriage returns reach ApplyPresetText untouched.
        if (!platform::FileExists(value))
            RaiseFmt("Preset \"%s\" not found", value.c_str());
        std::ifstream in(value, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    ApplyPresetText(presetName, text);
}

// Applies one key=value per non-empty line, in the order of the lines. A bad line raises with the
// preset's name, and the lines before it stay applied.
void TCustomFFmpeg::ApplyPresetText(const std::string& presetName, const std::string& rawText)
{
    std::string text;
    const std::string trimmed = TrimText(rawText);
    // Lone CR and CRLF both become LF, so the text a=1 CR LF b=2 CR c=3 yields the three lines
    // a=1, b=2 and c=3.
    for (size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] == '\r') {
            text += '\n';
            if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n')
                ++i;
        } else {
            text += trimmed[i];
        }
    }
    std::istringstream lines(text);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = TrimText(raw);
        if (line.empty())
            continue;
        // The split is at the first '=', so the value may hold more: x=a=1 gives key x and value
        // a=1. A line with no '=' has an empty value and raises.
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string val = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        if (key.empty() || val.empty())
            RaiseFmt("%s: Invalid syntax: \"%s\"", presetName.c_str(), line.c_str());
        // Only the three codec keys are matched case-insensitively. Every other key goes to
        // SetLibraryOption as written, not through SetOption, so preset lines never reach the
        // option vocabulary. A codec line changes the codec names passed with each later library
        // option, so line order matters.
        const std::string lower = LowerCase(key);
        if (lower == "acodec")
            Options.audio_codec_name = val;
        else if (lower == "vcodec")
            Options.video_codec_name = val;
        else if (lower == "scodec")
            Options.subtitle_codec_name = val;
        else if (!SetLibraryOption(key, val))
            RaiseFmt("%s: Invalid option or argument: \"%s\", parsed as \"%s\" = \"%s\"", presetName.c_str(),
                     line.c_str(), key.c_str(), val.c_str());
    }
}

namespace {

// Rounds frames per second times 1000 and recognizes three rates; on any other rate, norm is left
// as it was and false comes back. Example: 30000/1001 gives 29970.03, rounded to 29970, so NTSC;
// 30/1 gives 30000 and matches nothing.
bool NormOfRate(double fps1000, TNorm& norm)
{
    const long r = std::lround(fps1000);
    if (r == 23976 || r == 29970) {
        norm = nmNTSC;
        return true;
    }
    if (r == 25000) {
        norm = nmPAL;
        return true;
    }
    return false;
}

// What each disc standard fixes, in the order the options are applied.
struct TDiscTarget {
    const char* type;
    const char* video_codec;
    const char* audio_codec;
    const char* pal_size;
    const char* ntsc_size;
    int64_t bitrate, maxrate, minrate, bufsize;
    const char* flags;  // video flags the standard needs, or null
    int64_t audio_bitrate;
    int sample_rate;
    bool always_stereo;  // else only mono becomes stereo
    int64_t packet_size;
    int64_t muxrate;    // 0: the muxer's own
    float mux_preload;  // seconds; 0: the option's own
    float aspect;       // when none was given
    const char* aspect_note;
};

// Searched by type in ApplyTarget. Only vcd has minrate equal to bitrate and maxrate, a constant
// rate, and only vcd forces stereo and sets a preload; svcd leaves the muxrate to the muxer.
const TDiscTarget kDiscTargets[] = {
    // The VCD standard wants the initial delay at 0.44 s.
    {"vcd", "mpeg1video", "mp2", "352x288", "352x240", 1150000, 1150000, 1150000, 327680, nullptr, 224000, 44100, true,
     2324, 1411200, 0.44f, 4.0f / 3.0f, "Assuming 4:3 for aspect ratio"},
    {"svcd", "mpeg2video", "mp2", "480x576", "480x480", 2040000, 2516000, 0, 1835008, "+scan_offset", 224000, 44100,
     false, 2324, 0, 0.0f, 4.0f / 3.0f, "Assuming 4:3 for aspect ratio"},
    {"dvd", "mpeg2video", "ac3", "720x576", "720x480", 6000000, 9000000, 0, 1835008, nullptr, 448000, 48000, false,
     2048, 10080000, 0.0f, 16.0f / 9.0f, "Assuming 16:9 for aspect ratio"},
};

}  // namespace

// The norm comes from normText when it names one. Otherwise it is guessed from the asked frame
// rate, then from the video streams of the opened inputs, and failing both from defaultNorm, where
// only "ntsc" gives NTSC. Film is set only when asked; below, only PAL takes the PAL sizes and
// GOP, so film gets the NTSC ones.
void TCustomFFmpeg::ApplyTarget(const std::string& type, const std::string& normText, const std::string& defaultNorm)
{
    TNorm norm = nmPAL;
    if (normText == "pal") {
        norm = nmPAL;
    } else if (normText == "ntsc") {
        norm = nmNTSC;
    } else if (normText == "film") {
        norm = nmFILM;
    } else {
        // Checked before dividing, so an unusable asked rate raises instead of falling through to
        // the input streams.
        if (Options.frame_rate.den == 0)
            Raise("frame_rate is invalid.");
        bool found = NormOfRate(static_cast<double>(Options.frame_rate.num) * 1000.0 / Options.frame_rate.den, norm);
        // Stops at the first video stream whose rate names a norm; streams of other kinds and
        // rates without a positive denominator are passed over.
        for (size_t i = 0; !found && i < input_files.size(); ++i) {
            const AVFormatContext* ic = input_files[i].ctx.get();
            for (unsigned j = 0; !found && j < ic->nb_streams; ++j) {
                const AVStream* st = ic->streams[j];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                // The stream's frame rate is what the codec time base told
                // in the earlier library generation.
                const AVRational fr = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
                if (fr.den > 0)
                    found = NormOfRate(fr.num * 1000.0 / fr.den, norm);
            }
        }
        if (!found)
            norm = defaultNorm == "ntsc" ? nmNTSC : nmPAL;
        if (Options.verbose > 0)
            LogMessageFmt(this, llVerbose, "Assuming %s for target.", norm == nmPAL ? "PAL" : "NTSC");
    }

    const bool pal = norm == nmPAL;
    // The DV targets need no disc settings, so disc_type is cleared. dv50 always gets 4:2:2; plain
    // DV gets 4:2:0 for PAL and 4:1:1 otherwise.
    if (type == "dv" || type == "dv50") {
        Options.disc_type.clear();
        Options.last_asked_format = "dv";
        SetOption("s", pal ? "720x576" : "720x480");
        SetOption("pix_fmt", type == "dv50" ? "yuv422p" : pal ? "yuv420p" : "yuv411p");
        SetOption("r", TargetFrameRate(norm));
        Options.audio_sample_rate = 48000;
        Options.audio_channels = 2;
        return;
    }
    const TDiscTarget* disc = nullptr;
    for (const TDiscTarget& d : kDiscTargets)
        if (type == d.type)
            disc = &d;
    if (!disc)
        Raise("Unknown target type");

    // Codec names are set before the library options below, because each of those calls is passed
    // the codec names current at the time.
    Options.video_codec_name = disc->video_codec;
    Options.audio_codec_name = disc->audio_codec;
    Options.last_asked_format = disc->type;
    Options.disc_type = disc->type;
    Options.disc_norm = norm;
    // Size and rate go through SetOption, so they are parsed and checked like -s and -r. The
    // encoder values go straight to the library options, and a GOP of 15 for PAL or 18 otherwise
    // is set.
    SetOption("s", pal ? disc->pal_size : disc->ntsc_size);
    SetOption("r", TargetFrameRate(norm));
    SetIntLibraryOption("g", pal ? 15 : 18);
    SetIntLibraryOption("b", disc->bitrate);
    SetIntLibraryOption("maxrate", disc->maxrate);
    SetIntLibraryOption("minrate", disc->minrate);
    SetIntLibraryOption("bufsize", disc->bufsize);
    if (disc->flags)
        SetLibraryOption("flags", disc->flags);
    SetIntLibraryOption("ab", disc->audio_bitrate);
    Options.audio_sample_rate = disc->sample_rate;
    // vcd always gets two channels; svcd and dvd only turn mono into stereo, so a six-channel dvd
    // keeps six.
    if (disc->always_stereo || Options.audio_channels == 1)
        Options.audio_channels = 2;
    SetIntLibraryOption("packetsize", disc->packet_size);
    if (disc->muxrate)
        SetIntLibraryOption("muxrate", disc->muxrate);
    if (disc->mux_preload > 0)
        Options.mux_preload = disc->mux_preload;
    if (Options.frame_aspect_ratio == 0) {
        Options.frame_aspect_ratio = disc->aspect;
        LogMessage(this, llInfo, disc->aspect_note);
    }
}

}  // namespace vexa
