// How events reach a host without the tasks waiting: the mailbox keeps the
// latest value per key and every ordered event, delivers them on the main
// thread with one posted drain, values first; the event line delivers in
// order on a thread of its own.
#include "engine/component/event_delivery.h"

#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace vexa;

namespace {

TEST(EventMailbox, LatestValuesReplaceWaitingOnesAndOrderedEventsKeepTheirOrder)
{
    platform::MainThread::SetCurrentAsMain();
    platform::MainThread::CheckSynchronize();
    auto mailbox = std::make_shared<TEventMailbox>();
    std::vector<std::string> seen;
    const auto note = [&seen](std::string text) { return [&seen, text] { seen.push_back(text); }; };
    // Posted from a task's thread, as the engine does.
    std::thread task([&] {
        mailbox->PostLatest(0, note("task 0 at 1 s"));
        mailbox->PostInOrder(note("task 1 ended"));
        mailbox->PostLatest(0, note("task 0 at 2 s"));
        mailbox->PostLatest(2, note("task 1 at 3 s"));
        mailbox->PostInOrder(note("task 0 ended"));
    });
    task.join();
    EXPECT_EQ(platform::MainThread::Pending(), 1u);  // one drain for all of them
    platform::MainThread::CheckSynchronize();
    EXPECT_EQ(seen, (std::vector<std::string>{"task 0 at 2 s", "task 1 at 3 s", "task 1 ended", "task 0 ended"}));

    // What waits when the receiver goes is dropped, and so is what comes later.
    seen.clear();
    mailbox->PostLatest(0, note("late"));
    mailbox->Close();
    mailbox->PostInOrder(note("later"));
    platform::MainThread::CheckSynchronize();
    EXPECT_TRUE(seen.empty());
}

TEST(EventLine, DeliversInOrderOnAThreadOfItsOwn)
{
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        TEventLine line;
        for (int i = 0; i < 5; ++i)
            line.Push([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        line.Finish();
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    }
    ASSERT_EQ(threads.size(), 5u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(std::count(threads.begin(), threads.end(), threads[0]), 5);
}

}  // namespace
