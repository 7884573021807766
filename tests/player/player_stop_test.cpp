// Playbacks that do not end by themselves or not as planned: a reader
// waiting inside a read or an open for data that never comes, a play thread
// that does not answer, a file that opens late or not at all, handlers that
// open the next file, a playback whose pictures cannot be filtered, and
// requests from two threads at once.
#include "player_test_util.h"

#include <atomic>
#include <random>
#include <thread>

namespace vexa {
namespace {

using playertest::EventLog;
using playertest::Media;
using playertest::PlayerTest;
using playertest::RecordingSink;
using playertest::TestPipe;
using playertest::ThreadCount;
using playertest::ThreadCountAfterJoins;
using playertest::WaitFor;
using playertest::Watchdog;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stops the player and returns how long Stop took.
double TimedStop(TCustomPlayer& player)
{
    const auto start = Clock::now();
    player.Stop(true);
    return SecondsSince(start);
}

TEST_F(PlayerTest, StopEndsAReaderWaitingInsideARead)
{
    Watchdog watchdog(seconds(60));
    const int threads = ThreadCount();
    {
        TestPipe pipe(Media("long.avi"));
        log.Attach(player);
        ASSERT_TRUE(player.Open(pipe.Path(), &sink, false)) << player.LastErrMsg();
        ASSERT_TRUE(WaitFor([&] { return pipe.Delivered() && sink.Presented() > 5; }));
        // The reader has taken the whole clip by now and waits for more.
        EXPECT_LT(TimedStop(player), 1.0);
        EXPECT_EQ(log.states.back(), psStop);
    }
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
}

// A pipe whose writer never writes: the reader waits inside the open.
TEST_F(PlayerTest, AnOpenThatWaitsForAPipeGoesOnByItselfAndStopsAtOnce)
{
    Watchdog watchdog(seconds(30));
    const int threads = ThreadCount();
    {
        TestPipe pipe("");
        log.Attach(player);
        player.SetOpenWaitLimit(200);
        const auto start = Clock::now();
        ASSERT_TRUE(player.Open(pipe.Path(), &sink, false));
        EXPECT_LT(SecondsSince(start), 1.0);
        EXPECT_TRUE(player.Opening());
        EXPECT_TRUE(player.Paused());
        // Requests wait for the open; none of them waits for it.
        const auto asked = Clock::now();
        player.Pause();
        player.Seek(int64_t{1000000}, 0, true);
        player.SetAudioStreamIndex(1);
        EXPECT_LT(SecondsSince(asked), 0.5);
        EXPECT_LT(TimedStop(player), 1.0);
        EXPECT_FALSE(player.Opening());
        EXPECT_EQ(log.opened, 0);
        EXPECT_EQ(player.PlayState(), psStop);
    }
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
}

struct LateCase {
    const char* name;
    const char* clip;  // what the pipe delivers after the wait
    bool plays;        // else the pipe ends after the clip, which is no media
};

class LateOpenTest : public PlayerTest, public testing::WithParamInterface<LateCase> {};

// The pipe's data comes after Open has given up waiting: the open goes on
// and reports through the events, success or failure.
TEST_P(LateOpenTest, ReportsThroughTheEvents)
{
    Watchdog watchdog(seconds(60));
    const LateCase c = GetParam();
    TestPipe pipe(Media(c.clip), milliseconds(600), c.name, !c.plays);
    log.Attach(player);
    player.SetOpenWaitLimit(100);
    ASSERT_TRUE(player.Open(pipe.Path(), &sink, false));
    EXPECT_TRUE(player.Opening());
    if (c.plays) {
        ASSERT_TRUE(WaitFor([&] { return sink.Presented() > 3; })) << log.Text() << player.StopError();
        EXPECT_EQ(log.opened, 1);
        EXPECT_EQ(log.states.front(), psPlay);
        EXPECT_EQ(player.FileName(), pipe.Path());
        EXPECT_FALSE(player.Opening());
        EXPECT_TRUE(player.StopError().empty());
    } else {
        // The pipe delivers bytes no format library reads, then ends.
        ASSERT_TRUE(WaitFor([&] { return log.Has(psStop); })) << log.Text();
        EXPECT_EQ(log.opened, 0);
        EXPECT_FALSE(log.Has(psPlay));
        EXPECT_NE(player.StopError().find(pipe.Path()), std::string::npos) << player.StopError();
        EXPECT_EQ(player.LastErrMsg(), player.StopError());
    }
    player.Stop(true);
}

INSTANTIATE_TEST_SUITE_P(Pipes, LateOpenTest,
                         testing::Values(LateCase{"clip", "long.avi", true}, LateCase{"garbage", "random.avi", false}),
                         [](const testing::TestParamInfo<LateCase>& i) { return std::string(i.param.name); });

// A sink whose play thread, once Stall() was called, stays inside Pump until
// Release() (or a safety limit).
class StallingSink : public RecordingSink {
public:
    TWindowNews Pump() override
    {
        std::unique_lock<std::mutex> g(lock_);
        if (!stall_)
            return {};
        stalled_ = true;
        changed_.notify_all();
        changed_.wait_for(g, seconds(20), [this] { return !stall_; });
        return {};
    }
    void Stall()
    {
        std::lock_guard<std::mutex> g(lock_);
        stall_ = true;
    }
    bool WaitStalled()
    {
        std::unique_lock<std::mutex> g(lock_);
        return changed_.wait_for(g, seconds(10), [this] { return stalled_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> g(lock_);
        stall_ = false;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool stall_ = false;
    bool stalled_ = false;
};

TEST_F(PlayerTest, StopGivesUpOnAPlayThreadThatDoesNotAnswerAndJoinsItLater)
{
    Watchdog watchdog(seconds(60));
    const int threads = ThreadCount();
    {
        StallingSink stalling;
        {
            TFFPlayer other;
            ASSERT_TRUE(other.Open(Media("long.avi"), &stalling, false)) << other.LastErrMsg();
            ASSERT_TRUE(WaitFor([&] { return stalling.Presented() > 5; }));
            stalling.Stall();
            ASSERT_TRUE(stalling.WaitStalled());
            // Stop waits a bounded time for a play thread that does not come
            // back, and returns; the playback is stopped all the same.
            const double took = TimedStop(other);
            EXPECT_GT(took, 1.0);
            EXPECT_LT(took, 8.0);
            EXPECT_EQ(other.PlayState(), psStop);
            EXPECT_TRUE(other.Paused());
            // Once it comes back it ends, and the player joins it at the
            // latest when it goes.
            stalling.Release();
        }
    }
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
}

struct NextFileCase {
    const char* name;
    bool inMain;  // TriggerEventInMainThread
};

class NextFileTest : public PlayerTest, public testing::WithParamInterface<NextFileCase> {};

// The handler of the end opens the next file: the player stops the playback
// whose event it delivers without waiting for the very thread that delivers
// it, and the next file plays.
TEST_P(NextFileTest, TheEndHandlerOpensTheNextFile)
{
    Watchdog watchdog(seconds(60));
    const NextFileCase c = GetParam();
    const std::vector<std::string> files = {Media("av.mp4"), Media("video.avi"), Media("audio.wav")};
    std::mutex lock;
    std::vector<std::string> ended;
    std::atomic<int> failedOpens{0};
    size_t next = 1;
    player.SetTriggerEventInMainThread(c.inMain);
    player.OnState = [&](TCustomPlayer* sender, TPlayState s) {
        if (s != psEnd)
            return;
        std::lock_guard<std::mutex> g(lock);
        ended.push_back(sender->FileName());
        if (next < files.size() && !sender->Open(files[next++], &sink, false))
            failedOpens++;
    };
    const int threads = ThreadCount();
    ASSERT_TRUE(player.Open(files[0], &sink, false)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return ended.size() == files.size();
    }));
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(ended, files);
    }
    EXPECT_EQ(failedOpens.load(), 0);
    player.Stop(true);
    EXPECT_EQ(player.PlayState(), psStop);
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
}

INSTANTIATE_TEST_SUITE_P(Handlers, NextFileTest,
                         testing::Values(NextFileCase{"OnTheMainThread", true},
                                         NextFileCase{"OnTheEventThread", false}),
                         [](const testing::TestParamInfo<NextFileCase>& i) { return std::string(i.param.name); });

TEST_F(PlayerTest, AFilterGraphThatCannotBeMadeStopsTheWholePlaybackWithItsReason)
{
    Watchdog watchdog(seconds(30));
    const int threads = ThreadCount();
    log.Attach(player);
    player.SetVideoFilters("nosuchfilter=1");
    ASSERT_TRUE(player.Open(Media("av.mp4"), &sink, false)) << player.LastErrMsg();
    // Sound and pictures stop together; the reason is told.
    ASSERT_TRUE(WaitFor([&] { return log.Has(psStop); }, 5000)) << log.Text();
    EXPECT_FALSE(log.Has(psEnd));
    EXPECT_EQ(player.PlayState(), psStop);
    EXPECT_NE(player.StopError().find("nosuchfilter"), std::string::npos) << player.StopError();
    EXPECT_EQ(player.LastErrMsg(), player.StopError());
    EXPECT_EQ(sink.Presented(), 0);
    player.Stop(true);
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    // The next playback starts clean.
    player.SetVideoFilters("");
    ASSERT_TRUE(player.Open(Media("av.mp4"), &sink, true)) << player.LastErrMsg();
    EXPECT_TRUE(player.StopError().empty());
}

// Seeks, pauses, steps and stops from two threads at once, for a while: no
// hang, no race (the thread sanitizer build checks), a playable player at
// the end.
TEST_F(PlayerTest, RequestsFromTwoThreadsAtOnceNeitherHangNorRace)
{
    Watchdog watchdog(seconds(90));
    const int threads = ThreadCount();
    std::atomic<bool> done{false};
    std::atomic<int> workerCalls{0};
    std::thread worker([&] {
        std::mt19937 random(7);
        while (!done.load()) {
            switch (random() % 6) {
            case 0:
                player.Seek(int64_t(random() % 6000000), sfBackward, random() % 2 == 0);
                break;
            case 1:
                player.Pause();
                break;
            case 2:
                player.Resume();
                break;
            case 3:
                player.StepToNextFrame();
                break;
            case 4:
                player.Seek(0.5, 0, false);
                break;
            default:
                player.Stop(false);
                break;
            }
            workerCalls++;
            // Paced, so that it shares the machine: most calls return at once.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    std::mt19937 random(11);
    int opens = 0;
    const auto end = Clock::now() + seconds(5);
    while (Clock::now() < end) {
        if (player.PlayState() == psStop || player.Paused()) {
            if (random() % 4 == 0 || player.PlayState() == psStop) {
                player.Open(Media("long.avi"), &sink, random() % 2 == 0);
                opens++;
            }
        }
        switch (random() % 5) {
        case 0:
            player.Seek(int64_t(random() % 6000000), 0, true);
            break;
        case 1:
            player.TogglePause();
            break;
        case 2:
            player.Stop(random() % 2 == 0);
            break;
        default:
            playertest::Serve(20);
            break;
        }
    }
    done.store(true);
    worker.join();
    EXPECT_GT(opens, 3);
    EXPECT_GT(workerCalls.load(), 100);
    player.Stop(true);
    EXPECT_EQ(ThreadCountAfterJoins(threads), threads);
    // Still a player: the next file plays.
    log.Attach(player);
    ASSERT_TRUE(player.Open(Media("av.mp4"), &sink, false)) << player.LastErrMsg();
    EXPECT_TRUE(WaitFor([&] { return log.Has(psEnd); })) << log.Text();
}

}  // namespace
}  // namespace vexa
