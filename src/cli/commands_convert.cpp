// Conversion from the command line: every file becomes a job exactly as the
// desktop application makes one, then the engine runs them.
#include "catalogue/catalogue.h"
#include "catalogue/option_lists.h"
#include "catalogue/preset_pickers.h"
#include "cli/batch.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "engine/component/engine.h"
#include "jobs/app_settings.h"
#include "jobs/job_adder.h"
#include "jobs/job_file.h"
#include "jobs/job_records.h"
#include "jobs/job_texts.h"
#include "platform/main_thread.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace vexa::cli {
namespace {

using catalogue::TOptionKind;

// Turns the convert command's options into a conversion run. DeclareConvertArgs binds options to
// the two records, and CheckConvertArgs turns the texts into checked values after parsing.
// RunConvert then settles the output folder, removes stale temporaries and builds the whole input
// list, either expanded files or a saved job list. It keeps this run's shard and feeds the list to
// the engine one share at a time. TBatchJobs makes each input a job through one set of preset
// pickers, reserving names so no output replaces another job's input or output; RunJobs runs a
// share's jobs as engine tasks and waits on this thread for their events, which update the shared
// job states under a lock. Ctrl-C sets a flag that stops the current share and marks the rest not
// started.
struct TConvertArgs {
    // Overwritten in CheckConvertArgs from the text form, whose default is the same key.
    int presetKey = 100;
    std::string outputFolder;
    // Indexed by the TOptionKind value, so every kind in kOverrideFlags must lie from 0 to 5.
    std::string overrides[6];  // by TOptionKind
    // Set from whether the flag was given at all, so a flag given with an empty value still counts
    // as an override.
    bool hasOverride[6] = {};
    int threads = 1;
    platform::TThreadPriority priority = platform::TThreadPriority::tpNormal;
    bool overwrite = false;
    std::string extOptions;
    // Compared in RunJobs with the names the engine's library options report as unknown, so a
    // warning is given only for names the user typed.
    std::vector<std::string> optionNames;  // of the --option lines, lower case
    std::string logLevel = "error";
    bool json = false;
    std::string jobsFile;  // a saved job list to run instead of files
    bool recursive = false;
    bool skipExisting = false;
    // Defaults to 1/1, which keeps every input.
    TShard shard;
    std::vector<std::string> files;
};

// The texts of the options that are checked after parsing.
struct TConvertTexts {
    // Numbers are held as text so that ParseInt can give the converter's own message, naming the
    // option and its range, for a bad value.
    std::string presetKey = "100";
    std::string threads = "1";
    std::string priority = "normal";
    // Checked and joined into TConvertArgs::extOptions, one line each.
    std::vector<std::string> options;  // NAME=VALUE lines
    // Empty means no sharding. An empty shardCount means none (0), leaving the count to
    // ParseShard's environment.
    std::string shard;
    std::string shardCount;
};

// The override options, the option picker each one sets and what it takes.
struct TOverrideFlag {
    const char* flag;
    TOptionKind kind;
    const char* help;
};
// This one table declares the override flags (in this order in the help) and gives a kind's flag
// name for error messages.
constexpr TOverrideFlag kOverrideFlags[] = {
    {"--size", catalogue::okFrameSize, "frame size as the format's list shows it, e.g. 1280*720"},
    {"--vbitrate", catalogue::okVideoBitrate, "video bit rate, e.g. \"768 kbps\""},
    {"--rate", catalogue::okFrameRate, "frame rate, e.g. 25"},
    {"--abitrate", catalogue::okAudioBitrate, "audio bit rate, e.g. \"128 kbps\""},
    {"--samplerate", catalogue::okSampleRate, "sample rate, e.g. 44100"},
    {"--aspect", catalogue::okAspect, "display aspect, e.g. 16:9"},
};

// Linear search of the table; "?" comes back only for a kind the table lacks.
const char* OverrideFlag(TOptionKind kind)
{
    for (const TOverrideFlag& f : kOverrideFlags)
        if (f.kind == kind)
            return f.flag;
    return "?";
}

// Matched exactly against the --priority text, so "Normal" is rejected.
constexpr std::pair<const char*, platform::TThreadPriority> kPriorities[] = {
    {"idle", platform::TThreadPriority::tpIdle},
    {"lowest", platform::TThreadPriority::tpLowest},
    {"lower", platform::TThreadPriority::tpLower},
    {"normal", platform::TThreadPriority::tpNormal},
};

// Options whose value needs checking write into the texts; plain strings and flags write straight
// into the arguments.
void DeclareConvertArgs(CLI::App& cmd, TConvertArgs& a, TConvertTexts& t)
{
    AddSingleOption(cmd, "--preset", t.presetKey, "output format (default 100)", "KEY");
    AddSingleOption(cmd, "--output", a.outputFolder,
                    "output folder (default: the one option.ini names, else ~/Vexa视频软件/输出)", "DIR");
    // One option per table entry, each writing into its kind's slot of overrides.
    for (const TOverrideFlag& f : kOverrideFlags)
        AddSingleOption(cmd, f.flag, a.overrides[f.kind], f.help, "TEXT");
    AddSingleOption(cmd, "--threads", t.threads, "files converted at once, 1 to 19 (default 1)", "N");
    AddSingleOption(cmd, "--priority", t.priority, "idle, lowest, lower or normal (default normal)", "P");
    cmd.add_flag("--overwrite", a.overwrite, "replace existing outputs instead of numbering new names");
    // With no extra arguments, each --option takes one value, so a file name after "--option a=b"
    // stays a file.
    cmd.add_option("--option", t.options, "engine option for every output (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    AddSingleOption(cmd, "--log-level", a.logLevel, "quiet, panic, fatal, error, warning, info, verbose, debug",
                    "LEVEL");
    cmd.add_flag("--json", a.json, "one JSON object per progress and end event on stdout");
    AddSingleOption(cmd, "--jobs", a.jobsFile, "run a saved job list instead of files", "FILE");
    cmd.add_flag("--recursive", a.recursive, "take the files of the folders' sub-folders too");
    cmd.add_flag("--skip-existing", a.skipExisting,
                 "convert only jobs whose output (the plain name, never numbered) does not exist yet");
    AddSingleOption(cmd, "--shard", t.shard,
                    "take the I-th of N shares of the inputs sorted by name; auto: from Slurm's array or an "
                    "indexed Job's variables",
                    "I/N|auto");
    AddSingleOption(cmd, "--shard-count", t.shardCount,
                    "the N of --shard auto (else SLURM_ARRAY_TASK_COUNT or "
                    "VEXA_SHARD_COUNT)",
                    "N");
    cmd.add_option("FILE", a.files, "the files (after --, names beginning with - too)")->type_name("");
    cmd.footer("The values of --size ... --aspect must be in the format's list; \"keep\" is accepted\n"
               "where the list offers keeping the input's value, and the disc formats' \"AUTO\"\n"
               "(their default) leaves the value to the disc standard. --option lines decide over the\n"
               "preset and those values; a name neither the engine nor the libraries know gets a\n"
               "warning. In JSON a byte of a file name that is not UTF-8 shows as \\ufffd.\n"
               "--jobs runs a list the window saved, each job with its own format and choices,\n"
               "into --output; it takes no files, --preset or --size ... --aspect.\n"
               "Folders are expanded to their media files in name order. Each output is written under a\n"
               "hidden temporary name (.NAME.HOST-PID-N.part) and takes its name only when its job\n"
               "finished: a stopped, failed or killed job leaves no file under the output's name.\n"
               "--shard sorts all inputs by name and takes every N-th from the I-th: the shards of one\n"
               "list cover it exactly once. A re-run with --skip-existing converts what is missing.\n"
               "The last line (or JSON event \"summary\") gives counts, bytes, wall and CPU time.");
}

// What the parser cannot check: the values themselves.
void CheckConvertArgs(const CLI::App& cmd, TConvertArgs& a, const TConvertTexts& t)
{
    // Unknown words are rejected first, so a mistyped option is reported before any value problem.
    RejectUnknownOptions(cmd, "convert: ");
    // Two checks: the range, then the catalogue. "99" fails the range; a key inside the range that
    // FindFormat does not know gets the presets hint.
    a.presetKey = ParseInt(t.presetKey, "--preset", 100, 3599);
    if (!catalogue::FindFormat(a.presetKey))
        throw UsageError{"unknown preset key " + t.presetKey + " (see 'vexa-cli presets')"};
    a.threads = ParseInt(t.threads, "--threads", 1, 19);
    const auto priority = std::find_if(std::begin(kPriorities), std::end(kPriorities),
                                       [&](const auto& p) { return t.priority == p.first; });
    if (priority == std::end(kPriorities))
        throw UsageError{"--priority takes idle, lowest, lower or normal"};
    a.priority = priority->second;
    // Each line needs a non-empty name before its first '='. "CRF=23" adds "CRF=23\n" to
    // extOptions and "crf" to optionNames; "a=b=c" is accepted with name "a".
    for (const std::string& o : t.options) {
        const size_t eq = o.find('=');
        if (eq == std::string::npos || eq == 0)
            throw UsageError{"--option takes NAME=VALUE"};
        a.extOptions += o + "\n";
        std::string name = o.substr(0, eq);
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.optionNames.push_back(name);
    }
    for (const TOverrideFlag& f : kOverrideFlags)
        a.hasOverride[f.kind] = cmd.count(f.flag) > 0;
    if (a.skipExisting && a.overwrite)
        throw UsageError{"--skip-existing and --overwrite do not go together"};
    // 0 stands for no --shard-count. ParseShard reads the process environment through getenv, and
    // raises UsageError itself for bad text.
    const int shardCount = t.shardCount.empty() ? 0 : ParseInt(t.shardCount, "--shard-count", 1, 1000000000);
    if (shardCount > 0 && t.shard.empty())
        throw UsageError{"--shard-count goes with --shard"};
    if (!t.shard.empty())
        a.shard = ParseShard(t.shard, shardCount, [](const char* name) { return std::getenv(name); });
    // A job list replaces the files, so its checks return before the "no file given" check.
    if (cmd.count("--jobs") > 0) {
        if (a.jobsFile.empty())
            throw UsageError{"--jobs needs a value"};
        if (!a.files.empty())
            throw UsageError{"--jobs runs the list's files: give no others"};
        // These are rejected whenever given, even with their default values, because each listed
        // job keeps its own format.
        for (const char* flag :
             {"--preset", "--size", "--vbitrate", "--rate", "--abitrate", "--samplerate", "--aspect"})
            if (cmd.count(flag) > 0)
                throw UsageError{std::string("--jobs keeps each job's own format and choices: ") + flag +
                                 " does not go with it"};
        return;
    }
    if (a.files.empty())
        throw UsageError{"convert: no file given"};
}

// Chooses the entry a user named; "keep" stands for the list's keep entry.
void ApplyOverride(catalogue::TPresetPickers& pickers, TOptionKind kind, const std::string& text)
{
    // "keep" maps to the catalogue's keep entry only for size, rate and aspect; for the other
    // kinds it is compared literally.
    std::string wanted = text;
    if (text == "keep")
        wanted = kind == catalogue::okFrameSize   ? std::string(catalogue::kKeepSize)
                 : kind == catalogue::okFrameRate ? std::string(catalogue::kKeepRate)
                 : kind == catalogue::okAspect    ? std::string(catalogue::kKeepAspect)
                                                  : text;
    // The first list entry equal to the wanted text is selected; the match is exact, case and
    // spaces included.
    const auto& items = pickers.Picker(kind).Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == wanted) {
            pickers.SelectOption(kind, static_cast<int>(i));
            return;
        }
    }
    // The error lists every entry of the current format's picker, comma-separated, so the user can
    // copy a valid value.
    std::string list;
    for (const auto& item : items)
        list += (list.empty() ? "" : ", ") + std::string(item);
    throw UsageError{std::string(OverrideFlag(kind)) + " '" + text + "' is not offered by format " +
                     std::to_string(pickers.CurrentKey()) + " (choices: " + list + ")"};
}

