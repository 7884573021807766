/*
 * Linux thread helpers: kernel thread ids, TThreadPriority mapped onto SCHED_IDLE and per-thread
 * nice values, a joining thread wrapper and a manual-reset event. TThread and TEvent call
 * MainThread::NotifyWaiters when a body finishes or the event is set, so a main thread waiting in
 * WaitServing on that condition checks it again at once.
 */
#include "platform/thread.h"

#include "platform/main_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexa::platform {
namespace {

int NiceOf(TThreadPriority p)
{
    switch (p) {
    case TThreadPriority::tpIdle:
    case TThreadPriority::tpLowest:
        return 19;
    case TThreadPriority::tpLower:
        return 10;
    case TThreadPriority::tpNormal:
        return 0;
    case TThreadPriority::tpHigher:
        return -5;
    case TThreadPriority::tpHighest:
        return -10;
    case TThreadPriority::tpTimeCritical:
        return -15;
    }
    return 0;
}

}  // namespace

uint32_t CurrentThreadId()
{
    // The kernel's thread id from gettid, fetched once per thread; it is the id the scheduler
    // calls take.
    static thread_local const uint32_t id = static_cast<uint32_t>(::syscall(SYS_gettid));
    return id;
}

bool SetCurrentThreadPriority(TThreadPriority priority)
{
    const pid_t tid = static_cast<pid_t>(CurrentThreadId());
    sched_param param{};
    param.sched_priority = 0;
    if (priority == TThreadPriority::tpIdle) {
        if (sched_setscheduler(tid, SCHED_IDLE, &param) == 0)
            return true;
        // With a thread id, PRIO_PROCESS acts on that thread alone on Linux; when SCHED_IDLE is
        // refused, nice 19 stands in.
        return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19) == 0;
    }
    // Leaving SCHED_IDLE again is allowed for unprivileged threads.
    sched_setscheduler(tid, SCHED_OTHER, &param);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceOf(priority)) == 0)
        return true;
    // A refused nice value (a negative one without privilege) leaves the thread at 0 and reports
    // false.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
    return false;
}

TThreadPriority CurrentThreadPriority()
{
    const pid_t tid = static_cast<pid_t>(CurrentThreadId());
    if (sched_getscheduler(tid) == SCHED_IDLE)
        return TThreadPriority::tpIdle;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    // Nice values fall into bands: 5 gives tpNormal, -3 tpHigher, -12 tpTimeCritical.
    if (nice >= 19)
        return TThreadPriority::tpLowest;
    if (nice >= 10)
        return TThreadPriority::tpLower;
    if (nice >= 0)
        return TThreadPriority::tpNormal;
    if (nice >= -5)
        return TThreadPriority::tpHigher;
    if (nice >= -10)
        return TThreadPriority::tpHighest;
    return TThreadPriority::tpTimeCritical;
}

TThread::~TThread()
{
    // Blocks until the body returns.
    if (thread_.joinable())
        thread_.join();
}

void TThread::Start(std::function<void()> body, TThreadPriority priority)
{
    finished_.store(false);
    thread_ = std::thread([this, body = std::move(body), priority] {
        SetCurrentThreadPriority(priority);
        body();
        // Set before the notification, so a woken waiter sees it true.
        finished_.store(true);
        MainThread::NotifyWaiters();
    });
}

void TThread::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void TThread::Detach()
{
    if (thread_.joinable())
        thread_.detach();
}

void TEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> g(lock_);
        set_ = true;
    }
    cv_.notify_all();
    // Wakes both the threads in Wait or WaitFor and the main thread's WaitServing.
    MainThread::NotifyWaiters();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> g(lock_);
    set_ = false;
}

bool TEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(lock_);
    return set_;
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(lock_);
    // At the timeout the predicate's value is returned, so a late set still counts.
    return cv_.wait_for(g, timeout, [this] { return set_; });
}

void TEvent::Wait() const
{
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait(g, [this] { return set_; });
}

}  // namespace vexa::platform
