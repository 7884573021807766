/*
 * Tests the logger that turns libavutil log calls and its own messages into whole lines handed to
 * one callback. The fixture marks the test thread as main and installs a callback that records
 * each line's level, its text and whether it ran on the main thread; TearDown removes it again.
 * Tests cover the two level mappings, option parsing, joining fragments into lines per thread,
 * error capture, and passing worker lines to the main thread. EndsWithoutServing tells whether a
 * worker could finish while the main thread served nothing, which shows whether its lines were
 * queued or waited for.
 */
#include "media/av_entries.h"
#include "media/codec_lock.h"
#include "media/ffmpeg_loader.h"
#include "media/ffmpeg_logger.h"
#include "platform/error.h"
#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace vexa;
using namespace std::chrono_literals;

namespace {

// One delivery as the callback saw it; onMain holds IsMainThread at the moment of delivery, which
// is how the tests check where a worker's line arrived.
struct Delivered {
    TLogLevel level;
    std::string text;
    bool onMain;
};

// Collects what the logger delivers.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before SetOnLog, so that IsMainThread inside the callback compares against
        // this test thread.
        platform::MainThread::SetCurrentAsMain();
        // The callback can run on a worker thread when delivery on the main thread is turned off,
        // so every access to got_ takes lock_.
        TFFLogger::Instance().SetOnLog([this](void*, uint32_t, TLogLevel level, const std::string& msg) {
            std::lock_guard<std::mutex> g(lock_);
            got_.push_back({level, msg, platform::MainThread::IsMainThread()});
        });
    }
    // The lambda captures this, so it is removed before the fixture is destroyed; otherwise the
    // process-wide logger would keep a dangling callback.
    void TearDown() override { TFFLogger::Instance().SetOnLog(nullptr); }
    // Returns a copy taken under the lock, so assertions never read got_ while another thread is
    // appending to it.
    std::vector<Delivered> Got()
    {
        std::lock_guard<std::mutex> g(lock_);
        return got_;
    }
    // An ASSERT inside a void helper only leaves the helper; the calling test goes on after a
    // failed load.
    static void LoadUtil()
    {
        std::string err;
        ASSERT_TRUE(LoadAVLibSet(TLibraries{avUtil, myUtil}, "", err)) << err;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock_);
        got_.clear();
    }
    std::mutex lock_;
    std::vector<Delivered> got_;
};

// Runs fn on a thread of its own and tells whether it ended while this (the
// main) thread served no hand-off. One that did not end in time is released
// by serving, so a failure never hangs the test; one that did leaves its
// hand-offs queued.
bool EndsWithoutServing(const std::function<void()>& fn)
{
    // Read by the spinning main thread and written by the worker, hence atomic.
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
        // Wakes a WaitServing call so that it checks done again instead of sleeping out its
        // timeout.
        platform::MainThread::NotifyWaiters();
    });
    // Spins for up to 10 s without serving hand-offs; a fn that waits for the main thread cannot
    // finish during this spin.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // True only if fn finished during the spin without any help from the main thread.
    const bool alone = done.load();
    // Each WaitServing call serves queued hand-offs, which frees a fn blocked on a synchronous
    // delivery; the loop repeats until done, so the join below cannot hang.
    if (!alone)
        while (!platform::MainThread::WaitServing([&] { return done.load(); }, 10s)) {}
    t.join();
    return alone;
}

// Used as the class's item_name; its result and the context address form the prefix "[fake @
// <address>]" that the fragment test expects.
const char* FakeName(void*)
{
    return "fake";
}
AVClass MakeFakeClass()
{
    AVClass c{};
    c.class_name = "Fake";
    c.item_name = &FakeName;
    // Only class_name, item_name and version are set; every other field of the class stays zero.
    c.version = LIBAVUTIL_VERSION_INT;
    return c;
}
const AVClass kFakeClass = MakeFakeClass();
// av_log expects a context whose first member is a pointer to its AVClass, so this struct has that
// member and nothing more.
struct FakeContext {
    const AVClass* cls = &kFakeClass;
};

}  // namespace

