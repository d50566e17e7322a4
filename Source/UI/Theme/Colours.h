#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

// Fixed interface colours, never changed at run time: the window and its content draw from here only.
inline const juce::Colour colourNight { 0xFF050A18 };    // default shade and background
inline const juce::Colour colourSurface { 0xFF0B1224 };  // default surface
inline const juce::Colour colourHairline { 0xFF24304D }; // hairlines and borders
inline const juce::Colour colourInk { 0xFFEEF2F8 };      // primary text and idle window buttons

/** The default palette's accent, also the logo's disc. */
inline const juce::Colour colourDefaultAccent { 0xFFFFD59A };
/** The close button under the mouse, the red every desktop uses for it. */
inline const juce::Colour colourCloseHover { 0xFFE81123 };

} // namespace tavelin
