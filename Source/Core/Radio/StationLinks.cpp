/*
 * Turns the text of a station list into absolute web links, and tells from an answer's media type
 * or path whether it is such a list at all. parseStationList splits the text into lines and lets
 * the first non-blank one choose between the PLS and the M3U parser. Both pass each entry through
 * resolveLink and then keep only http and https results. normaliseStationLink stands apart from
 * this path: it takes a single link and leaves the final verdict to parseWebLink.
 */
#include "StationLinks.h"

#include "WebLink.h"

#include <limits>
#include <map>

namespace tavelin::core
{

namespace
{
bool isWebLinkText (const juce::String& link)
{
    return link.startsWithIgnoreCase ("http://") || link.startsWithIgnoreCase ("https://");
}

juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    // CR LF must be replaced before the lone CR, or each CR LF would become two line breaks.
    lines.addTokens (text.replace ("\r\n", "\n").replace ("\r", "\n"), "\n", "");
    return lines;
}

/** The number after `prefix` when the key is the prefix (any case) and digits only; -1 otherwise. */
int numberedKey (const juce::String& key, const char* prefix)
{
    const juce::String p (prefix);
    if (! key.startsWithIgnoreCase (p))
        return -1;
    const auto digits = key.substring (p.length());
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return -1;
    // larger numbers than an int holds still order the entries; they are clamped, not wrapped
    const auto value = digits.trimCharactersAtStart ("0");
    // Nine digits always fit an int, while ten may not. "File007" gives 7, and "File0" leaves an
    // empty text here, which reads as 0.
    return value.length() > 9 ? std::numeric_limits<int>::max() : value.getIntValue();
}

ParsedStationList parsePls (const juce::StringArray& lines, const juce::String& baseLink)
{
    // The map joins FileN with TitleN in whatever order the lines come, and sorts by number, so
    // File10 follows File2. A title whose number has no usable link leaves an entry with an empty
    // link, which is skipped below.
    std::map<int, ParsedStationList::Entry> numbered;
    for (const auto& line : lines)
    {
        // Only the first equals sign splits the line, so a link with "?id=5" stays whole.
        const int equals = line.indexOfChar ('=');
        if (equals < 1)
            continue;
        const auto key = line.substring (0, equals).trim();
        const auto value = line.substring (equals + 1).trim();
        if (const int n = numberedKey (key, "file"); n >= 0)
        {
            const auto link = resolveLink (baseLink, value);
            if (isWebLinkText (link))
                numbered[n].link = link;
        }
        else if (const int t = numberedKey (key, "title"); t >= 0)
        {
            numbered[t].name = value;
        }
    }
    ParsedStationList result;
    for (auto& [n, entry] : numbered)
        if (entry.link.isNotEmpty())
            result.entries.push_back (std::move (entry));
    return result;
}

/** The text after the first comma outside double quotes; empty when there is none. */
juce::String extinfName (const juce::String& line)
{
    // For `-1 logo="a,b",Radio C` the comma inside the quotes is passed over and the result is
    // "Radio C". A quote that is never closed hides every comma after it.
    bool inside = false;
    for (int i = 0; i < line.length(); ++i)
    {
        const auto c = line[i];
        if (c == '"')
            inside = ! inside;
        else if (c == ',' && ! inside)
            return line.substring (i + 1).trim();
    }
    return {};
}

ParsedStationList parseM3u (const juce::StringArray& lines, const juce::String& baseLink)
{
    ParsedStationList result;
    juce::String pendingName;
    for (const auto& raw : lines)
    {
        const auto line = raw.trim();
        if (line.isEmpty())
            continue;
        if (line.startsWithIgnoreCase ("#EXT-X-"))
        {
            result.isHls = true;
        }
        else if (line.startsWith ("#EXTINF:"))
        {
            pendingName = extinfName (line.substring (8));
        }
        else if (! line.startsWithChar ('#'))
        {
            const auto link = resolveLink (baseLink, line);
            if (isWebLinkText (link))
                result.entries.push_back ({ link, pendingName });
            // A name belongs to the next link line only. It is cleared even when that link was
            // refused, so that it cannot end up on the following station; blank and comment lines
            // in between leave it in place.
            pendingName = {};
        }
    }
    // The links in an HLS playlist are parts or variants of one stream, not stations. The tag may
    // come after some links, so the entries are cleared at the end.
    if (result.isHls)
        result.entries.clear();
    return result;
}
} // namespace

bool linkKindOf (const juce::String& link, const juce::String& contentType)
{
    const auto type = contentType.upToFirstOccurrenceOf (";", false, false).trim().toLowerCase();
    static const juce::StringArray listTypes { "audio/x-scpls",          "application/pls+xml",
                                               "audio/x-mpegurl",        "audio/mpegurl",
                                               "application/x-mpegurl",  "application/vnd.apple.mpegurl",
                                               "audio/m3u" };
    // This test must come before the "audio/" one, since several list types start with "audio/"
    // and would pass for streams. Parameters are already cut off, so "audio/x-mpegurl;
    // charset=utf-8" matches.
    if (listTypes.contains (type))
        return true;
    if (type.startsWith ("audio/") || type == "application/ogg")
        return false;
    // Reached for types that settle nothing, such as "text/plain" or an empty one. The query is
    // cut first, so "/a.pls?x=1" still counts as a list.
    const auto path = parseWebLink (link).path.upToFirstOccurrenceOf ("?", false, false).toLowerCase();
    return path.endsWith (".pls") || path.endsWith (".m3u") || path.endsWith (".m3u8");
}

ParsedStationList parseStationList (const juce::String& text, const juce::String& baseLink)
{
    const auto lines = linesOf (text);
    for (const auto& line : lines)
    {
        const auto first = line.trim();
        if (first.isEmpty())
            continue;
        if (first.startsWithIgnoreCase ("[playlist]"))
            return parsePls (lines, baseLink);
        break;
    }
    return parseM3u (lines, baseLink);
}

juce::String resolveLink (const juce::String& baseLink, const juce::String& link)
{
    const auto base = baseLink.trim();
    const auto target = link.trim();
    if (target.contains ("://") || ! base.contains ("://"))
        return target;

    const int schemeEnd = base.indexOf ("://");
    const auto scheme = base.substring (0, schemeEnd);
    const int afterScheme = schemeEnd + 3;
    // The host part ends at the first slash, question mark or hash after the scheme, or at the end
    // of the base when there is none of them.
    int pathStart = base.substring (afterScheme).indexOfAnyOf ("/?#");
    pathStart = pathStart < 0 ? base.length() : pathStart + afterScheme;
    const auto origin = base.substring (0, pathStart);

    if (target.startsWith ("//"))
        return scheme + ":" + target;
    if (target.startsWithChar ('/'))
        return origin + target;

    auto directory = base.substring (pathStart).upToFirstOccurrenceOf ("?", false, false);
    const int lastSlash = directory.lastIndexOfChar ('/');
    directory = lastSlash < 0 ? juce::String ("/") : directory.substring (0, lastSlash + 1);
    return origin + directory + target;
}

juce::String normaliseStationLink (const juce::String& text)
{
    auto link = text.trim();
    if (link.isEmpty() || link.containsAnyOf (" \t\r\n\""))
        return {};
    if (! link.contains ("://"))
        link = "http://" + link;
    return parseWebLink (link).valid ? link : juce::String();
}

} // namespace tavelin::core
