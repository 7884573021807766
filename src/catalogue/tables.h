/*
 * Compile-time builders for the catalogue's raw rows, plus the accessors that hand each table out
 * as a span or vector. Each builder returns a row by value and fills only the fields its kind
 * uses; the rest keep their member defaults. Audio and WithFileExt return modified copies, so
 * calls can be chained onto a builder's result inside a constexpr initializer.
 */
#pragma once
// The raw tables and the helpers they are written with; read through the
// lookup functions of the public headers.
#include "catalogue/option_lists.h"
#include "catalogue/presets.h"

#include <span>
#include <string_view>
#include <vector>

namespace vexa::catalogue::tables {

// One format as the format tables list it: its preset key with a title and a caption.
struct TFormatRow {
    int Key;
    std::string_view Title;
    std::string_view Caption;
};

// Several tables are split across A, B and C parts, and each part is read on its own through these
// accessors.
std::span<const std::string_view> CategoryCaptions();
std::span<const TFormatRow> FormatRowsA();
std::span<const TFormatRow> FormatRowsB();
std::span<const TFormatRow> FormatRowsC();
std::span<const TPresetEntry> PresetRowsA();
std::span<const TPresetEntry> PresetRowsB();
std::span<const TContainerAudio> ContainerAudioRows();
const std::vector<TOptionList>& OptionListRows();
std::span<const TFormatOptions> FormatOptionRowsA();
std::span<const TFormatOptions> FormatOptionRowsB();

// Bit rates are written in kbit/s as in 7.4 or 816.
constexpr int Kbps(double kbps)
{
    // The added 0.5 rounds to the nearest bit/s, so a value such as 7.4 that is stored slightly
    // below 7400 after multiplying still becomes 7400 and not 7399.
    return static_cast<int>(kbps * 1000.0 + 0.5);
}

// Adds only constexpr builder methods and no data, so a row converts to a TPresetEntry without
// losing anything.
struct TPresetRow : TPresetEntry {
    // Sets OwnAudio, which tells a video row to use these audio values instead of its container's.
    // AudioOnly also calls this, so every audio-only row has OwnAudio set.
    constexpr TPresetRow Audio(std::string_view codec, std::string_view channels, std::string_view sampleRate,
                               double kbps) const
    {
        TPresetRow r = *this;
        r.OwnAudio = true;
        r.AudioCodec = codec;
        r.AudioChannels = channels;
        r.AudioSampleRate = sampleRate;
        r.AudioBitrate = Kbps(kbps);
        return r;
    }
    // For entries whose engine extension differs from the output name's.
    constexpr TPresetRow WithFileExt(std::string_view fileExt) const
    {
        TPresetRow r = *this;
        r.FileExt = fileExt;
        return r;
    }
};

// Gives the output name and the engine the same extension, and leaves every audio field at its
// default until Audio is chained on.
constexpr TPresetRow Video(int key, std::string_view ext, std::string_view codec, std::string_view tag,
                           std::string_view frameRate, std::string_view frameSize, std::string_view aspect, double kbps)
{
    TPresetRow r;
    r.Key = key;
    r.Kind = pkVideo;
    r.OutputExt = ext;
    r.FileExt = ext;
    r.VideoCodec = codec;
    r.VideoTag = tag;
    r.FrameRate = frameRate;
    r.FrameSize = frameSize;
    r.FrameAspectRatio = aspect;
    r.VideoBitrate = Kbps(kbps);
    return r;
}

// No video field is set, so the video codec, tag, frame values and bit rate keep their defaults
// (VideoBitrate stays -1).
constexpr TPresetRow AudioOnly(int key, std::string_view ext, std::string_view codec, std::string_view channels,
                               std::string_view sampleRate, double kbps)
{
    TPresetRow r;
    r.Key = key;
    r.Kind = pkAudioOnly;
    r.OutputExt = ext;
    r.FileExt = ext;
    return r.Audio(codec, channels, sampleRate, kbps);
}

// The engine gets no extension and no rates: the target decides.
constexpr TPresetRow Disc(int key, std::string_view ext, std::string_view target, std::string_view norm)
{
    // FileExt and every codec are left empty. Both bit rates get the -1000 "none" mark, assigned
    // directly and not through Kbps.
    TPresetRow r;
    r.Key = key;
    r.Kind = pkDiscTarget;
    r.OutputExt = ext;
    r.VideoBitrate = -1000;
    r.AudioBitrate = -1000;
    r.TargetType = target;
    r.NormType = norm;
    return r;
}

// FileExt stays empty here, unlike Video, and both bit rates stay at -1.
constexpr TPresetRow RealMedia(int key, std::string_view ext, std::string_view codec, std::string_view frameSize)
{
    TPresetRow r;
    r.Key = key;
    r.Kind = pkRealMedia;
    r.OutputExt = ext;
    r.VideoCodec = codec;
    r.FrameSize = frameSize;
    return r;
}

constexpr TFormatOptions Options(int key, std::array<std::string_view, kOptionKindCount> lists,
                                 std::array<std::string_view, kOptionKindCount> defaults)
{
    // Both flags are false. The first flag is the one AudioOnlyOptions sets and the second is the
    // one DiscOptions sets.
    return TFormatOptions{key, false, false, lists, defaults};
}

// Each picker starts on the disc's own value; the lists stay on offer behind it.
constexpr TFormatOptions DiscOptions(int key, std::array<std::string_view, kOptionKindCount> lists)
{
    // Every one of the six defaults is kDiscStandard, whatever the lists hold.
    return TFormatOptions{key,
                          false,
                          true,
                          lists,
                          {kDiscStandard, kDiscStandard, kDiscStandard, kDiscStandard, kDiscStandard, kDiscStandard}};
}

// The four video pickers show only "no video" and are disabled.
constexpr TFormatOptions AudioOnlyOptions(int key, std::string_view audioBitrateList, std::string_view audioBitrate,
                                          std::string_view sampleRateList, std::string_view sampleRate)
{
    // Only the fourth and fifth slots, audio bit rate and sample rate, vary per format. The other
    // four slots get fixed lists and no-video defaults.
    return TFormatOptions{key,
                          true,
                          false,
                          {"R3", "B6", "F3", audioBitrateList, sampleRateList, "M3"},
                          {kNoVideoSize, kNoVideo, kNoVideo, audioBitrate, sampleRate, kNoVideo}};
}

}  // namespace vexa::catalogue::tables
