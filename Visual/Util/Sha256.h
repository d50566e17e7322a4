#pragma once

#include <string>
#include <string_view>

namespace vek::visual::v1
{

/** SHA-256 (FIPS 180-4) of bytes as 64 lowercase hexadecimal digits. Any thread. */
std::string sha256Hex (std::string_view bytes);

} // namespace vek::visual::v1
