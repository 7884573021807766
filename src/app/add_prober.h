#pragma once
// The probing half of adding, on a worker thread: the files of one add
// command are probed in the order they are taken, and each result waits in
// order until the window takes it. The window's thread only sets up the
// check task and the output of each file, one at a time between its events.
#include "jobs/job_adder.h"

#include <atomic>
#include <deque>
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
    // Stops after the file being probed and waits for the worker.
    ~TAddProber();
    TAddProber(const TAddProber&) = delete;
    TAddProber& operator=(const TAddProber&) = delete;

    int Count() const { return static_cast<int>(files_.size()); }
    const std::string& File(int index) const { return files_[static_cast<size_t>(index)]; }
    // The next result in order, when it is ready.
    std::optional<TProbedInput> Next();
    void Cancel() { stop_ = true; }

private:
    void Run();

    const std::vector<std::string> files_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;  // guards ready_
    std::deque<TProbedInput> ready_;
    std::thread worker_;
};

}  // namespace vexa::app