// "Error" is the ini default that marks an absent OutPath; then the folder under the settings'
// home folder is used.
std::string DefaultOutputFolder()
{
    const app::TSettingsLocation where = app::DefaultSettingsLocation();
    platform::IniFile ini(where.IniPath);
    const std::string stored = ini.ReadString("OutPath", "OutPath", "Error");
    return stored == "Error" ? app::DefaultOutputFolder(where.HomeFolder) : stored;
}

// Written only by OnInterrupt and read by the run loops, so the handler does nothing but store to
// an atomic.
std::atomic<bool> g_interrupted{false};

// The jobs whose tasks exist at once are at least this many (and four per
// job converted at once): few enough that a batch of any length holds little,
// enough that the run rarely waits for the last task of a share.
constexpr int kJobsAtOnceMin = 16;

// Resets SIGINT to its default, so the next Ctrl-C ends the process without waiting for the
// graceful stop.
extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the process at once
}

// File name, progress, reached time and current size, plus the frame rate only when the engine
// reports a positive one.
std::string ProgressLine(const TJobState& j)
{
    const TProgressInfo& p = j.progress;
    std::string line = platform::ExtractFileName(j.input) + "  " + app::ProgressText(p) + "  " +
                       app::ReachedTimeText(p) + "  " + app::SizeText(p.CurrentSize);
    if (p.FPS > 0)
        line += "  " + std::to_string(p.FPS) + " fps";
    return line;
}

