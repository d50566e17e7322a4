// The live wallpaper's part wired into the main component.
#include "Source/UI/Main/MainComponent.h"

#include "Source/Platform/InstallationKind.h"

namespace tavelin
{

void MainComponent::wireWallpaper()
{
    wallpaper = std::make_unique<WallpaperActions> (core().settings(), mode(), wallpaperWindow, *visualEngine);
    auto& actions = *wallpaper;
    actions.saveSoon = [this] { saveSoon(); };
    actions.reloadScenePacks = [this] { reloadScenePacks(); };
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
    actions.installKind = [this] { return startup != nullptr ? startup->installKind() : platform::installationKind(); };
    actions.warn = [this] (const juce::String& title, const juce::String& message) {
        dialogs.notify (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // STAND-IN for "Sound of this PC" until its part is merged: replace these three with its start, stop and
    // running state. Until then the wallpaper's music setting starts nothing.
    actions.systemSoundRunning = [this] { return playback->isSystemSoundRunning(); };
    actions.startSystemSound = [] {};
    actions.stopSystemSound = [] {};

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
