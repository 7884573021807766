// What the commands share: number checks, unknown arguments and the log
// relay on standard error.
#include "cli/cli.h"

#include "media/ffmpeg_logger.h"

#include <cstdio>
#include <cstdlib>

namespace vexa::cli {

int ParseInt(const std::string& text, const char* option, int lo, int hi)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi)
        throw UsageError{std::string(option) + " takes a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi)};
    return static_cast<int>(v);
}

std::vector<std::string> Unexpected(const CLI::App& command)
{
    std::vector<std::string> words = command.remaining();
    std::erase(words, "--");
    return words;
}

void RejectUnknownOptions(const CLI::App& command, const std::string& prefix)
{
    const std::vector<std::string> words = Unexpected(command);
    if (!words.empty())
        throw UsageError{prefix + "unknown option '" + words.front() +
                         "' (put file names that begin with '-' after '--')"};
}

void AddSingleOption(CLI::App& cmd, const char* name, std::string& value, const char* help, const char* type)
{
    cmd.add_option(name, value, help)->type_name(type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void SetupLogging(const std::string& level)
{
    TFFLogger& logger = TFFLogger::Instance();
    try {
        logger.OptLogLevel(level);
    } catch (const std::exception&) {
        throw UsageError{"bad log level '" + level + "'"};
    }
    // Lines go straight to standard error from whichever thread logs.
    logger.SetTriggerEventInMainThread(false);
    // The relay passes verbose lines at every level but quiet; a terminal
    // user asked for a level, so hold to it. A task's failure is logged at
    // the quiet level and shown again in its end line: once is enough.
    logger.SetOnLog([&logger](void*, uint32_t, TLogLevel lvl, const std::string& msg) {
        const TLogLevel level = logger.LogLevel();
        if (lvl <= level && (lvl != llQuiet || level >= llVerbose))
            std::fprintf(stderr, "[%s] %s\n", LogLevelName(lvl), msg.c_str());
    });
}

}  // namespace vexa::cli
