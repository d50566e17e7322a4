/*
 * Draws a text-only tab whose ink, underline and focus ring follow the selected flag, the mouse
 * and the keyboard focus.
 */
#include "TextTab.h"

#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <cmath>

namespace tavelin
{
namespace
{
// Measuring and painting share this font, so textWidth() matches the caption at its unsqueezed
// size.
juce::Font tabFont() { return themeCapsFont (11.0f); }
} // namespace

TextTab::TextTab() : juce::Button ({})
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TextTab::setTextAndTooltip (const juce::String& text, const juce::String& tooltip)
{
    setButtonText (text);
    setTitle (text);
    setTooltip (tooltip); // also stops tooltips made from commands
    setDescription (tooltip);
    repaint();
}

int TextTab::textWidth() const
{
    return (int) std::ceil (tabFont().getStringWidthFloat (getButtonText())) + 4;
}

void TextTab::paintButton (juce::Graphics& g, bool over, bool down)
{
    const int w = getWidth(), h = getHeight();
    // Selected wins over pressed, and pressed over hovered.
    const auto colour = selected ? shownAccent() : down ? colourPressedInk : over ? colourInk : colourInkMuted;
    g.setFont (tabFont());
    g.setColour (colour);
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, 0.75f);

    if (selected)
    {
        // The bar follows the text but never exceeds the tab: a text width of 50 in a tab 80 wide
        // and 40 high starts at x 15, y 30.
        const int barWidth = std::min (textWidth(), w);
        g.fillRect ((w - barWidth) / 2, h / 2 + 10, barWidth, 2);
    }

    if (hasKeyboardFocus (false) && keyboardNavigationSeen())
    {
        g.setColour (colourFocus);
        g.drawRoundedRectangle (1.5f, 4.0f, (float) w - 3.0f, std::max (0.0f, (float) h - 8.0f), 8.0f, 1.5f);
    }
}

} // namespace tavelin
