#pragma once

#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Main/FullScreenFade.h"
#include "Source/UI/Main/GlassDeck.h"
#include "Source/UI/Main/WindowMode.h"

#include "Source/Core/Settings/AppSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tavelin
{

class SceneArea;
class StageBar;
class TransportBar;

/** The children the layout places. The equalizer panel is made late in the owner's constructor and the scene
    placeholder and settings card may be missing: those are pointers; nothing is laid out before the equalizer
    panel is set. */
struct MainLayoutViews
{
    juce::Component& owner; ///< the main component
    juce::Component& header;
    SceneArea& sceneArea;
    GlassDeck& glassDeck;
    TransportBar& transport;
    juce::Component& miniPlayer;
    StageBar& stageBar;
    juce::Component& queuePanel;
    juce::Component& libraryPanel;
    juce::Component* eqPanel = nullptr;
    juce::Component* scenePlaceholder = nullptr;
    juce::Component* sceneSettingsCard = nullptr;
    std::vector<juce::Component*> cards; ///< every card: each covers everything below the header
};

/** The owner's panel choice the layout reads; it stays the owner's, so the references must outlive the layout. */
struct MainLayoutState
{
    const bool& equalizerOpen; ///< the equalizer panel is chosen
    const bool& libraryOpen; ///< the library side is chosen over the queue
};

/** Places every child of the main component for its three modes (0 mini player, 1 window, 2 full screen),
    decides which panels show, switches between the modes and hands the glass skins their layout. Owns the
    full-screen fade and the glass deck's layout, which the owner reaches through fade and deck. Message thread. */
class MainLayout
{
public:
    MainLayout (MainLayoutViews views, MainLayoutState state, core::AppSettings& settings);
    ~MainLayout();

    /** Window hooks: the window goes full screen or becomes the mini player. Unset, the component acts on itself
        (setMiniPlayer resizes it). */
    std::function<void (bool)> onFullScreen, onMiniPlayer;
    /** The deferred save of the owner. */
    std::function<void()> saveSoon;
    /** Keeps the display awake (on) or ends that request (off); called once on entering full screen and once on
        leaving it, and at the end when the layout goes while full screen. */
    std::function<void (bool)> keepAwake;
    /** Milliseconds of a monotonic clock and the mouse position on screen; unset, the framework's. */
    std::function<double()> clock;
    std::function<juce::Point<int>()> mousePosition;

    void setEqualizerPanel (juce::Component* panel);
    void setScenePlaceholder (juce::Component* placeholder) { views.scenePlaceholder = placeholder; }
    void setSceneSettingsCard (juce::Component* card);
    void addCard (juce::Component& card) { views.cards.push_back (&card); }

    /** The owner's resized: the whole layout, the mode-change work once per change of mode. */
    void resized();
    void setFullScreen (bool on);
    void setMiniPlayer (bool on);

    /** The mode of the last layout (starts at 1). */
    int layoutMode() const noexcept { return lastMode; }
    /** The rectangles of the last layout, in the owner's coordinates. */
    const ChromeLayout& rectangles() const noexcept { return last; }
    /** Whether the scene shows through the glass panels (the deck is wanted). */
    bool isGlassBackdropOn() const { return deck.usesGlassDeck(); }

    /** The window's form; the layout keeps it and the owner's window asks it. */
    WindowMode& windowMode() noexcept { return mode; }
    const WindowMode& windowMode() const noexcept { return mode; }

    FullScreenFade fade;
    GlassDeckLayout deck;

private:
    double now() const;
    juce::Point<int> mouseNow() const;
    void modeChanged (int mode);

    WindowMode mode;
    MainLayoutViews views;
    MainLayoutState state;
    core::AppSettings& settings;
    int lastMode = 1;
    bool keepingAwake = false;
    ChromeLayout last;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainLayout)
};

} // namespace tavelin
