// Runs on a display of its own with openbox (see CMakeLists.txt): the wallpaper's render thread puts its layer on
// the desktop over a 320 x 180 area, beside another program's window.
#include "Source/UI/Main/WallpaperActions.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Scenes/WallpaperWindow.h"
#include "Tests/Platform/Wallpaper/X11TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::Observer;
using test::OtherWindow;
using test::pumpUntil;
using test::rgb;
using test::screenshot;

// Upper limit handed to each pumpUntil below, in milliseconds; the waits are for the window
// manager and the render thread, which answer in their own time.
constexpr int waitMs = 20000;
const juce::Rectangle<int> area { 0, 0, 320, 180 };

// Runs the wallpaper window with its real renderer and looks at the result from outside, through
// an X connection of its own. Members are destroyed in reverse order, so the window goes before
// the engine it was started with, and the observer goes last.
class WallpaperRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, which would otherwise make X calls on a null
        // display.
        ASSERT_NE (observer.display, nullptr) << "no display";
        // the window manager's list may still name a layer the test destroyed: reading it then is no failure
        previousHandler = XSetErrorHandler (+[] (::Display*, XErrorEvent*) { return 0; });
        // Fixed answers keep the machine's own state out of the tests: nothing covers the
        // wallpaper and no battery saver is on, so a pause can only come from the user's switch.
        // The mouse rests at 160, 90, the centre of the area.
        window.isCovered = [] (juce::Rectangle<int>) { return false; };
        window.isBatterySaverOn = [] { return false; };
        window.isOnBattery = [] { return false; };
        window.mousePosition = [] { return juce::Point<int> (160, 90); };
        window.setScene ("galaxy");
    }

    /** The desktop-type windows the window manager lists, bottom first. */
    std::vector<unsigned long> desktopWindows()
    {
        std::vector<unsigned long> found;
        // With False the atom is made if no program has used it yet, so the comparison below has a
        // real atom to look for.
        const auto desktopType = XInternAtom (observer.display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        for (auto w : observer.stacking())
        {
            // The property is a list, so a window counts as desktop wherever the type stands in
            // it. The order of the stacking list is kept in the result.
            const auto types = observer.property (w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
            if (std::find (types.begin(), types.end(), desktopType) != types.end())
                found.push_back (w);
        }
        return found;
    }

    // The handler is global to the process, so it must be put back. If SetUp stopped before
    // setting one, previousHandler is still null, which gives Xlib its default handler.
    void TearDown() override { XSetErrorHandler (previousHandler); }

    // Without a renderer the answer is -1, which no wait for a number of frames can take for
    // success, and which differs from a renderer that has shown 0 frames.
    int shown() { return window.renderer() != nullptr ? window.renderer()->framesShown() : -1; }

    /** The share of the area's sampled pixels that are not black on a screenshot kept under `name`. */
    double litShare (const juce::String& name)
    {
        // Each call takes a new screenshot, so a wait on this share sees the current screen. Every
        // 8th pixel from an offset of 2 is sampled: 40 columns by 23 rows for the 320 x 180 area,
        // 920 in all, so a share above 0.05 needs at least 47 lit samples.
        const auto shot = screenshot (name);
        int lit = 0, all = 0;
        for (int y = area.getY() + 2; y < area.getBottom(); y += 8)
            for (int x = area.getX() + 2; x < area.getRight(); x += 8, ++all)
                lit += rgb (shot, x, y) > 0x101010u ? 1 : 0;
        return all > 0 ? (double) lit / all : 0.0;
    }

    Observer observer;
    XErrorHandler previousHandler = nullptr;
    VisualEngine host;
    WallpaperWindow window;
};

TEST_F (WallpaperRender, TheSceneShowsOnADesktopWindowBelowTheOthers)
{
    // The ordinary window lies outside the wallpaper's area, so its red cannot raise the lit share
    // measured there.
    OtherWindow ordinary ({ "--class", "Ordinary", "--geometry", "400,100,300,200", "--colour", "ff0000" });
    ASSERT_NE (ordinary.id, 0u);

    // Compared again after the stop, so surfaces that were active before this test do not matter.
    const int activeBefore = vek::visual::v1::VisualSurface::activeSurfaces();
    ASSERT_TRUE (window.start (host, area, true)) << window.lastError();
    ASSERT_NE (window.renderer(), nullptr);
    EXPECT_TRUE (host.hub.isActive (window.renderer()->channel()));
    EXPECT_EQ (window.renderer()->getThreadName(), "TAVELIN wallpaper");

    // The window manager lists the layer in its own time, so a successful start does not yet mean
    // that it can be found.
    ASSERT_TRUE (pumpUntil ([&] { return desktopWindows().size() == 1; }, waitMs));
    const auto layer = desktopWindows().front();
    EXPECT_TRUE (observer.hasState (layer, "_NET_WM_STATE_BELOW"));
    const auto stack = observer.stacking();
    // The list runs bottom first, so the earlier position is the lower window. A layer missing
    // from the list would give the end position and fail here.
    EXPECT_LT (std::find (stack.begin(), stack.end(), layer), std::find (stack.begin(), stack.end(), ordinary.id));

    ASSERT_TRUE (pumpUntil ([&] { return shown() >= 3; }, waitMs));
    EXPECT_TRUE (pumpUntil ([&] { return litShare ("wallpaper_render") > 0.05; }, waitMs))
        << "black: see screenshots/wallpaper_render.png";
    EXPECT_EQ (window.renderer()->framesLost(), 0);

    // the system's name of the thread: its first 15 bytes
    bool named = false;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        named = named || task.getChildFile ("comm").loadFileAsString().trim() == "TAVELIN wallpap";
    EXPECT_TRUE (named);

    // Kept now, because the renderer that knows its channel is gone after the stop.
    const auto channel = window.renderer()->channel();
    const auto before = juce::Time::getMillisecondCounterHiRes();
    window.stop();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 4000.0);
    EXPECT_EQ (window.renderer(), nullptr);
    EXPECT_FALSE (host.hub.isActive (channel));
    EXPECT_EQ (vek::visual::v1::VisualSurface::activeSurfaces(), activeBefore);
    EXPECT_TRUE (pumpUntil ([&] { return desktopWindows().empty(); }, waitMs)) << "the layer goes with the thread";
}

