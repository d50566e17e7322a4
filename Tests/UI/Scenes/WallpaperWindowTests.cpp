// The wallpaper's controller without a renderer: the system's answers faked, the timer's ticks driven by hand.
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Scenes/WallpaperWindow.h"

#include <gtest/gtest.h>

namespace
{
using tavelin::WallpaperWindow;

// The callbacks read the fixture's fields at each call, so a test changes the system's answer by
// assigning a field and then driving ticks.
class WallpaperWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.mousePosition = [this] { return mouse; };
        window.isCovered = [this] (juce::Rectangle<int> area) {
            // Remembers which area was asked about, to prove that the check uses the wallpaper's
            // own bounds.
            coveredAsked = area;
            return covered;
        };
        window.isBatterySaverOn = [this] { return saver; };
        window.isOnBattery = [this] { return battery; };
    }

    void ticks (int count)
    {
        // Calls the timer's callback directly, so no real time passes. The tilt is renewed on a
        // single tick; the pause and battery checks come once in checkTicks ticks.
        for (int i = 0; i < count; ++i)
            window.timerCallback();
    }

    // The origin is not 0, 0, so code that forgot the display's offset would give wrong tilts.
    const juce::Rectangle<int> area { 100, 50, 1920, 1080 };
    tavelin::VisualEngine host;
    WallpaperWindow window;
    juce::Point<int> mouse;
    bool covered = false, saver = false, battery = false;
    juce::Rectangle<int> coveredAsked;
};

TEST_F (WallpaperWindowTest, PauseReasonsFollowTheChecks)
{
    struct Case
    {
        const char* name;
        bool user, saver, covered;
        int reason;
    };
    // Each row drops the strongest reason of the row before, which shows the order: user, battery
    // saver, covered. All rows run on one started window, so each also proves that the previous
    // reason is left again.
    const Case cases[] = {
        { "paused by the user wins over all", true, true, true, WallpaperWindow::pausedByUser },
        { "battery saver, even when covered", false, true, true, WallpaperWindow::batterySaver },
        { "covered", false, false, true, WallpaperWindow::covered },
        { "nothing", false, false, false, WallpaperWindow::notPaused },
    };
    ASSERT_TRUE (window.start (host, area, false));
    EXPECT_TRUE (window.isRunning());
    EXPECT_EQ (window.getBounds(), area);
    for (const auto& c : cases)
    {
        window.setPausedByUser (c.user);
        if (c.user)
        {
            // No tick has run since the switch, and the other two answers are still false here.
            EXPECT_EQ (window.pauseReason(), 1) << c.name << ": the user's pause counts at once";
        }
        saver = c.saver;
        covered = c.covered;
        ticks (WallpaperWindow::checkTicks);
        EXPECT_EQ (window.pauseReason(), c.reason) << c.name;
    }
    EXPECT_EQ (coveredAsked, area);

    window.stop();
    EXPECT_FALSE (window.isRunning());
    EXPECT_EQ (window.pauseReason(), 0);
    // Would count as a reason if a check still ran.
    covered = true;
    ticks (WallpaperWindow::checkTicks);
    EXPECT_EQ (window.pauseReason(), 0) << "no checks while stopped";
}

TEST_F (WallpaperWindowTest, OnBatteryTheCapDropsAtTheNextCheck)
{
    ASSERT_TRUE (window.start (host, area, false));
    EXPECT_EQ (window.mode().frameRateCap, 30);
    EXPECT_EQ (window.mode().on, 1);
    EXPECT_FLOAT_EQ (window.mode().damping, 0.15f);

    battery = true;
    // One tick short of a check nothing may change; the single tick after it brings the drop from
    // 30 to 20.
    ticks (WallpaperWindow::checkTicks - 1);
    EXPECT_EQ (window.mode().frameRateCap, 30);
    ticks (1);
    EXPECT_EQ (window.mode().frameRateCap, 20);

    // Changing one setting must not bring back the normal cap while on battery.
    window.setMusic (true);
    EXPECT_EQ (window.mode().followsMusic, 1);
    EXPECT_EQ (window.mode().frameRateCap, 20);

    battery = false;
    ticks (WallpaperWindow::checkTicks);
    EXPECT_EQ (window.mode().frameRateCap, 30);

    // a start on battery begins with the lower cap
    battery = true;
    // No tick follows, so the start itself has to ask about the battery. It also runs without a
    // stop in between.
    ASSERT_TRUE (window.start (host, area, false));
    EXPECT_EQ (window.mode().frameRateCap, 20);
}

TEST_F (WallpaperWindowTest, TiltFollowsTheMouseOverTheDisplay)
{
    ASSERT_TRUE (window.start (host, area, false));
    struct Case
    {
        const char* name;
        juce::Point<int> mouse;
        float x, y;
    };
    // Both axes run from -1 to 1, with x growing to the right and y growing upwards. The last row
    // is far left and far below, so both values are held at -1.
    const Case cases[] = {
        { "centre", area.getCentre(), 0.0f, 0.0f },
        { "top-left corner", area.getTopLeft(), -1.0f, 1.0f },
        { "bottom-right corner", area.getBottomRight(), 1.0f, -1.0f },
        { "far outside", { -5000, 9000 }, -1.0f, -1.0f },
    };
    for (const auto& c : cases)
    {
        mouse = c.mouse;
        ticks (1);
        EXPECT_FLOAT_EQ (window.tilt().x, c.x) << c.name;
        EXPECT_FLOAT_EQ (window.tilt().y, c.y) << c.name;
    }

    // paused: the tilt stays where it was
    window.setPausedByUser (true);
    // The loop ended with a tilt of -1, -1. The centre would give 0, so an x still at -1 shows
    // that the tick left it alone.
    mouse = area.getCentre();
    ticks (1);
    EXPECT_FLOAT_EQ (window.tilt().x, -1.0f);
    window.setPausedByUser (false);

    // A tilt other than zero is needed first, or the reset by setParallax could not be seen. The
    // mouse stays in the corner for the tick after it.
    mouse = area.getTopLeft();
    ticks (1);
    window.setParallax (false);
    EXPECT_EQ (window.tilt(), juce::Point<float>());
    ticks (1);
    EXPECT_EQ (window.tilt(), juce::Point<float>()) << "parallax off";

    // An empty area has no width or height to measure the mouse against, so the answer is no tilt.
    EXPECT_EQ (WallpaperWindow::tiltFor ({ 10, 10 }, {}), juce::Point<float>()) << "an empty area";
}

} // namespace
