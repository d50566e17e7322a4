#pragma once

#include "PreparedShape.h"

#include <memory>
#include <string_view>

namespace vek::visual::v1
{

/** Most characters of a text that are laid out; the rest are kept in the shape's text only. */
inline constexpr int maxTextShapeGlyphs = 16;

/** Lays a text out in the stroke font and makes it a white shape 1.5 letter units high (0.25 below the baseline
    to 1.25 above it), strokes 0.16 units wide with a soft one-pixel edge. The shape's `text` is the UTF-8 form of
    the whole text. Null for an empty text. Any thread. */
std::shared_ptr<PreparedShape> layoutTextShape (std::u32string_view text);

} // namespace vek::visual::v1
