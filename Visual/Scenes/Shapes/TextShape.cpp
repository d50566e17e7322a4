/*
 * Draws a text as soft-edged strokes on a grid of cells and turns that into a shape.
 * drawTextStrokes places the glyphs along a baseline, chooses a scale, sizes the grid to hold the
 * line box and any ink outside it, then sets each cell from its distance to the nearest stroke.
 * layoutTextShape runs this first, passes the coverage to preparePicture, and adds the text and
 * the nominal height to the shape it gets back.
 */
#include "TextShape.h"
#include "Visual/Scenes/Files/SceneText.h"

#include "PicturePreparation.h"
#include "StrokeFont.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek::visual::v1
{

namespace
{
constexpr double margin = 0.18; // letter units left and right of the text
constexpr double halfStroke = 0.08; // strokes are 0.16 units wide
constexpr double maxScale = 56.0; // pixels per letter unit
// Limits the line box only; columns added for overhanging ink come on top.
constexpr double maxGridWidth = 1000.0;

double distanceToSegment (double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    // Clamping t to 0..1 gives strokes round ends. The floor on the squared length avoids 0/0 when
    // both ends coincide, so such a segment draws a dot.
    const double t = std::clamp (((px - ax) * dx + (py - ay) * dy) / std::max (0.000001, dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot (px - ax - t * dx, py - ay - t * dy);
}
} // namespace

StrokeTextGrid drawTextStrokes (std::u32string_view text, double maxPixelsPerUnit)
{
    StrokeTextGrid grid;

    if (text.empty())
        return grid;

    const size_t count = std::min (text.size(), (size_t) maxTextShapeGlyphs);
    std::vector<StrokeGlyph> glyphs;
    std::vector<double> pens;
    double pen = 0;
    for (size_t i = 0; i < count; ++i)
    {
        glyphs.push_back (glyphFor (text[i]));
        pens.push_back (pen);
        pen += glyphs.back().advance;
    }

    // The last glyph counts with its width, not its advance, so no letter spacing trails the text.
    const double w = pens.back() + glyphs.back().width + 2 * margin;
    // A text 25 units wide gets min (56, 1000 / 25) = 40 pixels per unit.
    const double scale = std::min (maxPixelsPerUnit, maxGridWidth / w);
    const int boxWidth = std::max (8, (int) std::ceil (w * scale));
    const int boxHeight = std::max (8, (int) std::lround (1.5 * scale));
    // The box was rounded to whole cells, so the pitches are taken back from it and may differ
    // slightly from 1 / scale.
    const double pitchX = w / boxWidth, pitchY = 1.5 / boxHeight;

    // Beyond this distance from a stroke a cell stays dark: half the stroke and the soft edge.
    const double reach = halfStroke + 0.5 / scale + 1e-9;

    // Each glyph's ink, grown by the reach: marks and descenders may stand out of the line box and of the
    // glyph's own span, so the grid grows by whole cells until every stroke is drawn whole.
    struct Ink
    {
        double left, right, bottom, top;
    };
    std::vector<Ink> inks (glyphs.size(), Ink { 0, 0, 0, 0 });
    // These start at the centres of the outermost box cells, not at the box edges, because
    // coverage is sampled at cell centres.
    double left = -margin + pitchX / 2, right = w - margin - pitchX / 2, bottom = -0.25 + pitchY / 2,
           top = 1.25 - pitchY / 2;
    for (size_t g = 0; g < glyphs.size(); ++g)
    {
        auto& ink = inks[g];
        // An inverted range, so the first segment replaces all four bounds. A glyph without
        // segments keeps it and is skipped by the segmentCount tests.
        ink = { 1e9, -1e9, 1e9, -1e9 };
        for (int k = 0; k < glyphs[g].segmentCount; ++k)
        {
            const auto& seg = glyphs[g].segments[(size_t) k];
            ink.left = std::min ({ ink.left, pens[g] + seg.x0 - reach, pens[g] + seg.x1 - reach });
            ink.right = std::max ({ ink.right, pens[g] + seg.x0 + reach, pens[g] + seg.x1 + reach });
            ink.bottom = std::min ({ ink.bottom, (double) seg.y0 - reach, (double) seg.y1 - reach });
            ink.top = std::max ({ ink.top, (double) seg.y0 + reach, (double) seg.y1 + reach });
        }
        if (glyphs[g].segmentCount > 0)
        {
            left = std::min (left, ink.left);
            right = std::max (right, ink.right);
            bottom = std::min (bottom, ink.bottom);
            top = std::max (top, ink.top);
        }
    }
    // Rounds up to whole cells: an overhang of 0.05 at a pitch of 0.02 adds 3.
    const auto cellsFor = [] (double overhang, double pitch) {
        return overhang > 0 ? (int) std::ceil (overhang / pitch) : 0;
    };
    const int extraLeft = cellsFor ((-margin + pitchX / 2) - left, pitchX);
    const int extraRight = cellsFor (right - (w - margin - pitchX / 2), pitchX);
    const int extraBottom = cellsFor ((-0.25 + pitchY / 2) - bottom, pitchY);
    const int extraTop = cellsFor (top - (1.25 - pitchY / 2), pitchY);

    grid.width = boxWidth + extraLeft + extraRight;
    grid.height = boxHeight + extraBottom + extraTop;
    grid.pixelsPerUnit = scale;
    // Moving the edge by whole pitches leaves the cells of the line box where they were.
    grid.left = -margin - extraLeft * pitchX;
    grid.top = 1.25 + extraTop * pitchY;
    grid.pitchX = pitchX;
    grid.pitchY = pitchY;
    // layoutTextShape needs this to scale the height: 84 box rows plus 7 added ones give 1.5 * 91
    // / 84 = 1.625 units.
    grid.boxRows = boxHeight;
    grid.coverage.assign ((size_t) grid.width * (size_t) grid.height, 0.0f);

    // Glyphs whose grown ink covers the current column. The others could only add zero coverage,
    // so leaving them out saves time without changing the result.
    std::vector<size_t> near;
    for (int i = 0; i < grid.width; ++i)
    {
        const double x = grid.left + (i + 0.5) * pitchX;
        near.clear();
        for (size_t g = 0; g < glyphs.size(); ++g)
            if (glyphs[g].segmentCount > 0 && x >= inks[g].left && x <= inks[g].right)
                near.push_back (g);
        if (near.empty())
            continue;

        for (int j = 0; j < grid.height; ++j)
        {
            const double y = grid.top - (j + 0.5) * pitchY;
            double d = 1000.0;
            for (const size_t g : near)
                for (int s = 0; s < glyphs[g].segmentCount; ++s)
                {
                    const auto& seg = glyphs[g].segments[(size_t) s];
                    // Taking the nearest stroke, not a sum, keeps crossings and joints from
                    // getting a doubled soft edge.
                    d = std::min (d, distanceToSegment (x, y, seg.x0 + pens[g], seg.y0, seg.x1 + pens[g], seg.y1));
                }
            // Coverage is 0.5 exactly on the stroke's edge and runs from 1 to 0 over one pixel: at
            // scale 56, from a distance of about 0.071 to 0.089.
            grid.coverage[(size_t) j * (size_t) grid.width + (size_t) i] =
                (float) std::clamp ((halfStroke - d) * scale + 0.5, 0.0, 1.0);
        }
    }
    return grid;
}

std::shared_ptr<PreparedShape> layoutTextShape (std::u32string_view text)
{
    if (text.empty())
        return nullptr;

    const auto grid = drawTextStrokes (text, maxScale);
    auto shape = preparePicture (grid.width, grid.height, grid.coverage);
    if (shape == nullptr)
        return nullptr;
    shape->text = utf32ToUtf8 (text);
    // The rows keep their height in letter units, so a grid grown for marks or descenders is placed taller.
    shape->nominalHeight = (float) (1.5 * grid.height / grid.boxRows);
    return shape;
}

} // namespace vek::visual::v1
