// Option texts of the engine component: name=value lines, the records
// built from them, and lines that override a record's own fields.
#include "engine/component/engine.h"

#include "engine/options/option_values.h"
#include "platform/error.h"

#include <exception>
#include <optional>

namespace vexa {

namespace {

std::optional<int64_t> ReadInt64(const std::string& value)
{
    try {
        return StrToInt64Strict(TrimText(value));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string StreamFileName(const TStream* stream, const std::string& privateData)
{
    return Format("stream:%lld:%s", static_cast<long long>(reinterpret_cast<intptr_t>(stream)), privateData.c_str());
}

TInputOptions InputOptionsFromText(const std::string& text)
{
    TInputOptions options;
    for (const auto& [name, value] : ParseExtOptions(text)) {
        if (LowerCase(name) == "timestart")
            options.TimeStart = ReadInt64(value).value_or(kNoTimestamp);
        else
            options.ExtOptions += name + "=" + value + "\n";
    }
    return options;
}

std::vector<std::pair<std::string, std::string>> ParseExtOptions(const std::string& text)
{
    std::string t = TrimText(text);
    std::string normal;
    normal.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            normal += '\n';
            if (i + 1 < t.size() && t[i + 1] == '\n')
                ++i;
        } else if (t.compare(i, 6, "<CRLF>") == 0) {
            normal += '\n';
            i += 5;
        } else {
            normal += t[i];
        }
    }
    std::vector<std::pair<std::string, std::string>> lines;
    size_t start = 0;
    while (start <= normal.size()) {
        size_t end = normal.find('\n', start);
        if (end == std::string::npos)
            end = normal.size();
        const std::string line = normal.substr(start, end - start);
        if (!line.empty()) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                lines.emplace_back(line, "");
            else
                lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        start = end + 1;
    }
    return lines;
}

TOutputOptions OutputOptionsFromText(const std::string& text)
{
    TOutputOptions options;
    for (const auto& [rawName, value] : ParseExtOptions(text)) {
        const std::string name = LowerCase(rawName);
        if (name == "hook" || name == "customhook")
            options.CustomHook = true;
        else if (name == "join")
            options.Join = true;
        else if (name == "timestart")
            options.TimeStart = ReadInt64(value).value_or(kNoTimestamp);
        else if (name == "timelength")
            options.TimeLength = ReadInt64(value).value_or(kNoTimestamp);
        else
            options.ExtOptions += rawName + "=" + value + "\n";
    }
    return options;
}

void OverrideOutputOptions(TOutputOptions& o, const std::string& lines)
{
    // Keep in step with BuildCodecDefaults and ApplyOutputOptions: a field
    // that reaches the same option either takes the line's value or is unset,
    // so that the option keeps the value its line gave it.
    for (const auto& [rawName, value] : ParseExtOptions(lines)) {
        const std::string name = LowerCase(rawName);
        std::string* text = nullptr;
        if (name == "acodec")
            text = &o.AudioCodec;
        else if (name == "vcodec")
            text = &o.VideoCodec;
        else if (name == "scodec")
            text = &o.SubtitleCodec;
        else if (name == "apre")
            text = &o.AudioPreset;
        else if (name == "vpre")
            text = &o.VideoPreset;
        else if (name == "spre")
            text = &o.SubtitlePreset;
        else if (name == "s")
            text = &o.FrameSize;
        else if (name == "vf" || name == "vfilters")
            text = &o.VideoFilters;
        else if (name == "alang")
            text = &o.AudioLanguage;
        else if (name == "vlang")
            text = &o.VideoLanguage;
        else if (name == "slang")
            text = &o.SubtitleLanguage;
        if (text) {
            *text = value;
            continue;
        }
        const std::pair<const char*, int32_t*> numbers[] = {{"packetsize", &o.PacketSize},
                                                            {"muxrate", &o.MuxRate},
                                                            {"vol", &o.AudioVolume},
                                                            {"ac", &o.AudioChannels},
                                                            {"ar", &o.AudioSampleRate},
                                                            {"ab", &o.AudioBitrate},
                                                            {"abt", &o.AudioBitRateTolerance},
                                                            {"croptop", &o.CropTop},
                                                            {"cropbottom", &o.CropBottom},
                                                            {"cropleft", &o.CropLeft},
                                                            {"cropright", &o.CropRight},
                                                            {"g", &o.GroupPictureSize},
                                                            {"b", &o.VideoBitrate},
                                                            {"vb", &o.VideoBitrate},
                                                            {"maxrate", &o.VideoMaxRate},
                                                            {"minrate", &o.VideoMinRate},
                                                            {"bt", &o.VideoBitRateTolerance},
                                                            {"bufsize", &o.VideoBufSize}};
        for (const auto& [n, field] : numbers)
            if (name == n)
                *field = -1;
        if (name == "f")
            o.FileFormat.clear();
        else if (name == "muxdelay")
            o.MuxDelay = -1.0f;
        else if (name == "muxpreload")
            o.MuxPreload = -1.0f;
        else if (name == "an")
            o.DisableAudio = false;
        else if (name == "vn")
            o.DisableVideo = false;
        else if (name == "sn")
            o.DisableSubtitle = false;
        else if (name == "atag")
            o.AudioTag.clear();
        else if (name == "vtag")
            o.VideoTag.clear();
        else if (name == "r")
            o.FrameRate.clear();
        else if (name == "aspect")
            o.FrameAspectRatio.clear();
        else if (name == "copyts")
            o.CopyTimestamp = false;
        else if (name == "ss")
            o.TimeStart = kNoTimestamp;
        else if (name == "t")
            o.TimeLength = kNoTimestamp;
        else if (name == "timestamp")
            o.Info.TimeStamp = -1.0;
        // Copied whatever they hold: take the line's value, or leave the
        // field when the line's value is no number (the line then fails).
        else if (name == "async")
            o.AudioSyncMethod = static_cast<int32_t>(ReadInt64(value).value_or(o.AudioSyncMethod));
        else if (name == "vsync")
            o.VideoSyncMethod = static_cast<int32_t>(ReadInt64(value).value_or(o.VideoSyncMethod));
        else if (name == "isync")
            o.InputSync = OptBool(value);
    }
    o.ExtOptions += lines;
    if (!o.ExtOptions.empty() && o.ExtOptions.back() != '\n')
        o.ExtOptions += '\n';
}

}  // namespace vexa
