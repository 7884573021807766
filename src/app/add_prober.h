#pragma once
// The probing half of adding, on a worker thread: the files of one add
// command are probed in the order they are taken, and each result waits in
// order until the window takes it. The window's thread only sets up the
// check task and the output of each file, one at a time between its events.
#include "jobs/job_adder.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexa::app {

class TAddProber {
public:
    // The media libraries must be loaded.
    explicit TAddProber(std::vector<std::string> files);
    // Stops after the file being probed and waits for the worker a moment:
    // a read from a stalled share may never return, and the window must
    // not wait for it, so the worker is then left to end on its own.
    ~TAddProber();
    TAddProber(const TAddProber&) = delete;
    TAddProber& operator=(const TAddProber&) = delete;

    int Count() const { return static_cast<int>(state_->files.size()); }
    const std::string& File(int index) const { return state_->files[static_cast<size_t>(index)]; }
    // The next result in order, when it is ready.
    std::optional<TProbedInput> Next();
    void Cancel() { state_->stop = true; }

private:
    // Shared with the worker, which may outlive the prober.
    struct TState {
        explicit TState(std::vector<std::string> names) : files(std::move(names)) {}
        const std::vector<std::string> files;
        std::atomic<bool> stop{false};
        std::mutex lock;  // guards ready and done
        std::condition_variable ended;
        std::deque<TProbedInput> ready;
        bool done = false;
    };
    static void Run(const std::shared_ptr<TState>& state);

    std::shared_ptr<TState> state_;
    std::thread worker_;
};

}  // namespace vexa::app
