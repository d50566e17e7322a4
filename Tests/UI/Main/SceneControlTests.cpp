/*
 * Drives the scene control through hand-made choices, timed changes and settings, and checks what
 * reaches the scene area, the stored settings and the cards, boxes and name toast. A test puts its
 * state into a fresh SceneRig, through the settings, the rhythm or a replaced callback, then calls
 * the control and reads the result from the rig. Several checks count on a new rig showing
 * "galaxy" with no saves made. Time is handed in as a number or a rhythm, so nothing here waits on
 * a real clock. State has to be set before the call that reads it, and many checks build on the
 * calls before them.
 */
#include "SceneRig.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Tests/Support/BuildPaths.h"

#include <gtest/gtest.h>

namespace tavelin
{
namespace
{
using test::SceneRig;

// The engine's codes for when a transition starts.
constexpr std::uint8_t startsNow = 0, startsOnBeat = 1, startsOnPhraseOrDrop = 4;

// Turns a distance in seconds into a beat phase: 0.3 s at 120 bpm is 0.6 of a beat, so the phase
// is 0.4. The distance must not exceed one beat (60 / bpm seconds), or the phase goes negative.
core::Rhythm beatIn (double secondsToBeat, float bpm)
{
    core::Rhythm r;
    r.valid = true;
    r.bpm = bpm;
    r.beatPhase = (float) (1.0 - secondsToBeat * bpm / 60.0);
    return r;
}

TEST (SceneChoice, StepWrapsAtBothEndsOverTheScenesOffered)
{
    SceneRig rig;
    const auto keys = test::availableSceneKeys();
    // The table below reads keys[2], and with fewer than three scenes a step forward and a step
    // back could land on the same one.
    ASSERT_GE (keys.size(), 3);

    const struct
    {
        juce::String from;
        int direction;
        juce::String to;
    } cases[] = {
        { keys[keys.size() - 1], +1, keys[0] },
        { keys[0], -1, keys[keys.size() - 1] },
        { keys[0], +1, keys[1] },
        { keys[1], 0, keys[2] }, // 0 counts as forward
        { "not_a_scene", +1, keys[1] }, // from the catalogue's first row
    };
    for (const auto& c : cases)
    {
        // Set on the area directly, past the control, so settings.scene still holds the previous
        // row's result. In the third row that is the last key, and a step taken from there would
        // give keys[0], not the expected keys[1]; the step has to start from the scene on screen.
        rig.area->currentScene = c.from;
        rig.control->stepScene (c.direction);
        EXPECT_EQ (rig.area->currentScene, c.to) << c.from << " " << c.direction;
        EXPECT_EQ (rig.settings.scene, c.to);
        EXPECT_EQ (rig.control->savedScene(), c.to);
    }
}

TEST (SceneChoice, UnofferedKeyIsNeitherShownNorStored)
{
    SceneRig rig;
    // A refused key must leave no trace at all: the screen and the setting stay as they were and
    // nothing is written.
    rig.control->selectScene ("not_a_scene");
    EXPECT_EQ (rig.settings.scene, "galaxy");
    EXPECT_EQ (rig.area->currentScene, "galaxy");
    EXPECT_EQ (rig.saves, 0);
}

TEST (SceneChoice, MilkdropBeforeTheWarningShowsTheCardOnly)
{
    SceneRig rig;
    // Without an installed projectM the scene area refuses "milkdrop", so every test that expects
    // the presets to run has to do this first.
    rig.installStandInProjectM (TAVELIN_STANDIN_DIR);
    rig.control->selectScene ("milkdrop");
    EXPECT_TRUE (rig.flashCard.isVisible());
    EXPECT_EQ (rig.flashCard.mode, FlashWarningCard::presetsWarning);
    EXPECT_FALSE (rig.flashCard.dontShowAgainToggle.getToggleState());
    EXPECT_EQ (rig.area->currentScene, "galaxy");
    // Until the card is answered the choice has no effect, so closing the application at this
    // point would bring back "galaxy", not the presets.
    EXPECT_EQ (rig.settings.scene, "galaxy");
    EXPECT_FALSE (rig.settings.milkdropWarningShown);

    // "Start": remembered, and the presets come on
    rig.flashCard.onStart();
    EXPECT_TRUE (rig.settings.milkdropWarningShown);
    EXPECT_EQ (rig.area->currentScene, "milkdrop");
    EXPECT_EQ (rig.settings.scene, "milkdrop");
    EXPECT_GE (rig.saves, 1);

    // a second choice goes straight to the presets
    rig.control->selectScene ("galaxy");
    // Hidden by hand, so that the check below can only see a card opened by the second choice.
    rig.flashCard.setVisible (false);
    rig.control->selectScene ("milkdrop");
    EXPECT_FALSE (rig.flashCard.isVisible());
    EXPECT_EQ (rig.area->currentScene, "milkdrop");
}

TEST (SceneChoice, StepsInsideTheMilkdropPresets)
{
    SceneRig rig;
    rig.installStandInProjectM (TAVELIN_STANDIN_DIR);
    // Marks the warning as seen, otherwise selecting "milkdrop" would stop at the card and the
    // view would not be running.
    rig.settings.milkdropWarningShown = true;
    rig.control->selectScene ("nebula");
    // Taken before the presets come on, because selecting them overwrites the stored scene;
    // stepping back must return to this one.
    const auto saved = rig.control->savedScene();
    rig.control->selectScene ("milkdrop");
    ASSERT_NE (rig.area->milkdropView(), nullptr);
    ASSERT_TRUE (rig.area->milkdropView()->isRunning());

    rig.control->stepScene (+1); // the next preset only
    // Stepping forward leaves a request flag on the view and keeps the scene, so the presets are
    // not left by going forward.
    EXPECT_TRUE (rig.area->milkdropView()->nextPresetRequested.load());
    EXPECT_EQ (rig.area->currentScene, "milkdrop");

    rig.control->stepScene (-1); // back to the scene from before
    EXPECT_EQ (rig.area->currentScene, saved);
    EXPECT_EQ (rig.settings.scene, saved);
    EXPECT_FALSE (rig.area->milkdropView()->isRunning());
}

TEST (SceneChoice, MilkdropWithoutPresetsKeepsTheSavedScene)
{
    SceneRig rig; // no projectM in this home: the scene area refuses
    // With the warning out of the way, the refusal can only come from the scene area. The setting
    // must follow what the area accepted, not what was asked for.
    rig.settings.milkdropWarningShown = true;
    rig.control->selectScene ("milkdrop");
    EXPECT_EQ (rig.area->currentScene, "galaxy");
    EXPECT_EQ (rig.settings.scene, "galaxy");
    EXPECT_EQ (rig.saves, 0);
}

TEST (SceneChoice, MilkdropFailureBringsTheSceneBackAndSaysWhy)
{
    SceneRig rig;
    rig.installStandInProjectM (TAVELIN_STANDIN_DIR);
    rig.settings.milkdropWarningShown = true;
    rig.control->selectScene ("milkdrop");
    // Makes sure the presets were really stored, or the check for "galaxy" below would pass
    // without anything having been brought back.
    ASSERT_EQ (rig.settings.scene, "milkdrop");

    // The area goes first, since it sets the milkdropStatus that the control is then given. The
    // box shows that status ("needs OpenGL 3.3") and not the view's raw reason.
    rig.area->milkdropFailed ("no OpenGL context"); // as the view reports it
    rig.control->milkdropFailed (rig.area->milkdropStatus);
    EXPECT_EQ (rig.area->currentScene, "galaxy");
    EXPECT_EQ (rig.settings.scene, "galaxy");
    ASSERT_EQ (rig.boxes.size(), 1u);
    EXPECT_EQ (rig.boxes[0].first, "MilkDrop presets");
    EXPECT_EQ (rig.boxes[0].second, "The visualizer for MilkDrop-compatible presets could not start: needs OpenGL 3.3.");
}

TEST (SceneChoice, HandMadeChangeWaitsForANearBeat)
{
    // The first two rows both give a beat phase of 0.4 and differ only in tempo: 0.3 s against 0.6
    // s to the beat. Nearness is therefore judged in seconds, not in phase. The third row repeats
    // the first without a valid rhythm, which leaves no beat to wait for.
    const struct
    {
        double toBeat;
        float bpm;
        bool valid;
        std::uint8_t expected;
    } cases[] = {
        { 0.3, 120.0f, true, startsOnBeat },
        { 0.6, 60.0f, true, startsNow },
        { 0.3, 120.0f, false, startsNow },
    };
    for (const auto& c : cases)
    {
        SceneRig rig;
        rig.rhythm = beatIn (c.toBeat, c.bpm);
        rig.rhythm.valid = c.valid;
        rig.rhythm.phraseIndex = 7;
        // An unusual clock value, like phrase 7 above, so the checks on autoTimer show that both
        // were copied at the moment of the choice and are not defaults. The phrase is taken over
        // even in the row where the rhythm is not valid.
        rig.control->sceneClock = 12.5;
        rig.control->selectScene ("nebula");
        EXPECT_EQ (rig.area->lastTransition().start, c.expected) << c.toBeat;
        EXPECT_NEAR (rig.area->lastTransition().seconds, rig.settings.transitionSeconds, 1.0e-6);
        // the automatic change's timing starts again, unlocked
        EXPECT_TRUE (rig.control->autoTimer.armed);
        EXPECT_DOUBLE_EQ (rig.control->autoTimer.start, 12.5);
        EXPECT_EQ (rig.control->autoTimer.phrase, 7);
        EXPECT_LT (rig.control->autoTimer.pending, 0.0);
    }
}

TEST (AutomaticSceneChange, ChangesOnlyWhilePlayingAndStoresTheScene)
{
    SceneRig rig;
    rig.settings.autoScene = 2; // every four phrases; no beat: after 64 s
    // A fixed seed makes the random pick the same on every run.
    rig.control->sceneRandom.setSeed (42);
    const auto before = rig.area->currentScene;

    // The first call only starts the timing, here at 0 s, so the change falls due at exactly 64 s:
    // 63.9 is still too early. The paused call at 100 s is past that point and must neither change
    // the scene nor move the start.
    EXPECT_FALSE (rig.control->updateAutoScene (0.0, {}, true));
    EXPECT_FALSE (rig.control->updateAutoScene (100.0, {}, false)); // paused: not even counted
    EXPECT_FALSE (rig.control->updateAutoScene (63.9, {}, true));
    EXPECT_TRUE (rig.control->updateAutoScene (64.0, {}, true));
    EXPECT_NE (rig.area->currentScene, before);
    EXPECT_TRUE (sceneAvailable (rig.area->currentScene));
    EXPECT_EQ (rig.settings.scene, rig.area->currentScene);
    EXPECT_EQ (rig.control->savedScene(), rig.area->currentScene);
    EXPECT_EQ (rig.area->lastTransition().start, startsNow);
    // One save for one change; the calls that returned false wrote nothing.
    EXPECT_EQ (rig.saves, 1);
    EXPECT_FALSE (rig.control->updateAutoScene (100.0, {}, true)); // 30 s from the change at 64 s
}

TEST (AutomaticSceneChange, StillWhileDetachedOrWithNoOtherCandidate)
{
    {
        SceneRig rig; // the scene in the scene window
        rig.settings.autoScene = 1;
        rig.area->setDetached (true);
        EXPECT_FALSE (rig.control->updateAutoScene (0.0, {}, true));
        // 40 s is long enough for this mode to fall due, as the second half shows when the start
        // moves to 40, so it is the detached scene that holds the change back.
        EXPECT_FALSE (rig.control->updateAutoScene (40.0, {}, true));
        EXPECT_FALSE (rig.control->autoTimer.armed); // not advanced
    }

    SceneRig rig;
    rig.settings.autoScene = 1;

    // favourites only, and the scene on screen is the only starred one: it stays, and the timing starts again
    rig.settings.autoSceneFavourites = true;
    // Read from the area, so the starred scene is the one showing. It is left out as a candidate
    // and the choice comes up empty, which must give false and not a change to the same scene.
    rig.settings.favouriteScenes = { rig.area->currentScene };
    EXPECT_FALSE (rig.control->updateAutoScene (0.0, {}, true));
    EXPECT_FALSE (rig.control->updateAutoScene (40.0, {}, true));
    EXPECT_DOUBLE_EQ (rig.control->autoTimer.start, 40.0);
    EXPECT_EQ (rig.area->currentScene, "galaxy");
}

TEST (SceneNames, WhenTheNameIsShown)
{
    const auto* entry = core::SceneCatalogue::find ("nebula");
    // The entry is dereferenced in the blocks below, so a missing one has to end the test here.
    ASSERT_NE (entry, nullptr);

    // a hand-made change names the scene at once
    {
        SceneRig rig;
        rig.control->selectScene ("nebula");
        EXPECT_TRUE (rig.toast.isShown());
        EXPECT_EQ (rig.toast.titleText(), juce::String::fromUTF8 (entry->name));
        EXPECT_EQ (rig.toast.lineText(), juce::String::fromUTF8 (entry->collectionName));
    }
    // never for the presets, nor with the setting off, nor in the mini player
    {
        SceneRig rig;
        // Announced directly, which needs no projectM. The second argument is whether the name
        // waits for the phrase: false shows it at once.
        rig.control->announceScene ("milkdrop", false);
        EXPECT_FALSE (rig.toast.isShown());
        rig.settings.sceneNameToast = false;
        rig.control->selectScene ("nebula");
        EXPECT_FALSE (rig.toast.isShown());
        EXPECT_TRUE (rig.control->pendingSceneName().isEmpty());
    }
    {
        SceneRig rig;
        // Small enough to count as the mini player. The window keeps this size to the end of the
        // block, so the toast for "galaxy" shows that full screen outweighs the size.
        rig.window.setSize (420, 150);
        rig.control->selectScene ("nebula");
        EXPECT_FALSE (rig.toast.isShown());
        EXPECT_TRUE (rig.control->pendingSceneName().isEmpty()); // dropped, not kept for later
        rig.control->isFullScreen = [] { return true; };
        rig.control->selectScene ("galaxy");
        EXPECT_TRUE (rig.toast.isShown());
    }
}

TEST (SceneNames, PhraseLockedChangeNamesTheSceneWhenThePhraseMoves)
{
    // Each row moves just one thing, to show that any of the three is enough to release the name.
    // A lost beat has to count, since the phrase might then never move and the name would wait for
    // good.
    const struct
    {
        const char* name;
        int phraseStep, dropStep;
        bool lose;
    } moves[] = { { "next phrase", 1, 0, false }, { "a drop", 0, 1, false }, { "beat lost", 0, 0, true } };

    for (const auto& move : moves)
    {
        SceneRig rig;
        rig.settings.autoScene = 1;
        rig.rhythm.valid = true;
        rig.rhythm.bpm = 120.0f;
        rig.rhythm.phraseIndex = 3;
        rig.rhythm.phrasePhase = 0.1f;

        // Starts the timing at 0 s in phrase 3, so the call at 20 s, one phrase on, is the one
        // that changes the scene.
        ASSERT_FALSE (rig.control->updateAutoScene (0.0, rig.rhythm, true));
        rig.rhythm.phraseIndex = 4;
        ASSERT_TRUE (rig.control->updateAutoScene (20.0, rig.rhythm, true)) << move.name;
        EXPECT_EQ (rig.area->lastTransition().start, startsOnPhraseOrDrop);
        // The pick is random and no seed is set here, so the test reads back which scene it was.
        const auto chosen = rig.area->currentScene;
        EXPECT_EQ (rig.control->pendingSceneName(), chosen);
        EXPECT_FALSE (rig.toast.isShown());

        rig.control->tickSceneName(); // nothing moved yet
        EXPECT_FALSE (rig.toast.isShown()) << move.name;

        // tickSceneName takes no rhythm and reads the rig's own, so changing that is enough for it
        // to notice.
        rig.rhythm.phraseIndex += move.phraseStep;
        rig.rhythm.drops += move.dropStep;
        rig.rhythm.valid = ! move.lose;
        rig.control->tickSceneName();
        EXPECT_TRUE (rig.toast.isShown()) << move.name;
        EXPECT_EQ (rig.toast.titleText(), juce::String::fromUTF8 (core::SceneCatalogue::find (chosen)->name));
        EXPECT_TRUE (rig.control->pendingSceneName().isEmpty());
    }
}

TEST (SceneNames, ASecondSwitchReplacesTheWaitingName)
{
    SceneRig rig;
    rig.rhythm.valid = true;
    rig.rhythm.bpm = 120.0f;
    // There is room for one waiting name only. The newer one takes its place, so when the phrase
    // moves the toast names the scene last switched to.
    rig.control->announceScene ("nebula", true);
    EXPECT_EQ (rig.control->pendingSceneName(), "nebula");
    rig.control->announceScene ("galaxy", true);
    EXPECT_EQ (rig.control->pendingSceneName(), "galaxy");
    rig.rhythm.phraseIndex = 1;
    rig.control->tickSceneName();
    EXPECT_EQ (rig.toast.titleText(), juce::String::fromUTF8 (core::SceneCatalogue::find ("galaxy")->name));
}

TEST (SceneSettings, HandedToTheSceneArea)
{
    SceneRig rig;
    rig.settings.fps = 120;
    rig.settings.flashLimiter = false;
    rig.settings.sceneVibrance = 0.2f;
    rig.settings.sceneHuePreserve = 0.9f;
    rig.settings.coverColours = 2;
    rig.settings.batterySaver = 1;
    // Out of range on purpose: it must reach the timer as mode 3, not as 9.
    rig.settings.autoScene = 9;
    rig.control->applySceneSettings();
    EXPECT_EQ (rig.area->frameRate(), 120);
    EXPECT_FALSE (rig.area->flashLimiter());
    EXPECT_FLOAT_EQ (rig.area->vibrance(), 0.2f);
    EXPECT_FLOAT_EQ (rig.area->huePreserve(), 0.9f);
    EXPECT_FLOAT_EQ (rig.area->coverColourAmount(), 0.7f);
    EXPECT_TRUE (rig.area->batterySaving());
    EXPECT_TRUE (rig.settingsCard.batteryNow);
    EXPECT_EQ (rig.control->autoTimer.mode, 3);

    // Setting 0 follows the power source, 1 saves always and 2 never. The last two rows set the
    // power source against the setting, to show that the setting wins.
    const struct
    {
        int setting;
        bool onBattery, saving;
    } battery[] = { { 0, true, true }, { 0, false, false }, { 2, true, false }, { 1, false, true } };
    for (const auto& c : battery)
    {
        rig.settings.batterySaver = c.setting;
        // Takes the state of the power supply, not the final answer. The setting is weighed in
        // during the call, and the card must get the same result as the area.
        rig.control->setBatterySaving (c.onBattery);
        EXPECT_EQ (rig.area->batterySaving(), c.saving) << c.setting << " " << c.onBattery;
        EXPECT_EQ (rig.settingsCard.batteryNow, c.saving);
    }
}

TEST (SceneSettings, CardsOpenOutOfTheCompactModes)
{
    SceneRig rig;
    rig.control->openSceneSettings();
    EXPECT_EQ (rig.compactLeft, 1);
    EXPECT_TRUE (rig.settingsCard.isVisible());
    // Compares addresses: the card works on the rig's own settings object, not on a copy.
    EXPECT_EQ (rig.settingsCard.settings, &rig.settings);
    EXPECT_EQ (rig.settingsCard.sceneBottom, 344);

    // Set before the browser opens, as opening it is what hands the favourites over.
    rig.settings.favouriteScenes = { "galaxy" };
    rig.control->openSceneBrowser();
    EXPECT_EQ (rig.compactLeft, 2);
    EXPECT_TRUE (rig.browser.isVisible());
    EXPECT_EQ (rig.browser.favouriteKeys(), juce::StringArray ({ "galaxy" }));
}

TEST (MilkdropFolder, ChosenFolderIsKeptListedAndSaved)
{
    SceneRig rig;
    const auto user = rig.home.home().getChildFile ("mine");
    user.getChildFile ("a.milk").create();
    user.getChildFile ("a.milk").replaceWithText ("x");

    juce::File startedAt;
    juce::File answer;
    // Stands in for the folder dialog and answers at once, so results can be checked right after
    // the call. An empty answer, as on the first call, means the dialog was cancelled.
    rig.control->chooseFolder = [&] (const juce::File& start, std::function<void (const juce::File&)> chosen) {
        startedAt = start;
        chosen (answer);
    };

    rig.control->chooseMilkdropFolder(); // cancelled
    EXPECT_TRUE (rig.settings.milkdropFolder.isEmpty());
    EXPECT_EQ (rig.saves, 0);

    answer = user;
    rig.control->chooseMilkdropFolder();
    EXPECT_EQ (rig.settings.milkdropFolder, user.getFullPathName());
    EXPECT_EQ (rig.saves, 1);
    rig.control->chooseMilkdropFolder(); // the same again: still saved
    // From the third call: the dialog opens at the folder already kept.
    EXPECT_EQ (startedAt, user);
    EXPECT_EQ (rig.saves, 2);
}

TEST (Lyrics, ToggledLinesFollowThePosition)
{
    SceneRig rig;
    const auto song = rig.home.home().getChildFile ("song.flac");
    // The song holds no real audio, so the lines can only come from the .lrc file of the same name
    // beside it.
    song.replaceWithText ("not audio");
    song.withFileExtension ("lrc").replaceWithText ("[00:01.00]first\n[00:03.00]second\n");
    // Lies between the two time stamps, 1.0 s and 3.0 s, so the current line is "first".
    double position = 1.5;
    bool systemSound = false;
    rig.control->currentFile = [&] { return song; };
    rig.control->playPosition = [&] { return position; };
    rig.control->hasCurrentEntry = [] { return true; };
    rig.control->systemSoundRunning = [&] { return systemSound; };

    // Set explicitly, so that the first toggle turns the lyrics on whatever the default is.
    rig.settings.showLyrics = false;
    rig.control->toggleLyrics();
    EXPECT_TRUE (rig.settings.showLyrics);
    EXPECT_EQ (rig.control->currentLyrics().lines.size(), 2u);
    EXPECT_EQ (rig.control->currentLyrics().linesAt (position).first, "first");
    EXPECT_EQ (rig.saves, 1);

    rig.control->toggleLyrics();
    EXPECT_FALSE (rig.settings.showLyrics);
    // Switching off also drops the loaded lines, so switching on again has to load them anew.
    EXPECT_TRUE (rig.control->currentLyrics().lines.empty());

    rig.control->loadLyricsFor (song); // off: a new track brings none
    EXPECT_TRUE (rig.control->currentLyrics().lines.empty());
}

} // namespace
} // namespace tavelin
