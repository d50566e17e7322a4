/*
 * Checks how raw analysis frames become eased values for the picture. Each update takes a frame
 * and the seconds since the last one; levels move toward their target by 1 - exp(-dt / time), and
 * hits are found by comparing the frame's event counts with those seen before. The smoother
 * carries state from call to call, so most tests first run it until it settles and then change one
 * input. Expected values are worked out from the time constants.
 */
#include "Visual/Engine/Analysis/FeatureSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vek::visual::v1;

TEST (EnvelopeFollower, AttackReleaseAndJump)
{
    // The values are attack time, release time and start value. One attack time takes 0 to about
    // 0.632, and one release time then brings that down to about 0.233.
    EnvelopeFollower f { 0.1f, 0.5f, 0.0f };
    EXPECT_NEAR (f.step (1.0f, 0.1f), 1.0f - std::exp (-1.0f), 1e-6f);

    const float before = f.value;
    EXPECT_NEAR (f.step (0.0f, 0.5f), before * std::exp (-1.0f), 1e-6f);

    // With both times zero the value jumps straight to the target, and a negative target is not
    // clamped.
    EnvelopeFollower instant { 0.0f, 0.0f, 0.3f };
    EXPECT_EQ (instant.step (0.8f, 0.01f), 0.8f);
    EXPECT_EQ (instant.step (-2.0f, 0.01f), -2.0f);
}

TEST (FeatureSmoother, TimeStepIsDefaultedAndLimited)
{
    // Level of a full-scale sine's RMS maps to 1; the level follower attacks with 10 ms.
    AnalysisFrame loud;
    loud.level = 0.7071f;

    struct Case
    {
        float dt;
        float effective;
    };

    // Zero and negative steps count as 1/60 s, and long ones are cut to 0.25 s, so a stalled
    // picture does not make the values leap. 0.004 passes unchanged and gives a level of 1 -
    // exp(-0.4), about 0.33.
    const Case cases[] = { { 0.0f, 1.0f / 60.0f }, { -1.0f, 1.0f / 60.0f }, { 1.0f, 0.25f }, { 0.004f, 0.004f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dt);
        FeatureSmoother s;
        const auto& out = s.update (loud, c.dt);
        EXPECT_NEAR (out.level, 1.0f - std::exp (-c.effective / 0.01f), 1e-5f);
        EXPECT_NEAR (out.levelSlow, 1.0f - std::exp (-c.effective / 1.5f), 1e-5f);
        // A new smoother starts 100 s after an imagined onset, so the time grows from there
        // instead of from 0.
        EXPECT_NEAR (out.sinceOnset, 100.0f + c.effective, 1e-4f);
    }
}

TEST (FeatureSmoother, FirstUpdateNeverPulses)
{
    AnalysisFrame f;
    f.onsetCount = 12;
    f.kickCount = 3;
    f.kickStrength = 1.0f;
    f.snareCount = 2;
    f.hatCount = 9;
    f.noteCount = 5;
    f.noteVelocity = 1.0f;

    FeatureSmoother s;
    // The first update only stores the counts. Twelve earlier onsets would otherwise flash at once
    // when a smoother joins a running analysis.
    const auto& first = s.update (f, 0.016f);
    EXPECT_EQ (first.onsetPulse, 0.0f);
    EXPECT_EQ (first.kick, 0.0f);
    EXPECT_EQ (first.snare, 0.0f);
    EXPECT_EQ (first.hat, 0.0f);
    EXPECT_EQ (first.notePulse, 0.0f);
    EXPECT_EQ (first.onsetCountSeen, 12);
    EXPECT_EQ (first.kickCountSeen, 3);

    // unchanged counts: still nothing
    EXPECT_EQ (s.update (f, 0.016f).onsetPulse, 0.0f);

    f.onsetCount = 13;
    f.snareCount = 3;
    f.snareStrength = 0.0f;
    f.noteCount = 6;
    f.noteVelocity = 0.5f;
    const auto& next = s.update (f, 0.016f);
    EXPECT_EQ (next.onsetPulse, 1.0f);
    EXPECT_EQ (next.sinceOnset, 0.0f);
    // A snare of strength 0 still gives a visible pulse of 0.4. The kick stays at 0 despite its
    // strength of 1, because its count did not change.
    EXPECT_NEAR (next.snare, 0.4f, 1e-6f);
    EXPECT_NEAR (next.notePulse, 0.65f, 1e-6f);
    EXPECT_EQ (next.kick, 0.0f);
}

