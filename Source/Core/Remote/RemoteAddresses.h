#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace tavelin::core::remote
{

/** Address rules of the phone remote. Pure, any thread. */

/** Four dot-separated parts of 1 to 3 digits, each below 256 (leading zeros allowed); else nothing. */
std::optional<std::array<uint8_t, 4>> parseIPv4 (const juce::String& text);

/** True for a peer in a private range: IPv4 10/8, 172.16/12, 192.168/16, 169.254/16, or IPv6 unique-local or
    link-local (an IPv4 address in IPv6 form counts as IPv4). Loopback is never private. */
bool isPrivatePeer (const juce::String& peer);

/** The private IPv4 addresses of the list, grouped 192.168, 10, 172.16-31, 169.254, each group in input order
    without repeats; others dropped. */
juce::StringArray orderPrivateAddresses (const juce::StringArray& addresses);

/** "http://<address>:<port>/?t=<token>". */
juce::String remoteLinkText (const juce::String& address, int port, const juce::String& token);

} // namespace tavelin::core::remote
