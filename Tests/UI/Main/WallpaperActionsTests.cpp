// The live wallpaper's menu, settings, login entry and music, over a controller without a renderer and a
// stand-in for "Sound of this PC".
#include "PlaylistTestSupport.h"

#include "Source/Platform/LaunchAtLogin.h"
#include "Source/UI/Main/WallpaperActions.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using test::choose;
using test::findItem;
using test::menuTexts;

// Makes a display out of bare numbers, so the tests don't depend on the screens of the machine
// they run on. userArea equals totalArea, which means no strip is kept back for a taskbar.
juce::Displays::Display madeUpDisplay (juce::Rectangle<int> area, double scale, bool main)
{
    juce::Displays::Display display;
    display.totalArea = area;
    display.userArea = area;
    display.scale = scale;
    display.isMain = main;
    return display;
}

// Holds the real settings, window and actions, with the callbacks answered from plain fields. A
// test changes a field such as `playing` or `kind`, acts through the menu, and reads the counters.
// GoogleTest makes a new fixture for each test, so counters and settings start fresh there, but
// they add up within one test.
class WallpaperActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fixed answers keep the desktop and the battery of the test machine out of it, so the
        // pause seen in the menu test comes from the user's choice.
        window.isCovered = [] (juce::Rectangle<int>) { return false; };
        window.isBatterySaverOn = [] { return false; };
        window.isOnBattery = [] { return false; };

        actions.makeRenderer = false;
        // The lambda reads the field when it is called, so a new value in `displays` counts from
        // the next menu or start on. The same holds for `kind`, `playing` and `soundRuns`.
        actions.displays = [this] { return displays; };
        actions.installKind = [this] { return kind; };
        // The blank in the path matters: the login test expects the program in quotes because of
        // it.
        actions.programFile = [] { return juce::File ("/opt/my player/tavelin"); };
        actions.saveSoon = [this] { ++saves; };
        actions.reloadScenePacks = [this] { ++reloads; };
        actions.wallpaperChanged = [this] { ++changes; };
        actions.stepScene = [this] (int direction) { steps.add (direction); };
        actions.sceneKey = [] { return juce::String ("aurora"); };
        actions.colours = [] { return WallpaperActions::Colours { 0.2f, 0.4f, true }; };
        actions.isPlaying = [this] { return playing; };
        actions.systemSoundRunning = [this] { return soundRuns; };
        actions.startSystemSound = [this] {
            ++soundStarts;
            soundRuns = true;
        };
        actions.stopSystemSound = [this] {
            ++soundStops;
            soundRuns = false;
        };
        actions.warn = [this] (const juce::String& title, const juce::String& text) {
            warnings.add (title + ": " + text);
        };
    }

    juce::PopupMenu menu() { return actions.buildWallpaperMenu(); }

    // Builds the menu anew and finds an item by its path, with "/" between a submenu and its
    // entry. The menu is kept in `current` because the result refers to an item of it; the next
    // call replaces that menu, so use the result before calling again. A path that isn't found
    // fails the test but still returns an empty item, so the caller never follows a null pointer.
    const juce::PopupMenu::Item& item (const juce::String& path)
    {
        // Static because it is returned by reference and has to outlive the call.
        static const juce::PopupMenu::Item none;
        current = menu();
        const auto* found = findItem (current, path);
        EXPECT_NE (found, nullptr) << path;
        return found != nullptr ? *found : none;
    }

    // The order of these members counts: C++ builds them from top to bottom and destroys them in
    // reverse, so what `actions` is given exists before it and is still there while it is
    // destroyed.
    core::AppSettings settings;
    WindowMode mode;
    VisualEngine host;
    WallpaperWindow window;
    WallpaperActions actions { settings, mode, window, host };
    juce::PopupMenu current;

    std::vector<DisplayInfo> displays = listDisplays ({ madeUpDisplay ({ 0, 0, 1920, 1080 }, 1.0, true) });
    // With 2 the menu has the login entry; tests set 0 for a packaged copy, which lacks it.
    int kind = 2;
    bool playing = false, soundRuns = false;
    int soundStarts = 0, soundStops = 0, saves = 0, reloads = 0, changes = 0;
    juce::Array<int> steps;
    juce::StringArray warnings;
};

