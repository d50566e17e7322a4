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
constexpr double margin = 0.18;     // letter units left and right of the text
constexpr double halfStroke = 0.08; // strokes are 0.16 units wide
constexpr double maxScale = 56.0;   // pixels per letter unit
constexpr double maxGridWidth = 1000.0;


double distanceToSegment (double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp (((px - ax) * dx + (py - ay) * dy) / std::max (0.000001, dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot (px - ax - t * dx, py - ay - t * dy);
}
} // namespace

std::shared_ptr<PreparedShape> layoutTextShape (std::u32string_view text)
{
    if (text.empty())
        return nullptr;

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

    const double w = pens.back() + glyphs.back().width + 2 * margin;
    const double scale = std::min (maxScale, maxGridWidth / w);
    const int gridWidth = std::max (8, (int) std::ceil (w * scale));
    const int gridHeight = std::max (8, (int) std::lround (1.5 * scale));

    std::vector<float> coverage ((size_t) gridWidth * (size_t) gridHeight, 0.0f);
    std::vector<size_t> near;
    for (int i = 0; i < gridWidth; ++i)
    {
        const double x = (i + 0.5) * w / gridWidth - margin;
        near.clear();
        for (size_t g = 0; g < glyphs.size(); ++g)
            if (x >= pens[g] - margin && x <= pens[g] + glyphs[g].width + margin)
                near.push_back (g);

        for (int j = 0; j < gridHeight; ++j)
        {
            const double y = (1.0 - (j + 0.5) / gridHeight) * 1.5 - 0.25;
            double d = 1000.0;
            for (const size_t g : near)
                for (int s = 0; s < glyphs[g].segmentCount; ++s)
                {
                    const auto& seg = glyphs[g].segments[(size_t) s];
                    d = std::min (d, distanceToSegment (x, y, seg.x0 + pens[g], seg.y0, seg.x1 + pens[g], seg.y1));
                }
            coverage[(size_t) j * (size_t) gridWidth + (size_t) i] = (float) std::clamp ((halfStroke - d) * scale + 0.5, 0.0, 1.0);
        }
    }

    auto shape = preparePicture (gridWidth, gridHeight, coverage);
    if (shape == nullptr)
        return nullptr;
    shape->text = utf32ToUtf8 (text);
    shape->nominalHeight = 1.5f;
    return shape;
}

} // namespace vek::visual::v1
