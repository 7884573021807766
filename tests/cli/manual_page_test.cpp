#include "cli/cli.h"
#include "cli/manual_page.h"

#include "build_info.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>

namespace {

using vexa::cli::ManualPage;
using vexa::cli::RoffText;

vexa::cli::TManualFacts Facts()
{
    return {"2026-12-13", "9.8.7", "convert things"};
}

// What groff says about a page, warnings included; empty when groff is not
// installed.
std::string GroffWarnings(const std::string& page, bool& ran)
{
    const std::string file = std::string(VEXA_TEST_BINARY_DIR) + "/manual-test.1";
    std::ofstream(file, std::ios::binary) << page;
    FILE* p = ::popen(("groff -man -Tutf8 -K utf8 -ww -z '" + file + "' 2>&1").c_str(), "r");
    std::string out;
    std::array<char, 1024> buf{};
    for (size_t n; p && (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
        out.append(buf.data(), n);
    const int status = p ? ::pclose(p) : -1;
    ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    return ran ? out : std::string();
}

}  // namespace

// Text reaches groff as text: no escape, request or hyphen of its own.
TEST(ManualPage, TextIsEscapedForGroff)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain words", "plain words"},
        {"--preset KEY", "\\-\\-preset KEY"},
        {"shows as \\ufffd", "shows as \\eufffd"},
        {".starts a request", "\\&.starts a request"},
        {"'starts one too", "\\&'starts one too"},
        {"mid . and ' stay", "mid . and ' stay"},
        {"~/Vexa视频软件/输出", "~/Vexa视频软件/输出"},
    };
    for (const auto& [text, roff] : cases)
        EXPECT_EQ(RoffText(text), roff) << text;
}

// The page of the real command line names every command and every option a
// user can give, with its value's name, and groff reads it without a warning.
TEST(ManualPage, CoversTheWholeCommandLine)
{
    CLI::App app("", "vexa-cli");
    vexa::cli::DeclareCommandLine(app);
    const std::string page = ManualPage(app, Facts());
    EXPECT_EQ(page.rfind(".TH \"VEXA\\-CLI\" 1 \"2026\\-12\\-13\" \"Vexa 9.8.7\"", 0), 0u) << page.substr(0, 80);
    EXPECT_NE(page.find(".SH NAME\nvexa\\-cli \\- convert things\n"), std::string::npos);
    EXPECT_NE(page.find("\\fB\\-\\-version\\fR"), std::string::npos);
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        EXPECT_NE(page.find(".SS \"vexa\\-cli " + command->get_name() + "\""), std::string::npos)
            << command->get_name();
        for (const CLI::Option* option : command->get_options()) {
            if (option == command->get_help_ptr())
                continue;
            const std::string name = option->get_positional() ? option->get_name(true) : option->get_lnames().front();
            const std::string shown = option->get_positional() ? "\\fI" + name : "\\fB" + RoffText("--" + name);
            EXPECT_NE(page.find(shown), std::string::npos) << command->get_name() << " " << name;
        }
    }
    bool ran = false;
    const std::string warnings = GroffWarnings(page, ran);
    if (!ran)
        GTEST_SKIP() << "groff is not installed";
    EXPECT_EQ(warnings, "");
}
