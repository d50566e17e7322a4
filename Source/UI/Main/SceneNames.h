#pragma once

#include "Source/Core/Scenes/Rhythm.h"
#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tavelin
{
class SceneArea;
class SceneToast;

/** Shows the name and collection of a newly chosen scene in the scene toast. A change that lands on the next
    phrase or drop keeps its name waiting until the rhythm moves on, so the name appears with the picture.
    Message thread only. */
class SceneNames
{
public:
    /** The toast is anchored at `window`, the main component, whose height tells the mini player apart. */
    SceneNames (const core::AppSettings& settings, SceneArea& sceneArea, SceneToast& toast, juce::Component& window);

    /** The beat tracking to follow; the scene area's own unless replaced. */
    std::function<core::Rhythm()> rhythm;
    /** Whether the scene fills the screen; unset counts as not. */
    std::function<bool()> isFullScreen;
    /** Where the scene lies in the window's coordinates (the glass panel under the glass skins); unset: the scene
        area's bounds. */
    std::function<juce::Rectangle<int>()> sceneRectangle;

    /** Notes the scene's name; shown at once unless it waits for the next phrase or drop of a valid rhythm. */
    void announceScene (const juce::String& key, bool waitForPhrase);
    /** Shows the waiting name, when the window can show it, and stops waiting. */
    void showSceneName();
    /** The interface timer's step: a waiting name shows once the rhythm is lost or its phrase or drops moved. */
    void tick();

    juce::String pendingSceneName;
    std::int64_t pendingPhraseIndex = 0;
    int pendingDrops = 0;

private:
    core::Rhythm currentRhythm() const;

    const core::AppSettings& settings;
    SceneArea& area;
    SceneToast& toast;
    juce::Component& window;
};

} // namespace tavelin
