/*
 * Draws the full-screen overlay from state pushed in by the owner and turns presses on its track
 * into a single seek. titleShown moves the track, the time, the buttons and the press band down by
 * the same 56 px, so those offsets have to change together. A drag lives in dragPosition:
 * mouseDown() sets it, mouseDrag() updates it, paint() prefers it to the stored position, and
 * mouseUp() or a live change resets it to -1. Position pushes during a drag are stored without
 * disturbing it.
 */
#include "StageBar.h"
#include "BarBasics.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

namespace
{
using bars::callIfSet;
using bars::drawWhole;
// Shared by formatWidth() and paint(), so the format line is measured in the font it is drawn
// with.
juce::Font smallFont()
{
    return themeFont (13.0f, ThemeFont::regular).withExtraKerningFactor (0.02f);
}

} // namespace

StageBar::StageBar()
{
    // Added hidden because fade starts at 0; setFade() shows them.
    for (auto* b : { &previousButton, &playButton, &nextButton, &nextSceneButton, &titleButton, &leaveButton })
        addChildComponent (b);
    playButton.iconSize = 18.0f;
    previousButton.onClick = [this] { callIfSet (onPrevious); };
    playButton.onClick = [this] { callIfSet (onPlayPause); };
    nextButton.onClick = [this] { callIfSet (onNext); };
    nextSceneButton.onClick = [this] { callIfSet (onNextScene); };
    titleButton.onClick = [this] { callIfSet (onTitle); };
    leaveButton.onClick = [this] { callIfSet (onLeaveFullScreen); };
    titleButton.active = titleShown;
    titleButton.repaint();
    updateTexts();
}

// 5 % of the width on each side but at least 12 px: 50 at 1000 px, 12 at 200 px.
int StageBar::margin() const
{
    return std::max (12, juce::roundToInt (getWidth() * 0.05));
}

void StageBar::setFade (float value)
{
    fade = juce::jlimit (0.0f, 1.0f, value);
    // Alpha alone would leave invisible buttons clickable, so they are hidden as well.
    for (auto* b : { &previousButton, &playButton, &nextButton, &nextSceneButton, &titleButton, &leaveButton })
        b->setVisible (fade > 0.0f);
    setAlpha (fade);
    repaint();
}

void StageBar::setMode (bool withTitle)
{
    titleShown = withTitle;
    titleButton.active = withTitle;
    titleButton.repaint();
    // The component's own height is not changed here, so the buttons are moved by a direct call.
    resized();
    repaint();
}

void StageBar::setTrack (const juce::String& newTitle, const juce::String& newArtist, const juce::String& newFormat)
{
    title = newTitle;
    artist = newArtist;
    formatLine = newFormat;
    repaint();
}

void StageBar::setPosition (double newPosition, double newLength)
{
    if (bars::positionUnchanged (newPosition, newLength, position, length))
        return;
    position = newPosition;
    length = newLength;
    if (isVisible())
        repaint();
}

void StageBar::setPlaying (bool playing)
{
    playButton.icon = playing ? 1 : 0;
    playButton.repaint();
}

void StageBar::setLive (bool isLive)
{
    // Repeating the current state must not reach the reset below, or it would cancel a drag.
    if (isLive == live)
        return;
    live = isLive;
    dragPosition = -1.0;
    if (isVisible())
        repaint();
}

void StageBar::updateTexts()
{
    previousButton.setIconName (translate ("Previous track"));
    playButton.setIconName (translate ("Play / pause (Space)"));
    nextButton.setIconName (translate ("Next track"));
    nextSceneButton.setIconName (translate ("Next scene (S)"));
    titleButton.setIconName (translate ("Title on / off (I)"));
    leaveButton.setIconName (translate ("Leave full screen (Esc)"));
    setTitle (translate ("Full screen (F)"));
}

juce::Rectangle<int> StageBar::barArea() const
{
    const int m = margin();
    return { m, titleShown ? 64 : 8, std::max (0, getWidth() - 2 * m), 10 };
}

double StageBar::positionAt (int x) const
{
    const int m = margin();
    const int bw = std::max (0, getWidth() - 2 * m);
    // At 1000 px wide the track runs from 50 to 950, so x = 500 in a 240 s track gives 450 / 900 *
    // 240 = 120 s. Positions beyond the ends give 0 or the length, and the divisor of at least 1
    // covers a bar with no width.
    return juce::jlimit (0.0, 1.0, (double) (x - m) / (double) std::max (1, bw)) * length;
}

juce::Rectangle<int> StageBar::timeArea() const
{
    // Starts 20 px after the play controls, which end at margin + 124, and shares their vertical
    // centre: 74 + 32 and 84 + 22 are both 106.
    return { margin() + 144, titleShown ? 74 : 18, 140, 64 };
}

