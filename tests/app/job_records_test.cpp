// The records a run hands the engine, for every format and a set of choices
// in the six option pickers, compared with the ones kept in
// data/job_records.txt. Setting VEXA_WRITE_JOB_RECORDS=1 rewrites that file
// from the current code instead.
#include "catalogue/catalogue.h"
#include "catalogue/option_lists.h"
#include "catalogue/preset_pickers.h"
#include "jobs/job_list.h"
#include "jobs/job_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vexa::app {
namespace {

using namespace catalogue;

// No file is written here, so the folder does not have to exist. Both paths appear in every
// record, so changing either one changes nearly every line of the kept file.
constexpr const char* kInput = "/i/c.mkv";
constexpr const char* kFolder = "/nonexistent/o";
const std::string kFixture = std::string(VEXA_SOURCE_DIR) + "/tests/app/data/job_records.txt";

// The window's way of handing the selected job to the pickers.
class TRowHost : public TPickerHost {
public:
    // While selected is -1, the pickers have no row to edit. Once it is set, SetSelectedJob writes
    // each picker change into that job in the list.
    explicit TRowHost(TJobList& jobs) : jobs_(jobs) {}
    bool HasSelectedRow() const override { return selected >= 0; }
    TSelectedJob SelectedJob() const override { return PickerView(jobs_.Job(selected)); }
    void SetSelectedJob(const TSelectedJob& job) override { TakePickerView(jobs_.Job(selected), job); }
    std::string OutputFolder() const override { return kFolder; }
    bool OverwriteOutput() const override { return false; }
    int selected = -1;

private:
    TJobList& jobs_;
};

// Adding a file as the adder does it, without an engine: the engine would
// only open the input and create the output file.
void AddJob(TPresetPickers& pickers, TJobList& jobs, const std::string& extra)
{
    pickers.ResetDefaults();
    // An ASSERT in a void helper returns only from AddJob, so the caller keeps going and records
    // whatever the list holds.
    ASSERT_TRUE(jobs.Append(MakeJob(pickers, kInput, extra)));
}

std::string Escaped(const std::string& text)
{
    // Newlines become backslash-n and backslashes are doubled, so each record stays on one line
    // and a real backslash-n stays distinct: "a\nb" becomes a\nb, while a backslash followed by n
    // becomes \\n.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

using TFields = std::vector<std::pair<std::string, std::string>>;

// Every field of the records that differs from a reset record, by name.
class TDump {
public:
    // The prefix separates the names of input record fields ("in.") from those of output record
    // fields, which have none.
    explicit TDump(std::string prefix) : prefix_(std::move(prefix)) {}
    template <typename T>
    void Field(const char* name, const T& value, const T& reset)
    {
        // A field equal to its reset value is left out, so a line lists only what the run set, and
        // a newly added field changes no line until something sets it.
        if (value == reset)
            return;
        std::ostringstream s;
        // Strings are escaped, bools written as words and floating values streamed as they are.
        // Any other type, integer or enumeration, is printed as a long long number.
        if constexpr (std::is_same_v<T, std::string>)
            s << Escaped(value);
        else if constexpr (std::is_same_v<T, bool>)
            s << (value ? "true" : "false");
        else if constexpr (std::is_floating_point_v<T>)
            s << value;
        else
            s << static_cast<long long>(value);
        fields.emplace_back(prefix_ + name, s.str());
    }
    TFields fields;

private:
    std::string prefix_;
};

// #f turns the member path into text, so a name such as Info.Year in the file matches the code
// exactly.
#define VEXA_FIELD(d, r, reset, f) d.Field(#f, r.f, reset.f)

TFields InputFields(const TInputOptions& r)
{
    // A record built with its defaults is the reset reference that every field is compared with.
    const TInputOptions z;
    TDump d("in.");
    VEXA_FIELD(d, r, z, FileName);
    VEXA_FIELD(d, r, z, FileFormat);
    VEXA_FIELD(d, r, z, TimeStart);
    VEXA_FIELD(d, r, z, ProgramID);
    VEXA_FIELD(d, r, z, ExtOptions);
    VEXA_FIELD(d, r, z, Tag);
    return d.fields;
}

TFields OutputFields(const TOutputOptions& r)
{
    const TOutputOptions z;
    TDump d("");
    VEXA_FIELD(d, r, z, FileName);
    VEXA_FIELD(d, r, z, FileExt);
    VEXA_FIELD(d, r, z, FileFormat);
    VEXA_FIELD(d, r, z, PacketSize);
    VEXA_FIELD(d, r, z, MuxRate);
    VEXA_FIELD(d, r, z, MuxDelay);
    VEXA_FIELD(d, r, z, MuxPreload);
    VEXA_FIELD(d, r, z, AudioCodec);
    VEXA_FIELD(d, r, z, AudioPreset);
    VEXA_FIELD(d, r, z, DisableAudio);
    VEXA_FIELD(d, r, z, AudioVolume);
    VEXA_FIELD(d, r, z, AudioChannels);
    VEXA_FIELD(d, r, z, AudioSampleRate);
    VEXA_FIELD(d, r, z, AudioBitrate);
    VEXA_FIELD(d, r, z, AudioBitRateTolerance);
    VEXA_FIELD(d, r, z, AudioLanguage);
    VEXA_FIELD(d, r, z, AudioSyncMethod);
    VEXA_FIELD(d, r, z, AudioTag);
    VEXA_FIELD(d, r, z, VideoCodec);
    VEXA_FIELD(d, r, z, VideoPreset);
    VEXA_FIELD(d, r, z, DisableVideo);
    VEXA_FIELD(d, r, z, FrameRate);
    VEXA_FIELD(d, r, z, FrameSize);
    VEXA_FIELD(d, r, z, FrameAspectRatio);
    VEXA_FIELD(d, r, z, FrameShape);
    VEXA_FIELD(d, r, z, CropTop);
    VEXA_FIELD(d, r, z, CropBottom);
    VEXA_FIELD(d, r, z, CropLeft);
    VEXA_FIELD(d, r, z, CropRight);
    VEXA_FIELD(d, r, z, GroupPictureSize);
    VEXA_FIELD(d, r, z, VideoBitrate);
    VEXA_FIELD(d, r, z, VideoMaxRate);
    VEXA_FIELD(d, r, z, VideoMinRate);
    VEXA_FIELD(d, r, z, VideoBitRateTolerance);
    VEXA_FIELD(d, r, z, VideoBufSize);
    VEXA_FIELD(d, r, z, VideoSyncMethod);
    VEXA_FIELD(d, r, z, VideoTag);
    VEXA_FIELD(d, r, z, VideoFilters);
    VEXA_FIELD(d, r, z, VideoLanguage);
    VEXA_FIELD(d, r, z, SubtitleCodec);
    VEXA_FIELD(d, r, z, SubtitlePreset);
    VEXA_FIELD(d, r, z, DisableSubtitle);
    VEXA_FIELD(d, r, z, SubtitleLanguage);
    VEXA_FIELD(d, r, z, InputSync);
    VEXA_FIELD(d, r, z, CopyTimestamp);
    VEXA_FIELD(d, r, z, TimeStart);
    VEXA_FIELD(d, r, z, TimeLength);
    VEXA_FIELD(d, r, z, Info.TimeStamp);
    VEXA_FIELD(d, r, z, Info.Year);
    VEXA_FIELD(d, r, z, Info.Track);
    VEXA_FIELD(d, r, z, Info.Title);
    VEXA_FIELD(d, r, z, Info.Author);
    VEXA_FIELD(d, r, z, Info.Copyright);
    VEXA_FIELD(d, r, z, Info.Comment);
    VEXA_FIELD(d, r, z, Info.Album);
    VEXA_FIELD(d, r, z, Info.Genre);
    VEXA_FIELD(d, r, z, TargetType);
    VEXA_FIELD(d, r, z, NormType);
    VEXA_FIELD(d, r, z, NormDefault);
    VEXA_FIELD(d, r, z, CustomHook);
    VEXA_FIELD(d, r, z, Join);
    VEXA_FIELD(d, r, z, ExtOptions);
    VEXA_FIELD(d, r, z, Tag);
    return d.fields;
}

#undef VEXA_FIELD

// A choice of positions: -1 keeps what the format's refill selected.
struct TChoice {
    std::string label;
    TOptionPositions positions;
};

// The format's defaults, then each picker on the first and on the last
// entry of its list where that differs from the default, then all pickers on
// those first and on their last entries together. A disc format's "AUTO"
// leads its lists and is its default.
std::vector<TChoice> ChoicesFor(const TPresetPickers& pickers)
{
    // The names are indexed by TOptionKind, so their order must match that enumeration.
    const char* names[kOptionKindCount] = {"size", "vbitrate", "rate", "abitrate", "samplerate", "aspect"};
    TOptionPositions keep;
    keep.fill(-1);
    std::vector<TChoice> choices = {{"default", keep}};
    TOptionPositions allFirst = keep;
    TOptionPositions allLast = keep;
    for (TOptionKind kind : kFillOrder) {
        const TOptionPicker& picker = pickers.Picker(kind);
        const int count = static_cast<int>(picker.Items().size());
        if (count == 0)
            continue;
        // A leading disc-standard entry is the default, so "first" moves past it when more entries
        // follow; for a list of that entry plus two sizes, first is 1 and last is 2.
        const int first = picker.Items().front() == kDiscStandard && count > 1 ? 1 : 0;
        allFirst[kind] = first;
        allLast[kind] = count - 1;
        for (int position : {first, count - 1}) {
            // A position the picker already shows would repeat the default case, and a last entry
            // equal to the first would repeat the case just made. With count 2 and first 1, only
            // one case at most is added.
            if (position == picker.ItemIndex() || (position == count - 1 && count - 1 == first))
                continue;
            TOptionPositions p = keep;
            p[kind] = position;
            choices.push_back({std::string(names[kind]) + "=" + std::to_string(position), p});
        }
    }
    // A kind with an empty list stays at -1 in both of these, so those pickers keep what the
    // format selected.
    choices.push_back({"all-first", allFirst});
    choices.push_back({"all-last", allLast});
    return choices;
}

void Choose(TPresetPickers& pickers, const TOptionPositions& positions)
{
    // Positions are applied in the fill order, and any -1 is skipped so that picker keeps the
    // format's own choice.
    for (TOptionKind kind : kFillOrder)
        if (positions[kind] >= 0)
            pickers.SelectOption(kind, positions[kind]);
}

TFields RunFields(const TJobList& jobs)
{
    // Each task adds its input and output paths first, then the input fields, then the output
    // fields, so the order of fields is fixed from one run to the next.
    const std::vector<TRunTask> tasks = BuildRunTasks(jobs, kFolder);
    TFields fields;
    for (const TRunTask& t : tasks) {
        fields.emplace_back("task.input", t.InputFile);
        fields.emplace_back("task.output", t.OutputFile);
        for (auto& f : InputFields(t.Input))
            fields.push_back(f);
        for (auto& f : OutputFields(t.Output))
            fields.push_back(f);
    }
    return fields;
}

std::string Line(const std::string& head, const TFields& fields)
{
    // For example, the head "105 add default" gives "105 add default | task.input=/i/c.mkv
    // task.output=…", followed by every field set.
    std::string line = head + " |";
    for (const auto& [name, value] : fields)
        line += " " + name + "=" + value;
    return line;
}

// The fields that differ from the base case's: "+name=value" for a new or
// changed value, "-name" for one the base has and this case has not.
std::string DeltaLine(const std::string& head, const TFields& fields, const TFields& base)
{
    // New or changed fields come first, in this case's order, then missing ones in the base's
    // order. With base b=1 c=2 and this case b=1 c=3 d=4, the line is " +c=3 +d=4"; if this case
    // lacked c, the line would get " -c".
    std::string line = head + " | vs default:";
    auto find = [](const TFields& in, const std::string& name) -> const std::string* {
        for (const auto& [n, v] : in)
            if (n == name)
                return &v;
        return nullptr;
    };
    for (const auto& [name, value] : fields) {
        const std::string* was = find(base, name);
        if (!was || *was != value)
            line += " +" + name + "=" + value;
    }
    for (const auto& [name, value] : base)
        if (!find(fields, name))
            line += " -" + name;
    return line;
}

// Added with the choices made before adding.
TFields AddedWith(int key, const TChoice& choice, const std::string& extra)
{
    // Each call builds its own list, host and pickers, so no choice carries over from one case to
    // the next.
    TJobList jobs;
    TRowHost host(jobs);
    TPresetPickers pickers(host);
    pickers.SetCategoryIndex(KeyCategory(key));
    pickers.SetFormatIndex(KeyFormat(key));
    Choose(pickers, choice.positions);
    // The choices are made before the file is added, so the job takes them when it is created.
    AddJob(pickers, jobs, extra);
    return RunFields(jobs);
}

// Added with the first format, then selected and given the format and the
// choices, as a user edits a job in the list.
TFields ChangedTo(int key, const TChoice& choice)
{
    TJobList jobs;
    TRowHost host(jobs);
    TPresetPickers pickers(host);
    // The pickers start on the first format, and the job is added with it.
    pickers.RefillFormats();
    AddJob(pickers, jobs, "");
    host.selected = 0;
    // Selecting row 0 and restoring the job's key and options puts the pickers where a click on
    // that row would; every change after this goes into that job through the host.
    pickers.RestoreSelection(jobs.Job(0).PresetKey, jobs.Job(0).Options);
    pickers.SetCategoryIndex(KeyCategory(key));
    pickers.SetFormatIndex(KeyFormat(key));
    Choose(pickers, choice.positions);
    return RunFields(jobs);
}

std::vector<std::string> AllCases()
{
    std::vector<std::string> lines;
    // Lines a user gives a headless run (--option), over formats of each kind.
    const std::pair<const char*, const char*> extras[] = {
        {"codecs", "vcodec=libx264\nacodec=ac3\nvpre=fast\ns=320*240\n"},
        {"numbers", "ab=64000\nar=22050\nac=1\nvol=512\nb=300000\nr=15\naspect=4:3\nalang=eng\n"},
    };
    for (const TFormatItem& format : AllFormats()) {
        TJobList scratch;
        TRowHost host(scratch);
        TPresetPickers pickers(host);
        pickers.SetCategoryIndex(KeyCategory(format.Key));
        pickers.SetFormatIndex(KeyFormat(format.Key));
        const std::string key = std::to_string(format.Key);
        // The choices are worked out from pickers set to this format with nothing else changed,
        // which is the same state AddedWith starts from.
        const std::vector<TChoice> choices = ChoicesFor(pickers);
        const TFields base = AddedWith(format.Key, choices.front(), "");
        // Only the default case is written in full; every other line is a delta against it, so a
        // change to one field shows once and not in every line.
        lines.push_back(Line(key + " add default", base));
        for (size_t i = 1; i < choices.size(); ++i)
            lines.push_back(DeltaLine(key + " add " + choices[i].label, AddedWith(format.Key, choices[i], ""), base));
        // Only the default and all-first/all-last choices are also run as edits of an existing
        // job, which keeps the file shorter than repeating every add case.
        for (const TChoice& choice : choices)
            if (choice.label == "default" || choice.label.starts_with("all-"))
                lines.push_back(DeltaLine(key + " change " + choice.label, ChangedTo(format.Key, choice), base));
        for (const auto& [label, text] : extras)
            if (format.Key % 100 == 0 || format.Key == 111 || format.Key == 113)
                lines.push_back(DeltaLine(key + " add " + label, AddedWith(format.Key, choices.front(), text), base));
    }
    return lines;
}

TEST(JobRecords, EveryFormatAndChoiceGivesTheKeptRecords)
{
    const std::vector<std::string> lines = AllCases();
    // Any non-empty value rewrites the file and skips the comparison; an empty value counts as
    // unset.
    if (const char* write = std::getenv("VEXA_WRITE_JOB_RECORDS"); write && *write) {
        std::ofstream out(kFixture);
        for (const std::string& line : lines)
            out << line << "\n";
        ASSERT_TRUE(out.good()) << kFixture;
        GTEST_SKIP() << "wrote " << kFixture;
    }
    std::ifstream in(kFixture);
    ASSERT_TRUE(in.good()) << kFixture;
    std::vector<std::string> kept;
    for (std::string line; std::getline(in, line);)
        kept.push_back(line);
    int differences = 0;
    // Lines are compared by index, so an inserted line shows up as a difference on every line
    // after it. Reporting stops after 10 differences, and a line missing on either side shows as
    // "(none)".
    for (size_t i = 0; i < std::max(lines.size(), kept.size()) && differences < 10; ++i) {
        const std::string now = i < lines.size() ? lines[i] : "(none)";
        const std::string then = i < kept.size() ? kept[i] : "(none)";
        if (now != then) {
            ++differences;
            ADD_FAILURE() << "line " << i + 1 << "\n kept: " << then << "\n  now: " << now;
        }
    }
}

}  // namespace
}  // namespace vexa::app
