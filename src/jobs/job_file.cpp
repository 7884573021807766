/*
 * Turns job lists into JSON and back. JobToJson and JobFromJson share one field table per record
 * (job, encoding, progress), plus a separate options object keyed by picker name. Reading requires
 * every key, range-checks each number against its member's type, and then checks the job against
 * the catalogue. Every fault raises TJobFileError through Damaged, and LoadJobList prefixes the
 * file's path to the message. Saving builds the whole text first and hands it to
 * WriteFileAtomically.
 */
#include "jobs/job_file.h"

#include "catalogue/catalogue.h"
#include "platform/atomic_file.h"
#include "platform/utf8.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <limits>
#include <variant>

namespace vexa::app {

// Written in the order of the tables, so the file reads as a job is told.
using json = nlohmann::ordered_json;
using namespace catalogue;

namespace {

// The "format" key must equal this exactly, or reading reports "not a job list" rather than a
// damaged one.
constexpr const char* kFormatName = "vexa job list";

// Every damage error has Newer false. [[noreturn]] lets callers treat it like a throw with no
// return path after it.
[[noreturn]] void Damaged(const std::string& what)
{
    throw TJobFileError("damaged job list: " + what, false);
}

// ---- Texts are bytes: well-formed UTF-8 goes as a JSON string, anything
// else as {"bytes": "<hex>"}, so every file name comes back as it was.

json TextToJson(const std::string& text)
{
    // A JSON string must hold valid UTF-8 (nlohmann's dump refuses anything else by default), so
    // any other text goes out as hex. Each byte becomes two lowercase digits, high nibble first:
    // bytes 0xff 0x41 give {"bytes": "ff41"}.
    if (platform::IsWellFormedUtf8(text))
        return text;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return json{{"bytes", hex}};
}

// Only lowercase digits are accepted, matching what TextToJson writes. An uppercase digit gives
// -1, and the text is then reported as damaged.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A plain JSON string is taken as it is. Otherwise the value must be an object with a string
// "bytes" of even length, decoded pair by pair as hi*16+lo, so "ff41" gives the bytes 255 and 65.
std::string TextFromJson(const json& value, const std::string& name)
{
    if (value.is_string())
        return value.get<std::string>();
    const auto bytes = value.is_object() ? value.find("bytes") : value.end();
    if (bytes == value.end() || !bytes->is_string())
        Damaged(name + " is not a text");
    const std::string& hex = bytes->get_ref<const std::string&>();
    // Checking for an even length first keeps hex[i + 1] inside the string on the loop's last
    // pass.
    if (hex.size() % 2 != 0)
        Damaged(name + " has an odd number of hex digits");
    std::string text;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            Damaged(name + " holds a byte that is not hex");
        text += static_cast<char>(hi * 16 + lo);
    }
    return text;
}

// is_number_integer accepts signed and unsigned numbers but refuses floats such as 1.0. An
// unsigned value above hi is refused before get<int64_t>, because a value like
// 18446744073709551615 would turn negative there and could pass the range check.
int64_t WholeNumber(const json& value, const std::string& name, int64_t lo, int64_t hi)
{
    if (!value.is_number_integer())
        Damaged(name + " is not a whole number");
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(hi))
        Damaged(name + " is out of range");
    const int64_t n = value.get<int64_t>();
    if (n < lo || n > hi)
        Damaged(name + " is out of range");
    return n;
}

// ---- Enumerations by name.

constexpr std::pair<TJobRunState, std::string_view> kStateNames[] = {
    {rsNone, "none"}, {rsConverting, "converting"}, {rsFinished, "finished"}, {rsFailed, "failed"}};

json EnumToJson(TDiscTarget v)
{
    return std::string(DiscTargetText(v));
}
json EnumToJson(TDiscNorm v)
{
    return std::string(DiscNormText(v));
}
// A state that is not in kStateNames is written as "none".
json EnumToJson(TJobRunState v)
{
    for (const auto& [state, name] : kStateNames)
        if (state == v)
            return std::string(name);
    return "none";
}

// A name must be one that writing gives, so a typo is refused, not read as
// "none".
template <typename T>
T EnumFromJson(const json& value, const std::string& name)
{
    if (!value.is_string())
        Damaged(name + " is not a text");
    const std::string& text = value.get_ref<const std::string&>();
    T result{};
    if constexpr (std::is_same_v<T, TDiscTarget>)
        result = DiscTargetFromText(text);
    else if constexpr (std::is_same_v<T, TDiscNorm>)
        result = DiscNormFromText(text);
    else
        for (const auto& [state, stateName] : kStateNames)
            if (stateName == text)
                result = state;
    // The value found is written back by name and compared with the input. A name that matched
    // nothing leaves T{}, whose name differs, so it is refused: "finishd" leaves rsNone, and
    // "none" is not "finishd".
    if (EnumToJson(result) != value)
        Damaged(name + " names no known value");
    return result;
}

