/*
 * Carries a choice of scene, skin, presets or lyrics into the settings and on to the scene area.
 * Two keys are kept: currentScene is the ordinary scene to come back to, while settings.scene may
 * also name the MilkDrop presets. A choice by hand runs through selectScene to switchScene; the
 * interface timer's choice runs through updateAutoScene, which makes its own switch because it may
 * wait for a phrase. Both paths restart the same autoTimer from sceneClock or the tick's time. The
 * owner's hooks may be unset, so they are tested before each call.
 */
#include "Source/UI/Main/SceneControl.h"

#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/FlashWarningCard.h"
#include "Source/UI/Cards/SceneSettingsCard.h"
#include "Source/UI/Main/MilkdropPresets.h"
#include "Source/UI/Scenes/MilkdropView.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/SceneBrowser.h"
#include "Source/UI/Scenes/VisualEngine.h"
#include "Source/UI/Theme/TavelinLookAndFeel.h"
#include "Source/UI/Theme/Theme.h"

#include <algorithm>

namespace tavelin
{
namespace
{
constexpr double milkdropSwitchSeconds = 0.8;

bool isGlassSkinIndex (int index)
{
    // Indices 1 to 4 and 6 count as glass; 0, 5 and numbers out of range, such as -1 or 7, do not.
    return (index >= 1 && index <= 4) || index == 6;
}
} // namespace

SceneControl::SceneControl (core::AppSettings& s, SceneArea& sceneArea, SceneToast& toast, SceneBrowser& b,
                            SceneSettingsCard& card, FlashWarningCard& flash, juce::Component& w)
    : programFolder (programPresetFolder()),
      names (s, sceneArea, toast, w),
      settings (s),
      area (sceneArea),
      browser (b),
      settingsCard (card),
      flashCard (flash),
      window (w),
      alive (std::make_shared<bool> (true))
{
    // These two look up this object's own hooks at the moment of the call, so the owner can set
    // rhythm and isFullScreen after construction.
    names.rhythm = [this] { return currentRhythm(); };
    names.isFullScreen = [this] { return isFullScreen && isFullScreen(); };
    settingsLoaded();

    // "Start" on the warning before the presets: it is not asked again
    flashCard.onStart = [this] {
        // Stored before the presets are tried, so the answer is kept and saved even when the scene
        // area cannot show them.
        settings.milkdropWarningShown = true;
        showMilkdrop();
        call (saveSoon);
    };
}

SceneControl::~SceneControl()
{
    *alive = false;
    // The hook captures this object, so it must not stay behind in a card that lives longer.
    flashCard.onStart = nullptr;
}

core::Rhythm SceneControl::currentRhythm() const
{
    return rhythm ? rhythm() : area.rhythm();
}

void SceneControl::settingsLoaded()
{
    // The presets' key and an empty setting both fall back to "galaxy", so that leaving the
    // presets does not lead straight back into them.
    currentScene = settings.scene != core::MILKDROP_SCENE && settings.scene.isNotEmpty() ? settings.scene
                                                                                          : juce::String ("galaxy");
}

void SceneControl::showInformation (const juce::String& title, const juce::String& text)
{
    if (inform)
        inform (title, text);
}

//==============================================================================
// Choosing scenes

void SceneControl::stepScene (int direction)
{
    if (auto* view = area.milkdropView(); view != nullptr && view->isRunning())
    {
        // A direction of 0 goes back here, while in the scene list below it counts as forward.
        if (direction <= 0)
            selectScene (currentScene);
        else
            area.requestNextPreset();
        return;
    }

    const auto& list = core::SceneCatalogue::current();
    const int count = (int) list.size();
    if (count == 0)
        return;

    // A scene that is not in the catalogue leaves index at 0, so a step forward from it begins
    // with the second entry.
    int index = 0;
    for (int i = 0; i < count; ++i)
        if (area.currentScene == list[(size_t) i].key)
        {
            index = i;
            break;
        }

    const int step = direction < 0 ? -1 : 1;
    // Goes up to count inclusive: the last try is the starting entry itself, and when no entry is
    // available nothing changes.
    for (int tried = 1; tried <= count; ++tried)
    {
        // The remainder of a negative number is negative in C++, so count is added before the
        // second remainder. With 5 scenes, index 0 and step -1, the first try gives -1, then 4,
        // the last entry.
        const int at = ((index + step * tried) % count + count) % count;
        const juce::String key (list[(size_t) at].key);
        if (sceneAvailable (key))
        {
            selectScene (key);
            return;
        }
    }
}

void SceneControl::selectScene (const juce::String& key)
{
    if (key == core::MILKDROP_SCENE)
    {
        // With the warning still open nothing is switched or saved; the card's onStart goes on to
        // showMilkdrop.
        if (settings.milkdropWarningShown)
            showMilkdrop();
        else
            flashCard.showFor (FlashWarningCard::presetsWarning);
        return;
    }
    if (! sceneAvailable (key))
        return; // never kept as the saved scene

    currentScene = key;
    settings.scene = key;
    applySceneSettings();
    switchScene (key);
    call (saveSoon);
}

// Stores nothing in the settings, so a caller that wants the scene kept must do that itself, as
// selectScene does. One reading of the rhythm serves both the kind of switch and the timer's
// restart.
void SceneControl::switchScene (const juce::String& key)
{
    const auto r = currentRhythm();
    area.setScene (key, AutoSceneTimer::beatIsNear (r) ? SceneArea::Switch::nextBeat : SceneArea::Switch::now,
                   settings.transitionSeconds);
    names.announceScene (key, false);
    autoTimer.restart (sceneClock, r, false);
}

void SceneControl::showMilkdrop()
{
    area.setScene (core::MILKDROP_SCENE, SceneArea::Switch::now, milkdropSwitchSeconds);
    // The area's own key tells whether the switch was accepted. Only then does settings.scene
    // change; currentScene keeps the ordinary scene for the way back.
    if (area.currentScene != core::MILKDROP_SCENE)
        return; // the scene area said why; the saved scene stays
    settings.scene = core::MILKDROP_SCENE;
    call (saveSoon);
}

void SceneControl::milkdropFailed (const juce::String& reason)
{
    // Going through selectScene also replaces the presets' key in the settings, provided the
    // ordinary scene is available.
    selectScene (currentScene);
    showInformation ("MilkDrop presets",
                     translateWith ("The visualizer for MilkDrop-compatible presets could not start: {reason}.",
                                    { { "reason", reason } }));
}

void SceneControl::reloadScenePacks()
{
    area.refreshRegistry();
    browser.rebuildTiles();
}

//==============================================================================
// The automatic change

bool SceneControl::updateAutoScene (double now, const core::Rhythm& r, bool playing)
{
    // Set ahead of the early returns, because switchScene restarts the timer from this clock even
    // when nothing plays.
    sceneClock = now;
    autoTimer.mode = std::clamp (settings.autoScene, 0, 3);
    if (! playing)
        return false;
    if (auto* view = area.milkdropView(); view != nullptr && view->isRunning())
        return false;
    // Like the checks above, this returns without restarting the timer.
    if (area.isDetached() || area.wakeCounter() >= 0)
        return false;

    const int due = autoTimer.due (now, r);
    if (due == AutoSceneTimer::notDue)
        return false;

    // The scene on screen is left out, so an automatic change leads to a different one.
    juce::StringArray keys;
    for (const auto& entry : core::SceneCatalogue::current())
    {
        const juce::String key (entry.key);
        if (key != area.currentScene && sceneAvailable (key))
            keys.add (key);
    }
    const auto candidates =
        autoSceneCandidates (keys, area.currentScene, settings.autoSceneMood,
                             [] (const juce::String& key) { return (int) registrySceneMood (key); },
                             settings.autoSceneFavourites, settings.favouriteScenes);
    if (candidates.isEmpty())
    {
        // Nothing fits the mood and favourites, so the timer counts anew from now and the search
        // is not repeated at once.
        autoTimer.restart (now, r, false);
        return false;
    }

    const auto key = candidates[sceneRandom.nextInt (candidates.size())];
    // A change due at a phrase start lets the area wait for a phrase or drop, and the name and the
    // timer are told the same. Otherwise scene and name change at once.
    const bool phraseLocked = due == AutoSceneTimer::atPhraseStart;
    currentScene = key;
    settings.scene = key;
    area.setScene (key, phraseLocked ? SceneArea::Switch::phraseOrDrop : SceneArea::Switch::now,
                   settings.transitionSeconds);
    names.announceScene (key, phraseLocked);
    autoTimer.restart (now, r, phraseLocked);
    call (saveSoon);
    return true;
}

//==============================================================================
// Cards

void SceneControl::openSceneBrowser()
{
    call (leaveCompactModes);
    browser.setFavourites (settings.favouriteScenes);
    browser.setMood (settings.sceneMood);
    browser.setCurrent (area.currentScene, area.prepareMilkdrop());
}

void SceneControl::openSceneSettings()
{
    call (leaveCompactModes);
    // The scene area's lower edge in the card's own coordinates. If both had the same parent, an
    // area at y 40 with height 600 and a card at y 0 would give 640.
    settingsCard.setSceneBottom (settingsCard.getLocalPoint (&area, juce::Point<int> (0, area.getHeight())).y);
    settingsCard.open (&settings, area.batterySaving());
}

//==============================================================================
// Looks

void SceneControl::applySceneSettings()
{
    area.setFrameRate (settings.fps, area.currentScene);
    area.setFlashLimiter (settings.flashLimiter);
    // each slider acts on the value its label names: "Colour in highlights" is the hue preserve
    area.setColourOptions (settings.sceneHuePreserve, settings.sceneVibrance, settings.sceneOled);
    area.setCoverColourAmount (coverColourAmountFor (settings.coverColours));
    // The battery setting itself may have changed, so the last known power state is judged again.
    setBatterySaving (lastOnBattery);
    autoTimer.mode = std::clamp (settings.autoScene, 0, 3);
}

void SceneControl::setBatterySaving (bool onBattery)
{
    // Remembered before the early return, so that applySceneSettings later decides with the
    // present power state even if saving did not change now.
    lastOnBattery = onBattery;
    const bool saving = batterySavingWanted (settings.batterySaver, onBattery);
    if (saving == area.batterySaving())
        return;
    area.setBatterySaving (saving);
    settingsCard.setBatteryNow (saving);
}

void SceneControl::selectSkin (int index)
{
    // The range is checked before the cast, so an index such as 7 becomes the classic skin and is
    // saved as "classic" below.
    const auto skin = index >= 0 && index <= 6 ? (Skin) index : Skin::classic;
    setSkin (skin); // the shown palette eases towards the new target on the timer's ticks
    settings.skin = index >= 1 && index <= 6 ? skinId (skin) : juce::String ("classic");
    area.setGlassMode (isGlassSkinIndex (index));
    applySceneSettings();
    window.resized();
    refreshLookAndFeel();
    call (saveSoon);
}

// A look and feel of another type keeps its colours, but the repaint still happens. It covers
// every top-level component on the desktop, since windows of their own are not children of the
// main one.
void SceneControl::refreshLookAndFeel()
{
    if (auto* lookAndFeel = dynamic_cast<juce::LookAndFeel_V4*> (&window.getLookAndFeel()))
        applyThemeColours (*lookAndFeel);
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* top = juce::Desktop::getInstance().getComponent (i))
            top->repaint();
}

