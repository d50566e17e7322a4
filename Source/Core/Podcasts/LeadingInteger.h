#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

namespace tavelin::core
{

/** Leading blanks, an optional sign, then digits up to the first other character; 0 without digits. A value past
    the int64 range stays at its end instead of wrapping. Pure, any thread. */
inline int64_t leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = p.getAndAdvance() == '-';
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const int digit = (int) (*p - '0');
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace tavelin::core
