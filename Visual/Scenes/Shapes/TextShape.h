#pragma once

#include "PreparedShape.h"

#include <memory>
#include <string_view>
#include <vector>

namespace vek::visual::v1
{

/** Most characters of a text that are laid out; the rest are kept in the shape's text only. */
inline constexpr int maxTextShapeGlyphs = 16;

/** The coverage grid of a laid-out text: cells of pitchX by pitchY letter units, rows from the top. It spans the
    line box (0.18 units beside the text, 0.25 below the baseline to 1.25 above it) and grows by whole cells
    wherever a stroke with its soft edge would reach out of it, so every glyph is drawn whole. */
struct StrokeTextGrid
{
    int width = 0, height = 0;
    std::vector<float> coverage; // 0 to 1, width x height
    double pixelsPerUnit = 0;
    double left = 0, top = 0; // letter units at the grid's outer edges
    double pitchX = 0, pitchY = 0;
    int boxRows = 0; // rows of the line box alone (1.5 units)
};

/** Lays out the first 16 code points at up to maxPixelsPerUnit (fewer when the text would pass 1000 cells across).
    An empty grid for an empty text. Any thread. */
StrokeTextGrid drawTextStrokes (std::u32string_view text, double maxPixelsPerUnit);

/** Lays a text out in the stroke font and makes it a white shape 1.5 letter units high (0.25 below the baseline
    to 1.25 above it; taller by whole rows where marks or descenders reach out, with nominalHeight to match), strokes 0.16 units wide with a soft one-pixel edge. The shape's `text` is the UTF-8 form of
    the whole text. Null for an empty text. Any thread. */
std::shared_ptr<PreparedShape> layoutTextShape (std::u32string_view text);

} // namespace vek::visual::v1
