/*
 * Draws small figures on a CPU canvas and compares single pixels with coverage worked out by hand.
 * The picture holds linear floats, three per pixel, and is encoded to bytes only on export. Pixel
 * centres lie at .5, and strokes cover by the distance of that centre from the line. Further tests
 * check the opacity stack, which weighs later drawing, the limiting that mixes the current picture
 * with one kept earlier, and the dither of the export.
 */
#include "Visual/Engine/Canvas/RasterCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vek::visual::v1
{
namespace
{
constexpr CpuCanvas::Colour white { 1.0f, 1.0f, 1.0f, 1.0f };

// Rows lie one after another without padding. Reading red alone is enough for the white and grey
// shapes. The caller must stay inside the canvas, as nothing is checked here.
float red (const RasterCanvas& c, int x, int y)
{
    return c.picture()[((size_t) y * (size_t) c.width() + (size_t) x) * 3];
}

struct Probe
{
    int x, y;
    float value;
};

struct ShapeCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*draw) (RasterCanvas&);
    std::vector<Probe> probes;
};

TEST (RasterCanvas, ShapesCoverTheirPixelsByArea)
{
    const ShapeCase cases[] = {
        { "rectangle from x 10.25 to 10.75 covers column 10 by half",
          [] (RasterCanvas& c) { c.fill ({ 10.25f, 0.0f, 0.5f, 1.0f }, white, false); },
          { { 10, 0, 0.5f }, { 9, 0, 0.0f }, { 11, 0, 0.0f } } },
        { "rectangle corners take the product of row and column shares",
          [] (RasterCanvas& c) { c.fill ({ 2.5f, 2.5f, 3.0f, 3.0f }, white, false); },
          { { 2, 2, 0.25f }, { 3, 2, 0.5f }, { 3, 3, 1.0f }, { 5, 5, 0.25f } } },
        { "polyline of thickness 0.4 draws with reach 1 at alpha 0.4",
          [] (RasterCanvas& c) {
              // The line runs through the centres of row 5. Rows 4 and 6 are a full pixel away,
              // just where the reach of 1 ends, so they stay black.
              const float pts[] = { 2.0f, 5.5f, 18.0f, 5.5f };
              c.polyline (pts, 2, 0.4f, white, false);
          },
          { { 10, 5, 0.4f }, { 10, 6, 0.0f }, { 10, 4, 0.0f } } },
        { "single point draws a round dot",
          [] (RasterCanvas& c) {
              // Half the thickness plus half a pixel gives a reach of 2.5. The centre of pixel 12
              // is 2 away, which leaves 0.5.
              const float pts[] = { 10.5f, 10.5f };
              c.polyline (pts, 1, 4.0f, white, false);
          },
          { { 10, 10, 1.0f }, { 12, 10, 0.5f }, { 14, 10, 0.0f } } },
        { "a line has round caps at both ends",
          [] (RasterCanvas& c) {
              // The reach is 1.5. Pixel 4 lies 1 beyond the end and gets 0.5; pixel 3 lies 2
              // beyond and gets nothing.
              const float pts[] = { 5.5f, 5.5f, 15.5f, 5.5f };
              c.polyline (pts, 2, 2.0f, white, false);
          },
          { { 5, 5, 1.0f }, { 4, 5, 0.5f }, { 3, 5, 0.0f }, { 16, 5, 0.5f } } },
        { "joints are not covered twice",
          [] (RasterCanvas& c) {
              // Drawn additively at half brightness, so pixels near the joint at x = 10 would
              // reach 1.0 if both segments were added there.
              const float pts[] = { 2.5f, 5.5f, 10.0f, 5.5f, 17.5f, 5.5f };
              c.polyline (pts, 3, 2.0f, { 0.5f, 0.5f, 0.5f, 1.0f }, true);
          },
          { { 9, 5, 0.5f }, { 10, 5, 0.5f }, { 14, 5, 0.5f } } },
        { "a slanted line covers by distance from it",
          [] (RasterCanvas& c) {
              // Pixel (10, 13) has its centre 3 / sqrt(2), about 2.12, from the diagonal. With a
              // reach of 2.5 that leaves about 0.38. At (10, 12) the distance is 1.41 and the
              // coverage is capped at 1.
              const float pts[] = { 2.0f, 2.0f, 18.0f, 18.0f };
              c.polyline (pts, 2, 4.0f, white, false);
          },
          { { 10, 12, 1.0f }, { 10, 13, 2.5f - 3.0f / std::sqrt (2.0f) }, { 10, 14, 0.0f }, { 12, 10, 1.0f } } },
        { "ring of thickness 0.5 draws at half alpha",
          [] (RasterCanvas& c) { c.circle (10.5f, 10.5f, 5.0f, white, false, 0.5f, false); },
          { { 15, 10, 0.5f }, { 10, 10, 0.0f }, { 13, 10, 0.0f } } },
        { "filled disc",
          [] (RasterCanvas& c) { c.circle (10.5f, 10.5f, 3.0f, white, true, 0.0f, false); },
          { { 10, 10, 1.0f }, { 13, 10, 0.5f }, { 15, 10, 0.0f } } },
        { "zero radius, zero thickness and no points draw nothing",
          [] (RasterCanvas& c) {
              // Each call below has one empty input: radius, thickness, point count, point pointer
              // or rectangle width.
              const float pts[] = { 1.0f, 1.0f, 10.0f, 10.0f };
              c.circle (10.0f, 10.0f, 0.0f, white, true, 1.0f, false);
              c.polyline (pts, 2, 0.0f, white, false);
              c.polyline (pts, 0, 2.0f, white, false);
              c.polyline (nullptr, 2, 2.0f, white, false);
              c.fill ({ 1.0f, 1.0f, 0.0f, 5.0f }, white, false);
          },
          { { 5, 5, 0.0f }, { 1, 1, 0.0f }, { 10, 10, 0.0f } } },
        { "additive drawing adds, normal drawing covers",
          [] (RasterCanvas& c) {
              // The left half becomes 0.5 + 0.25; in the right half the opaque 0.25 replaces the
              // 0.5.
              c.fill ({ 0, 0, 4, 4 }, { 0.5f, 0, 0, 1 }, false);
              c.fill ({ 0, 0, 2, 4 }, { 0.25f, 0, 0, 1 }, true);
              c.fill ({ 2, 0, 2, 4 }, { 0.25f, 0, 0, 1 }, false);
          },
          { { 0, 0, 0.75f }, { 3, 0, 0.25f } } },
        { "glow adds the three strokes",
          [] (RasterCanvas& c) {
              const float pts[] = { 2.0f, 10.5f, 18.0f, 10.5f };
              c.glow (pts, 2, 2.0f, white);
          },
          { { 10, 10, 0.65f } } },
        { "geometry outside the canvas is clipped",
          [] (RasterCanvas& c) {
              // The line enters and leaves far outside but still crosses pixel (10, 10). The
              // rectangle ends at 1, 1, so only pixel (0, 0) of it is visible.
              const float pts[] = { -50.0f, -50.0f, 100.0f, 100.0f };
              c.polyline (pts, 2, 1.0f, white, false);
              c.circle (-30.0f, 10.0f, 5.0f, white, true, 0.0f, false);
              c.fill ({ -10, -10, 11, 11 }, white, false);
          },
          { { 0, 0, 1.0f }, { 10, 10, 1.0f }, { 19, 2, 0.0f } } },
    };

    for (const auto& c : cases)
    {
        // A fresh black canvas per case keeps shapes from adding up across cases.
        RasterCanvas canvas (20, 20);
        c.draw (canvas);
        for (const auto& p : c.probes)
            EXPECT_NEAR (red (canvas, p.x, p.y), p.value, 0.02f) << c.name << " at " << p.x << ", " << p.y;
    }
}

