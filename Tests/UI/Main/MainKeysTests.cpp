// The key map, the wheel and the drops through the whole main component on the test device.
#include "MainTestRig.h"

#include <gtest/gtest.h>

using tavelin::MainComponent;
using tavelin::test::MainTestRig;
using juce::KeyPress;

namespace
{
// Makes a 440 Hz stereo sine at half volume, 44.1 kHz and 16 bit. The length is text because it
// goes to sox as an argument. -R keeps sox's random numbers the same, so repeated runs give the
// same file.
juce::File tone (const char* name, const char* seconds)
{
    return tavelin::test::fixture (juce::String ("keys/") + name,
                                   { "sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", "{out}", "synth", seconds,
                                     "sine", "440", "vol", "0.5" });
}

// The id of the queue entry at an index, which is what the engine reports as its current entry.
// Comparing ids rather than paths tells two entries of the same file apart.
int64_t keyOf (MainComponent& main, int index)
{
    return main.core().queue().entries[index].id;
}
} // namespace

TEST (MainKeys, InTheMiniPlayerF1RestoresTheWindowAndFDoesNothing)
{
    MainTestRig rig;
    auto& main = rig.main();
    main.setBounds (10, 20, 360, 120);
    // Called directly as well, so that the layout has run even if setBounds found the size
    // unchanged.
    main.resized();

    // The key counts as handled although nothing happens, so it is not passed on.
    EXPECT_TRUE (main.keyPressed (KeyPress ('F', 0, 'f')));
    EXPECT_FALSE (main.mode().isFullScreen()) << "full screen is refused in the mini player";
    EXPECT_EQ (main.getHeight(), 120);

    EXPECT_TRUE (main.keyPressed (KeyPress (KeyPress::F1Key)));
    // The corner at (10, 20) stays, and the size grows from 360 x 120 to 420 x 640.
    EXPECT_EQ (main.getBounds(), juce::Rectangle<int> (10, 20, 420, 640));
    EXPECT_TRUE (rig.helpCard().isVisible());
}

TEST (MainKeys, EscapeLeavesFullScreenAndOtherwiseGoesOn)
{
    MainTestRig rig;
    auto& main = rig.main();
    std::vector<bool> windowCalls;
    MainComponent::WindowHooks hooks;
    hooks.setWindowFullScreen = [&] (bool on) { windowCalls.push_back (on); };
    main.setWindowHooks (hooks);

    // With no full screen to leave, Escape is returned as not handled. It also makes no call to
    // the window: the list at the end holds just the two calls for entering and leaving.
    EXPECT_FALSE (main.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_TRUE (main.keyPressed (KeyPress (KeyPress::F11Key)));
    EXPECT_TRUE (main.mode().isFullScreen());
    EXPECT_TRUE (main.keyPressed (KeyPress (KeyPress::escapeKey)));
    EXPECT_FALSE (main.mode().isFullScreen());
    EXPECT_EQ (windowCalls, (std::vector<bool> { true, false }));
}

TEST (MainKeys, UpTwiceIsSavedAboutASecondLater)
{
    MainTestRig rig;
    auto& main = rig.main();
    const float before = main.core().settings().volume;
    main.keyPressed (KeyPress (KeyPress::upKey));
    main.keyPressed (KeyPress (KeyPress::upKey));
    // Two presses of 0.05 each. The tolerance covers float rounding.
    EXPECT_NEAR (main.core().settings().volume, before + 0.1f, 1e-5f);
    EXPECT_TRUE (main.isSavePending());
    const auto file = rig.dataFolder().getChildFile ("TAVELIN.settings.json");
    // Stops one tick before the save is due; the single tick after it has to trigger it. Both
    // presses come before the first tick, so one save covers both.
    rig.tick (29);
    EXPECT_TRUE (main.isSavePending()) << "the save waits 30 ticks";
    rig.tick (1);
    EXPECT_FALSE (main.isSavePending());
    // Read back from disk, because the live settings would show the new volume even without a
    // save.
    const auto stored = tavelin::core::AppSettings::load (file);
    EXPECT_NEAR (stored.volume, before + 0.1f, 1e-5f);
}

TEST (MainKeys, ShiftFTogglesTheSceneFavouriteWithANote)
{
    MainTestRig rig;
    auto& main = rig.main();
    // Starts from an empty list, so that the toggle has to add the scene and not remove it.
    main.core().settings().favouriteScenes.clear();
    EXPECT_TRUE (main.keyPressed (KeyPress ('F', juce::ModifierKeys::shiftModifier, 'F')));
    EXPECT_TRUE (main.core().settings().favouriteScenes.contains (rig.sceneArea().currentScene));
    EXPECT_TRUE (rig.toast().isShown());
    EXPECT_TRUE (rig.sceneBrowser().favouriteKeys().contains (rig.sceneArea().currentScene));
    // Shift+F must not be taken for the plain F key.
    EXPECT_FALSE (main.mode().isFullScreen());
}

TEST (MainDrops, TextAloneIsRefusedAndAFolderAccepted)
{
    MainTestRig rig;
    const auto folder = tavelin::test::makeTempFolder ("maindrag");
    const auto text = folder.getChildFile ("readme.txt");
    text.replaceWithText ("x");
    EXPECT_FALSE (rig.main().isInterestedInFileDrag ({ text.getFullPathName() }));
    // One usable item is enough for the whole drop to be accepted, even next to a file that is
    // refused alone.
    EXPECT_TRUE (rig.main().isInterestedInFileDrag ({ text.getFullPathName(), folder.getFullPathName() }));
}

TEST (MainDrops, WhilePlayingAppendedWhilePausedTheFirstStarts)
{
    // Each tone is long enough that no track should end during the waits; an ending track would
    // change the current entry by itself.
    const auto a = tone ("a.wav", "20");
    const auto b = tone ("b.wav", "20");
    const auto c = tone ("c.wav", "20");
    MainTestRig::Options options;
    options.realTime = true;
    MainTestRig rig (options);
    auto& main = rig.main();

    main.filesDropped ({ a.getFullPathName() }, 10, 10);
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == keyOf (main, 0); }));
    EXPECT_TRUE (main.core().engine().isPlaying());

    main.filesDropped ({ b.getFullPathName() }, 10, 10);
    // Nothing is supposed to happen here, so there is no condition to wait for, and the test lets
    // a fixed time pass instead.
    rig.pumpFor (500);
    ASSERT_EQ (main.core().queue().entries.size(), 2);
    EXPECT_EQ (main.core().engine().currentEntry(), keyOf (main, 0)) << "the playing track goes on";
    EXPECT_TRUE (main.core().engine().isPlaying());

    main.togglePlayPause();
    ASSERT_TRUE (rig.pumpUntil ([&] { return ! main.core().engine().isPlaying(); }));
    main.filesDropped ({ c.getFullPathName(), b.getFullPathName() }, 10, 10);
    ASSERT_EQ (main.core().queue().entries.size(), 4);
    // The queue now holds a, b, c, b. The second b is an entry of its own, and index 2 is c, the
    // first file of this drop.
    ASSERT_TRUE (rig.pumpUntil ([&] { return main.core().engine().currentEntry() == keyOf (main, 2); }))
        << "the first dropped track starts";
    EXPECT_TRUE (main.core().engine().isPlaying());
}

