#pragma once
// Shared helpers of the player tests: a recording video sink, an event
// recorder and waits that serve main-thread hand-offs.
#include "media/av_ptr.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "player/ff_player.h"
#include "player/video_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexa::playertest {

inline std::string Media(const std::string& name)
{
    return std::string(VEXA_TEST_MEDIA_DIR) + "/" + name;
}

// Sound goes to SDL's dummy driver: no test needs a sound card.
inline void UseDummyAudio()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// Waits on the main thread, serving hand-offs, until pred() or the timeout.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::MainThread::WaitServing([&] { return pred(); }, std::chrono::milliseconds(20));
    }
    return true;
}

// Serves hand-offs for a while (lets the playback run).
inline void Serve(int ms)
{
    platform::MainThread::WaitServing([] { return false; }, std::chrono::milliseconds(ms));
}

// Ends the test program when a test outlives its limit: a hang fails at once
// with its name instead of holding the run until the runner's own timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        name_ = info ? std::string(info->test_suite_name()) + "." + info->name() : "?";
        thread_ = std::thread([this, limit] {
            std::unique_lock<std::mutex> g(lock_);
            if (!done_.wait_for(g, limit, [this] { return finished_; })) {
                std::fprintf(stderr, "watchdog: %s still runs after %lld s\n", name_.c_str(),
                             static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::string name_;
    std::mutex lock_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// A named pipe fed by a thread of the test: after `delay`, the bytes of
// `clip` (none for an empty name), then it stays open without another byte,
// so a reader that has taken everything waits inside read() for good
// (unless `endAfter`: then the reader meets the end of the file).
class TestPipe {
public:
    // Named per process and tag: the test runner runs the cases side by
    // side, and two feeders on one pipe would mix their clips.
    TestPipe(const std::string& clip, std::chrono::milliseconds delay = {}, const std::string& tag = "stalled",
             bool endAfter = false)
        : path_(std::string(VEXA_TEST_BINARY_DIR) + "/" + tag + "-" + std::to_string(::getpid()) + ".fifo"),
          endAfter_(endAfter)
    {
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) != 0)
            ADD_FAILURE() << "mkfifo " << path_;
        // Both ends in one handle: the pipe has a writer from now on, and
        // opening it never blocks.
        hold_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        writer_ = std::thread([this, clip, delay] { Feed(clip, delay); });
    }
    ~TestPipe()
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
    void Feed(const std::string& clip, std::chrono::milliseconds delay)
    {
        const auto start = std::chrono::steady_clock::now();
        while (!stop_.load() && std::chrono::steady_clock::now() - start < delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (clip.empty() || stop_.load())
            return;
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
        if (endAfter_)
            End();
    }

    std::string path_;
    bool endAfter_;
    std::atomic<int> hold_{-1};
    std::thread writer_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> delivered_{false};
};

// Keeps what the player presents: the number of pictures, their times and
// the newest picture.
class RecordingSink : public IVideoSink {
public:
    bool SetMode(int& width, int& height, bool) override
    {
        std::lock_guard<std::mutex> g(lock_);
        modes_++;
        width_ = width;
        height_ = height;
        return true;
    }
    void Present(FramePtr frame, const TVideoRect& rect) override
    {
        std::lock_guard<std::mutex> g(lock_);
        presented_++;
        rect_ = rect;
        shown_.push_back({std::chrono::steady_clock::now(), frame->pts});
        last_ = std::move(frame);
    }
    void Clear() override
    {
        std::lock_guard<std::mutex> g(lock_);
        clears_++;
    }
    // Reports a resize at the next Pump, as a window of its own would.
    TWindowNews Pump() override
    {
        std::lock_guard<std::mutex> g(lock_);
        return std::exchange(news_, TWindowNews{});
    }
    void Resize(int width, int height)
    {
        std::lock_guard<std::mutex> g(lock_);
        news_.resized = true;
        news_.width = width;
        news_.height = height;
    }

    int Presented() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return presented_;
    }
    struct Shown {
        std::chrono::steady_clock::time_point at;
        int64_t pts;  // in the picture's time base
    };
    // The pictures presented from the count-th on, with when: a picture
    // shown only briefly is not missed.
    std::vector<Shown> ShownFrom(int count) const
    {
        std::lock_guard<std::mutex> g(lock_);
        return {shown_.begin() + std::min<size_t>(count, shown_.size()), shown_.end()};
    }
    int Modes() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return modes_;
    }
    TVideoRect Rect() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return rect_;
    }
    // Width x height of the newest picture, 0 x 0 before any.
    std::pair<int, int> LastSize() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return last_ ? std::make_pair(last_->width, last_->height) : std::make_pair(0, 0);
    }
    // For every column of the newest picture that is not black, the row of
    // its brightest pixel.
    std::vector<int> BrightestRows() const
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<int> rows;
        for (int x = 0; last_ && x < last_->width; x++) {
            int best = 0, bestRow = -1;
            for (int y = 0; y < last_->height; y++) {
                const int v = last_->data[0][y * last_->linesize[0] + x];
                if (v > best && v > 16) {
                    best = v;
                    bestRow = y;
                }
            }
            if (bestRow >= 0)
                rows.push_back(bestRow);
        }
        return rows;
    }
    // Mean luma of the newest picture (tells a black picture from another).
    double LastLuma() const
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!last_)
            return -1;
        double sum = 0;
        for (int y = 0; y < last_->height; y++)
            for (int x = 0; x < last_->width; x++)
                sum += last_->data[0][y * last_->linesize[0] + x];
        return sum / (last_->width * last_->height);
    }

