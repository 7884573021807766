// Progress: how far a task is, from its streams' clocks to the text a user
// reads; and what real conversions report, event by event.
#include "engine/engine_test_support.h"
#include "engine/loop/progress.h"
#include "job_conversion.h"
#include "jobs/job_texts.h"
#include "media_generator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using namespace vexa;

// The clocks are given in seconds and reached times in microseconds, so audio's 2.5 s becomes
// 2500000. In these cases, a clock whose first field is false (the subtitle) counts only when no
// other stream has reached anything. A previous value is kept when the clocks fall below it. NaN
// and negative clocks are dropped, and 1e300 is capped at 9000000000000000000.
TEST(Progress, ReachedTimeIsTheFurthestMediaClockAndNeverGoesBack)
{
    struct Case {
        const char* what;
        std::vector<TStreamClock> clocks;
        int64_t previous, reached;
    };
    const TStreamClock video{true, 2.0}, audio{true, 2.5}, none{true, 0}, subtitle{false, 9.0};
    const Case cases[] = {
        {"nothing fed yet", {none, none}, -1, -1},
        {"no streams", {}, -1, -1},
        {"one stream fed", {none, audio}, -1, 2500000},
        // A cover picture or a short track stops early: the others go on.
        {"the furthest", {video, audio}, -1, 2500000},
        {"a subtitle's long display is not conversion", {video, subtitle}, -1, 2000000},
        {"only subtitles", {subtitle}, -1, 9000000},
        {"never back", {video}, 2400000, 2400000},
        {"nothing now, something before", {none}, 700000, 700000},
        {"garbage clocks", {{true, std::nan("")}, {true, -5.0}, {true, 1e300}}, -1, 9000000000000000000},
    };
    // Each case is independent: previous is passed in, not carried over from the case before.
    for (const Case& c : cases)
        EXPECT_EQ(ReachedOutputTime(c.clocks, c.previous), c.reached) << c.what;
}

// The percent is cut down, not rounded: 9999999 of 10000000 gives 99, and an output a little past
// its total stays at 100. A total of zero or less, or a current of -1, gives -1 and the text
// "N/A". The time text cuts off fractions too: 9999999 µs reads 00:00:09.
TEST(Progress, PercentAndTextsTellUnknownApart)
{
    struct Case {
        int64_t current, total;
        int percent;
        const char* progress;
        const char* time;
    };
    const Case cases[] = {
        {0, 10000000, 0, "0%", "00:00:00"},
        {7300000, 10000000, 73, "73%", "00:00:07"},
        {9999999, 10000000, 99, "99%", "00:00:09"},
        {10000000, 10000000, 100, "100%", "00:00:10"},
        // An output a little longer than its input (a last picture's duration).
        {10040000, 10000000, 100, "100%", "00:00:10"},
        // One picture: a length of one frame.
        {40000, 40000, 100, "100%", "00:00:00"},
        {3000000, -1, -1, "N/A", "00:00:03"},  // length unknown
        {3000000, 0, -1, "N/A", "00:00:03"},
        {-1, 10000000, -1, "N/A", "N/A"},  // nothing reached yet
        {INT64_MAX / 2, 40000, 100, "100%", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " of " << c.total);
        // ProgressPercent is checked on its own as well as through ProgressText, so the number and
        // the text must agree.
        EXPECT_EQ(ProgressPercent(c.current, c.total), c.percent);
        TProgressInfo info;
        info.CurrentDuration = c.current;
        info.TotalDuration = c.total;
        EXPECT_EQ(app::ProgressText(info), c.progress);
        // The huge current of INT64_MAX / 2 has no expected time text (nullptr), so only its
        // percent and progress text are checked; the percent must still cap at 100.
        if (c.time) {
            EXPECT_EQ(app::ReachedTimeText(info), c.time);
        }
    }
}

