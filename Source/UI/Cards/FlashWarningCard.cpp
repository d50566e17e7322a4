/*
 * Shows the photosensitivity notice in one of its two modes and passes the answer to the owner's
 * hooks. showFor sets the mode first, and the texts, the button row and the painting then follow
 * it. In the presets mode only the primary button reports, through onStart; in the scenes mode
 * each closing reports through onClose to onDismiss.
 */
#include "FlashWarningCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

FlashWarningCard::FlashWarningCard()
{
    addAndMakeVisible (primaryButton);
    addAndMakeVisible (notNowButton);
    addChildComponent (dontShowAgainToggle);
    primaryButton.onClick = [this] {
        // The mode is copied before closing, because a hook run by close() may call showFor and
        // change it. The answer then still belongs to the notice that was on screen.
        const int shownMode = mode;
        close();
        if (shownMode == presetsWarning && onStart)
            onStart();
    };
    notNowButton.onClick = [this] { close(); };
    // every way of closing the scenes notice reports the toggle once
    onClose = [this] {
        // The presets mode reports nothing here, so "Not now" closes that notice silently.
        if (mode == scenesNotice && onDismiss)
            onDismiss (dontShowAgainToggle.getToggleState());
    };
}

void FlashWarningCard::showFor (Mode newMode)
{
    mode = newMode;
    // A tick left from an earlier showing would otherwise be reported again at the next closing.
    dontShowAgainToggle.setToggleState (false, juce::dontSendNotification);
    show();
}

void FlashWarningCard::refreshTexts()
{
    const bool scenes = mode == scenesNotice;
    primaryButton.setButtonText (scenes ? juce::String ("OK") : translate ("Start"));
    notNowButton.setButtonText (translate ("Not now"));
    // The toggle and "Not now" take turns: exactly one of them is visible beside the primary
    // button.
    notNowButton.setVisible (! scenes);
    dontShowAgainToggle.setButtonText (translate ("Don't show again"));
    dontShowAgainToggle.setVisible (scenes);
    setTitle (scenes ? translate ("PHOTOSENSITIVITY NOTICE") : translate ("FLASHING IMAGES"));
}

// The buttons fill one row at the bottom, placed from the right. On a 360 by 280 card at 0, 0 the
// row starts at y 228 and ends 18 above the edge. The minimums shrink widths towards 0 on a small
// card, so none becomes negative.
void FlashWarningCard::layoutContent (juce::Rectangle<int> c)
{
    const int W = std::max (0, c.getWidth() - 48);
    const int H = std::max (0, c.getHeight() - 36);
    const int rowH = std::min (H, 34);
    const int x = c.getX() + 24;
    const int y = c.getY() + 18 + H - rowH;
    if (mode == scenesNotice)
    {
        const int pw = std::min (W, 96);
        primaryButton.setBounds (x + W - pw, y, pw, rowH);
        const int rest = W - pw;
        dontShowAgainToggle.setBounds (x, y, rest - std::min (rest, 8), rowH);
    }
    else
    {
        const int nw = std::min (W, 110);
        notNowButton.setBounds (x + W - nw, y, nw, rowH);
        // On that card "Not now" takes 110 of 312, leaving 202, and the gap brings this to 194.
        // The primary button, 150 wide, then starts at x 68.
        int rest = W - nw;
        const int gap = std::min (rest, 8);
        rest -= gap;
        const int pw = std::min (rest, 150);
        primaryButton.setBounds (x + rest - pw, y, pw, rowH);
    }
}

std::array<juce::Rectangle<int>, 3> FlashWarningCard::rows (juce::Rectangle<int> c)
{
    const float L = (float) c.getX() + 24.0f;
    const float W = (float) std::max (0, c.getWidth() - 48);
    float top = (float) c.getY() + 20.0f;
    float R = (float) std::max (0, c.getHeight() - 40);
    // Cuts the next row from the height that is left, so rows on a low card shrink to nothing
    // instead of overlapping. At height 280 the title covers y 20 to 42, the heading 50 to 76 and
    // the body 76 to 196, clear of the buttons.
    auto take = [&] (float h, float w) {
        const float taken = std::min (R, h);
        const juce::Rectangle<float> r (L, top, w, taken);
        top += taken;
        R -= taken;
        return r;
    };
    const auto title = take (22.0f, std::max (0.0f, W - 30.0f));
    take (8.0f, W);
    const auto heading = take (26.0f, W);
    const auto body = take (120.0f, W);
    return { title.toNearestInt(), heading.toNearestInt(), body.toNearestInt() };
}

void FlashWarningCard::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    const bool scenes = mode == scenesNotice;
    const auto r = rows (c);

    g.setColour (colourGold);
    drawTitle (g, scenes ? translate ("PHOTOSENSITIVITY NOTICE") : translate ("FLASHING IMAGES"), r[0],
                juce::Justification::centredLeft);

    g.setColour (colourInk);
    g.setFont (themeFont (17.0f, ThemeFont::medium));
    g.drawText (scenes ? translate ("Scenes") : juce::String ("MilkDrop presets"), r[1],
                juce::Justification::centredLeft, true);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    const auto body = scenes ? translate ("Visuals contain moving light and colour patterns that may trigger "
                                          "seizures in people with photosensitive epilepsy.")
                                   + "\n\n" + translate ("TAVELIN softens large flashes (Soft light). It stays on.")
                             : translate ("MilkDrop-compatible presets can show fast changes of light. TAVELIN "
                                          "softens large flashes, but cannot rule them out in presets from other "
                                          "authors. If you or someone watching has photosensitive epilepsy, do not "
                                          "use this mode.");
    g.drawFittedText (body, r[2], juce::Justification::topLeft, 7);
}

} // namespace tavelin
