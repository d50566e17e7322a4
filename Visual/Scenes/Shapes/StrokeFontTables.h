#pragma once

#include "StrokeFont.h"

#include <span>

namespace vek::visual::v1
{

/** The stroke font's data as written: used to build the font and by the checks that keep it well formed. */
namespace strokefont
{
/** One row of the glyph table: code point, width in grid steps (0 to 12) and stroke text. */
struct GlyphRow
{
    char32_t codePoint;
    int widthSteps;
    const char* strokes;
};

/** One accented letter: the base code point and the kind of mark drawn on it (0 for none). */
struct Decomposition
{
    char32_t codePoint;
    char32_t base;
    int mark;
};

inline constexpr int markKinds = 14; // 0 none, 1 acute ... 13 ogonek
inline constexpr float gridStep = 1.0f / 12.0f;

std::span<const GlyphRow> glyphRows();
std::span<const Decomposition> decompositions();

/** The stroke text of mark 0 to 13, relative to its anchor; empty text for any other kind. */
const char* markStrokes (int kind);

/** The stroke text drawn instead of a base's own when base and mark together would pass 12 segments, or null. */
const char* alternateStrokes (char32_t base);

/** Parses a stroke text ("x,y x,y ; x,y x,y", integers in grid steps) into `glyph`, moved by (dx, dy) steps.
    False on a point that is not two integers joined by a comma, or on a thirteenth segment; the segments made
    so far are kept. */
bool parseStrokes (const char* text, StrokeGlyph& glyph, float dxSteps = 0, float dySteps = 0);
} // namespace strokefont

} // namespace vek::visual::v1
