// Conversion from the command line: every file becomes a job exactly as the
// desktop application makes one, then the engine runs them.
#include "catalogue/catalogue.h"
#include "catalogue/option_lists.h"
#include "catalogue/preset_pickers.h"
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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace vexa::cli {
namespace {

using catalogue::TOptionKind;

struct TConvertArgs {
    int presetKey = 100;
    std::string outputFolder;
    std::string overrides[6];  // by TOptionKind
    bool hasOverride[6] = {};
    int threads = 1;
    platform::TThreadPriority priority = platform::TThreadPriority::tpNormal;
    bool overwrite = false;
    std::string extOptions;
    std::vector<std::string> optionNames;  // of the --option lines, lower case
    std::string logLevel = "error";
    bool json = false;
    std::string jobsFile;  // a saved job list to run instead of files
    std::vector<std::string> files;
};

// The texts of the options that are checked after parsing.
struct TConvertTexts {
    std::string presetKey = "100";
    std::string threads = "1";
    std::string priority = "normal";
    std::vector<std::string> options;  // NAME=VALUE lines
};

// The override options, the option picker each one sets and what it takes.
struct TOverrideFlag {
    const char* flag;
    TOptionKind kind;
    const char* help;
};
constexpr TOverrideFlag kOverrideFlags[] = {
    {"--size", catalogue::okFrameSize, "frame size as the format's list shows it, e.g. 1280*720"},
    {"--vbitrate", catalogue::okVideoBitrate, "video bit rate, e.g. \"768 kbps\""},
    {"--rate", catalogue::okFrameRate, "frame rate, e.g. 25"},
    {"--abitrate", catalogue::okAudioBitrate, "audio bit rate, e.g. \"128 kbps\""},
    {"--samplerate", catalogue::okSampleRate, "sample rate, e.g. 44100"},
    {"--aspect", catalogue::okAspect, "display aspect, e.g. 16:9"},
};

const char* OverrideFlag(TOptionKind kind)
{
    for (const TOverrideFlag& f : kOverrideFlags)
        if (f.kind == kind)
            return f.flag;
    return "?";
}

constexpr std::pair<const char*, platform::TThreadPriority> kPriorities[] = {
    {"idle", platform::TThreadPriority::tpIdle},
    {"lowest", platform::TThreadPriority::tpLowest},
    {"lower", platform::TThreadPriority::tpLower},
    {"normal", platform::TThreadPriority::tpNormal},
};

void DeclareConvertArgs(CLI::App& cmd, TConvertArgs& a, TConvertTexts& t)
{
    AddSingleOption(cmd, "--preset", t.presetKey, "output format (default 100)", "KEY");
    AddSingleOption(cmd, "--output", a.outputFolder,
                    "output folder (default: the one option.ini names, else ~/Vexa视频软件/输出)", "DIR");
    for (const TOverrideFlag& f : kOverrideFlags)
        AddSingleOption(cmd, f.flag, a.overrides[f.kind], f.help, "TEXT");
    AddSingleOption(cmd, "--threads", t.threads, "files converted at once, 1 to 19 (default 1)", "N");
    AddSingleOption(cmd, "--priority", t.priority, "idle, lowest, lower or normal (default normal)", "P");
    cmd.add_flag("--overwrite", a.overwrite, "replace existing outputs instead of numbering new names");
    cmd.add_option("--option", t.options, "engine option for every output (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    AddSingleOption(cmd, "--log-level", a.logLevel, "quiet, panic, fatal, error, warning, info, verbose, debug",
                    "LEVEL");
    cmd.add_flag("--json", a.json, "one JSON object per progress and end event on stdout");
    AddSingleOption(cmd, "--jobs", a.jobsFile, "run a saved job list instead of files", "FILE");
    cmd.add_option("FILE", a.files, "the files (after --, names beginning with - too)")->type_name("");
    cmd.footer("The values of --size ... --aspect must be in the format's list; \"keep\" is accepted\n"
               "where the list offers keeping the input's value, and the disc formats' \"AUTO\"\n"
               "(their default) leaves the value to the disc standard. --option lines decide over the\n"
               "preset and those values; a name neither the engine nor the libraries know gets a\n"
               "warning. In JSON a byte of a file name that is not UTF-8 shows as \\ufffd.\n"
               "--jobs runs a list the window saved, each job with its own format and choices,\n"
               "into --output; it takes no files, --preset or --size ... --aspect.");
}

// What the parser cannot check: the values themselves.
void CheckConvertArgs(const CLI::App& cmd, TConvertArgs& a, const TConvertTexts& t)
{
    RejectUnknownOptions(cmd, "convert: ");
    a.presetKey = ParseInt(t.presetKey, "--preset", 100, 3599);
    if (!catalogue::FindFormat(a.presetKey))
        throw UsageError{"unknown preset key " + t.presetKey + " (see 'vexa-cli presets')"};
    a.threads = ParseInt(t.threads, "--threads", 1, 19);
    const auto priority = std::find_if(std::begin(kPriorities), std::end(kPriorities),
                                       [&](const auto& p) { return t.priority == p.first; });
    if (priority == std::end(kPriorities))
        throw UsageError{"--priority takes idle, lowest, lower or normal"};
    a.priority = priority->second;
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
    if (cmd.count("--jobs") > 0) {
        if (a.jobsFile.empty())
            throw UsageError{"--jobs needs a value"};
        if (!a.files.empty())
            throw UsageError{"--jobs runs the list's files: give no others"};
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
    std::string wanted = text;
    if (text == "keep")
        wanted = kind == catalogue::okFrameSize   ? std::string(catalogue::kKeepSize)
                 : kind == catalogue::okFrameRate ? std::string(catalogue::kKeepRate)
                 : kind == catalogue::okAspect    ? std::string(catalogue::kKeepAspect)
                                                  : text;
    const auto& items = pickers.Picker(kind).Items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == wanted) {
            pickers.SelectOption(kind, static_cast<int>(i));
            return;
        }
    }
    std::string list;
    for (const auto& item : items)
        list += (list.empty() ? "" : ", ") + std::string(item);
    throw UsageError{std::string(OverrideFlag(kind)) + " '" + text + "' is not offered by format " +
                     std::to_string(pickers.CurrentKey()) + " (choices: " + list + ")"};
}

std::string DefaultOutputFolder()
{
    const app::TSettingsLocation where = app::DefaultSettingsLocation();
    platform::IniFile ini(where.IniPath);
    const std::string stored = ini.ReadString("OutPath", "OutPath", "Error");
    return stored == "Error" ? app::DefaultOutputFolder(where.HomeFolder) : stored;
}

std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int)
{
    g_interrupted.store(true);
    std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the process at once
}