// The jobs of one run, made a share at a time: only the share's tasks
// exist at once, so that a batch of any length holds no more than that.
class TBatchJobs {
public:
    // host_ must be built before pickers_, which takes it; their declaration order below keeps
    // this. Overrides are applied here, so a value the format does not offer raises UsageError at
    // run start.
    TBatchJobs(const TConvertArgs& args, TCustomFFEngine& engine, std::string folder, std::vector<TJobState>& states,
               TConsole& console)
        : args_(args), engine_(engine), folder_(std::move(folder)), states_(states), console_(console),
          // With --skip-existing a job's output has its plain name.
          host_(folder_, args.overwrite || args.skipExisting), pickers_(host_)
    {
        pickers_.SetCategoryIndex(catalogue::KeyCategory(args.presetKey));
        pickers_.SetFormatIndex(catalogue::KeyFormat(args.presetKey));
        for (int k = 0; k < 6; ++k)
            if (args.hasOverride[k])
                ApplyOverride(pickers_, static_cast<TOptionKind>(k), args.overrides[k]);
    }

    // A file becomes a job as the window adds one; a file that cannot is
    // reported and left out, one found in a folder quietly when it is no
    // media.
    void AddInput(const TInput& in, app::TJobList& jobs, std::vector<int>& rowToState)
    {
        // The number is one more than the states recorded so far. An input that ends up unrecorded
        // leaves its number to the next input.
        TJobState st = NewState(in.path);
        // A missing file is recorded as skipped and reported, and no job is made.
        if (!platform::FileExists(in.path)) {
            st.state = TJobState::jsSkipped;
            st.message = "no such file";
            console_.Error(in.path + ": no such file");
            states_.push_back(st);
            return;
        }
        // The output name is worked out ahead by making a job without adding it. A failure is
        // ignored here because AddFile below reports it with the same cause.
        if (args_.skipExisting) {
            try {
                st.output = app::MakeJob(pickers_, in.path, args_.extOptions).OutputPath;
            } catch (const std::exception&) {
                // The adding below says what is wrong.
            }
            // The present output's name is reserved so that no later job of this run takes it.
            if (Present(st)) {
                host_.Reserve(st.output);
                return;
            }
        }
        // The adder makes the job exactly as the window does, with the user's option lines.
        app::TJobAdder adder(engine_, pickers_, jobs);
        adder.ExtraOutputOptions = args_.extOptions;
        const app::TAddOutcome out = adder.AddFile(in.path);
        if (out.Kind != app::TAddOutcome::akAdded) {
            // A file found in a folder that is no media leaves no state and no message; a file
            // named directly is reported.
            if (in.fromFolder && out.Kind == app::TAddOutcome::akSkipped)
                return;
            st.state = TJobState::jsSkipped;
            st.message = out.Message;
            // The path is prefixed only when the adder's message does not already name it.
            console_.Error(out.Message.find(in.path) == std::string::npos ? in.path + ": " + out.Message : out.Message);
            states_.push_back(st);
            return;
        }
        // The check task has done its part: the run makes the job's own.
        app::TJob& job = jobs.Job(out.Row);
        // With the check task gone and CheckTask -1, RunJobs builds the job's conversion task from
        // scratch.
        engine_.RemoveTask(job.CheckTask);
        job.CheckTask = -1;
        // Reserving the output keeps later jobs from choosing the same name.
        host_.Reserve(job.OutputPath);
        // One entry per job row, in the order rows are added, giving each row the index of its
        // state.
        rowToState.push_back(static_cast<int>(states_.size()));
        states_.push_back(st);
    }