//==============================================================================
// Lyrics

void SceneControl::loadLyricsFor (const juce::File& file)
{
    // Otherwise the lyrics are emptied, so the lines of the file before do not stay over the new
    // one.
    if (settings.showLyrics && file != juce::File())
        lyrics = core::loadSyncedLyrics (file);
    else
        lyrics = {};
}

void SceneControl::toggleLyrics()
{
    settings.showLyrics = ! settings.showLyrics;
    // Switching off passes an empty file, which clears the lyrics; the tick after it updates the
    // overlay without waiting for the timer.
    loadLyricsFor (settings.showLyrics && currentFile ? currentFile() : juce::File());
    tickLyrics();
    call (saveSoon);
}

void SceneControl::tickLyrics()
{
    const bool systemSound = systemSoundRunning && systemSoundRunning();
    updateLyricLine (systemSound ? 0.0 : (playPosition ? playPosition() : 0.0));
}

void SceneControl::updateLyricLine (double seconds)
{
    const bool systemSound = systemSoundRunning && systemSoundRunning();
    const bool entry = hasCurrentEntry && hasCurrentEntry();
    if (systemSound || lyrics.lines.empty() || ! entry)
    {
        // Empty lines are sent on purpose: a bare return would leave the last line standing over
        // the scene.
        area.setOverlayLines ({}, {});
        return;
    }
    const auto lines = lyrics.linesAt (seconds);
    area.setOverlayLines (lines.first, lines.second);
}

