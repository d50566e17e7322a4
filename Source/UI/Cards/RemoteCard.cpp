/*
 * Turns the state its owner pushes into a QR code, a status line and a few buttons, and reports
 * clicks back through hooks. A click changes no stored state here: the owner reacts and calls
 * setStatus(), which updates the fields, the controls and the code together. areas() is the one
 * source of positions for both layoutContent() and paintContent(), so drawn rows and child
 * components stay aligned. paintCode() then fits the QR modules into the square that areas()
 * leaves for them.
 */
#include "RemoteCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{

RemoteCard::RemoteCard()
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &enableToggle, &newCodeButton,
                                                                        &nextAddressButton, &closeTextButton })
        addAndMakeVisible (c);
    // The toggle has already flipped when this runs, but the enabled field still holds the old
    // value until the owner answers with setStatus(). An owner that could not switch the remote on
    // passes false there, and the toggle goes back.
    enableToggle.onClick = [this] {
        if (onEnabledChanged)
            onEnabledChanged (enableToggle.getToggleState());
    };
    newCodeButton.onClick = [this] {
        if (onNewCode)
            onNewCode();
    };
    nextAddressButton.onClick = [this] {
        if (onNextAddress)
            onNextAddress();
    };
    closeTextButton.onClick = [this] { close(); };
    // Matches the initial state, remote off and no addresses, until the first setStatus() call.
    newCodeButton.setEnabled (false);
    nextAddressButton.setVisible (false);
}

void RemoteCard::setStatus (bool nowEnabled, const juce::String& newLink, int nowAddressCount, int newState)
{
    enabled = nowEnabled;
    addressCount = nowAddressCount;
    state = newState;
    // Building a code is tied to the link text, so repeated calls that only change the state or
    // the address count reuse the old one. An empty link drops the code, which makes
    // paintContent() show the placeholder.
    if (newLink != link)
    {
        link = newLink;
        qrCode = link.isNotEmpty() ? core::remote::makeQrCode (link) : core::remote::QrCode {};
        ++codeBuilds;
    }
    // Set without notification, otherwise the owner's own update would come back to it through
    // onEnabledChanged.
    enableToggle.setToggleState (enabled, juce::dontSendNotification);
    newCodeButton.setEnabled (enabled);
    nextAddressButton.setVisible (enabled && addressCount > 1);
    // Needed because layoutContent() gives the address button its bounds only while it is visible.
    resized();
    repaint();
}

// The order of the cuts decides who keeps space on a short card: the buttons first, then the rows
// from the title down to the toggle, then the note, state and link from below, and the code last.
// At the preferred 384 x 600 this leaves 284 px of height, so the code gets its full 220 px square
// at x 82, y 178.
RemoteCard::Areas RemoteCard::areas (juce::Rectangle<int> card)
{
    Areas a;
    const float left = (float) card.getX() + 24.0f;
    const float width = (float) std::max (0, card.getWidth() - 48);
    float top = (float) card.getY() + 20.0f;
    float remaining = (float) std::max (0, card.getHeight() - 40);

    const float buttonH = std::min (remaining, 32.0f);
    a.buttons = juce::Rectangle<float> (left, top + remaining - buttonH, width, buttonH).toNearestInt();
    remaining -= buttonH;
    remaining -= std::min (remaining, 10.0f);

    auto fromTop = [&] (float h) {
        const float taken = std::min (remaining, h);
        const juce::Rectangle<float> area (left, top, width, taken);
        top += taken;
        remaining -= taken;
        return area;
    };
    // The lower edge of the free space is top + remaining, so shrinking remaining first gives the
    // upper edge of the new row.
    auto fromBottom = [&] (float h) {
        const float taken = std::min (remaining, h);
        remaining -= taken;
        return juce::Rectangle<float> (left, top + remaining, width, taken);
    };

    a.title = fromTop (22.0f);
    fromTop (4.0f);
    a.description = fromTop (54.0f);
    fromTop (6.0f);
    a.toggle = fromTop (32.0f);
    fromTop (8.0f);

    a.note = fromBottom (40.0f);
    fromBottom (4.0f);
    a.state = fromBottom (36.0f);
    fromBottom (4.0f);
    a.link = fromBottom (20.0f);
    fromBottom (4.0f);

    // on a card shorter than its rows the code yields: it takes what the rows above and below leave
    const float side = std::max (0.0f, std::min ({ 220.0f, width, remaining }));
    a.code = { left + (width - side) / 2.0f, top + (remaining - side) / 2.0f, side, side };
    return a;
}

juce::String RemoteCard::stateText (int code)
{
    switch (code)
    {
        case 0: return "Off: TAVELIN does not listen on the network.";
        case 1: return "On: open the page on the phone. It works while TAVELIN runs.";
        case 2: return "A phone is connected.";
        case 3: return "No home network found. Connect this computer to Wi-Fi or a cable; the remote starts by itself.";
        case 4: return "Ports 8765 to 8775 are all taken by other programs.";
        case 5: return "The system gave no random numbers for the code: the remote stays off.";
        default: return {};
    }
}

// Green marks a connected phone, gold the states 3 to 5 that keep the remote from working; off,
// waiting and unknown codes share the soft ink.
juce::Colour RemoteCard::stateColour (int code)
{
    if (code == 2)
        return colourGreen;
    if (code >= 3 && code <= 5)
        return colourGold;
    return colourInkSoft;
}

