/*
 * Checks the vexa-cli binary's information commands (presets, probe, help, version) and its option
 * parsing by running it through a shell and searching what it printed, and checks the JsonString
 * escaper by calling it directly. RunCli merges standard error into standard output, so each check
 * searches one string for both kinds of message. Going by these expectations, exit status 0 means
 * success, 1 means a file failed and 2 means a usage error.
 */
#include "cli/cli.h"
#include "cli/console.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// status stays -1 when the shell cannot be started or the child does not exit normally, so a crash
// never matches an expected 0, 1 or 2.
struct Result {
    int status;
    std::string out;  // standard output and standard error together
};

Result RunCli(const std::string& args)
{
    // Only the binary path is quoted here; args goes to the shell as it is, so callers quote file
    // names themselves, as the probe tests do with '...'.
    const std::string cmd = std::string("'") + VEXA_CLI + "' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    Result r{-1, {}};
    if (!p)
        return r;
    std::array<char, 4096> buf{};
    size_t n;
    // Reading to end of file before pclose keeps a child with a lot of output from blocking on a
    // full pipe while pclose waits for it.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    const int raw = ::pclose(p);
    // pclose returns a wait status; a child ended by a signal is reported as -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

const std::string kMedia = VEXA_TEST_MEDIA_DIR;

}  // namespace

TEST(CliInfo, PresetsListsKeysAndTitles)
{
    const Result all = RunCli("presets");
    EXPECT_EQ(all.status, 0);
    EXPECT_NE(all.out.find("1 常用视频"), std::string::npos);
    // The leading blanks and the two blanks after the key are part of the match, so any change in
    // the row layout fails this check.
    EXPECT_NE(all.out.find("   200  MP3 - MPEG Layer-3音频格式(*.mp3)"), std::string::npos);
    const Result one = RunCli("presets --category 2");
    EXPECT_EQ(one.status, 0);
    // With --category 2 only that category is printed, so the heading of category 1 must be
    // absent.
    EXPECT_EQ(one.out.find("1 常用视频"), std::string::npos);
    EXPECT_NE(one.out.find("2 常用音频"), std::string::npos);
}

TEST(CliInfo, ProbeDescribesFilesAndReportsBadOnes)
{
    const Result good = RunCli("probe '" + kMedia + "/中文视频文件.mp4'");
    EXPECT_EQ(good.status, 0) << good.out;
    EXPECT_NE(good.out.find("Duration: 00:00:02.000"), std::string::npos) << good.out;
    EXPECT_EQ(good.out.find('\r'), std::string::npos);

    // One good, one unreadable and one missing file: the run exits 1, yet the good file is still
    // described, so probe carries on past a failing file.
    const Result bad = RunCli("probe '" + kMedia + "/av.avi' '" + kMedia + "/random.avi' /no/such/file.mp4");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("Format Name: avi"), std::string::npos);  // the good file is still described
    EXPECT_NE(bad.out.find("vexa-cli: " + kMedia + "/random.avi: "), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("/no/such/file.mp4"), std::string::npos);
}

TEST(CliInfo, ProbeShowsHowAVideoIsTurned)
{
    const Result phone = RunCli("probe '" + kMedia + "/phone_portrait.mp4'");
    EXPECT_EQ(phone.status, 0) << phone.out;
    EXPECT_NE(phone.out.find("Video: h264"), std::string::npos) << phone.out;
    EXPECT_NE(phone.out.find(", Rotation: 90"), std::string::npos) << phone.out;
}

TEST(CliInfo, UsageErrorsExitWithTwo)
{
    // These are no command, an unknown command, an out-of-range category, a category that is not a
    // number, probe without a file, an unknown option and a bad log level; each must exit 2.
    const char* cases[] = {"",      "frobnicate",          "presets --category 36",       "presets --category x",
                           "probe", "probe --bogus a.mp4", "probe --log-level loud a.mp4"};
    for (const char* args : cases) {
        const Result r = RunCli(args);
        EXPECT_EQ(r.status, 2) << args << ": " << r.out;
    }
    EXPECT_EQ(RunCli("--help").status, 0);
}

