#include "PatternRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace hex
{
// block members: uA = distance, spin angle, focal, gain; uB = sway, pattern phase, beat count; uC = beat ages;
// uD = intensity, drop, treble, build-up; uSp = the 32 smoothed bins
enum : size_t
{
    swayX = 4,
    swayY = 5,
    pattern = 6,
    beats = 7,
    ages = 8,
    bins = 16
};
} // namespace hex

TEST (HexTunnel, SpectrumAttackSwayBeatsAndPattern)
{
    using namespace hex;
    constexpr float dt = 1.0f / 60.0f;

    // the bins rise over about 70 ms and fall at once
    {
        PatternRun run ("hex_tunnel");
        ScriptFrame loud;
        loud.features.spectrum.fill (1.0f);
        const auto one = run.frame (loud, dt);
        EXPECT_NEAR (one[bins], 1.0f - std::exp (-dt / 0.07f), 1e-5f);
        EXPECT_LT (one[bins + 31], 0.3f) << "not in one frame";
        const auto three = run.frames (2, loud, dt);
        EXPECT_GT (three[bins], 0.45f);
        EXPECT_LT (three[bins], 0.6f);
        const auto quiet = run.frame ({}, dt);
        for (size_t i = 0; i < 32; ++i)
            EXPECT_EQ (quiet[bins + i], 0.0f) << i;
    }

    // without a tempo the waves run at the plain rate: 0.5 per second in silence
    {
        PatternRun run ("hex_tunnel");
        EXPECT_NEAR (run.frames (10, {}, 0.1f)[pattern], 0.5f, 1e-5f);
    }

    // "sway" 0 keeps the eye on the axis; at 3 it moves up to 0.9 units sideways
    {
        PatternRun still ("hex_tunnel", "sway=0"), far ("hex_tunnel", "sway=3");
        float largest = 0.0f;
        for (int i = 0; i < 4000; ++i)
        {
            const auto a = still.frame ({}, 0.1f), b = far.frame ({}, 0.1f);
            ASSERT_EQ (a[swayX], 0.0f);
            ASSERT_EQ (a[swayY], 0.0f);
            ASSERT_LE (std::fabs (b[swayX]), 0.9f + 1e-5f);
            ASSERT_LE (std::fabs (b[swayY]), 0.66f + 1e-5f);
            largest = std::max (largest, std::fabs (b[swayX]));
        }
        EXPECT_GT (largest, 0.85f);
        const auto canvas = far.picture ({}, 0.1f);
        const auto rings = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_FALSE (rings.empty());
        EXPECT_NE (rings[0]->points[0], 160.0f) << "the processor rings follow the eye";
    }

    // two beats 0.1 s apart both rise; a third replaces the older set
    {
        PatternRun run ("hex_tunnel");
        ScriptFrame f;
        f.rhythm.mode = 1;
        f.rhythm.bpm = 120.0f;
        run.frames (3, f, dt);
        f.rhythm.beatIndex = 1;
        const auto first = run.frames (6, f, dt);
        f.rhythm.beatIndex = 2;
        const auto second = run.frame (f, dt);
        EXPECT_EQ (second[beats], 2.0f);
        EXPECT_EQ (second[ages], 0.0f);
        EXPECT_NEAR (second[ages + 1], first[ages] + dt, 1e-5f);
        EXPECT_LT (second[ages + 1], 0.18f) << "both within their rise";
        const auto both = run.frames (3, f, dt);
        EXPECT_GT (both[ages], 0.0f);
        EXPECT_LT (both[ages + 1], 0.18f);
        f.rhythm.beatIndex = 3;
        const auto third = run.frame (f, dt);
        EXPECT_EQ (third[beats], 3.0f) << "the program's two newest sets are beats 3 and 2";
        EXPECT_EQ (third[ages], 0.0f);
        EXPECT_FLOAT_EQ (third[ages + 1], both[ages] + dt);
    }
}

} // namespace
} // namespace vek::visual::v1::test
