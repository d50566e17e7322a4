/*
 * Checks the shared effect base through a probe that overwrites its channels with one known
 * constant, so whatever else appears in the output comes from the base. Parameters set before
 * prepare() are the starting values; later ones ramp, or wait for commitStructuralChanges() if the
 * row is structural. process() works in place and keeps its state between calls, so successive
 * runs on one effect form a continuous stream. Updates come in control blocks of 32 samples, and
 * many expected numbers below follow from that.
 */
#include "Fx/EffectBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using vek::fx::EffectSpec;
using vek::fx::ParameterInfo;
using vek::fx::ProcessContext;

namespace
{
const char* const lawChoices[] = { "equalPower", "linear" };

// The row order is the parameter index: render() reads row 1, and the cases pass 0 to 3 to
// setParameter(). The last field is false for the structural row and true for those that change in
// realtime. Row 0 has another prefix on purpose, for the alias lookup.
const ParameterInfo probeTable[] = {
    { "plateReverb.size", "Size", 0.0f, 1.0f, 0.5f, "", ParameterInfo::linear, nullptr, 0, 0.0f, true },
    { "probe.level", "Level", 0.0f, 4.0f, 1.0f, "", ParameterInfo::linear, nullptr, 0, 0.0f, false },
    { "probe.mix", "Mix", 0.0f, 1.0f, 1.0f, "", ParameterInfo::linear, nullptr, 0, 0.0f, true },
    { "probe.mixLaw", "Mix law", 0.0f, 1.0f, 0.0f, "", ParameterInfo::choice, lawChoices, 2, 0.0f, true },
};

/** An effect whose wet output is the constant "probe.level" (a structural parameter), with a configurable
    latency, so the base's mix, delay and parameter handling show directly in the samples. */
class ProbeEffect final : public vek::fx::detail::EffectBase
{
public:
    explicit ProbeEffect (int latencyToReport = 0)
        : EffectBase ("probe", probeTable, 4), reportedLatency (latencyToReport)
    {}

    double tailSeconds() const override { return 0.0; }

    // One position per control block, appended by updateCoefficients(). Nothing clears it, so the
    // count adds up over several process() calls.
    std::vector<double> beats;
    int reportedLatency;
    int structuralChanges = 0;

protected:
    bool onPrepare() override { return true; }
    void clearState() override {}
    void updateCoefficients (bool) override { beats.push_back (beatPosition); }
    // Overwrites the input and leaves samples outside start to start + count alone. It reads the
    // value in force, not the one last set, which makes an uncommitted change visible as an
    // unchanged output.
    void render (float* const* channels, int numChannels, int start, int count) override
    {
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
                channels[c][start + i] = current[1];
    }
    int computeLatency() const override { return reportedLatency; }
    // Must stay at or above any latency a case reports. It also sizes the delay lines, so the
    // expected memory figure depends on it.
    int maxLatency() const override { return 64; }
    std::int64_t extraMemoryBytes() const override { return 100; }
    void onStructuralChange() override { ++structuralChanges; }
};

// At 48 kHz ten milliseconds are 480 samples; the ramp, blend and beat expectations rest on this
// rate.
const EffectSpec spec48 { 48000.0, 256, 1, 0 };

std::vector<float> runConstant (ProbeEffect& effect, float input, int frames)
{
    std::vector<float> samples ((size_t) frames, input);
    float* channels[] = { samples.data() };
    effect.process (channels, 1, frames, ProcessContext {});
    return samples;
}
} // namespace

