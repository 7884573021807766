// The preview panel playing generated clips: the seek slider, the buttons,
// the end of a file, switching jobs, and the video area as a sink.
#include "preview_support.h"

#include "app/options_dialog.h"
#include "app/player_test_panel.h"
#include "media/av_entries.h"
#include "media_generator.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace vexa::app::test {
namespace {

// The time a picture of the brightness ramp shows: its grey level is
// (16 + 2 t - 16) x 255 / 219.
double RampSeconds(QRgb pixel)
{
    return qGray(pixel) * 219.0 / 255.0 / 2.0;
}

QRgb CentrePixel(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2);
}

TEST_F(PreviewTest, SelectingAJobShowsItsFirstPicturePaused)
{
    const int row = AddClip(TestClip("ramp100.mkv"));
    ASSERT_TRUE(SelectAndShow(row)) << window_->logText().toStdString();
    EXPECT_EQ(window_->player().FileName(), TestClip("ramp100.mkv"));
    const QString log = window_->logText();
    EXPECT_TRUE(log.contains(QStringLiteral("duration: 100.000000, frame size: 160x120"))) << log.toStdString();
    // The states reach the window through the player's event thread, which
    // may still be handing them over when the first picture is on screen.
    EXPECT_TRUE(WaitUntil([this] { return window_->logText().contains(QStringLiteral("\nPause")); }));
    const QString states = window_->logText();
    const qsizetype play = states.indexOf(QStringLiteral("\nPlay\n"));
    EXPECT_GE(play, 0) << states.toStdString();
    EXPECT_GT(states.indexOf(QStringLiteral("\nPause"), play), play) << states.toStdString();
    // The slider spans its own width, at the start.
    const QSlider* slider = window_->previewPanel()->seekSlider();
    EXPECT_EQ(slider->maximum(), slider->width());
    EXPECT_EQ(slider->value(), 0);
    EXPECT_NEAR(ShownSeconds(), 0.0, 0.15);
    EXPECT_LT(RampSeconds(CentrePixel(window_->videoArea())), 1.0);
}

TEST_F(PreviewTest, AClickInTheMiddleOfTheSliderSeeksThereAndPlays)
{
    ASSERT_TRUE(SelectAndShow(AddClip(TestClip("ramp100.mkv"))));
    TSeekSlider* slider = window_->previewPanel()->seekSlider();
    const QPoint middle(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, middle);
    EXPECT_EQ(window_->seekSliderState(), QStringLiteral("Down"));
    EXPECT_TRUE(window_->player().Paused());
    QTest::mouseRelease(slider, Qt::LeftButton, {}, middle);
    EXPECT_EQ(window_->seekSliderState(), QStringLiteral("UP"));
    EXPECT_FALSE(window_->player().Paused());

    ASSERT_TRUE(WaitUntil([this] { return ShownSeconds() >= 50.0; })) << ShownSeconds();
    const double shown = ShownSeconds();
    EXPECT_LT(shown, 53.0);
    // The picture on screen is the one of that time, and the slider follows.
    ASSERT_TRUE(WaitUntil([this] { return RampSeconds(CentrePixel(window_->videoArea())) > 48.0; }));
    EXPECT_NEAR(RampSeconds(CentrePixel(window_->videoArea())), ShownSeconds(), 2.0);
    ASSERT_TRUE(WaitUntil([slider] { return slider->value() >= slider->maximum() / 2 - 1; }));
    EXPECT_LT(slider->value(), slider->maximum() * 56 / 100);
}

