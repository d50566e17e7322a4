/*
 * Steps a FlightState through hand-made frames and checks its fields against values worked out on
 * paper. A test sets features, rhythm or drop pulse on a FlightRig, takes a context with next and
 * passes it to update, together with a speed factor, a drop surge and the wrap period of the
 * position. The rig stands for the music and the clock, so no audio or GPU is involved. Long runs
 * let the easing settle before a speed is compared, while single steps check the easing itself.
 */
#include "Visual/Scenes/BuiltIn/Kit/FlightState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vek::visual::v1::test
{
namespace
{
using scenes::FlightState;

/** Frames for a flight: serial, step, features and rhythm owned here. */
struct FlightRig
{
    // Contexts point at these two members, so the rig must outlive them, and a change made here
    // also reaches a context handed out earlier.
    SmoothedFeatures features;
    RhythmState rhythm;
    std::uint64_t serial = 0;
    // Copied into the context by value, unlike the features: a change shows only from the next
    // call of next.
    float dropPulse = 0.0f;

    // Each call makes a new serial, starting at 1. To repeat a frame, pass the same context again.
    FrameContext next (float dt)
    {
        FrameContext c;
        c.frameNumber = ++serial;
        c.dt = dt;
        c.features = &features;
        c.rhythm = &rhythm;
        c.dropPulse = dropPulse;
        return c;
    }
};

// Compares with == and no tolerance, since a rejected update must leave every bit alone. A field
// added to FlightState has to be added here too, or its changes go unnoticed.
bool sameState (const FlightState& a, const FlightState& b)
{
    return a.position == b.position && a.speed == b.speed && a.intensity == b.intensity && a.drop == b.drop
           && a.buildUp == b.buildUp && a.bass == b.bass && a.level == b.level && a.beatClock == b.beatClock
           && a.clock == b.clock && a.pulseAges == b.pulseAges && a.pulseCount == b.pulseCount
           && a.lastFrame == b.lastFrame && a.lastBeat == b.lastBeat && a.lastOnsetCount == b.lastOnsetCount
           && a.sinceEvent == b.sinceEvent && a.started == b.started && a.beatSeen == b.beatSeen;
}

TEST (FlightState, StartsFromItsInitialValues)
{
    const FlightState s;
    EXPECT_EQ (s.position, 0.0);
    EXPECT_EQ (s.speed, 1.0f);
    EXPECT_EQ (s.intensity, 0.3f);
    for (const float age : s.pulseAges)
        EXPECT_EQ (age, 100.0f);
    EXPECT_EQ (s.sinceEvent, 100.0f);
    EXPECT_FALSE (s.started);
    EXPECT_FALSE (s.beatSeen);
}

TEST (FlightState, SecondUpdateWithTheSameSerialReturnsFalseAndChangesNothing)
{
    FlightRig rig;
    rig.features.loudness = 0.8f;
    rig.features.onsetCountSeen = 3;
    rig.rhythm.mode = 1;
    rig.rhythm.bpm = 128.0f;
    rig.rhythm.beatIndex = 10;
    FlightState s;
    // Kept in a variable because the repeat below needs the same serial.
    const auto frame = rig.next (0.05f);
    ASSERT_TRUE (s.update (frame, 1.0f, 1.0f, 4096.0));
    const FlightState before = s;
    // The kept context sees both changes through its pointers, and the second call also gets
    // another speed and surge, so an update that did step would differ from the copy.
    rig.rhythm.beatIndex = 11;
    rig.features.onsetCountSeen = 4;
    EXPECT_FALSE (s.update (frame, 2.0f, 3.0f, 4096.0));
    EXPECT_TRUE (sameState (before, s));

    // serial 0 on the very first frame still steps once
    FlightState fresh;
    FrameContext zero;
    zero.dt = 0.05f;
    EXPECT_TRUE (fresh.update (zero, 1.0f, 1.0f, 4096.0));
    EXPECT_FALSE (fresh.update (zero, 1.0f, 1.0f, 4096.0));
}

TEST (FlightState, LongStepCountsAsATenthOfASecond)
{
    FlightRig rig;
    rig.features.loudness = 1.0f;
    FlightState a, b;
    ASSERT_TRUE (a.update (rig.next (0.5f), 1.0f, 0.0f, 4096.0));
    ASSERT_TRUE (b.update (rig.next (0.1f), 1.0f, 0.0f, 4096.0));
    EXPECT_TRUE (a.position == b.position && a.speed == b.speed && a.clock == b.clock);
    // The step uses the speed after easing. An uncut 0.5 s would carry the flight five times as
    // far as this bound.
    EXPECT_LE (a.position, 0.1 * (double) a.speed + 1e-6);
    EXPECT_NEAR (a.clock, 0.1f, 1e-7f);
    EXPECT_NEAR (a.pulseAges[0], 100.0f, 0.0f) << "ages stay capped";
}

TEST (FlightState, WithoutTempoEveryThirdOnsetPulses)
{
    // frames of 0.05 s, an onset every second frame: 0.1 s apart
    FlightRig rig;
    FlightState s;
    std::vector<double> pulseTimes;
    double t = 0.0;
    for (int i = 1; i <= 60; ++i)
    {
        t += 0.05;
        if (i % 2 == 0)
            ++rig.features.onsetCountSeen;
        // A changed count dates the pulse to this frame, as t has already been advanced.
        const int before = s.pulseCount;
        ASSERT_TRUE (s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0));
        if (s.pulseCount != before)
            pulseTimes.push_back (t);
    }
    // Ten pulses three onsets apart fit into 30 onsets, for example onsets 1, 4, 7 and so on up to
    // 28.
    ASSERT_EQ (pulseTimes.size(), 10u) << "30 onsets, every third a pulse";
    for (size_t i = 1; i < pulseTimes.size(); ++i)
        EXPECT_NEAR (pulseTimes[i] - pulseTimes[i - 1], 0.3, 1e-9);
    // Index 0 is the newest pulse, so the older age minus the newer one is the gap between them.
    EXPECT_NEAR (s.pulseAges[1] - s.pulseAges[0], 0.3f, 1e-4f);
    EXPECT_NEAR (s.pulseAges[3] - s.pulseAges[2], 0.3f, 1e-4f);
    EXPECT_FALSE (s.beatSeen);

    // a counter that stays changed makes no second pulse once sinceEvent has grown
    FlightRig held;
    FlightState h;
    held.features.onsetCountSeen = 5;
    h.update (held.next (0.05f), 1.0f, 1.0f, 4096.0);
    // The counter jumps from 0 to 5 in one frame, yet that makes one pulse, not five.
    EXPECT_EQ (h.pulseCount, 1);
    for (int i = 0; i < 20; ++i)
        h.update (held.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (h.pulseCount, 1);
}

TEST (FlightState, AfterLongSilenceEveryAgeReadsAHundred)
{
    FlightRig rig;
    FlightState s;
    // Onsets 0.4 s apart each make a pulse, so four ages hold real values before the silence.
    for (int i = 0; i < 4; ++i)
    {
        ++rig.features.onsetCountSeen;
        for (int k = 0; k < 4; ++k)
            s.update (rig.next (0.1f), 1.0f, 1.0f, 4096.0);
    }
    ASSERT_EQ (s.pulseCount, 4);
    // 120 s, longer than the cap of 100, so the ages can be compared exactly.
    for (int i = 0; i < 1200; ++i)
        s.update (rig.next (0.1f), 1.0f, 1.0f, 4096.0);
    for (const float age : s.pulseAges)
        EXPECT_EQ (age, 100.0f);
    EXPECT_EQ (s.sinceEvent, 100.0f);
    EXPECT_GE (s.clock, 0.0f);
    EXPECT_LT (s.clock, 3600.0f);
}

TEST (FlightState, PositionWrapsAtThePeriod)
{
    for (const double period : { 256.0, 1600.0, 4096.0 })
    {
        FlightRig rig;
        FlightState s;
        // With 0.01 left to the period, a step of just under 0.05 ends a little below 0.04.
        s.position = period - 0.01;
        s.speed = 1.0f;
        ASSERT_TRUE (s.update (rig.next (0.05f), 1.0f, 0.0f, period));
        EXPECT_GE (s.position, 0.0) << period;
        EXPECT_LT (s.position, 0.05) << "just below the period plus one step lands near 0";
        EXPECT_NEAR (s.position, (double) s.speed * 0.05 - 0.01, 1e-8);
    }
}

TEST (FlightState, TempoFactorAndSpeed)
{
    struct Case
    {
        std::uint8_t mode;
        float bpm;
        float factor; // 0: no tempo
    };
    // The factors follow bpm / 120 held within 0.75 and 1.35: 60 gives 0.5, raised to 0.75, and
    // 200 gives 1.67, cut to 1.35. Exactly 40 BPM still counts as no tempo, and so does mode 0 at
    // any BPM listed.
    const Case cases[] = {
        { 1, 40.0f, 0.0f },  { 1, 40.01f, 0.75f }, { 1, 60.0f, 0.75f }, { 1, 120.0f, 1.0f },
        { 1, 144.0f, 1.2f }, { 1, 200.0f, 1.35f },  { 0, 120.0f, 0.0f },  { 3, 90.0f, 0.75f },
    };
    for (const auto& c : cases)
    {
        RhythmState r;
        r.mode = c.mode;
        r.bpm = c.bpm;
        EXPECT_NEAR (FlightState::tempoFactor (&r), c.factor, 1e-6f) << c.bpm;

        FlightRig rig;
        rig.rhythm = r;
        rig.features.loudness = 0.5f;
        rig.features.bass = 0.4f;
        FlightState s;
        for (int i = 0; i < 200; ++i)
            s.update (rig.next (0.1f), 2.0f, 1.0f, 4096.0);
        // A factor of 0 means no tempo and must not stop the flight, so the speed then goes
        // unscaled.
        const float factor = c.factor > 0.0f ? c.factor : 1.0f;
        // At 144 BPM this is (0.55 + 0.275 + 0.1) x 1.2 x 2 = 2.22.
        EXPECT_NEAR (s.speed, (0.55f + 0.55f * 0.5f + 0.25f * 0.4f) * factor * 2.0f, 1e-3f) << c.bpm;
    }
    EXPECT_EQ (FlightState::tempoFactor (nullptr), 0.0f);

    // a drop surges the flight by 1 + drop x surge
    FlightRig rig;
    rig.dropPulse = 3.0f; // clamped to 1
    FlightState s;
    for (int i = 0; i < 200; ++i)
        s.update (rig.next (0.1f), 1.0f, 1.5f, 4096.0);
    EXPECT_NEAR (s.drop, 1.0f, 1e-4f);
    // 0.55 x (1 + 1 x 1.5) = 1.375; an unclamped pulse of 3 would settle at 3.025.
    EXPECT_NEAR (s.speed, 0.55f * 2.5f, 1e-3f);
}

TEST (FlightState, EnvelopesEaseWithTheirOwnTimeConstants)
{
    FlightRig rig;
    rig.features.bass = 1.0f;
    rig.features.level = 1.0f;
    rig.features.intensity = 1.0f;
    rig.rhythm.buildUp = 1.0f;
    rig.dropPulse = 1.0f;
    FlightState s;
    // 0.1 s is the longest step that is not cut, so the full dt enters each exponent below.
    s.update (rig.next (0.1f), 1.0f, 1.0f, 4096.0);
    EXPECT_NEAR (s.bass, 1.0f - std::exp (-0.1f / 0.08f), 1e-5f);
    EXPECT_NEAR (s.level, 1.0f - std::exp (-0.1f / 0.12f), 1e-5f);
    EXPECT_NEAR (s.drop, 1.0f - std::exp (-0.1f / 0.35f), 1e-5f);
    EXPECT_NEAR (s.buildUp, 1.0f - std::exp (-0.1f / 0.5f), 1e-5f);
    // Intensity starts at 0.3, not 0, so only the remaining 0.7 is eased: about 0.334 after this
    // step.
    EXPECT_NEAR (s.intensity, 0.3f + 0.7f * (1.0f - std::exp (-0.1f / 2.0f)), 1e-5f);

    // The next update overwrites both, and the falls are measured from these values.
    const float bass = s.bass, drop = s.drop;
    rig.features.bass = 0.0f;
    rig.dropPulse = 0.0f;
    s.update (rig.next (0.1f), 1.0f, 1.0f, 4096.0);
    EXPECT_NEAR (s.bass, bass * std::exp (-0.1f / 0.35f), 1e-5f) << "bass falls slower than it rises";
    EXPECT_NEAR (s.drop, drop * std::exp (-0.1f / 0.12f), 1e-5f) << "the drop falls faster";
}

TEST (FlightState, TempoStretchRecordsItsFirstBeatWithoutAPulse)
{
    FlightRig rig;
    FlightState s;
    rig.rhythm.mode = 1;
    rig.rhythm.bpm = 120.0f;
    rig.rhythm.beatIndex = 300;
    rig.rhythm.beatPhase = 0.25f;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (s.pulseCount, 0) << "the first frame only records the beat";
    EXPECT_TRUE (s.beatSeen);
    EXPECT_EQ (s.lastBeat, 300u);
    EXPECT_FLOAT_EQ (s.beatClock, 44.25f) << "300 modulo 256 plus the phase";

    rig.rhythm.beatPhase = 1.7f;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (s.pulseCount, 0) << "same beat";
    EXPECT_FLOAT_EQ (s.beatClock, 45.0f) << "phase clamped to 1";

    rig.rhythm.beatIndex = 301;
    rig.rhythm.beatPhase = 0.0f;
    // Beat and onset arrive together and must give one pulse. The count also has to be noted while
    // the tempo leads, or the frame without tempo below would take it for a new onset.
    ++rig.features.onsetCountSeen;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (s.pulseCount, 1) << "a new beat is a pulse";
    // The new pulse does not age by its own frame's 0.05 s.
    EXPECT_EQ (s.pulseAges[0], 0.0f);

    // the tempo is lost for a frame: onsets rule (the counter did not change), then a new stretch begins
    rig.rhythm.mode = 0;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    // Clearing this flag is what keeps the jump from beat 301 to 305 from counting as a pulse.
    EXPECT_FALSE (s.beatSeen);
    EXPECT_EQ (s.pulseCount, 1);
    rig.rhythm.mode = 1;
    rig.rhythm.beatIndex = 305;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (s.pulseCount, 1) << "the first frame of the new stretch records beat 305";
    EXPECT_EQ (s.lastBeat, 305u);
    rig.rhythm.beatIndex = 306;
    s.update (rig.next (0.05f), 1.0f, 1.0f, 4096.0);
    EXPECT_EQ (s.pulseCount, 2);

    // without a tempo the beat clock runs free at 1.2 .. 2.8 beats per second
    FlightRig free;
    FlightState f;
    for (int i = 0; i < 10; ++i)
        f.update (free.next (0.1f), 1.0f, 1.0f, 4096.0);
    EXPECT_NEAR (f.beatClock, 1.2f, 1e-4f);
}

} // namespace
} // namespace vek::visual::v1::test
