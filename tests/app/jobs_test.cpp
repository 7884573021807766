// The job store without widgets: texts, the list, job/record rules, settings.
#include "catalogue/catalogue.h"
#include "catalogue/option_lists.h"
#include "jobs/app_settings.h"
#include "jobs/job_adder.h"
#include "jobs/job_columns.h"
#include "jobs/job_list.h"
#include "jobs/job_records.h"
#include "jobs/job_texts.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vexa::app {
namespace {

using namespace catalogue;

// Checks the widget-free job layer: the duration and size texts, the slot-keeping job list, the
// column texts and engine records made from a job, a new job made from the pickers, and the
// ini-backed settings. List tests build jobs with Job, pass them through Append, Remove, Exchange
// and Clear, and read the results back through Cell. Record tests start from DvdJob, which has a
// fully set encoding, and go through OutputRecord or BuildRunTasks to what the engine receives.
// Each settings test gets a fresh scratch folder from SettingsTest::SetUp. It writes an ini first
// when it needs one, then constructs TAppSettings and reads the file back.
TEST(JobTexts, DurationWrapsAfterTwentyThreeHours)
{
    // The cases run up to and past the wrap at one day. 3725 s is 1 h 2 min 5 s, 86400 s comes
    // back to 00:00:00, 90000 s (25 h) shows 01:00:00, and a negative count shows zeros.
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},     {3725, "01:02:05"},  {86399, "23:59:59"},
        {86400, "00:00:00"}, {90000, "01:00:00"}, {-5, "00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
    // The microsecond form drops the fraction rather than rounding: 3725999999 µs is 3725.999999 s
    // and still shows 01:02:05.
    EXPECT_EQ(DurationTextUs(3725999999), "01:02:05");
}

TEST(JobTexts, SizeInMegabytesToHundredths)
{
    // Sizes are divided by 1048576 and shown to at most two decimals, with trailing zeros dropped.
    // 1536000 bytes is 1.4648 MB and shows 1.46MB; 5767168 bytes is exactly 5.5 MB and shows
    // 5.5MB.
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0MB"},
        {1048576, "1MB"},
        {5767168, "5.5MB"},
        {1536000, "1.46MB"},
        {10485760, "10MB"},
        // 0.125 MB: a true tie, rounded to the even hundredth.
        {131072, "0.12MB"},
        // 0.375 MB rounds up to the even 0.38.
        {393216, "0.38MB"},
        {1048576LL * 4096, "4096MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// Builds a bare job for list tests. The output name is the input plus ".avi" and the path sits
// under /out, so Job("in2", 2) gives "/out/in2.avi". The tests below pass -1 for a job without a
// check task.
TJob Job(const std::string& input, int checkTask)
{
    TJob job;
    job.InputFile = input;
    job.OutputName = input + ".avi";
    job.OutputPath = "/out/" + job.OutputName;
    job.CheckTask = checkTask;
    return job;
}

// Collects the input files in row order, so a whole list can be compared in one expectation.
std::vector<std::string> Inputs(const TJobList& jobs)
{
    std::vector<std::string> inputs;
    for (const TJob& job : jobs.Jobs())
        inputs.push_back(job.InputFile);
    return inputs;
}

TEST(JobList, SlotsFollowRowsThroughRemoveAndExchange)
{
    TJobList jobs;
    EXPECT_EQ(jobs.FirstFreeSlot(), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(jobs.Append(Job("in" + std::to_string(i), i)));
    EXPECT_TRUE(jobs.SlotUsed(2));

    // Slots follow row positions rather than jobs. Three appends use slots 0 to 2, and removing
    // row 1 leaves slots 0 and 1 used and slot 2 free.
    jobs.Remove(1);
    ASSERT_EQ(jobs.Count(), 2);
    EXPECT_EQ(Inputs(jobs), (std::vector<std::string>{"in0", "in2"}));
    EXPECT_EQ(jobs.Job(1).OutputPath, "/out/in2.avi");
    EXPECT_TRUE(jobs.SlotUsed(1));
    EXPECT_FALSE(jobs.SlotUsed(2));
    // The job that was third now has check-task number 2.
    EXPECT_EQ(jobs.Cell(1, jcTaskNumber), "2");
    // The task column shows CheckTask plus one, so in0 with check task 0 shows 1. in2 had 2 and
    // now shows 2, because removing the job with check task 1 lowered the higher number by one.
    EXPECT_EQ(jobs.Cell(0, jcTaskNumber), "1");

    // Exchange swaps whole jobs, check task included, so in2 now sits at row 0 and still shows 2.
    jobs.Exchange(0, 1);
    EXPECT_EQ(Inputs(jobs), (std::vector<std::string>{"in2", "in0"}));
    EXPECT_EQ(jobs.Cell(0, jcTaskNumber), "2");  // the number travels with its job

    // Clear also resets the slot bookkeeping, so the next append takes slot 0 again.
    jobs.Clear();
    EXPECT_EQ(jobs.Count(), 0);
    EXPECT_EQ(jobs.FirstFreeSlot(), 0);
    EXPECT_FALSE(jobs.SlotUsed(0));
}

TEST(JobList, RemovingAJobWithoutCheckTaskKeepsOthersNumbers)
{
    TJobList jobs;
    jobs.Append(Job("a", 0));
    jobs.Append(Job("b", -1));
    jobs.Append(Job("c", 2));
    EXPECT_EQ(jobs.Cell(1, jcTaskNumber), "");
    // b has CheckTask -1 and shows an empty number. Removing it leaves c's check task at 2, shown
    // as 3, so only removing a job that has a check task shifts the others.
    jobs.Remove(1);
    EXPECT_EQ(jobs.Cell(1, jcTaskNumber), "3");
}

TEST(JobList, TheFiveHundredSecondJobIsRefused)
{
    TJobList jobs;
    for (int i = 0; i < kSlotCount; ++i)
        ASSERT_TRUE(jobs.Append(Job("f", i)));
    EXPECT_TRUE(jobs.IsFull());
    EXPECT_EQ(jobs.FirstFreeSlot(), -1);
    // A full list makes Append return false and stay as it was, rather than throw.
    EXPECT_FALSE(jobs.Append(Job("g", 501)));
    EXPECT_EQ(jobs.Count(), kSlotCount);
    // Removing one frees the last slot for the next job.
    jobs.Remove(0);
    // Because slots follow rows, removing row 0 moves every job up one place and frees the last
    // slot, kSlotCount - 1, not slot 0.
    EXPECT_EQ(jobs.FirstFreeSlot(), kSlotCount - 1);
    EXPECT_TRUE(jobs.Append(Job("g", 500)));
    // Assign with one job too many throws Error and keeps the kSlotCount jobs it already had.
    EXPECT_THROW(jobs.Assign(std::vector<TJob>(kSlotCount + 1)), Error);
    EXPECT_EQ(jobs.Count(), kSlotCount);
}

TEST(JobList, OutOfRangeAccessRaises)
{
    TJobList jobs;
    // Cell, Remove and Job check their bounds and throw Error. On an empty list even row 0 is out
    // of range, and kJobColumnCount is one past the last column.
    EXPECT_THROW(jobs.Cell(0, 0), Error);
    jobs.Append(Job("a", 0));
    EXPECT_THROW(jobs.Cell(0, kJobColumnCount), Error);
    EXPECT_THROW(jobs.Remove(1), Error);
    EXPECT_THROW(jobs.Job(-1), Error);
}

TEST(JobRecords, KeyAndOptionIndexStringForms)
{
    // Both pairs fit key = (category + 1) * 100 + format, and KeyCategory and KeyFormat undo it.
    // For 3512, 3512 / 100 - 1 = 34 and 3512 % 100 = 12.
    EXPECT_EQ(PresetKey(0, 0), 100);
    EXPECT_EQ(PresetKey(34, 12), 3512);
    EXPECT_EQ(KeyCategory(3512), 34);
    EXPECT_EQ(KeyFormat(3512), 12);
    // Each position becomes two digits, in the order frame size, video bitrate, audio bitrate,
    // aspect, frame rate, sample rate. So 3, 12, 0, 1, 9, 10 become 03 12 00 01 09 10.
    TOptionPositions p{};
    p[okFrameSize] = 3;
    p[okVideoBitrate] = 12;
    p[okAudioBitrate] = 0;
    p[okAspect] = 1;
    p[okFrameRate] = 9;
    p[okSampleRate] = 10;
    EXPECT_EQ(FormatOptionIndexString(p), "031200010910");
}

// A DVD job as the pickers make it: its columns show the settings in their
// text forms, and its records carry them without markers.
TJob DvdJob()
{
    TJob job;
    job.InputFile = "/in/clip.avi";
    job.DurationUs = 3725000000;
    job.InputBytes = 1536000;
    job.OutputName = "clip.mp4";
    job.OutputPath = "/out/clip.mp4";
    // Check task 4 shows as task number 5 in the column test below.
    job.CheckTask = 4;
    job.PresetKey = 101;
    job.Options = {0, 4, 9, 0, 4, 0};
    TEncoding& e = job.Encoding;
    e.VideoCodec = "libx264";
    e.AudioChannels = 2;
    e.VideoTag = "avc1";
    e.SampleRate = 44100;
    e.VideoBitrate = 816000;
    // kRateNone shows in the audio bitrate column as -1000.
    e.AudioBitrate = kRateNone;
    e.FrameSize = "640*480";
    e.Target = dtDVD;
    e.Norm = dnPAL;
    return job;
}

TEST(JobRecords, ColumnsShowTheJobInTheirTextForms)
{
    TJobList jobs;
    jobs.Append(DvdJob());
    // The second row takes every unknown or missing form. A zero duration shows N/A, CheckTask -1
    // gives an empty task number, one picker at -1 empties the whole option string, and dtNone
    // with dnAuto give empty target and norm texts.
    TJob unknown = DvdJob();
    unknown.DurationUs = 0;
    unknown.CheckTask = -1;
    unknown.Options[okAspect] = -1;  // a picker without entry gives no option string
    unknown.Encoding.Target = dtNone;
    unknown.Encoding.Norm = dnAuto;
    unknown.Encoding.DisableVideo = true;
    unknown.Encoding.SampleRate = -1;
    jobs.Append(unknown);
    const struct {
        int column;
        const char* dvd;
        const char* unknown;
    } cases[] = {
        {jcInputFile, "/in/clip.avi", "/in/clip.avi"},
        {jcDuration, "01:02:05", "N/A"},
        {jcFileSize, "1.46MB", "1.46MB"},
        {jcOutputFile, "clip.mp4", "clip.mp4"},
        {jcProgress, "", ""},
        {jcCurrentTime, "", ""},
        {jcTaskNumber, "5", ""},
        {jcPresetKey, "101", "101"},
        {jcOptionIndex, "000400000904", ""},
        {jcVideoCodec, "libx264", "libx264"},
        {jcAudioCodec, "", ""},
        {jcAudioChannels, "2", "2"},
        {jcFileExt, "", ""},
        {jcVideoBitrate, "816000", "816000"},
        {jcAudioBitrate, "-1000", "-1000"},
        {jcSampleRate, "44100", "-1"},
        {jcDisableVideo, "False", "True"},
        {jcTargetType, "dvd", ""},
        {jcNormType, "PAL", ""},
    };
    // The column index goes into the failure message, so a failing column can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(jobs.Cell(0, c.column), c.dvd) << c.column;
        EXPECT_EQ(jobs.Cell(1, c.column), c.unknown) << c.column;
    }
}

// The window's run test follows the progress texts through the events; what
// it does not reach: nothing reached yet, and a stop.
TEST(JobRecords, ProgressColumnsFollowTheRun)
{
    TJob job = DvdJob();
    // The speed column stays empty until progress arrives.
    EXPECT_EQ(JobColumnText(job, jcSpeed), "");
    TProgressInfo info;
    info.FPS = 30;
    // A current duration of -1 means no position yet, so progress and current time show N/A even
    // with a known total of 7450 s. The converted size still shows, 1536000 bytes as 1.46MB.
    info.CurrentDuration = -1;
    info.TotalDuration = 7450000000;
    info.CurrentSize = 1536000;
    TakeProgress(job, info);
    EXPECT_EQ(JobColumnText(job, jcProgress), "N/A");
    EXPECT_EQ(JobColumnText(job, jcCurrentTime), "N/A");
    EXPECT_EQ(JobColumnText(job, jcConvertedSize), "1.46MB");
    TakeEnd(job, false);  // stopped: the last progress stays
    EXPECT_EQ(JobColumnText(job, jcProgress), "N/A");
    TakeEnd(job, true);
    // A completed end sets 100% and keeps the last speed, the 30 FPS from the progress above.
    EXPECT_EQ(JobColumnText(job, jcProgress), "100%");
    EXPECT_EQ(JobColumnText(job, jcSpeed), "30");
}

TEST(JobRecords, RecordsCarryTheJobWithoutMarkers)
{
    TJobList jobs;
    TJob job = DvdJob();
    job.AudioVolume = 300;
    job.FileFormat = "vob";
    job.Encoding.VideoBitrate = kRateNone;
    job.Encoding.AudioBitrate = kRateAuto;
    job.Encoding.DisableVideo = true;
    job.Encoding.Norm = dnNTSC;
    jobs.Append(job);

    // OutputFile joins the given folder with the output name, giving "/elsewhere/clip.mp4".
    // Output.FileName keeps the job's reserved OutputPath.
    const auto tasks = BuildRunTasks(jobs, "/elsewhere");
    ASSERT_EQ(tasks.size(), 1u);
    const TOutputOptions& o = tasks[0].Output;
    EXPECT_EQ(tasks[0].OutputFile, "/elsewhere/clip.mp4");
    EXPECT_EQ(tasks[0].InputFile, "/in/clip.avi");
    EXPECT_EQ(tasks[0].Input.FileName, "/in/clip.avi");
    EXPECT_EQ(o.FileName, "/out/clip.mp4");  // where the output was reserved
    EXPECT_EQ(o.VideoCodec, "libx264");
    // libx264 brings its default preset and drops the avc1 tag set on the job. With mpeg4, as the
    // end of this test shows, the tag stays and no preset is set.
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.VideoTag, "");  // no tag with libx264
    EXPECT_EQ(o.AudioChannels, 2);
    EXPECT_EQ(o.VideoBitrate, kRateNone);  // the engine applies rates above 0 only
    // kRateAuto reaches the record as -1, while kRateNone passes through unchanged.
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioSampleRate, 44100);
    EXPECT_EQ(o.FrameSize, "640*480");
    EXPECT_EQ(o.TargetType, ttDVD);
    EXPECT_EQ(o.NormType, ntNTSC);
    EXPECT_TRUE(o.DisableVideo);
    EXPECT_EQ(o.AudioVolume, 300);
    EXPECT_EQ(o.FileFormat, "vob");
    // Nothing of the list's own book-keeping reaches the output's tags.
    EXPECT_EQ(o.AudioLanguage, "");

    job.Encoding.VideoCodec = "mpeg4";
    EXPECT_EQ(OutputRecord(job).VideoTag, "avc1");
    EXPECT_EQ(OutputRecord(job).VideoPreset, "");
}

// A run converts what is left: a finished job keeps its output untouched,
// and each task names the row it came from.
TEST(JobRecords, ARunLeavesFinishedJobsOut)
{
    // Only rsFinished is left out. The none, failed and converting jobs all run, so rows 1, 2 and
    // 4 remain out of rows 0 to 4.
    const TJobRunState states[] = {rsFinished, rsNone, rsFailed, rsFinished, rsConverting};
    TJobList jobs;
    for (size_t i = 0; i < std::size(states); ++i) {
        TJob job = DvdJob();
        job.InputFile = "/in/" + std::to_string(i) + ".avi";
        job.OutputName = std::to_string(i) + ".mp4";
        job.Progress.State = states[i];
        jobs.Append(job);
    }
    const auto tasks = BuildRunTasks(jobs, "/out");
    std::vector<int> rows;
    for (const TRunTask& t : tasks) {
        rows.push_back(t.Row);
        // Each task's Row is checked against file names built from the same index, so a task
        // carrying a wrong row fails here.
        EXPECT_EQ(t.InputFile, "/in/" + std::to_string(t.Row) + ".avi");
        EXPECT_EQ(t.OutputFile, "/out/" + std::to_string(t.Row) + ".mp4");
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 4}));

    TJobList done;
    for (int i = 0; i < 2; ++i) {
        TJob job = DvdJob();
        job.Progress.State = rsFinished;
        done.Append(job);
    }
    // A list of only finished jobs gives no tasks at all.
    EXPECT_TRUE(BuildRunTasks(done, "/out").empty());
}

