#pragma once

#include "Source/Core/Lyrics/SyncedLyrics.h"
#include "Source/Core/Scenes/Rhythm.h"
#include "Source/Core/Settings/AppSettings.h"
#include "Source/UI/Main/AutoSceneChange.h"
#include "Source/UI/Main/SceneNames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavelin
{
class FlashWarningCard;
class SceneArea;
class SceneBrowser;
class SceneSettingsCard;
class SceneToast;

/** The scene side of the main window: choosing, stepping and changing scenes by hand and by themselves, the
    MilkDrop-compatible presets, the skin, the scene settings, battery saving and the lyric lines over the scene.
    Message thread only. */
class SceneControl
{
public:
    /** `window` is the main component: the toast's anchor, laid out again after a skin change. */
    SceneControl (core::AppSettings& settings, SceneArea& sceneArea, SceneToast& toast, SceneBrowser& browser,
                  SceneSettingsCard& settingsCard, FlashWarningCard& flashCard, juce::Component& window);
    ~SceneControl();

    //==============================================================================
    // Hooks of the owner; an unset one does nothing or answers as noted.
    std::function<void()> saveSoon;
    /** Leaves full screen and the mini player before a card opens. */
    std::function<void()> leaveCompactModes;
    /** An information box (title, text), the owner's one box helper; unset: none. */
    std::function<void (const juce::String& title, const juce::String& text)> inform;
    /** The folder chooser's answer, empty when cancelled; unset: the framework's folder chooser. */
    std::function<void (const juce::File& start, std::function<void (const juce::File&)> chosen)> chooseFolder;
    /** For the lyric lines: "Sound of this PC" runs (unset: no), the engine has a current entry (unset: no), its
        position in seconds (unset: 0), and the file that plays (unset: none). */
    std::function<bool()> systemSoundRunning;
    std::function<bool()> hasCurrentEntry;
    std::function<double()> playPosition;
    std::function<juce::File()> currentFile;
    /** The beat tracking for hand-made changes and names; the scene area's own unless replaced. */
    std::function<core::Rhythm()> rhythm;

    //==============================================================================
    /** The next (+1) or previous (-1) scene offered, wrapping; in the MilkDrop presets +1 is the next preset and
        -1 goes back to the saved scene. */
    void stepScene (int direction);
    /** The choice by hand: "milkdrop" after its warning, another key when the scene can be shown. */
    void selectScene (const juce::String& key);
    /** The change itself: on the next beat when it is under 0.45 s away, else at once; names the scene and
        restarts the automatic change's timing. */
    void switchScene (const juce::String& key);
    /** The presets on screen and kept as the saved scene, when the scene area can show them. */
    void showMilkdrop();
    /** The preset view failed: the saved scene comes back and a box says why. */
    void milkdropFailed (const juce::String& reason);
    /** The scene registry anew to the scene area, and the browser's tiles. */
    void reloadScenePacks();

    /** The interface timer's step: one automatic change when one is due; true when the scene changed. The scene
        clock becomes `sceneSeconds`. */
    bool updateAutoScene (double sceneSeconds, const core::Rhythm& rhythm, bool playing);
    /** The interface timer's step for a waiting scene name. */
    void tickSceneName() { names.tick(); }

    /** The interface timer's lyric step: the lines at the play position (0 while the system sound runs). */
    void tickLyrics();
    /** The saved scene from freshly read settings becomes the one to come back to. */
    void settingsLoaded();

    void openSceneBrowser();
    void openSceneSettings();

    //==============================================================================
    void applySceneSettings();
    void setBatterySaving (bool onBattery);
    /** Eases the interface to the skin's palette; any index outside 0 .. 6 is the classic skin. */
    void selectSkin (int skinIndex);
    void refreshLookAndFeel();

    void toggleLyrics();
    /** The lyric lines of that moment over the scene; empty lines without lyrics or while the system sound runs. */
    void updateLyricLine (double seconds);
    /** The lyrics of a newly started file (none while "showLyrics" is off). */
    void loadLyricsFor (const juce::File& file);
    /** The lyric lines of the file that plays; empty without lyrics. */
    const core::SyncedLyrics& currentLyrics() const noexcept { return lyrics; }

    /** The preset list from the setting "milkdropFolder" to the scene area. */
    void refreshMilkdropPresets();
    /** Asks for the user's preset folder; a chosen folder is kept, listed and saved. */
    void chooseMilkdropFolder();

    //==============================================================================
    /** The scene's name in the toast: at once, or waiting for the next phrase or drop of a valid rhythm. */
    void announceScene (const juce::String& key, bool waitForPhrase) { names.announceScene (key, waitForPhrase); }
    /** The waiting name now, when the window can show it. */
    void showSceneName() { names.showSceneName(); }
    /** The name that waits for its phrase or drop; empty when none waits. */
    const juce::String& pendingSceneName() const noexcept { return names.pendingSceneName; }
    /** The last scene key other than "milkdrop": the one the presets give way to. */
    const juce::String& savedScene() const noexcept { return currentScene; }

    AutoSceneTimer autoTimer;
    juce::Random sceneRandom;
    bool lastOnBattery = false;
    /** The scene clock (seconds of music played) as the interface timer last handed it on. */
    double sceneClock = 0.0;
    /** Whether the scene fills the screen; unset counts as not. */
    std::function<bool()> isFullScreen;
    /** Where the presets folder chooser looks first (the program's "Milkdrop" folder, unless tests say). */
    juce::File programFolder;

private:
    core::Rhythm currentRhythm() const;
    void call (const std::function<void()>& hook) const
    {
        if (hook)
            hook();
    }
    void showInformation (const juce::String& title, const juce::String& text);

    juce::String currentScene;
    SceneNames names;
    core::SyncedLyrics lyrics; ///< of the file that plays

    core::AppSettings& settings;
    SceneArea& area;
    SceneBrowser& browser;
    SceneSettingsCard& settingsCard;
    FlashWarningCard& flashCard;
    juce::Component& window;
    std::unique_ptr<juce::FileChooser> folderChooser;
    std::shared_ptr<bool> alive;
};

} // namespace tavelin
