// The queues between the stages of a conversion: a full queue holds its
// producer until the consumer takes an item, items keep their order, and a
// close, an abort or a request for attention ends every wait.
#include "engine/loop/stage_queue.h"

#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace vexa;
using namespace std::chrono_literals;

namespace {

using Item = std::unique_ptr<int>;
const auto kNever = [] { return false; };

bool Within(std::chrono::milliseconds timeout, const std::function<bool()>& done)
{
    return platform::MainThread::WaitServing(done, timeout);
}

TEST(StageQueue, AFullQueueHoldsItsProducerUntilAnItemIsTaken)
{
    TStageQueue<Item> queue(2);
    std::atomic<int> pushed{0};
    std::thread producer([&] {
        for (int i = 0; i < 5; ++i) {
            Item item = std::make_unique<int>(i);
            ASSERT_EQ(queue.Push(item, kNever), TQueueWait::qwDone);
            ++pushed;
            platform::MainThread::NotifyWaiters();
        }
        queue.Close();
    });
    ASSERT_TRUE(Within(10s, [&] { return pushed.load() == 2; }));
    // Nothing is taken: the third item does not go in.
    EXPECT_FALSE(Within(200ms, [&] { return pushed.load() > 2; }));
    EXPECT_EQ(queue.Size(), 2u);
    std::vector<int> taken;
    Item item;
    while (queue.Pop(item, kNever) == TQueueWait::qwDone) {
        taken.push_back(*item);
        EXPECT_LE(queue.Size(), queue.Capacity());
    }
    producer.join();
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(StageQueue, CloseLetsTheConsumerTakeWhatIsLeft)
{
    TStageQueue<Item> queue(4);
    for (int i = 0; i < 3; ++i) {
        Item item = std::make_unique<int>(i);
        queue.Push(item, kNever);
    }
    queue.Close();
    Item item;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(queue.Pop(item, kNever), TQueueWait::qwDone);
        EXPECT_EQ(*item, i);
    }
    EXPECT_EQ(queue.Pop(item, kNever), TQueueWait::qwEnd);
}

// An abort (a stage failed) wakes a producer held by a full queue and a
// consumer held by an empty one; what was queued is dropped and the item
// that did not go in stays with its producer.
TEST(StageQueue, AbortEndsEveryWaitAtOnce)
{
    TStageQueue<Item> full(1), empty(1);
    Item first = std::make_unique<int>(1);
    full.Push(first, kNever);
    std::atomic<int> ended{0};
    Item kept = std::make_unique<int>(7);
    std::thread producer([&] {
        EXPECT_EQ(full.Push(kept, kNever), TQueueWait::qwEnd);
        ++ended;
        platform::MainThread::NotifyWaiters();
    });
    std::thread consumer([&] {
        Item item;
        EXPECT_EQ(empty.Pop(item, kNever), TQueueWait::qwEnd);
        ++ended;
        platform::MainThread::NotifyWaiters();
    });
    EXPECT_FALSE(Within(100ms, [&] { return ended.load() > 0; }));
    full.Abort();
    empty.Abort();
    EXPECT_TRUE(Within(1s, [&] { return ended.load() == 2; }));
    producer.join();
    consumer.join();
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 7);
    EXPECT_EQ(full.Size(), 0u);
    Item item = std::make_unique<int>(2);
    EXPECT_EQ(full.Push(item, kNever), TQueueWait::qwEnd);
}

// A pause or a stop asks a stage held by a queue to look up: the wait ends
// with qwAttention once its condition is true and the queue is woken. With
// room or an item there is no wait, and no attention is asked.
TEST(StageQueue, AttentionEndsAWaitThatWouldBlock)
{
    TStageQueue<Item> queue(1);
    std::atomic<bool> attention{false};
    const auto asked = [&] { return attention.load(); };
    std::atomic<int> answers{0};
    TQueueWait popAnswer = TQueueWait::qwDone;
    std::thread consumer([&] {
        Item item;
        popAnswer = queue.Pop(item, asked);
        ++answers;
        platform::MainThread::NotifyWaiters();
    });
    EXPECT_FALSE(Within(100ms, [&] { return answers.load() > 0; }));
    attention = true;
    queue.Wake();
    ASSERT_TRUE(Within(1s, [&] { return answers.load() == 1; }));
    consumer.join();
    EXPECT_EQ(popAnswer, TQueueWait::qwAttention);

    Item item = std::make_unique<int>(1);
    EXPECT_EQ(queue.Push(item, asked), TQueueWait::qwDone);
    Item more = std::make_unique<int>(2);
    EXPECT_EQ(queue.Push(more, asked), TQueueWait::qwAttention);
    ASSERT_TRUE(more);
    Item out;
    EXPECT_EQ(queue.Pop(out, asked), TQueueWait::qwDone);
    EXPECT_EQ(*out, 1);
}

}  // namespace
