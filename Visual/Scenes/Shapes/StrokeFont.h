#pragma once

#include <array>

namespace vek::visual::v1
{

/** One straight stroke, in letter units (1 = the height of a capital letter). */
struct StrokeSegment
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

/** One glyph of the engine's single-stroke font: at most 12 straight segments on a grid of twelfths of a letter
    unit, x from the glyph's left edge, y up from the baseline (descenders go below 0). */
struct StrokeGlyph
{
    static constexpr int maxSegments = 12;

    char32_t codePoint = 0;
    float width = 0; // letter units
    float advance = 0; // width + 0.25: glyphs stand a quarter unit apart
    std::array<StrokeSegment, maxSegments> segments {};
    int segmentCount = 0;

    /** Appends a segment; false (and nothing added) when the glyph already holds maxSegments. */
    bool add (const StrokeSegment& segment);

    /** The highest y of any segment end, 0 without segments. */
    float top() const;
};

/** Number of rows of the stroke font's glyph table. */
inline constexpr int strokeGlyphCount = 230;

/** The 1-based glyph number of the table row for codePoint, or 0 when it has no row of its own.

    Glyph numbers are written into the float form of text inputs, so the table order never changes.
    Any thread; the tables are built once on first use. */
int glyphNumber (char32_t codePoint);

/** The code point of glyph number 1 to 230, or 0 for any other number. */
char32_t glyphCodePoint (int number);

/** The table's glyph for numbers 1 to 230, null for any other number. The glyph lives as long as the process. */
const StrokeGlyph* glyphByNumber (int number);

/** A glyph for any code point: its own row, else a base letter with its mark (accented letters), else the
    replacement box (U+FFFD) carrying the requested code point. */
StrokeGlyph glyphFor (char32_t codePoint);

} // namespace vek::visual::v1