// A value may follow its option after "=" too; the last of two counts; a
// missing value is named; the help is made from the declared options.
TEST(CliInfo, OptionValuesAndHelp)
{
    const Result one = RunCli("presets --category=2");
    EXPECT_EQ(one.status, 0) << one.out;
    EXPECT_EQ(one.out.find("1 常用视频"), std::string::npos);
    EXPECT_NE(one.out.find("2 常用音频"), std::string::npos);

    // Messages are matched as substrings. In "--preset 150 --preset 9999" the error is about the
    // range, not the unknown key 150, which shows that the last value counts.
    const struct {
        const char* args;
        const char* message;
    } errors[] = {
        {"convert --preset=150 a.mp4", "vexa-cli: unknown preset key 150"},
        {"convert --preset 150 --preset 9999 a.mp4", "vexa-cli: --preset takes a number from 100 to 3599"},
        {"convert a.mp4 --preset", "vexa-cli: --preset needs a value\nTry 'vexa-cli --help'.\n"},
        {"play --seek", "vexa-cli: --seek needs a value"},
        {"convert --bogus=1 a.mp4", "vexa-cli: convert: unknown option '--bogus=1'"},
        {"play a.mp4 b.mp4", "vexa-cli: play takes one file"},
    };
    for (const auto& e : errors) {
        const Result r = RunCli(e.args);
        EXPECT_EQ(r.status, 2) << e.args;
        EXPECT_NE(r.out.find(e.message), std::string::npos) << e.args << ": " << r.out;
    }

    // The whole help lists every command's options; a command's help its own
    // options and notes, and nothing of the others.
    const Result all = RunCli("--help");
    EXPECT_EQ(all.status, 0);
    for (const char* option : {"--category", "--log-level", "--samplerate", "--overwrite", "--no-video", "--seek"})
        EXPECT_NE(all.out.find(option), std::string::npos) << option;
    const Result convert = RunCli("convert --help");
    EXPECT_EQ(convert.status, 0);
    EXPECT_NE(convert.out.find("--preset KEY"), std::string::npos) << convert.out;
    EXPECT_NE(convert.out.find("\"keep\""), std::string::npos) << convert.out;
    EXPECT_EQ(convert.out.find("--no-video"), std::string::npos) << convert.out;
    // An empty command line is a usage error, while the help command succeeds.
    EXPECT_EQ(RunCli("").status, 2);
    EXPECT_EQ(RunCli("help").status, 0);

    const Result version = RunCli("--version");
    EXPECT_EQ(version.status, 0);
    // The output must be exactly the version line and a newline, and since out also holds standard
    // error, nothing may be printed there either.
    EXPECT_EQ(version.out, vexa::cli::VersionLine() + "\n");
    EXPECT_NE(all.out.find("--version"), std::string::npos);
}

// JSON text is Unicode; a file name is bytes. Well-formed UTF-8 passes, every
// other byte becomes U+FFFD, control characters are escaped.
TEST(CliJson, StringsAreValidJsonForAnyBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain.mp4", "\"plain.mp4\""},
        {"中文 名.mp4", "\"中文 名.mp4\""},
        {"\xf0\x9f\x8e\xac", "\"\xf0\x9f\x8e\xac\""},  // four bytes, well formed
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\t\n\r\x01\x1f\x7f", "\"\\t\\n\\r\\u0001\\u001f\\u007f\""},
        {"bad\xff.mp4", "\"bad\\ufffd.mp4\""},
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                        // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},             // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // beyond U+10FFFF
        {"\xe4\xb8", "\"\\ufffd\\ufffd\""},                        // cut short at the end
        {"\xe4\xb8x", "\"\\ufffd\\ufffdx\""},                      // cut short before a letter
        {"\x80\xbf", "\"\\ufffd\\ufffd\""},                        // stray continuation bytes
    };
    // On failure the raw input bytes are printed, to name the case.
    for (const auto& [bytes, json] : cases)
        EXPECT_EQ(vexa::cli::JsonString(bytes), json) << bytes;
}
