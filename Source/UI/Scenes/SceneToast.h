#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** The one short note that fades in over the main window and goes by itself within two seconds: a title line and
    an optional second line.

    A temporary desktop window of its own, always on top, that takes neither clicks nor focus: the pointer passes
    through it to the window below. Window alpha needs a compositing manager; without one the note shows at full
    opacity. Message thread only. */
class SceneToast : public juce::Component, private juce::Timer
{
public:
    static constexpr double fadeInMs = 120.0;
    static constexpr double fullUntilMs = 1500.0;
    static constexpr double endMs = 1900.0;
    static constexpr int tickMs = 33;

    SceneToast();
    ~SceneToast() override;

    /** Shows a note centred over `area`, given in the anchor's coordinates. The texts come translated. A note for
        an anchor that is not on screen never appears; its timer still ends it. */
    void show (juce::Component& anchor, juce::Rectangle<int> area, const juce::String& title,
               const juce::String& text);

    /** Ends the note at once. */
    void hide();

    void paint (juce::Graphics&) override;

    /** The window's alpha at `elapsedMs` after a show. */
    static float alphaAt (double elapsedMs) noexcept;

    /** Where the note sits in the anchor's coordinates, as the last show placed it. */
    juce::Rectangle<int> placement() const noexcept { return place; }
    bool isShown() const noexcept { return shown; }
    /** True while the note's window is on screen. The component's own visible flag stays clear (see show). */
    bool isOnScreen() const noexcept { return mapped; }
    bool isTicking() const noexcept { return isTimerRunning(); }
    const juce::String& titleText() const noexcept { return title; }
    const juce::String& lineText() const noexcept { return text; }

    /** One timer step as if `now` were the millisecond counter; the timer calls it with the real clock. */
    void tick (double nowMs);
    /** The millisecond counter of the last show. */
    double startedAt() const noexcept { return startMs; }

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> anchor;
    juce::String title;
    juce::String text;
    juce::Rectangle<int> place;
    double startMs = 0.0;
    bool shown = false;
    bool mapped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SceneToast)
};

} // namespace tavelin