    // No job's output may replace another's input, even one of a later share.
    void ReserveInput(const std::string& path) { host_.ReserveInput(path); }

    // A job of a saved list, with the user's option lines after its own.
    void AddListed(app::TJob job, app::TJobList& jobs, std::vector<int>& rowToState)
    {
        TJobState st = NewState(job.InputFile);
        // A listed job's output is its saved name inside the run's output folder.
        st.output = folder_ + "/" + job.OutputName;
        if (args_.skipExisting && Present(st))
            return;
        // Appended after the job's own lines, so the user's --option lines decide over them.
        job.OptionLines += args_.extOptions;
        job.CheckTask = -1;
        // Progress saved with the list is cleared so the run starts each job afresh.
        job.Progress = {};
        jobs.Append(std::move(job));
        rowToState.push_back(static_cast<int>(states_.size()));
        states_.push_back(st);
    }

private:
    TJobState NewState(const std::string& input) const
    {
        TJobState st;
        st.number = static_cast<int>(states_.size()) + 1;
        st.input = input;
        return st;
    }

    // An empty output means its name could not be worked out; that job is not taken as present.
    bool Present(TJobState& st)
    {
        if (st.output.empty() || !platform::FileExists(st.output))
            return false;
        st.state = TJobState::jsPresent;
        st.message = "output exists";
        console_.Present(st);
        states_.push_back(st);
        return true;
    }

