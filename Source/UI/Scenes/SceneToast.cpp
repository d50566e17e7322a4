/*
 * Shows a short note in its own small desktop window and fades it in and out by timer. show
 * measures the texts, places the window over the anchor and restarts the clock; each tick then
 * derives the alpha from the time since startMs, so late or lost ticks change the smoothness but
 * not the duration. hide is the single way out, used by the timer, the destructor and callers
 * alike. Calling show during a note reuses the window and starts the fade from the beginning.
 */
#include "Source/UI/Scenes/SceneToast.h"

#include "Source/Platform/ClickThrough.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
juce::Font titleFont() { return themeFont (15.0f, ThemeFont::semiBold); }
juce::Font lineFont() { return themeFont (11.5f, ThemeFont::regular); }
} // namespace

SceneToast::SceneToast()
{
    setOpaque (false);
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

SceneToast::~SceneToast()
{
    hide();
}

void SceneToast::show (juce::Component& anchorComponent, juce::Rectangle<int> area, const juce::String& newTitle,
                       const juce::String& newText)
{
    anchor = &anchorComponent;
    title = newTitle;
    text = newText;

    // The wider line decides, plus 18 px of padding on each side. With an area 800 wide and a text
    // of 200.3, the content is 201, the width 237 and the left edge 400 - 118 = 282 from the
    // area's own. In narrow areas the limit is the area less 24, but not under 80; longer texts
    // are then shortened in paint.
    const float content = std::max (lineFont().getStringWidthFloat (text), titleFont().getStringWidthFloat (title));
    const int contentWidth = (int) std::ceil (content);
    const int width = std::min (contentWidth + 36, std::max (area.getWidth() - 24, 80));
    const int height = text.isNotEmpty() ? 50 : 34;
    place = { area.getX() + area.getWidth() / 2 - width / 2, area.getY() + 14, width, height };
    setSize (width, height);

    startMs = juce::Time::getMillisecondCounterHiRes();
    shown = true;
    startTimer (tickMs);

    // The clock already runs here, so a note without a window still counts as shown until endMs.
    // If an earlier note's window is still up, the next tick finds the anchor hidden and closes
    // it.
    if (! anchorComponent.isShowing())
        return;

    if (! isOnDesktop())
    {
        // on top before the window exists: a peer that cannot change that later is made again
        setAlwaysOnTop (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresMouseClicks);
    }

    setBounds (anchorComponent.localAreaToGlobal (place));
    setAlwaysOnTop (true);
    setAlpha (0.0f);
    if (auto* peer = getPeer())
    {
        // The framework's style only stops the window listening; the empty input area lets the clicks through to
        // the window below. The window is mapped through its peer while the component itself stays hidden: the
        // framework drops any event of its own windows that lies under another of its visible windows.
        platform::letClicksThrough (peer->getNativeHandle());
        peer->setVisible (true);
        mapped = true;
        platform::setWindowOpacity (peer->getNativeHandle(), 0.0f);
        peer->repaint (getLocalBounds());
    }
}

// Can be called at any time: without a window it only stops the timer and clears the flag.
void SceneToast::hide()
{
    stopTimer();
    shown = false;
    if (isOnDesktop())
    {
        if (auto* peer = getPeer())
            peer->setVisible (false);
        mapped = false;
        removeFromDesktop();
    }
}

// Rises, holds, then falls in straight lines: 60 ms gives 0.5, 1000 ms gives 1, and 1700 ms gives
// 1 - 200 / 400 = 0.5. Times before the start or from endMs on give 0.
float SceneToast::alphaAt (double elapsed) noexcept
{
    if (elapsed < 0.0)
        return 0.0f;
    if (elapsed < fadeInMs)
        return (float) (elapsed / fadeInMs);
    if (elapsed < fullUntilMs)
        return 1.0f;
    if (elapsed < endMs)
        return (float) (1.0 - (elapsed - fullUntilMs) / (endMs - fullUntilMs));
    return 0.0f;
}

void SceneToast::timerCallback()
{
    tick (juce::Time::getMillisecondCounterHiRes());
}

void SceneToast::tick (double nowMs)
{
    const double elapsed = nowMs - startMs;
    // Checked before the desktop test, so that a note which never got a window ends too.
    if (elapsed >= endMs)
    {
        hide();
        return;
    }
    if (! isOnDesktop())
        return;
    // The anchor pointer turns null when its component is deleted, so the note goes with the
    // window it belongs to.
    if (anchor == nullptr || ! anchor->isShowing())
    {
        hide();
        return;
    }
    setAlpha (alphaAt (elapsed));
    if (auto* peer = getPeer())
        platform::setWindowOpacity (peer->getNativeHandle(), alphaAt (elapsed));
}

void SceneToast::paint (juce::Graphics& g)
{
    const auto w = (float) place.getWidth();
    const auto h = (float) place.getHeight();

    g.setColour (juce::Colour (0xB8050A18));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);
    g.setColour (shownAccent().withAlpha ((juce::uint8) 89));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), h / 2.0f, 1.0f);

    // Space left inside 6 px margins above and below. A two-line note is 50 high, so 38 remain: 21
    // for the title and 17 for the text. A single line gets all 22 of its 34.
    const float m = std::max (h - 12.0f, 0.0f);
    const float o = std::max (w - 36.0f, 0.0f);
    const auto line = [&g] (const juce::String& s, juce::Rectangle<float> r) {
        g.drawText (s, r, juce::Justification::centred, true);
    };

    g.setColour (colourInk);
    g.setFont (titleFont());
    if (text.isNotEmpty())
    {
        const float t = std::min (m, 21.0f);
        line (title, { 18.0f, 6.0f, o, t });
        g.setColour (shownAccent());
        g.setFont (lineFont());
        line (text, { 18.0f, 6.0f + t, o, m - t });
    }
    else
    {
        line (title, { 18.0f, 6.0f, o, m });
    }
}

} // namespace tavelin
