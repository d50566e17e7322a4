/*
 * Feeds keys, wheel movements and file drags to a key map and checks which callbacks run, in what
 * order and with what values. The fixture joins the map to a real playback engine and has its
 * action hooks write short lines into a log, while the wake requests go into a list of their own.
 * Most keys end in a hook, so the log is enough to judge them; plain arrows seek in the engine
 * itself and are judged by its position. The engine works on commands after the call returns, so
 * those tests run a fake audio device and wait before they check.
 */
#include "Source/Core/Playback/PlaybackEngine.h"
#include "Source/UI/Main/KeyMap.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Core/Playback/EngineTestFiles.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tavelin;

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

// Held as ints so that two of them can be joined in a table row, as in ctrl | shift.
constexpr int shift = ModifierKeys::shiftModifier;
constexpr int ctrl = ModifierKeys::ctrlModifier;
constexpr int alt = ModifierKeys::altModifier;

/** A key map over a real engine whose every callback writes one line into `log`. */
class KeyMapTest : public ::testing::Test
{
protected:
    // The engine comes first because the key map is built over it. Each hook is set here, so a
    // test that needs unset hooks has to build a map of its own.
    void SetUp() override
    {
        engine = std::make_unique<core::PlaybackEngine> (files.opener());
        keys = std::make_unique<KeyMap> (*engine);
        // Returns a callback that holds its own copy of the text, since the argument is gone by
        // the time a key is pressed.
        auto note = [this] (juce::String line) { return [this, line] { log.add (line); }; };
        auto noteBool = [this] (juce::String name) {
            return [this, name] (bool on) { log.add (name + "(" + (on ? "1" : "0") + ")"); };
        };
        // Reads the fixture's flag at the moment of the call, so a test can switch the state
        // between two keys without setting the hook again.
        keys->isFullScreen = [this] { return fullScreen; };
        keys->alwaysOnTop = [] { return false; };
        keys->titleOverScene = [] { return true; };
        keys->hasMediaControls = [this] { return mediaControls; };
        // Kept out of the log because unused keys send a wake request too, and their expected log
        // is empty.
        keys->setWakeRequested = [this] (bool wake) { wakes.push_back (wake); };
        keys->showWindowMenu = note ("windowMenu");
        keys->leaveFullScreen = note ("leaveFullScreen");
        keys->leaveCompactModes = note ("leaveCompactModes");
        keys->toggleSceneFavourite = note ("sceneFavourite");
        keys->setFullScreen = noteBool ("fullScreen");
        keys->stepScene = [this] (int step) { log.add ("step(" + juce::String (step) + ")"); };
        keys->setAlwaysOnTop = noteBool ("alwaysOnTop");
        keys->toggleFullScreenTitle = note ("fullScreenTitle");
        keys->setTitleOverScene = noteBool ("titleOverScene");
        // Two decimals, so that a float step compares as stable text such as "volume(0.05)".
        keys->changeVolume = [this] (float step) { log.add ("volume(" + juce::String (step, 2) + ")"); };
        keys->handleMediaCommand = [this] (platform::MediaCommand c) { log.add ("media(" + juce::String ((int) c) + ")"); };
        keys->togglePlayPause = note ("playPause");
        keys->nextTrack = note ("next");
        keys->previousTrack = note ("previous");
        keys->addWithChooser = noteBool ("addWithChooser");
        keys->toggleEqualizer = note ("equalizer");
        keys->showLibrary = noteBool ("library");
        keys->focusLibrarySearch = note ("searchFocus");
        keys->showHelp = note ("help");
        // Joins the paths in the order received, so the log also shows whether the order of a drop
        // was kept.
        keys->openFiles = [this] (const juce::Array<juce::File>& files, bool play) {
            juce::StringArray paths;
            for (const auto& file : files)
                paths.add (file.getFullPathName());
            log.add ("open(" + paths.joinIntoString ("|") + ", " + (play ? "play" : "keep") + ")");
        };
    }

    // Reverse order of SetUp: the key map goes while the engine it was built over still exists.
    void TearDown() override
    {
        keys.reset();
        engine.reset();
    }

