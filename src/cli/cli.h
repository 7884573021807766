#pragma once
// The headless converter's commands. Each declares its options on a
// sub-application of the argument parser and hands back the action that runs
// once the arguments are parsed; the action returns the process exit status:
// 0 success, 1 a file or job failed, 2 a usage error.
#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexa::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A usage error: reported as "vexa-cli: <text>" plus a hint, exit status 2.
struct UsageError {
    std::string text;
};

using TCommandRun = std::function<int()>;

// Declares the program's description, footer, --version and every command
// on app (named "vexa-cli"); hands back each command's action by name.
std::map<std::string, TCommandRun> DeclareCommandLine(CLI::App& app);
// "vexa-cli <version>", as --version prints it.
std::string VersionLine();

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

// A command whose options land in two records: the arguments the command
// runs on and the texts that are checked (into the arguments) only after
// parsing, so that a bad value gets the converter's own message.
template <typename TArgs, typename TTexts>
TCommandRun AddCommand(CLI::App& cli, const char* name, const char* description,
                       void (*declare)(CLI::App&, TArgs&, TTexts&),
                       void (*check)(const CLI::App&, TArgs&, const TTexts&), int (*run)(const TArgs&))
{
    CLI::App* cmd = cli.add_subcommand(name, description);
    cmd->allow_extras();  // unknown words are reported by check, in our words
    auto args = std::make_shared<TArgs>();
    auto texts = std::make_shared<TTexts>();
    declare(*cmd, *args, *texts);
    return [cmd, args, texts, check, run] {
        check(*cmd, *args, *texts);
        return run(*args);
    };
}

// An option taking one value; given twice, the last one counts, as it always
// has.
void AddSingleOption(CLI::App& cmd, const char* name, std::string& value, const char* help, const char* type);

// Routes the log relay to standard error at the given level ("quiet" ...
// "debug" or a number); raises UsageError for a bad level.
void SetupLogging(const std::string& level);

}  // namespace vexa::cli