TEST (RasterCanvas, OpacityStackKeepsSixteenValues)
{
    RasterCanvas canvas (4, 4);
    // The seventeenth push finds the stack full and must leave the opacity alone. Had it
    // multiplied as well, sixteen pops could not be shown to match sixteen saved values.
    for (int i = 0; i < 17; ++i)
        canvas.pushOpacity (0.5f);
    EXPECT_FLOAT_EQ (canvas.opacity(), std::pow (0.5f, 16.0f));

    for (int i = 0; i < 16; ++i)
        canvas.popOpacity();
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);
    canvas.popOpacity(); // nothing saved: no change
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);

    canvas.pushOpacity (2.0f); // clamped to 1
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);
    canvas.pushOpacity (0.5f);
    // The pushed opacity weighs the fill's alpha, so white over black gives 0.5.
    canvas.fill ({ 0, 0, 4, 4 }, white, false);
    EXPECT_FLOAT_EQ (red (canvas, 1, 1), 0.5f);
}

TEST (RasterCanvas, PicturesAreDecodedScaledAndWeightedByAlpha)
{
    // 2 x 1 picture: opaque sRGB 255 red, then a fully transparent pixel
    const std::uint8_t picture[] = { 255, 0, 0, 255, 0, 255, 0, 0 };
    RasterCanvas canvas (8, 2);
    // The blue ground shows where the picture covers it and where it lets it through.
    canvas.fill ({ 0, 0, 8, 2 }, { 0.0f, 0.0f, 0.2f, 1.0f }, false);
    canvas.pixels (picture, 2, 1, { 0, 0, 8, 2 }, 1.0f);

    const auto& px = canvas.picture();
    // the left edge is all red, the right edge keeps the background: the transparent pixel adds nothing
    EXPECT_NEAR (px[0], 1.0f, 1e-5f);
    EXPECT_NEAR (px[2], 0.0f, 1e-5f);
    EXPECT_NEAR (px[7 * 3 + 0], 0.0f, 1e-5f);
    // The transparent pixel carries full green in its colour bytes. Any green here would mean that
    // colours were mixed without weighting them by alpha.
    EXPECT_NEAR (px[7 * 3 + 1], 0.0f, 1e-5f);
    EXPECT_NEAR (px[7 * 3 + 2], 0.2f, 1e-5f);

    // half opacity under a pushed half: a quarter of the way
    RasterCanvas dim (2, 1);
    const std::uint8_t grey[] = { 255, 255, 255, 255 };
    dim.pushOpacity (0.5f);
    // The pushed 0.5 and the call's own 0.5 multiply to 0.25.
    dim.pixels (grey, 1, 1, { 0, 0, 2, 1 }, 0.5f);
    EXPECT_NEAR (dim.picture()[0], 0.25f, 1e-5f);

    RasterCanvas untouched (2, 2);
    // No source width, no target width and no source at all: each call must return without
    // drawing.
    untouched.pixels (grey, 0, 1, { 0, 0, 2, 2 }, 1.0f);
    untouched.pixels (grey, 1, 1, { 0, 0, 0, 2 }, 1.0f);
    untouched.pixels (nullptr, 1, 1, { 0, 0, 2, 2 }, 1.0f);
    for (float v : untouched.picture())
        EXPECT_EQ (v, 0.0f);
}