TEST(JobRecords, OptionLinesAreTheLastWord)
{
    TJob job = DvdJob();
    job.Encoding.VideoCodec = "mpeg4";
    // The lines override the job's mpeg4 codec and name an audio bitrate, a language and a volume.
    // The whole text also reaches the record unchanged as ExtOptions.
    job.OptionLines = "vcodec=libx264\nab=64000\nalang=eng\nvol=512\n";
    const TOutputOptions o = OutputRecord(job);
    // A codec a line names follows the codec's rules as a format's would.
    EXPECT_EQ(o.VideoCodec, "libx264");
    EXPECT_EQ(o.VideoPreset, "libx264-default");
    EXPECT_EQ(o.VideoTag, "");
    // A field the line's option reaches is unset, so the line's value holds.
    EXPECT_EQ(o.AudioBitrate, -1);
    EXPECT_EQ(o.AudioVolume, -1);
    // A language the user gives is kept.
    EXPECT_EQ(o.AudioLanguage, "eng");
    EXPECT_EQ(o.ExtOptions, job.OptionLines);
}

TEST(JobRecords, AVideoRateChosenOverADiscTargetReachesTheRecord)
{
    // The pickers of a disc format start on the disc's own rate (none for
    // the record: the engine applies rates above 0 only); a rate chosen over
    // it goes to the engine, which applies it and warns that the disc
    // standard is broken.
    TJob job;
    // For every disc target and for dtNone, kRateNone must give the engine nothing above 0, and
    // 528000 must pass unchanged.
    for (TDiscTarget target : {dtVCD, dtSVCD, dtDVD, dtNone}) {
        job.Encoding.Target = target;
        job.Encoding.VideoBitrate = kRateNone;
        EXPECT_LE(OutputRecord(job).VideoBitrate, 0) << target;
        job.Encoding.VideoBitrate = 528000;
        EXPECT_EQ(OutputRecord(job).VideoBitrate, 528000) << target;
    }
}

