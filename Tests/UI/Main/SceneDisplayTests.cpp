// Which display a window is on, the display and window menus, and the scene moved out and back, over made-up
// display lists in the whole main component.
#include "MainTestRig.h"
#include "PlaylistTestSupport.h"

#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Main/SceneDisplay.h"
#include "Source/UI/Theme/Theme.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::MainTestRig;
using Area = juce::Rectangle<int>;

// Makes the entry that listDisplays would give for a display in place number of the list. The
// number comes from the position, so number - 1 default displays are put in front and the last
// result is taken: display (3, ...) lists two blanks, then the real one, which becomes number 3.
// Numbers start at 1.
DisplayInfo display (int number, Area area, bool main, double scale = 1.0)
{
    juce::Displays::Display d;
    d.totalArea = area;
    d.isMain = main;
    d.scale = scale;
    juce::Array<juce::Displays::Display> list;
    for (int i = 1; i < number; ++i)
        list.add ({});
    list.add (d);
    return listDisplays (list).back();
}

// The two areas share the edge at x = 1920 without overlapping, so a window's overlap with one
// never counts towards the other.
const Area left { 0, 0, 1920, 1080 }, right { 1920, 0, 1280, 720 };

// The pixel size is the area times the scale: 1280 x 1.5 = 1920 and 720 x 1.5 = 1080. The key is
// built from the unscaled area as "x,y,widthxheight", so a change of scale alone leaves it the
// same.
TEST (DisplayList, AScaledSecondDisplayCountsItsPixelsAndIsKeyedByItsArea)
{
    juce::Array<juce::Displays::Display> list;
    list.add ({});
    list.getReference (0).totalArea = left;
    list.getReference (0).isMain = true;
    list.add ({});
    // The reference is fetched again after the second add, because a juce::Array may move its
    // elements when it grows and one taken earlier could dangle.
    list.getReference (1).totalArea = right;
    list.getReference (1).scale = 1.5;
    const auto displays = listDisplays (list);
    ASSERT_EQ (displays.size(), 2u);
    EXPECT_EQ (displays[1].number, 2);
    EXPECT_EQ (displays[1].pixelWidth, 1920);
    EXPECT_EQ (displays[1].pixelHeight, 1080);
    EXPECT_EQ (displays[1].key, "1920,0,1280x720");
    EXPECT_FALSE (displays[1].main);
    EXPECT_TRUE (displays[0].main);
    EXPECT_EQ (displays[0].key, "0,0,1920x1080");
}

TEST (DisplayList, TheWindowsDisplayIsTheLargestOverlapThenTheMainOneThenTheFirst)
{
    // The main display is deliberately the second in the list. That separates the two fallbacks: a
    // result of b means the main one was chosen, a result of a means the first one was.
    const auto a = display (1, left, false), b = display (2, right, true);
    // Begins where the right display ends (1920 + 1280 = 3200) and is not main, so { a, c } is a
    // list without a main display.
    const auto c = display (3, { 3200, 0, 800, 600 }, false);
    struct Case
    {
        const char* what;
        std::vector<DisplayInfo> list;
        Area window;
        juce::String expected; // empty: none
    };
    // The first three windows are 400 wide and differ in where they cross x = 1920. From 1800 they
    // have 120 columns on a and 280 on b; from 1600 it is 320 and 80; from 1720 it is 200 on both,
    // and the tie goes to the earlier entry even though b is main. The empty window lies inside a,
    // yet has no overlap area, so it takes the main display like a window that is off them all.
    const Case cases[] = {
        { "mostly on the second", { a, b }, { 1800, 0, 400, 400 }, b.key },
        { "mostly on the first", { a, b }, { 1600, 0, 400, 400 }, a.key },
        { "equal overlaps: the first", { a, b }, { 1720, 0, 400, 400 }, a.key },
        { "off every display: the main one", { a, b }, { -900, -900, 100, 100 }, b.key },
        { "off every display, none main: the first", { a, c }, { -900, -900, 100, 100 }, a.key },
        { "an empty window overlaps nothing", { a, b }, { 100, 100, 0, 0 }, b.key },
        { "no display", {}, { 0, 0, 100, 100 }, {} },
    };
    for (const auto& test : cases)
    {
        const auto found = displayForArea (test.list, test.window);
        EXPECT_EQ (found ? found->key : juce::String(), test.expected) << test.what;
    }
}

