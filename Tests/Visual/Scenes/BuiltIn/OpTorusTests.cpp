#include "MusicShots.h"
#include "PatternShots.h"
#include "PatternRun.h"
#include "SceneShot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace torus
{
// block: uA = ring angle, roll, focal, gain; uB = ring stripes, tube stripes, ring turn, stripe phase;
// uC = white, twist, section, colours; uD = tube angle
enum : size_t
{
    ringAngle = 0,
    tubeStripes = 5,
    ringTurn = 6,
    stripePhase = 7,
    twist = 9
};

constexpr float tau = 6.2831855f;

float forward (float later, float earlier)
{
    const float d = later - earlier;
    return d - std::floor (d);
}

/** Stripes per second of the flow and of the ring drift, once both have settled, at 0.1 s a frame. */
std::pair<float, float> rates (PatternRun& run, const ScriptFrame& f = {})
{
    run.frames (150, f, 0.1f);
    const auto a = run.frame (f, 0.1f), b = run.frame (f, 0.1f);
    return { forward (b[stripePhase], a[stripePhase]) / 0.1f, forward (b[ringTurn], a[ringTurn]) / 0.1f };
}

/** Seconds, at 0.1 s a frame, until the twist crosses the given value. */
float secondsUntil (PatternRun& run, bool rising, float value)
{
    for (int i = 1; i <= 200; ++i)
    {
        const float t = run.frame ({}, 0.1f)[twist];
        if (rising ? t >= value : t <= value)
            return 0.1f * (float) i;
    }
    return 1000.0f;
}
} // namespace torus

TEST (OpTorus, RingsRateLimitTempoAndDropTwist)
{
    using namespace torus;

    // "tubeStripes" 0: plain rings on the GPU; the processor draws the same plain rings either way
    {
        PatternRun plain ("op_torus", "tubeStripes=0"), wound ("op_torus");
        EXPECT_EQ (plain.frame()[tubeStripes], 0.0f);
        EXPECT_EQ (wound.frame()[tubeStripes], 6.0f);
        const auto a = plain.picture(), b = wound.picture();
        ASSERT_EQ (a.calls.size(), b.calls.size());
        const auto rings = a.ofKind (RecordingCanvas::polylineCall);
        EXPECT_GT (rings.size(), 10u);
        EXPECT_LE (rings.size(), 40u);
        for (size_t i = 0; i < a.calls.size(); ++i)
            EXPECT_EQ (a.calls[i].points, b.calls[i].points) << i;
        for (const auto* ring : rings)
        {
            EXPECT_FALSE (ring->additive);
            EXPECT_GE (ring->size, 1.0f);
            EXPECT_LE (ring->size, 0.1f * 90.0f);
        }
        EXPECT_EQ (a.calls[0].kind, RecordingCanvas::fillCall) << "the dark ground first";
    }

    // fast settings are slowed to 1.2 stripes per second over flow, drift and roll
    {
        PatternRun fast ("op_torus", "flow=0.8; drift=0.15; ringStripes=72");
        const auto [flow, drift] = rates (fast);
        const float f = 0.8f * 0.7f, d = 0.7f * 0.15f * 72.0f / tau, rollPart = 0.06f * 6.0f * 0.5f / tau;
        const float F = 1.2f / (f + d + rollPart);
        EXPECT_NEAR (flow, F * f, 1e-3f);
        EXPECT_NEAR (drift, F * d, 1e-3f);
        EXPECT_NEAR (flow + drift + F * rollPart, 1.2f, 1e-3f);

        PatternRun calm ("op_torus");
        const auto [calmFlow, calmDrift] = rates (calm);
        EXPECT_NEAR (calmFlow, 0.35f * 0.7f, 1e-3f) << "the defaults are not limited";
        EXPECT_NEAR (calmDrift, 0.7f * 0.05f * 36.0f / tau, 1e-3f);
    }

    // below 40 beats per minute the flow runs at the 120-per-minute rate; a fast tempo at most 1.4 times it
    {
        const auto flowAt = [] (float bpm) {
            PatternRun run ("op_torus");
            ScriptFrame f;
            f.rhythm.bpm = bpm;
            return rates (run, f).first;
        };
        const float none = flowAt (0.0f);
        EXPECT_NEAR (none, 0.35f * 0.7f, 1e-3f);
        EXPECT_NEAR (flowAt (30.0f), none, 1e-5f);
        EXPECT_NEAR (flowAt (120.0f), none, 1e-5f);
        EXPECT_NEAR (flowAt (90.0f), 0.75f * none, 1e-3f);
        EXPECT_NEAR (flowAt (240.0f), 1.4f * none, 1e-3f);
    }

    // a drop twists in over about a second and out over about two, up to "dropTwist"
    {
        PatternRun run ("op_torus");
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        const float in = secondsUntil (run, true, 0.35f);
        EXPECT_GT (in, 0.6f);
        EXPECT_LT (in, 1.6f);
        EXPECT_NEAR (run.frames (100, {}, 0.1f)[twist], 0.7f, 1e-3f);
        run.tweak = [] (FrameContext& c) { c.dropPulse = 0.0f; };
        const float out = secondsUntil (run, false, 0.35f);
        EXPECT_GT (out, 1.4f);
        EXPECT_LT (out, 3.0f);
        EXPECT_GT (out, 1.5f * in);
    }
}

TEST (OpTorus, Pictures)
{
    // the music shots wide (with a preset once after the drop) and tall, GPU and processor, and a busy frame
    shootPatternScene ("op_torus", "colours=1; tubeStripes=3", false);
}

} // namespace
} // namespace vek::visual::v1::test
