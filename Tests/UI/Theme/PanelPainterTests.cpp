/*
 * Draws the theme's painters into transparent in-memory images and judges them by the pixels they
 * leave. The painters read global theme state, so a test picks the skin and backdrop through the
 * fixture first and draws afterwards. Geometry is checked through the bounds of the painted
 * pixels, colours by sampling single points or by counting matching pixels in a region. The logo
 * tests add a fixture of their own with a fixed square and two side regions. The cover colour test
 * works the other way round: it feeds pictures in and checks the one colour that comes out.
 */
#include "ThemeTestSupport.h"

#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

// Shared fixture that brings the global theme back to the classic skin before and after a test. A
// test that never calls useSkin therefore runs on the classic skin with the default palette.
class PanelPainters : public ::testing::Test
{
protected:
    void SetUp() override { test::resetTheme(); }
    void TearDown() override
    {
        // The backdrop flags are cleared here because resetTheme makes no call for them; otherwise
        // a deck left active would carry over into the next test in the same process.
        setGlassBackdrop (false, false);
        test::resetTheme();
    }

    // Puts the skin and the deck flags in place in one call. setSkin alone leaves the shown
    // palette where it was, so applySkinNow has to follow it, or the painters would still draw
    // with the old colours.
    void useSkin (Skin skin, bool deckActive = false, bool hasPicture = false)
    {
        setSkin (skin);
        applySkinNow();
        setGlassBackdrop (deckActive, hasPicture);
    }
};

// Counts the pixels of a region that satisfy a predicate. The colours handed to the predicate are
// no longer multiplied by their alpha, so a half transparent blue still compares as blue.
int countPixels (const juce::Image& image, juce::Rectangle<int> part, const std::function<bool (juce::Colour)>& test)
{
    int n = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Clipping keeps the raw pixel access inside the bitmap, so callers may pass a region that
    // hangs over the edge. A region fully outside becomes empty and counts 0.
    part = part.getIntersection (image.getBounds());
    for (int y = part.getY(); y < part.getBottom(); ++y)
        for (int x = part.getX(); x < part.getRight(); ++x)
            n += test (data.getPixelColour (x, y)) ? 1 : 0;
    return n;
}

// Even the faintest antialiased edge counts as painted.
bool painted (juce::Colour c)
{
    return c.getAlpha() > 0;
}

// Compares channel by channel and asks for an alpha above 200, so thin edge pixels of the right
// hue do not match. The channels are promoted to int before the subtraction, which lets a negative
// difference reach std::abs intact.
bool near (juce::Colour c, juce::Colour wanted, int tolerance)
{
    return c.getAlpha() > 200 && std::abs (c.getRed() - wanted.getRed()) <= tolerance
        && std::abs (c.getGreen() - wanted.getGreen()) <= tolerance
        && std::abs (c.getBlue() - wanted.getBlue()) <= tolerance;
}

TEST_F (PanelPainters, LookParametersFollowTheSkin)
{
    // No useSkin call yet: these are the values of the classic skin left by SetUp.
    EXPECT_EQ (glassPanelInset(), 6.0f);
    EXPECT_EQ (emeraldBevelWidth(), 0.0f);
    auto look = frostedLook();
    EXPECT_EQ (look.radius, 18.0f);
    // The cast picks the overload that takes an alpha of 0 to 255. A plain int 13 would be
    // ambiguous between that one and the overload taking a float.
    EXPECT_EQ (look.tint, shownAccent().withAlpha (static_cast<juce::uint8> (13)));
    EXPECT_EQ (look.saturation, 1.4f);

    useSkin (Skin::glass, true, true);
    look = frostedLook();
    EXPECT_EQ (glassPanelInset(), 6.0f);
    EXPECT_EQ (look.radius, 10.0f);
    EXPECT_EQ (look.tint, juce::Colour (0x05FFFFFFu));
    EXPECT_EQ (look.saturation, 1.25f);

    // With the deck active the emerald skin trades the wide inset of 6 for 2 and gains a bevel 10
    // wide.
    useSkin (Skin::emerald, true, false);
    look = frostedLook();
    EXPECT_EQ (glassPanelInset(), 2.0f);
    EXPECT_EQ (emeraldBevelWidth(), 10.0f);
    EXPECT_EQ (look.radius, 16.0f);
    EXPECT_EQ (look.tint, juce::Colour (0x0AFFFFFFu));
    EXPECT_EQ (look.saturation, 1.35f);
    useSkin (Skin::emerald, false, false);
    EXPECT_EQ (glassPanelInset(), 6.0f) << "without the deck the emerald panel keeps the wide inset";
}