// The window's own display is found from its area, and what remains is where the scene may go.
// With one display or none the result is empty, which the menu shows as a disabled line.
TEST (DisplayList, OtherDisplaysLeaveOutTheWindowsOwn)
{
    const auto a = display (1, left, true), b = display (2, right, false);
    // Reduces a list to its keys, so that one comparison checks both which displays are left and
    // their order.
    const auto keys = [] (const std::vector<DisplayInfo>& list) {
        juce::StringArray out;
        for (const auto& d : list)
            out.add (d.key);
        return out;
    };
    EXPECT_EQ (keys (otherDisplays ({ a, b }, { 2000, 10, 400, 400 })), juce::StringArray (a.key));
    EXPECT_EQ (keys (otherDisplays ({ a, b }, { 10, 10, 400, 400 })), juce::StringArray (b.key));
    EXPECT_TRUE (otherDisplays ({ a }, { 10, 10, 400, 400 }).empty());
    EXPECT_TRUE (otherDisplays ({}, { 10, 10, 400, 400 }).empty());

    const Area onA { 10, 10, 400, 400 };
    struct Case
    {
        std::vector<DisplayInfo> list;
        juce::String key;
        bool other;
    };
    // A key counts as another display when it is in the list and is not the window's own. An empty
    // list, an area that no display has, the own key and an empty key are all refused;
    // moveSceneToDisplay is held to the same rule further down.
    const Case cases[] = {
        { {}, a.key, false },
        { { a, b }, "5,5,10x10", false },
        { { a, b }, a.key, false },
        { { a, b }, b.key, true },
        { { a, b }, "", false },
    };
    for (const auto& test : cases)
        EXPECT_EQ (isOtherDisplay (test.list, onA, test.key), test.other) << test.key;

    // the wallpaper's display: the saved one, else the main one (a saved display that is gone falls back)
    EXPECT_EQ (findWallpaperDisplay ({ b, a }, b.key)->key, b.key);
    // The main display a stands second in this list, so a fallback that simply took the first
    // entry would return b and fail here.
    EXPECT_EQ (findWallpaperDisplay ({ b, a }, "9,9,9x9")->key, a.key);
    // With no displays there is nothing to fall back to and the result has no value. Callers must
    // test it before dereferencing unless, as in the two lines above, the list is known to have
    // entries.
    EXPECT_FALSE (findWallpaperDisplay ({}, a.key).has_value());
}

//==============================================================================
/** The main component with the displays and the window's screen area it is told. */
struct DisplayRig
{
    MainTestRig rig;
    // The second display is as large as the first here, so after a move the scene's size shows
    // that it fills display 2 and not the 420 x 640 window.
    std::vector<DisplayInfo> displays { display (1, left, true), display (2, { 1920, 0, 1920, 1080 }, false) };
    // This is only what the part is told. Resizing the main component does not change it, so a
    // test that moves the window to another display must set it by hand.
    Area window { 100, 100, 420, 640 };

    DisplayRig()
    {
        platform::prepareWindowSystem(); // the scene window is the first top-level window of this display
        // Both callbacks read the fields at the time of the call and return copies. A test can
        // therefore unplug a display or drag the window just by assigning to displays or window,
        // and the next menu or check sees it. They hold this rig's address, so the rig must stay
        // where it was built.
        rig.sceneDisplay().displays = [this] { return displays; };
        rig.sceneDisplay().windowArea = [this] { return window; };
        rig.main().setSize (420, 640);
    }
    // Needs two entries in displays. A test that has shortened the list must restore it before
    // asking for this key again.
    juce::String secondKey() const { return displays[1].key; }
    // The parent tells where the scene is: the main component when it is at home, the scene window
    // when it is away.
    const juce::Component* sceneParent() { return rig.sceneArea().getParentComponent(); }
};