    // Waits by sleeping in 5 ms steps and runs no message loop, so it suits only conditions that
    // other threads bring about. It returns nothing on a timeout, so a caller has to check the
    // condition again afterwards. A condition that already holds returns at once.
    static void pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    // Declared before the engine, which is given its opener, so that it is destroyed after the
    // engine.
    test::TestOpener files;
    std::unique_ptr<core::PlaybackEngine> engine;
    std::unique_ptr<KeyMap> keys;
    juce::StringArray log;
    std::vector<bool> wakes;
    // What the hooks report to the key map; a test sets these two before it sends a key.
    bool fullScreen = false;
    bool mediaControls = false;
};

// One key press with the state it meets and the expected result. The field `used` is the return
// value of keyPressed: false lets the key go on to others.
struct KeyCase
{
    const char* name;
    KeyPress key;
    bool fullScreen;
    bool mediaControls;
    bool used;
    const char* actions; // what the callbacks wrote, joined with " "
};

// A key press that carries only a character and no key code. It shows that the scene steps also
// work from the typed text alone, which is how the Russian letters in the table are matched; that
// layout types them with the bracket keys.
KeyPress text (juce::juce_wchar character, int mods = 0)
{
    return KeyPress (0, ModifierKeys (mods), character);
}

} // namespace

