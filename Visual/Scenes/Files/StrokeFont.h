#pragma once

namespace vek::visual::v1
{

/** Number of rows of the stroke font's glyph table. */
inline constexpr int strokeGlyphCount = 230;

/** The 1-based glyph number of the table row for codePoint, or 0 when it has no row of its own.

    Glyph numbers are written into the float form of text inputs, so the table order never changes.
    Any thread; the lookup table is built once on first use. */
int glyphNumber (char32_t codePoint);

/** The code point of glyph number 1 to 230, or 0 for any other number. */
char32_t glyphCodePoint (int number);

} // namespace vek::visual::v1