TEST (SceneDisplayMenu, OneDisplayOffersOnlyTheWindowAndTheWindowsOwnDisplayIsNotListed)
{
    DisplayRig d;
    d.displays.resize (1);
    auto menu = d.rig.main().buildDisplayMenu();
    EXPECT_EQ (test::menuTexts (menu), (std::vector<juce::String> { "In this window", "-", "No other display found" }));
    EXPECT_TRUE (test::findItem (menu, "In this window")->isTicked);
    EXPECT_TRUE (test::findItem (menu, "In this window")->isEnabled);
    EXPECT_FALSE (test::findItem (menu, "No other display found")->isEnabled);

    // on display 2 of two, only display 1 is listed, as the main one
    d.displays = { display (1, left, true), display (2, right, false, 1.5) };
    // The point 2000,50 lies on the right display, so display 2 is now the window's own and drops
    // out of the menu.
    d.window = { 2000, 50, 420, 640 };
    menu = d.rig.main().buildDisplayMenu();
    EXPECT_EQ (test::menuTexts (menu), (std::vector<juce::String> { "In this window", "-", "Display 1: 1920 x 1080  (main)" }));

    // With the window back on display 1 the other one is offered. Its label gives pixels, not the
    // area: 1280 x 720 at scale 1.5 reads 1920 x 1080.
    d.window = { 100, 100, 420, 640 };
    menu = d.rig.main().buildDisplayMenu();
    EXPECT_EQ (test::menuTexts (menu), (std::vector<juce::String> { "In this window", "-", "Display 2: 1920 x 1080" }));
    EXPECT_FALSE (test::findItem (menu, "Display 2: 1920 x 1080")->isTicked);

    // the gear menu carries both submenus
    const auto gear = test::menuTexts (d.rig.main().buildMenu());
    EXPECT_EQ (gear[1], "Sound of this PC");
    EXPECT_EQ (gear[2], "Scene on another display");
    // Searched by text, since only the order of the two neighbours matters here and not their
    // place in the whole menu.
    const auto skin = std::find (gear.begin(), gear.end(), "Skin");
    ASSERT_NE (skin, gear.end());
    EXPECT_EQ (*(skin + 1), "Window");
}

TEST (SceneDisplayMenu, ChoosingADisplayMovesTheSceneAndTheMenuTicksIt)
{
    DisplayRig d;
    auto& main = d.rig.main();
    main.resized();
    // Taken before the move as the reference for two later checks: the placeholder must cover
    // exactly this area while the scene is away, and the scene must return to it.
    const auto sceneBounds = d.rig.sceneArea().getBounds();

    EXPECT_FALSE (main.moveSceneToDisplay ("5,5,10x10")) << "not a display";
    EXPECT_FALSE (main.moveSceneToDisplay (d.displays[0].key)) << "the window's own";
    // a display gone since the menu was built
    const auto stale = main.buildDisplayMenu();
    const auto both = d.displays;
    d.displays.resize (1);
    ASSERT_TRUE (test::choose (stale, "Display 2: 1920 x 1080"));
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());
    EXPECT_EQ (d.sceneParent(), &main);
    d.displays = both;

    ASSERT_TRUE (test::choose (main.buildDisplayMenu(), "Display 2: 1920 x 1080"));
    EXPECT_EQ (main.mode().sceneDisplay(), d.secondKey());
    // Both references are used again after the scene has come back, so the part has to keep these
    // two objects alive and merely hide them.
    auto& window = d.rig.sceneDisplay().window();
    auto& placeholder = d.rig.sceneDisplay().placeholder();
    EXPECT_EQ (d.sceneParent(), &window);
    EXPECT_EQ (window.getBounds(), d.displays[1].area);
    // Relative to the scene window, hence the origin 0,0 although that window itself sits at
    // 1920,0 on the desktop.
    EXPECT_EQ (d.rig.sceneArea().getBounds(), Area (0, 0, 1920, 1080));
    EXPECT_TRUE (placeholder.isVisible());
    EXPECT_EQ (placeholder.getBounds(), sceneBounds) << "in the scene's place";
    EXPECT_EQ (placeholder.titleText(), "The scene is on display 2");
    EXPECT_EQ (placeholder.hintText(), "Click here or press Esc to bring it back.");
    // Asking for the display the scene is already on counts as success, unlike an unknown key or
    // the window's own display, which return false.
    EXPECT_TRUE (main.moveSceneToDisplay (d.secondKey())) << "already there";

    auto menu = main.buildDisplayMenu();
    EXPECT_FALSE (test::findItem (menu, "In this window")->isTicked);
    EXPECT_TRUE (test::findItem (menu, "Display 2: 1920 x 1080")->isTicked);

    // full screen is refused while the scene is away; the mini player keeps the scene's size there
    main.setFullScreen (true);
    EXPECT_FALSE (main.mode().isFullScreen());
    main.setSize (420, 120);
    EXPECT_EQ (d.rig.sceneArea().getBounds(), Area (0, 0, 1920, 1080));
    EXPECT_FALSE (placeholder.isVisible());
    // Back to the normal height before the return, because the scene's final bounds are compared
    // with those measured at 420 x 640.
    main.setSize (420, 640);

    ASSERT_TRUE (test::choose (main.buildDisplayMenu(), "In this window"));
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());
    EXPECT_EQ (d.sceneParent(), &main);
    // JUCE paints child 0 first. Coming back, the scene must be inserted at the bottom, since
    // added on top it would cover the bars.
    EXPECT_EQ (main.getIndexOfChildComponent (&d.rig.sceneArea()), 0) << "under the bars";
    EXPECT_TRUE (d.rig.sceneArea().isVisible());
    EXPECT_FALSE (placeholder.isVisible());
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.isOnDesktop());
    EXPECT_EQ (d.rig.sceneArea().getBounds(), sceneBounds);
}

