#pragma once

#include <string_view>

namespace vek::visual::v1
{

/** Converts the whole of text as the C library does in the "C" locale, whatever the process locale
    is (so "." is always the decimal point and "0x" starts a hexadecimal number). True only when every
    byte is consumed and the value is finite; false for an empty text. */
bool readWholeCNumber (std::string_view text, double& value);

} // namespace vek::visual::v1
