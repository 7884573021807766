// The real application ends cleanly on SIGTERM and SIGINT: its windows
// close as if the user closed them, without a question nobody is there to
// answer, also when its command line names a pipe that never delivers
// (which the adding refuses without opening it).
#include "child_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct QuitCase {
    const char* name;
    int sig;
};

class AppQuitSignal : public testing::TestWithParam<QuitCase> {};

TEST_P(AppQuitSignal, EndsTheApplicationGivenAStalledPipe)
{
    const QuitCase c = GetParam();
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / (std::string("quit-") + c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    const std::string fifo = (dir / "stalled.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: whatever opens the pipe waits for good.
    const int hold = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);

    const std::string home = (dir / "home").string();
    // Beside the pipe a clip, which becomes a job: closing with a job in
    // the list would ask whether to keep it, and nobody answers a signal.
    const std::string clip = std::string(VEXA_TEST_MEDIA_DIR) + "/av.mp4";
    const pid_t pid = vexa::test::SpawnQuiet(
        {VEXA_APP_BINARY, "--settings", (dir / "option.ini").string(), "--home", home, fifo, clip},
        {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy", "HOME=" + home});
    ASSERT_GT(pid, 0);
    // The list saved names the clip once its job is in; the adding never
    // opens the pipe.
    const std::filesystem::path marker = dir / "joblist.open";
    const std::filesystem::path list = dir / "joblist.json";
    const auto listed = [&list] {
        std::ifstream in(list);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("av.mp4") != std::string::npos;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!listed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(listed());
    EXPECT_FALSE(vexa::test::HasOpen(pid, fifo));

    ASSERT_EQ(::kill(pid, c.sig), 0);
    const std::optional<int> status = vexa::test::WaitEnded(pid, 2s);
    ASSERT_TRUE(status) << "the application still ran 2 s after the signal";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Kept for the next start, as a clean end keeps it.
    EXPECT_TRUE(listed());
    EXPECT_FALSE(std::filesystem::exists(marker));
    ::close(hold);
}

INSTANTIATE_TEST_SUITE_P(Signals, AppQuitSignal, testing::Values(QuitCase{"Term", SIGTERM}, QuitCase{"Int", SIGINT}),
                         [](const testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

}  // namespace
