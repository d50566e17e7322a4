/*
 * Decodes bytes of unknown encoding into text. Valid UTF-8 is taken as such; otherwise each byte
 * becomes one character, read as Windows-1251 Cyrillic or as Latin-1, depending on the share of
 * high bytes.
 */
#include "StationText.h"

#include "Source/Core/Files/LongPath.h"

#include <vector>

namespace tavelin::core
{

juce::String decodeStationText (const char* bytes, int count)
{
    if (bytes == nullptr || count <= 0)
        return {};
    while (count > 0 && bytes[count - 1] == 0)
        --count;
    if (count == 0)
        return {};
    if (isValidUtf8 (bytes, count))
        return juce::String::fromUTF8 (bytes, count);

    const auto* b = reinterpret_cast<const uint8_t*> (bytes);
    int high = 0;
    for (int i = 0; i < count; ++i)
        if (b[i] >= 0xc0)
            ++high;
    // At least a third must be high: 3 of 9 bytes count as Cyrillic, while "Café" with 1 of 4 does
    // not.
    const bool cyrillic = (int64_t) high * 3 >= count;

    std::vector<juce::juce_wchar> points;
    points.reserve ((size_t) count + 1);
    for (int i = 0; i < count; ++i)
    {
        juce::juce_wchar c = b[i];
        if (cyrillic)
        {
            if (c >= 0xc0)
                c += 848; // 0xC0 ... 0xFF are U+0410 ... U+044F
            else if (c == 0xa8)
                c = 0x401;
            else if (c == 0xb8)
                c = 0x451;
        }
        points.push_back (c);
    }
    // The String constructor reads up to this zero.
    points.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (points.data()));
}

} // namespace tavelin::core