TEST (FeatureSmoother, KickPulseDecays)
{
    FeatureSmoother s;
    AnalysisFrame f;
    // Stores the zero counts first; without this call the kick below would be taken as the
    // starting count and give no pulse.
    s.update (f, 0.01f);

    f.kickCount = 1;
    f.kickStrength = 1.0f;
    const auto& hit = s.update (f, 0.01f);
    EXPECT_EQ (hit.kick, 1.0f);
    EXPECT_EQ (hit.sinceKick, 0.0f);

    // 18 steps of 0.01 s make 0.18 s, one decay time of the kick, so about 0.368 remains.
    for (int i = 0; i < 18; ++i)
        s.update (f, 0.01f);

    EXPECT_NEAR (s.features().kick, std::exp (-1.0f), 0.002f);
    EXPECT_NEAR (s.features().sinceKick, 0.18f, 1e-4f);
}

TEST (FeatureSmoother, SilenceKeepsPitchAndFloorsTheRest)
{
    FeatureSmoother s;
    AnalysisFrame tone;
    tone.level = 0.7071f;
    // About 282.8, which lies halfway between 40 and 2000 when measured in ratios.
    tone.pitch = 40.0f * std::sqrt (50.0f); // the middle of the pitch scale
    tone.pitchClarity = 0.9f;
    tone.chroma[4] = 1.0f;
    tone.chroma[7] = 1.0f; // a tie: the first wins
    tone.momentaryLoudness = -10.0f;
    tone.bands.fill (0.6f);

    // Four seconds of the same tone let the followers settle on their targets.
    for (int i = 0; i < 200; ++i)
        s.update (tone, 0.02f);

    EXPECT_NEAR (s.features().pitch, 0.5f, 1e-3f);
    EXPECT_EQ (s.features().pitchClass, 4);
    EXPECT_NEAR (s.features().loudness, 1.0f, 1e-3f);
    EXPECT_NEAR (s.features().bass, 0.6f, 1e-3f);
    EXPECT_NEAR (s.features().mid, 0.6f, 1e-3f);
    EXPECT_NEAR (s.features().treble, 0.6f, 1e-3f);

    const auto silent = AnalysisFrame::silent();
    // Copied before the update, since the next call changes the smoother's features.
    const float clarityBefore = s.features().pitchClarity;
    // 0.25 s is the longest step accepted and also one loudness release time, hence the factor
    // exp(-1) below.
    const auto& quiet = s.update (silent, 0.25f);
    EXPECT_NEAR (quiet.pitch, 0.5f, 1e-3f);
    EXPECT_LT (quiet.pitchClarity, clarityBefore);
    EXPECT_EQ (quiet.pitchClass, -1);
    // loudness falls to 0 with a 0.25 s release
    EXPECT_NEAR (quiet.loudness, std::exp (-1.0f), 1e-3f);

    for (int i = 0; i < 100; ++i)
        s.update (silent, 0.05f);
    EXPECT_LT (s.features().level, 1e-3f);
    EXPECT_LT (s.features().loudness, 1e-3f);

    // an unclear pitch does not move the pitch value either
    AnalysisFrame unclear;
    unclear.pitch = 1000.0f;
    // Clarity 0.9 moved the pitch above, while 0.5 is too low, so the value must hold at 0.5.
    unclear.pitchClarity = 0.5f;
    EXPECT_NEAR (s.update (unclear, 0.1f).pitch, 0.5f, 1e-3f);
}

TEST (FeatureSmoother, IntensityFollowsShortTermLoudnessAgainstItsPeak)
{
    FeatureSmoother s;
    AnalysisFrame f;
    f.shortTermLoudness = -14.0f;

    for (int i = 0; i < 2000; ++i)
        s.update (f, 0.02f);
    EXPECT_NEAR (s.features().intensity, 1.0f, 1e-3f);

    // a sudden 20 LU drop: the follower falls over seconds, the peak by 0.5 LU a second
    f.shortTermLoudness = -34.0f;
    // In these 4 s the peak loses only about 2 LU, so the loudness lies well below it and the
    // intensity drops under 1.
    for (int i = 0; i < 200; ++i)
        s.update (f, 0.02f);
    EXPECT_LT (s.features().intensity, 0.9f);
    EXPECT_GT (s.features().intensity, 0.0f);

    FeatureSmoother fresh;
    // Silence must not count as its own peak, which would give full intensity.
    EXPECT_EQ (fresh.update (AnalysisFrame::silent(), 0.02f).intensity, 0.0f);
}
