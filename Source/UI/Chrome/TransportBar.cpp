/*
 * Draws the transport bar and turns presses on it into calls of the owner's hooks. The setters
 * store what the owner pushes in and repaint, resized places the child buttons and the slider, and
 * paint draws the plates, the text, the position bar and the times around them. While dragTime is
 * 0 or more it takes the place of position in both paint and knobArea; the release clears it and
 * reports one seek. paint also records sleepPlate, which mouseDown tests, so that plate takes
 * clicks only once it has been painted. The vertical offsets are plain numbers repeated in paint,
 * resized and the area functions, so they have to change together.
 */
#include "TransportBar.h"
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
constexpr int margin = 16; // the position bar and the text rows start here
constexpr int rowHeight = 36; // the text row with the plates, mute and volume
constexpr int rowClearOfVolume = 150; // the text keeps clear of the mute button and the slider
constexpr int plateHeight = 18;
// The text's width rounded up, plus 14 px, which leaves about 7 px on each side once drawPlate
// centres it. Both must use the same font size or the text no longer fits its plate.
int plateWidth (const juce::String& text)
{
    return static_cast<int> (std::ceil (themeCapsFont (10.0f).getStringWidthFloat (text))) + 14;
}

void drawPlate (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> plate, juce::Colour outline,
                juce::Colour ink)
{
    g.setColour (outline);
    // The half pixel puts the 1 px outline on pixel centres, which keeps it sharp. The height is
    // plateHeight less that one pixel and does not follow the rectangle passed in.
    g.drawRoundedRectangle (plate.getX() + 0.5f, plate.getY() + 0.5f, std::max (plate.getWidth() - 1.0f, 0.0f), 17.0f,
                            9.0f, 1.0f);
    g.setColour (ink);
    drawWhole (g, text, themeCapsFont (10.0f), plate, juce::Justification::centred);
}
} // namespace

TransportBar::TransportBar()
{
    for (auto* b : { &shuffleButton, &previousButton, &playButton, &nextButton, &repeatButton, &muteButton,
                     &scenesButton, &fullScreenButton })
        addAndMakeVisible (b);
    shuffleButton.onClick = [this] { callIfSet (onShuffle); };
    previousButton.onClick = [this] { callIfSet (onPrevious); };
    playButton.onClick = [this] { callIfSet (onPlayPause); };
    nextButton.onClick = [this] { callIfSet (onNext); };
    repeatButton.onClick = [this] { callIfSet (onRepeat); };
    muteButton.onClick = [this] { callIfSet (onMute); };
    scenesButton.onClick = [this] { callIfSet (onScenes); };
    fullScreenButton.onClick = [this] { callIfSet (onFullScreen); };
    muteButton.iconSize = 18.0f;
    muteButton.repaint();

    // An interval of 0 lets the slider take any value in the range instead of snapping to steps.
    volumeSlider.setRange (0.0, 1.0, 0.0);
    volumeSlider.setDoubleClickReturnValue (true, 0.8); // also a click with Alt held
    volumeSlider.onValueChange = [this] {
        if (onVolume)
            onVolume (static_cast<float> (volumeSlider.getValue()));
    };
    addAndMakeVisible (volumeSlider);
    updateTexts();
}

void TransportBar::setPosition (double newPosition, double newLength)
{
    // The return comes before the new values are stored, so small steps add up against the last
    // accepted position: with steps of 0.01 s the third one, 0.03 s away, gets through.
    if (bars::positionUnchanged (newPosition, newLength, position, length))
        return;
    // Taken before position and length change, because knobArea reads both.
    const auto oldKnob = knobArea();
    position = newPosition;
    length = newLength;
    repaint (timeArea());
    // the knob reaches 5 px past both ends of the bar, outside the time area
    const auto newKnob = knobArea();
    const auto area = timeArea();
    // Only the bar's ends matter here, since the knob's height lies well inside the time area. At
    // position 0 the knob's rectangle starts at x 10 while the time area starts at 16, so without
    // this a piece of the old knob would stay on screen.
    if (! oldKnob.isEmpty() && ! area.contains (oldKnob))
        repaint (oldKnob);
    if (! newKnob.isEmpty() && newKnob != oldKnob && ! area.contains (newKnob))
        repaint (newKnob);
}