TEST(LogLevels, BothMappings)
{
    // A library value between two thresholds maps to the one at or below it: 20 lies between the
    // error (16) and warning (24) thresholds and gives llError, and anything from 48 upward gives
    // llDebug.
    const std::pair<int, TLogLevel> fromLib[] = {{-100, llQuiet}, {-9, llQuiet},  {-8, llQuiet},   {-7, llPanic},
                                                 {0, llPanic},    {7, llPanic},   {8, llFatal},    {20, llError},
                                                 {24, llWarning}, {32, llInfo},   {40, llVerbose}, {48, llDebug},
                                                 {56, llDebug},   {1000, llDebug}};
    for (const auto& [v, level] : fromLib)
        EXPECT_EQ(LogLevelFromLib(v), level) << v;
    // Every TLogLevel must survive a round trip through the library value and back.
    for (int n = llQuiet; n <= llDebug; ++n)
        EXPECT_EQ(LogLevelFromLib(LibLogLevel(static_cast<TLogLevel>(n))), n);
    EXPECT_EQ(LibLogLevel(llQuiet), -8);
    EXPECT_EQ(LibLogLevel(llDebug), 48);
}

TEST_F(LoggerTest, OptLogLevelTakesNamesAndNumbers)
{
    TFFLogger& log = TFFLogger::Instance();
    // Names match in any letter case; numbers go through the library mapping, so "20" gives
    // llError just as in the table above.
    const std::pair<const char*, TLogLevel> cases[] = {{"Warning", llWarning}, {"DEBUG", llDebug}, {"quiet", llQuiet},
                                                       {"20", llError},        {"-100", llQuiet},  {"32", llInfo}};
    for (const auto& [text, level] : cases) {
        log.OptLogLevel(text);
        EXPECT_EQ(log.LogLevel(), level) << text;
    }
    // An unknown name, an empty string, trailing letters and a leading space all throw Error.
    for (const char* bad : {"loud", "", "12x", " 5"})
        EXPECT_THROW(log.OptLogLevel(bad), Error) << bad;
    // The logger is one instance for the whole process, so the level is put back for the tests
    // that follow.
    log.SetLogLevel(llInfo);
}

TEST_F(LoggerTest, OwnMessagesFollowTheLevelRule)
{
    TFFLogger& log = TFFLogger::Instance();
    log.SetLogLevel(llInfo);
    log.Log(nullptr, llError, "error at info");
    log.Log(nullptr, llVerbose, "verbose at info");  // verbose passes at every level but quiet
    log.Log(nullptr, llDebug, "debug at info");
    log.SetLogLevel(llQuiet);
    log.Log(nullptr, llVerbose, "verbose at quiet");
    log.Log(nullptr, llError, "error at quiet");
    log.SetLogLevel(llInfo);
    // printf-style formatting, where %% yields a single percent sign.
    log.LogFmt(nullptr, llWarning, "%s %d%%", "formatted", 5);
    const auto got = Got();
    // Expected are the error and verbose lines at info and the formatted warning; debug at info
    // and both lines at quiet are dropped.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "error at info");
    EXPECT_EQ(got[1].text, "verbose at info");
    EXPECT_EQ(got[2].text, "formatted 5%");
}

TEST_F(LoggerTest, LibraryFragmentsBecomeWholeLinesPerThread)
{
    LoadUtil();
    TFFLogger::Instance().SetLogLevel(llInfo);
    FakeContext ctx;
    // A fragment without a newline starts a line with the context's prefix; the next fragment from
    // the same thread continues that line, even with a null context.
    AV.av_log(&ctx, AV_LOG_INFO, "abc");
    AV.av_log(nullptr, AV_LOG_INFO, "def\n");
    // A single call holding two newlines yields two lines, each at that call's level.
    AV.av_log(nullptr, AV_LOG_WARNING, "one\ntwo\n");
    // No context at the start of a line means no prefix, whatever later fragments pass.
    AV.av_log(nullptr, AV_LOG_INFO, "no context");
    AV.av_log(&ctx, AV_LOG_INFO, " later context\n");  // not the start of a line: no prefix
    AV.av_log(nullptr, AV_LOG_DEBUG, "dropped above the level\n");
    AV.av_log(&ctx, AV_LOG_ERROR, "%s has %d\n", "文件", 3);  // UTF-8 passes through unchanged

    const auto got = Got();
    ASSERT_EQ(got.size(), 5u);
    const std::string prefix = "[fake @ " + std::string(Format("%p", static_cast<void*>(&ctx))) + "]";
    EXPECT_EQ(got[0].text, prefix + "abcdef");
    EXPECT_EQ(got[0].level, llInfo);
    EXPECT_EQ(got[1].text, "one");
    EXPECT_EQ(got[1].level, llWarning);
    EXPECT_EQ(got[2].text, "two");
    EXPECT_EQ(got[3].text, "no context later context");
    EXPECT_EQ(got[4].text, prefix + "文件 has 3");
    EXPECT_EQ(got[4].level, llError);
}

