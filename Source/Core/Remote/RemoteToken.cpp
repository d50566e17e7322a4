/*
 * Checks, compares and writes the phone's access token, a fixed-length string of lower-case
 * hexadecimal digits.
 */
#include "RemoteToken.h"

namespace tavelin::core::remote
{

namespace
{
constexpr int tokenLength = 32;
} // namespace

bool isValidRemoteToken (const juce::String& text)
{
    return text.length() == tokenLength && text.containsOnly ("0123456789abcdef");
}

bool tokensMatch (const juce::String& valid, const juce::String& candidate)
{
    // Without this test an empty stored token would match an empty candidate.
    if (! isValidRemoteToken (valid))
        return false;

    const auto* v = valid.toRawUTF8();
    const auto* c = candidate.toRawUTF8();
    const auto validBytes = valid.getNumBytesAsUTF8();
    const auto candidateBytes = candidate.getNumBytesAsUTF8();

    // Records a length difference up front, since the loop would not notice a longer candidate
    // that starts with the token.
    unsigned difference = validBytes == candidateBytes ? 0u : 1u;
    for (size_t i = 0; i < validBytes; ++i)
    {
        // A candidate that is too short is padded with 0, which equals no hexadecimal digit.
        const auto cb = i < candidateBytes ? (unsigned char) c[i] : 0u;
        difference |= (unsigned) ((unsigned char) v[i] ^ cb);
    }
    return difference == 0;
}

juce::String hexToken (const std::array<uint8_t, 16>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    juce::String text;
    text.preallocateBytes (bytes.size() * 2 + 1);
    for (auto b : bytes)
    {
        // High half first: 0x3f becomes "3", then "f".
        text += juce::String::charToString ((juce::juce_wchar) digits[b >> 4]);
        text += juce::String::charToString ((juce::juce_wchar) digits[b & 0x0f]);
    }
    return text;
}

} // namespace tavelin::core::remote