std::string ProgressLine(const TJobState& j)
{
    const TProgressInfo& p = j.progress;
    std::string line = platform::ExtractFileName(j.input) + "  " + app::ProgressText(p) + "  " +
                       app::ReachedTimeText(p) + "  " + app::SizeText(p.CurrentSize);
    if (p.FPS > 0)
        line += "  " + std::to_string(p.FPS) + " fps";
    return line;
}

// The jobs of the files given, each added as the window adds one; a file
// that cannot become a job is reported and left out.
void AddFiles(const TConvertArgs& args, TCustomFFEngine& engine, const std::string& folder, app::TJobList& jobs,
              std::vector<TJobState>& states, TConsole& console)
{
    app::THeadlessPickerHost host(folder, args.overwrite);
    catalogue::TPresetPickers pickers(host);
    pickers.SetCategoryIndex(catalogue::KeyCategory(args.presetKey));
    pickers.SetFormatIndex(catalogue::KeyFormat(args.presetKey));
    for (int k = 0; k < 6; ++k)
        if (args.hasOverride[k])
            ApplyOverride(pickers, static_cast<TOptionKind>(k), args.overrides[k]);

    app::TJobAdder adder(engine, pickers, jobs);
    adder.ExtraOutputOptions = args.extOptions;
    for (const std::string& file : args.files) {
        TJobState st;
        st.input = file;
        if (!platform::FileExists(file)) {
            st.state = TJobState::jsSkipped;
            st.message = "no such file";
            console.Error(file + ": no such file");
        } else {
            const app::TAddOutcome out = adder.AddFile(file);
            if (out.Kind != app::TAddOutcome::akAdded) {
                st.state = TJobState::jsSkipped;
                st.message = out.Message;
                console.Error(out.Message.find(file) == std::string::npos ? file + ": " + out.Message : out.Message);
            }
        }
        states.push_back(st);
    }
}

// The jobs of a saved list, with the user's option lines after their own.
void LoadJobs(const TConvertArgs& args, app::TJobList& jobs, std::vector<TJobState>& states)
{
    std::vector<app::TJob> loaded = app::LoadJobList(args.jobsFile);
    for (app::TJob& job : loaded) {
        job.OptionLines += args.extOptions;
        job.CheckTask = -1;
        job.Progress = {};
        TJobState st;
        st.input = job.InputFile;
        states.push_back(st);
    }
    jobs.Assign(std::move(loaded));
}

