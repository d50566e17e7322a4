#include "ShapesTestSupport.h"

#include "Tests/Support/BuildPaths.h"
#include "Visual/Scenes/Shapes/StrokeFont.h"
#include "Visual/Scenes/Shapes/StrokeFontTables.h"
#include "Visual/Scenes/Shapes/TextShape.h"

#include <gtest/gtest.h>

using namespace vek::visual::v1;

namespace
{
// Alpha at grid column i, row j from the top (the pixels hold the bottom row first).
int alphaAt (const PreparedShape& s, int i, int j)
{
    return s.pixels[((size_t) (s.height - 1 - j) * (size_t) s.width + (size_t) i) * 4 + 3];
}

// The grid cell nearest to a point in letter units (x from the pen origin, y up from the baseline).
std::pair<int, int> cellAt (const PreparedShape& s, double layoutWidth, double x, double y)
{
    const int i = (int) std::floor ((x + 0.18) / layoutWidth * s.width);
    const int j = (int) std::floor ((1.25 - y) / 1.5 * s.height);
    return { i, j };
}
} // namespace

TEST (TextShape, SingleLetter)
{
    const auto shape = layoutTextShape (U"A");
    ASSERT_NE (shape, nullptr);
    EXPECT_EQ (shape->width, 58); // W = 8/12 + 0.36 at 56 pixels per unit
    EXPECT_EQ (shape->height, 84); // 1.5 x 56
    EXPECT_EQ (shape->text, "A");
    EXPECT_EQ (shape->nominalHeight, 1.5f);
    EXPECT_EQ (shape->pointCount, 65536);
    EXPECT_EQ (shape->pixels.size(), 58u * 84u * 4u);
    for (size_t i = 0; i < shape->pixels.size(); i += 4)
        ASSERT_EQ (shape->pixels[i] & shape->pixels[i + 1] & shape->pixels[i + 2], 255) << "text shapes are white";

    // On the apex and the bar the strokes are fully lit; the space inside the triangle and the corners are not.
    const double w = 8.0 / 12 + 0.36;
    const auto [ai, aj] = cellAt (*shape, w, 4.0 / 12, 11.0 / 12);
    EXPECT_EQ (alphaAt (*shape, ai, aj), 255);
    const auto [bi, bj] = cellAt (*shape, w, 4.0 / 12, 4.0 / 12);
    EXPECT_EQ (alphaAt (*shape, bi, bj), 255);
    const auto [ci, cj] = cellAt (*shape, w, 4.0 / 12, 7.0 / 12);
    EXPECT_EQ (alphaAt (*shape, ci, cj), 0);
    EXPECT_EQ (alphaAt (*shape, 0, 0), 0);
    EXPECT_EQ (alphaAt (*shape, 57, 83), 0);

    // The soft edge: some cells are neither empty nor full.
    int partial = 0;
    for (size_t i = 3; i < shape->pixels.size(); i += 4)
        partial += shape->pixels[i] > 0 && shape->pixels[i] < 255;
    EXPECT_GT (partial, 50);
}

