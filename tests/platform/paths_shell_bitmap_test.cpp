/*
 * Checks the platform helpers: where the application, its data and its settings live, how path
 * strings split, how folder chains get made, how a recording shell logs actions, how bitmap rows
 * are laid out and how Format grows. The layout test builds real folder trees under the test
 * binary folder and pins HOME and XDG_CONFIG_HOME with a scoped guard that puts back their old
 * values, so each case sees a known environment.
 */
#include "platform/bitmap.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace vexa::platform;

TEST(Paths, ApplicationFolderHoldsTheTestBinary)
{
    const std::string folder = ApplicationFolder();
    EXPECT_TRUE(DirectoryExists(folder));
    EXPECT_EQ(LibraryFolder(), folder + "/LibAV");
}

TEST(Paths, NameParts)
{
    EXPECT_EQ(ExtractFileDir("/a/b/clip.avi"), "/a/b");
    EXPECT_EQ(ExtractFileName("/a/b/clip.avi"), "clip.avi");
    // The dot in the folder name b.d is not taken as the extension of a file name that has none.
    EXPECT_EQ(ExtractFileExt("/a/b.d/clip"), "");
    // Only the last dot counts, also in a name of non-ASCII characters.
    EXPECT_EQ(ExtractFileExt("/a/b/视频.片段.mp4"), ".mp4");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
}

TEST(Paths, ForceDirectoriesCreatesParents)
{
    const auto base = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "force";
    // Cleared first so that ForceDirectories has to create every level, not find them left from an
    // earlier run.
    std::filesystem::remove_all(base);
    const std::string deep = (base / "Vexa视频软件" / "输出").string();
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));  // already there
    EXPECT_FALSE(ForceDirectories("/proc/forbidden/x"));
}

namespace {

// Sets an environment variable for one scope (unset when value is empty).
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // A variable that was unset leaves old_ empty, so the destructor unsets it again rather
        // than setting it to an empty string.
        if (const char* old = std::getenv(name))
            old_ = old;
        Set(value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
    ~TScopedEnv() { Set(old_); }

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> old_;
};

// Creates the parent chain first, since the ofstream alone does not make missing folders.
void Touch(const std::filesystem::path& file)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

// A build or unpacked folder keeps its data and settings beside the
// executable; an installed one (bin beside share/vexa) finds its data in
// share/vexa and keeps its settings in the user's configuration folder, even
// where it could write beside itself (root and /usr/bin).
TEST(Paths, DataAndSettingsFollowTheLayout)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(VEXA_TEST_BINARY_DIR) / "layouts";
    fs::remove_all(base);
    const fs::path portable = base / "portable";
    Touch(portable / "sounds/ring001.wav");
    const fs::path prefix = base / "usr";
    fs::create_directories(prefix / "bin");
    Touch(prefix / "share/vexa/sounds/ring001.wav");
    const fs::path bare = base / "bare";  // no data anywhere
    fs::create_directories(bare);

    const TScopedEnv home("HOME", "/home/someone");
    // Each case gives the app folder, whether it counts as installed, the expected data file and
    // the expected settings folder; bare, with no data anywhere, still gets the data path beside
    // it, and the last folder, which does not exist, keeps its settings under XDG_CONFIG_HOME.
    const struct {
        fs::path app;
        bool installed;
        std::string chime;
        std::string settings;
    } cases[] = {
        {portable, false, (portable / "sounds/ring001.wav").string(), portable.string()},
        {prefix / "bin", true, (prefix / "share/vexa/sounds/ring001.wav").string(), "/cfg/vexa"},
        {bare, false, (bare / "sounds/ring001.wav").string(), bare.string()},
        {base / "gone", false, (base / "gone/sounds/ring001.wav").string(), "/cfg/vexa"},
    };
    for (const auto& c : cases) {
        // With XDG_CONFIG_HOME at /cfg, the settings that go to the configuration folder come to
        // /cfg/vexa.
        const TScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(IsInstalled(c.app.string()), c.installed) << c.app;
        EXPECT_EQ(DataFile(c.app.string(), "sounds/ring001.wav"), c.chime) << c.app;
        EXPECT_EQ(SettingsFolder(c.app.string()), c.settings) << c.app;
    }
    // A relative or empty XDG_CONFIG_HOME is ignored.
    for (const char* xdg : {"", "relative/cfg"}) {
        const TScopedEnv env("XDG_CONFIG_HOME", xdg);
        // With HOME at /home/someone, the settings fall back to its .config folder.
        EXPECT_EQ(SettingsFolder((prefix / "bin").string()), "/home/someone/.config/vexa") << xdg;
    }
}

TEST(Shell, RecordingShellRecordsAndIsInstallable)
{
    auto fake = std::make_unique<RecordingShell>();
    // rec borrows the object that the installed shell owns; it is read before
    // InstallShell(nullptr) replaces that shell.
    RecordingShell* rec = fake.get();
    InstallShell(std::move(fake));
    CurrentShell().OpenFolder("/out");
    CurrentShell().PlaySound("/app/sounds/ring001.wav");
    CurrentShell().Shutdown();
    const auto calls = rec->Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].action, "OpenFolder");
    EXPECT_EQ(calls[0].argument, "/out");
    EXPECT_EQ(calls[1].action, "PlaySound");
    EXPECT_EQ(calls[2].action, "Shutdown");
    InstallShell(nullptr);
}

TEST(Bitmap, RowsArePaddedAndPixelsAreBgr)
{
    Bitmap bmp(5, 2);
    EXPECT_EQ(bmp.Stride(), 16);  // 15 bytes rounded up to a multiple of 4
    // Five pixels of three bytes each: pixel 4 starts at byte 12 of its row, so blue 30 lands at
    // byte 12, green at 13 and red 10 at 14.
    bmp.SetPixel(4, 1, 10, 20, 30);
    EXPECT_EQ(bmp.ScanLine(1)[12], 30);  // blue first
    EXPECT_EQ(bmp.ScanLine(1)[14], 10);
    uint8_t r, g, b;
    bmp.GetPixel(4, 1, r, g, b);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
}

TEST(Error, FormatGrowsPastItsSmallBuffer)
{
    // 2000 characters is past the small buffer of the test's name, so the whole text proves the
    // buffer grew.
    const std::string long_text(2000, 'x');
    EXPECT_EQ(vexa::Format("%s-%d", long_text.c_str(), 7), long_text + "-7");
    EXPECT_THROW(vexa::RaiseFmt("Cannot %s while working.", "AddTask"), vexa::Error);
}
