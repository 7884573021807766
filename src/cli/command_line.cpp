// The whole command line of vexa-cli, declared once for the program and for
// the build step that writes its manual page.
#include "cli/cli.h"

#include "build_info.h"

namespace vexa::cli {

namespace {

constexpr char kFooter[] =
    "exit status: 0 every job finished (or its output existed with --skip-existing), 1 a job failed\n"
    "or was stopped, 2 usage error.\n"
    "Ctrl-C stops the run; a job it stops leaves no output, and a re-run with --skip-existing\n"
    "converts what is missing.";

}  // namespace

std::string VersionLine()
{
    return std::string("vexa-cli ") + kVersion;
}

std::map<std::string, TCommandRun> DeclareCommandLine(CLI::App& app)
{
    app.description("Vexa全能视频格式转换器 - command-line converter");
    app.require_subcommand(-1);  // at most one; a file named like a command stays a file
    app.allow_extras();          // unknown words are reported by main, in our words
    app.set_version_flag("--version", VersionLine(), "print the version and exit");
    std::map<std::string, TCommandRun> commands{
        {"presets", AddPresetsCommand(app)},
        {"probe", AddProbeCommand(app)},
        {"convert", AddConvertCommand(app)},
        {"play", AddPlayCommand(app)},
    };
    app.footer(kFooter);
    return commands;
}

}  // namespace vexa::cli