TEST (TextShape, LayoutWidthAndLimits)
{
    EXPECT_EQ (layoutTextShape (U""), nullptr);

    // A space draws nothing and moves the pen by 7 steps.
    const auto close = layoutTextShape (U"II");
    const auto spaced = layoutTextShape (U"I I");
    ASSERT_NE (close, nullptr);
    ASSERT_NE (spaced, nullptr);
    EXPECT_EQ (close->width, (int) std::ceil ((0.25 + 0.36) * 56));
    EXPECT_EQ (spaced->width, (int) std::ceil ((0.25 + 7.0 / 12 + 0.36) * 56));
    const double w = 0.25 + 7.0 / 12 + 0.36;
    for (double x : { 0.1, 0.3, 0.5, 0.7 })
        for (int j = 0; j < spaced->height; ++j)
            EXPECT_EQ (alphaAt (*spaced, cellAt (*spaced, w, x, 0).first, j), 0) << x;
    EXPECT_EQ (alphaAt (*spaced, cellAt (*spaced, w, 0, 0.5).first, cellAt (*spaced, w, 0, 0.5).second), 255);
    EXPECT_EQ (alphaAt (*spaced, cellAt (*spaced, w, 0.25 + 7.0 / 12, 0.5).first,
                        cellAt (*spaced, w, 0.25 + 7.0 / 12, 0.5).second),
               255);

    // Only the first 16 characters are laid out; the text keeps all of them.
    const std::u32string twenty = U"ABCDEFGHIJKLMNOPQRST";
    const auto shape = layoutTextShape (twenty);
    const auto sixteen = layoutTextShape (twenty.substr (0, 16));
    ASSERT_NE (shape, nullptr);
    ASSERT_NE (sixteen, nullptr);
    EXPECT_EQ (shape->text, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ (shape->width, sixteen->width);
    EXPECT_EQ (shape->height, sixteen->height);
    EXPECT_EQ (shape->pixels, sixteen->pixels);
    EXPECT_LE (shape->width, 1000);
    EXPECT_NE (shape->serial, sixteen->serial);

    // Long texts shrink to 1000 cells across; tiny ones never go below 8 x 8.
    const auto wide = layoutTextShape (U"WWWWWWWWWWWWWWWW");
    ASSERT_NE (wide, nullptr);
    EXPECT_EQ (wide->width, 1000);
    const double wideW = 15 * (1.0 + 0.25) + 1.0 + 0.36;
    EXPECT_EQ (wide->height, (int) std::lround (1.5 * 1000 / wideW));
    const auto dot = layoutTextShape (U".");
    ASSERT_NE (dot, nullptr);
    EXPECT_EQ (dot->width, (int) std::ceil (0.36 * 56));
}

TEST (TextShape, TextIsUtf8OfTheWholeInput)
{
    struct Case
    {
        std::u32string text;
        std::string utf8;
    };
    const Case cases[] = {
        { U"Ж€", "\xD0\x96\xE2\x82\xAC" },
        { U"\U0001F600x", "\xF0\x9F\x98\x80x" },
        { U"a\nb", "a\nb" },
        { std::u32string (1, (char32_t) 0xD800), "\xED\xA0\x80" }, // passed through unchanged
    };
    for (const auto& c : cases)
    {
        const auto shape = layoutTextShape (c.text);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->text, c.utf8);
    }
    // The line feed is drawn as the box, like any character without a glyph.
    const auto withBox = layoutTextShape (U"a\nb");
    const auto withReplacement = layoutTextShape (U"a\uFFFDb");
    EXPECT_EQ (withBox->pixels, withReplacement->pixels);
}

// Draws every glyph of the table and every accented letter, 16 to a line, into text_shape.png in the build
// folder, so a person can look the font over. The test checks only that every line drew something.
TEST (TextShape, WholeTablePicture)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    auto add = [&] (char32_t c) {
        line += c;
        if (line.size() == 16)
        {
            lines.push_back (line);
            line.clear();
        }
    };
    for (const auto& row : strokefont::glyphRows())
        add (row.codePoint);
    if (! line.empty())
        lines.push_back (line), line.clear();
    for (const auto& d : strokefont::decompositions())
        add (d.codePoint);
    if (! line.empty())
        lines.push_back (line);

    // Every line at one scale: the line's own shape is scaled to 1000 cells, so it is resampled to 40 cells
    // per letter unit across and 60 down.
    const int unit = 40;
    const int width = 16 * unit * 3 / 2 + 20, lineHeight = unit * 3 / 2 + 8;
    const int height = lineHeight * (int) lines.size();
    std::vector<uint8_t> picture ((size_t) width * (size_t) height * 4, 0);
    for (size_t i = 3; i < picture.size(); i += 4)
        picture[i] = 255;
    for (size_t n = 0; n < lines.size(); ++n)
    {
        const auto shape = layoutTextShape (lines[n]);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->pointCount, 65536) << n;
        double layoutWidth = 0.36;
        for (size_t k = 0; k < lines[n].size(); ++k)
            layoutWidth += k + 1 < lines[n].size() ? glyphFor (lines[n][k]).advance : glyphFor (lines[n][k]).width;
        const int drawnWidth = std::min (width, (int) std::lround (layoutWidth * unit));
        for (int y = 0; y < lineHeight - 8; ++y)
            for (int x = 0; x < drawnWidth; ++x)
            {
                const int sx = std::min (shape->width - 1, x * shape->width / drawnWidth);
                const int sy = std::min (shape->height - 1, y * shape->height / (lineHeight - 8));
                const uint8_t a =
                    shape->pixels[((size_t) (shape->height - 1 - sy) * (size_t) shape->width + (size_t) sx) * 4 + 3];
                uint8_t* out = picture.data()
                    + (((size_t) n * (size_t) lineHeight + (size_t) y) * (size_t) width + (size_t) x) * 4;
                out[0] = out[1] = out[2] = a;
            }
    }
    const auto file = juce::File (TAVELIN_FIXTURE_DIR).getParentDirectory().getChildFile ("text_shape.png");
    EXPECT_TRUE (tavelin::test::shapes::writePng (file, width, height, picture));
    std::cout << "font picture: " << file.getFullPathName() << std::endl;
}

