/*
 * Fades the stage bar in and out with mouse activity in full screen, and hides the pointer while
 * the bar is idle. enterFullScreen sets the clocks and fade values, updateFullScreenChrome then
 * moves them on one step per call, and leaveFullScreen gives the pointer back. stageFade is the
 * value last handed to the stage bar in full screen, and the title over the scene depends on it
 * there. Two free functions set one cursor through a component tree and paint the main background.
 */
#include "Source/UI/Main/FullScreenFade.h"

#include "Source/Platform/DesktopAnimations.h"
#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Scenes/SceneArea.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

namespace
{
constexpr double idleMs = 3000.0;
constexpr double fadeMs = 240.0;
} // namespace

void setCursorTree (juce::Component& root, const juce::MouseCursor& cursor)
{
    root.setMouseCursor (cursor);
    for (auto* child : root.getChildren())
        setCursorTree (*child, cursor);
}

void paintMainBackground (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Component& transport)
{
    paintHeaderBackground (g, bounds.toFloat());
    const auto t = transport.getBounds();
    if (isGlassSkin() && transport.isVisible() && t.getWidth() > 0 && t.getHeight() > 0)
    {
        // The panel is inset by 6 at the sides and 2 above and below: a bar of 800 x 90 at (0,
        // 500) gives 788 x 86 at (6, 502). The limits at 0 keep a very small bar from giving a
        // negative size.
        const juce::Rectangle<float> glass (static_cast<float> (t.getX() + 6), static_cast<float> (t.getY() + 2),
                                            static_cast<float> (std::max (t.getWidth() - 12, 0)),
                                            static_cast<float> (std::max (t.getHeight() - 4, 0)));
        drawGlassPanel (g, glass, 14.0f, false);
    }
}

//==============================================================================
FullScreenFade::FullScreenFade (juce::Component& o, juce::Component& h, SceneArea& area, StageBar& stage,
                                TransportBar& bar, core::AppSettings& s)
    : owner (o), header (h), sceneArea (area), stageBar (stage), transport (bar), settings (s)
{
}

bool FullScreenFade::stageBarMenuOpen() const
{
    if (stageMenuOpen)
        return stageMenuOpen();
    // In full screen only the stage bar can open a menu; the framework's pop-up menu window is modal and named
    // "menu" while it is open.
    auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating();
    for (int i = 0; modal != nullptr && i < modal->getNumModalComponents(); ++i)
        if (auto* c = modal->getModalComponent (i); c != nullptr && c->getName() == "menu")
            return true;
    return false;
}

void FullScreenFade::updateFullScreenChrome (double nowMs, juce::Point<int> mouse, bool buttonHeld)
{
    if (! isFullScreen || ! isFullScreen())
        return;

    const bool moved = mouse != lastMousePosition || wakeRequested;
    wakeRequested = false;
    lastMousePosition = mouse;

    // A pointer resting over the bar counts only while the bar is shown. Once it is hidden, a
    // move, a wake request, a held button or an open menu is needed to bring it back.
    bool active = buttonHeld;
    if (! active && chromeActive)
        active = stageBar.getScreenBounds().contains (mouse);
    if (! active)
        active = stageBarMenuOpen();

    if (moved || active)
        lastActivityMs = nowMs;

    // At 2999 ms after the last activity the bar still counts as shown, at 3000 ms it does not.
    // The new fade starts from the value reached so far, so a turn at 0.4 goes on from 0.4 without
    // a jump.
    if (const bool shown = nowMs - lastActivityMs < idleMs; shown != chromeActive)
    {
        fadeFrom = fadeValue;
        fadeStartMs = nowMs;
        chromeActive = shown;
    }

    const float k = easeOutProgress (nowMs - fadeStartMs, fadeMs, reducedMotion);
    fadeValue = fadeFrom + ((chromeActive ? 1.0f : 0.0f) - fadeFrom) * k;

    setCursorHidden (! chromeActive);

    if (std::abs (fadeValue - stageFade) > 0.0001f)
    {
        // Read before stageFade changes, because titleShownInScene depends on it. With the
        // full-screen title on, a step from 0.52 to 0.47 turns the answer from false to true, and
        // the scene area is told only on such a change.
        const bool titleBefore = titleShownInScene();
        stageFade = fadeValue;
        stageBar.setFade (stageFade);
        if (const bool titleNow = titleShownInScene(); titleNow != titleBefore)
            sceneArea.setShown (titleNow);
        if (relayout)
            relayout();
    }
}

bool FullScreenFade::titleShownInScene() const
{
    const int mode = layoutMode ? layoutMode() : 1;
    if (mode != 2)
        return settings.titleOverScene;
    return settings.fullScreenTitle && stageFade < 0.5f;
}

void FullScreenFade::setCursorHidden (bool hidden)
{
    if (hidden == cursorHidden)
        return;
    cursorHidden = hidden;
    if (hidden)
    {
        // Every cursor is recorded before the first one is replaced, so the list holds the
        // components' own cursors. The owner goes in without its children; the three trees below
        // it in the list are walked in full.
        savedCursors.clear();
        savedCursors.emplace_back (&owner, owner.getMouseCursor());
        for (auto* root : std::initializer_list<juce::Component*> { &header, &sceneArea, &stageBar })
            rememberCursors (*root);
        for (auto& saved : savedCursors)
            saved.first->setMouseCursor (juce::MouseCursor::NoCursor);
    }
    else
    {
        for (auto& [component, cursor] : savedCursors)
            if (component != nullptr)
                component->setMouseCursor (cursor);
        savedCursors.clear();
    }
    // The pointer may be at rest, and without this the new cursor would show only at the next
    // mouse event.
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void FullScreenFade::rememberCursors (juce::Component& root)
{
    savedCursors.emplace_back (&root, root.getMouseCursor());
    for (auto* child : root.getChildren())
        rememberCursors (*child);
}

void FullScreenFade::changeVolume (float delta)
{
    if (! transport.onVolume)
        return;
    transport.onVolume (std::clamp (settings.volume + delta, 0.0f, 1.0f));
}

void FullScreenFade::enterFullScreen (double nowMs, juce::Point<int> mouse)
{
    reducedMotion = desktopReducedMotion ? desktopReducedMotion() : ! platform::desktopAnimationsEnabled();
    lastMousePosition = mouse;
    wakeRequested = false;
    lastActivityMs = nowMs;
    fadeStartMs = nowMs;
    chromeActive = true;
    fadeFrom = 1.0f;
    fadeValue = 1.0f;
    stageFade = 1.0f;
    stageBar.setFade (1.0f);
}

void FullScreenFade::leaveFullScreen()
{
    stageFade = 0.0f;
    setCursorHidden (false);
}

} // namespace tavelin
