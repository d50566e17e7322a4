/*
 * Checks picture transitions by comparing bytes. A case calls size() first, which prepares the
 * chain's targets and uploads a warm and a cool picture. It then calls mixed(), which runs one
 * mix, passes the result into an 8-bit target and reads that back. Pictures are made bottom row
 * first but read back top row first, so patterned ones go through topFirst() before they are
 * compared. The cases cover both ends of a transition, values at and around the middle, the number
 * of glass pieces, and a sheet of pictures to look at.
 */
#include "PostTestSupport.h"

#include <algorithm>
#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Halves the picture, so values up to 2 survive an 8-bit read-back.
constexpr const char* halveFragment = "in vec2 vUv;\n"
                                      "uniform sampler2D uSrc;\n"
                                      "void main() { vek_FragColor = vec4(texture(uSrc, vUv).rgb * 0.5, 1.0); }\n";

/** Bytes of the outgoing picture: warm, with a checker; row 0 at the bottom. */
std::vector<std::uint8_t> outgoing (int w, int h)
{
    std::vector<std::uint8_t> p (static_cast<size_t> (w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* q = p.data() + (static_cast<size_t> (y * w + x)) * 4;
            // The checker has 8 columns and 4 rows at any size. At 160 x 90 a column is 20 pixels
            // wide, so x = 19 and x = 20 fall in different cells.
            const bool check = ((x * 8 / w) + (y * 4 / h)) % 2 == 0;
            // Integer division keeps the ramp inside a byte: at w = 160 the last column gives 120
            // + 135 * 159 / 160 = 254.
            q[0] = static_cast<std::uint8_t> (120 + 135 * x / w);
            q[1] = static_cast<std::uint8_t> (check ? 150 : 60);
            q[2] = static_cast<std::uint8_t> (30 + 40 * y / h);
            q[3] = 255;
        }
    return p;
}

/** Bytes of the incoming picture: cool, with rings. */
std::vector<std::uint8_t> incoming (int w, int h)
{
    std::vector<std::uint8_t> p (static_cast<size_t> (w * h * 4));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* q = p.data() + (static_cast<size_t> (y * w + x)) * 4;
            // Distance is measured in picture heights, so the rings stay round at any aspect
            // ratio. One ring spans 2 pi / 30 = 0.21 heights, about 19 pixels at h = 90.
            const double r = std::hypot (x - w * 0.6, y - h * 0.4) / h;
            q[0] = static_cast<std::uint8_t> (20 + 30 * y / h);
            q[1] = static_cast<std::uint8_t> (90 + 80 * (0.5 + 0.5 * std::cos (r * 30.0)));
            q[2] = static_cast<std::uint8_t> (200 - 60 * x / w);
            q[3] = 255;
        }
    return p;
}

// A flat opaque grey. The fill sets alpha to v as well, so the loop puts each fourth byte back to
// 255.
std::vector<std::uint8_t> uniform (int w, int h, std::uint8_t v)
{
    std::vector<std::uint8_t> p (static_cast<size_t> (w * h * 4), v);
    for (size_t i = 3; i < p.size(); i += 4)
        p[i] = 255;
    return p;
}