TEST (EffectBase, MixLaws)
{
    struct Case
    {
        const char* name;
        float mix;
        int law;
        bool forceWet;
        float dry, wet;
    };
    const float half = std::sqrt (0.5f);
    // Equal power at one half gives both paths 0.7071, where the linear law gives 0.5. The last
    // row shows that forcing wet wins over a mix of 0.
    const Case cases[] = {
        { "equal power, dry", 0.0f, 0, false, 1.0f, 0.0f },  { "equal power, wet", 1.0f, 0, false, 0.0f, 1.0f },
        { "equal power, half", 0.5f, 0, false, half, half }, { "linear, quarter", 0.25f, 1, false, 0.75f, 0.25f },
        { "linear, half", 0.5f, 1, false, 0.5f, 0.5f },      { "forced wet", 0.0f, 0, true, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProbeEffect effect;
        // Set before prepare(), because the checks start at sample 0 with a tight tolerance and a
        // ramp would fail them.
        effect.setParameter (2, c.mix);
        effect.setParameter (3, (float) c.law);
        effect.setParameter (1, 0.0f);
        effect.setForceWet (c.forceWet);
        ASSERT_TRUE (effect.prepare (spec48));

        // input 1 with a silent wet path shows the dry gain; input 0 with a wet path of 1 shows the wet gain
        const auto dry = runConstant (effect, 1.0f, 100);
        effect.setParameter (1, 1.0f);
        // Without the commit the probe would go on rendering 0 and the wet gain could not be seen.
        effect.commitStructuralChanges();
        const auto wet = runConstant (effect, 0.0f, 100);
        for (size_t i = 0; i < 100; ++i)
        {
            ASSERT_NEAR (dry[i], c.dry, 1e-6f) << i;
            ASSERT_NEAR (wet[i], c.wet, 1e-6f) << i;
        }
    }
}

TEST (EffectBase, MixChangesRampAndLawChangesBlendOverTenMilliseconds)
{
    ProbeEffect effect;
    effect.setParameter (1, 0.0f);
    effect.setParameter (2, 0.5f);
    ASSERT_TRUE (effect.prepare (spec48));
    // Two whole control blocks, so the mix change that follows meets a block boundary and its ramp
    // begins at sample 0 of the next run.
    runConstant (effect, 1.0f, 64);

    // a mix jump from half to dry reaches the new gain over one control block in equal steps
    effect.setParameter (2, 0.0f);
    const auto ramp = runConstant (effect, 1.0f, 64);
    // Sample 0 is already one step along: 0.7071 + 0.2929 / 32 = 0.7163. Sample 31 reaches 1.
    for (int i = 0; i < 32; ++i)
        EXPECT_NEAR (ramp[(size_t) i], std::sqrt (0.5f) + (1.0f - std::sqrt (0.5f)) * (float) (i + 1) / 32.0f, 1e-5f);
    EXPECT_FLOAT_EQ (ramp[63], 1.0f);

    // the law blends from equal power to linear over about 480 samples
    effect.setParameter (2, 0.5f);
    // Lets the ramp back to one half finish first, so that the next run shows the law change
    // alone.
    runConstant (effect, 1.0f, 64);
    effect.setParameter (3, 1.0f);
    const auto blend = runConstant (effect, 1.0f, 1024);
    // After 17 of 480 samples the gain has moved by about 0.007, inside the tolerance. Halfway it
    // is near 0.6036, and by sample 600 the blend is over, hence the much tighter bound there.
    EXPECT_NEAR (blend[16], std::sqrt (0.5f), 0.02f);
    EXPECT_NEAR (blend[240], (std::sqrt (0.5f) + 0.5f) / 2.0f, 0.02f);
    EXPECT_NEAR (blend[600], 0.5f, 1e-6f);
}

TEST (EffectBase, DryPathIsDelayedByTheLatency)
{
    ProbeEffect effect (10);
    // With the level and the mix both at 0, the output is the delayed dry signal and nothing else.
    effect.setParameter (1, 0.0f);
    effect.setParameter (2, 0.0f);
    ASSERT_TRUE (effect.prepare (spec48));
    EXPECT_EQ (effect.latencySamples(), 10);
    // Taking the flag clears it, so a change is reported once.
    EXPECT_TRUE (effect.takeLatencyChanged());
    EXPECT_FALSE (effect.takeLatencyChanged());

    std::vector<float> samples (100, 0.0f);
    samples[3] = 1.0f;
    float* channels[] = { samples.data() };
    effect.process (channels, 1, 100, ProcessContext {});
    // The impulse moves from 3 to 3 + 10 = 13. Exact comparison works because the delay is a whole
    // number of samples and the dry gain is 1.
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ (samples[i], i == 13 ? 1.0f : 0.0f) << i;

    // two lines of 64 + 2 rounded up to 128 floats, plus what the effect reports itself
    EXPECT_EQ (effect.memoryBytes(), 100 + 2 * 128 * 4);

    // after a reset the line starts empty again
    effect.reset();
    const auto after = runConstant (effect, 1.0f, 20);
    EXPECT_EQ (after[9], 0.0f);
    EXPECT_EQ (after[10], 1.0f);
}

TEST (EffectBase, StructuralParametersWaitForACommit)
{
    ProbeEffect effect;
    ASSERT_TRUE (effect.prepare (spec48));
    EXPECT_FALSE (effect.hasPendingStructuralChange());
    // The default mix is fully wet, so the output is the level itself, here its default of 1.
    EXPECT_FLOAT_EQ (runConstant (effect, 0.0f, 32)[0], 1.0f);

    effect.setParameter (1, 3.0f);
    EXPECT_TRUE (effect.hasPendingStructuralChange());
    // The getter returns the requested value at once, while the sound keeps the committed one
    // until the commit below.
    EXPECT_FLOAT_EQ (effect.getParameter (1), 3.0f);
    EXPECT_FLOAT_EQ (runConstant (effect, 0.0f, 32)[0], 1.0f);

    effect.commitStructuralChanges();
    EXPECT_FALSE (effect.hasPendingStructuralChange());
    EXPECT_EQ (effect.structuralChanges, 1);
    EXPECT_FLOAT_EQ (runConstant (effect, 0.0f, 32)[0], 3.0f);

    // a realtime change alone commits nothing structural
    effect.setParameter (0, 0.9f);
    effect.commitStructuralChanges();
    EXPECT_EQ (effect.structuralChanges, 1);
}

TEST (EffectBase, AliasAndShortIdsFindTheirRows)
{
    ProbeEffect effect;
    struct Case
    {
        const char* id;
        int expected;
    };
    // The alias stands for the plateReverb prefix only, so "reverb.level" does not reach the
    // probe's own level row. A prefix with nothing after the dot matches no row.
    const Case cases[] = { { "reverb.size", 0 }, { "plateReverb.size", 0 }, { "size", 0 },  { "reverb.level", -1 },
                           { "level", 1 },       { "reverb.", -1 },         { "mixLaw", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (effect.parameterIndex (c.id), c.expected) << c.id;
}

TEST (EffectBase, TempoAndPositionReachTheControlBlocks)
{
    struct Case
    {
        double tempo, expectedTempo;
    };
    // A tempo that is zero, negative or not finite falls back to 120.
    const Case cases[] = { { 90.0, 90.0 }, { 0.0, 120.0 }, { -3.0, 120.0 }, { NAN, 120.0 }, { INFINITY, 120.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tempo);
        ProbeEffect effect;
        ASSERT_TRUE (effect.prepare (spec48));
        std::vector<float> samples (96, 0.0f);
        float* channels[] = { samples.data() };
        effect.process (channels, 1, 96, ProcessContext { c.tempo, 2.0, true });
        ASSERT_EQ (effect.beats.size(), 3u);
        EXPECT_DOUBLE_EQ (effect.beats[0], 2.0);
        // The third block starts 64 samples in. At tempo 90 that is 64 * 1.5 / 48000 = 0.002 beats
        // after the start position, at 120 about 0.00267.
        EXPECT_DOUBLE_EQ (effect.beats[2], 2.0 + 64.0 * c.expectedTempo / 60.0 / 48000.0);
    }
}

TEST (EffectBase, ControlBlocksFollowTheSampleCountAcrossCalls)
{
    // odd call sizes still update parameters exactly once per 32 samples
    ProbeEffect effect;
    ASSERT_TRUE (effect.prepare (spec48));
    std::vector<float> samples (1000, 0.0f);
    float* channels[] = { samples.data() };
    int done = 0;
    // The sizes add up to the 1000 samples of the buffer. If each call began a new control block,
    // there would be 36 updates instead of 32.
    for (int size : { 1, 7, 31, 33, 100, 5, 823 })
    {
        channels[0] = samples.data() + done;
        effect.process (channels, 1, size, ProcessContext {});
        done += size;
    }
    // Rounded up, since the last block begins at sample 992 and is only partly filled.
    EXPECT_EQ (effect.beats.size(), (1000u + 31u) / 32u);

    // nothing is touched without channels or samples
    effect.process (nullptr, 1, 10, ProcessContext {});
    effect.process (channels, 1, 0, ProcessContext {});
    EXPECT_EQ (effect.beats.size(), (1000u + 31u) / 32u);
}
