/*
 * Runs the live wallpaper: starting, stopping, its stored options, its menu and the login entry.
 * The running flag in the window mode decides whether a call acts on a live wallpaper or mainly
 * stores a setting. A start picks a display, hands the window its options and opens it last; a
 * stop closes it and also ends the system sound if it was started here. The option setters store
 * first, apply next and ask for a save last, while work outside the class goes through hooks that
 * may be unset.
 */
#include "WallpaperActions.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/InstallationKind.h"
#include "Source/Platform/LaunchAtLogin.h"

namespace tavelin
{

WallpaperActions::WallpaperActions (core::AppSettings& appSettings, WindowMode& windowMode, WallpaperWindow& wallpaper,
                                    VisualEngine& engineHost)
    : settings (appSettings), mode (windowMode), window (wallpaper), host (engineHost)
{}

std::vector<DisplayInfo> WallpaperActions::displayList() const
{
    return displays ? displays() : listDisplays();
}

int WallpaperActions::installationKind() const
{
    return installKind ? installKind() : platform::installationKind();
}

//==============================================================================
bool WallpaperActions::startWallpaper()
{
    if (mode.isWallpaperRunning())
        return true;

    // No matching display ends the start before any state has changed, and without the warning
    // box.
    const auto chosen = findWallpaperDisplay (displayList(), settings.wallpaperDisplay);
    if (! chosen.has_value())
        return false;

    // An unset colours hook leaves the struct's own values: 0.7, 0.75 and OLED off.
    window.setFrameRate (settings.fps);
    const auto now = colours ? colours() : Colours {};
    window.setColourOptions (now.huePreserve, now.vibrance, now.oled);
    window.setScene (sceneKey ? sceneKey() : juce::String ("galaxy"));
    window.setParallax (settings.wallpaperParallax);

    // The flag goes up before the reload and the window's start, so the reload hook already finds
    // the wallpaper running. The mode's onChanged fires here too, before the window is open.
    mode.setWallpaperRunning (true);
    if (settings.wallpaperLight)
        call (reloadScenePacks);

    if (! window.start (host, chosen->area, makeRenderer))
    {
        // The flag is taken back before the second reload, so the packs are loaded for the state
        // without a wallpaper. wallpaperChanged stays silent on this path.
        mode.setWallpaperRunning (false);
        if (settings.wallpaperLight)
            call (reloadScenePacks);
        DBG ("live wallpaper: " << window.lastError());
        if (warn)
            warn (translate ("Live wallpaper"), translate ("The desktop did not let TAVELIN behind its icons."));
        return false;
    }

    // This needs the running flag set; otherwise it would take its switch-off branch.
    applyWallpaperMusic();
    call (wallpaperChanged);
    return true;
}

void WallpaperActions::stopWallpaper()
{
    if (! mode.isWallpaperRunning())
        return;
    window.stop();
    mode.setWallpaperRunning (false);
    if (systemSoundStarted)
    {
        // Only sound started by this class is stopped; a capture that ran before the wallpaper
        // goes on. Clearing the flag before the hook keeps a nested call from stopping it twice.
        systemSoundStarted = false;
        call (stopSystemSound);
    }
    if (settings.wallpaperLight)
        call (reloadScenePacks);
    call (wallpaperChanged);
}

// Brings the window and the system sound in line with the flag and the setting, so it can be
// called repeatedly. When the own capture already runs, a second call skips the start and leaves
// systemSoundStarted true.
void WallpaperActions::applyWallpaperMusic()
{
    if (mode.isWallpaperRunning() && settings.wallpaperMusic)
    {
        window.setMusic (true);
        if (! soundRuns() && ! (isPlaying && isPlaying()))
        {
            call (startSystemSound);
            // Ownership is read back instead of assumed: a start that did not take effect leaves
            // nothing to stop later.
            systemSoundStarted = soundRuns();
        }
        return;
    }

    window.setMusic (false);
    if (systemSoundStarted)
    {
        systemSoundStarted = false;
        call (stopSystemSound);
    }
}

//==============================================================================
void WallpaperActions::setWallpaperDisplay (const juce::String& key)
{
    settings.wallpaperDisplay = key;
    // The display's area is passed only at the start, so a new display needs a restart, and
    // wallpaperChanged comes once for the stop and again if the start succeeds. The choice is
    // saved even if that start fails.
    if (mode.isWallpaperRunning())
    {
        stopWallpaper();
        startWallpaper();
    }
    call (saveSoon);
}

void WallpaperActions::setWallpaperParallax (bool on)
{
    settings.wallpaperParallax = on;
    window.setParallax (on);
    call (saveSoon);
}

void WallpaperActions::setWallpaperMusic (bool on)
{
    settings.wallpaperMusic = on;
    applyWallpaperMusic();
    call (saveSoon);
}

void WallpaperActions::setWallpaperLight (bool on)
{
    settings.wallpaperLight = on;
    // While stopped there is nothing to reload: start and stop reload the packs themselves when
    // light detail is on.
    if (mode.isWallpaperRunning())
        call (reloadScenePacks);
    call (saveSoon);
}

juce::String WallpaperActions::autostartCommand() const
{
    const auto program =
        programFile ? programFile() : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return platform::desktopExecLine ({ program.getFullPathName(), "--wallpaper" });
}

// Flips the state the menu showed, so the argument is the old state and not the wanted one. A
// packaged installation is left untouched.
void WallpaperActions::setWallpaperAutostart (bool currentlyOn)
{
    const auto command = autostartCommand();
    if (installationKind() == platform::packaged)
        return;
    // a failed write or removal is not reported: the menu shows the entry's state at its next opening
    if (! currentlyOn)
        platform::setLaunchAtLogin (true, command);
    else if (platform::isLaunchAtLoginOn())
        platform::setLaunchAtLogin (false, {});
}

juce::PopupMenu WallpaperActions::buildWallpaperMenu()
{
    const bool on = mode.isWallpaperRunning();
    juce::PopupMenu menu;

    menu.addItem (translate ("Live wallpaper on the desktop"), true, on, [this] {
        // The flag is read again on the click, since the wallpaper may have changed while the menu
        // was open.
        if (mode.isWallpaperRunning())
            stopWallpaper();
        else
            startWallpaper();
    });
    menu.addItem (translate ("Pause the wallpaper"), on, on && window.isPausedByUser(),
                  [this] { window.setPausedByUser (! window.isPausedByUser()); });
    menu.addItem (translate ("Next scene"), on, false, [this] {
        if (stepScene)
            stepScene (+1);
    });
    menu.addSeparator();

    const auto list = displayList();
    const auto picked = findWallpaperDisplay (list, settings.wallpaperDisplay);
    juce::PopupMenu displayMenu;
    for (const auto& display : list)
    {
        auto text = translateWith (
            "Display {n}: {size}",
            { { "n", juce::String (display.number) },
              { "size", juce::String (display.pixelWidth) + " x " + juce::String (display.pixelHeight) } });
        if (display.main)
            text << "  (" << translate ("main") << ")";
        // The tick follows the display a start would choose, not the raw stored key. The key is
        // copied into the action because the list is gone when it runs.
        displayMenu.addItem (text, true, picked.has_value() && picked->key == display.key,
                             [this, key = display.key] { setWallpaperDisplay (key); });
    }
    menu.addSubMenu (translate ("Display"), displayMenu, list.size() >= 2);

    menu.addItem (translate ("Parallax (follows the mouse)"), true, settings.wallpaperParallax,
                  [this] { setWallpaperParallax (! settings.wallpaperParallax); });
    menu.addItem (translate ("Listen to the music"), true, settings.wallpaperMusic,
                  [this] { setWallpaperMusic (! settings.wallpaperMusic); });
    menu.addItem (translate ("Light detail (less work for the graphics card)"), true, settings.wallpaperLight,
                  [this] { setWallpaperLight (! settings.wallpaperLight); });
    if (installationKind() != platform::packaged)
    {
        const bool entry = platform::isLaunchAtLoginOn();
        menu.addItem (translate ("Start as wallpaper when I log in"), true, entry,
                      [this, entry] { setWallpaperAutostart (entry); });
    }
    return menu;
}

//==============================================================================
void WallpaperActions::tick()
{
    // Without the sceneKey hook the scene set at the start stays.
    if (mode.isWallpaperRunning() && sceneKey)
        window.setScene (sceneKey());
}

void WallpaperActions::refreshRegistry()
{
    window.refreshRegistry();
}

} // namespace tavelin
