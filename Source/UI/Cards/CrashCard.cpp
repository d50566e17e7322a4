/*
 * Asks whether a crash report may be sent and lets one showing yield at most one answer. The three
 * buttons pass their hook to answer, which closes the card and then calls it; a close without a
 * button counts as "not now" through onClose. The answered flag joins both paths, and refreshTexts
 * clears it, so that has to run before each new showing.
 */
#include "CrashCard.h"

#include "Source/Core/Runtime/CrashReports.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

CrashCard::CrashCard()
{
    // the hooks are read at click time, so the owner may set them after construction
    sendButton.onClick = [this] { answer (onSend); };
    notNowButton.onClick = [this] { answer (onNotNow); };
    neverButton.onClick = [this] { answer (onNeverAsk); };
    addAndMakeVisible (sendButton);
    addAndMakeVisible (notNowButton);
    addAndMakeVisible (neverButton);
    onClose = [this] {
        if (answered)
            return;
        answered = true;
        if (onNotNow)
            onNotNow();
    };
}

void CrashCard::answer (const std::function<void()>& hook)
{
    if (answered)
        return;
    // Set before close(), so that an onClose run from there returns at once instead of also
    // reporting "not now".
    answered = true;
    // copied first: the hook may replace the card's members
    const auto call = hook;
    close();
    if (call)
        call();
}

void CrashCard::refreshTexts()
{
    answered = false;
    sendButton.setButtonText (translate ("Send"));
    notNowButton.setButtonText (translate ("Not now"));
    neverButton.setButtonText (translate ("Don't ask again"));
}

void CrashCard::layoutContent (juce::Rectangle<int> c)
{
    int r = std::max (c.getWidth() - 48, 0);
    const int inner = std::max (c.getHeight() - 36, 0);
    const int bh = std::min (inner, 34);
    const int y = c.getY() + inner + 18 - bh;
    const int x = c.getX() + 24;
    // The buttons share the width unevenly and the last takes what is left: for a card 448 wide r
    // is 400 and t is 128, which gives 112, 122 and 150 with two gaps of 8.
    const int t = (r - 16) / 3;

    const int w1 = std::min (r, t - 16);
    sendButton.setBounds (x, y, w1, bh);
    r -= w1;
    const int g1 = std::min (r, 8);
    r -= g1;
    const int w2 = std::min (r, t - 6);
    notNowButton.setBounds (x + w1 + g1, y, w2, bh);
    r -= w2;
    const int g2 = std::min (r, 8);
    r -= g2;
    neverButton.setBounds (x + w1 + g1 + w2 + g2, y, r, bh);
}

void CrashCard::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    const float x = (float) c.getX() + 24.0f;
    const float w = (float) std::max (c.getWidth() - 48, 0);
    float y = (float) c.getY() + 20.0f;
    float d = (float) std::max (c.getHeight() - 40, 0);
    // Hands out strips from the top and cuts them to what remains, so later ones get height 0 on a
    // low card. The strips add up to 212 below a top margin of 20, and the buttons start 52 above
    // the bottom edge, so the text stays clear of them from a card height of 284.
    auto band = [&] (float h) {
        const float taken = std::min (h, d);
        const juce::Rectangle<float> area (x, y, w, taken);
        y += taken;
        d -= taken;
        return area;
    };

    g.setColour (colourGold);
    drawTitle (g, translate ("CRASH REPORT"), band (22.0f), juce::Justification::centredLeft);
    band (8.0f);

    g.setColour (colourInk);
    g.setFont (themeFont (17.0f, 2));
    g.drawFittedText (translate ("TAVELIN closed unexpectedly. Send the report?"), band (48.0f).toNearestInt(),
                      juce::Justification::topLeft, 2);
    band (4.0f);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, 1));
    g.drawFittedText (translateWith ("\"Send\" opens your mail program with a letter to {address} and the folder "
                                     "that holds the report's file, for you to attach. Nothing is sent without you "
                                     "and nothing is uploaded. The report says what TAVELIN was doing when it "
                                     "stopped; it holds no list of your music.",
                                     { { "address", core::crash::supportMailAddress() } }),
                      band (130.0f).toNearestInt(), juce::Justification::topLeft, 8);
}

} // namespace tavelin
