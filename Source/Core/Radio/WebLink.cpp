/*
 * Splits link text into scheme, host, port and path, and builds the host text back from them.
 * parseWebLink() fills the link as it goes, and valid turns true only in its last step, so an
 * early return hands back a partly filled link whose fields mean nothing yet.
 */
#include "WebLink.h"

namespace tavelin::core
{

namespace
{
bool hasControlCharacter (const juce::String& text)
{
    for (auto c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isPortText (const juce::String& text)
{
    // containsOnly() is true for an empty string, so emptiness needs its own test.
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}
} // namespace

juce::String WebLink::hostPart() const
{
    auto part = host.containsChar (':') ? "[" + host + "]" : host;
    if (port != defaultPort())
        part << ":" << port;
    return part;
}

WebLink parseWebLink (const juce::String& text)
{
    WebLink link;
    const auto trimmed = text.trim();
    juce::String rest;
    if (trimmed.startsWithIgnoreCase ("https://"))
    {
        link.https = true;
        link.port = 443;
        rest = trimmed.substring (8);
    }
    else if (trimmed.startsWithIgnoreCase ("http://"))
    {
        rest = trimmed.substring (7);
    }
    else
    {
        return link;
    }
    // a CR LF in a path (an entity in a feed, a redirect's location) would add lines to our request
    if (hasControlCharacter (trimmed))
        return link;

    const int end = rest.indexOfAnyOf ("/?#");
    auto authority = end < 0 ? rest : rest.substring (0, end);
    auto path = end < 0 ? juce::String ("/") : rest.substring (end);
    // "host?x=1" gives "/?x=1"; "host#top" has nothing left after the cut below and ends up as
    // "/".
    if (path.startsWithChar ('?'))
        path = "/" + path;
    if (const int hash = path.indexOfChar ('#'); hash >= 0)
        path = path.substring (0, hash);
    if (path.isEmpty())
        path = "/";
    // a blank would split the request line; it goes percent-encoded, as browsers send it
    link.path = path.replace (" ", "%20");

    // The user part goes before the port is split off, since a colon in it could be taken for the
    // port's. The last "@" counts, so a password may hold one.
    if (const int at = authority.lastIndexOfChar ('@'); at >= 0)
        authority = authority.substring (at + 1);

    juce::String portText;
    if (authority.startsWithChar ('['))
    {
        const int close = authority.indexOfChar (']');
        if (close < 0)
            return link;
        link.host = authority.substring (1, close);
        const auto after = authority.substring (close + 1);
        if (after.startsWithChar (':'))
            portText = after.substring (1);
    }
    else if (const int colon = authority.lastIndexOfChar (':'); colon >= 0)
    {
        link.host = authority.substring (0, colon);
        portText = authority.substring (colon + 1);
    }
    else
    {
        link.host = authority;
    }

    if (portText.isNotEmpty())
    {
        if (! isPortText (portText))
            return link;
        // leading zeros are allowed; anything longer than five digits after them lies above 65535
        const auto digits = portText.trimCharactersAtStart ("0");
        // "0080" gives 80. "0" leaves an empty text, which reads as 0, and six digits or more
        // become 0 without a conversion that could overflow; the range check below refuses 0.
        link.port = digits.length() > 5 ? 0 : digits.getIntValue();
    }

    link.valid = link.host.isNotEmpty() && link.port >= 1 && link.port <= 65535
                 && ! link.host.containsAnyOf (" \t\"<>\\");
    return link;
}

} // namespace tavelin::core
