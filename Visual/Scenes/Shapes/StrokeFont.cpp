/*
 * Builds a stroke font from text tables on first use and looks up glyphs by code point or by
 * number. Font parses each table row once and is read-only afterwards, so lookups share it without
 * a lock. glyphFor composes accented letters on each call from a base row and a mark, and falls
 * back to a box.
 */
#include "StrokeFont.h"

#include "StrokeFontTables.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace vek::visual::v1
{

using namespace strokefont;

bool StrokeGlyph::add (const StrokeSegment& segment)
{
    if (segmentCount >= maxSegments)
        return false;
    segments[(size_t) segmentCount++] = segment;
    return true;
}

// Starts from 0, so a glyph that lies wholly below the baseline also gives 0.
float StrokeGlyph::top() const
{
    float highest = 0;
    for (int i = 0; i < segmentCount; ++i)
        highest = std::max ({ highest, segments[(size_t) i].y0, segments[(size_t) i].y1 });
    return highest;
}

namespace
{
constexpr char32_t replacementCharacter = 0xFFFD;

struct Font
{
    std::vector<StrokeGlyph> glyphs; // index = glyph number - 1
    std::unordered_map<char32_t, int> numbers;
    std::unordered_map<char32_t, Decomposition> accented;

    Font()
    {
        const auto table = glyphRows();
        glyphs.reserve (table.size());
        for (const auto& row : table)
        {
            StrokeGlyph glyph;
            glyph.codePoint = row.codePoint;
            glyph.width = (float) row.widthSteps * gridStep;
            // Three grid steps are the quarter unit between glyphs: a width of 8 steps gives an
            // advance of 11/12.
            glyph.advance = glyph.width + 3 * gridStep;
            parseStrokes (row.strokes, glyph); // the table's own checks keep every row within 12 segments
            glyphs.push_back (glyph);
            // The size after push_back is the 1-based number. If a code point came twice, emplace
            // would keep the first.
            numbers.emplace (row.codePoint, (int) glyphs.size());
        }
        for (const auto& d : decompositions())
            accented.emplace (d.codePoint, d);
    }
};

const Font& font()
{
    static const Font instance; // built once, thread-safe
    return instance;
}

// Adds the mark to a copy of `base`; false when the glyph would pass 12 segments.
bool withMark (const StrokeGlyph& base, const char* strokes, int mark, StrokeGlyph& result)
{
    // Anchors are in grid steps: mark 13 sits one step in from the right edge on the baseline,
    // mark 12 at the centre of the baseline, the others centred above the letter. A top of 12
    // steps puts them at 13, a top of 7 at 10.
    const float widthSteps = base.width * 12.0f;
    float ax = widthSteps / 2, ay = 0;
    if (mark == 13)
        ax = widthSteps - 1;
    else if (mark != 12)
        ay = base.top() * 12.0f > 9.5f ? 13.0f : 10.0f;

    result = base;
    // Drops the base's segments but keeps its width and advance, because the strokes passed in may
    // be the alternate ones.
    result.segmentCount = 0;
    return parseStrokes (strokes, result) && parseStrokes (markStrokes (mark), result, ax, ay);
}
} // namespace

int glyphNumber (char32_t codePoint)
{
    const auto& numbers = font().numbers;
    const auto found = numbers.find (codePoint);
    return found != numbers.end() ? found->second : 0;
}

char32_t glyphCodePoint (int number)
{
    const auto* glyph = glyphByNumber (number);
    return glyph != nullptr ? glyph->codePoint : 0;
}

const StrokeGlyph* glyphByNumber (int number)
{
    const auto& glyphs = font().glyphs;
    if (number < 1 || number > (int) glyphs.size())
        return nullptr;
    return &glyphs[(size_t) number - 1];
}

StrokeGlyph glyphFor (char32_t codePoint)
{
    const auto& f = font();
    if (const int number = glyphNumber (codePoint); number > 0)
        return f.glyphs[(size_t) number - 1];

    if (const auto found = f.accented.find (codePoint); found != f.accented.end())
    {
        const auto& d = found->second;
        if (const int baseNumber = glyphNumber (d.base); baseNumber > 0)
        {
            const auto& base = f.glyphs[(size_t) baseNumber - 1];
            // Glyphs were built in table order, so the same index finds the stroke text.
            const char* own = glyphRows()[(size_t) baseNumber - 1].strokes;
            StrokeGlyph glyph = base;
            glyph.codePoint = codePoint;
            if (d.mark == 0)
                return glyph;

            // A failed withMark leaves a partly filled result, so it works on this separate glyph.
            // If both stroke texts are too long, the plain base letter remains.
            StrokeGlyph marked;
            if (withMark (base, own, d.mark, marked))
                glyph = marked;
            else if (const char* alternate = alternateStrokes (d.base);
                     alternate != nullptr && withMark (base, alternate, d.mark, marked))
                glyph = marked;
            // Copying marked brought back the base's code point, so it is set again.
            glyph.codePoint = codePoint;
            return glyph;
        }
    }

    // Relies on the table having a row for U+FFFD, since its number minus one is the index.
    StrokeGlyph box = f.glyphs[(size_t) glyphNumber (replacementCharacter) - 1];
    box.codePoint = codePoint;
    return box;
}

} // namespace vek::visual::v1