// Modifiers decide between keys that share a letter: F alone is full screen, with Shift the
// favourite, with Ctrl the library search, and with Alt or Ctrl+Shift nothing. For the arrows Ctrl
// is what counts, so Ctrl+Alt+Left goes to the previous track while Alt+Left is not used.
TEST_F (KeyMapTest, KeyCasesInTheirOrder)
{
    // Where a row expects several actions, their order matters: compact modes are left before the
    // library or the help card opens. The media keys depend on the last state flag: with media
    // controls attached they return false and call no hook, so one press is not handled here as
    // well.
    const KeyCase cases[] = {
        { "Shift+F toggles the scene favourite", KeyPress ('F', shift, 'F'), false, false, true, "sceneFavourite" },
        { "Shift+f (lower-case code)", KeyPress ('f', shift, 'F'), false, false, true, "sceneFavourite" },
        { "F enters full screen", KeyPress ('F', 0, 'f'), false, false, true, "fullScreen(1)" },
        { "f leaves full screen", KeyPress ('f', 0, 'f'), true, false, true, "fullScreen(0)" },
        { "F11", KeyPress (KeyPress::F11Key), false, false, true, "fullScreen(1)" },
        { "Shift+F11 is full screen too", KeyPress (KeyPress::F11Key, shift, 0), false, false, true, "fullScreen(1)" },
        { "Ctrl+F opens the library and its search, not full screen", KeyPress ('F', ctrl, 0), false, false, true,
          "leaveCompactModes library(1) searchFocus" },
        { "Ctrl+F in full screen leaves it first", KeyPress ('f', ctrl, 0), true, false, true,
          "leaveCompactModes library(1) searchFocus" },
        { "Ctrl+L opens the library", KeyPress ('L', ctrl, 0), false, false, true, "leaveCompactModes library(1)" },
        { "Alt+F is not used", KeyPress ('F', alt, 0), false, false, false, "" },
        { "Ctrl+Shift+F is not used", KeyPress ('F', ctrl | shift, 0), false, false, false, "" },
        { "]", KeyPress (']', 0, ']'), false, false, true, "step(1)" },
        { "[", KeyPress ('[', 0, '['), false, false, true, "step(-1)" },
        { "] as text only", text (']'), false, false, true, "step(1)" },
        { "ъ steps on", text (0x044A), false, false, true, "step(1)" },
        { "Ъ steps on", text (0x042A, shift), false, false, true, "step(1)" },
        { "х steps back", text (0x0445), false, false, true, "step(-1)" },
        { "Х steps back", text (0x0425, shift), false, false, true, "step(-1)" },
        { "S", KeyPress ('S', 0, 's'), false, false, true, "step(1)" },
        { "Shift+S", KeyPress ('S', shift, 'S'), false, false, true, "step(1)" },
        { "Ctrl+] is not a scene step", KeyPress (']', ctrl, 0), false, false, false, "" },
        { "Ctrl+S is not used", KeyPress ('S', ctrl, 0), false, false, false, "" },
        { "Esc outside full screen is not used", KeyPress (KeyPress::escapeKey), false, false, false, "" },
        { "Esc in full screen leaves it", KeyPress (KeyPress::escapeKey), true, false, true, "leaveFullScreen" },
        { "Shift+Esc in full screen", KeyPress (KeyPress::escapeKey, shift, 0), true, false, true, "leaveFullScreen" },
        { "Tab is not used", KeyPress (KeyPress::tabKey), false, false, false, "" },
        { "Shift+Tab is not used", KeyPress (KeyPress::tabKey, shift, 0), false, false, false, "" },
        { "Alt+Space opens the window menu", KeyPress (KeyPress::spaceKey, alt, 0), false, false, true, "windowMenu" },
        { "Space plays or pauses", KeyPress (KeyPress::spaceKey), false, false, true, "playPause" },
        { "Ctrl+Space plays or pauses", KeyPress (KeyPress::spaceKey, ctrl, 0), false, false, true, "playPause" },
        { "Ctrl+T", KeyPress ('T', ctrl, 0), false, false, true, "alwaysOnTop(1)" },
        { "Ctrl+Shift+T is not used", KeyPress ('T', ctrl | shift, 0), false, false, false, "" },
        { "I flips the title in the window", KeyPress ('I', 0, 'i'), false, false, true, "titleOverScene(0)" },
        { "I in full screen is the stage bar's title", KeyPress ('I', 0, 'i'), true, false, true, "fullScreenTitle" },
        { "Up", KeyPress (KeyPress::upKey), false, false, true, "volume(0.05)" },
        { "Down", KeyPress (KeyPress::downKey), false, false, true, "volume(-0.05)" },
        { "Ctrl+Up is not used", KeyPress (KeyPress::upKey, ctrl, 0), false, false, false, "" },
        { "play key without controls", KeyPress (KeyPress::playKey), false, false, true, "media(2)" },
        { "stop key without controls", KeyPress (KeyPress::stopKey), false, false, true, "media(3)" },
        { "next key without controls", KeyPress (KeyPress::fastForwardKey), false, false, true, "media(4)" },
        { "previous key with Ctrl", KeyPress (KeyPress::rewindKey, ctrl, 0), false, false, true, "media(5)" },
        { "play key with controls attached", KeyPress (KeyPress::playKey), false, true, false, "" },
        { "next key with controls attached", KeyPress (KeyPress::fastForwardKey), false, true, false, "" },
        { "Shift+Right is not used", KeyPress (KeyPress::rightKey, shift, 0), false, false, false, "" },
        { "Alt+Left is not used", KeyPress (KeyPress::leftKey, alt, 0), false, false, false, "" },
        { "Ctrl+Right", KeyPress (KeyPress::rightKey, ctrl, 0), false, false, true, "next" },
        { "Ctrl+Shift+Right plays the next track", KeyPress (KeyPress::rightKey, ctrl | shift, 0), false, false, true,
          "next" },
        { "Ctrl+Alt+Left", KeyPress (KeyPress::leftKey, ctrl | alt, 0), false, false, true, "previous" },
        { "Ctrl+O adds music files", KeyPress ('O', ctrl, 0), false, false, true, "addWithChooser(0)" },
        { "Ctrl+E toggles the equalizer", KeyPress ('E', ctrl, 0), false, false, true, "equalizer" },
        { "F1 shows the help card", KeyPress (KeyPress::F1Key), false, false, true, "leaveCompactModes help" },
        { "Shift+F1 in full screen", KeyPress (KeyPress::F1Key, shift, 0), true, false, true,
          "leaveCompactModes help" },
        { "a letter of its own is not used", KeyPress ('Q', 0, 'q'), false, false, false, "" },
    };

    for (const auto& c : cases)
    {
        // The fixture lives for the whole table, so both records are emptied before each row;
        // otherwise a row would also see the actions of those before it.
        log.clear();
        wakes.clear();
        fullScreen = c.fullScreen;
        mediaControls = c.mediaControls;
        EXPECT_EQ (keys->keyPressed (c.key), c.used) << c.name;
        EXPECT_EQ (log.joinIntoString (" "), juce::String (c.actions)) << c.name;
        // Has to stop the test on failure, because the next line reads the first element. Exactly
        // one request is expected even from a key that is not used.
        ASSERT_EQ (wakes.size(), 1u) << c.name;
        EXPECT_EQ (wakes[0], c.fullScreen) << c.name << ": every key wakes the stage bar in full screen only";
    }
}

