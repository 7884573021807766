#pragma once
// Threads kept between jobs: a batch of conversions runs each task's worker
// and stages on threads that the tasks before it used, instead of making and
// ending threads for every task.
//
// A thread takes its priority once, when it is made, and only runs jobs of
// that priority: an unprivileged thread may lower its priority but never
// raise it again. A thread left without a job for a while ends by itself.
#include "platform/thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace vexa::platform {

// The end of one job: set once the job's body has returned and everything it
// captured is destroyed, so whoever waits for it may free what the body used.
class TJobDone {
public:
    bool IsSet() const { return event_.IsSet(); }
    // On the main thread the wait serves hand-offs (MainThread::WaitServing).
    void Wait() const;

private:
    friend class TKeptThreads;
    TEvent event_;
};

class TKeptThreads {
public:
    explicit TKeptThreads(std::chrono::milliseconds idleLife = std::chrono::seconds(30));
    // Waits for the running jobs, then ends every thread.
    ~TKeptThreads();
    TKeptThreads(const TKeptThreads&) = delete;
    TKeptThreads& operator=(const TKeptThreads&) = delete;

    // The process's threads for conversions.
    static TKeptThreads& Shared();

    // Runs `body` on an idle thread of `priority`, or on a new one. Whatever
    // the body throws is dropped: callers catch at their own entry.
    std::shared_ptr<const TJobDone> Run(std::function<void()> body, TThreadPriority priority);

    // Threads alive now, idle or not (tests and diagnostics).
    int ThreadCount() const;
    int IdleCount() const;

private:
    struct TWorker;
    void Loop(TWorker& w);
    void JoinEnded();

    const std::chrono::milliseconds idleLife_;
    mutable std::mutex lock_;
    std::list<std::unique_ptr<TWorker>> workers_;
    bool closing_ = false;
};

}  // namespace vexa::platform
