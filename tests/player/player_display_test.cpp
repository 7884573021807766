// What reaches the screen: the layout in a resized area, the player's own
// SDL window (SDL's dummy video driver), bitmap subtitles.
#include "player_test_util.h"

#include "player/sdl_window_sink.h"

#include <cstdlib>
#include <mutex>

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
    EXPECT_TRUE(WaitFor([&] { return SameRect(sink.Rect(), TVideoRect{160, 0, 320, 240}); }, 3000)) << Text(sink.Rect());
    sink.Resize(160, 480);
    EXPECT_TRUE(WaitFor([&] { return SameRect(sink.Rect(), TVideoRect{0, 180, 160, 120}); }, 3000)) << Text(sink.Rect());
}

// The player with a look at its own window: the area the play thread laid
// out (under the data lock, which the play thread holds per event) and the
// window's id.
class WindowPlayer : public TFFPlayer {
public:
    std::pair<int, int> Area()
    {
        std::lock_guard<std::timed_mutex> g(FDataLock);
        return FState ? std::make_pair(FState->width, FState->height) : std::make_pair(0, 0);
    }
    std::pair<int, int> FullScreenSize()
    {
        std::lock_guard<std::timed_mutex> g(FDataLock);
        return FState ? std::make_pair(FState->fs_screen_width, FState->fs_screen_height) : std::make_pair(0, 0);
    }
    Uint32 WindowId()
    {
        std::lock_guard<std::timed_mutex> g(FDataLock);
        const auto* own = dynamic_cast<const TSDLWindowSink*>(FOwnSink.get());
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
    EXPECT_TRUE(WaitFor([&] { return own.Area() == std::make_pair(mode.w, mode.h); }, 5000)) << own.Area().first << "x" << own.Area().second;
}

TEST_F(OwnWindowTest, TheWindowFollowsAResize)
{
    ASSERT_TRUE(own.Open(Media("av.mp4"), nullptr, true)) << own.LastErrMsg();
    ASSERT_TRUE(WaitFor([&] { return own.Area() == std::make_pair(320, 240); }, 5000)) << own.Area().first << "x" << own.Area().second << " " << own.LastErrMsg();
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

}  // namespace
}  // namespace vexa
