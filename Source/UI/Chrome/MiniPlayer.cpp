/*
 * Keeps the playback state the owner pushes in, draws it as a compact player and turns clicks,
 * slider moves and window drags into hook calls. layout() derives the geometry from the current
 * size, and resized(), paint() and the area getters all start from it, so controls and painted
 * text stay aligned. The held flag separates the two sources of position: while it is set, pushes
 * update the stored values but leave the slider to the user, and the time text follows the slider.
 * Releasing the slider clears the flag and reports the seek.
 */
#include "MiniPlayer.h"
#include "BarBasics.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/PanelPainters.h"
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
} // namespace

MiniPlayer::MiniPlayer()
{
    playButton.iconSize = 16.0f;
    playButton.discDiameter = 38.0f;
    expandButton.iconSize = 18.0f;
    closeButton.iconSize = 18.0f;
    // The icon fields are plain data set from outside, so the buttons are asked to redraw.
    for (auto* b : { &previousButton, &playButton, &nextButton, &expandButton, &closeButton })
        b->repaint();
    previousButton.onClick = [this] { callIfSet (onPrevious); };
    playButton.onClick = [this] { callIfSet (onPlayPause); };
    nextButton.onClick = [this] { callIfSet (onNext); };
    expandButton.onClick = [this] { callIfSet (onExpand); };
    closeButton.onClick = [this] { callIfSet (onClose); };

    positionSlider.setRange (0.0, 1.0, 0.0);
    // There is nothing to seek in until setPosition() brings a length above 0.
    positionSlider.setEnabled (false);
    positionSlider.setWantsKeyboardFocus (true);
    // a press on the slider, from its start to its end (also a plain click)
    positionSlider.onDragStart = [this] { held = true; };
    positionSlider.onDragEnd = [this] {
        // Cleared before the hook, so a setPosition() made from inside onSeek can already move the
        // slider.
        held = false;
        if (onSeek)
            onSeek (positionSlider.getValue());
    };
    positionSlider.onValueChange = [this] {
        // a drag sends its one seek at the end; keys and the wheel seek at once
        if (! sliderHeld() && onSeek)
            onSeek (positionSlider.getValue());
        repaint();
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> { &positionSlider, &previousButton, &playButton,
                                                                        &nextButton, &expandButton })
        addAndMakeVisible (c);
    addChildComponent (closeButton);
    // The required visible amounts are far larger than the window, which makes the constrainer
    // keep the whole window on screen during a drag.
    constrainer.setMinimumOnscreenAmounts (0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF);
    updateTexts();
}

bool MiniPlayer::sliderHeld() const
{
    return held;
}

void MiniPlayer::setTrack (const juce::String& newTitle, const juce::String& newArtist)
{
    title = newTitle;
    artist = newArtist;
    repaint();
}

void MiniPlayer::setCover (const juce::Image& image)
{
    // juce::Image compares by shared pixel data, so pushing the same image again costs no
    // rescaling, while a separate copy with equal pixels counts as new.
    if (image == cover)
        return;
    cover = image;
    // The small copy is made once per cover, not at each paint; stretched over the window it gives
    // a soft wash of the cover's colours.
    if (cover.isValid())
        backdrop = cover.getWidth() == 12 && cover.getHeight() == 12
                       ? cover
                       : cover.rescaled (12, 12, juce::Graphics::highResamplingQuality);
    else
        backdrop = {};
    repaint();
}

void MiniPlayer::setPosition (double newPosition, double newLength)
{
    // The comparison is with the last stored values, so small steps add up: pushes of 0.01 s are
    // dropped twice and the third, 0.03 s away, goes through.
    if (bars::positionUnchanged (newPosition, newLength, position, length))
        return;
    position = newPosition;
    length = newLength;
    if (! sliderHeld())
    {
        positionSlider.setEnabled (length > 0.0);
        // Without a length the range is still 0 to 1, since a slider needs an end above its start.
        const double top = std::max (length, 1.0);
        positionSlider.setRange (0.0, top, 0.0);
        // The range is set first because the slider limits its value to it. Sending no
        // notification matters: onValueChange would otherwise turn each playback update into a
        // seek.
        positionSlider.setValue (juce::jlimit (0.0, top, position), juce::dontSendNotification);
    }
    if (isVisible())
        repaint();
}