// One walk through off, on, paused, changed settings and off again. The counters are never reset
// on the way, so each expected number is a total that depends on the steps before it.
TEST_F (WallpaperActionsTest, TheMenuFollowsTheWallpapersState)
{
    EXPECT_EQ (menuTexts (menu()),
               (std::vector<juce::String> { "Live wallpaper on the desktop", "Pause the wallpaper", "Next scene", "-",
                                            "Display", "Parallax (follows the mouse)", "Listen to the music",
                                            "Light detail (less work for the graphics card)",
                                            "Start as wallpaper when I log in" }));
    struct Expect
    {
        const char* path;
        bool enabled, ticked;
    };
    // Every row fetches its item from a newly built menu, so the ticks are those of this moment.
    // `state` only labels a failure.
    const auto check = [&] (const char* state, std::initializer_list<Expect> expected) {
        for (const auto& e : expected)
        {
            const auto& found = item (e.path);
            EXPECT_EQ (found.isEnabled, e.enabled) << state << ": " << e.path;
            EXPECT_EQ (found.isTicked, e.ticked) << state << ": " << e.path;
        }
    };

    // With the wallpaper off, pausing and stepping have nothing to act on and are greyed.
    // "Display" is greyed for another reason: there is just one display to choose. Its single
    // entry is ticked all the same. The last three rows show the defaults of fresh settings.
    check ("off",
           { { "Live wallpaper on the desktop", true, false },
             { "Pause the wallpaper", false, false },
             { "Next scene", false, false },
             { "Display", false, false },
             { "Display/Display 1: 1920 x 1080  (main)", true, true },
             { "Parallax (follows the mouse)", true, true },
             { "Listen to the music", true, false },
             { "Light detail (less work for the graphics card)", true, true } });

    // The start takes its area from the one display and its scene from the sceneKey callback, and
    // reports a single change.
    ASSERT_TRUE (choose (menu(), "Live wallpaper on the desktop"));
    EXPECT_TRUE (actions.isRunning());
    EXPECT_TRUE (window.isRunning());
    EXPECT_EQ (window.area(), juce::Rectangle<int> (0, 0, 1920, 1080));
    EXPECT_EQ (window.scene(), "aurora");
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (reloads, 1) << "light detail loads the packs again";
    EXPECT_TRUE (warnings.isEmpty());
    // A second start answers true, since the wallpaper is on, but it must not report another
    // change.
    EXPECT_TRUE (actions.startWallpaper()) << "running already";
    EXPECT_EQ (changes, 1);

    ASSERT_TRUE (choose (menu(), "Pause the wallpaper"));
    EXPECT_EQ (window.pauseReason(), WallpaperWindow::pausedByUser);
    // Stepping works while paused; the 1 handed to stepScene means forward.
    ASSERT_TRUE (choose (menu(), "Next scene"));
    EXPECT_EQ (steps, juce::Array<int> { 1 });
    check ("on and paused",
           { { "Live wallpaper on the desktop", true, true },
             { "Pause the wallpaper", true, true },
             { "Next scene", true, false } });

    ASSERT_TRUE (choose (menu(), "Parallax (follows the mouse)"));
    EXPECT_FALSE (settings.wallpaperParallax);
    // The running window takes the new value at once, without a restart.
    EXPECT_FALSE (window.parallax());
    ASSERT_TRUE (choose (menu(), "Light detail (less work for the graphics card)"));
    EXPECT_FALSE (settings.wallpaperLight);
    EXPECT_EQ (reloads, 2) << "a change of detail while it runs";
    // Counted from the start of the test: one save for each of the two toggles, none for starting,
    // pausing or stepping.
    EXPECT_EQ (saves, 2);

    // The entry that started the wallpaper also stops it.
    ASSERT_TRUE (choose (menu(), "Live wallpaper on the desktop"));
    EXPECT_FALSE (actions.isRunning());
    EXPECT_FALSE (window.isRunning());
    EXPECT_EQ (changes, 2);
    EXPECT_EQ (reloads, 2) << "light detail is off now";
    actions.stopWallpaper();
    EXPECT_EQ (changes, 2) << "stopping a stopped wallpaper does nothing";

    // For this kind the entry is left out of the menu altogether, not just greyed.
    kind = 0;
    EXPECT_EQ (findItem (menu(), "Start as wallpaper when I log in"), nullptr) << "a packaged copy";
}