//==============================================================================
// MilkDrop presets

void SceneControl::refreshMilkdropPresets()
{
    area.setMilkdropPresets (findMilkdropPresets (settings.milkdropFolder, programFolder));
}

void SceneControl::chooseMilkdropFolder()
{
    // A juce::File must be built from an absolute path, so an empty or relative setting gives an
    // empty start folder.
    const auto start = juce::File::isAbsolutePath (settings.milkdropFolder) ? juce::File (settings.milkdropFolder)
                                                                            : juce::File();
    // The answer can come after this object is gone. The weak pointer expires with it, and the
    // callback checks that before it touches any member.
    std::weak_ptr<bool> token = alive;
    auto chosen = [this, token] (const juce::File& folder) {
        const auto still = token.lock();
        if (still == nullptr || ! *still || folder == juce::File())
            return; // cancelled, or the window is gone
        settings.milkdropFolder = folder.getFullPathName();
        refreshMilkdropPresets();
        call (saveSoon);
    };

    if (chooseFolder)
    {
        chooseFolder (start, std::move (chosen));
        return;
    }
    // Held in a member because launchAsync returns at once and the chooser must live until the
    // user answers.
    folderChooser = std::make_unique<juce::FileChooser> (translate ("MilkDrop preset folder..."), start, "");
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

} // namespace tavelin
