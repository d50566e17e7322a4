#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tavelin::core
{

/** The stream links of a PLS or M3U station list, in list order. */
struct ParsedStationList
{
    struct Entry
    {
        juce::String link;
        juce::String name; ///< empty when the list names none
    };

    std::vector<Entry> entries;
    bool isHls = false; ///< the text is an HLS playlist; `entries` is then empty
};

/** True when an answer is a station list, false for a stream: by its media type first, else by the link's path
    ending in ".pls", ".m3u" or ".m3u8". */
bool linkKindOf (const juce::String& link, const juce::String& contentType);

/** Reads a PLS list (entries in ascending number) or an M3U list ("#EXTINF:" names); relative entries resolve
    against `baseLink`, and only http and https links are kept. */
ParsedStationList parseStationList (const juce::String& text, const juce::String& baseLink);

/** `link` resolved against `baseLink`: "//host/x" takes the base's scheme, "/x" its scheme and host, anything else
    replaces the base path's last segment. A link with "://", or a base without it, is returned trimmed. */
juce::String resolveLink (const juce::String& baseLink, const juce::String& link);

/** A link typed by the user, cleaned: trimmed, "http://" put in front when it names no scheme. Empty when it holds
    a blank, tab, CR, LF or double quote, or is no usable http or https link. */
juce::String normaliseStationLink (const juce::String& text);

} // namespace tavelin::core