// ---- One table per record serves writing and reading.

template <typename S>
using TMember = std::variant<std::string S::*, int S::*, int64_t S::*, bool S::*, TDiscTarget S::*, TDiscNorm S::*,
                             TJobRunState S::*>;

// name is both the JSON key and the label in error messages. member is a pointer to a member held
// in a variant, so one table drives both Write and Read.
template <typename S>
struct TField {
    const char* name;
    TMember<S> member;
};

// CheckTask is not stored, so a loaded job keeps its default of -1. Options is written separately
// by JobToJson.
const TField<TJob> kJobFields[] = {
    {"input", &TJob::InputFile},         {"durationUs", &TJob::DurationUs},   {"inputBytes", &TJob::InputBytes},
    {"outputName", &TJob::OutputName},   {"outputPath", &TJob::OutputPath},   {"presetKey", &TJob::PresetKey},
    {"fileFormat", &TJob::FileFormat},   {"audioVolume", &TJob::AudioVolume}, {"videoFilters", &TJob::VideoFilters},
    {"optionLines", &TJob::OptionLines},
};

const TField<TEncoding> kEncodingFields[] = {
    {"videoCodec", &TEncoding::VideoCodec},
    {"audioCodec", &TEncoding::AudioCodec},
    {"audioChannels", &TEncoding::AudioChannels},
    {"videoTag", &TEncoding::VideoTag},
    {"fileExt", &TEncoding::FileExt},
    {"frameSize", &TEncoding::FrameSize},
    {"videoBitrate", &TEncoding::VideoBitrate},
    {"frameRate", &TEncoding::FrameRate},
    {"audioBitrate", &TEncoding::AudioBitrate},
    {"sampleRate", &TEncoding::SampleRate},
    {"aspect", &TEncoding::Aspect},
    {"disableVideo", &TEncoding::DisableVideo},
    {"target", &TEncoding::Target},
    {"norm", &TEncoding::Norm},
};

const TField<TJobProgress> kProgressFields[] = {
    {"state", &TJobProgress::State},
    {"reported", &TJobProgress::Reported},
    {"reachedUs", &TJobProgress::ReachedUs},
    {"totalUs", &TJobProgress::TotalUs},
    {"fps", &TJobProgress::Fps},
    {"writtenBytes", &TJobProgress::WrittenBytes},
};

// The pickers' positions by picker, in TOptionKind order.
constexpr const char* kOptionNames[kOptionKindCount] = {"frameSize",    "videoBitrate", "frameRate",
                                                        "audioBitrate", "sampleRate",   "aspect"};

// Strings go through TextToJson, enums by name, and ints and bools as JSON numbers and booleans.
// Because ordered_json keeps insertion order, the keys appear in table order.
template <typename S, size_t N>
json Write(const S& record, const TField<S> (&fields)[N])
{
    json out = json::object();
    for (const TField<S>& f : fields)
        std::visit(
            [&](auto member) {
                const auto& value = record.*member;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, std::string>)
                    out[f.name] = TextToJson(value);
                else if constexpr (std::is_enum_v<T>)
                    out[f.name] = EnumToJson(value);
                else
                    out[f.name] = value;
            },
            f.member);
    return out;
}

