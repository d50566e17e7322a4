#pragma once

#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace tavelin
{

class SceneArea;
class StageBar;
class TransportBar;

/** Gives a component and all its descendants one mouse cursor. */
void setCursorTree (juce::Component& root, const juce::MouseCursor& cursor);

/** The main component's background: the header background over everything, and on the glass skins the transport
    bar's glass while that bar shows. */
void paintMainBackground (juce::Graphics& g, juce::Rectangle<int> bounds, const juce::Component& transport);

/** The full-screen stage bar's fade and the hidden pointer while the scene is idle, the title over the scene and
    the volume step of keys and wheel. Message thread. */
class FullScreenFade
{
public:
    FullScreenFade (juce::Component& owner, juce::Component& header, SceneArea& sceneArea, StageBar& stageBar,
                    TransportBar& transport, core::AppSettings& settings);

    /** The owner's layout mode (0 mini player, 1 window, 2 full screen) and full-screen flag. */
    std::function<int()> layoutMode;
    std::function<bool()> isFullScreen;
    /** Lays the main component out again. */
    std::function<void()> relayout;
    /** Whether a menu opened from the stage bar is still open; unset, any open pop-up menu counts. */
    std::function<bool()> stageMenuOpen;
    /** Whether the desktop wants no animations; unset, the platform is asked. */
    std::function<bool()> desktopReducedMotion;

    /** One fade step; the timer calls it every tick in full screen (buttonHeld: any mouse button is down). */
    void updateFullScreenChrome (double nowMs, juce::Point<int> mouse, bool buttonHeld);
    /** Whether the title line belongs over the scene now. */
    bool titleShownInScene() const;
    void setCursorHidden (bool hidden);
    /** Volume step through the transport bar's volume path, limited to 0..1. */
    void changeVolume (float delta);

    /** The layout entered full screen: the bar shows at once, the idle clock restarts. */
    void enterFullScreen (double nowMs, juce::Point<int> mouse);
    /** The layout left full screen: the bar's fade is 0 and the pointer shows again. */
    void leaveFullScreen();
    /** A key asks for the bar as a mouse move would (or takes the request back); the next fade step reads it. */
    void setWakeRequested (bool wake) noexcept { wakeRequested = wake; }

    // state of the fade, read by the layout and written by the keys (wakeRequested)
    juce::Point<int> lastMousePosition;
    bool wakeRequested = false;
    double lastActivityMs = 0.0;
    bool chromeActive = false;
    float fadeFrom = 0.0f;
    double fadeStartMs = 0.0;
    float fadeValue = 0.0f;
    float stageFade = 0.0f;
    bool reducedMotion = false;
    bool cursorHidden = false;

private:
    bool stageBarMenuOpen() const;
    void rememberCursors (juce::Component& root);

    // each component's own cursor while the pointer is hidden, given back when it shows (buttons keep their hand)
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::MouseCursor>> savedCursors;

    juce::Component& owner;
    juce::Component& header;
    SceneArea& sceneArea;
    StageBar& stageBar;
    TransportBar& transport;
    core::AppSettings& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullScreenFade)
};

} // namespace tavelin
