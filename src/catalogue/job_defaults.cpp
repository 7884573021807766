/*
 * Turns a chosen preset into job defaults and names the output file. LoadPreset resets the
 * defaults but keeps the input name, then looks up the key's entry and builds folder + input name
 * + extension. It then lets AssignPreset copy the entry's fields by kind and makes the path unique
 * against disk, reserved names and the input itself. ApplyOptionText later changes single encoding
 * fields from picker texts. The pair tables at the end map disc targets and norms to and from
 * text.
 */
#include "catalogue/job_defaults.h"

#include "catalogue/extensions.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace vexa::catalogue {

namespace {

// A number the tables write as text ("2", "48000"); empty is -1.
int TableNumber(std::string_view text)
{
    // Empty gives -1, the encoding's value for keeping the input's value or leaving it to the
    // encoder.
    if (text.empty())
        return -1;
    int value = 0;
    for (char c : text) {
        // Any character but a digit raises, including a sign or a blank.
        if (c < '0' || c > '9')
            RaiseFmt("Invalid number \"%s\" in the preset tables", std::string(text).c_str());
        // "48000" builds up as 4, 48, 480, 4800, 48000.
        value = value * 10 + (c - '0');
    }
    return value;
}

// Channels and sample rate arrive as table text and are converted; the bit rate is already a
// number.
void AssignAudio(TEncoding& e, std::string_view codec, std::string_view channels, std::string_view sampleRate,
                 int bitrate)
{
    e.AudioCodec = codec;
    e.AudioChannels = TableNumber(channels);
    e.SampleRate = TableNumber(sampleRate);
    e.AudioBitrate = bitrate;
}

// A folder of that name blocks the output file as surely as a file does.
bool NameTaken(const std::string& path)
{
    return platform::FileExists(path) || platform::DirectoryExists(path);
}

}  // namespace

void ResetJobDefaults(TJobDefaults& defaults)
{
    // The input name is moved out and back in, so the reset clears every other field, the output
    // name included.
    std::string addFileName = std::move(defaults.Video_AddFileName);
    defaults = TJobDefaults{};
    defaults.Video_AddFileName = std::move(addFileName);
}

void AssignPreset(TJobDefaults& d, const TPresetEntry& p)
{
    TEncoding& e = d.Encoding;
    switch (p.Kind) {
    case pkVideo:
        e.FileExt = p.FileExt;
        e.VideoCodec = p.VideoCodec;
        e.VideoTag = p.VideoTag;
        e.FrameRate = p.FrameRate;
        e.FrameSize = p.FrameSize;
        e.Aspect = p.FrameAspectRatio;
        e.VideoBitrate = p.VideoBitrate;
        // Audio comes from the entry when it names its own, otherwise from its output container's
        // row, e.g. ".vob" gives ac3, 2 channels, 48000 Hz; with neither, the audio fields keep
        // what they hold.
        if (p.OwnAudio) {
            AssignAudio(e, p.AudioCodec, p.AudioChannels, p.AudioSampleRate, p.AudioBitrate);
        } else if (const TContainerAudio* audio = FindContainerAudio(p.OutputExt)) {
            AssignAudio(e, audio->AudioCodec, audio->AudioChannels, audio->AudioSampleRate, audio->AudioBitrate);
        }
        // 256 means unchanged volume; filters and file format are cleared so nothing earlier
        // carries into a video format.
        d.Video_AudioVolume = 256;
        e.Target = dtNone;
        e.Norm = dnAuto;
        d.Video_VideoFilters.clear();
        d.Video_FileFormat.clear();
        e.DisableVideo = false;
        break;
    // The video fields keep their values, and only DisableVideo stops the picture; audio always
    // comes from the entry itself.
    case pkAudioOnly:
        e.FileExt = p.FileExt;
        AssignAudio(e, p.AudioCodec, p.AudioChannels, p.AudioSampleRate, p.AudioBitrate);
        e.DisableVideo = true;
        e.Norm = dnAuto;
        e.Target = dtNone;
        d.Video_FileFormat.clear();
        break;
    // Target and norm are read from text such as "dvd" and "PAL"; codecs, tag, channels, rate,
    // sizes and aspect are emptied or set to -1, so the disc standard decides them, while both bit
    // rates still come from the entry.
    case pkDiscTarget:
        e.Target = DiscTargetFromText(p.TargetType);
        e.Norm = DiscNormFromText(p.NormType);
        e.VideoCodec.clear();
        e.AudioCodec.clear();
        e.VideoTag.clear();
        e.AudioChannels = -1;
        e.SampleRate = -1;
        e.FrameRate.clear();
        e.FrameSize.clear();
        e.Aspect.clear();
        d.Video_FileFormat.clear();
        e.VideoBitrate = p.VideoBitrate;
        e.AudioBitrate = p.AudioBitrate;
        break;
    // Only codec and frame size are written; extension, audio fields and DisableVideo keep what
    // they hold.
    case pkRealMedia:
        e.VideoCodec = p.VideoCodec;
        e.FrameSize = p.FrameSize;
        e.Norm = dnAuto;
        d.Video_FileFormat.clear();
        e.Target = dtNone;
        break;
    }
}

