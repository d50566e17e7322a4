/*
 * Pins down the shared helpers of the built-in scenes with fixed numbers: frame shape and pixel
 * mapping, the random stream, clock wrapping, easing and the once-per-frame guard. Each test calls
 * the helpers directly, with no scene or device, and works out the expected value from a formula
 * of its own. Order matters where a helper keeps state: the random streams must be drawn in step
 * with their reference, and the guard remembers the last serial.
 */
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vek::visual::v1::scenes
{
namespace
{

// The scale runs from 0 for square or wide frames to 1 at 9:16, where (1 - 0.5625) * 16 / 7 = 1. A
// 1000 x 1200 frame gives about 0.381. Heights of zero or below must give 0 and not a division by
// zero.
TEST (BuiltInScene, TallnessOfFrames)
{
    struct Case
    {
        DrawArea area;
        float tall;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1080 }, 0.0f }, { { 0, 0, 1080, 1920 }, 1.0f }, { { 0, 0, 500, 500 }, 0.0f },
        { { 0, 0, 800, 0 }, 0.0f },     { { 0, 0, 800, -5 }, 0.0f },    { { 0, 0, 720, 1280 }, 1.0f },
        { { 0, 0, 1000, 1200 }, (1.0f - 1000.0f / 1200.0f) * 16.0f / 7.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (tallness (c.area), c.tall, 1e-6f) << c.area.width << " x " << c.area.height;
        EXPECT_NEAR (tallness ((std::int32_t) c.area.width, (std::int32_t) c.area.height), c.tall, 1e-6f);
    }
    EXPECT_EQ (tallness (1080, 0), 0.0f);
}

TEST (BuiltInScene, ToPixelFitsPortraitWidthOnly)
{
    // At fit 1 the unit is half the width, 540 pixels, so y = 1 / 0.5625 = 1.778 rises 960 pixels
    // from the middle to the top edge. At fit 0 the unit is half the height, 960 pixels.
    const DrawArea portrait { 0, 0, 1080, 1920 };
    auto right = toPixel (portrait, 1.0f, 0.0f, 1.0f);
    EXPECT_NEAR (right.x, 1080.0f, 0.01f);
    EXPECT_NEAR (right.y, 960.0f, 0.01f);
    auto top = toPixel (portrait, 0.0f, 1.0f / 0.5625f, 1.0f);
    EXPECT_NEAR (top.x, 540.0f, 0.01f);
    EXPECT_NEAR (top.y, 0.0f, 0.05f);
    // fit 0 keeps the height unit: x = 1 lands beyond the right edge
    EXPECT_NEAR (toPixel (portrait, 1.0f, 0.0f, 0.0f).x, 540.0f + 960.0f, 0.01f);

    // The offset of 10, 20 shows that the area's origin is added. Here x = 0.5 gives 10 + 960 +
    // 270 = 1240 and y = -0.25 gives 20 + 540 + 135 = 695, since y points up. The fit must change
    // nothing in a wide frame, even at 3.
    const DrawArea landscape { 10, 20, 1920, 1080 };
    for (const float fit : { 0.0f, 0.5f, 1.0f, 3.0f })
    {
        const auto p = toPixel (landscape, 0.5f, -0.25f, fit);
        EXPECT_NEAR (p.x, 10.0f + 960.0f + 540.0f * 0.5f, 0.01f) << fit;
        EXPECT_NEAR (p.y, 20.0f + 540.0f + 540.0f * 0.25f, 0.01f) << fit;
    }
}

// The published pcg32_srandom_r / pcg32_random_r, written out independently: the sequence is (increment >> 1).
struct ReferencePcg
{
    std::uint64_t state = 0, inc = 0;

    std::uint32_t next()
    {
        const std::uint64_t oldstate = state;
        state = oldstate * 6364136223846793005ULL + inc;
        const std::uint32_t xorshifted = (std::uint32_t) (((oldstate >> 18u) ^ oldstate) >> 27u);
        const std::uint32_t rot = (std::uint32_t) (oldstate >> 59u);
        // With rot = 0 the mask turns the left shift into 0; a shift by 32 would be undefined for
        // a 32-bit value.
        return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
    }

    ReferencePcg (std::uint64_t initstate, std::uint64_t initseq)
    {
        // The increment must be odd, hence the set low bit. The tests pass an odd constant shifted
        // right by one, so this line restores that constant exactly.
        inc = (initseq << 1u) | 1u;
        next();
        state += initstate;
        next();
    }
};

TEST (BuiltInScene, Pcg32MatchesThePublishedGenerator)
{
    ReferencePcg reference (111257573u, 0xb47c73972972b7b7ull >> 1);
    Pcg32 stream (111257573u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (stream.next(), reference.next()) << i;

    Pcg32 a (111257573u);
    ReferencePcg b (111257573u, 0xb47c73972972b7b7ull >> 1);
    for (int i = 0; i < 16; ++i)
    {
        const float u = a.uniform();
        // Dropping 8 bits leaves 24, which a float holds exactly. The largest result is 16777215 /
        // 16777216, so rounding can't bring it up to 1.
        EXPECT_EQ (u, (float) (b.next() >> 8) / 16777216.0f);
        EXPECT_GE (u, 0.0f);
        EXPECT_LT (u, 1.0f);
    }

    Pcg32 c (42u);
    ReferencePcg d (42u, 0xb47c73972972b7b7ull >> 1);
    // The draws must stay in this order: the first sets the radius of the normal value and the
    // second its angle.
    const float u1 = (float) (d.next() >> 8) / 16777216.0f, u2 = (float) (d.next() >> 8) / 16777216.0f;
    EXPECT_NEAR (c.normal(), std::sqrt (-2.0 * std::log (std::max (u1, 0.000001f))) * std::cos (2.0 * M_PI * u2), 1e-5);
    // A u1 of 0 would make the logarithm infinite. The floor of 0.000001 limits the result to
    // about 5.26.
    EXPECT_NEAR (Pcg32::normalFrom (0.0f, 0.0f), std::sqrt (-2.0 * std::log (0.000001)), 1e-3) << "u1 is floored";
}

TEST (BuiltInScene, ClocksWrapBothWays)
{
    struct Case
    {
        float value;
        float wrapped;
    };
    // The sign is kept: -1 stays -1 and isn't moved up by a period. Values past either end come
    // back by one period.
    const Case cases[] = { { 6283.0f, 6283.0f }, { 6284.0f, 6284.0f - anglePeriod }, { -6284.0f, -6284.0f + anglePeriod },
                           { -1.0f, -1.0f },     { 0.0f, 0.0f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (wrapClock (c.value, anglePeriod), c.wrapped) << c.value;

    // a negative rate for hours stays within one period
    float angle = 0.0f;
    // Each step is -0.3, so the loop travels about -60000, more than nine periods.
    for (int i = 0; i < 200000; ++i)
        angle = wrapClock (angle - 0.3f * 0.1f * 10.0f, anglePeriod);
    EXPECT_GE (angle, -anglePeriod);
}

TEST (BuiltInScene, StepEaseAndGuard)
{
    // Steps are held to 0 to 0.1 s, and a NaN counts as no time, so it can't spread into a scene's
    // stored state.
    EXPECT_EQ (sceneStep (0.25f), 0.1f);
    EXPECT_EQ (sceneStep (-1.0f), 0.0f);
    EXPECT_EQ (sceneStep (std::nanf ("")), 0.0f);
    EXPECT_NEAR (easeToward (0.0f, 1.0f, 2.0f, 2.0f), 1.0f - std::exp (-1.0f), 1e-6f);
    // Rising uses the 0.1 s time constant, so one 0.1 s step covers 63 % of the way. Falling uses
    // 10 s, and the same step leaves exp (-0.01), about 99 %.
    EXPECT_NEAR (easeAttackRelease (0.0f, 1.0f, 0.1f, 10.0f, 0.1f), 1.0f - std::exp (-1.0f), 1e-6f);
    EXPECT_NEAR (easeAttackRelease (1.0f, 0.0f, 0.1f, 10.0f, 0.1f), std::exp (-0.01f), 1e-6f);

    // The guard compares for a different serial, not a larger one, and needs a first-call state of
    // its own because 0 is a valid serial.
    AdvanceGuard guard;
    EXPECT_TRUE (guard.begin (0)) << "serial 0 still advances the first time";
    EXPECT_FALSE (guard.begin (0));
    EXPECT_TRUE (guard.begin (1));
    EXPECT_FALSE (guard.begin (1));
    EXPECT_TRUE (guard.begin (0)) << "a serial that moved back is another frame";
}

} // namespace
} // namespace vek::visual::v1::scenes
