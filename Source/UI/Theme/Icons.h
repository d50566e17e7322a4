#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

/** Number of icons; numbers outside 0 .. iconCount - 1 give an empty path. */
inline constexpr int iconCount = 39;

/** The icon's path on its 20 x 20 grid; filled tells whether it is filled (else stroked). */
juce::Path makeIconPath (int icon, bool& filled);

/** Draws the icon centred in the area at the size of its shorter side; strokes stay at least 1.5 px wide. */
void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour);

} // namespace tavelin
