/*
 * Shared helpers for the engine tests: loading the engine's libraries, finding test media, making
 * fresh scratch folders, reading a file whole and capturing the log. LogCapture puts its own
 * handler on the logger for its lifetime and collects the messages under a lock; its destructor
 * sets the handler to none, so two captures alive at once would leave none after either ends.
 */
#include "engine_test_support.h"

#include "media/ffmpeg_loader.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vexa::test {

void LoadEngineLibraries()
{
    std::string err;
    if (!LoadAVLibSet(kEngineLibraries, platform::LibraryFolder(), err))
        throw Error(err);
}

std::string Media(const std::string& name)
{
    return std::string(VEXA_TEST_MEDIA_DIR) + "/" + name;
}

std::string ScratchDir(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "engine-scratch" / name;
    // Removing first clears what an earlier run left, so a test never sees old outputs;
    // create_directories also makes missing parents.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

LogCapture::LogCapture()
{
    TFFLogger& logger = TFFLogger::Instance();
    // Log events are raised on the thread that logs, so lines arrive without the main thread
    // having to serve them.
    logger.SetTriggerEventInMainThread(false);
    logger.SetOnLog([this](void*, uint32_t, TLogLevel, const std::string& msg) {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back(msg);
    });
}

LogCapture::~LogCapture()
{
    TFFLogger::Instance().SetOnLog(nullptr);
}

bool LogCapture::Contains(const std::string& text) const
{
    std::lock_guard<std::mutex> g(lock_);
    for (const std::string& l : lines_)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

// Only Error is caught, giving its message; a call that returns gives "<no error>", and any other
// exception passes through.
std::string ErrorOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace vexa::test
