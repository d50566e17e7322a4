#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** An http or https link taken apart for a request. */
struct WebLink
{
    bool https = false;
    juce::String host; ///< an IPv6 literal without its brackets
    juce::String path = "/"; ///< begins with "/", never holds a fragment
    int port = 80;
    bool valid = false;

    /** The port the scheme implies (443 or 80). */
    int defaultPort() const { return https ? 443 : 80; }

    /** The Host line's value: the host (bracketed when it holds ":") and ":port" unless the port is the scheme's. */
    juce::String hostPart() const;
};

/** Takes an http or https link apart. Not valid when the scheme is another, the host is empty or holds a blank, a
    tab, a double quote, "<", ">" or a backslash, the port lies outside 1 ... 65535 or is not all digits, or when any
    character of the link is a control character (below 0x20, or 0x7F): those would end up in request lines. */
WebLink parseWebLink (const juce::String& text);

} // namespace tavelin::core
