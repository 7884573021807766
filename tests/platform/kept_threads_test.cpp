// Threads kept between jobs: a job's end is told only once what it captured
// is gone, an idle thread of the same priority takes the next job, and a
// thread left idle ends by itself.
#include "platform/kept_threads.h"

#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace vexa::platform;
using namespace std::chrono_literals;

namespace {

TEST(KeptThreads, AJobEndsAfterWhatItCapturedIsGone)
{
    TKeptThreads threads;
    auto captured = std::make_shared<int>(0);
    auto done = threads.Run([c = captured] { std::this_thread::sleep_for(20ms); }, TThreadPriority::tpNormal);
    done->Wait();
    EXPECT_EQ(captured.use_count(), 1);
    // A job that throws ends too, and its thread takes the next one.
    threads.Run([] { throw std::runtime_error("x"); }, TThreadPriority::tpNormal)->Wait();
    std::atomic<bool> ran{false};
    threads.Run([&] { ran = true; }, TThreadPriority::tpNormal)->Wait();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(threads.ThreadCount(), 1);
}

TEST(KeptThreads, IdleThreadsOfTheSamePriorityAreReused)
{
    TKeptThreads threads;
    std::thread::id first, second, lower;
    threads.Run([&] { first = std::this_thread::get_id(); }, TThreadPriority::tpNormal)->Wait();
    threads.Run([&] { second = std::this_thread::get_id(); }, TThreadPriority::tpNormal)->Wait();
    EXPECT_EQ(first, second);
    // A thread never raises its priority again: a lower one gets its own.
    threads
        .Run(
            [&] {
                lower = std::this_thread::get_id();
                EXPECT_EQ(CurrentThreadPriority(), TThreadPriority::tpLowest);
            },
            TThreadPriority::tpLowest)
        ->Wait();
    EXPECT_NE(lower, first);
    EXPECT_EQ(threads.ThreadCount(), 2);
    // Two jobs at once need two threads.
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    auto hold = [&] {
        ++inside;
        MainThread::NotifyWaiters();
        while (!release.load())
            std::this_thread::yield();
    };
    auto a = threads.Run(hold, TThreadPriority::tpNormal);
    auto b = threads.Run(hold, TThreadPriority::tpNormal);
    EXPECT_TRUE(MainThread::WaitServing([&] { return inside.load() == 2; }, 10s));
    release = true;
    a->Wait();
    b->Wait();
    EXPECT_EQ(threads.ThreadCount(), 3);
}

TEST(KeptThreads, AThreadLeftIdleEnds)
{
    TKeptThreads threads(50ms);
    threads.Run([] {}, TThreadPriority::tpNormal)->Wait();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (threads.ThreadCount() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(threads.ThreadCount(), 0);
    // A new job after that gets a new thread.
    std::atomic<bool> ran{false};
    threads.Run([&] { ran = true; }, TThreadPriority::tpNormal)->Wait();
    EXPECT_TRUE(ran.load());
}

}  // namespace