TEST_F (WallpaperRender, FramesStopWhilePausedAndALayerDestroyedFromOutsideComesBack)
{
    ASSERT_TRUE (window.start (host, area, true)) << window.lastError();
    ASSERT_TRUE (pumpUntil ([&] { return shown() >= 2; }, waitMs));

    window.setPausedByUser (true);
    EXPECT_TRUE (window.renderer()->isPaused());
    // a frame begun before the pause may still land; none after it, over several of the paused waits
    const int atPause = shown() + 1;
    // Waiting a multiple of the paused wait gives a thread that wrongly went on drawing several
    // chances to show it. With 5 frames at the pause, atPause is 6: a sixth may land, and after
    // resuming the count has to reach 9.
    test::pumpFor (3 * WallpaperRenderer::pausedWaitMs);
    EXPECT_LE (shown(), atPause);
    window.setPausedByUser (false);
    EXPECT_TRUE (pumpUntil ([&] { return shown() > atPause + 2; }, waitMs)) << "frames again once resumed";

    ASSERT_TRUE (pumpUntil ([&] { return desktopWindows().size() == 1; }, waitMs));
    // The id is kept because a new layer can only be told from the old one by having another id.
    const auto first = desktopWindows().front();
    XDestroyWindow (observer.display, first);
    // XSync returns once the server has handled the request, so the time taken next starts after
    // the real destruction.
    XSync (observer.display, False);
    const auto destroyedAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil (
        [&] {
            // One window is not enough: the list may still name the destroyed layer for a while,
            // so the id has to differ too.
            const auto now = desktopWindows();
            return now.size() == 1 && now.front() != first;
        },
        waitMs));
    const auto backAfterMs = juce::Time::getMillisecondCounterHiRes() - destroyedAt;
    EXPECT_LT (backAfterMs, 5000.0) << "the layer is made again at the next check, about a second on";
    // Counting on from here shows that frames reach the new layer, not just that a window exists.
    const int again = shown();
    EXPECT_TRUE (pumpUntil ([&] { return shown() > again + 2; }, waitMs));
    EXPECT_TRUE (pumpUntil ([&] { return litShare ("wallpaper_render_again") > 0.05; }, waitMs));
    window.stop();
}

TEST_F (WallpaperRender, AStartThatGetsNoLayerFailsWithTheAlertAndLeavesNothingRunning)
{
    core::AppSettings settings;
    WindowMode mode;
    WallpaperActions actions { settings, mode, window, host };
    // Both callbacks only record. Comparing the whole array later proves that exactly one alert
    // came, with this title and text.
    juce::StringArray warnings;
    int reloads = 0;
    // The only display on offer has nothing set but its key, number and main flag, and the start
    // is expected to fail on it.
    actions.displays = [] {
        DisplayInfo empty;
        empty.key = "0,0,0x0";
        empty.number = 1;
        empty.main = true;
        return std::vector<DisplayInfo> { empty };
    };
    actions.reloadScenePacks = [&] { ++reloads; };
    actions.warn = [&] (const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); };

    const int activeBefore = vek::visual::v1::VisualSurface::activeSurfaces();
    EXPECT_FALSE (actions.startWallpaper());
    EXPECT_EQ (warnings, juce::StringArray { "Live wallpaper: The desktop did not let TAVELIN behind its icons." });
    // The window keeps its own short reason, while the alert carries a text written for the user.
    EXPECT_EQ (window.lastError(), "no wallpaper layer");
    EXPECT_FALSE (actions.isRunning());
    EXPECT_FALSE (mode.isWallpaperRunning());
    EXPECT_FALSE (window.isRunning());
    EXPECT_EQ (window.renderer(), nullptr);
    EXPECT_EQ (reloads, 2) << "light detail on for the try, off again after it";
    EXPECT_EQ (vek::visual::v1::VisualSurface::activeSurfaces(), activeBefore);
    // With no renderer left to name its channel, all channels are checked.
    for (int channel = 0; channel < vek::visual::v1::FeatureHub::channelCount; ++channel)
        EXPECT_FALSE (host.hub.isActive (channel)) << channel;

    // a thread that does not report in time counts as failed with its own text
    window.limits.readyWaitMs = 1;
    // This is the area that starts well in the other tests, so only the shortened wait can make it
    // fail. The thread may still be making its window when the wait ends, hence the last check
    // that no layer stays behind.
    EXPECT_FALSE (window.start (host, area, true));
    EXPECT_EQ (window.lastError(), "the wallpaper's window did not come in time");
    EXPECT_EQ (window.renderer(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return desktopWindows().empty(); }, waitMs));
}

} // namespace