/** The read-back order (top row first) of a picture given bottom row first. */
std::vector<std::uint8_t> topFirst (const std::vector<std::uint8_t>& p, int w, int h)
{
    std::vector<std::uint8_t> out (p.size());
    const auto row = static_cast<size_t> (w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n (p.data() + static_cast<size_t> (y) * row, row, out.data() + static_cast<size_t> (h - 1 - y) * row);
    return out;
}

// Largest difference of one colour channel; alpha is left out. Empty or unequal buffers give 999,
// so a failed read-back cannot pass a check for a small difference.
int largestDifference (const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 999;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3)
            worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// Opens a fresh context and links the chain's programs for each case. Targets and pictures come
// later from size(), because the cases work at different sizes.
class TransitionTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Mesa's shader cache stays on: no case here counts compiles, and every case links the same programs
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
        halve = gl.program (halveFragment);
    }

    // The error count is read last, so errors raised by these releases fail the case too.
    void TearDown() override
    {
        for (auto t : textures)
            gl.device->destroyTexture (t);
        gl.device->destroyTarget (readTarget8);
        gl.device->destroyProgram (halve);
        chain.release (*gl.device);
        EXPECT_EQ (gl.device->hadErrors(), 0u);
    }

    // Must run before mixed(), which uses the sizes, pictures and read target set here. The
    // expected bytes in a case have to be built with the same width and height.
    void size (int w, int h)
    {
        width = w;
        height = h;
        ASSERT_TRUE (chain.prepareTargets (*gl.device, w, h, 2, true));
        gl.device->destroyTarget (readTarget8);
        readTarget8 = gl.target (w, h);
        from = keep (byteTexture (*gl.device, w, h, outgoing (w, h)));
        to = keep (byteTexture (*gl.device, w, h, incoming (w, h)));
    }

    // Hands a texture to the fixture, which destroys it in TearDown, and returns it so that the
    // call can wrap the creation.
    std::uint32_t keep (std::uint32_t t)
    {
        textures.push_back (t);
        return t;
    }

    /** The mix read back top row first, optionally halved. */
    std::vector<std::uint8_t> mixed (int style, float progress, const GlassValues& glass = {}, bool halved = false,
                                     std::uint32_t a = 0, std::uint32_t b = 0)
    {
        const auto block = blackFloorBlock (width, height);
        gl.device->saveHostState (width, height);
        gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        // A handle of 0 stands for the fixture's own picture, so a case passes a or b only to
        // replace the outgoing or the incoming one.
        const auto target = chain.mix (*gl.device, a != 0 ? a : from, b != 0 ? b : to, style, progress, 1.0f, glass);
        // The mix target may hold floats, which an 8-bit read-back cannot take, so its texture is
        // drawn into readTarget8 first. The halving pass keeps values above 1: 1.6 is stored as
        // 0.8, while the plain copy would clip it to 1.
        std::uint32_t texture = 0;
        gl.device->targetTexture (texture, target);
        if (halved)
            fullScreenPass (*gl.device, halve, readTarget8, &texture, 1, nullptr, 0);
        else
            chain.copy (*gl.device, texture, readTarget8);
        gl.device->restoreHostState();
        return readTarget (*gl.device, readTarget8);
    }

    GlDeviceFixture gl;
    PostChain chain;
    std::uint32_t halve = 0;
    std::uint32_t readTarget8 = 0;
    std::uint32_t from = 0, to = 0;
    int width = 0, height = 0;
    std::vector<std::uint32_t> textures;
};

// Compares both ends with the source pictures, allowing one step of rounding. The styles 12, 0 and
// -3 lie outside the known range and must still begin and end correctly. Glass, style 9, has its
// own case below.
TEST_P (TransitionTest, EveryStyleStartsOnTheOldPictureAndEndsOnTheNew)
{
    size (160, 90);
    const auto old = topFirst (outgoing (160, 90), 160, 90);
    const auto fresh = topFirst (incoming (160, 90), 160, 90);
    for (const int style : { 1, 2, 3, 4, 5, 6, 7, 8, 12, 0, -3 })
    {
        SCOPED_TRACE (style);
        EXPECT_LE (largestDifference (mixed (style, 0.0f), old), 1);
        EXPECT_LE (largestDifference (mixed (style, 1.0f), fresh), 1);
    }
    // The limit of 0 asks for identical bytes, since both calls should take the same crossfade
    // path.
    EXPECT_LE (largestDifference (mixed (12, 0.25f), mixed (1, 0.25f)), 0) << "an unknown style crossfades";
    EXPECT_GT (largestDifference (mixed (5, 0.5f), mixed (1, 0.5f)), 20) << "the glitch moves its bands";
}