TEST (SceneDisplayMenu, EscapeTheClickAndTheCheckBringTheSceneBack)
{
    DisplayRig d;
    auto& main = d.rig.main();
    auto& parts = d.rig.sceneDisplay();
    // Starts each way back from the same state. It reads the first two entries of displays through
    // secondKey, so the list must be whole when it is called.
    const auto away = [&] {
        EXPECT_TRUE (main.moveSceneToDisplay (d.secondKey()));
        return main.mode().isSceneOnOtherDisplay();
    };

    ASSERT_TRUE (away());
    EXPECT_TRUE (main.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "Esc in the main window";
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());
    // The first Esc was used up by bringing the scene back. With the scene at home the key must be
    // reported as not handled, so that it stays free for other uses.
    EXPECT_FALSE (main.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "then it goes on";

    ASSERT_TRUE (away());
    EXPECT_TRUE (parts.window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());

    // a modified Esc reaches the key map through the scene window, which brings the scene back too
    ASSERT_TRUE (away());
    EXPECT_TRUE (parts.window().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());

    ASSERT_TRUE (away());
    ASSERT_TRUE (parts.placeholder().onClick);
    parts.placeholder().onClick();
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());

    // the display goes: back at the 30th tick, not before
    ASSERT_TRUE (away());
    d.displays.resize (1);
    // The display is already missing from the list, but the part looks again only after checkTicks
    // ticks. One tick fewer must leave the scene away, and the single tick that follows must bring
    // it back.
    d.rig.tick (SceneDisplay::checkTicks - 1);
    EXPECT_TRUE (main.mode().isSceneOnOtherDisplay());
    d.rig.tick();
    EXPECT_FALSE (main.mode().isSceneOnOtherDisplay());
    EXPECT_EQ (d.sceneParent(), &main);

    // no display at all, and the window dragged onto the scene's display
    d.displays = { display (1, left, true), display (2, { 1920, 0, 1920, 1080 }, false) };
    // The first round empties the list; the second puts the window at 2000,100, which makes
    // display 2 the window's own. Either way the scene's display is no longer another display. The
    // check is called directly, so no ticks are counted.
    for (const bool none : { true, false })
    {
        ASSERT_TRUE (away());
        if (none)
            d.displays.clear();
        else
            d.window = { 2000, 100, 420, 640 };
        main.checkSceneDisplay();
        EXPECT_FALSE (main.mode().isSceneOnOtherDisplay()) << none;
        // Both fields are restored inside the loop, because the next call of away needs a second
        // display and a window on the first.
        d.displays = { display (1, left, true), display (2, { 1920, 0, 1920, 1080 }, false) };
        d.window = { 100, 100, 420, 640 };
    }

    // quitting while the scene is away takes it back first
    ASSERT_TRUE (away());
    // No expectation follows: the test is that quitting runs through while the scene still sits in
    // the other window.
    d.rig.quit();
}

TEST (SceneDisplayMenu, MovingLeavesFullScreenAndTheMiniPlayerFirst)
{
    DisplayRig d;
    auto& main = d.rig.main();
    main.setFullScreen (true);
    ASSERT_TRUE (main.mode().isFullScreen());
    EXPECT_TRUE (main.moveSceneToDisplay (d.secondKey()));
    EXPECT_FALSE (main.mode().isFullScreen());
    // Ends the first half with the scene at home, so that the mini player case below makes a real
    // move and not one to the display it is already on.
    main.bringSceneBack();

    main.setSize (420, 120);
    EXPECT_TRUE (main.moveSceneToDisplay (d.secondKey()));
    // The height was 120 when the move was asked for. The move itself restores the last normal
    // height, which leaves room for the placeholder.
    EXPECT_EQ (main.getHeight(), 640) << "the normal window again";
    EXPECT_TRUE (d.rig.sceneDisplay().placeholder().isVisible());
}

