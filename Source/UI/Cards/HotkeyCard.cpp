/*
 * Turns a key press into the text of a global hotkey, hands it to the owner's hook and paints the
 * answer. A key press, the Off button and the Default button all end in choose(), which stores the
 * text, asks onChoose and repaints. The stored text and the two flags, set by showWith() or
 * choose(), decide the box, the border colour and the status sentence. Layout and painting clamp
 * their sizes, so that a card cut small by its window still gets valid areas.
 */
#include "HotkeyCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/Hotkey.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

namespace tavelin
{
namespace
{
/** The Hotkey key of a key code: upper-case letters, digits, 256 + n for Fn; 0 for every other key. */
int hotkeyKeyFor (int keyCode)
{
    // Letters may arrive in either case and both must give one key: 'm' is 109 - 97 + 65 = 77, the
    // code of 'M'.
    if (keyCode >= 'a' && keyCode <= 'z')
        return keyCode - 'a' + 'A';
    if ((keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9'))
        return keyCode;
    // the framework's function-key codes differ between systems, so they are matched one by one
    const int functionKeys[] = { juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,
                                 juce::KeyPress::F4Key,  juce::KeyPress::F5Key,  juce::KeyPress::F6Key,
                                 juce::KeyPress::F7Key,  juce::KeyPress::F8Key,  juce::KeyPress::F9Key,
                                 juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key };
    // The index starts at 0 and the key numbers at 1, so F5, found at index 4, gives the base plus
    // 5.
    for (int i = 0; i < 12; ++i)
        if (keyCode == functionKeys[i])
            return platform::Hotkey::functionKeyBase + 1 + i;
    return 0;
}
} // namespace

HotkeyCard::HotkeyCard()
{
    // the card keeps the focus, so that every key press of the new combination reaches it
    for (auto* b : { &offButton, &defaultButton, &closeTextButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    offButton.onClick = [this] { choose ({}); };
    defaultButton.onClick = [this] { choose ("Ctrl+Shift+M"); };
    closeTextButton.onClick = [this] { close(); };
}

void HotkeyCard::showWith (const juce::String& combination, bool nowWorks, bool nowTaken)
{
    // Stored before show(), which repaints. When show() refuses because another card stays open,
    // the values are kept all the same.
    current = combination;
    works = nowWorks;
    taken = nowTaken;
    show();
}

void HotkeyCard::choose (const juce::String& combination)
{
    // The text is stored whatever the answer is, so a combination held by another program stays in
    // the box above its warning.
    current = combination;
    if (onChoose)
    {
        const auto answer = onChoose (combination);
        works = answer.first;
        taken = answer.second;
    }
    repaint();
}

juce::String HotkeyCard::statusText() const
{
    // The order matters: with no combination the flags say nothing, and a taken one is reported
    // before works is looked at.
    if (current.isEmpty())
        return "The hotkey is off.";
    if (taken)
        return "Another program uses this combination. TAVELIN works without it: choose another one.";
    if (works)
        return "The hotkey works.";
    return "It works while \"Minimize to tray\" or \"Close to tray\" is on.";
}

void HotkeyCard::refreshTexts()
{
    offButton.setButtonText (translate ("Off"));
    defaultButton.setButtonText (translate ("Default"));
    closeTextButton.setButtonText (translate ("Close"));
    setTitle (translate ("Global hotkey"));
}

bool HotkeyCard::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Only the bare key closes the card: Ctrl+Esc goes on below, where it counts as an unusable
    // combination and is swallowed.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! mods.isShiftDown() && ! mods.isCtrlDown()
        && ! mods.isAltDown())
    {
        close();
        return true;
    }

    platform::Hotkey hotkey;
    hotkey.ctrl = mods.isCtrlDown();
    hotkey.alt = mods.isAltDown();
    hotkey.shift = mods.isShiftDown();
    hotkey.key = hotkeyKeyFor (key.getKeyCode());

    // plain typing (also with Shift) never becomes the hotkey and goes on to the window
    if (! hotkey.ctrl && ! hotkey.alt)
        return false;
    // Ctrl or Alt with a key that has no hotkey code, such as Ctrl+Left, is swallowed without
    // changing anything.
    if (hotkey.key != 0)
        choose (platform::hotkeyText (hotkey));
    return true;
}

void HotkeyCard::layoutContent (juce::Rectangle<int> c)
{
    // Close is served first and the others share what is left. On a card of 372 by 290 the width
    // is 324: Close takes 96, Off 84, the gap 8, and Default gets its full 118 of the remaining
    // 136. The row is 32 high and starts 240 below the card's top, which leaves 18 under it.
    const int x = c.getX() + 24;
    const int width = std::max (0, c.getWidth() - 48);
    const int height = std::max (0, c.getHeight() - 36);
    const int rowH = std::min (height, 32);
    const int rowY = c.getY() + 18 + height - rowH;

    const int closeW = std::min (width, 96);
    closeTextButton.setBounds (x + width - closeW, rowY, closeW, rowH);
    int rest = width - closeW;
    const int offW = std::min (rest, 84);
    offButton.setBounds (x, rowY, offW, rowH);
    rest -= offW;
    const int gap = std::min (rest, 8);
    rest -= gap;
    defaultButton.setBounds (x + offW + gap, rowY, std::min (rest, 118), rowH);
}

void HotkeyCard::paintContent (juce::Graphics& g, juce::Rectangle<int> c)
{
    const float x = (float) c.getX() + 24.0f;
    const float w = (float) std::max (0, c.getWidth() - 48);
    float y = (float) c.getY() + 20.0f;
    float remaining = (float) std::max (0, c.getHeight() - 40);
    // Hands out the next strip from the top and cuts it to what is left, so that later rows shrink
    // to nothing on a low card. At full height the strips add up to 202 of 250 px and end at 222,
    // above the buttons at 240.
    auto row = [&] (float h) {
        const float taken = std::min (remaining, h);
        const juce::Rectangle<float> area (x, y, w, taken);
        y += taken;
        remaining -= taken;
        return area;
    };

    g.setColour (colourInkMuted);
    drawTitle (g, translate ("GLOBAL HOTKEY"), row (22.0f), juce::Justification::centredLeft);
    row (6.0f);

    g.setColour (colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawFittedText (translate ("Shows TAVELIN from the tray, and hides it there when it is in front."),
                      row (38.0f).toNearestInt(), juce::Justification::topLeft, 2);

    const auto box = row (46.0f);
    g.setColour (colourWell);
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (taken ? colourGold : colourFocus);
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, std::max (box.getWidth() - 1.0f, 0.0f),
                            std::max (box.getHeight() - 1.0f, 0.0f), 8.0f, 1.5f);
    g.setFont (themeFont (18.0f, ThemeFont::medium));
    g.setColour (current.isNotEmpty() ? colourInk : colourInkMuted);
    g.drawText (current.isNotEmpty() ? current : translate ("Off"), box, juce::Justification::centred, true);
    row (8.0f);

    g.setColour (colourInkMuted);
    g.setFont (themeFont (12.0f, ThemeFont::regular));
    g.drawFittedText (translate ("Press the new combination: Ctrl or Alt with a letter, a digit or F1 to F12."),
                      row (34.0f).toNearestInt(), juce::Justification::topLeft, 2);

    g.setColour (taken ? colourGold : colourInkSoft);
    g.setFont (themeFont (13.0f, ThemeFont::regular));
    g.drawFittedText (translate (statusText()), row (48.0f).toNearestInt(), juce::Justification::topLeft, 3);
}

} // namespace tavelin