TEST_F(PreviewTest, PositionReportsWhileTheSliderIsHeldChangeNothing)
{
    ASSERT_TRUE(SelectAndShow(AddClip(TestClip("ramp100.mkv"))));
    TSeekSlider* slider = window_->previewPanel()->seekSlider();
    const QPoint quarter(slider->width() / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
    const int held = slider->value();
    const QString label = window_->playerTests()->position()->text();
    ASSERT_GT(held, 0);
    window_->playerPosition(90 * 1000000LL);
    window_->playerPosition(1000000LL);
    EXPECT_EQ(slider->value(), held);
    EXPECT_EQ(window_->playerTests()->position()->text(), label);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
    // Released, the reports move it again.
    window_->previewPanel()->pauseButton()->click();
    window_->playerPosition(90 * 1000000LL);
    EXPECT_EQ(slider->value(), slider->maximum() * 9 / 10);
    EXPECT_EQ(window_->playerTests()->position()->text(), QStringLiteral("90.000000"));
}

class PreviewEndTest : public PreviewTest, public testing::WithParamInterface<const char*> {};

// Also a phone's kind of file: H.264 with B-pictures and one key picture.
TEST_P(PreviewEndTest, TheEndRewindsAndPauses)
{
    ASSERT_TRUE(SelectAndShow(AddClip(TestClip(GetParam()))));
    window_->previewPanel()->playButton()->click();
    ASSERT_TRUE(WaitUntil([this] { return window_->logText().contains(QStringLiteral("\nEnd")); }, 30000))
        << window_->logText().toStdString();
    ASSERT_TRUE(WaitUntil([this] {
        const QString log = window_->logText();
        return log.lastIndexOf(QStringLiteral("\nPause")) > log.lastIndexOf(QStringLiteral("\nEnd"));
    }));
    EXPECT_TRUE(window_->player().Paused());
    EXPECT_TRUE(WaitUntil([this] { return ShownSeconds() < 0.5; })) << ShownSeconds() << '\n'
                                                                    << window_->logText().toStdString();
    EXPECT_TRUE(window_->videoArea()->hasPicture());
    const QSlider* slider = window_->previewPanel()->seekSlider();
    EXPECT_TRUE(WaitUntil([slider] { return slider->value() < slider->maximum() / 4; })) << slider->value();
}

INSTANTIATE_TEST_SUITE_P(Clips, PreviewEndTest, testing::Values("av.mkv", "onekey.mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "av.mkv" ? std::string("Generated")
                                                                        : std::string("OneKeyPicture");
                         });

TEST_F(PreviewTest, SelectingAnotherJobWhileOnePlaysSwitchesThePreview)
{
    const int ramp = AddClip(TestClip("ramp100.mkv"));
    const int bars = AddClip(TestClip("bars.mkv"));
    ASSERT_TRUE(SelectAndShow(ramp));
    window_->previewPanel()->playButton()->click();
    ASSERT_TRUE(WaitUntil([this] { return ShownSeconds() > 0.5; }));
    ASSERT_TRUE(SelectAndShow(bars));
    EXPECT_EQ(window_->player().FileName(), TestClip("bars.mkv"));
    EXPECT_NEAR(ShownSeconds(), 0.0, 0.1);
    // The first bar is grey, the last blue.
    const QImage shot = window_->videoArea()->grab().toImage();
    const QRect picture = window_->videoArea()->pictureRect();
    const QRgb left = shot.pixel(picture.left() + picture.width() / 14, picture.top() + picture.height() / 3);
    const QRgb right = shot.pixel(picture.right() - picture.width() / 14, picture.top() + picture.height() / 3);
    EXPECT_NEAR(qRed(left), qBlue(left), 24);
    EXPECT_GT(qRed(left), 150);
    EXPECT_GT(qBlue(right), 150);
    EXPECT_LT(qRed(right), 60);
    // A click that leaves no row selected stops it.
    window_->selectRow(-1);
    QTest::mouseClick(window_->jobView()->viewport(), Qt::LeftButton, {},
                      QPoint(5, window_->jobView()->viewport()->height() - 5));
    EXPECT_TRUE(WaitUntil([this] { return !window_->videoArea()->hasPicture(); }));
    EXPECT_TRUE(window_->logText().endsWith(QStringLiteral("Stop")));
}

TEST_F(PreviewTest, ButtonsDriveThePlayer)
{
    ASSERT_TRUE(SelectAndShow(AddClip(TestClip("ramp100.mkv"))));
    TPreviewPanel* panel = window_->previewPanel();
    window_->playerTests()->stayOnTop()->setChecked(true);
    panel->playButton()->click();
    EXPECT_FALSE(window_->player().Paused());
    EXPECT_TRUE(WaitUntil([this] { return window_->stayingOnTop(); }));
    ASSERT_TRUE(WaitUntil([this] { return ShownSeconds() > 1.0; }));
    panel->pauseButton()->click();
    EXPECT_TRUE(window_->player().Paused());
    EXPECT_TRUE(WaitUntil([this] { return !window_->stayingOnTop(); }));

    // Stop opens the file again at its first picture, paused.
    panel->stopButton()->click();
    EXPECT_EQ(window_->player().FileName(), TestClip("ramp100.mkv"));
    EXPECT_TRUE(window_->player().Paused());
    EXPECT_TRUE(WaitUntil([this] { return window_->videoArea()->hasPicture() && ShownSeconds() < 0.15; }));

    EXPECT_FALSE(panel->unmuteButton()->isVisible());
    panel->muteButton()->click();
    EXPECT_TRUE(window_->player().Mute());
    EXPECT_TRUE(panel->unmuteButton()->isVisible());
    EXPECT_FALSE(panel->muteButton()->isVisible());
    panel->unmuteButton()->click();
    EXPECT_FALSE(window_->player().Mute());
    EXPECT_TRUE(panel->muteButton()->isVisible());
}

// "Enable Hook" writes the time over every picture on the player's video
// thread; without it the pictures stay as decoded.
TEST_F(PreviewTest, TheHookWritesOverThePictures)
{
    ASSERT_TRUE(SelectAndShow(AddClip(TestClip("ramp100.mkv"))));
    // White text on the dark first seconds of the ramp.
    auto whiteInCorner = [this] {
        const platform::Bitmap& picture = window_->player().CurrentFrame();
        int white = 0;
        for (int y = 10; y < 30 && y < picture.Height(); ++y)
            for (int x = 10; x < picture.Width(); ++x) {
                uint8_t r, g, b;
                picture.GetPixel(x, y, r, g, b);
                white += r > 200 && g > 200 && b > 200;
            }
        return white;
    };
    EXPECT_EQ(whiteInCorner(), 0);
    window_->playerTests()->enableHook()->setChecked(true);
    window_->previewPanel()->playButton()->click();
    EXPECT_TRUE(WaitUntil([&] { return ShownSeconds() > 0.5 && whiteInCorner() > 20; })) << whiteInCorner();
    window_->playerTests()->enableHook()->setChecked(false);
    const double hookOff = ShownSeconds();
    EXPECT_TRUE(WaitUntil([&] { return ShownSeconds() > hookOff + 1.0 && whiteInCorner() == 0; }));
}

// A job whose input is a pipe that never delivers: selecting it starts the
// preview's open, which goes on by itself; meanwhile the window answers (its
// options dialog opens), and selecting another job previews that one.
TEST_F(PreviewTest, AStalledPipeAmongTheJobsLeavesTheWindowResponsive)
{
    const std::string fifo =
        std::string(VEXA_TEST_BINARY_DIR) + "/preview-stalled-" + std::to_string(::getpid()) + ".fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: the open waits for good.
    const int hold = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    const int stalled = AddClip(fifo);
    const int ramp = AddClip(TestClip("ramp100.mkv"));

    QTableView* view = window_->jobView();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(window_->jobModel().index(stalled, 0)).center());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ASSERT_EQ(window_->selectedRow(), stalled);
    EXPECT_TRUE(window_->player().Opening());

    QAction* options = nullptr;
    for (QAction* action : window_->findChildren<QAction*>())
        if (action->text() == QStringLiteral("选项"))
            options = action;
    ASSERT_NE(options, nullptr);
    bool shown = false;
    bool pending = false;
    QTimer::singleShot(0, window_.get(), [this, &shown, &pending] {
        shown = window_->optionsDialog()->isVisible();
        pending = window_->player().Opening();
        window_->optionsDialog()->reject();
    });
    options->trigger();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(pending);

    ASSERT_TRUE(SelectAndShow(ramp)) << window_->logText().toStdString();
    EXPECT_EQ(window_->player().FileName(), TestClip("ramp100.mkv"));
    ::close(hold);
    ::unlink(fifo.c_str());
}