int StageBar::formatWidth() const
{
    const int a = getWidth() - 2 * margin();
    const int measured = (int) std::ceil (smallFont().getStringWidthFloat (formatLine)) + 8;
    // With a 900 px block the format line gets at most 300 px, and paint() gives the title and
    // artist the rest.
    return std::min ({ measured, a / 3, a });
}

void StageBar::resized()
{
    const int m = margin();
    // The row reaches 8 px past the margin on both sides. At 1000 px it runs from 42 to 958, with
    // the play controls ending at 174.
    const int x0 = m - 8;
    const int r = getWidth() - 2 * (m - 8);
    const int y = titleShown ? 84 : 28;
    int rest = r;
    int x = x0;
    for (auto* b : { &previousButton, &playButton, &nextButton })
    {
        const int w = std::max (0, std::min (rest, 44));
        b->setBounds (x, y, w, 44);
        x += w;
        rest -= w;
    }
    const int left = x - x0;
    int g = std::max (0, rest);
    // Placed from the right end inwards: leave at 914, title at 870 and next scene at 826 in the
    // 1000 px case. When space runs short, next scene shrinks first.
    for (auto* b : { &leaveButton, &titleButton, &nextSceneButton })
    {
        const int w = std::min (g, 44);
        g -= w;
        b->setBounds (x0 + left + g, y, w, 44);
    }
}

void StageBar::paint (juce::Graphics& g)
{
    const int W = getWidth();
    const int m = margin();
    const int bw = std::max (0, W - 2 * m);
    const float cy = (float) trackCentre();
    const auto background = shownBackground();

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xFF000000), 0.0f, background,
                                                       titleShown ? 74.0f : 18.0f));
    g.fillAll();

    if (titleShown)
    {
        const int a = W - 2 * m;
        const int f = formatWidth();
        g.setColour (colourInkMuted);
        drawWhole (g, formatLine, smallFont(), juce::Rectangle<int> (m + a - f, 38, f, 22).toFloat(),
                   juce::Justification::centredRight);
        g.setColour (colourInk);
        g.setFont (themeFont (22.0f, ThemeFont::semiBold));
        g.drawText (title, juce::Rectangle<int> (m, 6, std::max (0, a - f), 30), juce::Justification::centredLeft,
                    true);
        g.setColour (colourInkSoft);
        g.setFont (themeFont (14.0f, ThemeFont::regular));
        g.drawText (artist, juce::Rectangle<int> (m, 36, std::max (0, a - f), 24), juce::Justification::centredLeft,
                    true);
    }

    const double p = dragPosition >= 0.0 ? dragPosition : position;
    // A pushed position may lie past the length, so the share is clamped; without a length it is
    // 0, which also avoids the division.
    const double q = length > 0.0 ? juce::jlimit (0.0, 1.0, p / length) : 0.0;
    // 60 s of 240 s on the 900 px track puts the knob at 50 + 225 = 275.
    const float k = (float) m + (float) bw * (float) q;
    g.setColour (colourOutline.withAlpha ((juce::uint8) 178));
    g.fillRoundedRectangle ((float) m, cy - 1.0f, (float) bw, 2.0f, 1.0f);
    g.setColour (shownAccent());
    g.fillRoundedRectangle ((float) m, cy - 1.0f, k - (float) m, 2.0f, 1.0f);
    if (fade > 0.0f && length > 0.0)
        g.fillEllipse (k - 5.0f, cy - 5.0f, 10.0f, 10.0f);

    if (fade > 0.0f)
    {
        const auto text = live ? translate ("LIVE")
                               : core::formatDuration (p) + " / "
                                     + (length > 0.0 ? core::formatDuration (length) : juce::String ("-:--"));
        g.setColour (colourInkMuted);
        drawWhole (g, text, smallFont(), timeArea().toFloat(), juce::Justification::centredLeft);
    }
}

void StageBar::mouseDown (const juce::MouseEvent& event)
{
    const auto at = event.getPosition();
    // The band is 22 px high against the bar's 10, giving 6 px of tolerance above and below, and
    // it ends 4 px before the buttons begin.
    const juce::Rectangle<int> band (margin(), titleShown ? 58 : 2, barArea().getWidth(), 22);
    if (length <= 0.0 || ! band.contains (at))
        return;
    dragPosition = positionAt (at.x);
    repaint();
}

void StageBar::mouseDrag (const juce::MouseEvent& event)
{
    // A negative value means no drag; positionAt() can't return one, since a drag starts only with
    // a length above 0.
    if (dragPosition < 0.0)
        return;
    // Just x counts from here on, so the pointer may leave the band without ending the drag.
    dragPosition = positionAt (event.getPosition().x);
    repaint();
}

void StageBar::mouseUp (const juce::MouseEvent& event)
{
    if (dragPosition < 0.0)
        return;
    const double p = positionAt (event.getPosition().x);
    // Stored at once so that the knob stays at the release point until the next push, and the drag
    // is over before the hook runs.
    position = p;
    dragPosition = -1.0;
    if (onSeek)
        onSeek (p);
    repaint();
}

} // namespace tavelin
