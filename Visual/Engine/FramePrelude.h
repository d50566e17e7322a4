#pragma once

#include <string_view>

namespace vek::visual::v1
{

/** GLSL text in front of every program stage after the defines: the std140 "VekFrame" block (2720 bytes,
    uniform-buffer binding 0, filled by FrameBlock), the prelude's globals and its "vek_" helpers; the helpers
    that read gl_FragCoord stand inside a VEK_FRAGMENT test. */
std::string_view framePreludeText();

} // namespace vek::visual::v1
