// The real application in a real X server: it must come up at its size with
// its caption, and its Chinese captions must have glyphs.
#include "media/av_probe.h"
#include "media_generator.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <signal.h>
#include <sys/types.h>

namespace {

// Everything the program printed, for a failure's message, under a key no
// "name=value" line of the program can make.
const std::string kAllOutput = "(all output)";

// Runs the command and collects its "name=value" lines; `onLine` sees each
// value as it comes, while the program still runs.
std::map<std::string, std::string>
RunSmoke(const std::string& command,
         const std::function<void(const std::string& name, const std::string& value)>& onLine = {})
{
    std::map<std::string, std::string> values{{kAllOutput, ""}};
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return values;
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        values[kAllOutput] += text + "\n";
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        values[text.substr(0, eq)] = text.substr(eq + 1);
        if (onLine)
            onLine(text.substr(0, eq), text.substr(eq + 1));
    }
    values["rc"] = std::to_string(::pclose(out));
    return values;
}

// The program's command under a fresh X server, on the settings and home of
// a scratch folder.
std::string AppCommand(const std::filesystem::path& dir, const std::string& arguments, int timeoutS)
{
    std::ostringstream command;
    const std::string suppressions = std::string(VEXA_SOURCE_DIR) + "/tests/app/lsan_suppressions.txt";
    command << "cd '" << dir.string() << "' && HOME='" << (dir / "home").string()
            << "' LSAN_OPTIONS='suppressions=" << suppressions << ":print_suppressions=0'"
            << " QT_QPA_PLATFORM=xcb timeout " << timeoutS << " xvfb-run -a -s '-screen 0 1280x1024x24' '"
            << VEXA_APP_BINARY << "' --settings '" << (dir / "option.ini").string() << "' --home '"
            << (dir / "home").string() << "' " << arguments << " 2>&1";
    return command.str();
}

TEST(Smoke, TheWindowComesUpUnderXvfb)
{
    ASSERT_EQ(std::system("command -v xvfb-run >/dev/null"), 0) << "xvfb-run is missing: run scripts/setup";
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "smoke";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    const std::filesystem::path shot = std::filesystem::path(VEXA_BUILD_DIR) / "vexa-smoke.png";
    std::filesystem::remove(shot);

    std::ostringstream command;
    // Under the leak checker the desktop's libraries report what they keep.
    const std::string suppressions = std::string(VEXA_SOURCE_DIR) + "/tests/app/lsan_suppressions.txt";
    command << "cd '" << dir.string() << "' && HOME='" << (dir / "home").string()
            << "' LSAN_OPTIONS='suppressions=" << suppressions << ":print_suppressions=0'"
            << " QT_QPA_PLATFORM=xcb timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' '" << VEXA_APP_BINARY
            << "' --settings '" << (dir / "option.ini").string() << "' --home '" << (dir / "home").string()
            << "' --smoke-screenshot '" << shot.string() << "' 2>&1";
    const auto values = RunSmoke(command.str());
    ASSERT_EQ(values.count("caption"), 1u) << "the application printed nothing";
    EXPECT_EQ(values.at("rc"), "0") << values.at(kAllOutput);
    EXPECT_EQ(values.at("caption"), "Vexa全能视频格式转换器");
    EXPECT_EQ(values.at("client"), "839x527");
    EXPECT_EQ(values.at("exposed"), "1");
    EXPECT_EQ(values.at("missing_glyphs"), "0");

    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(839, 527));
    // A real picture, not one flat colour.
    int colours = 0;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height() && colours < 2; y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first) {
                ++colours;
                break;
            }
    EXPECT_GE(colours, 1);
    // Nothing was written outside the scratch folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "home" / "Vexa视频软件" / "输出"));
}