private:
    mutable std::mutex lock_;
    int presented_ = 0;
    int modes_ = 0;
    int clears_ = 0;
    int width_ = 0, height_ = 0;
    TVideoRect rect_;
    FramePtr last_;
    std::vector<Shown> shown_;
    TWindowNews news_;
};

// Records the player's events as they reach the main thread.
struct EventLog {
    std::vector<TPlayState> states;
    std::vector<int64_t> positions;
    int opened = 0;  // OnFileOpen calls

    void Attach(TCustomPlayer& player)
    {
        player.OnState = [this](TCustomPlayer*, TPlayState s) { states.push_back(s); };
        player.OnPosition = [this](TCustomPlayer*, int64_t pts) { positions.push_back(pts); };
        player.OnFileOpen = [this](TCustomPlayer*, int64_t, int, int, int&, int&) { opened++; };
    }
    bool Has(TPlayState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
    int Count(TPlayState s) const { return static_cast<int>(std::count(states.begin(), states.end(), s)); }
    std::string Text() const
    {
        std::string t;
        for (TPlayState s : states)
            t += std::string(PlayStateName(s)) + " ";
        return t;
    }
};

// Threads of the process now.
inline int ThreadCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                n++;
        closedir(d);
    }
    return n;
}

// Threads of the process once joined threads are gone: a joined thread can
// stay listed in /proc for a moment after its join returned, so a count
// above `expected` is read again for up to a second before it is believed.
inline int ThreadCountAfterJoins(int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int n = ThreadCount();
    while (n > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        n = ThreadCount();
    }
    return n;
}

class PlayerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        platform::MainThread::SetCurrentAsMain();
        UseDummyAudio();
        // A sanitizer starts a thread of its own with the first thread;
        // start it here so that thread counts compare like with like.
        std::thread([] {}).join();
        TFFPlayer probe;
        if (!probe.AVLibLoaded()) {
            ASSERT_TRUE(probe.LoadAVLib(platform::LibraryFolder())) << probe.LastErrMsg();
        }
    }

    // The sink and the log outlive the player, whose threads use them.
    RecordingSink sink;
    EventLog log;
    TFFPlayer player;
};

}  // namespace vexa::playertest
