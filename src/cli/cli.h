#pragma once
// The headless converter's commands. Each declares its options on a
// sub-application of the argument parser and hands back the action that runs
// once the arguments are parsed; the action returns the process exit status:
// 0 success, 1 a file or job failed, 2 a usage error.
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vexa::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A usage error: reported as "vexa-cli: <text>" plus a hint, exit status 2.
struct UsageError {
    std::string text;
};

using TCommandRun = std::function<int()>;

TCommandRun AddPresetsCommand(CLI::App& cli);
TCommandRun AddProbeCommand(CLI::App& cli);
TCommandRun AddConvertCommand(CLI::App& cli);
TCommandRun AddPlayCommand(CLI::App& cli);

// A whole decimal number from lo to hi, or a UsageError naming the option.
int ParseInt(const std::string& text, const char* option, int lo, int hi);

// The arguments a command's parser did not take (unknown options, surplus
// values), in the order given; the "--" that ends the options is not one.
std::vector<std::string> Unexpected(const CLI::App& command);
// Raises "<prefix>unknown option '<arg>' (put file names that begin with '-'
// after '--')" for the first unexpected argument of a command.
void RejectUnknownOptions(const CLI::App& command, const std::string& prefix);

// Routes the log relay to standard error at the given level ("quiet" ...
// "debug" or a number); raises UsageError for a bad level.
void SetupLogging(const std::string& level);

}  // namespace vexa::cli