// A missing key is damage, not a default. Each whole number is checked against its member type's
// limits, so an int field refuses 3000000000 even though it fits int64_t.
template <typename S, size_t N>
void Read(const json& in, const std::string& where, S& record, const TField<S> (&fields)[N])
{
    if (!in.is_object())
        Damaged(where + " is not an object");
    for (const TField<S>& f : fields) {
        const std::string name = where + " \"" + f.name + "\"";
        const auto value = in.find(f.name);
        if (value == in.end())
            Damaged(where + " has no \"" + f.name + "\"");
        std::visit(
            [&](auto member) {
                auto& field = record.*member;
                using T = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<T, std::string>)
                    field = TextFromJson(*value, name);
                else if constexpr (std::is_enum_v<T>)
                    field = EnumFromJson<T>(*value, name);
                else if constexpr (std::is_same_v<T, bool>) {
                    // A bool must be JSON true or false, so 0 and 1 are refused.
                    if (!value->is_boolean())
                        Damaged(name + " is not true or false");
                    field = value->template get<bool>();
                } else
                    field = static_cast<T>(
                        WholeNumber(*value, name, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
            },
            f.member);
    }
}

json JobToJson(const TJob& job)
{
    json out = Write(job, kJobFields);
    json options = json::object();
    for (int k = 0; k < kOptionKindCount; ++k)
        options[kOptionNames[k]] = job.Options[static_cast<size_t>(k)];
    out["options"] = options;
    out["encoding"] = Write(job.Encoding, kEncodingFields);
    out["progress"] = Write(job.Progress, kProgressFields);
    return out;
}

// What the table cannot say: the format exists, the positions lie in its
// lists, the names are names.
void CheckJob(const TJob& job, const std::string& where)
{
    // The key must be known to both FindFormat and FindFormatOptions. Each position may range from
    // -1 to the list's size minus one: a list of 5 entries accepts -1 through 4, and a list that
    // cannot be found counts as empty, so only -1 passes.
    const TFormatOptions* options = FindFormatOptions(job.PresetKey);
    if (!FindFormat(job.PresetKey) || !options)
        Damaged(where + " names no format (" + std::to_string(job.PresetKey) + ")");
    for (int k = 0; k < kOptionKindCount; ++k) {
        const int position = job.Options[static_cast<size_t>(k)];
        const TOptionList* list = FindOptionList(options->Lists[static_cast<size_t>(k)]);
        const int count = list ? static_cast<int>(list->Items.size()) : 0;
        if (position < -1 || position >= count)
            Damaged(where + " has no entry " + std::to_string(position) + " in its " + kOptionNames[k] + " list");
    }
    if (job.InputFile.empty())
        Damaged(where + " has no input file");
    // The output name is a file name inside the output folder, so it must not contain '/'.
    if (job.OutputName.empty() || job.OutputName.find('/') != std::string::npos)
        Damaged(where + " has no output name a folder can hold");
}

// Scalar fields are read first, then options with a coarse bound of -1 to 99, then encoding and
// progress. A missing encoding or progress passes a null json, which Read reports as "not an
// object". CheckJob runs last because it needs PresetKey and Options already read.
TJob JobFromJson(const json& in, const std::string& where)
{
    TJob job;
    Read(in, where, job, kJobFields);
    const auto options = in.find("options");
    if (options == in.end() || !options->is_object())
        Damaged(where + " has no \"options\"");
    for (int k = 0; k < kOptionKindCount; ++k) {
        const auto value = options->find(kOptionNames[k]);
        if (value == options->end())
            Damaged(where + " has no option \"" + kOptionNames[k] + "\"");
        job.Options[static_cast<size_t>(k)] =
            static_cast<int>(WholeNumber(*value, where + " option \"" + kOptionNames[k] + "\"", -1, 99));
    }
    const auto encoding = in.find("encoding");
    Read(encoding == in.end() ? json() : *encoding, where + " encoding", job.Encoding, kEncodingFields);
    const auto progress = in.find("progress");
    Read(progress == in.end() ? json() : *progress, where + " progress", job.Progress, kProgressFields);
    CheckJob(job, where);
    return job;
}

}  // namespace

std::string JobListToJson(const std::vector<TJob>& jobs)
{
    json list = json::array();
    for (const TJob& job : jobs)
        list.push_back(JobToJson(job));
    const json doc = {{"format", kFormatName}, {"version", kJobFileVersion}, {"jobs", list}};
    // dump(1) indents by one space, and the text ends with a newline.
    return doc.dump(1) + "\n";
}

// A parse error is reported as damage. The format name is checked before the version, so any other
// JSON reads as "not a job list" rather than as a damaged one.
std::vector<TJob> JobListFromJson(const std::string& text)
{
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        Damaged(e.what());
    }
    const auto format = doc.is_object() ? doc.find("format") : doc.end();
    if (format == doc.end() || *format != kFormatName)
        throw TJobFileError("not a job list", false);
    const auto version = doc.find("version");
    if (version == doc.end())
        Damaged("no format version");
    // A version below 1 or one that is not a whole number is damage. A version above
    // kJobFileVersion, such as 2 while this program reads 1, raises an error with Newer set.
    const int64_t v = WholeNumber(*version, "the format version", 1, INT_MAX);
    if (v > kJobFileVersion)
        throw TJobFileError("job list of a newer version (format " + std::to_string(v) +
                                "; this program reads format " + std::to_string(kJobFileVersion) + ")",
                            true);
    const auto jobs = doc.find("jobs");
    if (jobs == doc.end() || !jobs->is_array())
        Damaged("no \"jobs\"");
    std::vector<TJob> result;
    for (size_t i = 0; i < jobs->size(); ++i)
        result.push_back(JobFromJson((*jobs)[i], "job " + std::to_string(i + 1)));
    return result;
}

// The whole text is built before the write starts, so a failure while building it leaves the file
// as it was.
void SaveJobList(const std::string& path, const std::vector<TJob>& jobs)
{
    platform::WriteFileAtomically(path, JobListToJson(jobs));
}

// Read errors from ReadWholeFile pass through unchanged. Only TJobFileError is raised again, with
// the path in front of its message and its Newer flag kept.
std::vector<TJob> LoadJobList(const std::string& path)
{
    const std::string text = platform::ReadWholeFile(path);
    try {
        return JobListFromJson(text);
    } catch (const TJobFileError& e) {
        throw TJobFileError(path + ": " + e.what(), e.Newer);
    }
}

}  // namespace vexa::app
