/*
 * Holds at most one scene name back until the picture it belongs to can be seen, then passes it to
 * the toast. announceScene records the name with the rhythm's phrase index and drop count; tick
 * compares those with the present ones and calls showSceneName on a difference. An empty pending
 * name means nothing waits.
 */
#include "Source/UI/Main/SceneNames.h"

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/Core/Scenes/SceneCatalogue.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Scenes/SceneToast.h"

namespace tavelin
{

SceneNames::SceneNames (const core::AppSettings& s, SceneArea& sceneArea, SceneToast& t, juce::Component& w)
    : settings (s), area (sceneArea), toast (t), window (w)
{
}

core::Rhythm SceneNames::currentRhythm() const
{
    return rhythm ? rhythm() : area.rhythm();
}

void SceneNames::announceScene (const juce::String& key, bool waitForPhrase)
{
    // Cleared before the early returns, so a name left from an earlier change can't appear over a
    // scene that shows none.
    pendingSceneName.clear();
    if (! settings.sceneNameToast || key == core::MILKDROP_SCENE)
        return;
    if (core::SceneCatalogue::find (key) == nullptr)
        return;

    pendingSceneName = key;
    const auto r = currentRhythm();
    pendingPhraseIndex = r.phraseIndex;
    pendingDrops = r.drops;
    if (! waitForPhrase || ! r.valid)
        showSceneName();
}

void SceneNames::showSceneName()
{
    const auto* entry = core::SceneCatalogue::find (pendingSceneName);
    // Cleared before the checks below: a name that can't be shown now is dropped, not tried again.
    pendingSceneName.clear();
    if (entry == nullptr)
        return;

    const bool fullScreen = isFullScreen && isFullScreen();
    if (! fullScreen && isCompact (window.getHeight()))
        return; // the mini player has no room for it
    if (area.isDetached() || area.wakeCounter() >= 0)
        return; // the picture is elsewhere, or not back yet

    const auto rectangle = sceneRectangle ? sceneRectangle() : area.getBounds();
    toast.show (window, rectangle, juce::String::fromUTF8 (entry->name), juce::String::fromUTF8 (entry->collectionName));
}

void SceneNames::tick()
{
    if (pendingSceneName.isEmpty())
        return;
    // Announced at phrase 7 with 2 drops, a name shows at the first tick that reads another phrase
    // or drop count.
    const auto r = currentRhythm();
    if (! r.valid || r.phraseIndex != pendingPhraseIndex || r.drops != pendingDrops)
        showSceneName();
}

} // namespace tavelin