TEST (RasterCanvas, LimitingPullsTowardTheKeptPicture)
{
    RasterCanvas canvas (16, 16);
    CpuCanvas::Weights half {};
    half.fill (0.5f);

    canvas.fill ({ 0, 0, 16, 16 }, white, false);
    // Without a kept frame there is nothing to pull toward, so the white stays whatever the
    // weights say.
    canvas.limitToKept (half); // nothing kept yet
    EXPECT_FLOAT_EQ (red (canvas, 3, 3), 1.0f);

    // White is kept and black drawn over it. Weight 1 leaves the current picture, weight 0 gives
    // the kept one, so a half makes 0.5.
    canvas.keepFrame();
    canvas.fill ({ 0, 0, 16, 16 }, { 0, 0, 0, 1 }, false);
    CpuCanvas::Weights ones {};
    ones.fill (1.0f);
    canvas.limitToKept (ones);
    EXPECT_FLOAT_EQ (red (canvas, 3, 3), 0.0f);
    canvas.limitToKept (half);
    EXPECT_FLOAT_EQ (red (canvas, 3, 3), 0.5f);

    // only the left half of the cells held back: the weight is interpolated between cell centres
    CpuCanvas::Weights split {};
    // The weights form 8 rows of 8 cells; i % 8 is the column.
    for (int i = 0; i < 64; ++i)
        split[(size_t) i] = (i % 8) < 4 ? 0.0f : 1.0f;
    // Black is drawn again because the last limiting left grey; the kept picture is still white.
    canvas.fill ({ 0, 0, 16, 16 }, { 0, 0, 0, 1 }, false);
    canvas.limitToKept (split);
    EXPECT_FLOAT_EQ (red (canvas, 0, 5), 1.0f);
    EXPECT_FLOAT_EQ (red (canvas, 15, 5), 0.0f);
    // Cells are 2 pixels wide, with the centres of columns 3 and 4 at x = 7 and 9. Pixel 7 has its
    // centre at 7.5, a quarter of the way, so its weight is 0.25 and 0.75 of the white remains.
    EXPECT_NEAR (red (canvas, 7, 5), 0.75f, 1e-5f);

    CpuCanvas::Grid grid {};
    EXPECT_TRUE (canvas.measureGrid (grid));
    // Negative sizes count as 0, and an empty canvas has no grid to measure.
    RasterCanvas empty (0, -3);
    EXPECT_EQ (empty.width(), 0);
    EXPECT_EQ (empty.height(), 0);
    EXPECT_FALSE (empty.measureGrid (grid));
}

TEST (RasterCanvas, ExportEncodesWithOrderedDither)
{
    struct Case
    {
        float linear;
        std::set<int> allowed;
    };
    // Linear 0.5 encodes to about 187.5, between two byte values. Black and white must come out
    // without dither noise, and values outside 0 to 1 end at the limits.
    const Case cases[] = {
        { 0.5f, { 187, 188 } },
        { 0.0f, { 0 } },
        { 1.0f, { 255 } },
        { 7.0f, { 255 } },
        { -1.0f, { 0 } },
    };

    for (const auto& c : cases)
    {
        RasterCanvas canvas (4, 4);
        // Added onto black, so the picture takes the test value itself.
        canvas.fill ({ 0, 0, 4, 4 }, { c.linear, c.linear, c.linear, 1.0f }, true);
        std::vector<std::uint8_t> out (4 * 4 * 4);
        // This overload writes the canvas out, four bytes per pixel with alpha at 255, whereas the
        // longer one draws a picture in.
        canvas.pixels (out.data());
        std::set<int> seen;
        for (size_t i = 0; i < out.size(); i += 4)
        {
            seen.insert (out[i]);
            EXPECT_EQ (out[i + 3], 255);
        }
        for (int v : seen)
            EXPECT_TRUE (c.allowed.count (v) == 1) << c.linear << " gave " << v;
        // A flat area of 16 pixels has to show both neighbours; plain rounding would give a single
        // value.
        if (c.linear == 0.5f)
            EXPECT_EQ (seen.size(), 2u) << "the dither spreads 187.5 over both neighbours";
    }
}

} // namespace
} // namespace vek::visual::v1
