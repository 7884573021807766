// vexa-cli: the converter without a window, for servers, scripts and SSH.
#include "cli/cli.h"

#include "platform/main_thread.h"

#include <clocale>
#include <cstdio>
#include <malloc.h>
#include <map>

namespace {

// The parser says "--preset: 1 required TEXT missing" when an option's value
// is missing; the converter has always said "--preset needs a value".
std::string UsageText(const CLI::ParseError& e)
{
    const std::string text = e.what();
    const size_t colon = text.find(": ");
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && colon != std::string::npos &&
        text.compare(text.size() - 8, 8, " missing") == 0)
        return text.substr(0, colon) + " needs a value";
    return text;
}

}  // namespace

int main(int argc, char* argv[])
{
    namespace cli = vexa::cli;
    std::setlocale(LC_ALL, "");
    vexa::platform::MainThread::SetCurrentAsMain();
    // Each stage of a conversion allocates its frames on a thread of its
    // own; with an arena for every such thread a long batch's memory keeps
    // growing in the gaps between them. A few arenas serve two cores.
    mallopt(M_ARENA_MAX, 4);

    CLI::App app("", "vexa-cli");
    const std::map<std::string, cli::TCommandRun> commands = cli::DeclareCommandLine(app);

    const std::string first = argc > 1 ? argv[1] : "";
    if (argc < 2 || first == "help") {
        // Without a command the help goes where errors go.
        std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), argc < 2 ? stderr : stdout);
        return argc < 2 ? cli::kExitUsage : cli::kExitOk;
    }
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            // The top's help shows every command's options; a command's
            // help shows its own.
            const bool top = app.get_subcommands().empty();
            std::fputs(app.help("", top ? CLI::AppFormatMode::All : CLI::AppFormatMode::Normal).c_str(), stdout);
            return cli::kExitOk;
        } catch (const CLI::CallForVersion& e) {
            std::printf("%s\n", e.what());
            return cli::kExitOk;
        } catch (const CLI::ParseError& e) {
            throw cli::UsageError{UsageText(e)};
        }
        if (app.get_subcommands().empty()) {
            const std::vector<std::string> words = cli::Unexpected(app);
            throw cli::UsageError{"unknown command '" + (words.empty() ? std::string() : words.front()) + "'"};
        }
        return commands.at(app.get_subcommands().front()->get_name())();
    } catch (const cli::UsageError& e) {
        std::fprintf(stderr, "vexa-cli: %s\nTry 'vexa-cli --help'.\n", e.text.c_str());
        return cli::kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vexa-cli: %s\n", e.what());
        return cli::kExitFailed;
    }
}
