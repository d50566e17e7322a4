#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tavelin
{

/** The arithmetic of the main window's bounds, apart from any window so that it can be checked on a fixed work
    area. Pure functions, any thread. */
struct WindowGeometry
{
    static constexpr int defaultWidth = 420;
    static constexpr int defaultHeight = 640;
    static constexpr int miniWidth = 360;
    static constexpr int miniHeight = 120;

    /** Moves and shrinks a rectangle so that it lies inside a work area. */
    static juce::Rectangle<int> fitInto (juce::Rectangle<int> r, juce::Rectangle<int> area);

    /** The bounds the window opens with: the saved rectangle fitted into the work area of its display when it
        has a size and overlaps that area, else the default size centred in the main display's work area.
        `displayArea` is the work area of the display that holds most of the rectangle, if one was found. */
    static juce::Rectangle<int> startBounds (juce::Rectangle<int> saved,
                                             std::optional<juce::Rectangle<int>> displayArea,
                                             juce::Rectangle<int> mainArea);

    /** The saved text ("x y w h", also with commas or semicolons; missing numbers 0). */
    static juce::Rectangle<int> parseBounds (const juce::String& text);

    /** The mini player takes the top right corner of the normal window. */
    static juce::Rectangle<int> miniPlayerBounds (juce::Rectangle<int> normal);

    /** Back from the mini player: the normal size with the right edge where the mini player has it, fitted into the
        work area of its display when one was found. */
    static juce::Rectangle<int> leaveMiniPlayerBounds (juce::Rectangle<int> mini, juce::Rectangle<int> normal,
                                                       std::optional<juce::Rectangle<int>> displayArea);
};

} // namespace tavelin