// Two clips on the command line, converted two at a time with preview
// windows, the run started through the toolbar, a grab while a row shows
// progress and one after the run, outputs that probe back at their inputs'
// length.
TEST(Smoke, TheWindowConvertsTheFilesOfItsCommandLine)
{
    ASSERT_EQ(std::system("command -v xvfb-run >/dev/null"), 0) << "xvfb-run is missing: run scripts/setup";
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "smoke-run";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    // Long enough that the run is seen under way.
    vexa::testmedia::LoadLibraries();
    std::vector<std::string> clips;
    for (const char* name : {"第一段.avi", "second.avi"}) {
        vexa::testmedia::ClipSpec clip;
        clip.path = (dir / name).string();
        clip.videoCodec = "mpeg4";
        clip.audioCodec = "libmp3lame";
        clip.seconds = 30.0;
        // Big enough pictures that each job reports progress a few times
        // before it ends.
        clip.width = 640;
        clip.height = 480;
        vexa::testmedia::MakeClip(clip);
        clips.push_back(clip.path);
    }
    std::ofstream(dir / "option.ini") << "[OutPath]\nOutPath=" << out.string()
                                      << "\n[Options]\nAfter_Done=3\nThread_Count=2\nShow_Preview=1\n";

    const std::filesystem::path shot = std::filesystem::path(VEXA_BUILD_DIR) / "vexa-run.png";
    const std::filesystem::path during = std::filesystem::path(VEXA_BUILD_DIR) / "vexa-run-during.png";
    std::filesystem::remove(shot);
    std::filesystem::remove(during);
    std::ostringstream command;
    const std::string suppressions = std::string(VEXA_SOURCE_DIR) + "/tests/app/lsan_suppressions.txt";
    command << "cd '" << dir.string() << "' && HOME='" << (dir / "home").string()
            << "' LSAN_OPTIONS='suppressions=" << suppressions << ":print_suppressions=0'"
            << " QT_QPA_PLATFORM=xcb timeout 300 xvfb-run -a -s '-screen 0 1280x1024x24' '" << VEXA_APP_BINARY
            << "' --settings '" << (dir / "option.ini").string() << "' --home '" << (dir / "home").string()
            << "' --run-screenshot '" << shot.string() << "' '" << clips[0] << "' '" << clips[1] << "' 2>&1";
    const auto values = RunSmoke(command.str());
    ASSERT_EQ(values.count("jobs"), 1u) << "the run never started";
    EXPECT_EQ(values.at("rc"), "0") << values.at(kAllOutput);
    EXPECT_EQ(values.at("jobs"), "2");
    EXPECT_EQ(values.count("timeout"), 0u);
    ASSERT_EQ(values.count("during"), 1u) << "no grab while the run was under way";
    EXPECT_NE(values.at("during").find("saved"), std::string::npos);
    EXPECT_NE(values.at("during_remaining").find("剩余时间："), std::string::npos);
    // Preview is on: each converting job shows its frames in a window.
    EXPECT_GE(std::stoi(values.at("during_previews")), 1);
    ASSERT_EQ(values.count("after"), 1u);
    EXPECT_NE(values.at("after").find("saved"), std::string::npos);

    for (const std::filesystem::path& file : {shot, during}) {
        QImage image(QString::fromStdString(file.string()));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), QSize(839, 527));
    }
    int outputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        vexa::TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(entry.path().string())) << entry.path() << probe.LastErrMsg();
        EXPECT_NEAR(static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6, 30.0, 0.5) << entry.path();
        ++outputs;
    }
    EXPECT_EQ(outputs, 2);
}

// The program killed outright with two jobs listed: started again, it
// offers the list back, the offer is taken with Enter, and Start converts
// both jobs.
TEST(Smoke, AKilledWindowGivesItsListBack)
{
    ASSERT_EQ(std::system("command -v xvfb-run >/dev/null"), 0) << "xvfb-run is missing: run scripts/setup";
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "smoke-kill";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    vexa::testmedia::LoadLibraries();
    std::string clips;
    for (const char* name : {"one.avi", "二.avi"}) {
        vexa::testmedia::ClipSpec clip;
        clip.path = (dir / name).string();
        clip.videoCodec = "mpeg4";
        clip.audioCodec = "libmp3lame";
        clip.seconds = 3.0;
        clip.width = 160;
        clip.height = 120;
        vexa::testmedia::MakeClip(clip);
        clips += " '" + clip.path + "'";
    }
    std::ofstream(dir / "option.ini") << "[OutPath]\nOutPath=" << out.string() << "\n[Options]\nAfter_Done=3\n";

    pid_t pid = 0;
    const auto first = RunSmoke(AppCommand(dir, "--report-listed" + clips, 120),
                                [&pid](const std::string& name, const std::string& value) {
                                    if (name == "pid")
                                        pid = static_cast<pid_t>(std::stoi(value));
                                    if (name == "listed" && pid > 0)
                                        ::kill(pid, SIGKILL);
                                });
    ASSERT_EQ(first.count("listed"), 1u) << first.at(kAllOutput);
    EXPECT_EQ(first.at("listed"), "2");
    ASSERT_TRUE(std::filesystem::exists(dir / "joblist.json"));

    const std::filesystem::path shot = dir / "after.png";
    const auto second = RunSmoke(AppCommand(dir, "--answer-questions --run-screenshot '" + shot.string() + "'", 180));
    EXPECT_EQ(second.at("rc"), "0") << second.at(kAllOutput);
    const std::string& all = second.at(kAllOutput);
    EXPECT_NE(all.find("question=恢复上次的任务列表? answer=是(&Y)"), std::string::npos) << all;
    ASSERT_EQ(second.count("jobs"), 1u) << all;
    EXPECT_EQ(second.at("jobs"), "2");
    int outputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        vexa::TAVProbe probe;
        ASSERT_TRUE(probe.LoadFile(entry.path().string())) << entry.path() << probe.LastErrMsg();
        EXPECT_NEAR(static_cast<double>(probe.GetFileStreamInfo().Duration) / 1e6, 3.0, 0.5) << entry.path();
        ++outputs;
    }
    EXPECT_EQ(outputs, 2);
    // Both rows ended finished: two "output=<file> 100%" lines.
    size_t finished = 0;
    for (size_t at = all.find(" 100%\n"); at != std::string::npos; at = all.find(" 100%\n", at + 1))
        ++finished;
    EXPECT_EQ(finished, 2u) << all;
}

