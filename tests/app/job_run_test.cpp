// A job added through the job list and run: the output carries no tag that
// neither the input nor the user gave.
#include "engine/component/engine.h"
#include "jobs/job_adder.h"
#include "jobs/job_records.h"
#include "media/av_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace vexa::app {
namespace {

namespace fs = std::filesystem;
using namespace catalogue;

using TTags = std::map<std::string, std::string>;

// Every tag the probe reads that a conversion could invent.
TTags Tags(const std::string& file)
{
    TAVProbe probe;
    // A failed load is recorded as a failure, but the function goes on and reads whatever the
    // probe returns.
    EXPECT_TRUE(probe.LoadAVLib("") && probe.LoadFile(file)) << file << ": " << probe.LastErrMsg();
    const TFileStreamInfo f = probe.GetFileStreamInfo();
    TTags tags = {{"title", f.Title},     {"author", f.Author}, {"copyright", f.Copyright},
                  {"comment", f.Comment}, {"album", f.Album},   {"genre", f.Genre}};
    // A zero year, track or timestamp counts as unset and adds no tag.
    if (f.Year > 0)
        tags["year"] = std::to_string(f.Year);
    if (f.Track > 0)
        tags["track"] = std::to_string(f.Track);
    if (f.TimeStamp > 0)
        tags["creation_time"] = std::to_string(f.TimeStamp);
    if (probe.AudioStreamCount() > 0)
        tags["audio language"] = probe.FirstAudioStreamInfo().Language;
    if (probe.VideoStreamCount() > 0)
        tags["video language"] = probe.FirstVideoStreamInfo().Language;
    // MP4 names "undetermined" where it has no language.
    std::erase_if(tags, [](const auto& tag) { return tag.second.empty() || tag.second == "und"; });
    return tags;
}

// Adds the input with the format through the adder and runs the job to its
// end; the output's path.
std::string Convert(const std::string& input, int key, const std::string& optionLines, const fs::path& folder)
{
    TFFEngine engine;
    // With this off, OnTerminate is not routed through the main thread.
    engine.SetTriggerEventInMainThread(false);
    THeadlessPickerHost host(folder.string(), true);
    TPresetPickers pickers(host);
    pickers.SetCategoryIndex(KeyCategory(key));
    pickers.SetFormatIndex(KeyFormat(key));
    TJobList jobs;
    TJobAdder adder(engine, pickers, jobs);
    adder.ExtraOutputOptions = optionLines;
    std::string error;
    // The engine libraries must load before the adder can probe the input.
    EXPECT_TRUE(EnsureEngineLibraries(engine, error)) << error;
    const TAddOutcome added = adder.AddFile(input);
    EXPECT_EQ(added.Kind, TAddOutcome::akAdded) << added.Message;
    // An empty path tells the caller to skip this case.
    if (added.Kind != TAddOutcome::akAdded)
        return {};
    const std::vector<TRunTask> tasks = BuildRunTasks(jobs, folder.string());
    // Clearing the engine first means the first AddTask gets index 0, which is the only index the
    // OnTerminate handler keeps.
    engine.ClearTasks();
    const int t = engine.AddTask(tasks[0].InputFile, &tasks[0].Input);
    EXPECT_TRUE(t >= 0 && engine.SetOutputFile(t, tasks[0].OutputFile, &tasks[0].Output)) << engine.LastErrMsg();
    TTerminateInfo end;
    engine.OnTerminate = [&end](TCustomFFEngine*, const TTerminateInfo& info) {
        // Only task 0's end is kept; an end event for the whole run carries -1 and is ignored.
        if (info.TaskIndex == 0)
            end = info;
    };
    engine.Start(0);
    engine.ClearTasks();
    EXPECT_TRUE(end.Finished && !end.Exception) << end.ExceptionMsg;
    return tasks[0].OutputFile;
}

TEST(JobRun, OutputsCarryOnlyTheTagsOfTheInputAndTheUser)
{
    const std::string media = VEXA_TEST_MEDIA_DIR;
    const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "job-run";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const struct {
        const char* input;
        int key;  // 105: Matroska, 101: MP4
        const char* optionLines;
        TTags given;  // by the user
    } cases[] = {
        {"av.avi", 105, "", {}},
        {"av.avi", 101, "", {}},
        {"rich.mkv", 105, "", {}},
        {"rich.mkv", 101, "", {}},
        {"av.avi", 105, "alang=ger\n", {{"audio language", "ger"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " as " + std::to_string(c.key) + " " + c.optionLines);
        const std::string input = media + "/" + c.input;
        const std::string output = Convert(input, c.key, c.optionLines, folder);
        if (output.empty())
            continue;
        const TTags from = Tags(input);
        // Every tag in the output must either be one the user gave, with that value, or one the
        // input had with the same value; any tag invented by the conversion fails here.
        for (const auto& [name, value] : Tags(output)) {
            const auto given = c.given.find(name);
            const auto kept = from.find(name);
            if (given != c.given.end())
                EXPECT_EQ(value, given->second) << name;
            else
                EXPECT_TRUE(kept != from.end() && kept->second == value) << name << " = " << value;
        }
        for (const auto& [name, value] : c.given)
            EXPECT_EQ(Tags(output)[name], value) << name;
        // The first and last cases convert the same input to the same format into the same folder,
        // so the output is removed before the next case.
        fs::remove(output);
    }
}

}  // namespace
}  // namespace vexa::app