// The bevel is drawn only when the panel is at least three bevel widths high. Zero and negative
// widths draw nothing either.
TEST_F (PanelPainters, EmeraldBevelNeedsThreeWidthsOfRoom)
{
    useSkin (Skin::emerald);
    const auto bevel = [] (float h, float w) {
        return test::drawToImage (220, 60, [&] (juce::Graphics& g) {
            drawEmeraldBevel (g, { 10.0f, 10.0f, 200.0f, h }, 14.0f, w);
        });
    };
    EXPECT_TRUE (test::paintedBounds (bevel (25.0f, 10.0f)).isEmpty()) << "3 x 10 > 25";
    EXPECT_TRUE (test::paintedBounds (bevel (40.0f, 0.0f)).isEmpty());
    EXPECT_TRUE (test::paintedBounds (bevel (40.0f, -2.0f)).isEmpty());
    // A height of 30 is exactly 3 x 10, so the limit itself still draws, and the paint covers the
    // whole panel without spilling over its edges.
    const auto drawn = test::paintedBounds (bevel (30.0f, 10.0f));
    EXPECT_EQ (drawn, juce::Rectangle<int> (10, 10, 200, 30));
}

// Checks the alpha of the panel fill near its top and near its bottom for the combinations of
// deck, picture and light flag. In all five cases the fill is more opaque at the bottom than at
// the top.
TEST_F (PanelPainters, GlassPanelOpacitiesByDeck)
{
    struct Case
    {
        const char* name;
        Skin skin;
        bool deckActive, hasPicture, light;
        // Expected alpha values from 0 to 255 at the two sample points.
        int top, bottom;
    } cases[] = {
        { "glass, deck with picture", Skin::glass, true, true, false, 41, 71 },
        { "other glass skin, deck with picture", Skin::chameleon, true, true, false, 61, 87 },
        { "deck without picture", Skin::glass, true, false, false, 140, 179 },
        { "no deck, light", Skin::glass, false, false, true, 56, 92 },
        { "no deck", Skin::daytime, false, false, false, 117, 158 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useSkin (c.skin, c.deckActive, c.hasPicture);
        const auto image = test::drawToImage (220, 420, [&] (juce::Graphics& g) {
            drawGlassPanel (g, { 10.0f, 10.0f, 200.0f, 400.0f }, 14.0f, c.light);
        });
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        // The panel covers rows 10 to 409 and column 110 is its middle, away from the rounded
        // corners. Rows 14 and 407 lie a few pixels inside the edges, so the rims do not disturb
        // the reading of the fill.
        const auto top = data.getPixelColour (110, 14), bottom = data.getPixelColour (110, 407);
        EXPECT_NEAR (top.getAlpha(), c.top, 1);
        EXPECT_NEAR (bottom.getAlpha(), c.bottom, 1);
        // the top is lifted towards white
        EXPECT_GT (top.getBrightness(), bottom.getBrightness());
    }
}

TEST_F (PanelPainters, GlassPanelRims)
{
    useSkin (Skin::glass, true, true);
    const auto image = test::drawToImage (220, 120, [&] (juce::Graphics& g) {
        drawGlassPanel (g, { 10.0f, 10.0f, 200.0f, 100.0f }, 14.0f, false);
    });
    // Row 9 is the one just above the panel, whose first row is 10. Row 11 falls in the highlight
    // and row 30 in the plain fill.
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // the outer rim in the accent just outside, the top highlight brighter than the panel below it
    EXPECT_GT (data.getPixelColour (110, 9).getAlpha(), 30);
    EXPECT_GT (data.getPixelColour (110, 11).getBrightness(), data.getPixelColour (110, 30).getBrightness());
    // The rim widens the 200 x 100 panel by one pixel on each side: 10 - 1 = 9 for the corner, 200
    // + 2 and 100 + 2 for the size.
    EXPECT_EQ (test::paintedBounds (image), juce::Rectangle<int> (9, 9, 202, 102));
}

// The first painted column shows which inset was used. As the rim reaches one pixel beyond the
// panel, an inset of 2 starts at column 1 and an inset of 6 at column 5, while classic and oled
// paint from column 0.
TEST_F (PanelPainters, PanelBackgroundBySkin)
{
    struct Case
    {
        const char* name;
        Skin skin;
        bool deckActive;
        int left;
    } cases[] = {
        { "emerald with the deck", Skin::emerald, true, 1 },
        { "emerald without the deck", Skin::emerald, false, 5 },
        { "glass", Skin::glass, true, 5 },
        { "classic fills all", Skin::classic, false, 0 },
        { "oled fills all", Skin::oled, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useSkin (c.skin, c.deckActive, false);
        const auto image = test::drawToImage (200, 100, [&] (juce::Graphics& g) {
            paintPanelBackground (g, { 0.0f, 0.0f, 200.0f, 100.0f });
        });
        EXPECT_EQ (test::paintedBounds (image).getX(), c.left);
    }

    useSkin (Skin::classic);
    auto image = test::drawToImage (200, 100, [] (juce::Graphics& g) {
        paintPanelBackground (g, { 0.0f, 0.0f, 200.0f, 100.0f });
    });
    // Row 0 is the separating line and row 50 the plain surface, both opaque on the classic skin,
    // so exact equality holds.
    EXPECT_EQ (image.getPixelAt (50, 0), colourHairline);
    EXPECT_EQ (image.getPixelAt (50, 50), shownSurface());
    useSkin (Skin::oled);
    image = test::drawToImage (200, 100, [] (juce::Graphics& g) {
        paintPanelBackground (g, { 0.0f, 0.0f, 200.0f, 100.0f });
    });
    // On oled the line is laid over the surface at alpha 0x99, which is 153 of 255 or 60 percent.
    // Over black, a channel of 100 ends near 60; the tolerance of 1 absorbs the rounding of the
    // blend.
    EXPECT_TRUE (near (image.getPixelAt (50, 0),
                       shownSurface().overlaidWith (colourHairline.withAlpha ((juce::uint8) 0x99)), 1));
}

TEST_F (PanelPainters, HeaderGlowsOnlyOnGlassSkins)
{
    // Draws afresh on each call, so the same lambda shows the classic header first and the glass
    // one after useSkin.
    const auto header = [] {
        return test::drawToImage (400, 44, [] (juce::Graphics& g) {
            paintHeaderBackground (g, { 0.0f, 0.0f, 400.0f, 44.0f });
        });
    };
    auto image = header();
    EXPECT_EQ (image.getPixelAt (5, 5), shownBackground());
    EXPECT_EQ (image.getPixelAt (390, 40), shownBackground());

    useSkin (Skin::glass);
    image = header();
    EXPECT_NE (image.getPixelAt (2, 2), shownBackground()) << "the soft glow at the top left";
    EXPECT_NE (image.getPixelAt (200, 1), shownBackground()) << "the accent glow at the top centre";
    EXPECT_EQ (image.getPixelAt (399, 43), shownBackground()) << "both glows are gone at the bottom right";
}

// Draws the mark into a 200 pixel square. The two regions leave out a 24 pixel strip in the
// middle: the left one ends at column 88 and the right one starts at 112. The right region is
// wider than the image and relies on countPixels to clip it to 88 columns.
class LogoMark : public PanelPainters
{
protected:
    static constexpr int side = 200;
    static juce::Image logo (bool flat, float progress)
    {
        return test::drawToImage (side, side, [&] (juce::Graphics& g) {
            drawLogoMark (g, { 0.0f, 0.0f, (float) side, (float) side }, flat, progress);
        });
    }
    // the halves without the centre where both loops begin
    const juce::Rectangle<int> leftHalf { 0, 0, side / 2 - 12, side }, rightHalf { side / 2 + 12, 0, side / 2, side };
};

// Progress runs through the loops one after the other: 0 to 0.5 draws the left one, 0.5 to 1 the
// right one.
TEST_F (LogoMark, LeftLoopFirstThenTheRightOne)
{
    EXPECT_TRUE (test::paintedBounds (logo (true, 0.0f)).isEmpty());

    const auto half = logo (true, 0.5f);
    const auto whole = logo (true, 1.0f);
    const int leftWhole = countPixels (whole, leftHalf, painted);
    const int rightWhole = countPixels (whole, rightHalf, painted);
    // The floor keeps the equality below from passing on two empty drawings.
    ASSERT_GT (leftWhole, 1000);
    EXPECT_EQ (countPixels (half, leftHalf, painted), leftWhole) << "the left loop is whole at 0.5";
    EXPECT_EQ (countPixels (half, rightHalf, painted), 0) << "nothing of the right loop at 0.5";
    EXPECT_GT (countPixels (whole, leftHalf, [] (juce::Colour c) { return near (c, colourBlue, 2); }), 500);
    EXPECT_GT (countPixels (whole, rightHalf, [] (juce::Colour c) { return near (c, colourCopper, 2); }), 500);

    // at 0.75 the right loop is three quarters drawn (1 - 0.5 squared), the white pen tip at its end
    const auto threeQuarters = logo (true, 0.75f);
    // At 0.75 the second loop is half way through its own time, and 1 - (1 - 0.5) squared gives
    // 0.75 of its length. The pixel share only comes near that figure, because the middle strip is
    // cut out and the white tip counts as painted too.
    const double share = countPixels (threeQuarters, rightHalf, painted) / (double) rightWhole;
    EXPECT_NEAR (share, 0.75, 0.08);
    const auto white = [] (juce::Colour c) { return near (c, juce::Colours::white, 24); };
    EXPECT_GT (countPixels (threeQuarters, rightHalf, white), 50);
    EXPECT_EQ (countPixels (threeQuarters, leftHalf, white), 0);
    EXPECT_EQ (countPixels (whole, { 0, 0, side, side }, white), 0) << "no pen tip once both loops are whole";
    // the tip sits where the drawn three quarters of the right loop end
    const float c = side / 2.0f, rx = side / 2.0f, ry = side / 4.0f;
    // Rebuilds the right loop from the centre (100, 100): one curve over the top to (200, 100) and
    // a second one back underneath. Both arcs are mirror images, so 0.75 of the length is the
    // middle of the lower arc. The factors must match those of the drawn mark, or the expected tip
    // moves away.
    juce::Path right;
    right.startNewSubPath (c, c);
    right.cubicTo (c + 0.35f * rx, c - 1.05f * ry, c + 1.02f * rx, c - 1.05f * ry, c + rx, c);
    right.cubicTo (c + 1.02f * rx, c + 1.05f * ry, c + 0.35f * rx, c + 1.05f * ry, c, c);
    const auto end = right.getPointAlongPath (0.75f * right.getLength());
    double tipX = 0, tipY = 0;
    int n = 0;
    const juce::Image::BitmapData data (threeQuarters, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < side; ++y)
        for (int x = side / 2; x < side; ++x)
            if (white (data.getPixelColour (x, y)))
            {
                // Adding 0.5 takes the pixel centre, which puts the average in the same
                // coordinates as the path.
                tipX += x + 0.5;
                tipY += y + 0.5;
                ++n;
            }
    // Must stop the test here, since the averages below divide by n.
    ASSERT_GT (n, 0);
    EXPECT_NEAR (tipX / n, end.x, 3.0);
    EXPECT_NEAR (tipY / n, end.y, 3.0);
}

TEST_F (LogoMark, CentreDotOnlyWhenWholeAndNotFlat)
{
    const auto centre = [] (const juce::Image& image) { return image.getPixelAt (side / 2, side / 2); };
    // The centre point is also where both loops pass, so the two checks that follow make sure the
    // ink colour comes from the dot and not from the strokes.
    const auto dotted = centre (logo (false, 1.0f));
    EXPECT_TRUE (near (dotted, colourInk, 40)) << dotted.toDisplayString (true);
    EXPECT_FALSE (near (centre (logo (false, 0.75f)), colourInk, 40));
    EXPECT_FALSE (near (centre (logo (true, 1.0f)), colourInk, 40));
}

TEST_F (PanelPainters, WordMarkInTwoColours)
{
    const auto image = test::drawToImage (240, 40, [] (juce::Graphics& g) {
        drawWordMark (g, { 10.0f, 0.0f, 230.0f, 40.0f }, 24.0f);
    });
    // Measures the first part with the font used for drawing and rounds up, so its last partly
    // covered column belongs to the first region and not to the rest.
    const int firstWidth = (int) std::ceil (wordMarkFont (24.0f).getStringWidthFloat ("TAV"));
    const auto ink = [] (juce::Colour c) { return near (c, colourInk, 6); };
    const auto gold = [] (juce::Colour c) { return near (c, juce::Colour (0xFFFFD59Au), 6); };
    const juce::Rectangle<int> first (10, 0, firstWidth, 40), rest (10 + firstWidth, 0, 230 - firstWidth, 40);
    // Each region must hold its own colour and none of the other, which fails if the change of
    // colour moves by a letter in either direction.
    EXPECT_GT (countPixels (image, first, ink), 20);
    EXPECT_EQ (countPixels (image, first, gold), 0);
    EXPECT_GT (countPixels (image, rest, gold), 20);
    EXPECT_EQ (countPixels (image, rest, ink), 0);
    const auto drawn = test::paintedBounds (image);
    EXPECT_GE (drawn.getX(), 10);
    EXPECT_NEAR (drawn.getCentreY(), 20, 3);
}

TEST_F (PanelPainters, CoverAccentColour)
{
    // A null image yields transparent black, the value that stands for no colour.
    EXPECT_EQ (coverAccentColour ({}), juce::Colour (0u));

    const auto load = [] (const char* name, std::initializer_list<const char*> command) {
        const auto file = test::fixture (name, command);
        return juce::ImageFileFormat::loadFrom (file);
    };
    const auto grey = load ("covers/grey.png", { "convert", "-size", "64x64", "gradient:", "{out}" });
    // Needed before the next check: a picture that failed to load is a null image and would give
    // the same transparent result as a grey one.
    ASSERT_TRUE (grey.isValid());
    EXPECT_EQ (coverAccentColour (grey), juce::Colour (0u)) << "a grey cover keeps the default palette";

    // half blue, half orange: both vivid, the blue half is the more colourful one and has the larger
    // chroma-weighted share
    const auto halves = load (
        "covers/blue_orange.png",
        { "convert", "-size", "32x64", "xc:#2050E0", "-size", "32x64", "xc:#F08020", "+append", "+repage", "{out}" });
    // a small vivid part beats a large dark one
    const auto darkMost = load (
        "covers/dark_orange.png",
        { "convert", "-size", "52x64", "xc:#202428", "-size", "12x64", "xc:#F08020", "+append", "+repage", "{out}" });
    ASSERT_TRUE (halves.isValid() && darkMost.isValid());
    // In the second picture orange fills 12 of 64 columns, about 19 percent, and still wins over
    // the dark rest.
    const auto blue = coverAccentColour (halves), orange = coverAccentColour (darkMost);
    EXPECT_EQ (blue.getAlpha(), 255);
    EXPECT_TRUE (near (blue, juce::Colour (0xFF2050E0u), 3)) << blue.toDisplayString (true);
    EXPECT_TRUE (near (orange, juce::Colour (0xFFF08020u), 3)) << orange.toDisplayString (true);

    // a transparent picture gives no swatch
    const juce::Image clear (juce::Image::ARGB, 32, 32, true);
    // This image is valid but has no visible pixel, a different path from the null image at the
    // start.
    EXPECT_EQ (coverAccentColour (clear), juce::Colour (0u));
}

} // namespace
