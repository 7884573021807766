#include "engine/component/event_delivery.h"

#include "platform/main_thread.h"

#include <chrono>
#include <vector>

namespace vexa {

void TEventMailbox::PostDrain(std::unique_lock<std::mutex>& g)
{
    if (drainPosted_ || closed_)
        return;
    drainPosted_ = true;
    g.unlock();
    // The drain holds the mailbox, never its owner: it may run after the
    // owner has gone, and then finds the mailbox closed.
    platform::MainThread::Post([mailbox = shared_from_this()] { mailbox->DeliverNow(); });
}

void TEventMailbox::PostLatest(int64_t key, TDelivery delivery)
{
    TDelivery replaced;
    std::unique_lock<std::mutex> g(lock_);
    if (closed_)
        return;
    TDelivery& slot = latest_[key];
    replaced = std::move(slot);  // what it holds goes outside the lock
    slot = std::move(delivery);
    PostDrain(g);
}

void TEventMailbox::PostInOrder(TDelivery delivery)
{
    std::unique_lock<std::mutex> g(lock_);
    if (closed_)
        return;
    ordered_.push_back(std::move(delivery));
    PostDrain(g);
}

void TEventMailbox::DeliverNow()
{
    std::lock_guard<std::recursive_mutex> delivering(deliveryLock_);
    std::vector<TDelivery> latest;
    std::deque<TDelivery> ordered;
    {
        std::lock_guard<std::mutex> g(lock_);
        drainPosted_ = false;
        if (closed_)
            return;
        latest.reserve(latest_.size());
        for (auto& [key, delivery] : latest_)
            latest.push_back(std::move(delivery));
        latest_.clear();
        ordered.swap(ordered_);
    }
    // A task's last progress came before its end: the latest values go first.
    for (TDelivery& d : latest)
        d();
    for (TDelivery& d : ordered)
        d();
}

void TEventMailbox::Close()
{
    std::lock_guard<std::recursive_mutex> delivering(deliveryLock_);
    std::map<int64_t, TDelivery> latest;
    std::deque<TDelivery> ordered;
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    latest.swap(latest_);
    ordered.swap(ordered_);
}

TEventLine::~TEventLine()
{
    Finish();
}

void TEventLine::Push(std::function<void()> delivery)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(std::move(delivery));
        finishing_ = false;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void TEventLine::Loop()
{
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return !queue_.empty() || finishing_; });
        if (queue_.empty())
            break;
        std::function<void()> delivery = std::move(queue_.front());
        queue_.pop_front();
        idle_ = false;
        g.unlock();
        delivery();
        delivery = nullptr;
        g.lock();
        idle_ = true;
        platform::MainThread::NotifyWaiters();
    }
}

void TEventLine::Finish()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> g(lock_);
        finishing_ = true;
        thread.swap(thread_);
    }
    wake_.notify_one();
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // Finished from one of its own deliveries: it ends after that one.
        thread.detach();
        return;
    }
    // A delivery may be handing work to the main thread that waits here.
    while (!platform::MainThread::WaitServing(
        [&] {
            std::lock_guard<std::mutex> g(lock_);
            return queue_.empty() && idle_;
        },
        std::chrono::milliseconds(20))) {}
    thread.join();
}

}  // namespace vexa