void MiniPlayer::setPlaying (bool playing)
{
    playButton.icon = playing ? 1 : 0;
    playButton.repaint();
}

void MiniPlayer::setLive (bool isLive)
{
    if (isLive == live)
        return;
    live = isLive;
    if (live)
        positionSlider.setEnabled (false);
    repaint();
}

void MiniPlayer::setWindowButtons (bool shown)
{
    windowButtons = shown;
    closeButton.setVisible (shown);
    // The expand button sits left of the close button or takes its place, so it has to be laid out
    // again.
    resized();
}

// These strings are stored and need a new call after a language change; the time text is
// translated afresh whenever it is painted.
void MiniPlayer::updateTexts()
{
    previousButton.setIconName (translate ("Previous track"));
    nextButton.setIconName (translate ("Next track"));
    playButton.setIconName (translate ("Play / pause (Space)"));
    expandButton.setIconName (translate ("Back to the full window"));
    closeButton.setIconName (translate ("Close"));
    positionSlider.setTooltip (translate ("Track position: click or drag to move"));
    positionSlider.setTitle (translate ("Track position"));
    setTitle (translate ("Mini player"));
}

// At 400 x 120: c is 88, m and coverY are 16, ch is 104 from t = 8, x0 is 116, a is 276, bh is 44
// and sh is 16. The slider then spans y 52 to 68, directly above the play controls. At a height of
// 60, ch is 52 and sh drops to 8, so controls and slider use up the height and no text rows
// remain.
MiniPlayer::Layout MiniPlayer::layout() const
{
    const int W = getWidth(), H = getHeight();
    Layout l {};
    l.c = juce::jlimit (48, 88, H - 16);
    l.m = std::min ((H - l.c) / 2, 16);
    l.coverY = (H - l.c) / 2;
    l.ch = std::min (H - 8, 104);
    l.t = (H - l.ch) / 2;
    l.bh = std::min (l.ch, 44);
    l.x0 = l.m + l.c + 12;
    l.a = std::max (0, W - l.m - l.c - 20);
    l.sh = std::min (H >= 116 ? 16 : 12, l.ch - l.bh);
    return l;
}

juce::Rectangle<int> MiniPlayer::coverArea() const
{
    const auto l = layout();
    return { l.m, l.coverY, l.c, l.c };
}

juce::Rectangle<int> MiniPlayer::textArea() const
{
    const auto l = layout();
    return { l.x0, l.t, l.a, l.ch };
}

juce::Rectangle<int> MiniPlayer::positionArea() const
{
    const auto l = layout();
    return { l.x0, l.t + l.ch - l.bh - l.sh, std::max (0, l.a - 4), l.sh };
}

void MiniPlayer::resized()
{
    const auto l = layout();
    const int y = l.t + l.ch - l.bh;
    int rest = l.a, x = l.x0;
    for (auto* b : { &previousButton, &playButton, &nextButton })
    {
        // Widths come out of the remaining space: with 100 px the three buttons get 44, 44 and 12.
        const int w = std::max (0, std::min (rest, 44));
        b->setBounds (x, y, w, l.bh);
        x += w;
        rest -= w;
    }
    positionSlider.setBounds (positionArea());

    const int top = std::max (2, l.t - 2);
    // At 400 px wide, close takes 360 to 396 and expand 324 to 360; without the close button,
    // expand takes 360 to 396.
    int right = getWidth() - 4;
    if (windowButtons)
    {
        const int w = std::max (0, std::min (right, 36));
        closeButton.setBounds (right - w, top, w, 36);
        right -= w;
    }
    const int w = std::max (0, std::min (right, 36));
    expandButton.setBounds (right - w, top, w, 36);
}

juce::String MiniPlayer::timeText() const
{
    if (live)
        return translate ("LIVE");
    const double p = sliderHeld() ? positionSlider.getValue() : position;
    return core::formatDuration (p) + " / " + (length > 0.0 ? core::formatDuration (length) : juce::String ("-:--"));
}

