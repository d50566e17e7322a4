/*
 * Runs applyDither over constant signals and checks the quantised result: its grid, average,
 * limits and repeatability. The caller owns the random state, which the function advances as it
 * goes, so one state per channel must be kept between calls. Depths of 16 and 24 bits are
 * dithered, while the others tried here pass through.
 */
#include "Source/Core/Audio/Dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using tavelin::core::applyDither;

TEST (Dither, SixteenBitSilenceStaysWithinOneStep)
{
    std::vector<float> samples (20000, 0.0f);
    std::uint64_t state = tavelin::core::ditherSeedLeft;
    applyDither (samples.data(), (int) samples.size(), state, 16);
    std::set<float> values (samples.begin(), samples.end());
    // Set equality asks for all three values to turn up, so output that stayed at zero would fail
    // too.
    EXPECT_EQ (values, (std::set<float> { -1.0f / 32768.0f, 0.0f, 1.0f / 32768.0f }));
}

TEST (Dither, OutputLiesOnTheGridAndIsUnbiased)
{
    struct Case
    {
        int bits;
        double scale;
    };
    for (const Case c : { Case { 16, 32768.0 }, Case { 24, 8388608.0 } })
    {
        SCOPED_TRACE (c.bits);
        // a level a third of the way between two steps comes out, on average, at that level
        const float level = (float) ((1000.0 + 1.0 / 3.0) / c.scale);
        std::vector<float> samples (100000, level);
        std::uint64_t state = tavelin::core::ditherSeedRight;
        applyDither (samples.data(), (int) samples.size(), state, c.bits);
        double sum = 0.0;
        for (float s : samples)
        {
            const double steps = (double) s * c.scale;
            // The scale is a power of two, so the product is exact and a whole number means the
            // sample lies on the grid.
            ASSERT_EQ (steps, std::round (steps));
            // 999 and 1001 pass, while 998 is 2.33 away and fails.
            ASSERT_LE (std::abs (steps - 1000.33), 1.67);
            sum += steps;
        }
        // Plain rounding would give 1000 for each sample and miss the mean by 0.33.
        EXPECT_NEAR (sum / (double) samples.size(), 1000.0 + 1.0 / 3.0, 0.01);
    }
}

TEST (Dither, FullScaleIsLimited)
{
    struct Case
    {
        int bits;
        float input, expected;
    };
    // The positive end stops one step short of 1.0, while -1.0 itself can be represented.
    const Case cases[] = { { 16, 1.0f, 32767.0f / 32768.0f },
                           { 16, 3.0f, 32767.0f / 32768.0f },
                           { 24, 1.0f, 8388607.0f / 8388608.0f },
                           { 24, -2.0f, -1.0f } };
    for (const auto& c : cases)
    {
        std::vector<float> samples (1000, c.input);
        std::uint64_t state = 5;
        applyDither (samples.data(), 1000, state, c.bits);
        for (float s : samples)
            ASSERT_EQ (s, c.expected) << c.bits << " bits, " << c.input;
    }
}

TEST (Dither, NoiseRepeatsPerSeedAndDiffersBetweenChannels)
{
    // The seed is taken by value, so applyDither advances a copy and each call starts afresh.
    const auto noise = [] (std::uint64_t seed) {
        std::vector<float> samples (4096, 0.25f);
        applyDither (samples.data(), (int) samples.size(), seed, 16);
        return samples;
    };
    EXPECT_EQ (noise (tavelin::core::ditherSeedLeft), noise (tavelin::core::ditherSeedLeft));
    EXPECT_NE (noise (tavelin::core::ditherSeedLeft), noise (tavelin::core::ditherSeedRight));

    // the state carries on between stretches: two halves equal one whole
    std::vector<float> whole (1000, 0.1f), halves (1000, 0.1f);
    std::uint64_t a = 11, b = 11;
    applyDither (whole.data(), 1000, a, 24);
    applyDither (halves.data(), 500, b, 24);
    applyDither (halves.data() + 500, 500, b, 24);
    EXPECT_EQ (whole, halves);
    // Equal end states mean the sequence advances by samples, not by calls.
    EXPECT_EQ (a, b);
}

TEST (Dither, OtherDepthsLeaveSamplesAlone)
{
    for (int bits : { 0, 8, 20, 32 })
    {
        std::vector<float> samples (100, 0.123456f);
        std::uint64_t state = 11;
        applyDither (samples.data(), 100, state, bits);
        EXPECT_EQ (samples, std::vector<float> (100, 0.123456f)) << bits;
        // The state must not move either when no dither is applied.
        EXPECT_EQ (state, 11u);
    }
}