// Must match the knob paint draws: a 10 px circle centred on the same x, with its top at y 45.
// Rounding the left edge down and taking 12 px covers it at fractional positions too.
juce::Rectangle<int> TransportBar::knobArea() const
{
    if (length <= 0.0)
        return {};
    const int span = std::max (getWidth() - 2 * margin, 0);
    const double shown = dragTime >= 0.0 ? dragTime : position;
    const double kx = margin + span * std::clamp (shown / length, 0.0, 1.0);
    // one pixel more on each side for the anti-aliased edge
    return juce::Rectangle<int> ((int) std::floor (kx - 5.0) - 1, 44, 12, 12);
}

void TransportBar::setLive (bool isLive)
{
    if (isLive == live)
        return;
    live = isLive;
    // With dragTime negative, mouseDrag and mouseUp return at once, so the release of a drag cut
    // short here reports nothing.
    dragTime = -1.0;
    setTooltip (live ? translate ("Live radio: no position to move")
                     : translate ("Track position: click or drag to move"));
    repaint (timeArea());
}

void TransportBar::setFormat (const juce::String& line, const juce::String& note, bool isLossless, bool isHiRes)
{
    formatLine = line;
    rateNote = note;
    lossless = isLossless;
    hiRes = isHiRes;
    repaint();
}

void TransportBar::setBitPerfect (bool on)
{
    if (on == bitPerfect)
        return;
    bitPerfect = on;
    repaint (textRow());
}

void TransportBar::setSleepText (const juce::String& text)
{
    if (text == sleepText)
        return;
    sleepText = text;
    repaint (textRow());
}

void TransportBar::setVolume (float volume, bool muted)
{
    volumeSlider.setValue (volume, juce::dontSendNotification);
    muteButton.icon = muted ? 15 : 14;
    muteButton.active = muted;
    muteButton.repaint();
}

// The mode is not stored in a field. The button carries it: the toggle state says whether repeat
// is on and icon 6 marks mode 2, and updateTexts reads it back from these two.
void TransportBar::setRepeat (int mode)
{
    repeatButton.icon = mode == 2 ? 6 : 5;
    repeatButton.active = mode != 0;
    repeatButton.setToggleState (mode != 0, juce::dontSendNotification);
    repeatButton.repaint();
    repeatButton.setIconName (mode == 0       ? translate ("Repeat: off")
                                  : mode == 1 ? translate ("Repeat: the whole queue")
                                              : translate ("Repeat: this track"));
}

void TransportBar::setPlaying (bool playing)
{
    playButton.icon = playing ? 1 : 0;
    playButton.repaint();
}

void TransportBar::updateTexts()
{
    shuffleButton.setIconName (translate ("Shuffle"));
    previousButton.setIconName (translate ("Previous track"));
    nextButton.setIconName (translate ("Next track"));
    playButton.setIconName (translate ("Play / pause (Space)"));
    muteButton.setIconName (translate ("Mute"));
    scenesButton.setIconName (translate ("Scenes"));
    fullScreenButton.setIconName (translate ("Full screen (F)"));
    // Rebuilds the mode from the button so that setRepeat can set the name again in the new
    // language: toggle off gives 0, on with icon 6 gives 2, on with icon 5 gives 1.
    setRepeat (! repeatButton.getToggleState() ? 0 : repeatButton.icon == 6 ? 2 : 1);
    volumeSlider.setTooltip (translate ("Volume (mouse wheel over the window)"));
    volumeSlider.setTitle (translate ("Volume"));
    setTooltip (live ? translate ("Live radio: no position to move")
                     : translate ("Track position: click or drag to move"));
}

