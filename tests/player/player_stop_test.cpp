// Stopping a playback that does not end by itself: a reader waiting inside a
// read for data that never comes, a play thread that does not answer.
#include "player_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace vexa {
namespace {

using playertest::Media;
using playertest::PlayerTest;
using playertest::RecordingSink;
using playertest::ThreadCount;
using playertest::WaitFor;
using Clock = std::chrono::steady_clock;

// A named pipe that delivers a clip and then stays open without another
// byte: a reader that has taken everything waits inside read() for good.
class StalledPipe {
public:
    // Named per process: the test runner runs the cases of this file side
    // by side, and two feeders on one pipe would mix their clips.
    explicit StalledPipe(const std::string& clip)
        : path_(std::string(VEXA_TEST_BINARY_DIR) + "/stalled-" + std::to_string(::getpid()) + ".fifo")
    {
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo " << path_;
        // Both ends in one handle: the pipe has a writer from now on, and
        // opening it never blocks.
        hold_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        writer_ = std::thread([this, clip] { Feed(clip); });
    }
    ~StalledPipe()
    {
        stop_.store(true);
        writer_.join();
        End();
        ::unlink(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Closes the last writer: a waiting reader meets the end of the file.
    void End()
    {
        const int fd = hold_.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    bool Delivered() const { return delivered_.load(); }

private:
    void Feed(const std::string& clip)
    {
        std::ifstream in(clip, std::ios::binary);
        const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        size_t done = 0;
        while (fd >= 0 && !stop_.load() && done < data.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
        }
        delivered_.store(!data.empty() && done == data.size());
        if (fd >= 0)
            ::close(fd);
    }

    std::string path_;
    std::atomic<int> hold_{-1};
    std::thread writer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> delivered_{false};
};

// A sink whose play thread, once Stall() was called, stays inside Pump
// until the playback has been closed under it (or a safety limit passes).
class StallingSink : public RecordingSink {
public:
    explicit StallingSink(TCustomPlayer& player) : player_(player) {}
    TWindowNews Pump() override
    {
        if (!stall_.load())
            return {};
        stalled_.store(true);
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!player_.Paused() && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        releasedByClose_.store(player_.Paused());
        stall_.store(false);
        return {};
    }
    void Stall() { stall_.store(true); }
    bool Stalled() const { return stalled_.load(); }
    bool ReleasedByClose() const { return releasedByClose_.load(); }

private:
    TCustomPlayer& player_;
    std::atomic<bool> stall_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> releasedByClose_{false};
};

// Stops the player and returns how long Stop took. Should Stop wait for
// good, the pipe ends after a while, so that the test fails instead of
// hanging.
double TimedStop(TCustomPlayer& player, StalledPipe& pipe)
{
    platform::TEvent stopped;
    std::thread watchdog([&] {
        if (!stopped.WaitFor(std::chrono::seconds(15)))
            pipe.End();
    });
    const auto start = Clock::now();
    player.Stop(true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stopped.SetEvent();
    watchdog.join();
    return seconds;
}

TEST_F(PlayerTest, StopEndsAReaderWaitingInsideARead)
{
    const int threads = ThreadCount();
    {
        StalledPipe pipe(Media("long.avi"));
        log.Attach(player);
        ASSERT_TRUE(player.Open(pipe.Path(), &sink, false)) << player.LastErrMsg();
        ASSERT_TRUE(WaitFor([&] { return pipe.Delivered() && sink.Presented() > 5; }));
        // The reader has taken the whole clip by now and waits for more.
        EXPECT_LT(TimedStop(player, pipe), 2.0);
        EXPECT_EQ(log.states.back(), psStop);
    }
    EXPECT_EQ(ThreadCount(), threads);
}

TEST_F(PlayerTest, StopClosesThePlaybackWhenThePlayThreadDoesNotAnswer)
{
    const int threads = ThreadCount();
    {
        StallingSink stalling(player);
        StalledPipe pipe(Media("long.avi"));
        ASSERT_TRUE(player.Open(pipe.Path(), &stalling, false)) << player.LastErrMsg();
        ASSERT_TRUE(WaitFor([&] { return pipe.Delivered() && stalling.Presented() > 5; }));
        stalling.Stall();
        ASSERT_TRUE(WaitFor([&] { return stalling.Stalled(); }));
        // Ten quit events go unanswered while the reader is inside a read;
        // then the stop wait closes the playback itself, which also ends the
        // read and lets the play thread go.
        EXPECT_LT(TimedStop(player, pipe), 5.0);
        EXPECT_TRUE(stalling.ReleasedByClose());
        EXPECT_EQ(player.PlayState(), psStop);
    }
    EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
}  // namespace vexa