// ChangeNameExtension cuts at the last dot: "clip.mkv" with ".mp4" gives "clip.mp4", and a name
// without a dot just gets ext appended.
std::string OutputFileName(std::string_view folder, std::string_view inputFile, std::string_view ext)
{
    std::string path(folder);
    path += '/';
    path += ChangeNameExtension(platform::ExtractFileName(std::string(inputFile)), ext);
    return path;
}

std::string UniqueOutputFileName(std::string_view path, std::string_view folder, bool overwrite,
                                 const TNameReserved& reserved, std::string_view inputFile)
{
    const std::string input(inputFile);
    // A reserved name or the input file is taken even when overwriting; a file or folder on disk
    // only blocks when overwriting is off.
    auto taken = [&](const std::string& name) {
        if ((reserved && reserved(name)) || (!input.empty() && platform::SameFile(name, input)))
            return true;
        return !overwrite && NameTaken(name);
    };
    // Only the path's file name is kept and re-rooted in folder, with the extension split off so
    // numbers go before it.
    const std::string name = platform::ExtractFileName(std::string(path));
    const std::string ext = platform::ExtractFileExt(name);
    std::string stem(folder);
    stem += '/';
    stem += name.substr(0, name.size() - ext.size());
    const std::string candidate = stem + ext;
    // E.g. "clip.mp4" in "/out": "/out/clip.mp4" first, then "/out/clip_1.mp4", "/out/clip_2.mp4"
    // and so on.
    if (!taken(candidate))
        return candidate;
    for (long long n = 1;; ++n) {
        std::string numbered = stem + "_" + std::to_string(n) + ext;
        if (!taken(numbered))
            return numbered;
    }
}

bool LoadPreset(TJobDefaults& defaults, int key, std::string_view folder, bool overwrite, const TNameReserved& reserved)
{
    // The reset comes first, so an unknown key still leaves the defaults reset and without an
    // output path.
    ResetJobDefaults(defaults);
    const TPresetEntry* entry = FindPreset(key);
    if (!entry)
        return false;
    // The path uses the entry's OutputExt, not the FileExt that AssignPreset writes into the
    // encoding.
    const std::string path = OutputFileName(folder, defaults.Video_AddFileName, entry->OutputExt);
    AssignPreset(defaults, *entry);
    defaults.Video_OutPutFileName =
        UniqueOutputFileName(path, folder, overwrite, reserved, defaults.Video_AddFileName);
    return true;
}

void ApplyOptionText(TEncoding& e, TOptionKind kind, std::string_view text)
{
    // Each parser either returns or raises before the assignment, so a refused text leaves the
    // encoding as it was.
    switch (kind) {
    case okFrameSize:
        e.FrameSize = FrameSizeFromText(text);
        break;
    case okVideoBitrate:
        e.VideoBitrate = VideoBitrateFromText(text);
        break;
    case okFrameRate:
        e.FrameRate = FrameRateFromText(text);
        break;
    case okAudioBitrate:
        e.AudioBitrate = AudioBitrateFromText(text);
        break;
    case okSampleRate:
        e.SampleRate = SampleRateFromText(text);
        break;
    case okAspect:
        e.Aspect = AspectFromText(text);
        break;
    }
}

namespace {

constexpr std::pair<TDiscTarget, std::string_view> kTargetTexts[] = {{dtVCD, "vcd"}, {dtSVCD, "svcd"}, {dtDVD, "dvd"}};
constexpr std::pair<TDiscNorm, std::string_view> kNormTexts[] = {{dnPAL, "PAL"}, {dnNTSC, "NTSC"}};

template <typename T, size_t N>
std::string_view TextOf(const std::pair<T, std::string_view> (&texts)[N], T value)
{
    for (const auto& [v, text] : texts)
        if (v == value)
            return text;
    return {};
}

template <typename T, size_t N>
T ValueOf(const std::pair<T, std::string_view> (&texts)[N], std::string_view text, T none)
{
    // Texts are compared exactly: "pal" reads as the fallback, dnAuto.
    for (const auto& [v, t] : texts)
        if (t == text)
            return v;
    return none;
}

}  // namespace

std::string_view DiscTargetText(TDiscTarget target)
{
    return TextOf(kTargetTexts, target);
}

std::string_view DiscNormText(TDiscNorm norm)
{
    return TextOf(kNormTexts, norm);
}

TDiscTarget DiscTargetFromText(std::string_view text)
{
    return ValueOf(kTargetTexts, text, dtNone);
}

TDiscNorm DiscNormFromText(std::string_view text)
{
    return ValueOf(kNormTexts, text, dnAuto);
}

}  // namespace vexa::catalogue
