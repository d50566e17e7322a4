/*
 * Checks and orders dotted version texts. Both jobs split the text with splitAtDots, but only
 * isValidVersion refuses malformed input; compareVersions reads whatever digits each part begins
 * with. isNewerVersion joins the two and validates the candidate alone.
 */
#include "VersionText.h"

namespace tavelin::core
{

namespace
{
// Four parts of six digits and three dots make 27 characters.
constexpr int maxVersionLength = 27;
constexpr int maxVersionParts = 4;
constexpr int maxPartLength = 6;

juce::StringArray splitAtDots (const juce::String& text)
{
    // addTokens keeps empty pieces, which is what makes "1..2" invalid
    juce::StringArray parts;
    parts.addTokens (text, ".", "");
    return parts;
}

int64_t partValue (const juce::StringArray& parts, int index)
{
    // A missing part reads as 0, which makes 1.5 and 1.5.0 equal.
    if (index >= parts.size())
        return 0;
    // parts of valid texts have at most 6 digits; the cap keeps unvalidated input from overflowing
    int64_t value = 0;
    for (auto c : parts[index])
    {
        if (c < '0' || c > '9')
            break;
        value = juce::jmin<int64_t> (value * 10 + (c - '0'), (int64_t) 1 << 60);
    }
    return value;
}
} // namespace

bool isValidVersion (const juce::String& text)
{
    if (text.isEmpty() || text.length() > maxVersionLength || ! text.containsOnly ("0123456789."))
        return false;
    const auto parts = splitAtDots (text);
    if (parts.size() > maxVersionParts)
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > maxPartLength)
            return false;
    return true;
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto pa = splitAtDots (a);
    const auto pb = splitAtDots (b);
    const int count = juce::jmax (pa.size(), pb.size());
    // The first differing part decides, as a number: for 1.10 and 1.9 the first parts tie, then 10
    // is above 9, so the result is 1, where a text comparison would say the opposite.
    for (int i = 0; i < count; ++i)
    {
        const auto x = partValue (pa, i);
        const auto y = partValue (pb, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool isNewerVersion (const juce::String& candidate, const juce::String& reference)
{
    return isValidVersion (candidate) && compareVersions (candidate, reference) > 0;
}

} // namespace tavelin::core
