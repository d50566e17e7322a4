#include "PatternRun.h"
#include "PatternShots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
namespace stage
{
// block: uF[6] = per fan (x, -0.3, angle, spread), (beams, intensity, hue, 0); uA; uB; uM = colour, mono; uL[2];
// uP = full lines, line count, height scale, segments; uE[4], uK[4], uR[4] = line levels, caps, flares; uG
enum : size_t
{
    fanX = 0,
    fanAngle = 2,
    fanSpread = 3,
    fanBeams = 4,
    fanHue = 6,
    monoColour = 32,
    lineCount = 45,
    levels = 48,
    caps = 64,
    flares = 80
};

float ofFan (const std::vector<float>& block, size_t fan, size_t member)
{
    return block[8 * fan + member];
}

/** A locked tracker at bpm, t seconds in, in the given phrase. */
ScriptFrame tracker (float bpm, double t, std::uint64_t phrase = 0)
{
    ScriptFrame f;
    const double beats = t * bpm / 60.0;
    f.rhythm.mode = 1;
    f.rhythm.bpm = bpm;
    f.rhythm.beatIndex = (std::uint64_t) std::floor (beats);
    f.rhythm.beatPhase = (float) (beats - std::floor (beats));
    f.rhythm.phraseIndex = phrase;
    return f;
}

/** Sweep cycles per second of the middle fan, whose angle is a plain cosine of the sweep phase, from its upward
    zero crossings over `seconds` at 1/60 s a frame. */
float sweepRate (PatternRun& run, double start, double seconds, const ScriptFrame& base = {})
{
    const float dt = 1.0f / 60.0f;
    std::vector<double> crossings;
    float before = 0.0f;
    for (int i = 0; i < (int) (seconds * 60.0); ++i)
    {
        const double t = start + i * (double) dt;
        ScriptFrame f = tracker (120.0f, t);
        f.rhythm.buildUp = base.rhythm.buildUp;
        const float now = ofFan (run.frame (f, dt), 2, fanAngle);
        if (i > 0 && before < 0.0f && now >= 0.0f)
            crossings.push_back (t - dt * now / (now - before));
        before = now;
    }
    if (crossings.size() < 2)
        return 0.0f;
    return (float) ((double) (crossings.size() - 1) / (crossings.back() - crossings.front()));
}

/** The look of a frame as the block shows it: beams, side-fan distance and the hue less its steady drift. */
struct SeenLook
{
    float beams, distance, hue;
};

SeenLook seen (const std::vector<float>& block)
{
    return { ofFan (block, 0, fanBeams), ofFan (block, 1, fanX), ofFan (block, 0, fanHue) };
}

/** Whether a colour is a shade of the one colour (0.04, 1, 0.1), whitened or not. */
bool shadeOfGreen (const CpuCanvas::Colour& c)
{
    const float s = (c.b - c.r) / 0.06f, w = c.r - 0.04f * s;
    return s >= -1e-3f && w >= -1e-3f && std::fabs (s + w - c.g) < 2e-3f;
}
} // namespace stage

