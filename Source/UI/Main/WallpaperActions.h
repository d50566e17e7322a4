#pragma once

#include "Source/UI/Main/WindowMode.h"
#include "Source/UI/Scenes/DisplayList.h"
#include "Source/UI/Scenes/WallpaperWindow.h"

#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tavelin
{
class VisualEngine;

/** Starting and stopping the live wallpaper, its options in the settings, its submenu (in the gear and the tray
    menus) and the login entry that starts the program as a wallpaper. The running flag is the window mode's.
    Message thread. */
class WallpaperActions
{
public:
    WallpaperActions (core::AppSettings& settings, WindowMode& mode, WallpaperWindow& window, VisualEngine& host);

    /** The colour values the scene area holds. */
    struct Colours
    {
        float huePreserve = 0.7f, vibrance = 0.75f;
        bool oled = false;
    };

    //==============================================================================
    // Set by the owner; an unset one does nothing or answers as noted.
    std::function<void()> saveSoon;
    std::function<void()> reloadScenePacks;
    /** After every successful start and every stop (the main window hides itself or updates its tray icon). */
    std::function<void()> wallpaperChanged;
    std::function<void (int direction)> stepScene;
    /** The scene area's current scene key (unset: "galaxy"). */
    std::function<juce::String()> sceneKey;
    std::function<Colours()> colours;
    /** Whether the playback engine plays (unset: no). */
    std::function<bool()> isPlaying;
    /** "Sound of this PC": whether it runs (unset: no), start and stop. */
    std::function<bool()> systemSoundRunning;
    std::function<void()> startSystemSound;
    std::function<void()> stopSystemSound;
    /** The warning box of a failed start. */
    std::function<void (const juce::String& title, const juce::String& message)> warn;
    /** The displays (unset: listDisplays). */
    std::function<std::vector<DisplayInfo>()> displays;
    /** The running program (unset: the framework's current executable). */
    std::function<juce::File()> programFile;
    /** installationKind (unset: the platform's answer). */
    std::function<int()> installKind;

    /** Whether the wallpaper gets its renderer; tests run the controller alone. */
    bool makeRenderer = true;

    //==============================================================================
    /** True when the wallpaper runs (also when it ran already). */
    bool startWallpaper();
    void stopWallpaper();
    juce::PopupMenu buildWallpaperMenu();

    void setWallpaperDisplay (const juce::String& key);
    void setWallpaperParallax (bool on);
    void setWallpaperMusic (bool on);
    void setWallpaperLight (bool on);
    void applyWallpaperMusic();
    /** Writes the login entry when `currentlyOn` is false, removes it when true. */
    void setWallpaperAutostart (bool currentlyOn);
    /** The login entry's command: the program and "--wallpaper". */
    juce::String autostartCommand() const;

    /** The interface tick: the wallpaper follows the window's scene. */
    void tick();
    /** A new registry snapshot for the wallpaper's engine. */
    void refreshRegistry();

    bool isRunning() const noexcept { return mode.isWallpaperRunning(); }
    /** The wallpaper itself started "Sound of this PC". */
    bool startedSystemSound() const noexcept { return systemSoundStarted; }

private:
    std::vector<DisplayInfo> displayList() const;
    int installationKind() const;
    bool soundRuns() const { return systemSoundRunning && systemSoundRunning(); }
    void call (const std::function<void()>& hook) const
    {
        if (hook)
            hook();
    }

    core::AppSettings& settings;
    WindowMode& mode;
    WallpaperWindow& window;
    VisualEngine& host;
    bool systemSoundStarted = false;
};

} // namespace tavelin
