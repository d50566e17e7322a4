/*
 * Pins down the stroke font's tables and the lookups built on them. The tables are compared with
 * copies written out here and with Python's Unicode data; glyphNumber, glyphByNumber and glyphFor
 * are then held to what the tables say. Stroke text and table widths count in steps, twelve to a
 * unit, while a StrokeGlyph holds units, so the tests convert with steps before comparing. An
 * accented glyph is expected to hold its base's segments first and its mark's after them.
 */
#include "ShapesTestSupport.h"

#include "Visual/Scenes/Shapes/StrokeFont.h"
#include "Visual/Scenes/Shapes/StrokeFontTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

using namespace vek::visual::v1;
namespace sf = vek::visual::v1::strokefont;

namespace
{
// The numbering is part of the text-value format: row n must hold exactly this code point.
std::vector<char32_t> expectedOrder()
{
    // Both ends of a pair are included, and the order of the pairs sets the numbers. The 26
    // capitals take 1 to 26, so the digits start at 27; 0x401 sits between 0x415 and 0x416 and
    // takes 43, and the space lands on 70. A pair put in the middle would shift every number after
    // it.
    const std::pair<char32_t, char32_t> ranges[] = {
        { 0x41, 0x5A },     { 0x30, 0x39 },     { 0x410, 0x415 },   { 0x401, 0x401 },   { 0x416, 0x42F },
        { 0x20, 0x21 },     { 0x3F, 0x3F },     { 0x2E, 0x2E },     { 0x2C, 0x2D },     { 0x27, 0x27 },
        { 0x22, 0x22 },     { 0x3A, 0x3A },     { 0x26, 0x26 },     { 0x2B, 0x2B },     { 0x23, 0x23 },
        { 0x2F, 0x2F },     { 0x2A, 0x2A },     { 0x28, 0x29 },     { 0x3D, 0x3D },     { 0x5F, 0x5F },
        { 0x40, 0x40 },     { 0x25, 0x25 },     { 0x61, 0x7A },     { 0x430, 0x435 },   { 0x451, 0x451 },
        { 0x436, 0x44F },   { 0x404, 0x404 },   { 0x454, 0x454 },   { 0x406, 0x406 },   { 0x456, 0x456 },
        { 0x407, 0x407 },   { 0x457, 0x457 },   { 0x490, 0x491 },   { 0x40E, 0x40E },   { 0x45E, 0x45E },
        { 0x49A, 0x49B },   { 0x492, 0x493 },   { 0x4A2, 0x4A3 },   { 0x4AE, 0x4B1 },   { 0x4BA, 0x4BB },
        { 0x4E8, 0x4E9 },   { 0x4D8, 0x4D9 },   { 0x4B2, 0x4B3 },   { 0xDF, 0xDF },     { 0x131, 0x131 },
        { 0xD8, 0xD8 },     { 0xF8, 0xF8 },     { 0x141, 0x142 },   { 0x3B, 0x3C },     { 0x3E, 0x3E },
        { 0x5B, 0x5B },     { 0x5D, 0x5D },     { 0x7B, 0x7B },     { 0x7D, 0x7D },     { 0x7C, 0x7C },
        { 0x7E, 0x7E },     { 0x5E, 0x5E },     { 0x60, 0x60 },     { 0x5C, 0x5C },     { 0x24, 0x24 },
        { 0x20AC, 0x20AC }, { 0xA3, 0xA3 },     { 0xA5, 0xA5 },     { 0x2116, 0x2116 }, { 0xB0, 0xB0 },
        { 0xAB, 0xAB },     { 0xBB, 0xBB },     { 0x201C, 0x201D }, { 0x2018, 0x2019 }, { 0x201E, 0x201E },
        { 0x2014, 0x2014 }, { 0x2013, 0x2013 }, { 0x2026, 0x2026 }, { 0xA9, 0xA9 },     { 0xAE, 0xAE },
        { 0x2122, 0x2122 }, { 0x2022, 0x2022 }, { 0xB7, 0xB7 },     { 0xD7, 0xD7 },     { 0xF7, 0xF7 },
        { 0xB1, 0xB1 },     { 0xBF, 0xBF },     { 0xA1, 0xA1 },     { 0x2665, 0x2665 }, { 0x2605, 0x2605 },
        { 0x266A, 0x266A }, { 0x2192, 0x2192 }, { 0x2190, 0x2191 }, { 0x2193, 0x2193 }, { 0x2713, 0x2713 },
        { 0x221E, 0x221E }, { 0xFFFD, 0xFFFD },
    };
    std::vector<char32_t> order;
    for (const auto& [first, last] : ranges)
        for (char32_t c = first; c <= last; ++c)
            order.push_back (c);
    return order;
}

// Counts by running the real parser. A parse error is reported as a test failure, but the function
// still returns the segments read up to then.
int countSegments (const char* strokes)
{
    StrokeGlyph g;
    EXPECT_TRUE (sf::parseStrokes (strokes, g)) << strokes;
    return g.segmentCount;
}

// Converts units to steps: the letter A is 8 steps wide, is stored as 8/12, and comes back as 8.
float steps (float units)
{
    return units * 12.0f;
}

// The segments a glyph gains over its base, moved back to the mark's anchor, in steps.
std::vector<std::array<float, 4>> extraSegments (const StrokeGlyph& glyph, int baseSegments)
{
    std::vector<std::array<float, 4>> out;
    // Starts after the base's segments, which works only because the mark is appended behind them.
    // The values are scaled but keep their place on the letter, so the acute on A reads 3,13 to
    // 5,15.
    for (int i = baseSegments; i < glyph.segmentCount; ++i)
    {
        const auto& s = glyph.segments[(size_t) i];
        out.push_back ({ steps (s.x0), steps (s.y0), steps (s.x1), steps (s.y1) });
    }
    return out;
}
} // namespace