TEST_F (KeyMapTest, TabTurnsFocusRingsOnForGood)
{
    // the flag is process-wide and never cleared: a key other than Tab must not have set it, so after an earlier
    // test of this process pressed Tab the check runs in a process of its own
    if (keyboardNavigationSeen())
    {
        juce::String output;
        // The flag is already set in this process, so the false state can no longer be seen here.
        // The result of the separate run stands for this test, and its output is shown if it
        // fails.
        EXPECT_TRUE (tavelin::test::passesInOwnProcess (output)) << output;
        return;
    }
    keys->keyPressed (KeyPress (KeyPress::spaceKey));
    EXPECT_FALSE (keyboardNavigationSeen());
    // Tab sets the flag and still returns false, so the key stays free to move the focus.
    EXPECT_FALSE (keys->keyPressed (KeyPress (KeyPress::tabKey)));
    EXPECT_TRUE (keyboardNavigationSeen());
    keys->keyPressed (KeyPress (KeyPress::escapeKey));
    EXPECT_TRUE (keyboardNavigationSeen());
}

// A key belongs to the map even when nobody has set its hook, so it returns true and must not fail
// on the empty hook. Unset state hooks count as "no": the play key is used as if no media controls
// were attached, and Esc is passed on as if outside full screen.
TEST_F (KeyMapTest, UnsetHooksStillUseTheirKeys)
{
    KeyMap bare (*engine);
    for (const auto& key : { KeyPress (KeyPress::spaceKey, alt, 0), KeyPress ('F', 0, 'f'), KeyPress ('F', shift, 'F'),
                             KeyPress (']', 0, ']'), KeyPress (KeyPress::upKey), KeyPress (KeyPress::playKey),
                             KeyPress ('L', ctrl, 0), KeyPress (KeyPress::F1Key) })
        EXPECT_TRUE (bare.keyPressed (key)) << key.getTextDescription();
    EXPECT_FALSE (bare.keyPressed (KeyPress (KeyPress::escapeKey))) << "without full screen Esc goes on";
}

// The tone lasts 30 seconds and starts at 10, so the one step forward to 15 stays well clear of
// its end. The steps then go back to 10, 5 and 0, and one more press at 0 stays there instead of
// going negative.
TEST_F (KeyMapTest, ArrowsSeekFiveSecondsFlooredAtTheStart)
{
    const auto file = test::writeToneWav (test::makeTempFolder ("keys").getChildFile ("tone.wav"), 48000.0, 30.0);
    test::FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    device.start();
    engine->play (test::requestFor (file, 1), 10.0, false);
    // The first arrow counts from the engine's current position, so the start at 10 seconds has to
    // be reached before a key is sent.
    pumpUntil ([&] { return std::abs (engine->positionSeconds() - 10.0) < 0.05; });
    ASSERT_NEAR (engine->positionSeconds(), 10.0, 0.05);

    const std::pair<KeyPress, double> steps[] = {
        { KeyPress (KeyPress::rightKey), 15.0 },
        { KeyPress (KeyPress::leftKey), 10.0 },
        { KeyPress (KeyPress::leftKey), 5.0 },
        { KeyPress (KeyPress::leftKey), 0.0 },
        { KeyPress (KeyPress::leftKey), 0.0 },
    };
    for (const auto& [key, expected] : steps)
    {
        EXPECT_TRUE (keys->keyPressed (key));
        // Position alone is not enough: in the last step it is 0 before the key is handled, so the
        // wait also needs the command to be done. The copy into e is there because a C++17 lambda
        // cannot capture a structured binding by name.
        pumpUntil ([&, e = expected] { return ! engine->isCommandPending() && std::abs (engine->positionSeconds() - e) < 0.05; });
        EXPECT_NEAR (engine->positionSeconds(), expected, 0.05) << key.getTextDescription();
    }
    EXPECT_TRUE (log.isEmpty()) << "plain arrows only seek";
    device.stop();
}

