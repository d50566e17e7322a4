/*
 * Checks a software canvas by drawing on small images and reading back the red byte of single
 * pixels. A table test paints black, runs one drawing function per case and compares a pixel,
 * which pins down how colours, opacity and picture alpha combine. The other tests follow state
 * that outlives a call: the image and its kept copy across begin, and the stack of saved
 * opacities. Calls run in the order begin, draw, read, because begin is what gives the canvas its
 * size.
 */
#include "Source/UI/Scenes/JuceCpuCanvas.h"

#include "Visual/Contract/ColourSpace.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1
{
namespace
{
constexpr CpuCanvas::Colour white { 1.0f, 1.0f, 1.0f, 1.0f };

int redAt (const JuceCpuCanvas& c, int x, int y)
{
    return c.image().getPixelAt (x, y).getRed();
}

// Linear 0.5 becomes about 0.735 in sRGB, so 188 here; a canvas that stored linear values would
// give 128, far outside the tolerance of 2.
int encoded (float linear)
{
    return (int) std::lround (linearToSrgb (linear) * 255.0f);
}

struct Case
{
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture: they build their own sample
    // arrays, which live only until the call returns.
    void (*draw) (JuceCpuCanvas&);
    int x, y;
    int red; // expected 8-bit red at (x, y), within 2
};

TEST (JuceCpuCanvas, DrawsInEncodedColours)
{
    const Case cases[] = {
        { "fill encodes linear 0.5 as sRGB",
          [] (JuceCpuCanvas& c) { c.fill ({ 0, 0, 20, 20 }, { 0.5f, 0.5f, 0.5f, 1.0f }, false); }, 5, 5, encoded (0.5f) },
        { "a single-point polyline draws nothing",
          [] (JuceCpuCanvas& c) {
              const float p[] = { 10.0f, 10.0f };
              c.polyline (p, 1, 6.0f, white, false);
          },
          10, 10, 0 },
        { "a two-point polyline strokes",
          [] (JuceCpuCanvas& c) {
              const float p[] = { 2.0f, 10.0f, 18.0f, 10.0f };
              c.polyline (p, 2, 4.0f, white, false);
          },
          10, 10, 255 },
        { "filled circle",
          [] (JuceCpuCanvas& c) { c.circle (10.0f, 10.0f, 5.0f, white, true, 0.0f, false); }, 10, 10, 255 },
        { "ring leaves its hole",
          [] (JuceCpuCanvas& c) { c.circle (10.0f, 10.0f, 6.0f, white, false, 1.0f, false); }, 10, 10, 0 },
        { "zero radius draws nothing",
          [] (JuceCpuCanvas& c) { c.circle (10.0f, 10.0f, 0.0f, white, true, 0.0f, false); }, 10, 10, 0 },
        { "opacity scales alpha before encoding",
          [] (JuceCpuCanvas& c) {
              // White at half opacity over black gives 128 because the mix is made on encoded
              // values; mixed in linear light it would read 188.
              c.pushOpacity (0.5f);
              c.fill ({ 0, 0, 20, 20 }, white, false);
          },
          5, 5, 128 },
        { "a picture at 0.5 under a pushed 0.5 draws at 0.25",
          [] (JuceCpuCanvas& c) {
              const std::uint8_t px[] = { 255, 255, 255, 255 };
              c.pushOpacity (0.5f);
              c.pixels (px, 1, 1, { 0, 0, 20, 20 }, 0.5f);
          },
          5, 5, 64 },
        { "a picture of no size draws nothing",
          [] (JuceCpuCanvas& c) {
              const std::uint8_t px[] = { 255, 255, 255, 255 };
              c.pixels (px, 0, 1, { 0, 0, 20, 20 }, 1.0f);
              c.pixels (nullptr, 1, 1, { 0, 0, 20, 20 }, 1.0f);
          },
          5, 5, 0 },
        { "half-transparent picture pixels blend as straight alpha",
          [] (JuceCpuCanvas& c) {
              // With straight alpha the red is 255 * 128 / 255 = 128; taken as premultiplied it
              // would stay at 255.
              const std::uint8_t px[] = { 255, 0, 0, 128 };
              c.pixels (px, 1, 1, { 0, 0, 20, 20 }, 1.0f);
          },
          5, 5, 128 },
    };

    for (const auto& c : cases)
    {
        JuceCpuCanvas canvas;
        canvas.begin (20, 20);
        // Opaque black first, so a case that draws nothing reads 0 and partial alpha has a known
        // backdrop.
        canvas.fill ({ 0, 0, 20, 20 }, { 0, 0, 0, 1 }, false);
        c.draw (canvas);
        EXPECT_NEAR (redAt (canvas, c.x, c.y), c.red, 2) << c.name;
    }
}

TEST (JuceCpuCanvas, BeginSizesAndKeepsOrDropsTheKeptImage)
{
    JuceCpuCanvas canvas;
    EXPECT_EQ (canvas.width(), 0);
    CpuCanvas::Grid grid {};
    EXPECT_FALSE (canvas.measureGrid (grid));

    // A side of zero is raised to 1.
    canvas.begin (0, 1);
    EXPECT_EQ (canvas.width(), 1);
    EXPECT_EQ (canvas.height(), 1);

    canvas.begin (16, 16);
    canvas.fill ({ 0, 0, 16, 16 }, white, false);
    canvas.keepFrame();
    canvas.begin (16, 16); // same size: content and kept image stay
    EXPECT_TRUE (canvas.hasKeptImage());
    EXPECT_EQ (redAt (canvas, 3, 3), 255);
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);

    canvas.fill ({ 0, 0, 16, 16 }, { 0, 0, 0, 1 }, false);
    CpuCanvas::Weights half {};
    half.fill (0.5f);
    canvas.limitToKept (half);
    EXPECT_NEAR (redAt (canvas, 3, 3), 128, 2) << "halfway between kept white and black, in 8-bit sRGB";

    canvas.begin (24, 16); // a new size drops the kept image: limiting changes nothing
    EXPECT_FALSE (canvas.hasKeptImage());
    canvas.fill ({ 0, 0, 24, 16 }, { 0, 0, 0, 1 }, false);
    canvas.limitToKept (half);
    EXPECT_EQ (redAt (canvas, 3, 3), 0);

    EXPECT_TRUE (canvas.measureGrid (grid));
    EXPECT_FLOAT_EQ (grid[0], 0.0f);
    canvas.fill ({ 0, 0, 24, 16 }, white, false);
    EXPECT_TRUE (canvas.measureGrid (grid));
    EXPECT_NEAR (grid[0], 1.0f, 1e-4f);
    EXPECT_NEAR (grid[64], 1.0f / 3.0f, 1e-4f);
}

TEST (JuceCpuCanvas, OpacityStackSavesSixteen)
{
    JuceCpuCanvas canvas;
    canvas.begin (4, 4);
    // Push n saves 0.5^(n-1) for the first sixteen, and the seventeenth multiplies without saving.
    // Fifteen pops therefore land on the value saved by the second push, 0.5; had all seventeen
    // been saved, they would land on 0.25.
    for (int i = 0; i < 17; ++i)
        canvas.pushOpacity (0.5f);
    EXPECT_FLOAT_EQ (canvas.opacity(), std::pow (0.5f, 17.0f)) << "the seventeenth push still lowers it";
    for (int i = 0; i < 15; ++i)
        canvas.popOpacity();
    EXPECT_FLOAT_EQ (canvas.opacity(), 0.5f);
    canvas.popOpacity(); // the sixteenth pop restores the value saved first
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);
    // A pop with nothing saved leaves the opacity alone.
    canvas.popOpacity();
    EXPECT_FLOAT_EQ (canvas.opacity(), 1.0f);
}

} // namespace
} // namespace vek::visual::v1