TEST_F (WallpaperActionsTest, DisplaysAreListedTickedAndChosen)
{
    // Labels show real pixels while areas stay unscaled: the second display is 1280 x 720 at scale
    // 1.5, and 1280 * 1.5 = 1920, 720 * 1.5 = 1080. Both labels therefore name the same size and
    // differ in the number and in "(main)".
    displays = listDisplays (
        { madeUpDisplay ({ 0, 0, 1920, 1080 }, 1.0, true), madeUpDisplay ({ 1920, 0, 1280, 720 }, 1.5, false) });
    ASSERT_EQ (displays.size(), 2u);
    EXPECT_TRUE (item ("Display").isEnabled);
    EXPECT_TRUE (item ("Display/Display 1: 1920 x 1080  (main)").isTicked);
    EXPECT_FALSE (item ("Display/Display 2: 1920 x 1080").isTicked);

    // off: only the setting changes
    ASSERT_TRUE (choose (menu(), "Display/Display 2: 1920 x 1080"));
    EXPECT_EQ (settings.wallpaperDisplay, displays[1].key);
    // The key is built from the unscaled size, unlike the label.
    EXPECT_TRUE (settings.wallpaperDisplay.endsWith ("1280x720"));
    EXPECT_FALSE (actions.isRunning());
    EXPECT_EQ (saves, 1);
    EXPECT_TRUE (item ("Display/Display 2: 1920 x 1080").isTicked);

    // on: it moves there
    ASSERT_TRUE (actions.startWallpaper());
    EXPECT_EQ (window.area(), juce::Rectangle<int> (1920, 0, 1280, 720));
    ASSERT_TRUE (choose (menu(), "Display/Display 1: 1920 x 1080  (main)"));
    EXPECT_TRUE (actions.isRunning());
    EXPECT_EQ (window.area(), juce::Rectangle<int> (0, 0, 1920, 1080));
    // The first start makes 1; choosing the other display while running stops and starts again,
    // which makes 3. The choice made while off added nothing.
    EXPECT_EQ (changes, 3) << "start, stop, start";

    // a saved display that is gone: the main one, ticked
    actions.stopWallpaper();
    // A key holds position and size. This one matches neither display, so the start has to fall
    // back on the main one.
    settings.wallpaperDisplay = "3200,0,800x600";
    EXPECT_TRUE (item ("Display/Display 1: 1920 x 1080  (main)").isTicked);
    EXPECT_FALSE (item ("Display/Display 2: 1920 x 1080").isTicked);
    ASSERT_TRUE (actions.startWallpaper());
    EXPECT_EQ (window.area(), juce::Rectangle<int> (0, 0, 1920, 1080));
    actions.stopWallpaper();

    // Without displays there is no area to cover: the start answers false and stays quiet.
    displays.clear();
    EXPECT_FALSE (actions.startWallpaper()) << "no display";
    EXPECT_FALSE (actions.isRunning());
    EXPECT_TRUE (warnings.isEmpty()) << "no display is no failure to tell";
}

