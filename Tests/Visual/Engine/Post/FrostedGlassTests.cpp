/*
 * Checks the panes of blurred, tinted glass drawn over a finished frame. The plain tests cover the
 * arithmetic: blur to levels, target sizes, and view units to window pixels. The fixture tests run
 * on a real GL context for each API: they put a picture in an off-screen window, draw panes that
 * read from a source texture, and read the window back. Window and source are often given
 * different pictures, so a pixel tells whether it came from a pane. The last tests count the
 * objects made, to check that targets are reused and that failures leave nothing behind.
 */
#include "PostTestSupport.h"

#include "Visual/Engine/Post/FrostedGlass.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

FrostedPane pane (float x, float y, float w, float h, float radius, float blur, float saturation = 1.0f,
                  std::array<float, 4> tint = { 0, 0, 0, 0 })
{
    // Fills the packed fields: lengths holds radius and blur, values holds the tint's four
    // channels and then the saturation. The default tint has alpha 0 and so leaves the colour
    // alone. Whether the numbers are view units or window pixels depends on the caller; draw takes
    // pixels with the origin at the bottom left, convertPanes takes view units from the top left.
    FrostedPane p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    p.lengths[0] = radius;
    p.lengths[1] = blur;
    std::copy (tint.begin(), tint.end(), p.values);
    p.values[4] = saturation;
    return p;
}

TEST (FrostPlan, LevelsSpreadAndMarginFollowTheBlur)
{
    struct Case
    {
        float blur;
        int levels;
        float spread;
        int margin;
    };
    // The numbers fit margin = 2 * blur + 2 and spread = blur / (3 * 2^(levels - 1)), held within
    // 0.5 and 2.5, with a level added while the spread would exceed 2. Blur 6 gives 6 / 3 = 2 on
    // one level; 6.5 would give 2.17, so it takes two levels and 6.5 / 6; 30 takes four and 30 /
    // 24 = 1.25. Blur 200 stops at five levels, where 200 / 48 = 4.17 is cut to 2.5. Negative and
    // NAN blurs count as 0.
    const Case cases[] = {
        { 0.0f, 1, 0.5f, 2 },  { -5.0f, 1, 0.5f, 2 },   { 6.0f, 1, 2.0f, 14 },      { 6.5f, 2, 6.5f / 6, 15 },
        { 30.0f, 4, 1.25f, 62 }, { 200.0f, 5, 2.5f, 402 }, { NAN, 1, 0.5f, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blur);
        const auto p = FrostedGlass::plan (c.blur);
        EXPECT_EQ (p.levels, c.levels);
        EXPECT_NEAR (p.spread, c.spread, 1e-5f);
        EXPECT_EQ (p.margin, c.margin);
    }
}

