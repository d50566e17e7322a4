#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tavelin
{

/** The painters of the recurring surfaces: glass panels, the emerald bevel, panel and header backgrounds, the
    logo mark, the word mark, and the cover's accent colour. They read the current skin and the shown palette at
    paint time and keep no state. Message thread. */

/** The frosted look of the scene picture behind glass panels. */
struct FrostedLook
{
    float radius;
    juce::Colour tint;
    float saturation;
};

/** How far inside its bounds a glass panel is drawn: 2 on the emerald skin with the glass deck active, else 6. */
float glassPanelInset();
/** 10 on the emerald skin, else 0. */
float emeraldBevelWidth();
FrostedLook frostedLook();

/** One frosted glass panel; light makes it thinner where nothing lies behind it. */
void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, bool light);
/** The background of a side panel under the current skin. */
void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> r);
/** The header strip: the background, with two glows on the glass skins. */
void paintHeaderBackground (juce::Graphics& g, juce::Rectangle<float> r);
/** The emerald skin's three-band bevel inside a panel's edge; nothing when width is 0 or less or the panel is less
    than three widths across. */
void drawEmeraldBevel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, float width);
/** The logo mark, two loops side by side, drawn in as progress goes from 0 to 1. */
void drawLogoMark (juce::Graphics& g, juce::Rectangle<float> area, bool flat, float progress);
/** The product name in two colours, left-aligned and vertically centred in the area, never shortened. */
void drawWordMark (juce::Graphics& g, juce::Rectangle<float> area, float height);
/** The font the word mark is set in. */
juce::Font wordMarkFont (float height);
/** The accent colour a cover gives the Cover colours skin, or transparent (ARGB 0) when it gives none. */
juce::Colour coverAccentColour (const juce::Image& image);

} // namespace tavelin