TEST_F(LoggerTest, ACaptureKeepsTheFirstErrorLineOfItsThreadWhateverTheLevel)
{
    LoadUtil();
    // At quiet nothing reaches the callback, yet the capture below still sees error lines.
    TFFLogger::Instance().SetLogLevel(llQuiet);
    std::string line;
    {
        // The capture is active only while it is in scope; the error logged after this block is
        // not captured.
        TLibraryErrorCapture capture;
        FakeContext ctx;
        AV.av_log(&ctx, AV_LOG_WARNING, "not an error\n");
        // A line from another thread is not taken by this thread's capture.
        std::thread([] { AV.av_log(nullptr, AV_LOG_ERROR, "another thread's\n"); }).join();
        // The first error line is put together from these two fragments, and the later error does
        // not replace it.
        AV.av_log(&ctx, AV_LOG_ERROR, "width %s ", "not divisible");
        AV.av_log(&ctx, AV_LOG_ERROR, "by 2 (853x479)\n");
        AV.av_log(&ctx, AV_LOG_ERROR, "a later one\n");
        // Read while the capture is still alive.
        line = capture.Line();
    }
    AV.av_log(nullptr, AV_LOG_ERROR, "none is listening\n");
    TFFLogger::Instance().SetLogLevel(llInfo);
    EXPECT_EQ(line, "width not divisible by 2 (853x479)");
    EXPECT_TRUE(Got().empty()) << "the relay passes no more than its level";
}

TEST_F(LoggerTest, WorkerLinesArriveOnTheMainThreadUnlessToldOtherwise)
{
    LoadUtil();
    std::atomic<bool> done{false};
    // The worker logs two fragments and one message of its own, and their delivery is passed to
    // the main thread.
    std::thread worker([&] {
        AV.av_log(nullptr, AV_LOG_INFO, "from ");
        AV.av_log(nullptr, AV_LOG_INFO, "worker\n");
        TFFLogger::Instance().Log(nullptr, llError, "own message");
        done = true;
        platform::MainThread::NotifyWaiters();
    });
    // A line half-written by the main thread must not mix with the worker's.
    AV.av_log(nullptr, AV_LOG_INFO, "main ");
    // WaitServing runs the worker's hand-offs on this thread until the worker has finished.
    ASSERT_TRUE(platform::MainThread::WaitServing([&] { return done.load(); }, 10s));
    worker.join();
    // Ends the main thread's half-written "main " line, which is delivered after the worker's
    // lines.
    AV.av_log(nullptr, AV_LOG_INFO, "line\n");

    // With this turned off the callback runs on the logging thread itself, so "direct" arrives
    // with onMain false.
    TFFLogger::Instance().SetTriggerEventInMainThread(false);
    std::thread direct([] { TFFLogger::Instance().Log(nullptr, llError, "direct"); });
    direct.join();
    TFFLogger::Instance().SetTriggerEventInMainThread(true);

    const auto got = Got();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].text, "from worker");
    EXPECT_TRUE(got[0].onMain);
    EXPECT_EQ(got[1].text, "own message");
    EXPECT_TRUE(got[1].onMain);
    EXPECT_EQ(got[2].text, "main line");
    EXPECT_EQ(got[3].text, "direct");
    EXPECT_FALSE(got[3].onMain);
}

