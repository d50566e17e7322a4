/*
 * Checks the four-phase, twelve-tap interpolation filter behind the true-peak meter, then the
 * meter that runs on it. The coefficient table is compared with fixed numbers first, since the
 * peaks expected later follow from its rows. The meter tests then feed samples through process,
 * which returns the peak of that call, while getMaximum keeps the largest since the start or the
 * last reset. Filter history carries from call to call, so the order and length of the calls
 * decide what is measured.
 */
#include "Source/Core/Audio/TruePeakMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using tavelin::core::TruePeakMeter;

TEST (TruePeakMeter, TableMatchesTheKaiserDesign)
{
    const auto& t = tavelin::core::truePeakTable();
    const float expected[3][12] = {
        { -0.0001243484f, 0.001847539f, -0.009475077f, 0.03197005f, -0.08898257f, 0.2807835f, 0.893687f, -0.1494937f,
          0.05393935f, -0.01804696f, 0.004496855f, -0.0006044836f },
        { -0.0004237066f, 0.004166069f, -0.01869091f, 0.0589984f, -0.1621309f, 0.6180953f, 0.6180953f, -0.1621309f,
          0.0589984f, -0.01869091f, 0.004166069f, -0.0004237066f },
        { -0.0006044836f, 0.004496855f, -0.01804696f, 0.05393935f, -0.1494937f, 0.893687f, 0.2807835f, -0.08898257f,
          0.03197005f, -0.009475077f, 0.001847539f, -0.0001243484f },
    };
    // Rows 1 and 3 mirror each other and row 2 is symmetric. Phase 0 is checked apart, because a
    // tolerance relative to near-zero taps would be meaningless.
    for (int p = 1; p < 4; ++p)
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR (t[(size_t) p][(size_t) k], expected[p - 1][k], std::abs (expected[p - 1][k]) * 2e-6 + 1e-10)
                << "phase " << p << " tap " << k;

    // phase 0 is a plain delay of six samples
    EXPECT_NEAR (t[0][6], 0.9999772f, 1e-7f);
    for (int k = 0; k < 12; ++k)
        if (k != 6)
        {
            EXPECT_LT (std::abs (t[0][(size_t) k]), 1e-16f) << k;
        }
}

TEST (TruePeakMeter, Measurements)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float expected, tolerance;
        int warmUp; // samples that fill the history first
    };
    // a full-scale sine at a quarter of the sample rate, sampled 45 degrees off its peaks
    std::vector<float> quarter (400);
    for (size_t n = 0; n < quarter.size(); ++n)
        quarter[n] = (float) std::sin (3.14159265358979323846 * (0.5 * (double) n + 0.25));

    // A constant shows the largest row sum: phase 2 adds up to 1.0000285, so 1 reads slightly high
    // and -0.5 gives 0.50001425.
    const Case cases[] = {
        { "constant 1 once the history is full", std::vector<float> (100, 1.0f), 1.0000285f, 1e-6f, 12 },
        { "constant -0.5", std::vector<float> (100, -0.5f), 0.50001425f, 1e-6f, 12 },
        { "quarter-rate sine between its peaks", quarter, 1.0f, 0.01f, 12 },
        { "silence", std::vector<float> (50, 0.0f), 0.0f, 0.0f, 0 },
        { "empty stretch", {}, 0.0f, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TruePeakMeter meter;
        // The step from silent history to signal has a peak of its own. It is kept out of the
        // comparison below but still counts towards the maximum.
        const float first = meter.process (c.samples.data(), c.warmUp);
        const float peak = meter.process (c.samples.data() + c.warmUp, (int) c.samples.size() - c.warmUp);
        EXPECT_NEAR (peak, c.expected, c.tolerance);
        EXPECT_EQ (meter.getMaximum(), std::max (first, peak));
    }
    EXPECT_LT (std::abs (quarter[0]), 0.7072f); // the samples themselves stay at 0.707
}

TEST (TruePeakMeter, HistoryAndMaximumCarryAcrossCalls)
{
    // a single loud sample keeps ringing through the filter into the next call
    TruePeakMeter meter;
    float one = 1.0f;
    EXPECT_GT (meter.process (&one, 1), 0.0f);
    const std::vector<float> silence (6, 0.0f);
    EXPECT_NEAR (meter.process (silence.data(), 6), 0.9999772f, 1e-6f); // phase 0, six samples late
    const std::vector<float> more (20, 0.0f);
    meter.process (more.data(), 20);
    // The previous 20 zeros pushed the loud sample out of all twelve taps, so this result is
    // exactly zero.
    EXPECT_EQ (meter.process (more.data(), 20), 0.0f);
    EXPECT_NEAR (meter.getMaximum(), 0.9999772f, 1e-6f);

    meter.reset();
    EXPECT_EQ (meter.getMaximum(), 0.0f);
    EXPECT_EQ (meter.process (more.data(), 20), 0.0f);
}
