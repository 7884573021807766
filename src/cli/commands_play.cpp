// vexa-cli play: plays a file with the player component, in a plain SDL
// window or, with --no-video, without one.
#include "cli/cli.h"
#include "cli/console.h"
#include "media/ffmpeg_loader.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/quit_signals.h"
#include "player/ff_player.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace vexa::cli {

namespace {

struct TPlayArgs {
    std::string file;
    bool noVideo = false;
    bool noAudio = false;
    bool json = false;
    double seek = -1;
    std::string logLevel = "error";
};

// The option texts of play that are checked after parsing.
struct TPlayTexts {
    std::string seek;
};

void DeclarePlayArgs(CLI::App& cmd, TPlayArgs& a, TPlayTexts& t)
{
    cmd.add_flag("--no-video", a.noVideo, "no window: sound only (pictures are not shown)");
    cmd.add_flag("--no-audio", a.noAudio, "sound to SDL's silent driver instead of the sound card");
    AddSingleOption(cmd, "--seek", t.seek, "start at this time", "SECONDS");
    cmd.add_flag("--json", a.json, "one JSON object per state and position event");
    AddSingleOption(cmd, "--log-level", a.logLevel, "as for convert (default error)", "LEVEL");
    cmd.add_option("FILE", a.file, "the file")->type_name("");
    cmd.footer("play exits 0 at the file's end (or when its window is closed), 1 when the\n"
               "file cannot be played or Ctrl-C (or SIGTERM) stopped it.");
}

void CheckPlayArgs(const CLI::App& cmd, TPlayArgs& a, const TPlayTexts& t)
{
    // What is left over is an unknown option or a second file.
    if (const std::vector<std::string> words = Unexpected(cmd); !words.empty()) {
        const std::string& word = words.front();
        throw UsageError{word.size() > 1 && word[0] == '-' ? "unknown option '" + word + "'" : "play takes one file"};
    }
    if (cmd.count("--seek")) {
        char* end = nullptr;
        errno = 0;
        a.seek = std::strtod(t.seek.c_str(), &end);
        if (t.seek.empty() || *end != '\0' || errno != 0 || a.seek < 0)
            throw UsageError{"--seek wants seconds from the start, not '" + t.seek + "'"};
    }
    if (a.file.empty())
        throw UsageError{"play needs a file"};
}

int RunPlay(const TPlayArgs& a)
{
    SetupLogging(a.logLevel);
    // Without a sound card (or when asked) the sound still drives the
    // clock, through SDL's silent driver.
    if (a.noAudio)
        setenv("SDL_AUDIODRIVER", "dummy", 1);

    if (!a.noVideo && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "vexa-cli: no display to show the pictures on; use --no-video\n");
        return kExitFailed;
    }

    TFFPlayer player;
    if (!player.AVLibLoaded() && !player.LoadAVLib(platform::LibraryFolder())) {
        std::fprintf(stderr, "vexa-cli: %s\n", player.LastErrMsg().c_str());
        return kExitFailed;
    }
    player.SetDisableDisplay(a.noVideo);
    if (a.seek >= 0)
        player.Options().start_time = static_cast<int64_t>(a.seek * 1000000.0);

    // Ctrl-C and SIGTERM end the playback at any moment, an open that waits
    // for a pipe included: the open goes on by itself (Open does not wait
    // for it), and this thread waits for the end or a signal.
    platform::TQuitSignals signals;
    signals.WakeMainThreadWaiters();
    player.SetOpenWaitLimit(0);

    int64_t duration = -1;
    std::atomic<bool> ended{false};
    player.OnFileOpen = [&](TCustomPlayer*, int64_t d, int, int, int&, int&) {
        duration = d;
        if (a.json)
            PrintPlayOpen(a.file, duration / 1000000.0);
    };
    player.OnState = [&](TCustomPlayer*, TPlayState state) {
        if (a.json)
            PrintPlayState(PlayStateName(state));
        if (state == psEnd || state == psStop)
            ended.store(true);
        std::fflush(stdout);
    };
    if (a.json) {
        player.OnPosition = [&](TCustomPlayer*, int64_t pts) {
            PrintPlayPosition(pts / 1000000.0, duration / 1000000.0);
            std::fflush(stdout);
        };
    }

    auto failed = [&](std::string msg) {
        if (msg.find(a.file) == std::string::npos)
            msg = a.file + ": " + msg;
        std::fprintf(stderr, "vexa-cli: %s\n", msg.c_str());
        return kExitFailed;
    };
    if (!player.Open(a.file, nullptr, false))
        return failed(player.LastErrMsg());
    auto done = [&] { return ended.load() || platform::TQuitSignals::Received() != 0; };
    while (!done())
        platform::MainThread::WaitServing(done, std::chrono::seconds(1));
    // The end, or the user closed the window: done. A signal: stopped.
    const bool interrupted = platform::TQuitSignals::Received() != 0 && player.PlayState() != psEnd;
    player.Stop(true);
    if (const std::string error = player.StopError(); !error.empty())
        return failed(error);
    return interrupted ? kExitFailed : kExitOk;
}

}  // namespace

TCommandRun AddPlayCommand(CLI::App& cli)
{
    return AddCommand(cli, "play", "play a file (window \"FFPlayer\"; ends at its end)", DeclarePlayArgs, CheckPlayArgs,
                      RunPlay);
}

}  // namespace vexa::cli
