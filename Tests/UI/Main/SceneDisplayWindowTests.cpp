// The scene on the second of two displays side by side (640 x 720 and 320 x 180 at its right), with real windows
// under openbox, driven by xdotool; the screenshot stays in this build folder. The test's display is one screen
// of 960 x 720 and the part is told the two displays' areas: Xvfb puts every Xinerama screen at 0,0 and its RandR
// reports a single output, so it cannot show two displays side by side.
#include "MainTestRig.h"
#include "PlaylistTestSupport.h"

#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/UI/Scenes/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace tavelin
{
namespace
{
using test::MainTestRig;
using Area = juce::Rectangle<int>;

const Area first { 0, 0, 640, 720 }, second { 640, 0, 320, 180 };

std::vector<DisplayInfo> twoDisplays()
{
    juce::Array<juce::Displays::Display> list;
    for (const auto& area : { first, second })
    {
        juce::Displays::Display d;
        d.totalArea = d.userArea = area;
        d.isMain = area == first;
        d.scale = 1.0;
        list.add (d);
    }
    return listDisplays (list);
}

/** The main window on the first display, its real screen area read by the part. */
struct TwoDisplays
{
    MainTestRig rig;
    MainComponent& main = rig.main();
    SceneDisplay& part = rig.sceneDisplay();

    TwoDisplays()
    {
        part.displays = [] { return twoDisplays(); };
        platform::prepareWindowSystem();
        main.setBounds (40, 60, 420, 600);
        main.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main.setVisible (true);
        EXPECT_TRUE (rig.pumpUntil ([&] { return main.isShowing() && main.getPeer() != nullptr; }, 10000));
    }
    ~TwoDisplays() { main.removeFromDesktop(); }

    bool away() const { return main.mode().isSceneOnOtherDisplay(); }

    bool moveToSecond()
    {
        const auto menu = main.buildDisplayMenu();
        if (! test::choose (menu, "Display 2: 320 x 180"))
        {
            ADD_FAILURE() << "no item for display 2 in " << juce::StringArray (test::menuTexts (menu).data(), (int) test::menuTexts (menu).size()).joinIntoString (" | ") << " with the window at " << main.getScreenBounds().toString();
            return false;
        }
        auto& window = part.window();
        const bool there = rig.pumpUntil ([&] {
            return window.isShowing() && window.getPeer() != nullptr && window.getPeer()->getBounds() == second;
        }, 10000);
        EXPECT_TRUE (there) << (window.getPeer() != nullptr ? window.getPeer()->getBounds().toString() : "no peer");
        return there;
    }

    /** Real pointer and keys on the test's display. */
    static void xdotool (const juce::StringArray& arguments)
    {
        juce::StringArray command { "xdotool" };
        command.addArray (arguments);
        EXPECT_EQ (test::runTool (command), 0) << command.joinIntoString (" ");
    }
    void clickAt (juce::Point<int> screen)
    {
        xdotool ({ "mousemove", "--sync", juce::String (screen.x), juce::String (screen.y), "click", "1" });
    }
};

TEST (SceneOnSecondDisplay, TheSceneFillsItAndThePlaceholderSaysWhere)
{
    TwoDisplays d;
    const auto sceneBounds = d.rig.sceneArea().getScreenBounds();
    ASSERT_TRUE (d.moveToSecond());
    auto& placeholder = d.part.placeholder();
    EXPECT_EQ (d.rig.sceneArea().getScreenBounds(), second);
    EXPECT_TRUE (placeholder.isShowing());
    EXPECT_EQ (placeholder.getScreenBounds(), sceneBounds);
    EXPECT_EQ (placeholder.titleText(), "The scene is on display 2");
    EXPECT_FALSE (d.part.window().hasKeyboardFocus (true)) << "the main window keeps the keys";
    EXPECT_EQ (d.part.window().getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar, 0);

    // the scene draws on the second display while the first shows the placeholder
    const auto sceneColours = [] (const juce::Image& image) {
        std::set<juce::uint32> colours;
        for (int y = 4; image.isValid() && y < 176; y += 8)
            for (int x = 644; x < 956; x += 8)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return colours.size();
    };
    juce::Image shot;
    EXPECT_TRUE (d.rig.pumpUntil ([&] {
        shot = test::screenshot (Area (0, 0, 960, 720), "scene_on_display_2");
        return sceneColours (shot) > 8;
    }, 15000)) << "a moving picture, not a flat fill";
    ASSERT_TRUE (shot.isValid());
    const auto middle = placeholder.getScreenBounds().getCentre();
    EXPECT_EQ (shot.getPixelAt (middle.x, middle.y + 60), shownBackground()) << "the placeholder's own background";
}

TEST (SceneOnSecondDisplay, EscapeInEitherWindowAndAClickOnThePlaceholderBringItBack)
{
    TwoDisplays d;
    auto& main = d.main;

    // Esc in the scene window, after a click on it has given it the keys
    ASSERT_TRUE (d.moveToSecond());
    d.clickAt (second.getCentre());
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return d.part.window().hasKeyboardFocus (true); }, 5000));
    TwoDisplays::xdotool ({ "key", "Escape" });
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return ! d.away(); }, 5000)) << "Esc in the scene window";
    EXPECT_EQ (d.rig.sceneArea().getParentComponent(), &main);
    EXPECT_FALSE (d.part.window().isOnDesktop());

    // Esc in the main window
    ASSERT_TRUE (d.moveToSecond());
    main.toFront (true);
    main.grabKeyboardFocus();
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return main.hasKeyboardFocus (true); }, 5000));
    TwoDisplays::xdotool ({ "key", "Escape" });
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return ! d.away(); }, 5000)) << "Esc in the main window";

    // a click on the placeholder
    ASSERT_TRUE (d.moveToSecond());
    d.clickAt (d.part.placeholder().getScreenBounds().getCentre());
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return ! d.away(); }, 5000)) << "a click on the placeholder";
    EXPECT_TRUE (d.rig.sceneArea().isShowing());
    EXPECT_FALSE (d.part.placeholder().isVisible());
}

TEST (SceneOnSecondDisplay, TheMainWindowMovedOntoTheScenesDisplayGetsItBackWithinThirtyTicks)
{
    TwoDisplays d;
    auto& main = d.main;
    main.stopTimer(); // the ticks are the test's
    ASSERT_TRUE (d.moveToSecond());
    d.rig.tick (SceneDisplay::checkTicks);
    EXPECT_TRUE (d.away()) << "the main window is on the first display";

    main.setTopLeftPosition (660, 20);
    ASSERT_TRUE (d.rig.pumpUntil ([&] { return second.intersects (main.getScreenBounds()); }, 5000));
    d.rig.tick (SceneDisplay::checkTicks);
    EXPECT_FALSE (d.away());
    EXPECT_EQ (d.rig.sceneArea().getParentComponent(), &main);
}

TEST (SceneOnSecondDisplay, MovingFromFullScreenLeavesItFirst)
{
    TwoDisplays d;
    auto& main = d.main;
    main.setFullScreen (true);
    ASSERT_TRUE (main.mode().isFullScreen());
    ASSERT_TRUE (d.moveToSecond());
    EXPECT_FALSE (main.mode().isFullScreen());
    EXPECT_TRUE (d.part.placeholder().isShowing());
}

} // namespace
} // namespace tavelin
