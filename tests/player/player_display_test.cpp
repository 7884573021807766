// What reaches the screen: the layout in a resized area, the player's own
// SDL window (SDL's dummy video driver), bitmap subtitles.
#include "player_test_util.h"

#include "player/sdl_window_sink.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace vexa {
namespace {

using playertest::EventLog;
using playertest::Media;
using playertest::PlayerTest;
using playertest::WaitFor;

bool SameRect(const TVideoRect& a, const TVideoRect& b)
{
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

std::string Text(const TVideoRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

TEST_F(PlayerTest, AResizedAreaLaysThePictureOutAgain)
{
    log.Attach(player);
    ASSERT_TRUE(player.Open(Media("av.mp4"), &sink, true)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return log.Has(psPause) && sink.Presented() > 0; })) << log.Text();
    EXPECT_TRUE(SameRect(sink.Rect(), TVideoRect{0, 0, 320, 240})) << Text(sink.Rect());
    // Wider than the picture: it keeps its aspect and is centred, also
    // while paused.
    sink.Resize(640, 240);
    EXPECT_TRUE(WaitFor(
        [&] {
            return SameRect(sink.Rect(), TVideoRect{160, 0, 320, 240});
        },
        3000))
        << Text(sink.Rect());
    sink.Resize(160, 480);
    EXPECT_TRUE(WaitFor(
        [&] {
            return SameRect(sink.Rect(), TVideoRect{0, 180, 160, 120});
        },
        3000))
        << Text(sink.Rect());
}

// The player with a look at its own window: the area the play thread laid
// out (under the data lock, which the play thread holds per event) and the
// window's id.
class WindowPlayer : public TFFPlayer {
public:
    std::pair<int, int> Area()
    {
        const auto pb = CurrentPlayback();
        if (!pb)
            return {0, 0};
        std::lock_guard<std::mutex> g(pb->dataLock);
        return {pb->state->width, pb->state->height};
    }
    std::pair<int, int> FullScreenSize()
    {
        const auto pb = CurrentPlayback();
        if (!pb)
            return {0, 0};
        std::lock_guard<std::mutex> g(pb->dataLock);
        return {pb->state->fs_screen_width, pb->state->fs_screen_height};
    }
    Uint32 WindowId()
    {
        const auto pb = CurrentPlayback();
        if (!pb)
            return 0;
        std::lock_guard<std::mutex> g(pb->dataLock);
        const auto* own = dynamic_cast<const TSDLWindowSink*>(pb->ownSink.get());
        return own ? own->WindowId() : 0;
    }
};

class OwnWindowTest : public PlayerTest {
protected:
    static void SetUpTestSuite()
    {
        PlayerTest::SetUpTestSuite();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    WindowPlayer own;
};

TEST_F(OwnWindowTest, FullScreenTakesTheDisplaySize)
{
    own.SetFullScreen(true);
    ASSERT_TRUE(own.Open(Media("av.mp4"), nullptr, true)) << own.LastErrMsg();
    SDL_DisplayMode mode{};
    ASSERT_EQ(AV.SDL_GetCurrentDisplayMode(0, &mode), 0);
    ASSERT_GT(mode.w, 320);
    EXPECT_EQ(own.FullScreenSize(), std::make_pair(mode.w, mode.h));
    EXPECT_TRUE(WaitFor([&] { return own.Area() == std::make_pair(mode.w, mode.h); }, 5000))
        << own.Area().first << "x" << own.Area().second;
}

TEST_F(OwnWindowTest, TheWindowFollowsAResize)
{
    ASSERT_TRUE(own.Open(Media("av.mp4"), nullptr, true)) << own.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return own.Area() == std::make_pair(320, 240); }, 5000))
        << own.Area().first << "x" << own.Area().second << " " << own.LastErrMsg();
    EXPECT_EQ(own.FullScreenSize().first > 0, true);  // read at Open, used only in full screen
    SDL_Event ev{};
    ev.type = SDL_WINDOWEVENT;
    ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    ev.window.windowID = own.WindowId();
    ev.window.data1 = 800;
    ev.window.data2 = 500;
    ASSERT_NE(ev.window.windowID, 0u);
    ASSERT_EQ(AV.SDL_PushEvent(&ev), 1);
    EXPECT_TRUE(WaitFor([&] { return own.Area() == std::make_pair(800, 500); }, 3000));
    EXPECT_EQ(own.ScreenWidth(), 0);  // the component's setting stays the user's
}

// Notes, for every picture shown, its number (told by the clip's top-left
// corner) and whether the subtitle's box is white in it.
class SubtitleSink : public IVideoSink {
public:
    bool SetMode(int&, int&, bool) override { return true; }
    void Present(FramePtr frame, const TVideoRect&) override
    {
        if (!frame || frame->width != 320 || frame->height != 240)
            return;
        auto luma = [&](int x, int y) { return frame->data[0][y * frame->linesize[0] + x]; };
        const int number = (luma(8, 8) - 16) / 2;
        const bool box = luma(160, 195) > 200 && luma(81, 181) > 200 && luma(238, 208) > 200;
        const bool outside = luma(160, 170) > 40 || luma(40, 195) > 40;
        std::lock_guard<std::mutex> g(lock_);
        shown_.push_back({number, box, outside});
    }
    void Clear() override {}

    struct Shown {
        int number;
        bool box;
        bool outside;  // white where the box is not
    };
    std::vector<Shown> Pictures() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return shown_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Shown> shown_;
};

TEST_F(PlayerTest, ABitmapSubtitleShowsInThePicturesOfItsTimeOnly)
{
    SubtitleSink subs;
    log.Attach(player);
    ASSERT_TRUE(player.Open(Media("bitmapsub.mkv"), &subs, false)) << player.LastErrMsg();
    ASSERT_GE(player.SubtitleStreamIndex(), 0);
    ASSERT_TRUE(WaitFor([&] { return log.Has(psEnd); })) << log.Text();
    player.Stop(true);
    // Pictures are 40 ms apart; the subtitle shows from 1.02 s to 1.98 s,
    // that is on pictures 26 to 49.
    int during = 0, before = 0, after = 0;
    for (const SubtitleSink::Shown& p : subs.Pictures()) {
        const bool due = p.number >= 26 && p.number <= 49;
        EXPECT_EQ(p.box, due) << "picture " << p.number;
        EXPECT_FALSE(p.outside) << "picture " << p.number;
        (due ? during : p.number < 26 ? before : after)++;
    }
    EXPECT_GT(during, 15);
    EXPECT_GT(before, 15);
    EXPECT_GT(after, 15);
}

TEST_F(PlayerTest, TheSpectrumOfATonePeaksAtItsFrequency)
{
    // audio.mp3 is a 440 Hz tone at 44.1 kHz. In a 480-row area the
    // transform has 1024 points: 512 bins of 43 Hz from the bottom row up.
    player.SetShowAudio(saRDFT);
    ASSERT_TRUE(player.Open(Media("audio.mp3"), &sink, false)) << player.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return sink.Presented() > 20; }));
    player.Stop(true);
    const std::vector<int> peaks = sink.BrightestRows();
    ASSERT_GT(peaks.size(), 10u);
    const double bin = 440.0 * 1024 / 44100;
    const int expected = 479 - static_cast<int>(bin * 480 / 512);
    for (int row : peaks)
        EXPECT_NEAR(row, expected, 3);
}

}  // namespace
}  // namespace vexa