void MiniPlayer::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.fillAll (shownBackground());
    if (isGlassSkin())
    {
        if (backdrop.isValid())
        {
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setOpacity (0.85f);
            // Reaches a tenth of the width past each edge, so at 400 x 120 the target is 480 x 200
            // from (-40, -40).
            g.drawImage (backdrop, juce::Rectangle<float> (-0.1f * W, -0.1f * W, W + 0.2f * W, H + 0.2f * W),
                         juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
            // The opacity also applies to images drawn later, so it is put back before the cover's
            // turn.
            g.setOpacity (1.0f);
            // A veil of the background colour at 115 / 255, about 45 %, mutes the backdrop behind
            // the text.
            g.fillAll (shownBackground().withAlpha ((juce::uint8) 115));
        }
        else
        {
            paintHeaderBackground (g, getLocalBounds().toFloat());
        }
        drawGlassPanel (g, juce::Rectangle<float> (4.0f, 4.0f, std::max (W - 8.0f, 0.0f), std::max (H - 8.0f, 0.0f)),
                        12.0f, true);
    }

    const auto l = layout();
    const auto square = coverArea().toFloat();
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (square, 8.0f);
        // Rounds the corners and also crops a cover that isn't square, because fillDestination
        // scales it past the square on its longer side.
        g.reduceClipRegion (clip);
        if (cover.isValid())
        {
            g.drawImage (cover, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        }
        else
        {
            g.setColour (colourWell);
            g.fillRect (square);
            const float c = (float) l.c;
            drawLogoMark (g, { square.getX() + 0.22f * c, square.getY() + 0.22f * c, 0.56f * c, 0.56f * c }, true,
                          1.0f);
        }
    }
    // Half a pixel in from the edge, the 1 px line falls on the cover's outermost pixels and
    // doesn't straddle two rows.
    g.setColour (colourHairline);
    g.drawRoundedRectangle ((float) l.m + 0.5f, (float) l.coverY + 0.5f, std::max ((float) l.c - 1.0f, 0.0f),
                            std::max ((float) l.c - 1.0f, 0.0f), 8.0f, 1.0f);

    // Leaves 8 px before the top right buttons: at 400 px wide with the close button the text ends
    // at 116 + 200 = 316 and expand starts at 324.
    const int tw = std::max (0, l.a - (windowButtons ? 76 : 40));
    const int th = l.ch - l.bh - l.sh;
    // The title gets slightly more than half, 24 of 44 px; the outer limit keeps it at 0 when no
    // height is left.
    const int hT = std::min (th / 2 + 2, th);
    g.setColour (colourInk);
    g.setFont (themeFont (15.0f, ThemeFont::semiBold));
    g.drawText (title.isEmpty() ? juce::String ("TAVELIN") : title, juce::Rectangle<int> (l.x0, l.t, tw, hT),
                juce::Justification::centredLeft, true);
    g.setColour (colourInkMuted);
    g.setFont (themeFont (12.5f, ThemeFont::regular));
    g.drawText (artist, juce::Rectangle<int> (l.x0, l.t + hT, tw, std::max (0, th - hT)),
                juce::Justification::centredLeft, true);
    // Starts 8 px after the three 44 px controls, which take the first 132 px from x0.
    drawWhole (g, timeText(), themeFont (12.0f, ThemeFont::regular).withExtraKerningFactor (0.02f),
               juce::Rectangle<int> (l.x0 + 140, l.t + l.ch - l.bh, std::max (0, l.a - 146), l.bh).toFloat(),
               juce::Justification::centredRight);
}

// Prepares to move the window, not this component. The controls handle their own presses, so a
// drag starts from the free areas, and only when this component sits inside another one that is on
// the desktop.
void MiniPlayer::mouseDown (const juce::MouseEvent& event)
{
    dragging = false;
    dragged = nullptr;
    if (! windowButtons || getParentComponent() == nullptr)
        return;
    auto* top = getTopLevelComponent();
    if (top == nullptr || top == this || ! top->isOnDesktop())
        return;
    dragging = true;
    dragged = top;
    // The event is converted to the window's coordinates because the dragger works relative to the
    // component it moves; mouseDrag() does the same.
    dragger.startDraggingComponent (top, event.getEventRelativeTo (top));
}

void MiniPlayer::mouseDrag (const juce::MouseEvent& event)
{
    if (dragging && dragged != nullptr)
        dragger.dragComponent (dragged, event.getEventRelativeTo (dragged), &constrainer);
}

void MiniPlayer::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
    dragged = nullptr;
}

void MiniPlayer::mouseDoubleClick (const juce::MouseEvent&)
{
    callIfSet (onExpand);
}

} // namespace tavelin