TEST(JobRecords, ANewJobTakesTheChosenFormatAndChoices)
{
    // The host's output folder does not exist, yet the job's paths are still built from it.
    THeadlessPickerHost host("/nonexistent/out", false);
    TPresetPickers pickers(host);
    // Category index 1 gives preset key 200 by the key rule above. Its format is audio only, so
    // DisableVideo comes out set.
    pickers.SetCategoryIndex(1);  // MP3 and its kin: no video
    pickers.SelectOption(okAudioBitrate, 0);
    const TJob job = MakeJob(pickers, "/in/a song.wav", "ar=8000\n");
    EXPECT_EQ(job.InputFile, "/in/a song.wav");
    // The output name is the input's base name with the format's extension, spaces kept: "a
    // song.wav" becomes "a song.mp3" under the host's folder.
    EXPECT_EQ(job.OutputPath, "/nonexistent/out/a song.mp3");
    EXPECT_EQ(job.OutputName, "a song.mp3");
    EXPECT_EQ(job.PresetKey, 200);
    EXPECT_EQ(job.Options, pickers.OptionPositions());
    EXPECT_EQ(job.Options[okAudioBitrate], 0);
    EXPECT_EQ(job.Encoding.AudioCodec, "libmp3lame");
    EXPECT_EQ(job.Encoding.AudioBitrate, 16000);
    EXPECT_EQ(job.Encoding.SampleRate, 44100);
    EXPECT_TRUE(job.Encoding.DisableVideo);
    // A new job's name carries the extension, and no none marker is kept.
    EXPECT_EQ(job.Encoding.FileExt, "");
    EXPECT_EQ(job.Encoding.VideoBitrate, kRateUnset);
    EXPECT_EQ(job.AudioVolume, 256);
    EXPECT_EQ(job.OptionLines, "ar=8000\n");
    EXPECT_EQ(job.CheckTask, -1);
    EXPECT_EQ(job.Progress, TJobProgress{});
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a folder named after itself under the build tree. Removing it first drops
        // anything an earlier run left. The home folder is made empty so the default output folder
        // can be created under it.
        dir_ = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "settings-scratch" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "home");
        location_ = {(dir_ / "option.ini").string(), (dir_ / "home").string()};
    }
    // Reads the whole ini file back as one string.
    std::string IniText() const
    {
        std::ifstream in(location_.IniPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Replaces the ini contents; tests call it before constructing TAppSettings, which reads the
    // file.
    void WriteIni(const std::string& text) const { std::ofstream(location_.IniPath) << text; }

    std::filesystem::path dir_;
    TSettingsLocation location_;
};

TEST_F(SettingsTest, FirstStartWritesEveryDefault)
{
    TAppSettings settings(location_);
    // On a first start, loading the folder creates the default folder under home and writes it as
    // OutPath.
    const std::string folder = settings.LoadOutputFolder();
    EXPECT_EQ(folder, location_.HomeFolder + "/Vexa视频软件/输出");
    EXPECT_TRUE(platform::DirectoryExists(folder));
    EXPECT_EQ(settings.LoadSkin(), 0);
    EXPECT_EQ(settings.ReadConversionOptions(), TConversionOptions{});
    platform::IniFile ini(location_.IniPath);
    const struct {
        const char* section;
        const char* key;
        std::string value;
    } expected[] = {
        {"OutPath", "OutPath", folder},     {"Skin", "SetSkin", "0"},         {"Options", "Thread_Count", "0"},
        {"Options", "After_Done", "0"},     {"Options", "Show_Preview", "0"}, {"Options", "Thread_Priority", "3"},
        {"Options", "Overwrite_File", "1"},
    };
    // Every key in the table is written on a first start, including Thread_Count as "0" and
    // Overwrite_File as "1".
    for (const auto& e : expected)
        EXPECT_EQ(ini.ReadString(e.section, e.key, "Error"), e.value) << e.key;
}

TEST_F(SettingsTest, OptionsWithoutAFileAreWrittenAsDefaults)
{
    TAppSettings settings(location_);
    // Reading the options alone, without loading the folder or skin, is enough to write their
    // defaults.
    EXPECT_EQ(settings.ReadConversionOptions(), TConversionOptions{});
    EXPECT_EQ(platform::IniFile(location_.IniPath).ReadString("Options", "Overwrite_File", "Error"), "1");
}

TEST_F(SettingsTest, UnusableValuesAreRepairedAndWrittenBack)
{
    // Each value here is out of range, of the wrong kind or empty, except Thread_Count=12.
    WriteIni("[Skin]\nSetSkin=blue\n[Options]\nAfter_Done=7\nThread_Priority=Error\n"
             "Overwrite_File=\nShow_Preview=2\nThread_Count=12\n");
    TAppSettings settings(location_);
    // A skin that is not a number reads as 0, and 0 is written back.
    EXPECT_EQ(settings.LoadSkin(), 0);
    const TConversionOptions o = settings.ReadConversionOptions();
    // After_Done 7 becomes open-folder, written as 0. Thread_Priority "Error" becomes tpNormal,
    // written as 3.
    EXPECT_EQ(o.AfterDone, adOpenFolder);
    EXPECT_EQ(o.ThreadPriority, tpNormal);
    // The empty Overwrite_File is written back as 1, which reads as no overwriting; the next test
    // reads 0 as true. Show_Preview 2 reads as off and is written as 0.
    EXPECT_FALSE(o.OverwriteFile);
    EXPECT_FALSE(o.ShowPreview);
    EXPECT_EQ(o.ThreadCount, 12);
    platform::IniFile ini(location_.IniPath);
    EXPECT_EQ(ini.ReadString("Skin", "SetSkin", ""), "0");
    EXPECT_EQ(ini.ReadString("Options", "After_Done", ""), "0");
    EXPECT_EQ(ini.ReadString("Options", "Thread_Priority", ""), "3");
    EXPECT_EQ(ini.ReadString("Options", "Overwrite_File", ""), "1");
    EXPECT_EQ(ini.ReadString("Options", "Show_Preview", ""), "0");
    EXPECT_EQ(ini.ReadString("Options", "Thread_Count", ""), "12");
}

TEST_F(SettingsTest, StoredChoicesAreReadAndWritten)
{
    WriteIni("[Skin]\nSetSkin=5\n[Options]\nAfter_Done=1\nThread_Priority=0\nOverwrite_File=0\n"
             "Show_Preview=1\nThread_Count=0\n");
    TAppSettings settings(location_);
    EXPECT_EQ(settings.LoadSkin(), 5);
    TConversionOptions o = settings.ReadConversionOptions();
    // After_Done 1 reads as adShutdown and Thread_Priority 0 as tpIdle.
    EXPECT_EQ(o.AfterDone, adShutdown);
    EXPECT_EQ(o.ThreadPriority, tpIdle);
    EXPECT_TRUE(o.OverwriteFile);
    EXPECT_TRUE(o.ShowPreview);
    EXPECT_EQ(o.ThreadCount, 1);  // "0" after a first start shows the first entry

    o.AfterDone = adNothing;
    o.ThreadCount = 4;
    o.OverwriteFile = false;
    settings.WriteConversionOptions(o);
    // Reading through a fresh TAppSettings shows that the write reached the file, not only the
    // object.
    EXPECT_EQ(TAppSettings(location_).ReadConversionOptions(), o);
}

TEST_F(SettingsTest, OutputFolderIsCreatedAndSavedOnlyWhenItExists)
{
    const std::string stored = (dir_ / "deep" / "out").string();
    WriteIni("[OutPath]\nOutPath=" + stored + "\n");
    TAppSettings settings(location_);
    // A stored folder that does not exist yet is created, parents included, and returned as
    // stored.
    EXPECT_EQ(settings.LoadOutputFolder(), stored);
    EXPECT_TRUE(platform::DirectoryExists(stored));

    // SaveOutputFolder refuses a missing folder and keeps the stored value; an existing folder is
    // saved.
    EXPECT_FALSE(settings.SaveOutputFolder((dir_ / "missing").string()));
    EXPECT_EQ(settings.Ini().ReadString("OutPath", "OutPath", ""), stored);
    EXPECT_TRUE(settings.SaveOutputFolder(location_.HomeFolder));
    EXPECT_EQ(settings.Ini().ReadString("OutPath", "OutPath", ""), location_.HomeFolder);
}

}  // namespace
}  // namespace vexa::app
