/*
 * Shows the manual in a read-only, scrolling editor below a painted title. Each refreshTexts call
 * fetches the text anew from the replaceable manual function and returns to its top. The title
 * strip is 44 pixels high in both the layout and the painting, so change the two together.
 */
#include "HelpOverlay.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

HelpOverlay::HelpOverlay() : manual ([] { return manualText(); })
{
    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setScrollbarsShown (true);
    text.setCaretVisible (false);
    text.setFont (themeFont (13.5f, ThemeFont::regular));
    // the card's own surface shows through
    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        text.setColour (id, juce::Colour (0x00000000));
    addAndMakeVisible (text);
}

void HelpOverlay::refreshTexts()
{
    // An empty manual function gives an empty page, and false keeps the editor from reporting a
    // text change.
    text.setText (manual ? manual() : juce::String(), false);
    text.setCaretPosition (0);
    // the caret alone leaves the editor's top indent scrolled away
    for (auto* child : text.getChildren())
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child))
            viewport->setViewPosition (0, 0);
}

void HelpOverlay::layoutContent (juce::Rectangle<int> c)
{
    // The limits at 0 keep a very small card from giving the editor a negative size.
    text.setBounds (c.getX() + 12, c.getY() + 44, std::max (c.getWidth() - 24, 0), std::max (c.getHeight() - 56, 0));
}

void HelpOverlay::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    g.setColour (colourInkMuted);
    drawTitle (g, translate ("HELP"),
                juce::Rectangle<int> (c.getX() + 20, c.getY(), std::max (c.getWidth() - 40, 0),
                                      std::min (std::max (c.getHeight(), 0), 44)),
                juce::Justification::centredLeft);
}

} // namespace tavelin