TEST (SceneDisplayMenu, UnderTheGlassSkinTheBarsStayInTheMainWindow)
{
    DisplayRig d;
    auto& main = d.rig.main();
    main.selectSkin ((int) Skin::glass);
    main.setSize (1000, 700);
    d.rig.tick();
    // Fixes the starting state. If the header were already a child of the main component, the
    // parent checks after the move would pass without the move doing anything.
    ASSERT_NE (d.rig.header().getParentComponent(), &main) << "the deck holds the header over the scene";

    EXPECT_TRUE (main.moveSceneToDisplay (d.secondKey()));
    EXPECT_EQ (d.rig.header().getParentComponent(), &main);
    EXPECT_EQ (d.rig.transport().getParentComponent(), &main);
    EXPECT_EQ (d.rig.queuePanel().getParentComponent(), &main);
    EXPECT_TRUE (d.rig.header().isVisible());
    main.bringSceneBack();
    // The skin is state shared by the whole program, so it is put back for the tests that run
    // after this one.
    main.selectSkin ((int) Skin::classic);
}

TEST (WindowMenu, ItemsTickTheOptionsAndTheirActionsReachTheWindow)
{
    MainTestRig rig;
    auto& main = rig.main();
    auto& settings = main.core().settings();
    std::vector<bool> onTop;
    int trayChanges = 0, hotkeyAsked = 0;
    // The hooks stand in for the real window and record the calls, so the test sees how often an
    // action reached it and with what value.
    MainComponent::WindowHooks hooks;
    hooks.setWindowAlwaysOnTop = [&] (bool on) { onTop.push_back (on); };
    hooks.trayOptionsChanged = [&] { ++trayChanges; };
    hooks.hotkeyState = [&] {
        ++hotkeyAsked;
        return std::pair<bool, bool> { true, false };
    };
    main.setWindowHooks (hooks);

    auto menu = main.buildWindowMenu();
    EXPECT_EQ (test::menuTexts (menu), (std::vector<juce::String> { "Always on top   Ctrl+T", "Minimize to tray",
                                                                    "Close to tray", "Global hotkey...   Ctrl+Shift+M" }));
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        EXPECT_FALSE (it.getItem().isTicked) << it.getItem().text;
        EXPECT_TRUE (it.getItem().isEnabled) << it.getItem().text;
    }

    ASSERT_TRUE (test::choose (menu, "Always on top   Ctrl+T"));
    EXPECT_TRUE (settings.alwaysOnTop);
    // Comparing the whole vector also proves that the hook was called once, not just that its last
    // value was true.
    EXPECT_EQ (onTop, std::vector<bool> { true });
    EXPECT_TRUE (main.isSavePending());
    ASSERT_TRUE (test::choose (menu, "Minimize to tray"));
    ASSERT_TRUE (test::choose (menu, "Close to tray"));
    EXPECT_TRUE (settings.minimiseToTray);
    EXPECT_TRUE (settings.closeToTray);
    // One call for each of the two tray items. Always on top goes through its own hook and must
    // not add to this count.
    EXPECT_EQ (trayChanges, 2);

    // Ticks are fixed when a menu is built, so the new settings show only in a fresh one.
    menu = main.buildWindowMenu();
    EXPECT_TRUE (test::findItem (menu, "Always on top   Ctrl+T")->isTicked);
    EXPECT_TRUE (test::findItem (menu, "Minimize to tray")->isTicked);
    EXPECT_TRUE (test::findItem (menu, "Close to tray")->isTicked);
    // Choosing a ticked item switches its option off again, so the action toggles the setting.
    ASSERT_TRUE (test::choose (menu, "Close to tray"));
    EXPECT_FALSE (settings.closeToTray);

    // with no hotkey nothing follows the dots; the item opens the hotkey card, asking the window's state
    settings.trayHotkey = "";
    menu = main.buildWindowMenu();
    EXPECT_EQ (test::menuTexts (menu).back(), "Global hotkey...");
    main.setFullScreen (true);
    ASSERT_TRUE (test::choose (menu, "Global hotkey..."));
    EXPECT_TRUE (rig.hotkeyCard().isVisible());
    // The menu has been built three times by now, yet the state was asked for once, so it is the
    // card's opening that asks and not the menu.
    EXPECT_EQ (hotkeyAsked, 1);
    // Full screen was switched on just before the choice, so opening the card has to leave it.
    EXPECT_FALSE (main.mode().isFullScreen());
}

} // namespace
} // namespace tavelin
