#include "app/add_prober.h"

namespace vexa::app {

TAddProber::TAddProber(std::vector<std::string> files) : files_(std::move(files))
{
    worker_ = std::thread([this] { Run(); });
}

TAddProber::~TAddProber()
{
    stop_ = true;
    worker_.join();
}

void TAddProber::Run()
{
    for (const std::string& file : files_) {
        if (stop_)
            return;
        TProbedInput probed;
        try {
            probed = ProbeInput(file);
        } catch (const std::exception& e) {
            probed.Error = e.what();
        } catch (...) {
            probed.Error = "probe failed";
        }
        const std::lock_guard hold(lock_);
        ready_.push_back(std::move(probed));
    }
}

std::optional<TProbedInput> TAddProber::Next()
{
    const std::lock_guard hold(lock_);
    if (ready_.empty())
        return std::nullopt;
    TProbedInput next = std::move(ready_.front());
    ready_.pop_front();
    return next;
}

}  // namespace vexa::app
