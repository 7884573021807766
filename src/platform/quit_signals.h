#pragma once
// SIGINT and SIGTERM as something a program's loop can wait for.
//
// The handler does only what is safe inside a signal handler: it records the
// signal in an atomic and writes one byte to a pipe. The program watches the
// pipe's read end from its own loop (a socket notifier in the window) or
// lets a thread of this class wake the main thread's waits (the command
// line tool, whose waits go through MainThread::WaitServing). The handler
// runs once: a second signal of the kind ends the process as if none was
// installed, so a program that does not end can still be ended.
#include <csignal>
#include <thread>

namespace vexa::platform {

class TQuitSignals {
public:
    // Installs the handlers; the previous ones come back in the destructor.
    // One object at a time in a process.
    TQuitSignals();
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

    // Readable once a signal came; -1 when the pipe could not be made.
    int Fd() const;
    // The signal that came (SIGINT, SIGTERM), 0 before any.
    static int Received();
    // Starts a thread that calls MainThread::NotifyWaiters when a signal
    // comes, so a wait whose condition reads Received() ends at once.
    void WakeMainThreadWaiters();

private:
    struct sigaction previous_[2]{};  // of SIGINT and SIGTERM
    int stop_[2] = {-1, -1};          // tells the waking thread to end
    std::thread waker_;
};

}  // namespace vexa::platform