TEST (StrokeFont, TableOrderAndRows)
{
    const auto rows = sf::glyphRows();
    const auto order = expectedOrder();
    // Both sizes are asserted before the loop, which uses one index for the two lists.
    ASSERT_EQ (order.size(), 230u);
    ASSERT_EQ (rows.size(), 230u);
    std::set<char32_t> seen;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE ("row " + std::to_string (i + 1));
        EXPECT_EQ (rows[i].codePoint, order[i]);
        // insert returns false in second when the code point is already in the set, so a duplicate
        // fails at its second row.
        EXPECT_TRUE (seen.insert (rows[i].codePoint).second) << "code point twice";
        EXPECT_GE (rows[i].widthSteps, 0);
        EXPECT_LE (rows[i].widthSteps, 12);

        // Every row parses and fits in 12 segments; its points stay inside the picture a text shape draws
        // (0.25 below the baseline to 1.25 above it, within the glyph's margins).
        StrokeGlyph glyph;
        EXPECT_TRUE (sf::parseStrokes (rows[i].strokes, glyph)) << rows[i].strokes;
        EXPECT_LE (glyph.segmentCount, 12);
        // Holds both ways: the space must have no segments, and every other row must have at least
        // one.
        EXPECT_EQ (glyph.segmentCount == 0, rows[i].codePoint == U' ');
        // Checks both ends of each segment, since either one can stick out.
        for (int s = 0; s < glyph.segmentCount; ++s)
            for (const auto& [x, y] : { std::pair { glyph.segments[(size_t) s].x0, glyph.segments[(size_t) s].y0 },
                                        std::pair { glyph.segments[(size_t) s].x1, glyph.segments[(size_t) s].y1 } })
            {
                // In steps, 0.25 below the baseline is -3 and 1.25 above it is 15. Sideways, a
                // point may go 2 steps past either edge of the glyph.
                EXPECT_GE (steps (y), -3.0f);
                EXPECT_LE (steps (y), 15.0f);
                EXPECT_GE (steps (x), -2.0f);
                EXPECT_LE (steps (x), (float) rows[i].widthSteps + 2.0f);
            }
    }

    // The rows given in full.
    struct Given
    {
        // Counted from 1, as in the text format, so the row is found at number - 1.
        int number;
        char32_t codePoint;
        int width;
        const char* strokes;
    };
    const Given given[] = {
        { 1, 0x41, 8, "0,0 4,12 8,0 ; 1,4 7,4" },
        { 2, 0x42, 8, "0,0 0,12 6,12 8,10 8,8 6,6 0,6 ; 6,6 8,4 8,2 6,0 0,0" },
        { 9, 0x49, 0, "0,0 0,12" },
        { 35, 0x38, 8, "8,9 0,3 0,2 2,0 6,0 8,2 8,3 0,9 0,10 2,12 6,12 8,10 8,9" },
        { 70, 0x20, 4, "" },
        { 74, 0x2C, 1, "1,2 1,1 0,0" },
        { 96, 0x67, 7, "7,8 7,-1 5,-3 1,-3 ; 7,6 5,8 2,8 0,6 0,2 2,0 5,0 7,2" },
        { 98, 0x69, 0, "0,8 0,0 ; 0,11 0,10" },
        { 190, 0x7C, 0, "0,13 0,-2" },
        { 222, 0x2605, 10, "5,12 6,8 10,8 7,5 8,1 5,3 2,1 3,5 0,8 4,8 5,12" },
        { 230, 0xFFFD, 7, "0,0 7,0 7,12 0,12 0,0 ; 0,0 7,12" },
    };
    for (const auto& g : given)
    {
        SCOPED_TRACE (g.number);
        const auto& row = rows[(size_t) g.number - 1];
        EXPECT_EQ (row.codePoint, g.codePoint);
        EXPECT_EQ (row.widthSteps, g.width);
        EXPECT_STREQ (row.strokes, g.strokes);
    }
    // Entry 3 is the digit 8. Its single line of 13 points makes 12 segments, which is exactly the
    // most a glyph can hold.
    EXPECT_EQ (countSegments (given[3].strokes), 12);
    // Index 18 is row 19. With 11 segments it has room for a mark of one segment but not of two,
    // which the test of alternate strokes depends on.
    EXPECT_EQ (countSegments (rows[18].strokes), 11) << "S";
}

