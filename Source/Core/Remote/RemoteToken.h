#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace tavelin::core::remote
{

/** The phone remote's access token rules. Pure, any thread. */

/** True when the text is exactly 32 characters, each one of "0123456789abcdef". */
bool isValidRemoteToken (const juce::String& text);

/** Compares a candidate with the valid token in time that depends only on the valid token's length, never on where
    the first difference lies. False unless `valid` passes isValidRemoteToken. */
bool tokensMatch (const juce::String& valid, const juce::String& candidate);

/** The 16 bytes in order as 32 lower-case hexadecimal digits. */
juce::String hexToken (const std::array<uint8_t, 16>& bytes);

} // namespace tavelin::core::remote