// The volume changes by deltaY / 4, with its sign kept: 0.2 gives 0.05 and -0.4 gives -0.10. A
// movement of 0 still calls the hook, with a step of 0.
TEST_F (KeyMapTest, WheelStepsAQuarterOfItsMovement)
{
    const std::pair<float, const char*> cases[] = { { 0.2f, "volume(0.05)" },
                                                    { -0.4f, "volume(-0.10)" },
                                                    { 0.0f, "volume(0.00)" } };
    for (const auto& [delta, expected] : cases)
    {
        log.clear();
        // The braces set the other fields to zero and false, so only deltaY can affect the result.
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = delta;
        keys->mouseWheelMove (wheel);
        EXPECT_EQ (log.joinIntoString (" "), juce::String (expected)) << delta;
    }
}

// One acceptable path is enough for the whole drag, as the text file with a folder shows. Files
// are judged by extension alone and need not exist, but a folder has to be there: "gone" has no
// extension and is refused. A relative path is refused even with a music extension.
TEST_F (KeyMapTest, DragAcceptsFoldersMusicAndPlaylistsByName)
{
    const auto folder = test::makeTempFolder ("drag");
    const auto sub = folder.getChildFile ("Albums");
    ASSERT_TRUE (sub.createDirectory());
    const auto textFile = folder.getChildFile ("notes.txt");
    textFile.replaceWithText ("x");
    // Builds an absolute path without creating anything, so the music and playlist rows name files
    // that are not on the disk.
    const auto p = [&] (const char* name) { return folder.getChildFile (name).getFullPathName(); };

    struct DragCase
    {
        const char* name;
        juce::StringArray paths;
        bool accepted;
    };
    const DragCase cases[] = {
        { "a text file alone", { textFile.getFullPathName() }, false },
        { "a text file with a folder", { textFile.getFullPathName(), sub.getFullPathName() }, true },
        { "music by extension, in any case", { p ("Song.FLAC") }, true },
        { "an opus file", { p ("a.opus") }, true },
        { "a playlist", { p ("mix.m3u8") }, true },
        { "an old playlist", { p ("mix.M3U") }, true },
        { "a scene pack, in any case", { p ("lights.VEKPACK") }, true },
        { "a folder that does not exist", { p ("gone") }, false },
        { "a relative path", { "music/a.mp3" }, false },
        { "nothing", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KeyMap::isInterestedInFileDrag (c.paths), c.accepted) << c.name;
}

// The flag passed to openFiles depends on whether a track is playing at the moment of the drop,
// not on whether one is loaded: a paused track gives "play" just like an empty engine.
TEST_F (KeyMapTest, DropsPlayOnlyWhenNothingPlays)
{
    const auto folder = test::makeTempFolder ("drop");
    const auto file = test::writeToneWav (folder.getChildFile ("tone.wav"), 48000.0, 30.0);
    // Out of alphabetical order on purpose: the expected line has b before a, so sorting the
    // dropped files would fail the test.
    const juce::StringArray dropped { "/music/b.flac", "/music/a.flac" };
    const auto expected = [] (const char* how) { return juce::String ("open(/music/b.flac|/music/a.flac, ") + how + ")"; };

    keys->filesDropped (dropped);
    EXPECT_EQ (log.joinIntoString (" "), expected ("play")) << "nothing loaded";

    test::FakeAudioDevice device (*engine, test::deviceOptions (*engine));
    device.start();
    engine->play (test::requestFor (file, 4), 0.0, true);
    // The play command takes effect later, so the drop must wait until the engine reports entry 4,
    // the number given in the request. Dropped too early, the files would still meet an engine
    // with nothing loaded.
    pumpUntil ([&] { return engine->currentEntry() == 4; });
    ASSERT_EQ (engine->currentEntry(), 4);

    log.clear();
    keys->filesDropped (dropped);
    EXPECT_EQ (log.joinIntoString (" "), expected ("keep")) << "a track plays";

    engine->pause();
    log.clear();
    // Sent straight after pause() with no wait, so the key map has to see the paused state as soon
    // as that call returns.
    keys->filesDropped (dropped);
    EXPECT_EQ (log.joinIntoString (" "), expected ("play")) << "paused";
    device.stop();
}
