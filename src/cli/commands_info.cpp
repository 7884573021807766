// The two read-only commands: the preset list and the file description.
#include "catalogue/catalogue.h"
#include "cli/cli.h"
#include "media/av_probe.h"
#include "media/ffmpeg_loader.h"
#include "platform/paths.h"

#include <cstdio>
#include <memory>

namespace vexa::cli {
namespace {

// Prints every category when only is 0; otherwise only the category whose 1-based number equals
// only. Categories are numbered c + 1, so category 1 is index 0. Caption and Title are printed
// with a "%.*s" precision taken from size(), so no terminating NUL is needed.
int ListPresets(int only)
{
    const auto categories = catalogue::Categories();
    for (int c = 0; c < static_cast<int>(categories.size()); ++c) {
        if (only && only != c + 1)
            continue;
        std::printf("%d %.*s\n", c + 1, static_cast<int>(categories[c].Caption.size()), categories[c].Caption.data());
        for (const catalogue::TFormatItem& f : catalogue::FormatsOf(c))
            std::printf("  %4d  %.*s\n", f.Key, static_cast<int>(f.Title.size()), f.Title.data());
    }
    return kExitOk;
}

// Prints the loader's message when the probe's libraries do not load.
bool LoadProbeLibraries()
{
    std::string err;
    // On failure LoadAVLibSet leaves its reason in err, and that reason is the only text the user
    // sees.
    if (LoadAVLibSet(kProbeLibraries, platform::LibraryFolder(), err))
        return true;
    std::fprintf(stderr, "vexa-cli: %s\n", err.c_str());
    return false;
}

// The probe libraries are loaded once for the whole list. Each file then gets its own TAVProbe, so
// a file that fails does not stop the ones after it. The status becomes kExitFailed if any file
// fails.
int Describe(const std::vector<std::string>& files)
{
    if (!LoadProbeLibraries())
        return kExitFailed;
    int status = kExitOk;
    for (size_t i = 0; i < files.size(); ++i) {
        TAVProbe probe;
        if (!probe.LoadFile(files[i])) {
            const std::string& msg = probe.LastErrMsg();
            // The file name is added only when the probe's message does not already contain it, so
            // it is never printed twice.
            if (msg.find(files[i]) == std::string::npos)
                std::fprintf(stderr, "vexa-cli: %s: %s\n", files[i].c_str(), msg.c_str());
            else
                std::fprintf(stderr, "vexa-cli: %s\n", msg.c_str());
            status = kExitFailed;
            continue;
        }
        std::string text = probe.FileInfoText();
        // The description's lines end in CR LF; a terminal wants LF.
        std::string out;
        // Every CR is dropped, not only the one before each LF.
        for (char ch : text)
            if (ch != '\r')
                out += ch;
        std::fputs(out.c_str(), stdout);
        // A blank line goes between two descriptions, never after the last one.
        if (i + 1 < files.size())
            std::fputs("\n", stdout);
    }
    return status;
}

}  // namespace

TCommandRun AddPresetsCommand(CLI::App& cli)
{
    CLI::App* cmd = cli.add_subcommand("presets", "list the categories and formats with their keys");
    cmd->allow_extras();
    cmd->footer("Every format has a key: the hundreds name its category (1 to 35), the rest\n"
                "its place in the category.");
    // The option value is written during parsing, after this function has returned. Holding it in
    // a shared_ptr captured by the returned lambda keeps it alive until the command runs.
    auto category = std::make_shared<std::string>();
    AddSingleOption(*cmd, "--category", *category, "list category N only", "N");
    return [cmd, category] {
        if (const std::vector<std::string> words = Unexpected(*cmd); !words.empty())
            throw UsageError{"presets: unexpected '" + words.front() + "'"};
        // With "--category 3", only is 3 and ListPresets prints index 2 alone. Without the option,
        // only is 0 and every category is listed. Values outside 1 to kCategoryCount are left to
        // ParseInt to reject.
        const int only = cmd->count("--category") ? ParseInt(*category, "--category", 1, catalogue::kCategoryCount) : 0;
        return ListPresets(only);
    };
}

TCommandRun AddProbeCommand(CLI::App& cli)
{
    CLI::App* cmd = cli.add_subcommand("probe", "describe media files");
    cmd->allow_extras();
    struct TArgs {
        std::vector<std::string> files;
        std::string logLevel = "quiet";
    };
    // The shared_ptr serves the same purpose as in presets: the parser fills the fields that the
    // later lambda reads.
    auto a = std::make_shared<TArgs>();
    AddSingleOption(*cmd, "--log-level", a->logLevel, "quiet, panic, fatal, error, warning, info, verbose, debug",
                    "LEVEL");
    cmd->add_option("FILE", a->files, "the files (after --, names beginning with - too)")->type_name("");
    return [cmd, a] {
        // Unknown options are reported before the missing-file check, so a mistyped option is not
        // misreported as "no file given".
        RejectUnknownOptions(*cmd, "probe: ");
        if (a->files.empty())
            throw UsageError{"probe: no file given"};
        // Logging is set up before Describe, so the chosen level already applies while the
        // libraries load and the files open.
        SetupLogging(a->logLevel);
        return Describe(a->files);
    };
}

}  // namespace vexa::cli
