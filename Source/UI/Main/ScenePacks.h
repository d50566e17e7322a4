#pragma once

#include "Source/Core/Packs/PackStore.h"
#include "Source/Core/Packs/SceneTrialLog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{
class PacksCard;

/** The scene packs of the main window: loading the installed packs into the scene host, the packs card's
    callbacks (a change, Try again, its close), installing opened or dropped ".vekpack" files, and the way from
    the scene browser to the card and back. Message thread only. */
class ScenePacks
{
public:
    /** Sets the card's change, Try again and close callbacks. */
    ScenePacks (core::PackStore& store, PacksCard& card);

    //==============================================================================
    // Hooks of the owner; an unset one does nothing or answers as noted.
    /** The live wallpaper runs with its lighter detail (unset: no). */
    std::function<bool()> lighter;
    /** The new scene registry to the engines and the browser's tiles, and the capability profile again. */
    std::function<void()> registryChanged;
    /** The scene the settings name (unset: none). */
    std::function<juce::String()> savedScene;
    /** That scene is no longer offered: "galaxy" becomes the scene. */
    std::function<void()> sceneGone;
    std::function<void()> leaveCompactModes;
    /** Whether the scene browser shows (unset: no); hiding it runs its own close action. */
    std::function<bool()> isBrowserShowing;
    std::function<void()> closeBrowser;
    std::function<void()> showSceneBrowser;

    //==============================================================================
    /** The installed packs into the scene host; the switched-off scenes to the card. */
    void reloadScenePacks();
    /** After a change: the packs again, and "galaxy" when the saved scene went with them. */
    void packsChanged();
    /** Try again: the failures of every switched-off scene are forgotten, then the packs load again. */
    void retryDisabledScenes();
    /** The gear menu's "Scene packs...". */
    void showScenePacks();
    /** The browser's Packs button: the browser gives way to the card and comes back when it closes. */
    void showFromBrowser();
    /** An opened or dropped pack file: the card opens and installs it. */
    void installPack (const juce::File& file);

    /** A path of a ".vekpack" file (any case) that is no folder. */
    static bool isPackFile (const juce::File& file);
    /** The trial log of the store's folder. */
    core::SceneTrialLog& trialLog() const { return core::trialLogFor (store.folder); }
    bool reopensBrowser() const noexcept { return reopenBrowser; }

private:
    void call (const std::function<void()>& hook) const
    {
        if (hook)
            hook();
    }
    void leaveBrowser();

    core::PackStore& store;
    PacksCard& card;
    bool reopenBrowser = false;
    bool packsLoaded = false; // the last reload registered packs
};

} // namespace tavelin
