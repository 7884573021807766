#pragma once
// Turning one media file into a job: the input is tried with the engine's
// probe, a check task opens it, the chosen format's preset with the option
// pickers' choices becomes the job, the task's output is set up from the
// job's records (which creates the output file), and only then the job
// joins the list. The desktop window and the headless converter add files
// through this.
#include "catalogue/preset_pickers.h"
#include "engine/component/engine.h"
#include "jobs/job_list.h"
#include "platform/paths.h"

#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace vexa::app {

struct TAddOutcome {
    enum TKind {
        akAdded,    // the job was appended
        akSkipped,  // the probe could not read the file: try the next one
        akStopped,  // the engine refused the task or its output: end the adding
        akFull,     // the list is full
    };
    TKind Kind = akSkipped;
    int Row = -1;  // of the new job
    // Lines for the job log, in order.
    std::vector<std::string> Log;
    // The reason in one line, for a user who is shown it.
    std::string Message;
};

// Why a pipe or a device is no job's input.
inline constexpr const char* kPipeRefusal = "a pipe or a device, not a file: a job can only read a file";

// What the probe learned of an input before it becomes a job.
struct TProbedInput {
    bool Readable = false;  // the probe took it as media
    std::string Error;      // why not, when not
    int64_t DurationUs = 0;
    int64_t Bytes = 0;
};

// Tries a file with a probe of its own: safe on any thread once the media
// libraries are loaded, so a window probes off its own thread.
TProbedInput ProbeInput(const std::string& file);

// Loads the engine's libraries from the library folder when they are not
// loaded; false with the engine's message otherwise.
bool EnsureEngineLibraries(TCustomFFEngine& engine, std::string& message);

// Picker host of a converter without a job list on screen: no row is ever
// selected, so the pickers only feed the job defaults.
class THeadlessPickerHost : public catalogue::TPickerHost {
public:
    THeadlessPickerHost(std::string folder, bool overwrite) : folder_(std::move(folder)), overwrite_(overwrite) {}
    bool HasSelectedRow() const override { return false; }
    catalogue::TSelectedJob SelectedJob() const override { return {}; }
    void SetSelectedJob(const catalogue::TSelectedJob&) override {}
    std::string OutputFolder() const override { return folder_; }
    bool OverwriteOutput() const override { return overwrite_; }
    // A batch that writes its outputs only when they are whole keeps the
    // names it gave out here, so that no later job takes one of them.
    void Reserve(const std::string& path) { reserved_.insert(path); }
    // A batch's inputs are never an output's name, whatever the spelling.
    void ReserveInput(const std::string& path)
    {
        if (const platform::TFileId id = platform::FileId(path); id.Exists())
            inputs_.insert(id);
    }
    bool NameReserved(const std::string& path) const override
    {
        return reserved_.contains(path) || (!inputs_.empty() && inputs_.contains(platform::FileId(path)));
    }

private:
    std::string folder_;
    bool overwrite_;
    std::unordered_set<std::string> reserved_;
    std::set<platform::TFileId> inputs_;
};

class TJobAdder {
public:
    // Where a new job goes: into the list, through whoever must see it enter
    // (a window's table model). False when no slot is free.
    using TAppend = std::function<bool(TJob job)>;

    TJobAdder(TCustomFFEngine& engine, catalogue::TPresetPickers& pickers, const TJobList& jobs, TAppend append)
        : engine_(engine), pickers_(pickers), jobs_(jobs), append_(std::move(append))
    {
    }
    // Appends to a list of its own.
    TJobAdder(TCustomFFEngine& engine, catalogue::TPresetPickers& pickers, TJobList& jobs)
        : TJobAdder(engine, pickers, jobs, [&jobs](TJob job) { return jobs.Append(std::move(job)); })
    {
    }

    // Adds one file (a full path) with the format and option choices the
    // pickers show. The selected row of the pickers' host is left alone.
    TAddOutcome AddFile(const std::string& file);
    // The same for a file already probed (on another thread); only the
    // check task and the output's set-up remain.
    TAddOutcome AddProbed(const std::string& file, const TProbedInput& probed);

    // name=value lines for every new job that decide over the preset and
    // the pickers (the user's last word).
    std::string ExtraOutputOptions;

private:
    TCustomFFEngine& engine_;
    catalogue::TPresetPickers& pickers_;
    const TJobList& jobs_;
    TAppend append_;
};

}  // namespace vexa::app
