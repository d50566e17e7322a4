#pragma once

#include <cstdint>
#include <string>

namespace vek::visual::v1
{

/** The result record of a scene-file parse: the one fault that stops it, or one warning.

    Code 0 is a warning (the parse goes on); codes 1 to 16 are faults. Line and column are 1-based
    and point at the value or token concerned; the column counts bytes. The message is English.
*/
struct SceneParseError
{
    std::uint8_t code = 0;
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::string message;
};

} // namespace vek::visual::v1