namespace {

// Pairs every progress event, in the order reported, with the result of the conversion that raised
// them.
struct TProgressRun {
    std::vector<TProgressInfo> events;
    test::TJobConversion conversion;
};

// A clip of the test's own, made on first use.
std::string Clip(const std::string& name, testmedia::ClipSpec spec)
{
    // The path is set on the by-value copy of spec. The clip is made only when it is absent, so
    // later runs reuse the file already on disk.
    spec.path = (fs::path(VEXA_TEST_BINARY_DIR) / "progress" / name).string();
    if (!fs::exists(spec.path)) {
        fs::create_directories(fs::path(spec.path).parent_path());
        testmedia::MakeClip(spec);
    }
    return spec.path;
}

TProgressRun ConvertWatchingProgress(int key, const std::string& input, const std::string& name)
{
    // The output folder is emptied before the run so leftovers cannot be mistaken for output, and
    // removed after it. Only the events and the conversion result outlive the folder.
    const fs::path folder = fs::path(VEXA_TEST_BINARY_DIR) / "progress" / ("out-" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    TProgressRun run;
    test::TUserChoices choices;
    // The callback captures run by reference and appends during ConvertAsAUser, before
    // run.conversion is assigned.
    choices.progress = [&](const TProgressInfo& info) { run.events.push_back(info); };
    run.conversion = test::ConvertAsAUser(key, input, folder.string(), choices);
    fs::remove_all(folder);
    return run;
}

void ExpectSaneProgress(const std::vector<TProgressInfo>& events)
{
    // Starting at -1 lets a first event that has reached nothing yet pass the no-going-back check.
    int64_t last = -1;
    for (size_t i = 0; i < events.size(); ++i) {
        const TProgressInfo& e = events[i];
        SCOPED_TRACE(testing::Message() << "event " << i << ": " << e.CurrentDuration << " of " << e.TotalDuration);
        // Equal successive times pass; only a drop fails.
        EXPECT_GE(e.CurrentDuration, last) << "went back";
        last = e.CurrentDuration;
        const int percent = ProgressPercent(e.CurrentDuration, e.TotalDuration);
        EXPECT_LE(percent, 100);
        // No clock of a few seconds' clip is beyond a minute.
        EXPECT_LT(e.CurrentDuration, 60000000);
        EXPECT_GE(e.BitRate, 0.0f);
        EXPECT_LT(e.BitRate, 1e6f);
    }
}

}  // namespace

TEST(Progress, AnEncoderThatHoldsPicturesBackDoesNotSendTheTaskBackwards)
{
    test::LoadEngineLibraries();
    // x264 at 1280x720 keeps dozens of pictures before its first packet,
    // while the sound is written at once.
    testmedia::ClipSpec spec;
    spec.videoCodec = "mpeg4";
    spec.audioCodec = "aac";
    spec.seconds = 3.0;
    // Preset 302 on a 3 s mpeg4 and aac clip. The last event must reach at least 95%, so progress
    // has to end near the end rather than stall.
    const TProgressRun run = ConvertWatchingProgress(302, Clip("av.mp4", spec), "302");
    ASSERT_EQ(run.conversion.stage, "ok") << run.conversion.message;
    ASSERT_GE(run.events.size(), 2u);
    ExpectSaneProgress(run.events);
    EXPECT_GE(ProgressPercent(run.events.back().CurrentDuration, run.events.back().TotalDuration), 95);
}

// The input is a single green PNG lasting 0.04 s. No event may report more than 1 s (1000000 µs).
TEST(Progress, OnePictureReportsItsOwnLengthOrNothing)
{
    test::LoadEngineLibraries();
    testmedia::ClipSpec spec;
    spec.format = "image2";
    spec.videoCodec = "png";
    spec.videoSource = "color=c=green";
    spec.seconds = 0.04;
    spec.muxerOptions = {{"update", "1"}};
    const TProgressRun run = ConvertWatchingProgress(100, Clip("one-picture.png", spec), "one-picture");
    ASSERT_EQ(run.conversion.stage, "ok") << run.conversion.message;
    ASSERT_FALSE(run.events.empty());
    ExpectSaneProgress(run.events);
    for (const TProgressInfo& e : run.events)
        EXPECT_LE(e.CurrentDuration, 1000000);
}