TEST (FrostPlan, LevelSidesGrowInStepsOf32)
{
    // A side is rounded up to a multiple of 32, and one already allocated is kept as long as it is
    // large enough.
    const std::array<int, 3> cases[] = { // needed, allocated, expected
                                         { 1, 0, 32 },
                                         { 32, 0, 32 },
                                         { 33, 0, 64 },
                                         { 33, 64, 64 },
                                         { 70, 64, 96 }
    };
    for (const auto& c : cases)
        EXPECT_EQ (FrostedGlass::grownSide (c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST (FrostPanes, ConvertedByTheDisplayScaleWithYFlippedAtMostFour)
{
    std::vector<FrostedPane> panes (5, pane (10, 20, 100, 50, 8, 4, 1.5f, { 0.1f, 0.2f, 0.3f, 0.4f }));
    std::array<FrostedPane, FrostedGlass::maxPanes> out {};
    // Five panes go in and four come out, because the output array has room for maxPanes only.
    ASSERT_EQ (FrostedGlass::convertPanes (panes.data(), 5, 2.0f, 400, out), 4);
    const auto& p = out[0];
    EXPECT_EQ (p.x, 20.0f);
    // The flip needs the pane's lower edge: 20 + 50 = 70 units from the top is 140 pixels, which
    // leaves 260 from the bottom.
    EXPECT_EQ (p.y, 400.0f - 2.0f * 70.0f) << "origin bottom left";
    EXPECT_EQ (p.width, 200.0f);
    EXPECT_EQ (p.height, 100.0f);
    EXPECT_EQ (p.lengths[0], 16.0f);
    EXPECT_EQ (p.lengths[1], 8.0f);
    EXPECT_EQ (p.values[0], 0.1f);
    EXPECT_EQ (p.values[3], 0.4f);
    EXPECT_EQ (p.values[4], 1.5f) << "colour and saturation unchanged";
    EXPECT_EQ (FrostedGlass::convertPanes (panes.data(), 2, 1.0f, 400, out), 2);
    // A null list gives 0 even with a count of 3.
    EXPECT_EQ (FrostedGlass::convertPanes (nullptr, 3, 1.0f, 400, out), 0);
}

// Holds the GL context, the programs that copy a picture to the window, the frost under test and
// an off-screen target used as the window. Textures made by picture belong to the fixture and live
// until TearDown, so a test may use them in several draws.
class FrostedGlassTest : public ::testing::TestWithParam<Api>
{
protected:
    static constexpr int w = 320, h = 180;

    void SetUp() override
    {
        // Mesa's shader cache stays on: no case here counts compiles, and every case links the same programs
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
        // The frost has no set-up step here; it makes its programs at its first draw, which the
        // failure test relies on.
        window = gl.target (w, h);
    }

    void TearDown() override
    {
        // Everything that holds GL objects is let go while the device still exists. The error
        // check comes last, so that a GL error raised during the clean-up fails the test as well.
        frost.release (*gl.device);
        for (auto t : textures)
            gl.device->destroyTexture (t);
        gl.device->destroyTarget (window);
        chain.release (*gl.device);
        EXPECT_EQ (gl.device->hadErrors(), 0u);
    }

    /** A linear-filtered Rgba8 texture of a picture given top row first, as the finished frame is. */
    std::uint32_t picture (int pw, int ph, const std::function<Rgba (int x, int y)>& colourAt)
    {
        std::vector<std::uint8_t> bytes (static_cast<size_t> (pw * ph * 4));
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
            {
                // colourAt counts y from the top, as pixelAt does, so tests can use the same
                // coordinates for a source picture and for the pixels read back.
                const auto c = colourAt (x, y);
                // device rows start at v = 0, the bottom
                auto* p = bytes.data() + (static_cast<size_t> (ph - 1 - y) * static_cast<size_t> (pw) + static_cast<size_t> (x)) * 4;
                for (int k = 0; k < 4; ++k)
                    p[k] = static_cast<std::uint8_t> (c[static_cast<size_t> (k)]);
            }
        std::uint32_t t = 0;
        gl.device->createTexture (t, pw, ph, render::TextureFormat::Rgba8, 1, 0, bytes.data());
        textures.push_back (t);
        return t;
    }

    /** The window shows the texture (as after present), then the panes are drawn over it from the source. */
    bool frostOver (render::RenderDevice& device, std::uint32_t windowPicture, std::uint32_t source, int rw, int rh,
                    const std::vector<FrostedPane>& panes, std::string& error)
    {
        // Two save and restore pairs: the first encloses the copy that fills the window, the
        // second the frost. The window is bound between them, so the state saved for the frost is
        // that of a host with its own framebuffer bound. The device is a parameter so that a
        // counting one can be passed for the same steps.
        device.saveHostState (w, h);
        chain.copy (device, windowPicture, window);
        device.restoreHostState();
        device.beginPass (window, nullptr); // the "window framebuffer" the host has bound
        device.saveHostState (w, h);
        const bool ran = frost.draw (device, source, rw, rh, w, h, panes.data(), static_cast<int> (panes.size()), error);
        device.restoreHostState();
        return ran;
    }

    std::vector<std::uint8_t> windowPixels() { return readTarget (*gl.device, window); }

    GlDeviceFixture gl;
    PostChain chain;
    FrostedGlass frost;
    std::uint32_t window = 0;
    std::vector<std::uint32_t> textures;
};

double luminance (const Rgba& c)
{
    // Rec. 709 weights applied to the stored 8-bit values as they are. They add up to 1, so a grey
    // keeps its value.
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

/** Standard deviation of the luminance over the pixels (top row first) where the test holds. */
double deviation (const std::vector<std::uint8_t>& pixels, int width, int height,
                  const std::function<bool (int x, int y)>& take)
{
    // Uses the mean of the squares minus the square of the mean, which needs one pass over the
    // pixels. On an even area rounding can make that difference slightly negative; the max with 0
    // keeps the root from returning NAN. If take accepts no pixel the result is 0.
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (take (x, y))
            {
                const double l = luminance (pixelAt (pixels, width, x, y));
                sum += l;
                squares += l * l;
                ++n;
            }
    if (n == 0)
        return 0;
    const double mean = sum / n;
    return std::sqrt (std::max (0.0, squares / n - mean * mean));
}

TEST_P (FrostedGlassTest, BlursACheckerboardInsideAndLeavesTheRestAlone)
{
    // Squares of 4 pixels in two greys, 105 above and below their mean of 125. That gives a
    // deviation of about 105 where nothing is blurred, hence the limit of 100 for the outside.
    const auto checker = picture (w, h, [] (int x, int y) {
        return ((x / 4 + y / 4) % 2) != 0 ? Rgba { 230, 230, 230, 255 } : Rgba { 20, 20, 20, 255 };
    });
    // window pixels, origin bottom left: x 80 .. 240, y 40 .. 140 (rows 40 .. 140 from the top too)
    const std::vector<FrostedPane> panes { pane (80, 40, 160, 100, 12, 30) };
    std::string error;
    ASSERT_TRUE (frostOver (*gl.device, checker, checker, w, h, panes, error)) << error;
    const auto after = windowPixels();
    writePng (reviewFile ("frost_checker", GetParam()), w, h, after.data());

    const auto before = [] (int x, int y) {
        return ((x / 4 + y / 4) % 2) != 0 ? Rgba { 230, 230, 230, 255 } : Rgba { 20, 20, 20, 255 };
    };
    // Stays 16 pixels within the pane, which clears the corner radius of 12 and the edge pixels.
    // The outside test has no such gap: it starts right at the pane's border, so any spill of the
    // blur would be found.
    const auto inside = [] (int x, int y) { return x >= 96 && x < 224 && y >= 56 && y < 124; };
    const auto outside = [] (int x, int y) { return x < 80 || x >= 240 || y < 40 || y >= 140; };
    const double in = deviation (after, w, h, inside);
    const double out = deviation (after, w, h, outside);
    EXPECT_GT (out, 100.0);
    EXPECT_LE (in, 0.1 * out) << "inside " << in << ", outside " << out;

    int changedOutside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (outside (x, y) && pixelAt (after, w, x, y) != before (x, y))
                ++changedOutside;
    // Exact equality, not a tolerance: pixels beyond the pane must not be written at all.
    EXPECT_EQ (changedOutside, 0);
    const auto centre = pixelAt (after, w, 160, 90);
    EXPECT_NEAR (centre[0], 125, 12) << "the mean of the two greys";
}

TEST_P (FrostedGlassTest, SaturationAndTintColourThePane)
{
    // An even source stays the same under any blur, so only saturation and tint can change the
    // colour. The black window shows that the pane's colour comes from the source and not from
    // what it covers.
    const auto orange = picture (w, h, [] (int, int) { return Rgba { 200, 60, 30, 255 }; });
    const auto black = picture (w, h, [] (int, int) { return Rgba { 0, 0, 0, 255 }; });
    const double grey = 0.2126 * 200 + 0.7152 * 60 + 0.0722 * 30;
    struct Case
    {
        const char* what;
        float saturation;
        std::array<float, 4> tint;
        std::array<double, 3> expected;
    };
    // Saturation moves each channel away from grey, grey + s * (c - grey), with grey = 87.6 here.
    // At 3 green becomes 87.6 - 82.8 = 4.8, while 9 would push it to 0, so the tolerance of 2
    // tells the two apart. The tint is mixed in afterwards by its alpha: half white over grey is
    // (87.6 + 255) / 2 = 171.3.
    const Case cases[] = {
        { "saturation 1 keeps the colour", 1.0f, { 0, 0, 0, 0 }, { 200, 60, 30 } },
        { "saturation 0 is grey", 0.0f, { 0, 0, 0, 0 }, { grey, grey, grey } },
        { "saturation beyond 3 is 3", 9.0f, { 0, 0, 0, 0 },
          { 255, std::clamp (grey + 3 * (60 - grey), 0.0, 255.0), std::clamp (grey + 3 * (30 - grey), 0.0, 255.0) } },
        { "tint alpha 1 is the flat tint", 1.0f, { 0, 0, 1, 1 }, { 0, 0, 255 } },
        { "half a tint", 0.0f, { 1, 1, 1, 0.5f }, { (grey + 255) / 2, (grey + 255) / 2, (grey + 255) / 2 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::string error;
        ASSERT_TRUE (frostOver (*gl.device, black, orange, w, h, { pane (100, 50, 120, 80, 10, 8, c.saturation, c.tint) },
                                error))
            << error;
        const auto px = pixelAt (windowPixels(), w, 160, 90);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR (px[k], c.expected[k], 2.0) << "channel " << k;
    }
}

TEST_P (FrostedGlassTest, RenderScaleAndFlippedPanesReadTheRightPlace)
{
    // a render of half the window's size in four colours, top left green, top right yellow, bottom left blue,
    // bottom right magenta; the window itself is black
    constexpr int rw = w / 2, rh = h / 2;
    const Rgba quadrants[2][2] = { { { 0, 255, 0, 255 }, { 255, 255, 0, 255 } },
                                   { { 0, 0, 255, 255 }, { 255, 0, 255, 255 } } };
    // The source is 160 x 90 for a window of 320 x 180. Reading it by window pixels instead of by
    // proportion would land in another quadrant or outside the picture.
    const auto source = picture (rw, rh, [&] (int x, int y) { return quadrants[y >= rh / 2][x >= rw / 2]; });
    const auto black = picture (w, h, [] (int, int) { return Rgba { 0, 0, 0, 255 }; });

    // view units at display scale 2: the window is 160 x 90 units; the lower panes are taller, so panes put
    // upside down would not land on each other
    const std::vector<FrostedPane> view { pane (10, 5, 50, 20, 4, 2), pane (100, 5, 50, 20, 4, 2),
                                          pane (10, 50, 50, 35, 4, 2), pane (100, 50, 50, 35, 4, 2) };
    std::array<FrostedPane, FrostedGlass::maxPanes> panes {};
    // The first pane spans units 5 to 25 from the top, which is y = 180 - 2 * 25 = 130 from the
    // bottom and rows 10 to 50 in the window.
    ASSERT_EQ (FrostedGlass::convertPanes (view.data(), 4, 2.0f, h, panes), 4);
    std::string error;
    ASSERT_TRUE (frostOver (*gl.device, black, source, rw, rh, { panes.begin(), panes.end() }, error)) << error;
    const auto after = windowPixels();
    writePng (reviewFile ("frost_quadrants", GetParam()), w, h, after.data());
    for (int i = 0; i < 4; ++i)
    {
        // pane centres in window pixels, top row first
        const auto& v = view[static_cast<size_t> (i)];
        const int cx = static_cast<int> (2 * (v.x + v.width / 2));
        const int cy = static_cast<int> (2 * (v.y + v.height / 2));
        // The panes are listed in the order of the quadrants, left to right and then down, so i /
        // 2 is the row and i % 2 the column.
        const auto want = quadrants[i / 2][i % 2];
        const auto got = pixelAt (after, w, cx, cy);
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR (got[k], want[k], 3) << "pane " << i << " channel " << k;
    }
    // Row 75 lies between the upper panes, which end at row 50, and the lower ones, which start at
    // row 100. Turned upside down, a lower pane would cover rows 10 to 80 and colour it.
    for (const auto& between : { std::pair { 160, 90 }, std::pair { 70, 75 }, std::pair { 250, 75 } })
        EXPECT_EQ (pixelAt (after, w, between.first, between.second), (Rgba { 0, 0, 0, 255 }))
            << "between the panes at " << between.first << ", " << between.second;
}

TEST_P (FrostedGlassTest, APaneShowsWhatIsBehindIt)
{
    // a render of half the window's size with a ramp across and one down: a blur keeps a ramp as it is, so inside
    // the pane every pixel should match the presented picture behind it
    constexpr int rw = w / 2, rh = h / 2;
    // The largest values are 40 + 159 = 199 in red and 40 + 133 = 173 in green, so no channel is
    // cut off and both ramps stay straight.
    const auto ramp = picture (rw, rh, [] (int x, int y) { return Rgba { 40 + x, 40 + 3 * y / 2, 100, 255 }; });
    const std::vector<FrostedPane> panes { pane (80, 50, 160, 80, 0, 4) };
    std::string error;
    ASSERT_TRUE (frostOver (*gl.device, ramp, ramp, rw, rh, panes, error)) << error;
    const auto after = windowPixels();
    // Draws the picture once more without a pane, through the same scaling copy, to get what the
    // window showed before. This overwrites the frosted pixels, which were read back already.
    gl.device->saveHostState (w, h);
    chain.copy (*gl.device, ramp, window);
    gl.device->restoreHostState();
    const auto before = windowPixels();

    int worst = 0;
    // Leaves out 12 pixels along the pane's border. The pane lies at y 50 to 130 from the bottom,
    // which is rows 50 to 130 from the top as well, as the window is 180 high.
    for (int y = 50 + 12; y < 130 - 12; ++y)
        for (int x = 80 + 12; x < 240 - 12; ++x)
            for (size_t k = 0; k < 3; ++k)
                worst = std::max (worst, std::abs (pixelAt (after, w, x, y)[k] - pixelAt (before, w, x, y)[k]));
    // Red changes by 1 per source pixel, or 2 window pixels, so a pane that read from more than
    // about 6 window pixels to the side would go beyond 3.
    EXPECT_LE (worst, 3);
}

TEST_P (FrostedGlassTest, CornersAPillAndTheFifthPane)
{
    const auto orange = picture (w, h, [] (int, int) { return Rgba { 200, 60, 30, 255 }; });
    const auto black = picture (w, h, [] (int, int) { return Rgba { 0, 0, 0, 255 }; });
    // The source has a red of 200 and the window 0, so 100 parts pixels drawn by a pane from those
    // left alone, with anti-aliased edges falling on one side or the other.
    const auto lit = [] (const Rgba& c) { return c[0] > 100; };

    // 200 x 40 at (60, 70): a radius of 1000 is cut to 20, the same picture as radius 20
    std::string error;
    ASSERT_TRUE (frostOver (*gl.device, black, orange, w, h, { pane (60, 70, 200, 40, 1000, 4) }, error)) << error;
    const auto pill = windowPixels();
    writePng (reviewFile ("frost_pill", GetParam()), w, h, pill.data());
    ASSERT_TRUE (frostOver (*gl.device, black, orange, w, h, { pane (60, 70, 200, 40, 20, 4) }, error)) << error;
    EXPECT_EQ (pill, windowPixels());

    // rows from the top: the pane spans 70 .. 110
    EXPECT_FALSE (lit (pixelAt (pill, w, 62, 72))) << "round end: the corner stays out";
    // The round ends have centres at (80, 90) and (240, 90) and a radius of 20. (62, 72) is 25.5
    // away from the first and (257, 107) is 24 away from the second, so both are outside; (61, 90)
    // is 19 away and inside.
    EXPECT_FALSE (lit (pixelAt (pill, w, 257, 107)));
    EXPECT_TRUE (lit (pixelAt (pill, w, 61, 90))) << "the middle of the round end";
    EXPECT_TRUE (lit (pixelAt (pill, w, 160, 71))) << "the flat top";
    EXPECT_FALSE (lit (pixelAt (pill, w, 58, 90))) << "left of the pane";

    // five panes in a row: only four are drawn
    std::vector<FrostedPane> five;
    for (int i = 0; i < 5; ++i)
        five.push_back (pane (10.0f + 62.0f * static_cast<float> (i), 70, 50, 40, 0, 4));
    ASSERT_TRUE (frostOver (*gl.device, black, orange, w, h, five, error)) << error;
    // Pane i starts at 10 + 62 * i and is 50 wide, so its centre is at 35 + 62 * i. The fifth ends
    // at 308, within the window, so it is the pane limit that keeps it dark and not the window's
    // edge.
    const auto row = windowPixels();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (lit (pixelAt (row, w, 35 + 62 * i, 90)), i < 4) << "pane " << i;
    EXPECT_NE (frost.levelTarget (3, 0), 0u);
    // 0 is the answer for a target that was not made, and an index past the last pane gives it
    // too.
    EXPECT_EQ (frost.levelTarget (4, 0), 0u);
}

TEST_P (FrostedGlassTest, LevelTargetsOnlyGrowInStepsOf32)
{
    const auto grey = picture (w, h, [] (int, int) { return Rgba { 128, 128, 128, 255 }; });
    // Passes the calls on to the real device and counts the targets made, so a target that is made
    // again shows up even if its size stays the same.
    CountingDevice counting (*gl.device);
    std::string error;
    const auto drawSquare = [&] (float side, float blur) {
        return frostOver (counting, grey, grey, w, h, { pane (20, 20, side, side, 0, blur) }, error);
    };

    // blur 30: margin 62, four levels; a 100 px pane reads a 224 px region, levels of 112, 56, 28 and 14
    ASSERT_TRUE (drawSquare (100, 30)) << error;
    int made = counting.targetsMade;
    EXPECT_EQ (made, 4);
    // Each level is half the one before, rounded up to a multiple of 32: 112 becomes 128, 56
    // becomes 64, and 28 and 14 both become 32.
    const int sides[] = { 128, 64, 32, 32 };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (frost.allocatedWidth (0, k), sides[k]) << k;
        EXPECT_EQ (frost.allocatedHeight (0, k), sides[k]) << k;
    }
    EXPECT_EQ (frost.levelTarget (0, 4), 0u);

    struct Step
    {
        float side, blur;
        int newTargets;
    };
    // The region is the side plus twice the margin, and level 0 is half of it. 131 + 124 = 255
    // needs 128, which just fits. 140 + 124 = 264 needs 132, 66 and 33, one step more each, while
    // 17 still fits 32. At blur 200, 140 + 804 = 944 needs 472, although the window is only 320
    // wide: the region is not cut to the window when the targets are sized.
    const Step steps[] = {
        { 131, 30, 0 }, // grown by 31 px: every level still fits
        { 60, 30, 0 }, // smaller: nothing re-made
        { 140, 30, 3 }, // levels of 132, 66, 33 and 17: the first three grow
        { 140, 200, 5 }, // margin 402: levels of 472 .. 30, a fifth level among them
        { 140, 0, 0 }, // fewer levels keep the others
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << s.side << " px, blur " << s.blur);
        ASSERT_TRUE (drawSquare (s.side, s.blur)) << error;
        EXPECT_EQ (counting.targetsMade - made, s.newTargets);
        // The count runs on over the whole test, so each step is compared with the total after the
        // step before it.
        made = counting.targetsMade;
    }
    // 472 rounded up to a multiple of 32. The last step needed a single level of 72, yet level 0
    // keeps its size and the fifth level is still there.
    EXPECT_EQ (frost.allocatedWidth (0, 0), 480);
    EXPECT_NE (frost.levelTarget (0, 4), 0u);
    // Released through the device that made the targets, while it still exists. TearDown releases
    // once more, so release has to cope with having nothing left to free.
    frost.release (counting);
}

TEST_P (FrostedGlassTest, AProgramFailureTurnsTheFrostOffUntilRelease)
{
    const auto grey = picture (w, h, [] (int, int) { return Rgba { 128, 128, 128, 255 }; });
    const std::vector<FrostedPane> one { pane (20, 20, 60, 40, 4, 4) };
    std::string error;

    // nothing to do: false at once, without making the programs
    CountingDevice counting (*gl.device);
    struct Refusal
    {
        const char* what;
        std::uint32_t source;
        int rw, rh, ww, wh, count;
    };
    // Each row spoils one argument and leaves the others valid, so each check is tested by itself.
    const Refusal refusals[] = {
        { "no source", 0, w, h, w, h, 1 },       { "render width 0", grey, 0, h, w, h, 1 },
        { "window height 0", grey, w, h, w, 0, 1 }, { "no panes", grey, w, h, w, h, 0 },
    };
    for (const auto& r : refusals)
        EXPECT_FALSE (frost.draw (counting, r.source, r.rw, r.rh, r.ww, r.wh, one.data(), r.count, error)) << r.what;
    EXPECT_EQ (counting.programsMade, 0);

    // Taken after the source texture is made, so only objects made by the frost can change the
    // number.
    const auto live = counting.liveObjectCount();
    // Counts from 0, so the first program succeeds and the second, frost_up, is refused. That
    // makes two attempts in programsMade, and the first program has to be destroyed again.
    counting.failProgramAt = 1;
    EXPECT_FALSE (frostOver (counting, grey, grey, w, h, one, error));
    EXPECT_EQ (error, "frost_up: fragment: refused by the test");
    EXPECT_TRUE (frost.isOff());
    EXPECT_EQ (counting.liveObjectCount(), live) << "the program made before the failure is gone";
    // Emptied so that the next call can show it adds no text: the failure is reported once, and
    // later frames fail silently.
    error.clear();
    EXPECT_FALSE (frostOver (counting, grey, grey, w, h, one, error));
    EXPECT_TRUE (error.empty());
    EXPECT_EQ (counting.programsMade, 2) << "not tried again";

    frost.release (counting);
    EXPECT_TRUE (frostOver (counting, grey, grey, w, h, one, error)) << error;
    // Two attempts before the release and three after it, as all three programs are made anew. The
    // refusal does not strike again, because its number has already gone by.
    EXPECT_EQ (counting.programsMade, 5);

    // a level target that cannot be made skips the pane for that frame only; with nothing drawn the result is
    // false without a text, so the host draws its own panel
    frost.release (counting);
    // Refuses the very next target. The release just before is what makes this work, since
    // otherwise the level target would be reused and none would be asked for. Blur 4 needs one
    // level, so this single refusal leaves the pane with nothing to draw into.
    counting.failTargetAt = counting.targetsMade;
    const auto orange = picture (w, h, [] (int, int) { return Rgba { 200, 60, 30, 255 }; });
    EXPECT_FALSE (frostOver (counting, grey, orange, w, h, one, error));
    EXPECT_TRUE (error.empty()) << error;
    EXPECT_FALSE (frost.isOff());
    // (50, 140) is the pane's centre: it spans x 20 to 80 and y 20 to 60 from the bottom, which is
    // rows 120 to 160. The grey of 128 is the window's own, and orange with a red of 200 would
    // mean the pane was drawn.
    EXPECT_EQ (pixelAt (windowPixels(), w, 50, 140), (Rgba { 128, 128, 128, 255 })) << "pane skipped";
    EXPECT_TRUE (frostOver (counting, grey, orange, w, h, one, error)) << error;
    EXPECT_GT (pixelAt (windowPixels(), w, 50, 140)[0], 180) << "drawn on the next frame";
}

// Every case runs once on desktop GL 3.3 and once on GL ES 3.0. The name function puts the API's
// name into the test name instead of a bare index, and googletest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P (Gl, FrostedGlassTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
