#pragma once

#include <limits>
#include <string_view>

namespace vek::visual::v1
{

/** Converts the whole of text as the C library does in the "C" locale, whatever the process locale
    is (so "." is always the decimal point and "0x" starts a hexadecimal number). True only when every
    byte is consumed and the value is finite; false for an empty text. */
bool readWholeCNumber (std::string_view text, double& value);

/** The float nearest to value, or an infinity of its sign beyond the float range (where a plain conversion
    would be undefined). */
inline float narrowToFloat (double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    constexpr float infinity = std::numeric_limits<float>::infinity();

    if (value > largest)
        return infinity;

    if (value < -largest)
        return -infinity;

    return static_cast<float> (value);
}

} // namespace vek::visual::v1