// Every glyph of the table and every accented letter drawn alone at 64 pixels per unit: no lit cell on the
// grid's edge (so no stroke was cut), and the line box stays where it was. The glyphs go into
// font_cells.png in the build folder, each in its own frame, for a person to look over.
TEST (TextShape, EveryGlyphIsDrawnWhole)
{
    std::vector<char32_t> codePoints;
    for (const auto& row : strokefont::glyphRows())
        codePoints.push_back (row.codePoint);
    for (const auto& d : strokefont::decompositions())
        codePoints.push_back (d.codePoint);

    const int cellWidth = 120, cellHeight = 136, perLine = 24;
    const int width = cellWidth * perLine;
    const int height = cellHeight * (int) ((codePoints.size() + perLine - 1) / perLine);
    std::vector<uint8_t> picture ((size_t) width * (size_t) height * 4, 0);
    for (size_t i = 3; i < picture.size(); i += 4)
        picture[i] = 255;

    for (size_t n = 0; n < codePoints.size(); ++n)
    {
        const auto grid = drawTextStrokes (std::u32string (1, codePoints[n]), 64.0);
        SCOPED_TRACE (testing::Message() << "U+" << std::hex << (uint32_t) codePoints[n]);
        ASSERT_GT (grid.width, 0);
        ASSERT_EQ (grid.boxRows, 96);
        EXPECT_LE (grid.left, -0.18);
        EXPECT_GE (grid.top, 1.25);
        EXPECT_LE (grid.top - grid.height * grid.pitchY, -0.25 + 1e-9);

        const auto at = [&] (int i, int j) { return grid.coverage[(size_t) j * (size_t) grid.width + (size_t) i]; };
        float edge = 0, inside = 0;
        for (int i = 0; i < grid.width; ++i)
            edge = std::max ({ edge, at (i, 0), at (i, grid.height - 1) });
        for (int j = 0; j < grid.height; ++j)
            edge = std::max ({ edge, at (0, j), at (grid.width - 1, j) });
        for (const float c : grid.coverage)
            inside = std::max (inside, c);
        EXPECT_EQ (edge, 0.0f);
        if (glyphFor (codePoints[n]).segmentCount > 0)
        {
            EXPECT_EQ (inside, 1.0f);
        }

        // The frame is the grid's edge; a glyph too big for its cell in the picture would show up cut.
        ASSERT_LE (grid.width + 2, cellWidth);
        ASSERT_LE (grid.height + 2, cellHeight);
        const int ox = (int) (n % perLine) * cellWidth, oy = (int) (n / perLine) * cellHeight;
        for (int j = -1; j <= grid.height; ++j)
            for (int i = -1; i <= grid.width; ++i)
            {
                uint8_t* out = picture.data() + ((size_t) (oy + 1 + j) * (size_t) width + (size_t) (ox + 1 + i)) * 4;
                if (i < 0 || j < 0 || i == grid.width || j == grid.height)
                    out[0] = 160; // frame
                else
                    out[0] = out[1] = out[2] = (uint8_t) std::lround (at (i, j) * 255);
            }
    }

    const auto file = juce::File (TAVELIN_FIXTURE_DIR).getParentDirectory().getChildFile ("font_cells.png");
    EXPECT_TRUE (tavelin::test::shapes::writePng (file, width, height, picture));
    std::cout << "font cells: " << file.getFullPathName() << std::endl;
}

// The strokes that stood out of the line box or of their glyph's span were cut; now they are lit there, and
// the shape says how tall it is.
TEST (TextShape, MarksAndDescendersReachOutOfTheLineBox)
{
    struct Case
    {
        const char32_t* text;
        double x, y; // a point 0.06 units beyond a stroke end, letter units from the text's pen origin
        bool grows; // the grid needs more rows than the line box
    };
    const Case cases[] = {
        { U"g", 1.0 / 12, -3.0 / 12 - 0.06, true }, // the descender's end
        { U"\u0160", 2.0 / 12, 15.0 / 12 + 0.06, true }, // the top of the caron on S
        { U"I\u0128I", 0.25 - 0.25 - 0.06, 13.0 / 12, true }, // the tilde over I reaching over the first I
        { U"A", 4.0 / 12, 12.0 / 12 + 0.06, false }, // the apex: inside the box as before
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.text[0]);
        const auto grid = drawTextStrokes (c.text, 56.0);
        const int i = (int) std::floor ((c.x - grid.left) / grid.pitchX);
        const int j = (int) std::floor ((grid.top - c.y) / grid.pitchY);
        ASSERT_TRUE (i >= 0 && i < grid.width && j >= 0 && j < grid.height);
        EXPECT_GT (grid.coverage[(size_t) j * (size_t) grid.width + (size_t) i], 0.2f);
        EXPECT_EQ (grid.height > grid.boxRows, c.grows);

        const auto shape = layoutTextShape (c.text);
        ASSERT_NE (shape, nullptr);
        EXPECT_EQ (shape->height, grid.height);
        EXPECT_FLOAT_EQ (shape->nominalHeight, (float) (grid.height * grid.pitchY));
    }
}
