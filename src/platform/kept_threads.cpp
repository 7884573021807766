#include "platform/kept_threads.h"

#include "platform/main_thread.h"

#include <thread>

namespace vexa::platform {

struct TKeptThreads::TWorker {
    std::thread thread;
    TThreadPriority priority = TThreadPriority::tpNormal;
    std::function<void()> job;
    std::shared_ptr<TJobDone> done;
    bool busy = false;   // a job was given and has not ended
    bool ended = false;  // the loop has returned; the thread may be joined
    std::condition_variable wake;
};

void TJobDone::Wait() const
{
    while (!MainThread::WaitServing([this] { return event_.IsSet(); }, std::chrono::seconds(1))) {}
}

TKeptThreads::TKeptThreads(std::chrono::milliseconds idleLife) : idleLife_(idleLife) {}

TKeptThreads::~TKeptThreads()
{
    // A running job ends first (a thread leaves its loop only when idle); a
    // job that starts another while this waits is waited for too.
    for (;;) {
        std::list<std::unique_ptr<TWorker>> workers;
        {
            std::lock_guard<std::mutex> g(lock_);
            closing_ = true;
            for (auto& w : workers_)
                w->wake.notify_all();
            workers.swap(workers_);
        }
        if (workers.empty())
            return;
        for (auto& w : workers)
            if (w->thread.joinable())
                w->thread.join();
    }
}

TKeptThreads& TKeptThreads::Shared()
{
    static TKeptThreads threads;
    return threads;
}

std::shared_ptr<const TJobDone> TKeptThreads::Run(std::function<void()> body, TThreadPriority priority)
{
    JoinEnded();
    auto done = std::make_shared<TJobDone>();
    std::unique_lock<std::mutex> g(lock_);
    for (auto& w : workers_) {
        if (w->busy || w->ended || w->priority != priority)
            continue;
        w->job = std::move(body);
        w->done = done;
        w->busy = true;
        w->wake.notify_one();
        return done;
    }
    auto w = std::make_unique<TWorker>();
    w->priority = priority;
    w->job = std::move(body);
    w->done = done;
    w->busy = true;
    TWorker& worker = *w;
    workers_.push_back(std::move(w));
    try {
        worker.thread = std::thread([this, &worker] {
            SetCurrentThreadPriority(worker.priority);
            Loop(worker);
        });
    } catch (...) {
        workers_.pop_back();
        throw;
    }
    return done;
}

void TKeptThreads::Loop(TWorker& w)
{
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        if (w.busy) {
            std::function<void()> job = std::move(w.job);
            std::shared_ptr<TJobDone> done = std::move(w.done);
            g.unlock();
            try {
                job();
            } catch (...) {
                // The job's owner catches what matters at its own entry.
            }
            job = nullptr;  // whatever it captured goes before the end is told
            g.lock();
            w.busy = false;  // free for the next job before its end is told
            g.unlock();
            done->event_.SetEvent();
            done.reset();
            g.lock();
            continue;
        }
        if (closing_)
            break;
        if (!w.wake.wait_for(g, idleLife_, [&] { return w.busy || closing_; }))
            break;  // idle for long enough
    }
    w.ended = true;
}

void TKeptThreads::JoinEnded()
{
    std::list<std::unique_ptr<TWorker>> ended;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            if ((*it)->ended)
                ended.splice(ended.end(), workers_, it++);
            else
                ++it;
        }
    }
    for (auto& w : ended)
        w->thread.join();
}

int TKeptThreads::ThreadCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& w : workers_)
        n += w->ended ? 0 : 1;
    return n;
}

int TKeptThreads::IdleCount() const
{
    std::lock_guard<std::mutex> g(lock_);
    int n = 0;
    for (const auto& w : workers_)
        n += !w->ended && !w->busy ? 1 : 0;
    return n;
}

}  // namespace vexa::platform
