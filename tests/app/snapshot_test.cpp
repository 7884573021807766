// Snapshots of the preview: where they go, how they are numbered, the four
// picture types read back, and the settings menu of the panel.
#include "preview_support.h"

#include "app/player_test_panel.h"
#include "app/snapshot.h"
#include "media/av_probe.h"

#include <QAction>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <fstream>

namespace vexa::app::test {
namespace {

namespace fs = std::filesystem;

// One colour as three channel values; both pixel readers below return it, so ExpectBars checks a
// Qt image and a platform bitmap the same way.
struct TRgb {
    int r, g, b;
};

// The top two thirds of the colour bars: seven bars of 75% colours, from
// the left.
constexpr TRgb kBars[] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

// Checks the middle of every bar of a picture given as a pixel reader.
template <typename Pixel>
void ExpectBars(int width, int height, Pixel pixel, int tolerance, const std::string& what)
{
    for (int bar = 0; bar < 7; ++bar) {
        // Each bar is a seventh of the width, so its middle is at (2·bar+1)/14 of it: at width
        // 320, bar 0 is read at x=22 and bar 6 at x=297, well away from the edges where
        // neighbouring bars blend.
        const int x = width * (2 * bar + 1) / 14;
        // A third of the height stays inside the top two thirds that hold these bars: 240/3 = 80.
        const int y = height / 3;
        const TRgb got = pixel(x, y);
        const TRgb want = kBars[bar];
        EXPECT_NEAR(got.r, want.r, tolerance) << what << " bar " << bar;
        EXPECT_NEAR(got.g, want.g, tolerance) << what << " bar " << bar;
        EXPECT_NEAR(got.b, want.b, tolerance) << what << " bar " << bar;
    }
}

// Adds to the preview fixture a bars clip and shortcuts for the snapshot button and the default
// snapshot folder; the tests read settings and messages back through the base's helpers.
class SnapshotTest : public PreviewTest {
protected:
    // The colour bars as "clip.mkv", opened in the preview.
    void OpenBars()
    {
        clip_ = (dir_ / "clip.mkv").string();
        // The copy gives the clip the stem "clip", which every expected snapshot name starts with;
        // overwriting lets a rerun copy again over the last run's file.
        fs::copy_file(TestClip("bars.mkv"), clip_, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(SelectAndShow(AddClip(clip_)));
    }
    void ClickSnapshot() { window_->previewPanel()->snapshotButton()->click(); }
    // The folder under the scratch home that snapshots fall back to when no folder is stored.
    std::string DefaultFolder() const { return (dir_ / "home" / "Vexa视频软件" / "快照").string(); }

    std::string clip_;
};

TEST_F(SnapshotTest, FirstSnapshotsWithoutSettingsFileMakeTheFolderAndCount)
{
    OpenBars();
    // As on a first start with nothing stored.
    fs::remove(location_.IniPath);
    ClickSnapshot();
    const fs::path folder = DefaultFolder();
    ASSERT_TRUE(fs::is_directory(folder));
    // The first snapshot writes its folder and the bitmap type into the settings, so later starts
    // reuse them.
    EXPECT_EQ(IniValue("SnapShot", "Dir"), folder.string());
    EXPECT_EQ(IniValue("SnapShot", "Picture"), "BMP");
    EXPECT_TRUE(window_->snapshotTypeAction(stBMP)->isChecked());
    ASSERT_TRUE(fs::exists(folder / "clip_1.bmp"));
    ClickSnapshot();
    // Numbers count up from 1 per click within the folder.
    EXPECT_TRUE(fs::exists(folder / "clip_2.bmp"));
    EXPECT_TRUE(messages_.empty());

    // A real 24-bit bitmap of the picture's size and colours.
    std::ifstream bmp(folder / "clip_1.bmp", std::ios::binary);
    char header[30] = {};
    // Thirty bytes reach the bits-per-pixel field at offset 28 of the standard bitmap header; the
    // first two bytes are the "BM" signature.
    bmp.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(header[28]), 24u);
}

TEST_F(SnapshotTest, EachTypeReadsBackAsThePicture)
{
    OpenBars();
    const fs::path folder = DefaultFolder();
    // JPEG and GIF get a wider tolerance than BMP and PNG, allowing for lossy coding and a limited
    // palette.
    const struct {
        TSnapshotType type;
        const char* file;
        const char* readerFormat;
        int tolerance;
    } cases[] = {
        {stBMP, "clip_1.bmp", "bmp", 24},
        {stJPG, "clip_1.jpg", "jpeg", 32},
        {stGIF, "clip_1.gif", nullptr, 32},
        {stPNG, "clip_1.png", "png", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The menu item stores the type; the snapshot takes it from there.
        window_->snapshotTypeAction(c.type)->trigger();
        EXPECT_EQ(IniValue("SnapShot", "Picture"), SnapshotTypeText(c.type));
        ClickSnapshot();
        const fs::path file = folder / c.file;
        ASSERT_TRUE(fs::exists(file));
        // A null reader format sends the file through the probe and its decoder instead of
        // QImageReader.
        if (c.readerFormat) {
            QImageReader reader(QString::fromStdString(file.string()));
            EXPECT_EQ(reader.format(), QByteArray(c.readerFormat));
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            // The snapshot keeps the clip's own picture size, not the panel's size on screen.
            EXPECT_EQ(image.size(), QSize(320, 240));
            ExpectBars(
                image.width(), image.height(),
                [&image](int x, int y) {
                    const QRgb p = image.pixel(x, y);
                    return TRgb{qRed(p), qGreen(p), qBlue(p)};
                },
                c.tolerance, c.file);
        } else {
            TAVProbe probe;
            ASSERT_TRUE(probe.LoadFile(file.string())) << probe.LastErrMsg();
            EXPECT_EQ(probe.FormatName(), "gif");
            const TVideoStreamInfo info = probe.FirstVideoStreamInfo();
            EXPECT_EQ(info.Width, 320);
            EXPECT_EQ(info.Height, 240);
            ASSERT_TRUE(probe.Decode());
            platform::Bitmap picture;
            ASSERT_TRUE(probe.CopyToBitmap(picture));
            ExpectBars(
                picture.Width(), picture.Height(),
                [&picture](int x, int y) {
                    uint8_t r, g, b;
                    picture.GetPixel(x, y, r, g, b);
                    return TRgb{r, g, b};
                },
                c.tolerance, c.file);
        }
    }
}

TEST_F(SnapshotTest, NumbersFillGapsAndUnknownTypesBecomeBitmaps)
{
    OpenBars();
    const fs::path folder = dir_ / "shots";
    WriteIni("[SnapShot]\nDir=" + folder.string() + "\nPicture=PNG\n");
    ClickSnapshot();  // makes the stored folder
    ASSERT_TRUE(fs::exists(folder / "clip_1.png"));
    // A file put at number 3 leaves a gap at 2: the next shot fills the gap, the one after skips 3
    // and takes 4.
    std::ofstream(folder / "clip_3.png") << "kept";
    ClickSnapshot();
    EXPECT_TRUE(fs::exists(folder / "clip_2.png"));
    ClickSnapshot();
    EXPECT_TRUE(fs::exists(folder / "clip_4.png"));
    // Still the four bytes of "kept", so the taken number was never overwritten.
    EXPECT_EQ(fs::file_size(folder / "clip_3.png"), 4u);

    // A type the panel does not offer is put back to bitmaps.
    WriteIni("[SnapShot]\nDir=" + folder.string() + "\nPicture=TIFF\n");
    // Numbers are counted per extension, so the first bitmap is clip_1.bmp even though clip_1.png
    // exists.
    ClickSnapshot();
    EXPECT_EQ(IniValue("SnapShot", "Picture"), "BMP");
    EXPECT_TRUE(window_->snapshotTypeAction(stBMP)->isChecked());
    EXPECT_TRUE(fs::exists(folder / "clip_1.bmp"));
}

TEST_F(SnapshotTest, NothingOpenSavesNothingAndSaysNothing)
{
    // With no clip open the button does nothing.
    ClickSnapshot();
    EXPECT_TRUE(messages_.empty());
    // is_empty throws when the path is missing, so this also requires the default folder to exist
    // before any snapshot is taken.
    EXPECT_TRUE(fs::is_empty(DefaultFolder()));
}

// A folder that cannot be made must not pass for a saved snapshot.
TEST_F(SnapshotTest, AFolderThatCannotBeMadeIsReported)
{
    OpenBars();
    std::ofstream(dir_ / "plain-file") << "x";
    // A plain file stands where a parent folder should be, so making the snapshot folder must
    // fail.
    WriteIni("[SnapShot]\nDir=" + (dir_ / "plain-file" / "shots").string() + "\nPicture=JPG\n");
    ClickSnapshot();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_TRUE(messages_[0].text.startsWith(QStringLiteral("Cannot create file"))) << messages_[0].text.toStdString();
    // The message names the file the snapshot would have written.
    EXPECT_TRUE(messages_[0].text.contains(QStringLiteral("clip_1.jpg")));
}

TEST_F(SnapshotTest, SettingsMenuOpensAndChoosesTheFolder)
{
    const fs::path chosen = dir_ / "chosen";
    fs::create_directories(chosen);
    QString answer;
    TMainWindow::TPreviewDialogs dialogs;
    // The stub returns whatever `answer` holds when the dialog is asked, so each trigger below
    // picks up the value set just before it.
    dialogs.ChooseSnapshotFolder = [&answer](const QString&) { return answer; };
    window_->setPreviewDialogs(dialogs);
    // Menu items are found by caption; a changed caption makes this return null and fails the two
    // checks that follow.
    auto item = [this](const char* caption) -> QAction* {
        for (QAction* a : window_->snapshotMenu()->actions())
            if (a->text() == QString::fromUtf8(caption))
                return a;
        return nullptr;
    };
    ASSERT_NE(item("打开快照目录"), nullptr);
    ASSERT_NE(item("设置快照目录"), nullptr);

    item("打开快照目录")->trigger();
    ASSERT_FALSE(ShellCalls().empty());
    // Opening the folder is asked of the shell, and the request can be read back from ShellCalls.
    EXPECT_EQ(ShellCalls().back().action, "OpenFolder");
    EXPECT_EQ(ShellCalls().back().argument, DefaultFolder());

    // A cancelled dialog and a folder that does not exist change nothing.
    for (const QString& none : {QString(), QString::fromStdString((dir_ / "missing").string())}) {
        // An empty answer stands for a cancelled dialog.
        answer = none;
        item("设置快照目录")->trigger();
        EXPECT_EQ(IniValue("SnapShot", "Dir"), DefaultFolder());
    }
    answer = QString::fromStdString(chosen.string());
    item("设置快照目录")->trigger();
    EXPECT_EQ(IniValue("SnapShot", "Dir"), chosen.string());
}

// The hidden capture button: a name ending ".bmp" in any case is a bitmap,
// any other a JPEG image.
TEST_F(SnapshotTest, CaptureSavesBitmapOrJpegByName)
{
    OpenBars();
    QString answer;
    TMainWindow::TPreviewDialogs dialogs;
    dialogs.SavePicture = [&answer] { return answer; };
    window_->setPreviewDialogs(dialogs);
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"one.BMP", "bmp"}, {"two.jpg", "jpeg"}, {"three.png", "jpeg"}};
    for (const auto& c : cases) {
        answer = QString::fromStdString((dir_ / c.name).string());
        window_->playerTests()->capture()->click();
        QImageReader reader(answer);
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.name;
        // The capture keeps the clip's picture size, 320×240.
        EXPECT_EQ(reader.size(), QSize(320, 240)) << c.name;
    }
    // An empty answer is a cancelled save: nothing is written and no message is shown.
    answer.clear();
    window_->playerTests()->capture()->click();
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace vexa::app::test
