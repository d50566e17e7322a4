/*
 * Loads the installed packs into VisualEngine and lets the packs card and the scene browser take
 * turns. A change reported by the card and Try again both end in reloadScenePacks, which gives the
 * engine the installed list, the card the switched-off scenes, and then tells the owner.
 * reopenBrowser remembers that the browser was closed for the card until the card's close callback
 * uses it up.
 */
#include "Source/UI/Main/ScenePacks.h"

#include "Source/UI/Cards/PacksCard.h"
#include "Source/UI/Scenes/VisualEngine.h"

namespace tavelin
{

ScenePacks::ScenePacks (core::PackStore& packStore, PacksCard& packsCard) : store (packStore), card (packsCard)
{
    card.onPacksChanged = [this] { packsChanged(); };
    card.onRetrySwitchedOff = [this] { retryDisabledScenes(); };
    card.onClose = [this] {
        if (! reopenBrowser)
            return;
        // Reset before the hook runs, so one trip from the browser brings it back once.
        reopenBrowser = false;
        call (showSceneBrowser);
    };
}

bool ScenePacks::isPackFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.hasFileExtension ("vekpack") && ! file.isDirectory();
}

void ScenePacks::reloadScenePacks()
{
    auto installed = store.listInstalled();
    if (installed.empty() && ! packsLoaded)
    {
        // nothing to load and nothing to take away: the engines keep their registry and profile
        card.setSwitchedOffScenes ({});
        return;
    }
    // When the last pack goes, this reload still runs with an empty list to take its scenes away;
    // the next empty one returns early above.
    packsLoaded = ! installed.empty();
    const bool light = lighter && lighter();
    card.setSwitchedOffScenes (VisualEngine::setPacks (installed, store.keyText, &trialLog(), light));
    call (registryChanged);
}

void ScenePacks::packsChanged()
{
    reloadScenePacks();
    if (savedScene && ! sceneAvailable (savedScene()))
        call (sceneGone);
}

void ScenePacks::retryDisabledScenes()
{
    auto& log = trialLog();
    for (const auto& key : log.failedKeys())
        log.forgetFailures (key);
    packsChanged();
}

void ScenePacks::showScenePacks()
{
    call (leaveCompactModes);
    card.open();
}

void ScenePacks::leaveBrowser()
{
    if (isBrowserShowing && isBrowserShowing())
    {
        call (closeBrowser);
        reopenBrowser = true;
    }
}

void ScenePacks::showFromBrowser()
{
    leaveBrowser();
    showScenePacks();
}

void ScenePacks::installPack (const juce::File& file)
{
    call (leaveCompactModes);
    leaveBrowser();
    card.open();
    card.installFile (file);
}

} // namespace tavelin
