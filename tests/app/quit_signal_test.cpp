// The real application ends cleanly on SIGTERM and SIGINT: its windows
// close as if the user closed them, also while it waits for a pipe given on
// its command line that never delivers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Whether process `pid` has `path` open.
bool HasOpen(pid_t pid, const std::string& path)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        char target[4096];
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == path)
            found = true;
    }
    ::closedir(d);
    return found;
}

struct QuitCase {
    const char* name;
    int sig;
};

class AppQuitSignal : public testing::TestWithParam<QuitCase> {};

TEST_P(AppQuitSignal, EndsTheApplicationWhileItWaitsForAPipe)
{
    const QuitCase c = GetParam();
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / (std::string("quit-") + c.name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    const std::string fifo = (dir / "stalled.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: whatever opens the pipe waits for good.
    const int hold = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);

    std::vector<std::string> args = {VEXA_APP_BINARY,         "--settings", (dir / "option.ini").string(), "--home",
                                     (dir / "home").string(), fifo};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string platform = "QT_QPA_PLATFORM=offscreen";
    std::string audio = "SDL_AUDIODRIVER=dummy";
    std::string home = "HOME=" + (dir / "home").string();
    std::vector<char*> envp = {platform.data(), audio.data(), home.data()};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0 && std::string(*e).rfind("HOME=", 0) != 0)
            envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, VEXA_APP_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The file of the command line is being added once the pipe is open.
    const auto ready = Clock::now() + std::chrono::seconds(30);
    while (!HasOpen(pid, fifo) && Clock::now() < ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(HasOpen(pid, fifo));

    ASSERT_EQ(::kill(pid, c.sig), 0);
    const auto sent = Clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - sent < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the application still ran 2 s after the signal";
    } else {
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::close(hold);
}

INSTANTIATE_TEST_SUITE_P(Signals, AppQuitSignal, testing::Values(QuitCase{"Term", SIGTERM}, QuitCase{"Int", SIGINT}),
                         [](const testing::TestParamInfo<QuitCase>& i) { return std::string(i.param.name); });

}  // namespace