TEST_F (WallpaperActionsTest, TheLoginEntryStartsTheProgramAsWallpaper)
{
    // The temporary home has to be in place before the entry's path is asked for, so that the test
    // works on a file in there and not on the user's own login entry.
    test::ScopedTempHome home;
    const auto entry = platform::launchAtLoginEntry();
    ASSERT_FALSE (entry.exists());
    EXPECT_FALSE (item ("Start as wallpaper when I log in").isTicked);

    ASSERT_TRUE (choose (menu(), "Start as wallpaper when I log in"));
    ASSERT_TRUE (entry.existsAsFile());
    // Stays empty if the file has no Exec line, and then the comparison below fails.
    juce::String exec;
    for (const auto& line : juce::StringArray::fromLines (entry.loadFileAsString()))
        if (line.startsWith ("Exec="))
            exec = line.fromFirstOccurrenceOf ("Exec=", false, false);
    // The quotes enclose the path alone. With the argument inside them, the whole text would be
    // taken for the program's name.
    EXPECT_EQ (exec, "\"/opt/my player/tavelin\" --wallpaper");
    EXPECT_TRUE (exec.endsWith (" --wallpaper"));
    EXPECT_TRUE (item ("Start as wallpaper when I log in").isTicked);

    // Choosing the entry again removes the file rather than leaving a disabled one behind.
    ASSERT_TRUE (choose (menu(), "Start as wallpaper when I log in"));
    EXPECT_FALSE (entry.exists());
    EXPECT_FALSE (item ("Start as wallpaper when I log in").isTicked);

    // a packaged copy writes nothing
    kind = 0;
    // Called directly because the menu has no such entry to choose for this kind.
    actions.setWallpaperAutostart (false);
    EXPECT_FALSE (entry.exists());
}

TEST_F (WallpaperActionsTest, ListenToTheMusicStartsTheSystemSoundOnlyWhenNothingPlays)
{
    struct Case
    {
        const char* name;
        bool playing, soundAlready;
        int starts;
        bool startedByWallpaper;
    };
    // The sound is started in one case of three, when neither a track nor the system sound is
    // running. In the other two the wallpaper has something to follow already.
    const Case cases[] = {
        { "a track plays", true, false, 0, false },
        { "the system sound runs already", false, true, 0, false },
        { "paused", false, false, 1, true },
    };
    for (const auto& c : cases)
    {
        // All cases share one fixture, so the state left by the previous one is overwritten first.
        playing = c.playing;
        soundRuns = c.soundAlready;
        soundStarts = soundStops = 0;
        // Off before the start, so that the menu choice, and not the start, is what asks for the
        // sound.
        settings.wallpaperMusic = false;
        ASSERT_TRUE (actions.startWallpaper()) << c.name;

        ASSERT_TRUE (choose (menu(), "Listen to the music")) << c.name;
        EXPECT_TRUE (settings.wallpaperMusic) << c.name;
        EXPECT_EQ (window.mode().followsMusic, 1) << c.name;
        EXPECT_EQ (soundStarts, c.starts) << c.name;
        EXPECT_EQ (actions.startedSystemSound(), c.startedByWallpaper) << c.name;

        actions.stopWallpaper();
        // In the second case the sound ran before the wallpaper did, so it has to go on running
        // afterwards.
        EXPECT_EQ (soundStops, c.startedByWallpaper ? 1 : 0) << c.name << ": only what the wallpaper started stops";
        EXPECT_FALSE (actions.startedSystemSound()) << c.name;
    }

    // on at the start; off while it runs stops what it started
    playing = false;
    soundRuns = false;
    soundStarts = soundStops = 0;
    // wallpaperMusic is still true from the last case, so here the start itself brings the sound
    // up.
    ASSERT_TRUE (actions.startWallpaper());
    EXPECT_EQ (soundStarts, 1);
    ASSERT_TRUE (choose (menu(), "Listen to the music"));
    EXPECT_FALSE (settings.wallpaperMusic);
    EXPECT_EQ (window.mode().followsMusic, 0);
    // The sound stops as soon as listening is switched off, while the wallpaper goes on.
    EXPECT_EQ (soundStops, 1);
    // Nothing started by the wallpaper is left by now, so the count stays at 1.
    actions.stopWallpaper();
    EXPECT_EQ (soundStops, 1);
}

} // namespace
