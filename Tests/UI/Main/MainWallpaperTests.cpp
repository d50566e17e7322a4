// The live wallpaper in the whole component: the gear menu's submenu and tick, the window's hook, the scene handed
// on at each tick and the stop at the end. The controller runs without its renderer here.
#include "MainTestRig.h"
#include "PlaylistTestSupport.h"

#include <gtest/gtest.h>

namespace tavelin::test
{
namespace
{

TEST (MainWallpaper, TheGearMenuStartsItAndTheTicksHandItTheScene)
{
    MainTestRig rig;
    rig.wallpaper().makeRenderer = false;
    rig.wallpaperWindow().isCovered = [] (juce::Rectangle<int>) { return false; };
    rig.wallpaperWindow().isBatterySaverOn = [] { return false; };
    int changes = 0;
    auto hooks = rig.main().windowHooks();
    hooks.wallpaperStateChanged = [&] { ++changes; };
    rig.main().setWindowHooks (hooks);
    EXPECT_TRUE ((bool) rig.main().windowHooks().isOnBattery) << "the platform's power state stays";

    auto menu = rig.main().buildMenu();
    const auto* entry = findItem (menu, "Live wallpaper");
    ASSERT_NE (entry, nullptr);
    EXPECT_NE (entry->subMenu, nullptr);
    EXPECT_FALSE (entry->isTicked);
    const auto texts = menuTexts (menu);
    const auto at = [&] (const char* text) { return std::find (texts.begin(), texts.end(), text) - texts.begin(); };
    EXPECT_LT (at ("Audio Settings..."), at ("Live wallpaper"));
    EXPECT_LT (at ("Live wallpaper"), at ("Crossfade"));

    ASSERT_TRUE (choose (menu, "Live wallpaper/Live wallpaper on the desktop"));
    EXPECT_TRUE (rig.main().mode().isWallpaperRunning());
    EXPECT_TRUE (rig.wallpaperWindow().isRunning());
    EXPECT_EQ (changes, 1);
    menu = rig.main().buildMenu();
    EXPECT_TRUE (findItem (menu, "Live wallpaper")->isTicked);
    EXPECT_TRUE (findItem (menu, "Live wallpaper/Live wallpaper on the desktop")->isTicked);

    rig.main().switchScene ("aurora");
    rig.tick();
    EXPECT_EQ (rig.wallpaperWindow().scene(), rig.sceneArea().currentScene);
    EXPECT_EQ (rig.wallpaperWindow().scene(), "aurora");

    // the destructor stops it without calling the window back
    rig.quit();
    EXPECT_EQ (changes, 1);
}

} // namespace
} // namespace tavelin::test
