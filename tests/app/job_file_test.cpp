// The job list as a file: what is saved comes back the same, and a file
// that is no list this program reads is refused with a reason.
#include "jobs/job_file.h"
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace vexa::app {
namespace {

namespace fs = std::filesystem;
using namespace catalogue;

fs::path Scratch()
{
    // Each test gets its own folder, emptied first, so files left by an earlier run cannot change
    // results such as the count of entries in the folder.
    const fs::path dir =
        fs::path(VEXA_TEST_BINARY_DIR) / "job-file" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Jobs that use every kind of value: markers, enumerations, names that are
// not UTF-8, option lines with line breaks.
std::vector<TJob> SampleJobs()
{
    TJob dvd;
    dvd.InputFile = "/媒体/片段 1.avi";
    // The duration is above 2^31, so it only survives saving and loading if it is kept wider than
    // 32 bits.
    dvd.DurationUs = 3725000000;
    dvd.InputBytes = 5767168;
    dvd.OutputName = "片段 1.mpg";
    dvd.OutputPath = "/输出/片段 1.mpg";
    dvd.CheckTask = -1;
    dvd.PresetKey = 111;
    dvd.Options = {0, 3, 0, 0, 0, 0};
    dvd.Encoding.VideoBitrate = kRateNone;
    dvd.Encoding.AudioBitrate = kRateNone;
    dvd.Encoding.Target = dtDVD;
    dvd.Encoding.Norm = dnNTSC;
    dvd.Progress = {rsFinished, true, 3725000000, 3725000000, 25, 123456789};

    TJob odd;
    // The bytes 0xff 0xfe are not valid UTF-8, so these names only come back the same if the file
    // keeps them as raw bytes; the last refused case shows a {"bytes": hex} form for such names.
    odd.InputFile = std::string("/in/bad\xff\xfe name.mp4");
    odd.OutputName = std::string("bad\xff\xfe name.mp3");
    odd.OutputPath = std::string("/out/bad\xff\xfe name.mp3");
    odd.PresetKey = 200;
    odd.Options = {0, 0, 0, 2, 4, 0};
    odd.Encoding.AudioCodec = "libmp3lame";
    odd.Encoding.AudioChannels = 2;
    odd.Encoding.SampleRate = 44100;
    odd.Encoding.AudioBitrate = 32000;
    odd.Encoding.DisableVideo = true;
    odd.Encoding.FileExt = ".mp3";
    odd.AudioVolume = 512;
    odd.VideoFilters = "hflip";
    odd.OptionLines = "ar=8000\nalang=eng\n";
    odd.Progress = {rsFailed, false, 0, -1, 0, 0};
    TJob plain;
    // This job sets almost nothing, so it checks that default values come back as defaults; the
    // later tests use it alone.
    plain.InputFile = "/in/c.avi";
    plain.OutputName = "c.avi";
    plain.PresetKey = 100;
    return {dvd, odd, plain};
}

TEST(JobFile, WhatIsSavedComesBackTheSame)
{
    const fs::path dir = Scratch();
    const std::string path = (dir / "jobs.json").string();
    const std::vector<TJob> jobs = SampleJobs();
    SaveJobList(path, jobs);
    EXPECT_EQ(LoadJobList(path), jobs);
    // Saving again replaces the list whole and leaves nothing beside it.
    SaveJobList(path, {jobs[2]});
    EXPECT_EQ(LoadJobList(path), std::vector<TJob>{jobs[2]});
    // Exactly one entry remains in the folder: saving leaves no temporary or backup file beside
    // the list.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    SaveJobList(path, {});
    // An empty list saves and loads as an empty list, not as an error.
    EXPECT_TRUE(LoadJobList(path).empty());
}

TEST(JobFile, ACheckTaskOfThisSessionIsNotSaved)
{
    TJob job = SampleJobs()[2];
    job.CheckTask = 3;
    // Engine task numbers belong to the session that made them, so a saved CheckTask of 3 comes
    // back as -1.
    EXPECT_EQ(JobListFromJson(JobListToJson({job}))[0].CheckTask, -1);
}

TEST(JobFile, DamagedNewerAndForeignFilesAreRefused)
{
    // Each case edits one piece of this exact text, so the cases depend on the spacing the writer
    // uses, such as "\"version\": 1". The EXPECT_NE in edited reports any pattern that no longer
    // appears.
    const std::string good = JobListToJson({SampleJobs()[0]});
    auto edited = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Each case holds the text, a fragment the message must contain, and whether Newer must be
    // set. Of these cases, only version 2 counts as newer, while version 0 is out of range.
    const struct {
        std::string text;
        const char* reason;
        bool newer;
    } cases[] = {
        {"", "damaged job list", false},
        {good.substr(0, good.size() / 2), "damaged job list", false},
        {"[1, 2]", "not a job list", false},
        {R"({"format": "something else", "version": 1, "jobs": []})", "not a job list", false},
        {edited("\"version\": 1", "\"version\": 2"), "newer version (format 2; this program reads format 1)", true},
        {edited("\"version\": 1", "\"version\": \"1\""), "the format version is not a whole number", false},
        {edited("\"version\": 1", "\"version\": 0"), "the format version is out of range", false},
        {edited("\"presetKey\": 111", "\"presetKey\": 150"), "job 1 names no format (150)", false},
        {edited("\"presetKey\": 111", "\"presetKey\": 1.5"), "job 1 \"presetKey\" is not a whole number", false},
        {edited("\"durationUs\": 3725000000", "\"durationUs\": 9223372036854775808"), "out of range", false},
        {edited("\"audioChannels\": -1", "\"audioChannels\": 4294967296"), "\"audioChannels\" is out of range", false},
        {edited("\"frameSize\": 0", "\"frameSize\": 40"), "job 1 has no entry 40 in its frameSize list", false},
        {edited("\"target\": \"dvd\"", "\"target\": \"DVD\""), "\"target\" names no known value", false},
        {edited("\"state\": \"finished\"", "\"state\": \"done\""), "\"state\" names no known value", false},
        {edited("\"disableVideo\": false", "\"disableVideo\": 0"), "is not true or false", false},
        {edited("\"input\": ", "\"inputs\": "), "job 1 has no \"input\"", false},
        {edited("\"outputName\": \"片段 1.mpg\"", "\"outputName\": \"../x.mpg\""), "no output name", false},
        {edited("\"outputName\": \"片段 1.mpg\"", "\"outputName\": {\"bytes\": \"6g\"}"), "not hex", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        // A case that is accepted counts as a failure. An exception of another type escapes the
        // loop and fails the whole test.
        try {
            JobListFromJson(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const TJobFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_EQ(e.Newer, c.newer);
        }
    }
}

TEST(JobFile, ErrorsNameTheFileAndAFailedSaveKeepsTheOldList)
{
    const fs::path dir = Scratch();
    const std::string path = (dir / "jobs.json").string();
    std::ofstream(path) << "{";
    try {
        LoadJobList(path);
        ADD_FAILURE() << "accepted";
    } catch (const TJobFileError& e) {
        // rfind at position 0 succeeds only if the message starts with the path, followed by the
        // reason.
        EXPECT_EQ(std::string(e.what()).rfind(path + ": damaged job list", 0), 0u) << e.what();
    }
    EXPECT_THROW(LoadJobList((dir / "missing.json").string()), Error);

    SaveJobList(path, SampleJobs());
    // A folder that takes no new file: the list there stays as it was.
    ::chmod(dir.c_str(), 0555);
    if (::access(dir.c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_THROW(SaveJobList(path, {}), Error);
        EXPECT_EQ(LoadJobList(path), SampleJobs());
    }
    ::chmod(dir.c_str(), 0755);
    // Missing parent folders are not created; the save fails.
    EXPECT_THROW(SaveJobList((dir / "no" / "such" / "folder.json").string(), {}), Error);
}

}  // namespace
}  // namespace vexa::app
