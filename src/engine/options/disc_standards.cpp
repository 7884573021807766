// What a disc player accepts, held against what a task is about to write
// after a "target": a value chosen on top of the target that the standard
// does not allow is kept (the user asked for it) and named in a warning.
#include "engine/custom_ffmpeg.h"

#include "engine/options/builtin_presets.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"

#include <cmath>
#include <vector>

namespace vexa {

namespace {

struct TDiscRules {
    const char* type;
    const char* name;
    const char* video_codec;
    std::vector<const char*> pal_sizes, ntsc_sizes;
    int64_t video_min, video_max;  // bit/s
    std::vector<const char*> audio_codecs;
    int sample_rate;
    int64_t audio_min, audio_max;  // bit/s
    bool wide;                     // 16:9 besides 4:3
};

// clang-format off
const TDiscRules kDiscRules[] = {
    // type, name, video codec, PAL sizes, NTSC sizes, video bit rates, audio
    // codecs, sample rate, audio bit rates, 16:9
    {"vcd", "VCD", "mpeg1video", {"352x288"}, {"352x240"}, 1150000, 1150000,
     {"mp2"}, 44100, 224000, 224000, false},
    {"svcd", "SVCD", "mpeg2video", {"480x576"}, {"480x480"}, 0, 2516000,
     {"mp2"}, 44100, 32000, 384000, true},
    {"dvd", "DVD", "mpeg2video", {"720x576", "704x576", "352x576", "352x288"},
     {"720x480", "704x480", "352x480", "352x240"}, 0, 9800000,
     {"ac3", "mp2"}, 48000, 32000, 448000, true},
};
// clang-format on

std::string Joined(const std::vector<const char*>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += std::string(i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

bool Listed(const std::vector<const char*>& items, const std::string& value)
{
    for (const char* item : items)
        if (value == item)
            return true;
    return false;
}

std::string Kbps(int64_t bitrate)
{
    return Format("%lld kbit/s", static_cast<long long>(bitrate / 1000));
}

std::string RateRange(int64_t low, int64_t high)
{
    if (low == high)
        return Kbps(low);
    return low > 0 ? Kbps(low) + " to " + Kbps(high) : "at most " + Kbps(high);
}

}  // namespace

void TCustomFFmpeg::CheckDiscStandard()
{
    const std::string type = Options.disc_type;
    Options.disc_type.clear();  // it serves this output only
    const TDiscRules* rules = nullptr;
    for (const TDiscRules& r : kDiscRules)
        if (type == r.type)
            rules = &r;
    if (!rules)
        return;
    const TNorm norm = static_cast<TNorm>(Options.disc_norm);
    const char* normName = norm == nmPAL ? "PAL" : norm == nmNTSC ? "NTSC" : "FILM";
    auto warn = [&](const std::string& what, const std::string& allowed) {
        LogMessage(this, llWarning,
                   what + " does not conform to the " + rules->name + " standard (" + normName + ": " + allowed + ")");
    };
    // Only what an option set; the library has read its text ("3000k").
    auto codecInt = [&](AVMediaType kind, const char* name, int64_t& value) {
        std::string text;
        return opts_ && opts_->CodecValue(kind, name, text) &&
               AV.av_opt_get_int(opts_->CodecSet(kind), name, 0, &value) >= 0;
    };

    if (!Options.video_disable && !Options.video_stream_copy) {
        if (Options.video_codec_name != rules->video_codec)
            warn("Video codec " + Options.video_codec_name, rules->video_codec);
        const std::string size = Format("%dx%d", Options.frame_width, Options.frame_height);
        const std::vector<const char*>& sizes = norm == nmPAL ? rules->pal_sizes : rules->ntsc_sizes;
        if (!Listed(sizes, size))
            warn("Frame size " + size, Joined(sizes));
        AVRational wanted{};
        AV.av_parse_video_rate(&wanted, TargetFrameRate(norm));
        const AVRational r = Options.frame_rate;
        if (r.den == 0 || std::fabs(av_q2d(r) - av_q2d(wanted)) > 0.01)
            warn(Format("Frame rate %.2f", r.den ? av_q2d(r) : 0.0), Format("%.2f", av_q2d(wanted)));
        int64_t bitrate = 0;
        if (codecInt(AVMEDIA_TYPE_VIDEO, "b", bitrate)) {
            if (bitrate < rules->video_min || bitrate > rules->video_max)
                warn("Video bit rate " + Kbps(bitrate), RateRange(rules->video_min, rules->video_max));
            // The target's rate bounds would make the encoder refuse the
            // rate asked for: they follow it.
            int64_t bound = 0;
            if (codecInt(AVMEDIA_TYPE_VIDEO, "minrate", bound) && bound > bitrate)
                SetIntLibraryOption("minrate", bitrate);
            if (codecInt(AVMEDIA_TYPE_VIDEO, "maxrate", bound) && bound > 0 && bound < bitrate)
                SetIntLibraryOption("maxrate", bitrate);
        }
        const float aspect = Options.frame_aspect_ratio;
        const bool standardAspect =
            std::fabs(aspect - 4.0f / 3.0f) < 0.01f || (rules->wide && std::fabs(aspect - 16.0f / 9.0f) < 0.01f);
        // Left to the disc, the frame takes its allowed aspect nearest the
        // picture, which is fitted into it: only a chosen one can break it.
        if (Options.frame_aspect_asked && aspect > 0 && !standardAspect)
            warn(Format("Aspect ratio %.2f", static_cast<double>(aspect)), rules->wide ? "4:3 or 16:9" : "4:3");
    }
    if (!Options.audio_disable && !Options.audio_stream_copy) {
        if (!Listed(rules->audio_codecs, Options.audio_codec_name))
            warn("Audio codec " + Options.audio_codec_name, Joined(rules->audio_codecs));
        if (Options.audio_sample_rate != rules->sample_rate)
            warn(Format("Sample rate %d Hz", Options.audio_sample_rate), Format("%d Hz", rules->sample_rate));
        int64_t bitrate = 0;
        if (codecInt(AVMEDIA_TYPE_AUDIO, "b", bitrate) && (bitrate < rules->audio_min || bitrate > rules->audio_max))
            warn("Audio bit rate " + Kbps(bitrate), RateRange(rules->audio_min, rules->audio_max));
        // Channels need no check: both encoders take at most what the disc
        // carries and fold more into the nearest layout they have.
    }
}

}  // namespace vexa
