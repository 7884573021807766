/*
 * A table of an output record's fields drives two paths. On one, each field becomes an option call
 * on the task, decided by its kind, in table order, and then the recording time stamp is set. On
 * the other, a name=value line meant to override the record finds its field and unsets it, so the
 * record gives nothing and the line's own option holds. Codec fields come first, then table names
 * and aliases, then timestamp. The first match wins, and names are compared as given, so callers
 * lowercase them.
 */
#include "engine/component/output_fields.h"

#include "engine/custom_ffmpeg.h"
#include "engine/options/option_values.h"
#include "platform/error.h"

#include <cmath>
#include <ctime>
#include <variant>

namespace vexa {

namespace {

// Apply acts on a kind only for the member types it handles: string, bool and int32_t fields give
// options by their kind, while float and int64_t fields reach the task only through fkSetter.
enum TFieldKind {
    fkPositive,  // a number given when above 0
    fkText,      // a text given when not empty
    fkFlag,      // the bare option when true
    fkAlways,    // given whatever it holds
    fkSetter,    // a number the task takes as it is and checks itself
};

using TMember = std::variant<std::string TOutputOptions::*, int32_t TOutputOptions::*, bool TOutputOptions::*,
                             float TOutputOptions::*, int64_t TOutputOptions::*>;
using TSetter = std::variant<std::monostate, void (TCustomFFmpeg::*)(int), void (TCustomFFmpeg::*)(float),
                             void (TCustomFFmpeg::*)(int64_t)>;

struct TOutputField {
    const char* name;
    TFieldKind kind;
    TMember member;
    // Left empty except for fkSetter entries, where it names the task method that Apply calls with
    // the member's value.
    TSetter setter = {};
    const char* alias = nullptr;  // another name a line may use
};

using O = TOutputOptions;
using T = TCustomFFmpeg;

// In the order a record is applied.
const TOutputField kFields[] = {
    {"f", fkText, &O::FileFormat},
    {"packetsize", fkPositive, &O::PacketSize},
    {"muxrate", fkPositive, &O::MuxRate},
    {"muxdelay", fkSetter, &O::MuxDelay, &T::SetMuxDelay},
    {"muxpreload", fkSetter, &O::MuxPreload, &T::SetMuxPreload},
    {"an", fkFlag, &O::DisableAudio},
    {"vol", fkSetter, &O::AudioVolume, &T::SetAudioVolume},
    {"ac", fkSetter, &O::AudioChannels, &T::SetChannels},
    {"ar", fkSetter, &O::AudioSampleRate, &T::SetSampleRate},
    {"ab", fkPositive, &O::AudioBitrate},
    {"abt", fkPositive, &O::AudioBitRateTolerance},
    {"alang", fkAlways, &O::AudioLanguage},
    {"async", fkAlways, &O::AudioSyncMethod},
    {"atag", fkText, &O::AudioTag},
    {"vn", fkFlag, &O::DisableVideo},
    {"r", fkText, &O::FrameRate},
    {"aspect", fkText, &O::FrameAspectRatio},
    {"frame_shape", fkText, &O::FrameShape},
    {"croptop", fkPositive, &O::CropTop},
    {"cropbottom", fkPositive, &O::CropBottom},
    {"cropleft", fkPositive, &O::CropLeft},
    {"cropright", fkPositive, &O::CropRight},
    {"g", fkPositive, &O::GroupPictureSize},
    {"vb", fkPositive, &O::VideoBitrate, {}, "b"},
    {"maxrate", fkPositive, &O::VideoMaxRate},
    {"minrate", fkPositive, &O::VideoMinRate},
    {"bt", fkPositive, &O::VideoBitRateTolerance},
    {"bufsize", fkPositive, &O::VideoBufSize},
    {"vsync", fkAlways, &O::VideoSyncMethod},
    {"vtag", fkText, &O::VideoTag},
    {"vlang", fkAlways, &O::VideoLanguage},
    {"sn", fkFlag, &O::DisableSubtitle},
    {"slang", fkAlways, &O::SubtitleLanguage},
    {"isync", fkAlways, &O::InputSync},
    {"copyts", fkFlag, &O::CopyTimestamp},
    {"ss", fkSetter, &O::TimeStart, &T::SetStartTime},
    {"t", fkSetter, &O::TimeLength, &T::SetRecordingTime},
};

// For fkSetter, the setter is called only when its parameter type is exactly the member's type; a
// monostate or mismatched setter does nothing. For other kinds, an int32_t value of 0 gives
// nothing under fkPositive, while 500 gives SetOption(name, "500"). A true fkFlag gives the option
// with an empty value, and a bool under fkAlways gives "1" or "0".
void Apply(TCustomFFmpeg& task, const TOutputField& f, const TOutputOptions& o)
{
    std::visit(
        [&](auto member) {
            const auto& value = o.*member;
            using V = std::decay_t<decltype(value)>;
            if (f.kind == fkSetter) {
                std::visit(
                    [&](auto setter) {
                        if constexpr (std::is_same_v<decltype(setter), void (TCustomFFmpeg::*)(V)>)
                            (task.*setter)(value);
                    },
                    f.setter);
            } else if constexpr (std::is_same_v<V, std::string>) {
                if (f.kind == fkAlways || !value.empty())
                    task.SetOption(f.name, value);
            } else if constexpr (std::is_same_v<V, bool>) {
                if (f.kind == fkAlways)
                    task.SetOption(f.name, value ? "1" : "0");
                else if (value)
                    task.SetOption(f.name, "");
            } else if constexpr (std::is_same_v<V, int32_t>) {
                if (f.kind == fkAlways || value > 0)
                    task.SetOption(f.name, std::to_string(value));
            }
        },
        f.member);
}

// The line's value where the field is given whatever it holds; else the
// field's unset value, so the option keeps the line's.
void Yield(const TOutputField& f, TOutputOptions& o, const std::string& value)
{
    std::visit(
        [&](auto member) {
            auto& field = o.*member;
            using V = std::decay_t<decltype(field)>;
            if (f.kind != fkAlways) {
                // Every kind but fkAlways takes the unset value a fresh record holds, so Apply
                // gives nothing for it and the line's option goes in unchanged.
                field = TOutputOptions{}.*member;
            } else if constexpr (std::is_same_v<V, std::string>) {
                field = value;
            } else if constexpr (std::is_same_v<V, bool>) {
                field = OptBool(value);
            } else if constexpr (std::is_same_v<V, int32_t>) {
                // A value that is no number leaves the field; the line then fails.
                try {
                    // The strict read is narrowed to int32_t by the cast, so a number outside that
                    // range does not keep its value.
                    field = static_cast<int32_t>(StrToInt64Strict(TrimText(value)));
                } catch (const std::exception&) {
                }
            }
        },
        f.member);
}

// Days since 1899-12-30 in local time to seconds since 1970 in UTC.
int64_t LocalDaysToUnix(double days)
{
    // Subtracting 25569 moves the day count to the Unix epoch. The local offset is read at that
    // moment as if it were UTC and then removed: 25569.5 days with an offset of +60 minutes gives
    // 43200 - 3600 = 39600 seconds.
    const std::time_t approx = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
    std::tm tm{};
    localtime_r(&approx, &tm);
    const double biasMinutes = static_cast<double>(tm.tm_gmtoff) / 60.0;
    return std::llround((days - 25569.0 - biasMinutes / 1440.0) * 86400.0);
}

}  // namespace

void ApplyOutputFields(TCustomFFmpeg& task, const TOutputOptions& options)
{
    for (const TOutputField& f : kFields)
        Apply(task, f, options);
    // The recording time stamp: 0 is now, above 0 that moment, below 0 none.
    const double stamp = options.Info.TimeStamp;
    // A negative stamp leaves recording_timestamp as the task already had it.
    if (stamp == 0)
        task.Options.recording_timestamp = static_cast<int64_t>(std::time(nullptr));
    else if (stamp > 0)
        task.Options.recording_timestamp = LocalDaysToUnix(stamp);
}

std::string CodecFieldName(const std::string& name)
{
    return name == "vfilters" ? "vf" : name;
}

bool YieldOutputField(TOutputOptions& options, const std::string& name, const std::string& value)
{
    // The name is first mapped, so "vfilters" reaches VideoFilters; codec fields simply take the
    // line's value instead of being unset.
    for (const TCodecField& f : kCodecFields)
        if (CodecFieldName(name) == f.name) {
            options.*f.member = value;
            return true;
        }
    for (const TOutputField& f : kFields)
        if (name == f.name || (f.alias && name == f.alias)) {
            Yield(f, options, value);
            return true;
        }
    if (name == "timestamp") {
        // Back to a fresh TStreamInfo's value, and ApplyOutputFields then treats the stamp by that
        // value.
        options.Info.TimeStamp = TStreamInfo{}.TimeStamp;
        return true;
    }
    return false;
}

}  // namespace vexa
