/*
 * Decides which peers and addresses belong to a private network. A peer's text is brought to one
 * plain form, then tested as IPv4 and, failing that, by the first group of its IPv6 form. Address
 * lists pass through the same IPv4 parser and come back ranked by private range. Nothing here
 * keeps state, and text that can't be parsed counts as not private.
 */
#include "RemoteAddresses.h"

namespace tavelin::core::remote
{

namespace
{
juce::String normalisedPeer (const juce::String& peer)
{
    auto text = peer.trim().toLowerCase();
    // The brackets go before the zone suffix: cutting "[fe80::1%eth0]" at the percent sign first
    // would drop the closing bracket and leave the opening one behind.
    if (text.startsWithChar ('[') && text.endsWithChar (']'))
        text = text.substring (1, text.length() - 1);
    const auto percent = text.indexOfChar ('%');
    if (percent >= 0)
        text = text.substring (0, percent);
    // The dot test leaves an IPv6 form written purely in hexadecimal groups untouched.
    if (text.startsWith ("::ffff:") && text.containsChar ('.'))
        text = text.substring (7);
    return text;
}

bool isPrivateIPv4 (const std::array<uint8_t, 4>& a)
{
    return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168)
           || (a[0] == 169 && a[1] == 254);
}

/** 0 for 192.168, 1 for 10, 2 for 172.16-31, 3 for 169.254; -1 when not private. */
int privateGroup (const std::array<uint8_t, 4>& a)
{
    if (a[0] == 192 && a[1] == 168)
        return 0;
    if (a[0] == 10)
        return 1;
    if (a[0] == 172 && a[1] >= 16 && a[1] <= 31)
        return 2;
    if (a[0] == 169 && a[1] == 254)
        return 3;
    return -1;
}
} // namespace

std::optional<std::array<uint8_t, 4>> parseIPv4 (const juce::String& text)
{
    juce::StringArray parts;
    for (int start = 0;;)
    {
        const int dot = text.indexOfChar (start, '.');
        parts.add (text.substring (start, dot < 0 ? text.length() : dot));
        // A fifth part ends the split early, since the count check below refuses the text anyway.
        if (dot < 0 || parts.size() > 4)
            break;
        start = dot + 1;
    }
    if (parts.size() != 4)
        return std::nullopt;
    std::array<uint8_t, 4> address {};
    for (int i = 0; i < 4; ++i)
    {
        const auto& part = parts[i];
        // At most three digits keeps the value under 1000, so the conversion can't overflow before
        // the range check.
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789"))
            return std::nullopt;
        const int value = part.getIntValue();
        if (value > 255)
            return std::nullopt;
        address[(size_t) i] = (uint8_t) value;
    }
    return address;
}

bool isPrivatePeer (const juce::String& peer)
{
    const auto text = normalisedPeer (peer);
    if (const auto v4 = parseIPv4 (text))
        return isPrivateIPv4 (*v4);

    if (! text.containsChar (':') || ! text.containsOnly ("0123456789abcdef:."))
        return false;
    const auto group = text.upToFirstOccurrenceOf (":", false, false);
    if (group.isEmpty() || group.length() > 4 || ! group.containsOnly ("0123456789abcdef"))
        return false;
    const int g = group.getHexValue32();
    // The masks keep the prefix bits: fd12 & fe00 gives fc00 (unique-local, 7 bits), and febf &
    // ffc0 gives fe80 (link-local, 10 bits).
    return (g & 0xFE00) == 0xFC00 || (g & 0xFFC0) == 0xFE80;
}

juce::StringArray orderPrivateAddresses (const juce::StringArray& addresses)
{
    std::array<juce::StringArray, 4> groups;
    for (const auto& entry : addresses)
    {
        const auto text = entry.trim();
        const auto v4 = parseIPv4 (text);
        if (! v4)
            continue;
        const int group = privateGroup (*v4);
        // Duplicates are compared as trimmed text, so two spellings of one address that differ in
        // leading zeros both stay.
        if (group >= 0 && ! groups[(size_t) group].contains (text))
            groups[(size_t) group].add (text);
    }
    juce::StringArray ordered;
    for (const auto& g : groups)
        ordered.addArray (g);
    return ordered;
}

juce::String remoteLinkText (const juce::String& address, int port, const juce::String& token)
{
    return "http://" + address + ":" + juce::String (port) + "/?t=" + token;
}

} // namespace tavelin::core::remote
