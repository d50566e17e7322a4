// The live wallpaper's part wired into the main component.
#include "Source/UI/Main/MainComponent.h"

#include "Source/Platform/InstallationKind.h"

namespace tavelin
{

// Needs visualEngine, packs and gearMenu to exist, as all three are dereferenced here. The
// displays and programFile hooks stay unset, so the actions use their own fallbacks for them.
void MainComponent::wireWallpaper()
{
    wallpaper = std::make_unique<WallpaperActions> (core().settings(), mode(), wallpaperWindow, *visualEngine);
    auto& actions = *wallpaper;
    actions.saveSoon = [this] { saveSoon(); };
    actions.reloadScenePacks = [this] { reloadScenePacks(); };
    // The host's hook is tested at each call, so it may be set after this wiring.
    actions.wallpaperChanged = [this] {
        if (host.wallpaperStateChanged)
            host.wallpaperStateChanged();
    };
    actions.stepScene = [this] (int direction) { stepScene (direction); };
    actions.sceneKey = [this] { return sceneArea.currentScene; };
    actions.colours = [this] {
        return WallpaperActions::Colours { sceneArea.huePreserve(), sceneArea.vibrance(), sceneArea.isOled() };
    };
    actions.isPlaying = [this] { return core().engine().isPlaying(); };
    // The startup part may be null; the platform's answer then stands in.
    actions.installKind = [this] { return startup != nullptr ? startup->installKind() : platform::installationKind(); };
    actions.warn = [this] (const juce::String& title, const juce::String& message) {
        dialogs.notify (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // "Listen to the music" captures the sound of this PC while nothing plays
    actions.systemSoundRunning = [this] { return systemSoundRunning(); };
    actions.startSystemSound = [this] { startSystemSound(); };
    actions.stopSystemSound = [this] { stopSystemSound(); };

    // every new registry snapshot reaches the wallpaper's engine as well
    packs->registryChanged = [this, before = std::move (packs->registryChanged)] {
        if (before)
            before();
        wallpaper->refreshRegistry();
    };

    gearMenu->buildWallpaperMenu = [this] { return buildWallpaperMenu(); };
    gearMenu->isWallpaperRunning = [this] { return mode().isWallpaperRunning(); };
}

} // namespace tavelin