// In a bar 432 px wide the span is 400, so x 116 is a quarter of the way and gives 50 s of a 200 s
// track. Points past either end give 0 or the length, and the divisor of at least 1 covers a bar
// no wider than its margins.
double TransportBar::timeAt (int x) const
{
    const int span = std::max (getWidth() - 2 * margin, 0);
    const double fraction = std::clamp ((x - margin) / static_cast<double> (std::max (span, 1)), 0.0, 1.0);
    return fraction * length;
}

// Runs from y 36 to 80, far taller than the thin line at 49, so the line is easy to hit; a press
// on the time texts seeks as well.
juce::Rectangle<int> TransportBar::seekArea() const
{
    return { margin, 36, std::max (getWidth() - 2 * margin, 0), 44 };
}

juce::Rectangle<int> TransportBar::timeArea() const
{
    return { margin, margin, std::max (getWidth() - 2 * margin, 0), 84 };
}

juce::Rectangle<int> TransportBar::textRow() const
{
    return { 0, 0, getWidth(), std::min (getHeight(), rowHeight) };
}

void TransportBar::resized()
{
    const int w = getWidth(), h = getHeight();
    const int iw = std::max (w - 24, 0);
    const int rh = std::min (std::max (h, 0), rowHeight);

    const int sw = std::min (iw, 100);
    // The slider takes its width first and the mute button gets what remains. At 400 px wide the
    // slider spans x 288 to 388 and the mute button 252 to 288.
    volumeSlider.setBounds (12 + iw - sw, 8, sw, std::max (rh - 16, 0));
    const int rest = iw - sw;
    const int mw = std::min (rest, 36);
    muteButton.setBounds (12 + rest - mw, 0, mw, rh);

    // the middle row is centred on the bar; in a bar under 288 px it overlaps the edge buttons rather than hide
    const int f = (w - 288) / 2;
    // The buttons stand 8 px apart. The play button is 64 px tall from y 84 and the others 44 px
    // from 94, so they share the centre line y 116.
    shuffleButton.setBounds (f, 94, 44, 44);
    previousButton.setBounds (f + 52, 94, 44, 44);
    playButton.setBounds (f + 104, 84, 64, 64);
    nextButton.setBounds (f + 176, 94, 44, 44);
    repeatButton.setBounds (f + 228, 94, 44, 44);

    // Each edge button is centred in a cell of up to 48 px, which puts it 4 px from the window's
    // side at normal widths.
    const int cl = std::min (w, 48);
    scenesButton.setBounds ((cl - 40) / 2, 94, 40, 44);
    const int cr = std::min (w - cl, 48);
    fullScreenButton.setBounds (w - cr + (cr - 40) / 2, 94, 40, 44);
}

void TransportBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int span = std::max (w - 2 * margin, 0);

    // Emptied on each paint, so that without a sleep text no point can hit the plate in mouseDown.
    sleepPlate = {};
    // rx and rw are the free stretch of the row: the plates take their share from it and the
    // format text gets the rest. At 400 px wide it starts as x 16 to 234, which ends 18 px short
    // of the mute button.
    int rx = margin, rw = std::max (span - rowClearOfVolume, 0);
    const int ry = 0, rh = std::min (std::max (h, 0), rowHeight);

    if (sleepText.isNotEmpty())
    {
        const int pw = plateWidth (sleepText);
        const int t = std::min (rw, pw);
        rw -= t;
        // The plate keeps its full width even when the row is too short and is then centred on the
        // space it got: 60 px of plate in 40 px of room starts 10 px further left.
        sleepPlate = { rx + rw + (t - pw) / 2, ry + (rh - plateHeight) / 2, pw, plateHeight };
        rw -= std::min (rw, 6);
        drawPlate (g, sleepText, sleepPlate.toFloat(), shownAccent(), shownAccent());
    }

    // Takes a plate from the left of the free stretch, then a gap of up to 6 px: with 218 px free,
    // a 70 px plate leaves 142. At most one plate is drawn per paint, bit-perfect before hi-res
    // before lossless.
    const auto formatPlate = [&] (const juce::String& text, juce::Colour outline, juce::Colour ink) {
        const int pw = plateWidth (text);
        const int t = std::min (rw, pw);
        const juce::Rectangle<float> plate (rx + (t - pw) * 0.5f, ry + (rh - plateHeight) * 0.5f, (float) pw,
                                            (float) plateHeight);
        rx += t;
        rw -= t;
        const int gap = std::min (rw, 6);
        rx += gap;
        rw -= gap;
        drawPlate (g, text, plate, outline, ink);
    };
    // the plate texts are the formats' own names, not translated
    if (bitPerfect)
        formatPlate ("BIT-PERFECT", colourFocus, colourFocus);
    else if (hiRes)
        formatPlate ("HI-RES", colourOutline, colourInkSoft);
    else if (lossless)
        formatPlate ("LOSSLESS", colourOutline, colourInkSoft);

    // An empty format line shows as a long dash, and the rate note is then left out as well.
    const auto text = formatLine.isEmpty() ? juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
        : rateNote.isEmpty()               ? formatLine
                                           : formatLine + "  " + rateNote;
    g.setFont (themeFont (12.5f, ThemeFont::medium));
    g.setColour (colourInkSoft);
    g.drawText (text, juce::Rectangle<int> (rx, ry, rw, rh), juce::Justification::centredLeft, true);

    const double shown = dragTime >= 0.0 ? dragTime : position;
    // Without a length there is nothing to divide by: the played part gets no width and the knob
    // below is not drawn.
    const double fraction = length > 0.0 ? std::clamp (shown / length, 0.0, 1.0) : 0.0;
    const float kx = margin + static_cast<float> (span * fraction);
    const auto accent = shownAccent();
    g.setColour (colourOutline);
    g.fillRoundedRectangle ((float) margin, 49.0f, (float) span, 2.0f, 1.0f);
    // A 6 px band at a quarter of full opacity goes under the 2 px line. Both are centred on y 50,
    // as is the knob.
    g.setColour (accent.withAlpha (static_cast<juce::uint8> (0x40)));
    g.fillRoundedRectangle ((float) margin, 47.0f, kx - margin, 6.0f, 3.0f);
    g.setColour (accent);
    g.fillRoundedRectangle ((float) margin, 49.0f, kx - margin, 2.0f, 1.0f);
    if (length > 0.0)
        g.fillEllipse (kx - 5.0f, 45.0f, 10.0f, 10.0f);

    auto timeFont = themeFont (12.0f, ThemeFont::regular);
    timeFont.setExtraKerningFactor (0.02f);
    const juce::Rectangle<float> times ((float) margin, 58.0f, (float) span, 18.0f);
    if (live)
    {
        g.setColour (accent);
        drawWhole (g, translate ("LIVE"), timeFont, times, juce::Justification::centredRight);
    }
    else
    {
        g.setColour (colourInkMuted);
        drawWhole (g, core::formatDuration (shown), timeFont, times, juce::Justification::centredLeft);
        drawWhole (g, length > 0.0 ? core::formatDuration (length) : juce::String ("-:--"), timeFont, times,
                   juce::Justification::centredRight);
    }
}

void TransportBar::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    if (sleepPlate.contains (p))
    {
        callIfSet (onSleepPlate);
        return;
    }
    // A drag needs a length. timeAt then returns 0 or more, so a negative dragTime can only mean
    // that no drag is under way.
    if (length > 0.0 && seekArea().contains (p))
    {
        dragTime = timeAt (p.x);
        repaint();
    }
}

void TransportBar::mouseDrag (const juce::MouseEvent& event)
{
    if (dragTime < 0.0)
        return;
    dragTime = timeAt (event.getPosition().x); // once dragging, the height no longer matters
    repaint();
}

void TransportBar::mouseUp (const juce::MouseEvent& event)
{
    if (dragTime < 0.0)
        return;
    const double t = timeAt (event.getPosition().x);
    // Cleared before onSeek runs, so a position the owner pushes from inside the hook is already
    // the one shown.
    dragTime = -1.0;
    position = t; // the knob stays where it was let go until the owner pushes the new position
    if (onSeek)
        onSeek (t);
    repaint();
}

} // namespace tavelin