    const TConvertArgs& args_;
    TCustomFFEngine& engine_;
    std::string folder_;
    std::vector<TJobState>& states_;
    TConsole& console_;
    app::THeadlessPickerHost host_;
    catalogue::TPresetPickers pickers_;
};

// Converts every job of the list; a job whose task cannot be made fails and
// the others run. The states of the jobs are those of the list's rows among
// all states (skipped files have none).
void RunJobs(const TConvertArgs& args, TFFEngine& engine, const std::string& folder, const app::TJobList& jobs,
             std::vector<TJobState>& states, const std::vector<int>& rowToState, TConsole& console)
{
    // Maps an engine task index to a state index, one entry per task added.
    std::vector<int> taskToState;
    std::mutex stateLock;
    std::atomic<bool> runEnded{false};
    std::atomic<int> tasksEnded{0};

    // Each job row becomes a task with its input, output path in folder and settings.
    const std::vector<app::TRunTask> tasks = app::BuildRunTasks(jobs, folder);
    // Tasks of an earlier share are cleared before this share's tasks are added.
    engine.ClearTasks();
    std::vector<std::string> warned;
    for (const app::TRunTask& t : tasks) {
        const int state = rowToState[static_cast<size_t>(t.Row)];
        TJobState& st = states[static_cast<size_t>(state)];
        st.output = t.OutputFile;
        int index = engine.AddTask(t.InputFile, &t.Input);
        // The engine's error text is taken before RemoveTask, which could replace it.
        std::string failure = index < 0 ? engine.LastErrMsg() : std::string();
        if (index >= 0 && !engine.SetOutputFile(index, t.OutputFile, &t.Output)) {
            failure = engine.LastErrMsg();
            engine.RemoveTask(index);
            index = -1;
        }
        // A failed job has a state but no task, so it takes no index in taskToState.
        if (index < 0) {
            // Its input or folder changed since the job was made.
            st.state = TJobState::jsFailed;
            st.message = failure;
            console.Error(t.InputFile + ": " + failure);
            continue;
        }
        taskToState.push_back(state);
        // The engine passes names it does not know to the libraries,
        // which ignore the ones they do not know either: say so.
        if (const TFFOptions* opts = engine.Task(index)->LibraryOptions())
            for (const std::string& name : opts->UnknownNames())
                if (std::find(args.optionNames.begin(), args.optionNames.end(), name) != args.optionNames.end() &&
                    std::find(warned.begin(), warned.end(), name) == warned.end()) {
                    warned.push_back(name);
                    console.Error("warning: option '" + name +
                                  "' is known neither to the engine nor to the libraries; ignored");
                }
    }
    // No task could be made: the engine is not started and nothing is waited for.
    if (taskToState.empty())
        return;

    // Runs under the lock for the state update. The console is called outside it through a
    // pointer, which stays valid because states is not resized while the share runs.
    engine.OnProgress = [&](TCustomFFEngine*, TProgressInfo& info) {
        TJobState* job = nullptr;
        {
            std::lock_guard<std::mutex> g(stateLock);
            if (info.TaskIndex < 0 || info.TaskIndex >= static_cast<int>(taskToState.size()))
                return;
            job = &states[static_cast<size_t>(taskToState[static_cast<size_t>(info.TaskIndex)])];
            job->state = TJobState::jsRunning;
            job->progress = info;
        }
        console.Progress(info.TaskIndex, *job, ProgressLine(*job));
    };
    // A negative index marks the end of the whole run, and any other index marks one task's end.
    // An exception makes the job failed, else finished if it finished, else stopped.
    engine.OnTerminate = [&](TCustomFFEngine*, const TTerminateInfo& info) {
        {
            std::lock_guard<std::mutex> g(stateLock);
            console.QueueEnd(info);
            if (info.TaskIndex < 0) {
                runEnded.store(true);
            } else if (info.TaskIndex < static_cast<int>(taskToState.size())) {
                ++tasksEnded;
                TJobState& job = states[static_cast<size_t>(taskToState[static_cast<size_t>(info.TaskIndex)])];
                job.state = info.Exception  ? TJobState::jsFailed
                            : info.Finished ? TJobState::jsFinished
                                            : TJobState::jsStopped;
                job.message = info.ExceptionMsg;
                // A declared input length means the input ended early. The message then gives how
                // much was converted, e.g. "converted" reached "of" declared duration.
                if (info.InputDeclared > 0) {
                    job.inputEndedEarly = true;
                    job.message = "converted " + app::DurationTextUs(info.InputReached) + " of " +
                                  app::DurationTextUs(info.InputDeclared);
                }
            }
        }
        // Wakes WaitServing at once so the loop can flush ends and test allEnded.
        platform::MainThread::NotifyWaiters();
    };
    engine.SetThreadPriority(args.priority);
    // Events come to this thread while it waits below; the tasks never
    // wait for a slow console.
    engine.SetPostEvents(true);
    // args.threads tasks convert at once.
    engine.Start(args.threads);
    bool stopping = false;
    const int taskCount = static_cast<int>(taskToState.size());
    // Both the run's end and every task's end are needed; the run end alone could arrive before
    // late task ends.
    auto allEnded = [&] { return runEnded.load() && tasksEnded.load() >= taskCount; };
    while (!allEnded()) {
        // Waits at most 250 ms, serving posted events meanwhile, and returns early when all ended
        // or Ctrl-C was pressed.
        platform::MainThread::WaitServing([&] { return allEnded() || g_interrupted.load(); },
                                          std::chrono::milliseconds(250));
        {
            std::lock_guard<std::mutex> g(stateLock);
            // Queued end lines are written here, on this thread, under the lock that guards the
            // states.
            console.FlushEnds(states, taskToState);
        }
        // Stop is asked for once; later passes only wait for the ends it brings.
        if (g_interrupted.load() && !stopping) {
            stopping = true;
            console.Error("stopping...");
            engine.Stop(true);
        }
    }
    // Every end has arrived, each after its task's last progress: no event
    // for these handlers is left.
    engine.ClearTasks();
    engine.OnProgress = nullptr;
    engine.OnTerminate = nullptr;
    std::lock_guard<std::mutex> g(stateLock);
    // A last flush writes any end that was queued after the loop's final flush.
    console.FlushEnds(states, taskToState);
}

