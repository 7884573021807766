#pragma once
// Running vexa-cli from a test: its exit status and what it printed, with a
// signal sent on a line of its choice.
#include "media/av_probe.h"
#include "media_generator.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace vexa::clitest {

namespace fs = std::filesystem;

inline const std::string kMedia = VEXA_TEST_MEDIA_DIR;

struct CliRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;
    long maxRssKb = 0;  // the process's peak resident memory
};

// Starts vexa-cli with the arguments; calls onLine for each line of its
// standard output (it may return true to send Ctrl-C once).
inline CliRun Cli(const std::vector<std::string>& args, const std::function<bool(const std::string&)>& onLine = {},
                  int signal = SIGINT)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(::pipe(outPipe), 0);
    EXPECT_EQ(::pipe(errPipe), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, outPipe[0]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    std::vector<std::string> all{VEXA_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CliRun r;
    const int spawned = posix_spawn(&pid, VEXA_CLI, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0)
        return r;
    std::string pending;
    bool interrupted = false;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(outPipe[0], buf, sizeof buf)) > 0) {
        r.out.append(buf, static_cast<size_t>(n));
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (onLine && !interrupted && onLine(line)) {
                ::kill(pid, signal);
                interrupted = true;
            }
        }
    }
    while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(n));
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int raw = 0;
    rusage usage{};
    ::wait4(pid, &raw, 0, &usage);
    r.maxRssKb = usage.ru_maxrss;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return r;
}

inline fs::path Scratch(const std::string& name)
{
    const fs::path dir = fs::path(VEXA_TEST_BINARY_DIR) / "convert" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

inline int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Duration in seconds of what the probe reads, or -1.
inline double Seconds(const fs::path& file, std::string* format = nullptr)
{
    vexa::TAVProbe probe;
    if (!probe.LoadAVLib("") || !probe.LoadFile(file.string()))
        return -1;
    if (format)
        *format = probe.FormatName();
    return static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6;
}

// A 20-second 720p clip that takes a few seconds to convert, made once.
inline std::string LongSource()
{
    const fs::path src = fs::path(VEXA_TEST_BINARY_DIR) / "convert" / "long-source.avi";
    if (!fs::exists(src)) {
        // Tests run side by side: each makes its own and one name wins.
        fs::create_directories(src.parent_path());
        const fs::path made = src.string() + "." + std::to_string(::getpid()) + ".avi";
        vexa::testmedia::ClipSpec spec;
        spec.path = made.string();
        spec.videoCodec = "mpeg4";
        spec.audioCodec = "libmp3lame";
        spec.width = 1280;
        spec.height = 720;
        spec.seconds = 20;
        vexa::testmedia::MakeClip(spec);
        fs::rename(made, src);
    }
    return src.string();
}

}  // namespace vexa::clitest
