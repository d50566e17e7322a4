/*
 * Paints a numbered icon as a round accent disc or as a flat toolbar button, then lays an optional
 * badge and the keyboard focus ring on top. The look is worked out from the public members at each
 * paint, so a direct change to one shows only after a repaint, while the setters ask for it
 * themselves.
 */
#include "IconButton.h"

#include "Icons.h"
#include "Theme.h"
#include "ThemeFonts.h"

#include <cmath>

namespace tavelin
{

namespace
{
// Takes each channel about 7.4 % of the way to white and cuts off the fraction: 100 becomes 255 -
// 155 * 0.9259 = 111.48, so 111, and 255 stays 255. Alpha is kept.
juce::Colour lightenedAccent()
{
    const auto a = shownAccent();
    const auto towardsWhite = [] (juce::uint8 c) { return static_cast<juce::uint8> (255.0 - (255.0 - c) * 0.9259259); };
    return juce::Colour (towardsWhite (a.getRed()), towardsWhite (a.getGreen()), towardsWhite (a.getBlue()),
                         a.getAlpha());
}
} // namespace

// iconSize follows the style only here; changing style later leaves it as it is.
IconButton::IconButton (int iconNumber, const juce::String& name, int buttonStyle)
    : juce::Button (name), icon (iconNumber), style (buttonStyle), iconSize (buttonStyle == 1 ? 22.0f : 20.0f)
{
    setIconName (name);
    setWantsKeyboardFocus (true);
    // A click leaves the focus where it was, while the keyboard can still reach the button.
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void IconButton::setIconName (const juce::String& text)
{
    setTooltip (text);
    setTitle (text);
    setDescription (text);
}

void IconButton::setActive (bool on)
{
    if (on == active)
        return;
    active = on;
    repaint();
}

void IconButton::setIcon (int number)
{
    if (number == icon)
        return;
    icon = number;
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool enabled = isEnabled();

    if (style == 1)
    {
        auto d = discDiameter > 0.0f ? discDiameter : 56.0f;
        // The disc never outgrows the button: 56 in a button of 48 x 60 becomes 48.
        d = std::min ({ d, bounds.getWidth(), bounds.getHeight() });
        const auto disc = juce::Rectangle<float> (d, d).withCentre (bounds.getCentre());

        if (enabled)
        {
            const auto colour = down ? colourPressedInk : over ? lightenedAccent() : shownAccent();
            juce::Path shape;
            shape.addEllipse (disc);
            // The cast selects the 0..255 overload of withAlpha; the float one expects 0..1. The
            // shadow is drawn first so that the disc covers its middle.
            juce::DropShadow (shownAccent().withAlpha (static_cast<juce::uint8> (76)), 12, {}).drawForPath (g, shape);
            g.setColour (colour);
            g.fillEllipse (disc);
        }
        else
        {
            g.setColour (colourDisabled);
            g.fillEllipse (disc);
        }
        // In the background's colour the icon looks cut out of the disc.
        drawIcon (g, icon, juce::Rectangle<float> (iconSize, iconSize).withCentre (disc.getCentre()),
                  shownBackground());
    }
    else
    {
        const auto plate = bounds.reduced (2.0f); // never below zero size
        if (down || over)
        {
            g.setColour (down ? colourPressed : colourWell);
            g.fillRoundedRectangle (plate, 8.0f);
        }
        // The first match wins, so an active button keeps the accent even while pressed, and a
        // disabled one shows neither.
        const auto colour = ! enabled ? colourDisabled
            : active                  ? shownAccent()
            : down                    ? colourPressedInk
            : over                    ? colourInk
                                      : colourInkSoft;
        drawIcon (g, icon, juce::Rectangle<float> (iconSize, iconSize).withCentre (bounds.getCentre()), colour);
    }

    if (badge.isNotEmpty())
    {
        const auto font = themeCapsFont (9.0f);
        // The badge grows leftwards from the right edge: a text 10.3 wide gives m = 11 + 8 = 19,
        // and x is the button's width less 20. The half pixels below put the 1 px outline onto
        // whole pixels.
        const float m = std::ceil (font.getStringWidthFloat (badge)) + 8.0f;
        const float x = bounds.getWidth() - m - 1.0f;
        g.setColour (shownAccentSoft());
        g.drawRoundedRectangle (x + 0.5f, 1.5f, std::max (m - 1.0f, 0.0f), 12.0f, 6.5f, 1.0f);
        g.setColour (shownAccent());
        g.setFont (font);
        g.drawText (badge, juce::Rectangle<float> (x, 1.0f, m, 13.0f), juce::Justification::centred, false);
    }

    // The ring waits for keyboard navigation, so focus alone does not show it.
    if (hasKeyboardFocus (false) && keyboardNavigationSeen())
    {
        g.setColour (colourFocus);
        g.drawRoundedRectangle (1.5f, 1.5f, std::max (bounds.getWidth() - 3.0f, 0.0f),
                                std::max (bounds.getHeight() - 3.0f, 0.0f), 8.0f, 1.5f);
    }
}

} // namespace tavelin