TEST (MainStartUpCards, NoticeFirstThenTheQuickStartAndTheTickLastsToTheNextStart)
{
    MainTestRig::Options options;
    options.quietStart = false; // a fresh home: no settings file
    MainTestRig rig (options);
    {
        auto& main = rig.main();
        ASSERT_TRUE (rig.flashWarningCard().isVisible());
        EXPECT_EQ (rig.flashWarningCard().mode, tavelin::FlashWarningCard::scenesNotice);
        EXPECT_FALSE (rig.quickStartCard().isVisible());

        // Set without a notification, so it is the button press that has to pick up the tick.
        rig.flashWarningCard().dontShowAgainToggle.setToggleState (true, juce::dontSendNotification);
        rig.flashWarningCard().primaryButton.onClick();
        EXPECT_TRUE (main.core().settings().scenesNoticeShown);
        EXPECT_TRUE (rig.quickStartCard().isVisible());
    }
    // The saved flag is read from the file only after quitting, which has to have written it by
    // then.
    rig.quit();
    EXPECT_TRUE (tavelin::core::AppSettings::load (rig.dataFolder().getChildFile ("TAVELIN.settings.json"))
                     .scenesNoticeShown);

    rig.restart();
    EXPECT_FALSE (rig.flashWarningCard().isVisible());
    EXPECT_TRUE (rig.quickStartCard().isVisible()) << "never closed: it comes again, alone";
}

TEST (MainKeys, MediaKeysAreLeftToAttachedMediaControls)
{
    // Controls that do nothing. Merely being attached is what changes the handling of the play
    // key.
    struct SilentControls final : tavelin::platform::MediaControls
    {
        void setTrack (const tavelin::platform::EncodedCover&) override {}
        void setPlaybackState (int, bool, bool) override {}
        void setPosition (double, double) override {}
        void setButtonTips (const juce::String&, const juce::String&, const juce::String&,
                            const juce::String&) override {}
    };
    MainTestRig rig;
    auto& main = rig.main();
    EXPECT_TRUE (main.keyPressed (KeyPress (KeyPress::playKey))) << "without controls the window plays";
    main.setMediaControls (std::make_unique<SilentControls>());
    EXPECT_FALSE (main.keyPressed (KeyPress (KeyPress::playKey))) << "the controls deliver the key themselves";
    // Detaching has to give the key back to the window.
    main.setMediaControls (nullptr);
    EXPECT_TRUE (main.keyPressed (KeyPress (KeyPress::playKey)));
}
