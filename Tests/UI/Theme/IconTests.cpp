/*
 * Checks the icons first as paths on a grid of 20 units and then as pixels. makeIconPath gives the
 * outline and reports through its second argument whether it is to be filled; drawIcon scales that
 * outline to the shorter side of an area and centres it. The pixel tests draw in white on an empty
 * image, so a pixel's alpha is its coverage. The last test also writes a sheet of all icons to the
 * pictures folder.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/Icons.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

juce::Image iconPicture (int icon, juce::Rectangle<float> area, int w, int h)
{
    return test::drawToImage (w, h, [&] (juce::Graphics& g) { drawIcon (g, icon, area, juce::Colours::white); });
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Walks over the size of the first image, so the second must be at least as large; the callers
    // pass two of the same size.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

TEST (Icons, EveryIconLiesOnItsGridAndOnlyFiveAreFilled)
{
    for (int icon = 0; icon < iconCount; ++icon)
    {
        SCOPED_TRACE (icon);
        // Starts as true, so an outline icon passes only if the call really writes false.
        bool filled = true;
        const auto path = makeIconPath (icon, filled);
        EXPECT_EQ (filled, icon == 0 || icon == 1 || icon == 9 || icon == 18 || icon == 30);
        ASSERT_FALSE (path.isEmpty());
        const auto box = path.getBounds();
        // Path bounds leave out the stroke's thickness, so the margin of 1.5 units keeps room for
        // the half of the stroke that lies outside the path.
        EXPECT_GE (box.getX(), 1.5f);
        EXPECT_GE (box.getY(), 1.5f);
        EXPECT_LE (box.getRight(), 18.5f);
        EXPECT_LE (box.getBottom(), 18.5f);
        // Only the longer side is measured, because a straight line has no height or no width.
        EXPECT_GE (std::max (box.getWidth(), box.getHeight()), 1.9f);
    }

    bool filled = true;
    // With the even-odd rule an inner contour cuts a hole whichever way it runs. The points below
    // test this: the centre is open, and 5 units above it is solid.
    EXPECT_FALSE (makeIconPath (9, filled).isUsingNonZeroWinding()) << "the gear's hole stays open";
    EXPECT_TRUE (filled);
    bool gearFilled = false;
    const auto gear = makeIconPath (9, gearFilled);
    EXPECT_FALSE (gear.contains (10.0f, 10.0f));
    EXPECT_TRUE (gear.contains (10.0f, 5.0f));

    bool starFilled = true;
    const auto outline = makeIconPath (29, starFilled);
    // Has to come before the next call, which writes to the same flag. Icons 29 and 30 share one
    // outline and differ only in being filled.
    EXPECT_FALSE (starFilled);
    EXPECT_EQ (outline.toString(), makeIconPath (30, starFilled).toString());
    EXPECT_TRUE (starFilled);
}

TEST (Icons, NumbersOutsideTheTableDrawNothing)
{
    for (int icon : { -1, 39, 40, 1000 })
    {
        SCOPED_TRACE (icon);
        // Starts as true to prove that an unknown number also resets the flag.
        bool filled = true;
        EXPECT_TRUE (makeIconPath (icon, filled).isEmpty());
        EXPECT_FALSE (filled);
        EXPECT_TRUE (test::paintedBounds (iconPicture (icon, { 0, 0, 64, 64 }, 64, 64)).isEmpty());
    }
}

TEST (Icons, DrawnCentredAtTheShorterSide)
{
    // a 40 x 20 area gives the same picture as the 20 x 20 square in its middle
    for (int icon : { 0, 13, 22 })
    {
        // The shorter side is 20, so in a width of 40 the icon starts at (40 - 20) / 2 = 10, just
        // where the square is placed.
        SCOPED_TRACE (icon);
        const auto wide = iconPicture (icon, { 0, 0, 40, 20 }, 40, 20);
        const auto square = iconPicture (icon, { 10, 0, 20, 20 }, 40, 20);
        EXPECT_TRUE (samePixels (wide, square));
    }
    // the filled play triangle spans 6..16 by 4..16 of the grid
    const auto expectSpan = [] (juce::Rectangle<int> painted, juce::Rectangle<int> expected) {
        EXPECT_NEAR (painted.getX(), expected.getX(), 1);
        EXPECT_NEAR (painted.getY(), expected.getY(), 1);
        EXPECT_NEAR (painted.getRight(), expected.getRight(), 1);
        EXPECT_NEAR (painted.getBottom(), expected.getBottom(), 1);
    };
    // In 40 x 20 the scale is 1 and the offset 10, so x 6 becomes 16. In 40 x 40 the scale
    // doubles, giving 12, 8 and 20 x 24. In 20 x 40 the offset moves to y, so 4 becomes 14.
    expectSpan (test::paintedBounds (iconPicture (0, { 0, 0, 40, 20 }, 40, 20), 128), { 16, 4, 10, 12 });
    expectSpan (test::paintedBounds (iconPicture (0, { 0, 0, 40, 40 }, 40, 40), 128), { 12, 8, 20, 24 });
    expectSpan (test::paintedBounds (iconPicture (0, { 0, 0, 20, 40 }, 20, 40), 128), { 6, 14, 10, 12 });
}

TEST (Icons, StrokesNeverThinnerThanOneAndAHalfPixels)
{
    // icon 21 is one horizontal line; the summed coverage of a column across it is the stroke's width
    struct Case
    {
        // The width is 0.075 of the side, but at least 1.5: side 40 gives 3 and 64 gives 4.8,
        // while 10 would give 0.75 and is raised.
        float side;
        float width;
    } cases[] = { { 5.0f, 1.5f }, { 10.0f, 1.5f }, { 20.0f, 1.5f }, { 40.0f, 3.0f }, { 64.0f, 4.8f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.side);
        const int size = 64;
        const auto image = iconPicture (21, { 0, 0, c.side, c.side }, size, size);
        const int column = static_cast<int> (c.side / 2.0f);
        // The sum does not depend on where the line falls between pixel rows: 1.5 px may be
        // painted as 1 + 0.5 or as 0.25 + 1 + 0.25.
        float coverage = 0.0f;
        for (int y = 0; y < size; ++y)
            coverage += image.getPixelAt (column, y).getFloatAlpha();
        EXPECT_NEAR (coverage, c.width, 0.2f);
    }
}

TEST (Icons, SheetOfAllIconsForLookingAt)
{
    // every icon at 20 and 64 px, in the classic ink on the flat background and in the accent on a glass-like panel
    const int cell = 80, columns = 13, rows = (iconCount + columns - 1) / columns;
    const int bandHeight = rows * cell;
    auto sheet = test::drawToImage (columns * cell * 2, bandHeight * 2, [&] (juce::Graphics& g) {
        g.fillAll (colourNight);
        g.setColour (colourWell.interpolatedWith (defaultPalette().accent, 0.07f));
        g.fillRect (columns * cell, 0, columns * cell, bandHeight * 2);
        for (int half = 0; half < 2; ++half)
            for (int band = 0; band < 2; ++band)
                for (int icon = 0; icon < iconCount; ++icon)
                {
                    const int x = half * columns * cell + (icon % columns) * cell;
                    const int y = band * bandHeight + (icon / columns) * cell;
                    const float side = band == 0 ? 20.0f : 64.0f;
                    const auto colour = half == 0 ? colourInk : defaultPalette().accent;
                    // Centred a little above the middle, at 36 of 80, which leaves the foot of the
                    // cell for the number.
                    const auto area =
                        juce::Rectangle<float> (side, side).withCentre ({ x + cell * 0.5f, y + cell * 0.45f });
                    drawIcon (g, icon, area, colour);
                    g.setColour (colourInkMuted);
                    g.setFont (themeFont (10.0f, ThemeFont::regular));
                    g.drawText (juce::String (icon), x, y + cell - 14, cell, 12, juce::Justification::centred);

                    // Drawn once more on an empty image, because on the sheet the background is
                    // painted everywhere and an icon that draws nothing would not be noticed.
                    const auto picture = iconPicture (icon, { 0, 0, side, side }, 64, 64);
                    EXPECT_FALSE (test::paintedBounds (picture, 128).isEmpty()) << "icon " << icon << " at " << side;
                }
    });
    const auto file = test::picturesFolder().getChildFile ("icon-sheet.png");
    juce::FileOutputStream out (file);
    // A FileOutputStream opens an existing file at its end. Going back to the start and truncating
    // replaces the old sheet instead of appending to it.
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (sheet, out));
}

} // namespace
