#pragma once

#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tavelin
{
namespace core
{
class PlaybackEngine;
}
class HeaderBar;
class OverlayCard;
class SceneArea;

/** The gear button's menu, built afresh at every opening from the settings, and the actions of its items. Every
    item acts at once; every setting it changes asks for the deferred save. Message thread only. */
class GearMenu
{
public:
    struct Cards
    {
        OverlayCard& help;
        OverlayCard& quickStart;
        OverlayCard& about;
    };

    GearMenu (core::AppSettings& settings, core::PlaybackEngine& engine, SceneArea& sceneArea, HeaderBar& header,
              Cards cards, juce::Component& window);

    //==============================================================================
    // Hooks of the owner; an unset one does nothing or answers as noted.
    std::function<void()> saveSoon;
    /** The framework's device selector over the owner's device manager (no inputs, two outputs as a stereo pair,
        advanced options shown, no MIDI, 24 px rows); unset: "Audio Settings..." opens nothing. */
    std::function<std::unique_ptr<juce::Component>()> makeDeviceSelector;
    std::function<void()> leaveCompactModes;
    /** The whole queue's metadata and loudness asked for again (normalisation switched on). */
    std::function<void()> requestMetadata;
    /** The playing entry's normalisation gain computed again and handed to the engine. */
    std::function<void()> refreshTrackGain;
    /** Stores the interface language and refreshes every text; unset: stored and selected here. */
    std::function<void (const juce::String& code)> setLanguage;
    /** Whether the sleep timer waits for the end of the track (the engine then keeps no crossfade); unset: no. */
    std::function<bool()> sleepWaitsForTrackEnd;
    /** The sleep-timer and playlists submenus; each is left out while its hook is unset. */
    std::function<juce::PopupMenu()> buildSleepMenu;
    std::function<juce::PopupMenu()> buildPlaylistsMenu;
    /** The "Scene on another display" and "Window" submenus; each is left out while its hook is unset. */
    std::function<juce::PopupMenu()> buildDisplayMenu;
    std::function<juce::PopupMenu()> buildWindowMenu;
    /** The live-wallpaper submenu, left out while unset, and whether the wallpaper runs (its tick). */
    std::function<juce::PopupMenu()> buildWallpaperMenu;
    std::function<bool()> isWallpaperRunning;
    /** The scene side's operations behind the scene and look items. */
    std::function<void()> openSceneSettings;
    std::function<void()> showScenePacks;
    std::function<void()> toggleLyrics;
    std::function<void()> chooseMilkdropFolder;
    std::function<void (int skinIndex)> selectSkin;
    /** Whether this copy offers updates (not a packaged one); unset: no, and the update items are left out. */
    std::function<bool()> canUpdate;
    /** "Phone remote..."; the item is left out while unset. */
    std::function<void()> showRemoteCard;
    /** "Check for updates...", asked by the user. */
    std::function<void()> checkForUpdates;
    /** "Sound of this PC": whether it runs, and the switch; the item is left out while either is unset. */
    std::function<bool()> isSystemSoundRunning;
    std::function<void()> toggleSystemSound;
    /** "Exclusive mode (bit-perfect)": whether the device runs exclusively, and the switch; left out while unset. */
    std::function<bool()> isExclusiveActive;
    std::function<void (bool)> setExclusiveMode;
    /** The scene settings to the scene area again, after the frame rate or the flash limiter changed. */
    std::function<void()> applySceneSettings;
    /** "Export video..." after the playlists, enabled while the queue has entries; left out while unset. */
    std::function<void()> openExportCard;
    std::function<bool()> queueHasEntries;

    /** A question with two buttons; the answer is true for the first. Closing answers false. Unset: the
        framework's asynchronous warning box. */
    std::function<void (const juce::String& title, const juce::String& message, const juce::String& yes,
                        const juce::String& no, std::function<void (bool)> answer)>
        ask;
    /** An information box (the owner's one box helper); unset: none. */
    std::function<void (const juce::String& title, const juce::String& message)> inform;

    //==============================================================================
    juce::PopupMenu buildMenu();
    /** Shows the menu at the gear button (the header when the button is hidden), at least 240 px wide. */
    void openGearMenu();

    void showAudioSettings();
    /** Below 0.5 s off, else 1 .. 12 s. */
    void setCrossfade (double seconds);
    void setCrossfeed (int level);
    void setNormalisation (int mode);
    void setDither (int bits);
    /** On at once; off only after the warning is answered "Turn off". */
    void toggleFlashLimiter();
    void setFrameRate (int framesPerSecond);
    void toggleTitleOverScene();
    void setMeterView (int mode);
    void setVuStudio (bool studio);
    void toggleSystemTitleBar();
    void chooseLanguage (const juce::String& code);
    void showQuickStart();

    /** The crossfade item a setting ticks: 0 ("Off"), else whole seconds 1 .. 12. */
    static int crossfadeItemFor (double storedSeconds);

private:
    void call (const std::function<void()>& hook) const
    {
        if (hook)
            hook();
    }
    void addItem (juce::PopupMenu& menu, const juce::String& text, bool enabled, bool ticked,
                  std::function<void()> action);
    void question (const juce::String& title, const juce::String& message, const juce::String& yes,
                   const juce::String& no, std::function<void (bool)> answer);
    void information (const juce::String& title, const juce::String& message);

    core::AppSettings& settings;
    core::PlaybackEngine& engine;
    SceneArea& area;
    HeaderBar& header;
    Cards cards;
    juce::Component& window;
    int nextItemId = 1;
};

} // namespace tavelin
