/*
 * Probes one add command's files on a worker thread in the order given and queues each result
 * under a lock until the window's thread takes it with Next. The worker gets its own shared_ptr to
 * the state. If the destructor detaches the worker, the files, the queue and the flags stay valid
 * until the worker's last use of them.
 */
#include "app/add_prober.h"

#include <chrono>

namespace vexa::app {

namespace {

// How long closing waits for a probe under way before leaving it behind.
constexpr auto kProbeEndWait = std::chrono::seconds(2);

}  // namespace

TAddProber::TAddProber(std::vector<std::string> files) : state_(std::make_shared<TState>(std::move(files)))
{
    worker_ = std::thread([state = state_] { Run(state); });
}

TAddProber::~TAddProber()
{
    // Stop is set before the wait so the worker leaves its loop once the file it is probing is
    // done.
    state_->stop = true;
    bool done = false;
    {
        std::unique_lock<std::mutex> g(state_->lock);
        // The predicate guards against spurious wake-ups, and done is read under the same lock the
        // worker uses to set it.
        done = state_->ended.wait_for(g, kProbeEndWait, [this] { return state_->done; });
    }
    if (done)
        worker_.join();
    else
        worker_.detach();
}

void TAddProber::Run(const std::shared_ptr<TState>& state)
{
    for (const std::string& file : state->files) {
        if (state->stop)
            break;
        TProbedInput probed;
        // Every file gives exactly one result, with any exception turned into Error, so results
        // stay in step with files and File(i) matches the i-th result.
        try {
            probed = ProbeInput(file);
        } catch (const std::exception& e) {
            probed.Error = e.what();
        } catch (...) {
            probed.Error = "probe failed";
        }
        const std::lock_guard hold(state->lock);
        state->ready.push_back(std::move(probed));
    }
    const std::lock_guard hold(state->lock);
    state->done = true;
    state->ended.notify_all();
}

std::optional<TProbedInput> TAddProber::Next()
{
    const std::lock_guard hold(state_->lock);
    // nullopt means no result is ready yet, not that probing has ended.
    if (state_->ready.empty())
        return std::nullopt;
    TProbedInput next = std::move(state_->ready.front());
    state_->ready.pop_front();
    return next;
}

}  // namespace vexa::app
