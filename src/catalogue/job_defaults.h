#pragma once
// The job defaults: the values of the format currently chosen, from which a
// new job is stamped and which a selected job receives when its format or
// one of its options changes.
#include "catalogue/option_lists.h"
#include "catalogue/presets.h"

#include <functional>
#include <string>
#include <string_view>

namespace vexa::catalogue {

enum TDiscTarget { dtNone, dtVCD, dtSVCD, dtDVD };
enum TDiscNorm { dnAuto, dnPAL, dnNTSC };

// Bit rates are bit/s; these leave the rate to the encoder or the disc target.
inline constexpr int kRateUnset = -1;
inline constexpr int kRateNone = -1000;  // formats without video, and disc targets
inline constexpr int kRateAuto = -2000;  // audio only

// How a job's output is encoded: what a format's preset gives and the six
// option pickers change. Empty texts and -1 keep the input's value or leave
// it to the encoder.
struct TEncoding {
    std::string VideoCodec;
    std::string AudioCodec;  // empty: the container's own
    int AudioChannels = -1;
    std::string VideoTag;   // four characters
    std::string FileExt;    // the extension the engine is told, with its dot
    std::string FrameSize;  // "1280*720"
    int VideoBitrate = kRateUnset;
    std::string FrameRate;  // "25", "29.97"
    int AudioBitrate = kRateUnset;
    int SampleRate = -1;  // Hz
    std::string Aspect;   // "4:3", "16:9", "37:20" or "47:20"
    bool DisableVideo = false;
    TDiscTarget Target = dtNone;
    TDiscNorm Norm = dnAuto;

    bool operator==(const TEncoding&) const = default;
};

struct TJobDefaults {
    std::string Video_OutPutFileName;  // full output path of the file being added
    std::string Video_AddFileName;     // input being added; set by the caller, never reset
    TEncoding Encoding;
    std::string Video_VideoFilters;
    int Video_AudioVolume = 256;  // 256: unchanged
    std::string Video_FileFormat;

    bool operator==(const TJobDefaults&) const = default;
};

// Every field back to its reset value except Video_AddFileName.
void ResetJobDefaults(TJobDefaults& defaults);

// Writes the entry's fields over reset defaults; fields the entry's kind does
// not assign keep whatever they hold.
void AssignPreset(TJobDefaults& defaults, const TPresetEntry& entry);

// folder + "/" + the input's file name with its extension replaced by ext.
std::string OutputFileName(std::string_view folder, std::string_view inputFile, std::string_view ext);

// Names a host has promised to other jobs: their outputs, and the inputs
// they have yet to read.
using TNameReserved = std::function<bool(const std::string& path)>;

// The path itself when nothing of that name exists (or is reserved) or
// overwriting is chosen; otherwise the first free "<stem>_<n><ext>" for
// n = 1, 2, ... in the folder. Overwriting replaces files on disk, never a
// name reserved for another job nor the input file itself.
std::string UniqueOutputFileName(std::string_view path, std::string_view folder, bool overwrite,
                                 const TNameReserved& reserved = {}, std::string_view inputFile = {});

// Resets the defaults and loads the preset of the key, with a unique output
// path for Video_AddFileName in the folder. False, with the defaults reset and
// no output path, for a key that names no format.
bool LoadPreset(TJobDefaults& defaults, int key, std::string_view folder, bool overwrite,
                const TNameReserved& reserved = {});

// One picker's shown entry into its value of an encoding; raises vexa::Error
// for an entry text the rules refuse, and the encoding is then unchanged.
void ApplyOptionText(TEncoding& encoding, TOptionKind kind, std::string_view text);

// The texts the tables and the job list write a disc target and norm as:
// "vcd", "svcd", "dvd" and "PAL", "NTSC"; empty for none and automatic. Any
// other text reads as none or automatic.
std::string_view DiscTargetText(TDiscTarget target);
std::string_view DiscNormText(TDiscNorm norm);
TDiscTarget DiscTargetFromText(std::string_view text);
TDiscNorm DiscNormFromText(std::string_view text);

}  // namespace vexa::catalogue