// Converts every job of the list; a job whose task cannot be made fails and
// the others run. The states of the jobs are those of the list's rows among
// all states (skipped files have none).
void RunJobs(const TConvertArgs& args, TFFEngine& engine, const std::string& folder, const app::TJobList& jobs,
             std::vector<TJobState>& states, const std::vector<int>& rowToState, TConsole& console)
{
    std::vector<int> taskToState;
    std::mutex stateLock;
    std::atomic<bool> runEnded{false};
    std::atomic<int> tasksEnded{0};

    const std::vector<app::TRunTask> tasks = app::BuildRunTasks(jobs, folder);
    engine.ClearTasks();
    std::vector<std::string> warned;
    for (size_t row = 0; row < tasks.size(); ++row) {
        const app::TRunTask& t = tasks[row];
        TJobState& st = states[static_cast<size_t>(rowToState[row])];
        st.output = t.OutputFile;
        int index = engine.AddTask(t.InputFile, &t.Input);
        std::string failure = index < 0 ? engine.LastErrMsg() : std::string();
        if (index >= 0 && !engine.SetOutputFile(index, t.OutputFile, &t.Output)) {
            failure = engine.LastErrMsg();
            engine.RemoveTask(index);
            index = -1;
        }
        if (index < 0) {
            // Its input or folder changed since the job was made.
            st.state = TJobState::jsFailed;
            st.message = failure;
            console.Error(t.InputFile + ": " + failure);
            continue;
        }
        taskToState.push_back(rowToState[row]);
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
    if (taskToState.empty())
        return;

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
                if (info.InputDeclared > 0) {
                    job.inputEndedEarly = true;
                    job.message = "converted " + app::DurationTextUs(info.InputReached) + " of " +
                                  app::DurationTextUs(info.InputDeclared);
                }
            }
        }
        platform::MainThread::NotifyWaiters();
    };
    engine.SetThreadPriority(args.priority);
    // Events come to this thread while it waits below; the tasks never
    // wait for a slow console.
    engine.SetPostEvents(true);
    std::signal(SIGINT, &OnInterrupt);
    engine.Start(args.threads);
    bool stopping = false;
    const int taskCount = static_cast<int>(taskToState.size());
    auto allEnded = [&] { return runEnded.load() && tasksEnded.load() >= taskCount; };
    while (!allEnded()) {
        platform::MainThread::WaitServing([&] { return allEnded() || g_interrupted.load(); },
                                          std::chrono::milliseconds(250));
        {
            std::lock_guard<std::mutex> g(stateLock);
            console.FlushEnds(states, taskToState);
        }
        if (g_interrupted.load() && !stopping) {
            stopping = true;
            console.Error("stopping...");
            engine.Stop(true);
        }
    }
    std::signal(SIGINT, SIG_DFL);
    // Every end has arrived, each after its task's last progress: no event
    // for these handlers is left.
    engine.ClearTasks();
    engine.OnProgress = nullptr;
    engine.OnTerminate = nullptr;
    std::lock_guard<std::mutex> g(stateLock);
    console.FlushEnds(states, taskToState);
}

int RunConvert(const TConvertArgs& args)
{
    SetupLogging(args.logLevel);
    TConsole console(args.json);

    // The output folder must exist and take files before anything is tried.
    std::string folder = args.outputFolder.empty() ? DefaultOutputFolder() : args.outputFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!platform::ForceDirectories(folder) || ::access(folder.c_str(), W_OK) != 0) {
        std::fprintf(stderr, "vexa-cli: cannot write to the output folder %s\n", folder.c_str());
        return kExitFailed;
    }

    app::TJobList jobs;
    std::vector<TJobState> states;
    if (!args.jobsFile.empty()) {
        try {
            LoadJobs(args, jobs, states);
        } catch (const Error& e) {
            std::fprintf(stderr, "vexa-cli: %s\n", e.what());
            return kExitFailed;
        }
    }

    TFFEngine engine;
    std::string libError;
    if (!app::EnsureEngineLibraries(engine, libError)) {
        std::fprintf(stderr, "vexa-cli: %s\n", libError.c_str());
        return kExitFailed;
    }
    if (args.jobsFile.empty())
        AddFiles(args, engine, folder, jobs, states, console);

    std::vector<int> rowToState;
    for (size_t i = 0; i < states.size(); ++i)
        if (states[i].state != TJobState::jsSkipped)
            rowToState.push_back(static_cast<int>(i));
    if (jobs.Count() > 0)
        RunJobs(args, engine, folder, jobs, states, rowToState, console);

    int status = kExitOk;
    for (const TJobState& s : states)
        if (s.state != TJobState::jsFinished)
            status = kExitFailed;
    console.Summary(states);
    return status;
}

}  // namespace

TCommandRun AddConvertCommand(CLI::App& cli)
{
    return AddCommand(cli, "convert", "convert files with a format preset", DeclareConvertArgs, CheckConvertArgs,
                      RunConvert);
}

}  // namespace vexa::cli
