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

// A sanitizer slows our code and not the libraries': the side with the
// events would pay for it, so times are only compared without one.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kTimesCount = false;
#else
constexpr bool kTimesCount = true;
#endif

using Clock = std::chrono::steady_clock;

// Knows when its last task ended, on the task's own thread, and how long its
// tasks spent handing events over: the only time a window could take from
// them.
class TimedEngine : public TFFEngine {
public:
    ~TimedEngine() override { Shutdown(); }
    Clock::time_point LastEnd() const { return Clock::time_point(Clock::duration(lastEnd_.load())); }
    double HandOverSeconds() const { return std::chrono::duration<double>(Clock::duration(handOver_.load())).count(); }

protected:
    void DoProgress(TCustomFFmpeg* ATask, int AFileIndex, int AFrameNumber, int AFPS, float AQuality, float ABitRate,
                    int64_t ACurrentSize, int64_t ACurrentDuration, int64_t ATotalDuration) override
    {
        const Clock::time_point start = Clock::now();
        TFFEngine::DoProgress(ATask, AFileIndex, AFrameNumber, AFPS, AQuality, ABitRate, ACurrentSize, ACurrentDuration,
                              ATotalDuration);
        handOver_.fetch_add((Clock::now() - start).count());
    }
    void DoTerminate(TCustomFFmpeg* ATask) override
    {
        const Clock::time_point start = Clock::now();
        if (ATask)
            lastEnd_.store(start.time_since_epoch().count());
        TFFEngine::DoTerminate(ATask);
        handOver_.fetch_add((Clock::now() - start).count());
    }

private:
    std::atomic<Clock::rep> lastEnd_{0};
    std::atomic<Clock::rep> handOver_{0};
};

// One side of a round: an engine converting two tasks one after another,
// each a 720p re-encode of the six-second clip. With a window, every event
// keeps the main thread for half a second.
struct TSide {
    TimedEngine engine;
    bool window = false;
    Clock::time_point start;
    std::atomic<bool> ended{false};
    std::map<int, std::vector<TProgressInfo>> progress;  // main thread only
    std::vector<int> ends;
    std::vector<std::string> outputs;

    TSide(const std::string& dir, bool slowWindow) : window(slowWindow)
    {
        engine.SetPostEvents(true);
        engine.OnTerminate = [this](TCustomFFEngine*, const TTerminateInfo& info) {
            EXPECT_TRUE(platform::MainThread::IsMainThread());
            ExpectClean(info);
            ends.push_back(info.TaskIndex);
            if (window)
                std::this_thread::sleep_for(500ms);
            if (info.TaskIndex == -1)
                ended = true;
        };
        if (window) {
            engine.SetProgressInterval(100);
            engine.OnProgress = [this](TCustomFFEngine*, TProgressInfo& info) {
                EXPECT_TRUE(platform::MainThread::IsMainThread());
                progress[info.TaskIndex].push_back(info);
                std::this_thread::sleep_for(500ms);
            };
        }
        for (int i = 0; i < 2; ++i) {
            const int t = engine.AddTask(Media("long.avi"), static_cast<const TInputOptions*>(nullptr));
            TOutputOptions o = AviOptions();
            o.FrameSize = "1280x720";
            // The same threads on both sides, whichever starts first.
            o.ExtOptions = "threads=1\n";
            outputs.push_back(dir + "/o" + std::to_string(i) + (window ? "-window" : "") + ".avi");
            EXPECT_TRUE(engine.SetOutputFile(t, outputs.back(), &o)) << engine.LastErrMsg();
        }
    }
    void Start()
    {
        start = Clock::now();
        engine.Start(1);
    }
    // From Start to the end of the last task.
    double Seconds() const { return std::chrono::duration<double>(engine.LastEnd() - start).count(); }
};

// Each round converts the same tasks twice at the same time, once with a slow
// window and once without, so that both sides meet the same load of the
// machine. What the window costs the tasks is the time they spent handing
// events over: at most 5 % of the conversion. The wall-clock times of both
// sides agree too, within what a busy machine lets two runs differ (their
// median ratio over five rounds); a task that waited for the window would
// take several times as long.
TEST_F(SlowWindowTest, ASlowWindowNeitherSlowsTheConversionNorMissesTheLastReports)
{
    const std::string dir = ScratchDir("slow-window");
    std::vector<double> ratios;
    for (int round = 0; round < 5; ++round) {
        TSide listened(dir, true), quiet(dir, false);
        if (round % 2) {
            quiet.Start();
            listened.Start();
        } else {
            listened.Start();
            quiet.Start();
        }
        ASSERT_TRUE(platform::MainThread::WaitServing([&] { return listened.ended && quiet.ended; }, 300s));
        std::printf("round %d: with a slow window %.2f s (%.4f s handing events over), without %.2f s\n", round + 1,
                    listened.Seconds(), listened.engine.HandOverSeconds(), quiet.Seconds());
        ratios.push_back(listened.Seconds() / quiet.Seconds());
        EXPECT_LE(listened.engine.HandOverSeconds(), 0.05 * listened.Seconds());

        ASSERT_EQ(listened.ends.size(), 3u);
        EXPECT_EQ(listened.ends.back(), -1);
        for (int task = 0; task < 2; ++task) {
            SCOPED_TRACE(task);
            const auto seen = listened.progress.find(task);
            ASSERT_NE(seen, listened.progress.end());
            const std::vector<TProgressInfo>& reports = seen->second;
            // Fewer reports than were made, never an older one after a newer.
            for (size_t i = 1; i < reports.size(); ++i) {
                EXPECT_GE(reports[i].CurrentSize, reports[i - 1].CurrentSize);
                EXPECT_GE(reports[i].FrameNumber, reports[i - 1].FrameNumber);
            }
            // The last report, made after the trailer, says what the file holds.
            EXPECT_EQ(reports.back().FileIndex, -1);
            EXPECT_EQ(reports.back().CurrentSize, platform::FileSize(listened.outputs[static_cast<size_t>(task)]));
            EXPECT_EQ(reports.back().FrameNumber, 150);
        }
        listened.engine.ClearTasks();
        quiet.engine.ClearTasks();
    }
    std::sort(ratios.begin(), ratios.end());
    if (kTimesCount) {
        EXPECT_LE(ratios[2], 1.25);
    }
}

}  // namespace
