#pragma once
// A small bounded queue between two stages of a conversion, each on a thread
// of its own. A full queue holds its producer and an empty one its consumer,
// so a fast stage runs at most a few items ahead of a slow one and memory
// stays bounded. A wait also ends when the caller's `attention` turns true
// (a pause or a stop of the task): the stage then holds or ends where it owns
// no lock, and tries again. Items are move-only owners (frames, packets).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace vexa {

enum class TQueueWait {
    qwDone,       // the item went in or came out
    qwEnd,        // Push: the queue was aborted; Pop: closed and empty, or aborted
    qwAttention,  // `attention` was true while the wait would have blocked
};

template <typename T>
class TStageQueue {
public:
    explicit TStageQueue(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
    TStageQueue(const TStageQueue&) = delete;
    TStageQueue& operator=(const TStageQueue&) = delete;

    // Moves `item` in unless the answer is not qwDone; then it stays with the
    // caller.
    template <typename Attention>
    TQueueWait Push(T& item, const Attention& attention)
    {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (aborted_)
                return TQueueWait::qwEnd;
            if (items_.size() < capacity_)
                break;
            if (attention())
                return TQueueWait::qwAttention;
            room_.wait(g);
        }
        items_.push_back(std::move(item));
        g.unlock();
        filled_.notify_one();
        return TQueueWait::qwDone;
    }

    template <typename Attention>
    TQueueWait Pop(T& item, const Attention& attention)
    {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (aborted_)
                return TQueueWait::qwEnd;
            if (!items_.empty())
                break;
            if (closed_)
                return TQueueWait::qwEnd;
            if (attention())
                return TQueueWait::qwAttention;
            filled_.wait(g);
        }
        item = std::move(items_.front());
        items_.pop_front();
        g.unlock();
        room_.notify_one();
        return TQueueWait::qwDone;
    }

    // No more items come: Pop gives what is queued, then qwEnd.
    void Close()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            closed_ = true;
        }
        filled_.notify_all();
    }

    // Every wait ends at once with qwEnd; what was queued is dropped.
    void Abort()
    {
        std::deque<T> dropped;
        {
            std::lock_guard<std::mutex> g(lock_);
            aborted_ = true;
            dropped.swap(items_);
        }
        room_.notify_all();
        filled_.notify_all();
    }

    // Waiters look at their `attention` again; whoever changes what it reads
    // calls this after the change.
    void Wake()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
        }
        room_.notify_all();
        filled_.notify_all();
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return items_.size();
    }
    size_t Capacity() const { return capacity_; }

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable room_, filled_;
    std::deque<T> items_;
    bool closed_ = false;
    bool aborted_ = false;
};

}  // namespace vexa