// Black and white inputs make each side of the switch a single number that can be worked out by
// hand.
TEST_P (TransitionTest, FlashSwitchesPicturesAtTheMiddle)
{
    if (! gl.device->caps().halfFloatTargets)
        GTEST_SKIP() << "needs float mix targets to read values above 1";
    size (32, 16);
    const auto black = keep (byteTexture (*gl.device, 32, 16, uniform (32, 16, 0)));
    const auto white = keep (byteTexture (*gl.device, 32, 16, uniform (32, 16, 255)));
    // Reads the green byte of a pixel near the centre, halved so that the overshoot to 1.6 stays
    // readable.
    const auto at = [&] (float p) { return pixelAt (mixed (4, p, {}, true, black, white), 32, 16, 8)[1]; };
    // both pictures pulled toward 1.6 by f^2 = 0.81 on either side of the middle
    EXPECT_NEAR (at (0.45f), 255 * (0.19 * 0.0 + 0.81 * 1.6) / 2, 1) << "still the old picture";
    // Half of 0.19 + 1.296 is 0.743, a byte of about 189. The old black picture gives 0.648, about
    // 165, so the two sides cannot be confused.
    EXPECT_NEAR (at (0.55f), 255 * (0.19 * 1.0 + 0.81 * 1.6) / 2, 1) << "already the new picture";
    // At the middle f is 1 and the source no longer counts: 1.6 halved is 0.8, a byte of 204. That
    // is why the switch itself causes no jump, which the next check confirms.
    EXPECT_NEAR (at (0.5f), 255 * 0.8, 1);
    EXPECT_NEAR (at (0.4999f), at (0.5f), 1);
}

// Halfway through, column 0 shows old column 80 and column 80 shows new column 0, so both pictures
// have moved left by half the width.
TEST_P (TransitionTest, SlideAtTheMiddleShowsTheOldRightHalfOnTheLeft)
{
    size (160, 90);
    const auto shown = mixed (8, 0.5f);
    const auto old = topFirst (outgoing (160, 90), 160, 90);
    const auto fresh = topFirst (incoming (160, 90), 160, 90);
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
        {
            const auto got = pixelAt (shown, 160, x, y);
            const auto want = x < 80 ? pixelAt (old, 160, x + 80, y) : pixelAt (fresh, 160, x - 80, y);
            for (size_t c = 0; c < 3; ++c)
                worst = std::max (worst, std::abs (got[c] - want[c]));
        }
    EXPECT_LE (worst, 1);
}

// A strong flash of 2 must leave no trace at progress 1. Density alternates between 0.3 and 2.0,
// so sparse and dense breaks are both tried across the variants.
TEST_P (TransitionTest, GlassEndsOnTheNewPictureWithoutFlashInEveryVariant)
{
    size (160, 90);
    const auto fresh = topFirst (incoming (160, 90), 160, 90);
    for (int variant = 0; variant <= 6; ++variant)
    {
        SCOPED_TRACE (variant);
        GlassValues glass;
        glass.variant = variant;
        glass.seed = 7u + static_cast<std::uint32_t> (variant);
        glass.flash = 2.0f;
        glass.density = variant % 2 == 0 ? 0.3f : 2.0f;
        EXPECT_LE (largestDifference (mixed (9, 1.0f, glass), fresh), 1);
        EXPECT_LE (largestDifference (mixed (9, 0.0f, glass), topFirst (outgoing (160, 90), 160, 90)), 1)
            << "no crack before the impact grows";
    }
}

