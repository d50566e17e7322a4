/*
 * Checks how LuxDrive turns features and rhythm into smoothed levels, a beat envelope, a drop
 * envelope, a speed and a running clock. Each case sets inputs in a Rig, steps it and compares the
 * drive's public fields with values worked out by formula. A step needs a new frame number, since
 * a repeated one leaves the drive as it is.
 */
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/LuxDrive.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vek::visual::v1;

namespace
{
// The frame points at this rig's own features and rhythm, so a test changes them in place before a
// step. A copied Rig would still point into the original.
struct Rig
{
    SmoothedFeatures features;
    RhythmState rhythm;
    FrameContext frame;
    LuxDrive drive;

    Rig()
    {
        frame.features = &features;
        frame.rhythm = &rhythm;
        frame.dt = 1.0f / 60.0f;
    }

    bool step (float dt = 1.0f / 60.0f, float amount = 1.0f)
    {
        ++frame.frameNumber;
        frame.dt = dt;
        return drive.update (frame, amount);
    }
};
} // namespace

TEST (LuxDrive, SecondCallInOneFrameChangesNothing)
{
    Rig r;
    r.features.bass = 1.0f;
    ASSERT_TRUE (r.step());
    const auto before = r.drive;
    EXPECT_FALSE (r.drive.update (r.frame, 1.0f));
    EXPECT_EQ (r.drive.bass, before.bass);
    EXPECT_EQ (r.drive.clock, before.clock);
}

TEST (LuxDrive, TimeStepIsClamped)
{
    struct Case
    {
        const char* name;
        float dt;
        float effective;
    } cases[] = { { "long frame", 0.5f, 0.1f }, { "negative", -0.2f, 0.0f }, { "normal", 0.05f, 0.05f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig r;
        r.features.treble = 1.0f;
        r.step (c.dt);
        // One step from zero covers 1 - exp(-dt / 0.15): the long frame gives 0.487 for its
        // clamped 0.1 s, where 0.5 s would give 0.964.
        EXPECT_NEAR (r.drive.treble, 1.0f - std::exp (-c.effective / 0.15f), 1e-5f);
        EXPECT_NEAR (r.drive.sinceBeat, std::min (10.0f, 10.0f + c.effective), 1e-5f);
        // The speed is read after the step, so the clock must have advanced with the newly updated
        // speed.
        EXPECT_NEAR (r.drive.clock, c.effective * r.drive.speed, 1e-5);
    }
}

TEST (LuxDrive, BeatsNeedATempoAndThreeTenthsOfASecond)
{
    // with a tempo, beats 0.25 s apart: only every other one restarts the envelope
    Rig r;
    r.rhythm.mode = 1;
    r.rhythm.bpm = 240.0f;
    int restarts = 0;
    for (int f = 1; f <= 120; ++f)
    {
        // Fifteen frames make 0.25 s, so beats fall on frames 15, 30 and so on to 120. Frame 30 is
        // too close to 15, while 45 is 0.5 s after it; frames 15, 45, 75 and 105 restart the
        // envelope.
        if (f % 15 == 0)
            ++r.rhythm.beatIndex;
        r.features.onsetCountSeen = f; // onsets are ignored while a tempo is known
        r.step();
        restarts += r.drive.sinceBeat == 0.0f ? 1 : 0;
    }
    EXPECT_EQ (restarts, 4);

    struct Case
    {
        const char* name;
        std::uint8_t mode;
        float bpm;
    } noTempo[] = { { "no rhythm", 0, 120.0f }, { "slow bpm", 1, 40.0f } };
    for (const auto& c : noTempo)
    {
        SCOPED_TRACE (c.name);
        Rig o;
        o.rhythm.mode = c.mode;
        o.rhythm.bpm = c.bpm;
        o.step (0.05f);
        o.rhythm.beatIndex = 5; // beats without a tempo do nothing
        o.step (0.05f);
        EXPECT_GT (o.drive.sinceBeat, 0.0f);
        o.features.onsetCountSeen = 3;
        o.step (0.05f);
        EXPECT_EQ (o.drive.sinceBeat, 0.0f) << "the onset drives the beat";
        o.step (0.03f);
        EXPECT_NEAR (o.drive.beat, 0.5f, 1e-4f);
    }
}

TEST (LuxDrive, DropEnvelopeAndTempoFactor)
{
    struct Case
    {
        float sinceDrop;
        float drop;
    } drops[] = { { 0.0f, 0.0f },  { 0.4f, 0.5f }, { 0.8f, 1.0f }, { 3.8f, std::exp (-1.0f) },
                  { 10.0f, 0.0f }, { 1e6f, 0.0f } };
    // The envelope climbs in a line to 1 at 0.8 s, then decays with a 3 s constant. At 10 s that
    // decay alone would leave exp(-9.2 / 3) = 0.047, but exactly nothing is expected by then.
    for (const auto& c : drops)
    {
        Rig r;
        r.rhythm.sinceDrop = c.sinceDrop;
        r.step();
        EXPECT_NEAR (r.drive.drop, c.drop, 1e-5f) << "sinceDrop " << c.sinceDrop;
    }

    struct Tempo
    {
        std::uint8_t mode;
        float bpm;
        float factor;
    } tempi[] = { { 1, 240.0f, 1.4f }, { 1, 60.0f, 0.7f }, { 3, 132.0f, 1.1f }, { 0, 240.0f, 1.0f } };
    // The factors match bpm / 120 held between 0.7 and 1.4: 240 gives 2 and is cut to 1.4, 132
    // gives 1.1. Mode 0 ignores the bpm.
    for (const auto& c : tempi)
    {
        Rig r;
        r.rhythm.mode = c.mode;
        r.rhythm.bpm = c.bpm;
        r.drive.section = 0.5f;
        r.features.intensity = 0.5f;
        r.drive.speed = 0.0f;
        r.step (0.1f, 2.0f);
        const float target = (0.5f * 0.6f + 0.7f) * c.factor * 2.0f;
        EXPECT_NEAR (r.drive.speed, target * (1.0f - std::exp (-0.1f)), 1e-5f) << "bpm " << c.bpm;
    }
}

TEST (LuxDrive, ClockWrapsAtOneHundredThousand)
{
    Rig r;
    // 99999.95 + 0.1 passes the limit by 0.05. Floats this large lie about 0.008 apart, so the
    // 1e-6 tolerance needs a clock in double precision.
    r.drive.clock = 99999.95;
    r.drive.speed = 1.0f;
    r.features.intensity = 0.5f;
    r.drive.section = 0.5f; // target speed 1.0: the speed stays put
    r.step (0.1f);
    EXPECT_NEAR (r.drive.clock, 0.05, 1e-6);
    EXPECT_LT (r.drive.clock, 100000.0);
}