TEST (LaserStage, SweepLooksFansLinesKicksCapsAndMono)
{
    using namespace stage;

    // with a tempo the sweep runs once per 2, 4 or 8 beats, locked to the tracker: two scenes started three beats
    // apart agree; a build-up frees the sweep and speeds it by "buildSpeed" while the opening stays locked
    for (const std::uint64_t seed : { 0x1234u, 7u, 99u, 4242u })
    {
        PatternRun a ("laser_stage"), b ("laser_stage");
        a.tweak = b.tweak = seeded (seed);
        const float rate = sweepRate (a, 0.0, 12.0);
        EXPECT_TRUE (std::fabs (rate - 1.0f) < 0.01f || std::fabs (rate - 0.5f) < 0.005f
                     || std::fabs (rate - 0.25f) < 0.003f)
            << "cycles per second at 2 beats per second: " << rate << ", seed " << seed;

        sweepRate (b, 1.5, 10.5);
        const auto lockedA = a.frame (tracker (120.0f, 12.0)), lockedB = b.frame (tracker (120.0f, 12.0));
        // beat 24 starts a sweep and an opening: no swing, the fans at their narrowest
        EXPECT_NEAR (ofFan (lockedA, 0, fanAngle) + ofFan (lockedA, 1, fanAngle), 0.0f, 2e-3f) << seed;
        EXPECT_NEAR (ofFan (lockedA, 0, fanSpread), 0.45f, 1e-3f) << seed;
        for (size_t f = 0; f < 3; ++f)
        {
            EXPECT_NEAR (ofFan (lockedA, f, fanAngle), ofFan (lockedB, f, fanAngle), 2e-3f) << seed;
            EXPECT_NEAR (ofFan (lockedA, f, fanSpread), ofFan (lockedB, f, fanSpread), 2e-3f) << seed;
        }

        PatternRun c ("laser_stage"), d ("laser_stage");
        c.tweak = d.tweak = seeded (seed);
        ScriptFrame building;
        building.rhythm.buildUp = 0.5f;
        sweepRate (c, 0.0, 8.0, building);
        sweepRate (d, 1.5, 6.5, building);
        EXPECT_NEAR (sweepRate (c, 8.0, 12.0, building), rate * (1.0f + 0.5f * 1.3f), 0.01f * rate) << seed;
        sweepRate (d, 8.0, 12.0, building);
        const auto freeC = c.frame (tracker (120.0f, 20.0)), freeD = d.frame (tracker (120.0f, 20.0));
        EXPECT_GT (std::fabs (ofFan (freeC, 2, fanAngle) - ofFan (freeD, 2, fanAngle)), 0.01f) << seed;
        EXPECT_NEAR (ofFan (freeC, 0, fanSpread), ofFan (freeD, 0, fanSpread), 2e-3f) << seed;
    }

    // a new phrase changes the look: the beam count eases over about 1.4 s, the fan distance over about 0.9 s
    {
        bool found = false;
        for (std::uint64_t seed = 1; seed < 60 && ! found; ++seed)
        {
            PatternRun run ("laser_stage");
            run.tweak = seeded (seed);
            const SeenLook first = seen (run.frame (tracker (120.0f, 0.0, 3), 0.05f));
            PatternRun probe ("laser_stage");
            probe.tweak = seeded (seed);
            probe.frame (tracker (120.0f, 0.0, 3), 0.05f);
            const SeenLook next = seen (probe.frames (100, tracker (120.0f, 0.05, 4), 0.05f));
            if (next.beams == first.beams || next.distance == first.distance)
                continue;
            found = true;
            float beamsAt = 0.0f, distanceAt = 0.0f;
            for (int i = 1; i <= 100; ++i)
            {
                const SeenLook now = seen (run.frame (tracker (120.0f, 0.05 * i, 4), 0.05f));
                const auto passed = [] (float v, float from, float to) {
                    return (v - from) / (to - from) >= 1.0f - std::exp (-1.0f);
                };
                if (beamsAt == 0.0f && passed (now.beams, first.beams, next.beams))
                    beamsAt = 0.05f * (float) i;
                if (distanceAt == 0.0f && passed (now.distance, first.distance, next.distance))
                    distanceAt = 0.05f * (float) i;
            }
            EXPECT_NEAR (beamsAt, 1.4f, 0.06f) << seed;
            EXPECT_NEAR (distanceAt, 0.9f, 0.06f) << seed;
        }
        EXPECT_TRUE (found);
    }

    // without a tempo a new look every 32 beats of the 120-per-minute clock: at 16 s and 32 s. Each value eases
    // geometrically towards its target, so a new target shows as a jump of the target implied by two steps.
    {
        PatternRun run ("laser_stage");
        const float dt = 0.1f;
        const float shares[3] = { 1.0f - std::exp (-dt / 1.4f), 1.0f - std::exp (-dt / 0.9f), 1.0f - std::exp (-dt / 0.9f) };
        std::vector<SeenLook> looks;
        for (int i = 1; i <= 400; ++i)
            looks.push_back (seen (run.frame ({}, dt)));
        const auto stepOf = [&] (size_t n, int k) {
            const SeenLook& a = looks[n];
            const SeenLook& b = looks[n + 1];
            if (k == 0)
                return b.beams - a.beams;
            if (k == 1)
                return b.distance - a.distance;
            const float d = b.hue - a.hue - 0.015f * dt;
            return d - std::floor (d + 0.5f);
        };
        std::vector<float> changes;
        for (size_t n = 1; n + 1 < looks.size(); ++n)
            for (int k = 0; k < 3; ++k)
            {
                const float d0 = stepOf (n - 1, k), d1 = stepOf (n, k);
                if (std::fabs (d0 + (d1 - d0) / shares[k]) > 1e-3f)
                {
                    changes.push_back (dt * (float) (n + 1));
                    break;
                }
            }
        ASSERT_EQ (changes.size(), 2u);
        EXPECT_NEAR (changes[0], 16.0f, 0.15f);
        EXPECT_NEAR (changes[1], 32.0f, 0.15f);
    }

    // a drop opens the fans towards "dropSpread" and takes the tilt away; a fan tilted beyond 1.2 rad gets 0.5
    {
        PatternRun run ("laser_stage");
        float widest = 0.0f;
        run.tweak = [] (FrameContext& c) { c.dropPulse = 1.0f; };
        run.frames (300, {}, 0.02f);
        for (int i = 0; i < 400; ++i)
        {
            const auto b = run.frame ({}, 0.02f);
            for (size_t f = 0; f < 2; ++f)
            {
                const float e = ofFan (b, f, fanAngle);
                EXPECT_NEAR (ofFan (b, f, fanSpread), std::min (2.55f, 2.0f * (1.45f - std::fabs (e))), 1e-4f);
                widest = std::max (widest, ofFan (b, f, fanSpread));
            }
            EXPECT_NEAR (std::fabs (ofFan (b, 0, fanAngle)), std::fabs (ofFan (b, 1, fanAngle)), 1e-4f) << "no tilt";
            EXPECT_NEAR (ofFan (b, 2, fanSpread), 0.8f * 2.55f, 1e-3f);
        }
        EXPECT_NEAR (widest, 2.55f, 2e-3f);

        bool tilted = false;
        for (std::uint64_t seed = 0; seed < 40 && ! tilted; ++seed)
        {
            PatternRun far ("laser_stage", "sweep=2");
            far.tweak = seeded (seed);
            for (int i = 0; i < 600; ++i)
            {
                const auto b = far.frame (tracker (120.0f, 0.02 * i), 0.02f);
                for (size_t f = 0; f < 3; ++f)
                {
                    const float e = ofFan (b, f, fanAngle);
                    ASSERT_LE (std::fabs (e), 1.2f);
                    if (std::fabs (e) == 1.2f)
                    {
                        tilted = true;
                        ASSERT_LE (ofFan (b, f, fanSpread), 0.5f + 1e-6f);
                    }
                }
            }
        }
        EXPECT_TRUE (tilted);
    }

    // "eqLines" 4: eight lines on the processor; the lines beyond the count fall to 0; the bass in the middle two
    {
        PatternRun run ("laser_stage", "eqLines=16");
        ScriptFrame loud;
        loud.features.spectrum.fill (0.6f);
        auto b = run.frames (60, loud, 0.05f);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_GT (b[levels + i], 0.3f) << i;
        run.apply ("eqLines=4");
        b = run.frames (60, loud, 0.05f);
        EXPECT_EQ (b[lineCount], 4.0f);
        for (size_t i = 0; i < 16; ++i)
        {
            if (i < 4)
                EXPECT_GT (b[levels + i], 0.3f) << i;
            else
                EXPECT_LT (b[levels + i], 1e-4f) << i;
        }

        ScriptFrame bass;
        std::fill (bass.features.spectrum.begin(), bass.features.spectrum.begin() + 8, 0.7f);
        PatternRun low ("laser_stage", "eqLines=4");
        low.frames (60, bass, 0.05f);
        const auto canvas = low.picture (bass, 0.05f);
        std::vector<float> tracks, lit;
        for (const auto* call : canvas.ofKind (RecordingCanvas::polylineCall))
        {
            if (call->size == 1.0f && call->points[0] == call->points[2])
                tracks.push_back (call->points[0]);
            else if (call->size == 2.2f)
                lit.push_back (call->points[0]);
        }
        EXPECT_EQ (tracks.size(), 8u);
        ASSERT_EQ (lit.size(), 6u) << "three segments on each of the two middle lines";
        std::sort (tracks.begin(), tracks.end());
        for (const float x : lit)
            EXPECT_TRUE (std::fabs (x - tracks[3]) < 1e-3f || std::fabs (x - tracks[4]) < 1e-3f) << x;
    }

    // kicks: without a tempo an onset rising past 0.5 (strength 0.85), with one every beat (1 on every fourth,
    // else 0.72); under 0.38 s after the last one ignored; nothing in a quiet section
    {
        const auto flarePeaks = [] (const char* name, auto frameAt, float intensity) {
            PatternRun run ("laser_stage");
            std::vector<std::pair<float, float>> kicks; // time, highest flare of the centre line after it
            float previous = 0.0f;
            std::vector<float> lineStart (16, -1.0f);
            for (int i = 0; i < 1000; ++i)
            {
                const float t = 0.005f * (float) i;
                ScriptFrame f = frameAt (t);
                f.features.intensity = intensity;
                f.features.bass = 0.8f;
                const auto b = run.frame (f, 0.005f);
                const float centre = b[flares];
                if (centre > 0.0f && previous == 0.0f)
                    kicks.push_back ({ t, centre });
                if (! kicks.empty())
                    kicks.back().second = std::max (kicks.back().second, centre);
                if (kicks.size() == 1)
                    for (size_t k = 0; k < 16; ++k)
                        if (lineStart[k] < 0.0f && b[flares + k] > 0.0f)
                            lineStart[k] = t;
                previous = centre;
            }
            for (size_t k = 1; k < 12 && lineStart[0] >= 0.0f; ++k)
                EXPECT_NEAR (lineStart[k] - lineStart[0], 0.022f * (float) k, 0.0051f) << name << " line " << k;
            return kicks;
        };
        // onsets at 2, 2.2 (too soon) and 2.5 s, once the kick level has settled
        const auto onsets = [] (float t) {
            ScriptFrame f;
            for (const float at : { 2.0f, 2.2f, 2.5f })
                if (t >= at && t < at + 0.02f)
                    f.features.onsetPulse = 1.0f;
            return f;
        };
        const auto quiet = flarePeaks ("quiet", onsets, 0.02f);
        EXPECT_TRUE (quiet.empty());
        const auto seenOnsets = flarePeaks ("onsets", onsets, 0.6f);
        ASSERT_EQ (seenOnsets.size(), 2u);
        EXPECT_NEAR (seenOnsets[0].first, 2.0f, 0.011f);
        EXPECT_NEAR (seenOnsets[1].first, 2.5f, 0.011f) << "the one 0.2 s after the first is ignored";

        // half a beat in: beats 0 to 5 at 0, 0.5, 1.5 ... 4.5 s; 0 and 4 are the strong ones
        const auto beats = flarePeaks ("beats", [] (float t) { return tracker (60.0f, t + 0.5f); }, 0.6f);
        ASSERT_EQ (beats.size(), 6u);
        EXPECT_NEAR (beats[2].first, 1.5f, 0.011f);
        EXPECT_NEAR (beats[3].second / beats[2].second, 1.0f, 0.01f);
        EXPECT_NEAR (beats[4].second / beats[3].second, 1.0f / 0.72f, 0.01f);
        EXPECT_NEAR (seenOnsets[1].second / beats[4].second, 0.85f, 0.01f);
    }

    // a line rises at once and falls with "eqRelease"; its cap holds "eqPeakHold", then falls at 1.1 per s^2
    {
        PatternRun run ("laser_stage", "eqPeakHold=0.5; eqRelease=0.2");
        ScriptFrame loud;
        loud.features.spectrum.fill (0.6f);
        const float dt = 0.005f;
        const float risen = run.frames (10, loud, dt)[levels];
        const auto lit = run.frames (200, loud, dt);
        const float level = lit[levels];
        EXPECT_NEAR (risen, level * (1.0f - std::exp (-2.0f)), 0.01f * level) << "tau 0.025 s";
        const float cap = lit[caps];
        EXPECT_FLOAT_EQ (cap, level);
        std::vector<float> capAt, levelAt;
        for (int i = 1; i <= 200; ++i)
        {
            const auto b = run.frame ({}, dt);
            capAt.push_back (b[caps]);
            levelAt.push_back (b[levels]);
        }
        EXPECT_NEAR (levelAt[39], level * std::exp (-1.0f), 0.01f * level) << "0.2 s after the sound stopped";
        EXPECT_EQ (capAt[95], cap) << "held at 0.48 s";
        const float fallen = 0.5f * 1.1f * 0.4f * 0.4f;
        EXPECT_NEAR (capAt[180], cap - fallen, 0.01f) << "0.4 s of the fall";
    }

    // "mono" 1: every beam, line, pillar and frame stroke a shade of the one colour; the fans lose their hue
    struct Colours
    {
        const char* mono;
        const char* rainbow;
    };
    for (const Colours c : { Colours { "mono=1; colour=0.04,1,0.1", "colour=0.04,1,0.1" },
                             Colours { "mono=1; colour=0.04,1,0.1; frame=1; fullLines=0",
                                       "colour=0.04,1,0.1; frame=1; fullLines=0" } })
    {
        ScriptFrame f = busyFrame();
        f.features.intensity = 0.8f;
        PatternRun mono ("laser_stage", c.mono), rainbow ("laser_stage", c.rainbow);
        const auto b = mono.frames (30, f, 0.05f);
        EXPECT_EQ (b[monoColour + 3], 1.0f);
        for (size_t fan = 0; fan < 3; ++fan)
            EXPECT_EQ (ofFan (b, fan, fanHue), 0.0f);
        const auto monoCanvas = mono.picture (f, 0.05f);
        const auto strokes = monoCanvas.ofKind (RecordingCanvas::polylineCall);
        EXPECT_GT (strokes.size(), 20u);
        for (const auto* call : strokes)
            EXPECT_TRUE (shadeOfGreen (call->colour))
                << c.mono << ": " << call->colour.r << " " << call->colour.g << " " << call->colour.b;

        EXPECT_EQ (rainbow.frames (30, f, 0.05f)[monoColour + 3], 0.0f);
        const auto rainbowCanvas = rainbow.picture (f, 0.05f);
        const auto rainbowStrokes = rainbowCanvas.ofKind (RecordingCanvas::polylineCall);
        EXPECT_TRUE (std::any_of (rainbowStrokes.begin(), rainbowStrokes.end(),
                                  [] (const auto* call) { return ! shadeOfGreen (call->colour); }))
            << c.rainbow << ": without mono the rainbow";
    }
}

TEST (LaserStage, Pictures)
{
    // the music shots wide (with the frame and pillars once after the drop) and tall, GPU and processor, and a busy
    // frame
    shootPatternScene ("laser_stage", "frame=1; fullLines=0", true);
}

} // namespace
} // namespace vek::visual::v1::test