// A clip of colour bars from the command line plays in the preview panel;
// the grab shows its picture there.
TEST(Smoke, ThePreviewPlaysInThePanel)
{
    ASSERT_EQ(std::system("command -v xvfb-run >/dev/null"), 0) << "xvfb-run is missing: run scripts/setup";
    const std::filesystem::path dir = std::filesystem::path(VEXA_TEST_BINARY_DIR) / "smoke-preview";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "home");
    vexa::testmedia::LoadLibraries();
    vexa::testmedia::ClipSpec clip;
    clip.path = (dir / "bars.mkv").string();
    clip.videoCodec = "mpeg4";
    clip.videoSource = "smptebars";
    clip.audioCodec = "libvorbis";
    clip.seconds = 10.0;
    vexa::testmedia::MakeClip(clip);

    const std::filesystem::path shot = std::filesystem::path(VEXA_BUILD_DIR) / "vexa-preview.png";
    std::filesystem::remove(shot);
    std::ostringstream command;
    const std::string suppressions = std::string(VEXA_SOURCE_DIR) + "/tests/app/lsan_suppressions.txt";
    command << "cd '" << dir.string() << "' && HOME='" << (dir / "home").string()
            << "' LSAN_OPTIONS='suppressions=" << suppressions << ":print_suppressions=0'"
            << " SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb timeout 150 xvfb-run -a -s '-screen 0 1280x1024x24' '"
            << VEXA_APP_BINARY << "' --settings '" << (dir / "option.ini").string() << "' --home '"
            << (dir / "home").string() << "' --preview-screenshot '" << shot.string() << "' '" << clip.path << "' 2>&1";
    const auto values = RunSmoke(command.str());
    ASSERT_EQ(values.count("screenshot"), 1u) << "the preview never played";
    EXPECT_EQ(values.at("rc"), "0") << values.at(kAllOutput);
    EXPECT_EQ(values.at("preview_file"), clip.path);
    EXPECT_EQ(values.at("preview_playing"), "1");
    EXPECT_NE(values.at("screenshot").find("saved"), std::string::npos);

    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(839, 527));
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(values.at("picture").c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
    ASSERT_GT(w, 100);
    ASSERT_GT(h, 60);
    // The bars in the panel: grey at the left, blue at the right, and the
    // area beside the picture black.
    const QRgb left = image.pixel(x + w / 14, y + h / 3);
    const QRgb right = image.pixel(x + w * 13 / 14, y + h / 3);
    EXPECT_GT(qRed(left), 150);
    EXPECT_NEAR(qRed(left), qBlue(left), 30);
    EXPECT_GT(qBlue(right), 150);
    EXPECT_LT(qRed(right), 60);
    int ax = 0, ay = 0, aw = 0, ah = 0;
    ASSERT_EQ(std::sscanf(values.at("video_area").c_str(), "%d,%d,%d,%d", &ax, &ay, &aw, &ah), 4);
    if (h + 4 < ah) {
        EXPECT_EQ(image.pixel(ax + aw / 2, ay + 1), qRgb(0, 0, 0));
    }
}

}  // namespace