TEST (StrokeFont, StrokeTextParsing)
{
    struct Case
    {
        const char* text;
        bool ok;
        // Checked after failures too, so it also fixes how much of the text is kept when parsing
        // stops.
        int segments;
    };
    // Consecutive points are joined and a semicolon lifts the pen, so the lone 2,2 between two
    // semicolons adds nothing. A failure keeps the segments already finished: 1.5,2 fails after
    // one, and a 14th point fails with 12 in place. In 1,1,2 the second point is itself malformed,
    // so nothing is kept.
    const Case cases[] = {
        { "", true, 0 },
        { "3,4", true, 0 },
        { "0,0 1,1 ; 2,2 ; 3,3 4,4", true, 2 },
        { "-2,+3 -1,-5", true, 1 },
        { "0,0 1,1;2,2 3,3", true, 2 },
        { "0,0 1", false, 0 },
        { "0,0 a,1", false, 0 },
        { "0,0 1,1 1.5,2", false, 1 },
        { "0,0 1,1,2", false, 0 },
        { "0,0 1,1 2,2 3,3 4,4 5,5 6,6 7,7 8,8 9,9 10,10 11,11 12,12", true, 12 },
        { "0,0 1,1 2,2 3,3 4,4 5,5 6,6 7,7 8,8 9,9 10,10 11,11 12,12 13,13", false, 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        StrokeGlyph g;
        EXPECT_EQ (sf::parseStrokes (c.text, g), c.ok);
        EXPECT_EQ (g.segmentCount, c.segments);
    }
    StrokeGlyph moved;
    // The last two arguments shift every point and are given in steps: 12 + 1.5 gives x 13.5 and
    // -3 + 13 gives y 10, each then divided by 12.
    ASSERT_TRUE (sf::parseStrokes ("0,0 12,-3", moved, 1.5f, 13.0f));
    EXPECT_FLOAT_EQ (moved.segments[0].x0, 1.5f / 12);
    EXPECT_FLOAT_EQ (moved.segments[0].y0, 13.0f / 12);
    EXPECT_FLOAT_EQ (moved.segments[0].x1, 13.5f / 12);
    EXPECT_FLOAT_EQ (moved.segments[0].y1, 10.0f / 12);
}

TEST (StrokeFont, Numbers)
{
    EXPECT_EQ (glyphNumber (U'A'), 1);
    EXPECT_EQ (glyphNumber (U'0'), 27);
    EXPECT_EQ (glyphNumber (U' '), 70);
    EXPECT_EQ (glyphNumber (U'g'), 96);
    EXPECT_EQ (glyphNumber (U'|'), 190);
    EXPECT_EQ (glyphNumber (0xFFFD), 230);
    // Zero means that a character has no row, not that it cannot be drawn; glyphFor can still
    // compose an accented letter.
    EXPECT_EQ (glyphNumber (0x00E9), 0) << "accented letters have no row of their own";
    EXPECT_EQ (glyphNumber (0x4E2D), 0);
    EXPECT_EQ (glyphNumber (0), 0);

    const auto rows = sf::glyphRows();
    // Goes from number to glyph to code point and back for each row, so the two lookups cannot
    // drift apart.
    for (int n = 1; n <= 230; ++n)
    {
        const auto* glyph = glyphByNumber (n);
        ASSERT_NE (glyph, nullptr);
        EXPECT_EQ (glyph->codePoint, rows[(size_t) n - 1].codePoint);
        EXPECT_EQ (glyphNumber (glyph->codePoint), n);
        EXPECT_EQ (glyphCodePoint (n), glyph->codePoint);
        // The gap after a glyph is 0.25 units, or 3 steps, whatever its width. Even a glyph of
        // width 0 therefore moves the pen on.
        EXPECT_FLOAT_EQ (glyph->advance, glyph->width + 0.25f);
    }
    // 0 and 231 lie just outside the valid numbers. They must give null and code point 0 instead
    // of reading past the table.
    for (int n : { -1, 0, 231, 1000 })
    {
        EXPECT_EQ (glyphByNumber (n), nullptr);
        EXPECT_EQ (glyphCodePoint (n), 0u);
    }
    EXPECT_FLOAT_EQ (glyphByNumber (1)->width, 8.0f / 12);
    // Two segments for the sloping sides and one for the bar.
    EXPECT_EQ (glyphByNumber (1)->segmentCount, 3);
}

TEST (StrokeFont, DecompositionTable)
{
    const auto table = sf::decompositions();
    ASSERT_EQ (table.size(), 199u);
    std::set<char32_t> seen;
    for (const auto& d : table)
    {
        SCOPED_TRACE ((int) d.codePoint);
        EXPECT_TRUE (seen.insert (d.codePoint).second) << "twice";
        // A code point may have a row or a decomposition but not both, or there would be two ways
        // to draw it.
        EXPECT_EQ (glyphNumber (d.codePoint), 0) << "also a row of its own";
        // The base is looked up by its number, so it needs a row of its own; a decomposition
        // cannot rest on another one.
        EXPECT_GT (glyphNumber (d.base), 0) << "base without a row";
        // Mark 0 adds nothing and copies the base, so it is a valid value here.
        EXPECT_GE (d.mark, 0);
        EXPECT_LT (d.mark, sf::markKinds);
    }

    // The letters drawn on something other than their canonical decomposition.
    const std::set<char32_t> special = { 0xEC,   0xED,   0xEE,   0xEF,   0x129,  0x12B,  0x12D,  0x123,  0x218,
                                         0x219,  0x21A,  0x21B,  0x405,  0x455,  0x408,  0x458,  0xA0,   0x2007,
                                         0x2009, 0x202F, 0x2010, 0x2011, 0x2212, 0x2012, 0x2015, 0x201A, 0x2032,
                                         0x2033, 0xB4,   0x2764, 0x2661, 0x2606, 0x266B, 0x2714 };
    // These 34 and the 165 that Python checks make up the table's 199 rows. A row added to the
    // table changes at least two of the three numbers.
    ASSERT_EQ (special.size(), 34u);

    // Every other row must be the letter's canonical decomposition; python3 holds the Unicode data.
    if (! tavelin::test::haveTool ("python3"))
        GTEST_SKIP() << "python3 is not installed";
    juce::String codes;
    for (const auto& d : table)
        if (special.count (d.codePoint) == 0)
            codes << juce::String::toHexString ((int) d.codePoint) << " ";
    // Prints one line per code point: the code in hex, then the base and the mark's number in
    // decimal. For c1 that is "c1 65 1". The order of the marks list must match the font's mark
    // numbers, which start at 1 because 0 means no mark. Anything that is not a base plus one
    // listed mark prints -1 twice, which no table row can equal.
    const char* script =
        "import sys, unicodedata\n"
        "marks = [0x301, 0x300, 0x302, 0x30C, 0x308, 0x303, 0x30A, 0x306, 0x304, 0x307, 0x30B, 0x327, 0x328]\n"
        "for c in sys.argv[1].split():\n"
        "    parts = unicodedata.decomposition(chr(int(c, 16))).split()\n"
        "    ok = len(parts) == 2 and int(parts[1], 16) in marks\n"
        "    print(c, int(parts[0], 16) if ok else -1, marks.index(int(parts[1], 16)) + 1 if ok else -1)\n";
    juce::String out;
    ASSERT_EQ (tavelin::test::runTool ({ "python3", "-c", script, codes }, &out), 0) << out;
    const auto lines = juce::StringArray::fromLines (out.trim());
    // Also fails if a code in the special list is missing from the table, because fewer rows would
    // then be left out.
    ASSERT_EQ (lines.size(), 165);
    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        const auto codePoint = (char32_t) fields[0].getHexValue32();
        const auto row =
            std::find_if (table.begin(), table.end(), [&] (const auto& d) { return d.codePoint == codePoint; });
        // Has to hold before the row is dereferenced below.
        ASSERT_NE (row, table.end());
        EXPECT_EQ ((int) row->base, fields[1].getIntValue()) << line;
        EXPECT_EQ (row->mark, fields[2].getIntValue()) << line;
    }
}

