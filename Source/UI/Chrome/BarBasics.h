#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace tavelin::bars
{
// the 33 ms timer's pushes up to this repaint nothing; the margin keeps an exact 0.02 s step (200.02 - 200 comes
// out a little above 0.02 in binary) on the unchanged side
inline constexpr double unchangedSeconds = 0.02 + 1.0e-9;

/** True when a pushed position and length are both within the step that repaints nothing. */
inline bool positionUnchanged (double newPosition, double newLength, double position, double length)
{
    return std::abs (newPosition - position) <= unchangedSeconds && std::abs (newLength - length) <= unchangedSeconds;
}

inline void callIfSet (const std::function<void()>& hook)
{
    if (hook)
        hook();
}

/** The whole text, never shortened, placed in the area by the justification. */
inline void drawWhole (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                       juce::Rectangle<float> area, juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          justification);
    glyphs.draw (g);
}
} // namespace tavelin::bars
