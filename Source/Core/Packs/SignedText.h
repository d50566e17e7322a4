#pragma once

#include <juce_core/juce_core.h>

namespace tavelin::core
{

/** The prefixes that name what a signature was made for, so that one kind never verifies as another. */
inline constexpr const char* updateListPrefix = "vekupdate\n";
inline constexpr const char* packListPrefix = "vekpacklist\n";
inline constexpr const char* packFilePrefix = "vekpack\n";

/** True only when signatureText is a valid signature of prefix + text under keyText ("e,n" in lower-case hex):
    an RSA value, least significant byte first, in base64url or base64 (blanks ignored), whose e-th power mod n
    is 0x01, 0xFF..., 0x00 and the SHA-256 of the message's UTF-8 bytes. Keeps no state; any thread. */
bool verifySignedText (const juce::String& prefix, const juce::String& text, const juce::String& signatureText,
                       const juce::String& keyText);

/** Decodes base64url or base64, padded or not; false for any character outside the alphabets, or "=" in the
    first two places of a group. The text must hold no blanks. */
bool decodeBase64Url (const juce::String& text, juce::MemoryBlock& bytes);

/** The part of the key text after its first comma, read as hexadecimal. */
juce::BigInteger parseKeyModulus (const juce::String& keyText);

/** The k - 1 bytes 0x01, 0xFF..., 0x00, SHA-256 (message), read with the first byte most significant. */
juce::BigInteger paddedDigestBlock (const juce::String& message, int k);

/** The lower-case hexadecimal SHA-256 of the bytes. */
juce::String sha256Text (const void* data, size_t size);

/** The lower-case hexadecimal SHA-256 of a file's whole content, read in pieces; empty when it cannot be read. */
juce::String sha256FileText (const juce::File& file);

/** The public key that lists and packs are checked against; made once, on first use. */
const juce::String& signingKeyText();

} // namespace tavelin::core