// The totals of the run's jobs; bytes of the jobs finished.
TRunTotals CountJobs(const std::vector<TJobState>& states)
{
    // Every state counts as a job. Running or any other state falls under stopped, and a negative
    // file size adds 0 bytes.
    TRunTotals t;
    t.jobs = static_cast<int>(states.size());
    for (const TJobState& s : states) {
        switch (s.state) {
        case TJobState::jsFinished:
            ++t.finished;
            t.inputBytes += std::max(platform::FileSize(s.input), 0LL);
            t.outputBytes += std::max(platform::FileSize(s.output), 0LL);
            break;
        case TJobState::jsPresent:
            ++t.present;
            break;
        case TJobState::jsFailed:
            ++t.failed;
            break;
        case TJobState::jsSkipped:
            ++t.skipped;
            break;
        default:
            ++t.stopped;
            break;
        }
    }
    return t;
}

int RunConvert(const TConvertArgs& args)
{
    const auto started = std::chrono::steady_clock::now();
    SetupLogging(args.logLevel);
    TConsole console(args.json);
    console.SetOrigin(platform::HostName(), args.shard.Text());

    // The output folder must exist and take files before anything is tried.
    std::string folder = args.outputFolder.empty() ? DefaultOutputFolder() : args.outputFolder;
    // Trailing slashes are removed but a lone "/" is kept: "out//" becomes "out".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    // The folder is made if missing and must be writable, or the run fails before any job is made.
    if (!platform::ForceDirectories(folder) || ::access(folder.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "vexa-cli: cannot write to the output folder %s\n", folder.c_str());
        return kExitFailed;
    }

    // Temporaries left by killed runs of this host go before new ones are written.
    RemoveStaleTemporaries(folder);

    // The whole list first, so that every share of it is taken from the same.
    std::vector<app::TJob> listed;
    std::vector<TInput> inputs;
    if (!args.jobsFile.empty()) {
        try {
            listed = app::LoadJobList(args.jobsFile);
        } catch (const Error& e) {
            std::fprintf(stderr, "vexa-cli: %s\n", e.what());
            return kExitFailed;
        }
        // Sharding only applies with more than one share; jobs are ordered by input file so every
        // run sorts the same list alike.
        if (args.shard.count > 1)
            KeepShard(listed, args.shard, [](const app::TJob& j) -> const std::string& { return j.InputFile; });
    } else {
        inputs = ExpandInputs(args.files, args.recursive);
        if (args.shard.count > 1)
            KeepShard(inputs, args.shard, [](const TInput& in) -> const std::string& { return in.path; });
    }

    TFFEngine engine;
    std::string libError;
    if (!app::EnsureEngineLibraries(engine, libError)) {
        std::fprintf(stderr, "vexa-cli: %s\n", libError.c_str());
        return kExitFailed;
    }
    // Only a finished job's file bears its output's name. A saved list names
    // its outputs and replaces what is there, as --overwrite does; numbered
    // and plain names keep a file another run wrote meanwhile.
    engine.SetOutputNaming(args.overwrite || (!args.jobsFile.empty() && !args.skipExisting) ? onRenameOver
                                                                                            : onRenameIfFree);

    std::vector<TJobState> states;
    TBatchJobs batch(args, engine, folder, states, console);
    // All inputs are reserved up front, those of later shares too, so no output of an earlier
    // share takes an input's name.
    for (const TInput& in : inputs)
        batch.ReserveInput(in.path);
    const size_t total = args.jobsFile.empty() ? inputs.size() : listed.size();
    // The share is four jobs per thread but never fewer than 16: 1 thread gives 16 jobs, 5 threads
    // give 20.
    const size_t share = static_cast<size_t>(std::max(kJobsAtOnceMin, 4 * args.threads));
    // Installed only after the list is built, so an earlier Ctrl-C ends the process at once.
    std::signal(SIGINT, &OnInterrupt);
    size_t next = 0;
    while (next < total && !g_interrupted.load()) {
        app::TJobList jobs;
        std::vector<int> rowToState;
        // The interrupt is checked per input too, so Ctrl-C during a share's making ends it short.
        for (const size_t end = std::min(total, next + share); next < end && !g_interrupted.load(); ++next) {
            if (args.jobsFile.empty())
                batch.AddInput(inputs[next], jobs, rowToState);
            else
                batch.AddListed(std::move(listed[next]), jobs, rowToState);
        }
        if (jobs.Count() > 0)
            RunJobs(args, engine, folder, jobs, states, rowToState, console);
    }
    // Back to the default disposition once no run is left to stop.
    std::signal(SIGINT, SIG_DFL);
    // What a Ctrl-C kept from starting.
    for (; next < total; ++next) {
        TJobState st;
        st.number = static_cast<int>(states.size()) + 1;
        st.input = args.jobsFile.empty() ? inputs[next].path : listed[next].InputFile;
        st.state = TJobState::jsStopped;
        st.message = "not started";
        states.push_back(st);
    }

    int status = kExitOk;
    // Any state other than finished or present, skipped files included, makes the exit status 1.
    for (const TJobState& s : states)
        if (s.state != TJobState::jsFinished && s.state != TJobState::jsPresent)
            status = kExitFailed;
    console.Summary(states);
    TRunTotals totals = CountJobs(states);
    totals.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // CPU time covers the whole process, all conversion threads included.
    totals.cpuSeconds = ProcessCpuSeconds();
    console.Totals(totals);
    return status;
}

}  // namespace

// The action checks the option texts and then runs the conversion, in that order.
TCommandRun AddConvertCommand(CLI::App& cli)
{
    return AddCommand(cli, "convert", "convert files with a format preset", DeclareConvertArgs, CheckConvertArgs,
                      RunConvert);
}

}  // namespace vexa::cli