// Covers the child components only; the painted lines are translated at every paint.
void RemoteCard::refreshTexts()
{
    enableToggle.setButtonText (translate ("Phone remote"));
    newCodeButton.setButtonText (translate ("New code"));
    newCodeButton.setTooltip (translate ("A new code: a phone with the old one loses access"));
    nextAddressButton.setButtonText (translate ("Another address"));
    nextAddressButton.setTooltip (translate ("This computer is in more than one network: the code for the next one"));
    closeTextButton.setButtonText (translate ("Close"));
    setTitle (translate ("Phone remote"));
}

// Close takes its width first, then New code, and the address button gets what is left. At the
// preferred width the row is 336 px: Close starts at x 274, New code ends at 128, and the address
// button runs from 136 to 266.
void RemoteCard::layoutContent (juce::Rectangle<int> card)
{
    const auto a = areas (card);
    const auto toggle = a.toggle.toNearestInt();
    enableToggle.setBounds (toggle.withWidth (juce::jlimit (0, 260, toggle.getWidth())));

    const auto row = a.buttons;
    const int closeW = std::min (row.getWidth(), 86);
    closeTextButton.setBounds (row.getRight() - closeW, row.getY(), closeW, row.getHeight());
    int rest = row.getWidth() - closeW;
    const int newCodeW = std::min (rest, 104);
    newCodeButton.setBounds (row.getX(), row.getY(), newCodeW, row.getHeight());
    if (nextAddressButton.isVisible())
    {
        rest -= newCodeW;
        const int gap = std::min (rest, 8);
        rest -= gap;
        // at least 8 px stay between it and "Close"
        nextAddressButton.setBounds (row.getX() + newCodeW + gap, row.getY(), std::min (132, std::max (0, rest - 8)),
                                     row.getHeight());
    }
}

// Draws the white square even without a code. For a 25-module code in the 220 px square at x 82,
// total is 33 and m is 6, so the code with its margin is 198 px wide; it starts at x 93 and the
// first module at 117.
void RemoteCard::paintCode (juce::Graphics& g, juce::Rectangle<float> box) const
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (box, 8.0f);
    if (qrCode.version <= 0)
        return;

    const int n = qrCode.size;
    const int total = n + 8; // four modules of quiet zone on each side
    // never below a pixel: a code that no longer fits overflows its square instead of vanishing
    const int m = std::max (1, (int) std::floor (box.getWidth() / (float) total));
    // on whole pixels: a module at a half-pixel offset smears into grey, and at 1 px the code stops reading
    const float x0 = std::round (box.getCentreX() - (float) (total * m) / 2.0f) + (float) (4 * m);
    const float y0 = std::round (box.getCentreY() - (float) (total * m) / 2.0f) + (float) (4 * m);

    // Modules never overlap, so they are added without the merging checks and filled in one call.
    juce::RectangleList<float> dark;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (qrCode.isDark (c, r))
                dark.addWithoutMerging ({ x0 + (float) (c * m), y0 + (float) (r * m), (float) m, (float) m });
    g.setColour (shownBackground());
    g.fillRectList (dark);
}

void RemoteCard::paintContent (juce::Graphics& g, juce::Rectangle<int> card)
{
    const auto a = areas (card);

    g.setColour (colourInkMuted);
    drawTitle (g, translate ("PHONE REMOTE"), a.title, juce::Justification::centredLeft);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawFittedText (translate ("Control TAVELIN from a phone on the same Wi-Fi: point its camera at the code and "
                                 "open the page. No app is needed."),
                      a.description.toNearestInt(), juce::Justification::topLeft, 3);

    // Both conditions are needed: the owner may pass a link while the remote is off, or switch it
    // on before there is a link.
    if (enabled && qrCode.version > 0)
    {
        paintCode (g, a.code);
        g.setColour (colourInk);
        g.setFont (themeFont (12.5f, ThemeFont::medium));
        g.drawFittedText (link, a.link.toNearestInt(), juce::Justification::centred, 1, 0.7f);
    }
    else
    {
        const auto box = a.code;
        g.setColour (colourWell);
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (colourHairline);
        // The half-pixel inset puts the 1 px outline on whole pixels instead of spreading it over
        // two.
        g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, std::max (box.getWidth() - 1.0f, 0.0f),
                                std::max (box.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
        const juce::Rectangle<float> inside (box.getX() + 16.0f, box.getY() + 16.0f,
                                             std::max (0.0f, box.getWidth() - 32.0f),
                                             std::max (0.0f, box.getHeight() - 32.0f));
        g.setColour (colourInkMuted);
        g.setFont (themeFont (13.0f, ThemeFont::regular));
        g.drawFittedText (enabled ? translate ("No code yet") : translate ("Turn the remote on to see the code."),
                          inside.toNearestInt(), juce::Justification::centred, 3);
    }

    g.setColour (stateColour (state));
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    const auto text = stateText (state);
    g.drawFittedText (text.isNotEmpty() ? translate (text) : juce::String(), a.state.toNearestInt(),
                      juce::Justification::centred, 2);

    g.setColour (colourInkMuted);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.drawFittedText (translate ("The system's firewall may block TAVELIN on the network: allow it for private "
                                 "networks. Only phones in this network with the code get in."),
                      a.note.toNearestInt(), juce::Justification::centredLeft, 3);
}

} // namespace tavelin
