/*
 * Answers "--version" and "--help" from the command line before any window exists. It returns 0
 * once one has been printed, and -1 when neither was asked for.
 */
#include "app/info_request.h"

#include "build_info.h"

#include <string_view>

namespace vexa::app {

namespace {

// The usage text is printed unchanged. The paths it names are only described, never read here.
constexpr char kUsage[] = "Usage: vexa [FILE|FOLDER]...\n"
                          "Opens the window of Vexa全能视频格式转换器. The files given, and the files of the\n"
                          "folders given (not of their sub-folders), are added to the job list.\n"
                          "\n"
                          "  --help     print this help and exit\n"
                          "  --version  print the version and exit\n"
                          "\n"
                          "An installed program keeps its settings in $XDG_CONFIG_HOME/vexa/option.ini\n"
                          "(~/.config/vexa/option.ini). vexa-cli converts without a window.\n";

}  // namespace

int AnswerInfoRequest(int argc, char* argv[], std::FILE* out)
{
    // The scan stops at "--", and the first of the two options wins. For example, "a.mp4 --help
    // --version" prints only the usage, while "-- --help" prints nothing.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            break;
        if (arg == "--version") {
            std::fprintf(out, "vexa %s\n", kVersion);
            return 0;
        }
        if (arg == "--help") {
            std::fputs(kUsage, out);
            return 0;
        }
    }
    // -1 is never a valid exit status here, so the caller takes it to mean "go on and start the
    // program".
    return -1;
}

}  // namespace vexa::app
