#pragma once
// How the engine's events reach a host without the tasks waiting for it.
//
// TEventMailbox hands events to the main thread: the latest value of each
// kind of event per task (a newer one replaces one not yet delivered, so a
// slow main thread sees fewer events, never older ones), then the events
// that must all arrive, in the order they came. Posting takes the mailbox's
// lock for a moment and never waits for the main thread.
//
// TEventLine delivers events in order on one thread of its own, for hosts
// that take end events off the main thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace vexa {

class TEventMailbox : public std::enable_shared_from_this<TEventMailbox> {
public:
    using TDelivery = std::function<void()>;

    // Replaces what is waiting under the same key.
    void PostLatest(int64_t key, TDelivery delivery);
    // Arrives after every event posted before it.
    void PostInOrder(TDelivery delivery);
    // Runs what is waiting, on this thread; the main thread's drain does the
    // same. Returns once all of it ran.
    void DeliverNow();
    // What is waiting is dropped and nothing posted later is delivered: the
    // receiver is going. Waits for a drain that runs on another thread.
    void Close();

private:
    void PostDrain(std::unique_lock<std::mutex>& g);

    std::mutex lock_;
    // One drain at a time (a handler may drain again from inside its own
    // wait); Close waits for a drain on another thread.
    std::recursive_mutex deliveryLock_;
    std::map<int64_t, TDelivery> latest_;
    std::deque<TDelivery> ordered_;
    bool drainPosted_ = false;
    bool closed_ = false;
};

class TEventLine {
public:
    TEventLine() = default;
    // Delivers what is queued, then ends its thread.
    ~TEventLine();
    TEventLine(const TEventLine&) = delete;
    TEventLine& operator=(const TEventLine&) = delete;

    void Push(std::function<void()> delivery);
    // Delivers what is queued, then ends the thread (serving main-thread
    // hand-offs while it waits: a delivery may hand work to the main thread).
    void Finish();

private:
    void Loop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread thread_;
    bool finishing_ = false;
    bool idle_ = true;
};

}  // namespace vexa