/** Pieces of unbroken glass: 4-connected regions of at least 40 pixels not brighter than the grey. */
int countPieces (const std::vector<std::uint8_t>& p, int w, int h, int grey)
{
    std::vector<int> label (static_cast<size_t> (w * h), 0);
    int pieces = 0;
    // An explicit stack replaces recursion, which could go very deep on a region of 640 x 360
    // pixels.
    std::vector<int> stack;
    for (int start = 0; start < w * h; ++start)
    {
        if (label[static_cast<size_t> (start)] != 0 || p[static_cast<size_t> (start) * 4 + 1] > grey + 2)
            continue;
        int count = 0;
        stack.push_back (start);
        // Pixels are marked when pushed, not when popped; otherwise several neighbours could push
        // the same pixel and it would be counted more than once.
        label[static_cast<size_t> (start)] = 1;
        while (! stack.empty())
        {
            const int i = stack.back();
            stack.pop_back();
            ++count;
            const int x = i % w, y = i / w;
            // Diagonal neighbours do not connect, so a crack one pixel wide that runs diagonally
            // still separates two pieces.
            for (const auto& [dx, dy] :
                 { std::pair { 1, 0 }, std::pair { -1, 0 }, std::pair { 0, 1 }, std::pair { 0, -1 } })
            {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                    continue;
                const int j = ny * w + nx;
                if (label[static_cast<size_t> (j)] == 0 && p[static_cast<size_t> (j) * 4 + 1] <= grey + 2)
                {
                    label[static_cast<size_t> (j)] = 1;
                    stack.push_back (j);
                }
            }
        }
        // Small scraps enclosed by crack lines stay below 40 pixels and are not counted as pieces.
        pieces += count >= 40 ? 1 : 0;
    }
    return pieces;
}

// A flat grey picture makes the cracks the only brighter pixels, so the regions between them can
// be counted. Progress 0.149 lies just under the crack share of 0.15.
TEST_P (TransitionTest, SlabsBreakIntoFourteenPiecesAtAnyDensity)
{
    size (640, 360);
    const auto grey = keep (byteTexture (*gl.device, 640, 360, uniform (640, 360, 77)));
    for (const float density : { 0.3f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (density);
        GlassValues glass;
        glass.variant = 2;
        glass.density = density;
        glass.crackShare = 0.15f;
        // just before the pieces fly, the cracks have reached the whole frame
        const auto shown = mixed (9, 0.149f, glass, false, grey, to);
        EXPECT_EQ (countPieces (shown, 640, 360, 77), 14);
        if (density == 1.0f)
        {
            EXPECT_TRUE (writePng (reviewFile ("transition_slab_cracks", GetParam()), 640, 360, shown.data()));
        }
    }
}

// Lays out 15 rows, styles 1 to 8 and then seven glass variants, with three progress steps across.
// The sheet is 480 x 1350 pixels; only tile sizes and the file write are checked.
TEST_P (TransitionTest, ContactSheetOfEveryStyleAndGlassVariant)
{
    constexpr int w = 160, h = 90;
    size (w, h);
    const float steps[] = { 0.25f, 0.5f, 0.75f };
    struct Row
    {
        int style;
        int variant;
    };
    std::vector<Row> rows;
    for (int style = 1; style <= 8; ++style)
        rows.push_back ({ style, 0 });
    for (int variant = 0; variant <= 6; ++variant)
        rows.push_back ({ 9, variant });
    const int sheetW = w * 3, sheetH = h * static_cast<int> (rows.size());
    std::vector<std::uint8_t> sheet (static_cast<size_t> (sheetW * sheetH * 4), 0);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
        {
            GlassValues glass;
            glass.variant = rows[r].variant;
            glass.seed = 3;
            const auto tile = mixed (rows[r].style, steps[c], glass);
            // A failed read-back would give a short tile, and the row copies below would read past
            // its end.
            ASSERT_EQ (tile.size(), static_cast<size_t> (w * h * 4));
            // Copies one tile row at a time, because a sheet row is three tiles long. Tile row y
            // of sheet row r lands on line r * 90 + y, starting at column c * 160.
            for (int y = 0; y < h; ++y)
                std::copy_n (tile.data() + static_cast<size_t> (y * w * 4), w * 4,
                             sheet.data()
                                 + (static_cast<size_t> ((static_cast<int> (r) * h + y) * sheetW + c * w)) * 4);
        }
    EXPECT_TRUE (writePng (reviewFile ("transition_contact_sheet", GetParam()), sheetW, sheetH, sheet.data()));
}

INSTANTIATE_TEST_SUITE_P (Contexts, TransitionTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
