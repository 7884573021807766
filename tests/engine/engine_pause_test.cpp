// A paused run stays paused: with fewer workers than tasks, a slot that a
// task gives up while the run is paused starts nothing until Resume, a task
// caught while it opens holds at its first packet, and Stop ends a paused
// run at once. Every wait for an event is bounded.
#include "engine_run_support.h"

#include "platform/main_thread.h"

#include <chrono>

using namespace vexa;
using namespace vexa::test;

namespace {

class EnginePauseTest : public EngineRunTest {};

// Where the run is paused, always on one of task 0's own threads, so that
// the moment does not depend on how fast the machine is.
enum class TPausePoint {
    FirstPicture,      // task 0's first decoded picture: task 0 converts
    BeforeNextStarts,  // task 0 has encoded everything, its slot is free
    AfterNextStarted,  // task 1 has just been started in task 0's slot
};

// Pauses itself at one point of task 0. The slot hand-over is the engine's
// own DoEncoded, so the test sits exactly where a worker takes the next task.
class PausingEngine : public TCustomFFEngine {
public:
    explicit PausingEngine(TPausePoint point) : FPoint(point)
    {
        OnCustomHook = [this](TCustomFFEngine*, THookInfo& info) {
            info.Update = false;
            if (FPoint == TPausePoint::FirstPicture && !FHookPaused.exchange(true))
                Pause();
        };
    }
    ~PausingEngine() override { Shutdown(); }

protected:
    void DoEncoded(TCustomFFmpeg* ATask) override
    {
        const bool first = ATask == Task(0);
        if (first && FPoint == TPausePoint::BeforeNextStarts)
            Pause();
        TCustomFFEngine::DoEncoded(ATask);
        if (first && FPoint == TPausePoint::AfterNextStarted)
            Pause();
    }

private:
    const TPausePoint FPoint;
    std::atomic<bool> FHookPaused{false};
};

TOutputOptions Hooked()
{
    TOutputOptions o = AviOptions();
    o.CustomHook = true;
    return o;
}

}  // namespace

// One worker, three tasks. Whichever moment the pause hits, at most the task
// it caught holds, no later task starts, nothing reports progress and the run
// does not end; Resume finishes all three, Stop ends the paused run promptly.
TEST_F(EnginePauseTest, PausedRunStartsNoTaskUntilResumedAndStopsAtOnce)
{
    struct Case {
        const char* name;
        TPausePoint point;
        int ended;      // tasks before this one finish despite the pause
        int held;       // the task that holds, -1 for none
        int firstIdle;  // tasks from here on must not start while paused
    };
    const Case cases[] = {
        {"first-picture", TPausePoint::FirstPicture, 0, 0, 1},
        {"before-next", TPausePoint::BeforeNextStarts, 1, -1, 1},
        {"after-next", TPausePoint::AfterNextStarted, 1, 1, 2},
    };
    for (const Case& c : cases)
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (stop ? " stop" : " resume"));
            const std::string dir = ScratchDir(std::string("pause-") + c.name + (stop ? "-stop" : "-resume"));
            EngineEvents events;
            PausingEngine engine(c.point);
            events.Attach(engine);
            engine.SetProgressInterval(100);
            for (int i = 0; i < 3; ++i) {
                const TOutputOptions options = i == 0 ? Hooked() : AviOptions();
                const int t = engine.AddTask(Media("av.avi"), static_cast<const TInputOptions*>(nullptr));
                ASSERT_EQ(t, i) << engine.LastErrMsg();
                ASSERT_TRUE(engine.SetOutputFile(t, dir + "/o" + std::to_string(i) + ".avi", &options))
                    << engine.LastErrMsg();
            }
            engine.Start(1);

            // The pause has taken hold: the caught task holds every stage, and
            // the task that was past its conversion has reported its end.
            const auto holding = [&] {
                return engine.Paused() && (c.held < 0 || engine.Task(c.held)->PauseHeld()) &&
                       events.Terminates().size() == static_cast<size_t>(c.ended);
            };
            ASSERT_TRUE(platform::MainThread::WaitServing(holding, std::chrono::seconds(60)));
            for (int i = c.firstIdle; i < 3; ++i) {
                EXPECT_FALSE(engine.Task(i)->Converting()) << i;
                EXPECT_FALSE(engine.Task(i)->Terminated()) << i;
            }

            // Nothing moves while paused: no progress, no task starts or ends.
            const size_t progress = events.Progress().size();
            const size_t ends = events.Terminates().size();
            const auto moved = [&] {
                bool started = false;
                for (int i = c.firstIdle; i < 3; ++i)
                    started = started || engine.Task(i)->Converting() || engine.Task(i)->Terminated();
                return started || events.Progress().size() != progress || events.Terminates().size() != ends;
            };
            EXPECT_FALSE(platform::MainThread::WaitServing(moved, std::chrono::milliseconds(700)));
            EXPECT_TRUE(engine.Paused());
            EXPECT_FALSE(engine.Terminated());

            // Stopped as the window does: on the main thread, waiting.
            const auto pressed = std::chrono::steady_clock::now();
            if (stop)
                engine.Stop(true);
            else
                engine.Resume();
            EXPECT_FALSE(engine.Paused());
            ASSERT_TRUE(events.WaitForEnd(stop ? 10 : 120));
            if (stop) {
                EXPECT_LT(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(5));
            }
            const auto all = events.Terminates();
            ASSERT_EQ(all.size(), 4u);
            EXPECT_EQ(all.back().info.TaskIndex, -1);
            for (size_t i = 0; i + 1 < all.size(); ++i) {
                const TTerminateInfo& end = all[i].info;
                EXPECT_FALSE(end.Exception) << end.TaskIndex << ": " << end.ExceptionMsg;
                // Stopped, only what was past its conversion is whole.
                const bool whole = !stop || end.TaskIndex < c.ended;
                EXPECT_EQ(end.Finished, whole) << end.TaskIndex;
            }
            const double input = static_cast<double>(ReadOutput(Media("av.avi")).duration) / 1e6;
            for (int i = 0; i < 3 && !stop; ++i)
                EXPECT_NEAR(static_cast<double>(ReadOutput(dir + "/o" + std::to_string(i) + ".avi").duration) / 1e6,
                            input, 0.2)
                    << i;
            engine.ClearTasks();
        }
}