TEST_F(LoggerTest, WorkerLinesAreQueuedInOrderAndMainThreadLinesComeAfterThem)
{
    LoadUtil();
    const auto worker = [] {
        AV.av_log(nullptr, AV_LOG_INFO, "worker one\n");
        TFFLogger::Instance().Log(nullptr, llError, "worker two");
        AV.av_log(nullptr, AV_LOG_INFO, "worker ");
        AV.av_log(nullptr, AV_LOG_INFO, "three\n");
    };
    // The worker finishes unaided, so its deliveries were queued rather than waited for.
    ASSERT_TRUE(EndsWithoutServing(worker)) << "the worker waited for the main thread";
    // Nothing is delivered until the main thread serves the queue.
    EXPECT_TRUE(Got().empty());
    // The expected order below shows this main-thread line arriving after the three already queued
    // and before the line a worker queues later.
    TFFLogger::Instance().Log(nullptr, llError, "main");
    ASSERT_TRUE(EndsWithoutServing([] { TFFLogger::Instance().Log(nullptr, llError, "worker four"); }));
    // Delivers whatever is still queued, here "worker four", on this thread.
    platform::MainThread::CheckSynchronize();

    const auto got = Got();
    std::vector<std::string> texts;
    for (const Delivered& d : got) {
        texts.push_back(d.text);
        EXPECT_TRUE(d.onMain) << d.text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"worker one", "worker two", "worker three", "main", "worker four"}));
}

// An encoder logs inside its open, under the codec lock. A main thread that
// needs the codec lock at that moment must get it: the worker's line is
// queued, never waited for.
TEST_F(LoggerTest, WorkerLoggingUnderTheCodecLockNeverFreezesTheMainThread)
{
    LoadUtil();
    std::atomic<bool> holding{false}, done{false};
    std::thread worker([&] {
        {
            // The worker logs while holding the codec lock, as an encoder does inside its open.
            std::lock_guard<std::mutex> g(CodecLock());
            holding = true;
            AV.av_log(nullptr, AV_LOG_INFO, "inside the open\n");
            TFFLogger::Instance().Log(nullptr, llWarning, "own line under the lock");
        }
        done = true;
        platform::MainThread::NotifyWaiters();
    });
    // Waits until the worker holds the lock, so that the main thread's attempt below overlaps the
    // worker's logging.
    while (!holding.load())
        std::this_thread::yield();

    // The main thread's own codec open: bounded here, so a freeze fails the
    // test instead of hanging it.
    std::unique_lock<std::mutex> lock(CodecLock(), std::defer_lock);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // try_lock with a deadline rather than lock, so a lock that never frees up gives a failure
    // instead of a hang.
    while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const bool gotLock = lock.owns_lock();
    if (gotLock)
        lock.unlock();
    EXPECT_TRUE(gotLock) << "the main thread froze waiting for the codec lock";

    // Serving hand-offs releases a worker stuck in a synchronous delivery.
    ASSERT_TRUE(platform::MainThread::WaitServing([&] { return done.load(); }, 10s));
    // Joined only after serving, since the worker may still be waiting for a delivery.
    worker.join();
    const auto got = Got();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "inside the open");
    EXPECT_EQ(got[1].text, "own line under the lock");
    EXPECT_TRUE(got[0].onMain && got[1].onMain);
}

TEST_F(LoggerTest, QueuedLinesAreDroppedOnceTheRelayIsDisconnected)
{
    // With nothing serving, the line stays queued on the main thread.
    ASSERT_TRUE(EndsWithoutServing([] { TFFLogger::Instance().Log(nullptr, llError, "too late"); }));
    ASSERT_GT(platform::MainThread::Pending(), 0u);
    TFFLogger::Instance().SetOnLog(nullptr);  // the window goes
    // Serving after the relay is gone delivers nothing from the queue.
    platform::MainThread::CheckSynchronize();
    EXPECT_TRUE(Got().empty());
    // Lines logged afterwards go nowhere either.
    ASSERT_TRUE(EndsWithoutServing([] { TFFLogger::Instance().Log(nullptr, llError, "later still"); }));
    platform::MainThread::CheckSynchronize();
    EXPECT_TRUE(Got().empty());
    // Both lines have left the queue, although neither was delivered.
    EXPECT_EQ(platform::MainThread::Pending(), 0u);
}

// Instance creates the single logger; constructing another one directly throws Error with this
// message.
TEST(LoggerInstance, OnlyOneMayExist)
{
    TFFLogger::Instance();
    try {
        TFFLogger second;
        FAIL() << "a second logger was created";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
    }
    EXPECT_TRUE(TFFLogger::Exists());
}