TEST (StrokeFont, AccentedLetters)
{
    // The mark's anchor: above the middle at 13 steps on tall letters, 10 on short ones.
    struct Case
    {
        const char* name;
        char32_t codePoint;
        char32_t drawnOn;
        // Each entry is x0, y0, x1, y1, placed where the mark must end up on the letter.
        std::vector<std::array<float, 4>> mark; // in steps
    };
    // A is 8 wide, so its middle is 4, and an acute running from -1,0 to 1,2 lands on 3,13 to
    // 5,15. The dotless i has width 0, which puts the same mark at -1,10 to 1,12. The d counts as
    // tall because of its ascender, and the cedilla and the ogonek start on the baseline instead.
    const Case cases[] = {
        { "A acute", 0xC1, U'A', { { 3, 13, 5, 15 } } },
        { "a acute", 0xE1, U'a', { { 2.5f, 10, 4.5f, 12 } } },
        { "C cedilla", 0xC7, U'C', { { 4, 0, 5, -1 }, { 5, -1, 4, -2 }, { 4, -2, 3, -2 } } },
        { "a ogonek", 0x105, U'a', { { 6, 0, 5, -1 }, { 5, -1, 6, -2 }, { 6, -2, 7, -2 } } },
        { "i acute on the dotless i", 0xED, 0x131, { { -1, 10, 1, 12 } } },
        { "g cedilla drawn as an acute above", 0x123, U'g', { { 2.5f, 10, 4.5f, 12 } } },
        { "d caron above the ascender", 0x10F, U'd', { { 1.5f, 15, 3.5f, 13 }, { 3.5f, 13, 5.5f, 15 } } },
        { "Cyrillic ie grave", 0x400, 0x415, { { 2.5f, 15, 4.5f, 13 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto glyph = glyphFor (c.codePoint);
        const auto* base = glyphByNumber (glyphNumber (c.drawnOn));
        ASSERT_NE (base, nullptr);
        EXPECT_EQ (glyph.codePoint, c.codePoint);
        // A mark changes neither width nor advance, so accented text takes the same room as plain
        // text.
        EXPECT_EQ (glyph.width, base->width);
        EXPECT_EQ (glyph.advance, base->advance);
        // Asserted because the loop further down uses one index for the glyph's extra segments and
        // the expected ones.
        ASSERT_EQ (glyph.segmentCount, base->segmentCount + (int) c.mark.size());
        for (int i = 0; i < base->segmentCount; ++i)
            EXPECT_EQ (glyph.segments[(size_t) i].y1, base->segments[(size_t) i].y1);
        const auto extra = extraSegments (glyph, base->segmentCount);
        // Dividing by 12 and multiplying back rounds slightly, hence the small tolerance.
        for (size_t i = 0; i < extra.size(); ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR (extra[i][(size_t) k], c.mark[i][(size_t) k], 1e-4) << "segment " << i << " value " << k;
    }

    // No dot under the accent of í: nothing between 9 and 10 steps, where the i's dot would start.
    const auto iAcute = glyphFor (0xED);
    for (int i = 0; i < iAcute.segmentCount; ++i)
        EXPECT_FALSE (steps (iAcute.segments[(size_t) i].y0) > 9.5f && steps (iAcute.segments[(size_t) i].y0) < 10.5f
                      && steps (iAcute.segments[(size_t) i].x0) == 0.0f
                      && steps (iAcute.segments[(size_t) i].x1) == 0.0f);
}

// A glyph holds at most 12 segments. When the base and its mark need more, glyphFor must use the
// simpler strokes from alternateStrokes for the base; when they fit, it must keep the normal ones.
TEST (StrokeFont, AlternateStrokesWhenTheMarkDoesNotFit)
{
    struct Case
    {
        const char* name;
        char32_t codePoint, base;
        int segments;
        bool alternate;
    };
    const Case cases[] = {
        { "S caron: 11 + 2 is too many, alternate 9 + 2", 0x160, U'S', 11, true },
        { "S acute fits", 0x15A, U'S', 12, false },
        { "S comma below: alternate 9 + 3", 0x218, U'S', 12, true },
        { "s cedilla: alternate 9 + 3", 0x15F, U's', 12, true },
        { "g breve: 10 + 3, alternate 8 + 3", 0x11F, U'g', 11, true },
        { "g circumflex fits", 0x11D, U'g', 12, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto glyph = glyphFor (c.codePoint);
        EXPECT_EQ (glyph.segmentCount, c.segments);
        StrokeGlyph alternate;
        ASSERT_TRUE (sf::parseStrokes (sf::alternateStrokes (c.base), alternate));
        // Compares just the leading segments, as the mark follows them. Exact equality is meant to
        // work here because both sides come from the same stroke text, parsed without an offset.
        const bool usesAlternate =
            std::equal (alternate.segments.begin(), alternate.segments.begin() + alternate.segmentCount,
                        glyph.segments.begin(), [] (const StrokeSegment& a, const StrokeSegment& b) {
                            return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
                        });
        EXPECT_EQ (usesAlternate, c.alternate);
    }

    // Every accented letter keeps its mark: none is left with only its base.
    for (const auto& d : sf::decompositions())
    {
        const auto glyph = glyphFor (d.codePoint);
        // The expected totals are worked out from the tables, so new letters are covered without
        // adding cases.
        const int markSegments = countSegments (sf::markStrokes (d.mark));
        const int baseSegments = glyphByNumber (glyphNumber (d.base))->segmentCount;
        // Null when the base has no simpler form, so it is tested before its segments are counted.
        const char* alternate = sf::alternateStrokes (d.base);
        const bool own = glyph.segmentCount == baseSegments + markSegments;
        const bool alt = alternate != nullptr && glyph.segmentCount == countSegments (alternate) + markSegments;
        EXPECT_TRUE (own || alt) << std::hex << (int) d.codePoint;
    }
}

TEST (StrokeFont, UnknownCharactersGetTheBox)
{
    const auto* box = glyphByNumber (230);
    // Covers an ordinary character without a row, a control character, one beyond 16 bits, a value
    // past the last Unicode code point (0x10FFFF) and a lone surrogate.
    for (const char32_t c :
         { (char32_t) 0x4E2D, (char32_t) U'\n', (char32_t) 0x1F600, (char32_t) 0x110000, (char32_t) 0xD800 })
    {
        SCOPED_TRACE ((int) c);
        const auto glyph = glyphFor (c);
        // The glyph keeps the code point that was asked for and does not turn into 0xFFFD; only
        // the strokes and the width are the box's.
        EXPECT_EQ (glyph.codePoint, c);
        EXPECT_EQ (glyph.segmentCount, box->segmentCount);
        EXPECT_EQ (glyph.width, box->width);
    }
    // Mark 0 copies the base as it is.
    const auto nbsp = glyphFor (0xA0);
    EXPECT_EQ (nbsp.codePoint, 0xA0u);
    EXPECT_EQ (nbsp.segmentCount, 0);
    // The space is 4 steps wide and the gap adds 3, which makes 7.
    EXPECT_FLOAT_EQ (nbsp.advance, 7.0f / 12);
    EXPECT_EQ (glyphFor (0x2212).segmentCount, glyphFor (U'-').segmentCount);
}

TEST (StrokeFont, FirstUseFromManyThreads)
{
    std::vector<std::thread> threads;
    // Atomic because the threads raise it at the same time.
    std::atomic<int> good { 0 };
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([&] {
            // Each thread uses a plain lookup, a composed letter and a lookup by number, and only
            // counts its success; the one check runs on the main thread. The composed letter is S
            // with caron, 9 alternate segments plus 2.
            if (glyphNumber (U'A') == 1 && glyphFor (0x160).segmentCount == 11 && glyphByNumber (230) != nullptr)
                ++good;
        });
    // All threads must finish before the count is read, and before it goes out of scope, since
    // they hold a reference to it.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (good.load(), 6);
}