// ---- The video area as a sink, without a player.

FramePtr SolidFrame(int width, int height, uint8_t y, uint8_t u, uint8_t v)
{
    FramePtr frame(AV.av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(AV.av_frame_get_buffer(frame.get(), 0), 0);
    for (int row = 0; row < height; ++row)
        memset(frame->data[0] + row * frame->linesize[0], y, static_cast<size_t>(width));
    for (int row = 0; row < height / 2; ++row) {
        memset(frame->data[1] + row * frame->linesize[1], u, static_cast<size_t>(width / 2));
        memset(frame->data[2] + row * frame->linesize[2], v, static_cast<size_t>(width / 2));
    }
    return frame;
}

class CountingVideo : public TVideoWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        TVideoWidget::paintEvent(event);
    }
};

TEST(VideoArea, PaintsThePictureCentredOnBlackKeepingItsAspect)
{
    testmedia::LoadLibraries();
    CountingVideo video;
    video.resize(200, 100);
    video.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&video));
    int w = 320, h = 240;
    ASSERT_TRUE(video.SetMode(w, h, false));
    EXPECT_EQ(QSize(w, h), QSize(200, 100) * video.devicePixelRatioF());

    // A 4:3 red picture in the rectangle the player asks for.
    video.Present(SolidFrame(160, 120, 81, 90, 240), TVideoRect{34, 0, 132, 100});
    WaitUntil([&video] { return video.paints > 0; }, 2000);
    EXPECT_EQ(video.pictureRect(), QRect(34, 0, 132, 100));
    const QImage shot = video.grab().toImage();
    EXPECT_EQ(shot.pixel(5, 50), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(194, 50), qRgb(0, 0, 0));
    const QRgb inside = shot.pixel(100, 50);
    EXPECT_GT(qRed(inside), 200);
    EXPECT_LT(qGreen(inside), 40);

    video.clearPicture();
    EXPECT_FALSE(video.hasPicture());
    EXPECT_EQ(video.grab().toImage().pixel(100, 50), qRgb(0, 0, 0));
}

// The play thread never waits for the main loop: a burst of pictures while
// the main thread is busy costs one repaint, which shows the newest.
TEST(VideoArea, PicturesFromAnotherThreadNeverWaitAndTheNewestWins)
{
    testmedia::LoadLibraries();
    CountingVideo video;
    video.resize(160, 120);
    video.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&video));
    Serve(50);
    const int before = video.paints;

    auto burst = std::async(std::launch::async, [&video] {
        for (int i = 0; i < 100; ++i) {
            const bool last = i == 99;
            // Grey pictures, then a blue one.
            video.Present(last ? SolidFrame(160, 120, 41, 240, 110) : SolidFrame(160, 120, 128, 128, 128),
                          TVideoRect{0, 0, 160, 120});
        }
    });
    // The main thread does not run its loop meanwhile.
    ASSERT_EQ(burst.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    Serve(100);
    EXPECT_LE(video.paints - before, 2);
    const QRgb shown = video.grab().toImage().pixel(80, 60);
    EXPECT_GT(qBlue(shown), 200);
    EXPECT_LT(qRed(shown), 40);
}

}  // namespace
}  // namespace vexa::app::test
