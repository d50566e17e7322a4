#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::common
{

/** One system-wide key combination: Ctrl, Alt and Shift flags and a key. The key is the character code of '0'..'9'
    and 'A'..'Z', or 256 + n for the function key Fn (F1 = 257 .. F12 = 268). The all-zero value stands for none.

    Kept below both users: the settings record in the core reads and normalises stored hot key texts, and the
    platform's global hot key registers the value. Header-only, pure functions, any thread. */
struct Hotkey
{
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    int key = 0;

    static constexpr int functionKeyBase = 256;

    static constexpr bool isUsableKey (int k) noexcept
    {
        return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')
            || (k >= functionKeyBase + 1 && k <= functionKeyBase + 12);
    }

    /** A combination needs Ctrl or Alt, so that it never steals plain typing. */
    constexpr bool isValid() const noexcept { return (ctrl || alt) && isUsableKey (key); }

    constexpr bool operator== (const Hotkey&) const = default;
};

/** Reads a text such as "Ctrl+Shift+M" or "alt + f5" (case and blanks ignored); the all-zero Hotkey when the text
    does not give a valid combination. Only the words CTRL, ALT and SHIFT count as modifiers. */
inline Hotkey parseHotkey (const juce::String& text)
{
    const auto compact = text.removeCharacters (" ").toUpperCase();
    juce::StringArray tokens;
    tokens.addTokens (compact, "+", "");

    Hotkey result;
    if (tokens.isEmpty())
        return {};

    for (int i = 0; i < tokens.size() - 1; ++i)
    {
        const auto& t = tokens[i];
        if (t == "CTRL")
            result.ctrl = true;
        else if (t == "ALT")
            result.alt = true;
        else if (t == "SHIFT")
            result.shift = true;
        else
            return {};
    }

    const auto last = tokens[tokens.size() - 1];
    if (last.length() == 1)
        result.key = (int) last[0];
    else if (last.startsWithChar ('F') && last.substring (1).containsOnly ("0123456789"))
    {
        // leading zeros are allowed ("F05"); long digit runs stop counting early instead of overflowing
        int number = 0;
        for (auto c : last.substring (1))
            number = juce::jmin (number * 10 + (int) (c - '0'), 1000);
        result.key = Hotkey::functionKeyBase + number;
    }
    else
        return {};

    return result.isValid() ? result : Hotkey {};
}

/** The normalised text of a combination: "Ctrl+", "Alt+", "Shift+" in that order, then the key ("F5" for function
    keys); empty for an invalid Hotkey. parseHotkey (hotkeyText (h)) gives h back for every valid h. */
inline juce::String hotkeyText (const Hotkey& hotkey)
{
    if (! hotkey.isValid())
        return {};

    juce::String text;
    if (hotkey.ctrl)
        text << "Ctrl+";
    if (hotkey.alt)
        text << "Alt+";
    if (hotkey.shift)
        text << "Shift+";

    if (hotkey.key > Hotkey::functionKeyBase)
        text << "F" << (hotkey.key - Hotkey::functionKeyBase);
    else
        text << juce::String::charToString ((juce::juce_wchar) hotkey.key);
    return text;
}

} // namespace tavelin::common
