#pragma once

#include <string_view>

namespace vek::visual::v1
{

/** GLSL text in front of every program stage after the defines: the std140 "VekFrame" block (2720 bytes,
    uniform-buffer binding 0) and the prelude's globals. */
std::string_view framePreludeText();

} // namespace vek::visual::v1
