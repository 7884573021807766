/*
 * Turns SIGINT and SIGTERM into a recorded signal number plus a byte written to a nonblocking
 * pipe. The constructor makes the pipe, publishes its write end in gWriteFd and installs
 * OnQuitSignal for both signals, keeping the earlier actions in previous_. The destructor restores
 * those actions, stops the waking thread, then clears gWriteFd and closes the pipe.
 * WakeMainThreadWaiters may start a thread that polls the pipe's read end and a stop pipe, turning
 * signals into MainThread::NotifyWaiters.
 */
#include "platform/quit_signals.h"

#include "platform/main_thread.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vexa::platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
static_assert(std::size(kSignals) == 2);

std::atomic<int> gReceived{0};
std::atomic<int> gWriteFd{-1};
int gPipe[2] = {-1, -1};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free atomic");

extern "C" void OnQuitSignal(int sig)
{
    // write may change errno under the interrupted code, so it is put back.
    const int saved = errno;
    gReceived.store(sig);
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already says that a signal came.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

TQuitSignals::TQuitSignals()
{
    gReceived.store(0);
    // O_NONBLOCK keeps the handler from blocking on a full pipe; without the pipe the signal is
    // still recorded.
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) == 0)
        gWriteFd.store(gPipe[1]);
    for (size_t i = 0; i < std::size(kSignals); i++) {
        struct sigaction act {};
        act.sa_handler = &OnQuitSignal;
        sigemptyset(&act.sa_mask);
        // Once: a second signal of the kind ends the process.
        act.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(kSignals[i], &act, &previous_[i]);
    }
}

TQuitSignals::~TQuitSignals()
{
    for (size_t i = 0; i < std::size(kSignals); i++)
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    if (waker_.joinable()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &byte, 1);
        waker_.join();
    }
    for (int& fd : stop_)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
    // Handlers are restored first and gWriteFd is cleared before the close, so the handler does
    // not write to a closed descriptor number.
    gWriteFd.store(-1);
    for (int& fd : gPipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

int TQuitSignals::Fd() const
{
    return gPipe[0];
}

int TQuitSignals::Received()
{
    return gReceived.load();
}

void TQuitSignals::WakeMainThreadWaiters()
{
    // Starts at most once and only with a signal pipe; the stop pipe is blocking.
    if (waker_.joinable() || gPipe[0] < 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
        return;
    waker_ = std::thread([this] {
        pollfd fds[2] = {{gPipe[0], POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            // An interrupted poll is retried; any other error ends the thread.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // A byte on the stop pipe from the destructor ends the thread.
            if (fds[1].revents)
                return;
            if (fds[0].revents) {
                char bytes[16];
                // The read end is nonblocking, so the drain ends when it is empty; several signals
                // in a row give one notification.
                while (::read(gPipe[0], bytes, sizeof bytes) > 0) {}
                MainThread::NotifyWaiters();
            }
        }
    });
}

}  // namespace vexa::platform
