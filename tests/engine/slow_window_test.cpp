// The engine's events never wait for the window: a main thread that takes
// half a second over every event does not slow the conversions, sees each
// task's reports in order and the last one of every task, then its end.
// Wall-clock figures: this binary runs alone (RUN_SERIAL).
#include "engine_run_support.h"

#include "platform/main_thread.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace vexa;
using namespace vexa::test;
using namespace std::chrono_literals;

namespace {

class SlowWindowTest : public EngineRunTest {};

using Clock = std::chrono::steady_clock;

// Knows when its last task ended, on the task's own thread.
class TimedEngine : public TFFEngine {
public:
    ~TimedEngine() override { Shutdown(); }
    Clock::time_point LastEnd() const { return Clock::time_point(Clock::duration(lastEnd_.load())); }

protected:
    void DoTerminate(TCustomFFmpeg* ATask) override
    {
        if (ATask)
            lastEnd_.store(Clock::now().time_since_epoch().count());
        TFFEngine::DoTerminate(ATask);
    }

private:
    std::atomic<Clock::rep> lastEnd_{0};
};

struct TRun {
    double seconds = 0;  // from Start to the end of the last task
    std::map<int, std::vector<TProgressInfo>> progress;
    std::vector<int> ends;
    std::vector<std::string> outputs;
};

// Two tasks at once, each a 720p re-encode of the six-second clip; with a
// window, every event keeps the main thread for half a second.
TRun Convert(const std::string& dir, bool window)
{
    TRun run;
    TimedEngine engine;
    engine.SetPostEvents(true);
    std::atomic<bool> ended{false};
    engine.OnTerminate = [&](TCustomFFEngine*, const TTerminateInfo& info) {
        EXPECT_TRUE(platform::MainThread::IsMainThread());
        ExpectClean(info);
        run.ends.push_back(info.TaskIndex);
        if (window)
            std::this_thread::sleep_for(500ms);
        if (info.TaskIndex == -1)
            ended = true;
    };
    if (window) {
        engine.SetProgressInterval(100);
        engine.OnProgress = [&](TCustomFFEngine*, TProgressInfo& info) {
            EXPECT_TRUE(platform::MainThread::IsMainThread());
            run.progress[info.TaskIndex].push_back(info);
            std::this_thread::sleep_for(500ms);
        };
    }
    for (int i = 0; i < 2; ++i) {
        const int t = engine.AddTask(Media("long.avi"), static_cast<const TInputOptions*>(nullptr));
        TOutputOptions o = AviOptions();
        o.FrameSize = "1280x720";
        run.outputs.push_back(dir + "/o" + std::to_string(i) + (window ? "-window" : "") + ".avi");
        EXPECT_TRUE(engine.SetOutputFile(t, run.outputs.back(), &o)) << engine.LastErrMsg();
    }
    const Clock::time_point start = Clock::now();
    engine.Start(2);
    EXPECT_TRUE(platform::MainThread::WaitServing([&] { return ended.load(); }, 300s));
    run.seconds = std::chrono::duration<double>(engine.LastEnd() - start).count();
    engine.ClearTasks();
    return run;
}

TEST_F(SlowWindowTest, ASlowWindowNeitherSlowsTheConversionNorMissesTheLastReports)
{
    const std::string dir = ScratchDir("slow-window");
    // The best of three of each, alternating, so that a busy moment of the
    // machine does not decide.
    double quiet = 1e9, listened = 1e9;
    for (int round = 0; round < 3; ++round) {
        quiet = std::min(quiet, Convert(dir, false).seconds);
        const TRun run = Convert(dir, true);
        listened = std::min(listened, run.seconds);

        ASSERT_EQ(run.ends.size(), 3u);
        EXPECT_EQ(run.ends.back(), -1);
        for (int task = 0; task < 2; ++task) {
            SCOPED_TRACE(task);
            const auto seen = run.progress.find(task);
            ASSERT_NE(seen, run.progress.end());
            const std::vector<TProgressInfo>& reports = seen->second;
            // Fewer reports than were made, never an older one after a newer.
            for (size_t i = 1; i < reports.size(); ++i) {
                EXPECT_GE(reports[i].CurrentSize, reports[i - 1].CurrentSize);
                EXPECT_GE(reports[i].FrameNumber, reports[i - 1].FrameNumber);
            }
            // The last report, made after the trailer, says what the file holds.
            EXPECT_EQ(reports.back().FileIndex, -1);
            EXPECT_EQ(reports.back().CurrentSize, platform::FileSize(run.outputs[static_cast<size_t>(task)]));
            EXPECT_EQ(reports.back().FrameNumber, 150);
        }
    }
    std::printf("conversion without a window %.2f s, with a slow window %.2f s\n", quiet, listened);
    EXPECT_LE(listened, quiet * 1.05);
}

}  // namespace
