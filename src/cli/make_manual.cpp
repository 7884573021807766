// Build step: writes vexa-cli's manual page from its declared command line.
//   make_cli_manual OUTPUT DATE VERSION
#include "cli/cli.h"
#include "cli/manual_page.h"

#include <cstdio>
#include <fstream>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_cli_manual OUTPUT DATE VERSION\n");
        return 2;
    }
    CLI::App app("", "vexa-cli");
    vexa::cli::DeclareCommandLine(app);
    const vexa::cli::TManualFacts facts{argv[2], argv[3], "convert video and audio files without a window"};
    std::ofstream out(argv[1], std::ios::binary);
    out << vexa::cli::ManualPage(app, facts);
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_cli_manual: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
