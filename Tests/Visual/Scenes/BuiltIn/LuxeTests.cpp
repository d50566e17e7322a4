/*
 * Checks the luxe scenes by the uniform block they send and by the pictures they draw. Most tests
 * make a PatternRun from a scene key and a preset, feed it scripted frames and read the returned
 * block through the index names of LuxeSupport.h. A run keeps its clock and envelopes from frame
 * to frame, so the order of the calls is part of each test. Where the block can't show a result, a
 * GpuRig draws the scene and the test measures pixels. Values that follow the drive clock are
 * compared with the clock in the same block, not with elapsed seconds.
 */
#include "LuxeSupport.h"

#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
using namespace luxe;

// a luxe class of the four shared rows whose program draws test patterns by rows of vUv
TAVELIN_SCENE_PARAMETERS (SharedRowsOnly, TAVELIN_LUX_SHARED_PARAMETERS);

// The rig opens with this height, and the factor 9.0 in the program text has to match it: the
// centre of pixel row r then lies at (r + 0.5) / 9 and falls into pattern r.
constexpr int patternRows = 9;

// Rows 0 to 6 run the colour functions along x. Row 7 returns pure red as it is and row 8 sends it
// through lux_safe first; the test expects the same coral from both, so calling lux_safe in the
// scene must not shift the colour a second time.
constexpr const char* patternScene = R"(
vec3 lux_scene(vec2 s, float px)
{
    int row = int(floor(vUv.y * 9.0));
    float t = vUv.x;
    // divided by the gain and the intensity, so the output is the colour itself
    float unit = 1.0 / (uD1.w * vek_Misc.x);
    if (row <= 3)
        return lux_pal(row, t) * unit;
    if (row == 4)
        return lux_pal(7, t) * unit;
    if (row == 5)
        return lux_jewel(t) * unit;
    if (row == 6)
        return lux_thinfilm(1.2 * t) * unit;
    if (row == 7)
        return vec3(unit, 0.0, 0.0);
    return lux_safe(vec3(1.0, 0.0, 0.0)) * unit;
}
)";

// Advances nothing and fills in no scene values, so its picture rests on the shared part of the
// block and the pattern text alone.
class PatternLux final : public scenes::lux::LuxScene<4, SharedRowsOnly>
{
public:
    PatternLux() : LuxScene ("lx_test_pattern", patternScene) {}

private:
    void advance (float, float) noexcept override {}
    void fillSceneValues (std::array<float, 16>&) const noexcept override {}
    scenes::Rgb baseColour() const noexcept override { return { 1.0f, 0.0f, 0.0f }; }
};

TEST (LuxScene, StepLimitsItsTimeStepAndWrapsThePhaseAtTwoHundredPi)
{
    // the sweep falls by 2.4 dt: what it lost shows the dt that reached advance
    {
        PatternRun run ("liquid_gold");
        run.frame (beatFrame (1));
        // A frame of length 0 with an unchanged beat index reads the sweep without ageing it.
        ASSERT_EQ (run.frame (beatFrame (1), 0.0f)[gold::sweep], 1.0f) << "a beat starts a sweep";
        struct Step
        {
            float dt, sweep;
        };
        // The steps build on each other in one run. 0.2 s counts as 0.1 s and takes 0.24 off 1; -1
        // takes nothing; 0.05 s takes 0.12, down to 0.64; 1e9 again counts as 0.1 s, down to 0.4;
        // NAN takes nothing. Changing one row shifts the values wanted after it.
        for (const Step s : { Step { 0.2f, 1.0f - 0.24f }, Step { -1.0f, 0.76f }, Step { 0.05f, 0.64f },
                              Step { 1e9f, 0.4f }, Step { NAN, 0.4f } })
        {
            const auto before = run.frame (beatFrame (1), 0.0f);
            const auto after = run.frame (beatFrame (1), s.dt);
            EXPECT_NEAR (after[gold::sweep], s.sweep, 1e-5f) << s.dt;
            // Written as a negated comparison because it is then true for NAN too, which dt <= 0
            // would miss.
            if (! (s.dt > 0.0f))
            {
                EXPECT_EQ (after[clock], before[clock]) << s.dt << ": no clock step";
            }
        }
    }

    // at full speed the phase wraps within 170 s: below 200 pi always, by exactly 200 pi, so the whole-number
    // orbits go on where they were
    PatternRun run ("liquid_gold", "speed=3");
    // Held at full intensity, so that the clock's step is steady by the time it wraps and can be
    // compared with the step before.
    ScriptFrame loud;
    loud.features.intensity = 1.0f;
    auto last = run.frame (loud, 0.1f);
    float lastStep = 0.0f;
    int wraps = 0;
    // 2000 frames of 0.1 s are 200 s, enough for the first wrap and too short for a second.
    for (int i = 0; i < 2000; ++i)
    {
        const auto b = run.frame (loud, 0.1f);
        ASSERT_GE (b[clock], 0.0f);
        ASSERT_LT (b[clock], 628.3185307f);
        float stepped = b[clock] - last[clock];
        if (stepped < 0.0f)
        {
            ++wraps;
            // Undoes the wrap: a phase going from 628.2 to 0.25 differs by -627.95, and adding 200
            // pi gives the true step of about 0.37.
            stepped += 628.3185307f;
            EXPECT_NEAR (stepped, lastStep, 2e-3f) << "the wrap takes off 200 pi";
            // 0.01 times 200 pi is one full turn, so an angle of 0.01 k times the phase loses k
            // whole turns at the wrap. Sine and cosine then stay where they were, which holds for
            // whole numbers k only.
            for (const float k : { 1.0f, 2.0f, 3.0f, 9.0f })
            {
                const float before = 0.01f * k * (last[clock] + stepped), now = 0.01f * k * b[clock];
                EXPECT_NEAR (std::cos (now), std::cos (before), 1e-4f) << k;
                EXPECT_NEAR (std::sin (now), std::sin (before), 1e-4f) << k;
            }
        }
        lastStep = stepped;
        last = b;
    }
    EXPECT_EQ (wraps, 1);
}

TEST (LuxScene, BlockCarriesTheDriveTheGainAndTheLimitedParameters)
{
    // the output gain follows the section the drive eases towards the intensity
    struct Gain
    {
        const char* preset;
        float intensity, gain;
    };
    // The gain is (0.85 + 0.25 x section) x brightness: 0.85 x 0.3 = 0.255 and 1.1 x 2 = 2.2. The
    // last two rows ask for 9 and 0 but want the same gains, which pins the limits of brightness
    // at 0.3 and 2.
    for (const Gain g : { Gain { "brightness=0.3", 0.0f, 0.255f }, Gain { "brightness=2", 1.0f, 2.2f },
                          Gain { "brightness=9", 1.0f, 2.2f }, Gain { "brightness=0", 0.0f, 0.255f } })
    {
        PatternRun run ("liquid_gold", g.preset);
        ScriptFrame f;
        f.features.intensity = g.intensity;
        // 40 s give the eased section time to come within 1e-6 of the intensity.
        const auto b = run.frames (400, f, 0.1f);
        EXPECT_NEAR (b[section], g.intensity, 1e-6f) << g.preset;
        EXPECT_NEAR (b[gain], g.gain, 1e-5f) << g.preset;
    }
    {
        PatternRun run ("liquid_gold");
        // 0.85 + 0.075 = 0.925 at brightness 1; the wide tolerance leaves room for what the
        // section eases in this first frame.
        EXPECT_NEAR (run.frame()[gain], (0.85f + 0.25f * 0.3f) * 1.0f, 0.005f) << "the section starts at 0.3";
    }

    // "hue" above its range is stored as 1; "beat" scales the drive's beat in L_BEAT and the ring opacity
    struct Beat
    {
        const char* preset;
        float hue, scale;
    };
    // Holds the block of the first row, whose beat scale is 1, as the reference for the others.
    // That row has to stay first in the table.
    std::vector<float> beatOne;
    for (const Beat c : { Beat { "hue=1.5", 1.0f, 1.0f }, Beat { "hue=0.25; beat=0", 0.25f, 0.0f },
                          Beat { "beat=2.5", 0.0f, 2.5f }, Beat { "beat=4", 0.0f, 2.5f } })
    {
        PatternRun run ("liquid_gold", c.preset);
        run.frame (beatFrame (1));
        for (int i = 0; i < 2; ++i)
            run.frame (beatFrame (1));
        // The frame is made once and given to both draw and drawCpu, so the L_BEAT in the GPU
        // block and the opacity of the rings belong to the same moment.
        const FrameContext frame = run.next (beatFrame (1), 1.0f / 60.0f);
        run.scene->draw (run.device, frame);
        const auto b = run.device.lastBlock();
        RecordingCanvas canvas (320, 180);
        run.scene->drawCpu (canvas, { 0, 0, 320, 180 }, frame);
        EXPECT_EQ (b[hue], c.hue) << c.preset;
        if (beatOne.empty())
            beatOne = b;
        // The last row asks for 4 and gets the 2.5 of the row before it, the upper limit of
        // "beat".
        EXPECT_NEAR (b[lBeat], c.scale * beatOne[lBeat], 1e-6f) << c.preset;
        EXPECT_GT (beatOne[lBeat], 0.5f) << "three frames after the beat";
        const auto rings = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_EQ (rings.size(), 5u);
        for (const auto* r : rings)
            EXPECT_NEAR (r->colour.a, 0.1f + 0.12f * b[lBeat], 1e-6f) << c.preset;
    }
}

TEST (LuxScene, FiveRingsOnHalfTheShorterSideGrowWithTheBass)
{
    struct Frame
    {
        int w, h;
        // Half the shorter side in pixels, which is 180 for 360 x 640 as well as for 640 x 360.
        float bass, base;
    };
    for (const Frame c :
         { Frame { 320, 180, 0.0f, 90.0f }, Frame { 360, 640, 0.0f, 180.0f }, Frame { 640, 360, 0.0f, 180.0f },
           Frame { 200, 200, 0.0f, 100.0f }, Frame { 320, 180, 1.0f, 90.0f } })
    {
        PatternRun run ("liquid_gold", "", c.w, c.h);
        ScriptFrame f;
        f.features.bass = c.bass;
        // 20 s let the eased bass settle, so the ring sizes can be compared with the plain input
        // value.
        run.frames (200, f, 0.1f);
        const auto canvas = run.picture (f, 0.1f);
        ASSERT_EQ (canvas.calls.size(), 5u);
        for (size_t k = 0; k < 5; ++k)
        {
            const auto& ring = canvas.calls[k];
            // The rings are drawn from the outside in, so call 0 is ring 5. At 320 x 180 without
            // bass it has the radius 90 x 0.9 = 81 and the last one 16.2; full bass makes the
            // outer one 90 x 1.05 = 94.5.
            const float i = 5.0f - (float) k;
            EXPECT_EQ (ring.kind, RecordingCanvas::circleCall);
            EXPECT_NEAR (ring.size, i / 5.0f * c.base * (0.9f + 0.15f * c.bass), 1e-3f) << c.w << "x" << c.h;
            EXPECT_EQ (ring.points, (std::vector<float> { c.w / 2.0f, c.h / 2.0f, 2.0f }));
            EXPECT_FALSE (ring.filled);
            EXPECT_TRUE (ring.additive);
            EXPECT_EQ (ring.colour.r, 1.0f);
            EXPECT_EQ (ring.colour.g, 0.71f);
            EXPECT_EQ (ring.colour.b, 0.29f);
            EXPECT_NEAR (ring.colour.a, 0.1f, 1e-6f) << "no beat";
        }
    }
}

TEST (LuxScene, RedLeavesAsCoralAndNoPaletteColourIsRedderThanTheRule)
{
    GpuRig gpu;
    // One pixel row for each pattern and 64 samples of t along it.
    ASSERT_TRUE (gpu.open (64, patternRows));
    PatternLux scene;
    const auto picture = gpu.draw (scene, {});
    for (int y = 0; y < patternRows; ++y)
    {
        const int row = patternRows - 1 - y; // the picture's top row is the top of vUv
        for (int x = 0; x < 64; ++x)
        {
            const float* c = picture.at (x, y);
            ASSERT_TRUE (std::isfinite (c[0]) && std::isfinite (c[1]) && std::isfinite (c[2]));
            if (row >= 7)
            {
                EXPECT_NEAR (c[0], 1.0f, 1e-5f) << row;
                EXPECT_NEAR (c[1], 0.39f, 1e-5f) << row;
                EXPECT_EQ (c[2], 0.0f) << row;
                continue;
            }
            const float sum = c[0] + c[1] + c[2];
            // The lux_pal rows have to give light at each sample; the jewel and thin-film rows are
            // held to the red rule alone.
            if (row <= 4)
            {
                EXPECT_GT (sum, 0.05f) << row << " at " << x;
            }
            // Red may be at most 1 / 1.39, about 72 percent, of the sum of the channels. The coral
            // of rows 7 and 8 lies just on that limit with 1 / (1 + 0.39).
            EXPECT_LE (c[0], sum / 1.39f + 1e-5f) << row << " at " << x;
        }
    }
}

TEST (LuxScene, PresetsReachTheBlockLimitedAndTheCountsAsWholeNumbers)
{
    // at rest (no bass, no drop): uS values by their index after one frame; a count takes the nearest whole number,
    // halves away from zero
    struct Values
    {
        // The list names the values that matter to a row; the rest of the block isn't compared.
        const char* key;
        const char* preset;
        std::vector<std::pair<size_t, float>> want;
    };
    // The half width is vein x width / sqrt (lines), so more lines are also thinner ones:
    // "lines=4; width=0.8" gives 0.019 x 0.8 / 2 = 0.0076.
    const float vein = 0.019f;
    // Besides defaults, the rows try halves and values out of range: "lines=2.5" gives 3 and
    // "lines=1.49" gives 1, while "droplets=9" stops at 4 and "folds=2" at 3. In "lines=13.5;
    // palette=7; glow=2" the palette stops at 2, so the shared value is 10 x 2 + 2 = 22.
    for (const Values& c : std::vector<Values> {
             { "liquid_gold", "", { { gold::lines, 1 }, { gold::halfWidth, vein }, { gold::warp, 1 } } },
             { "liquid_gold", "lines=8", { { gold::lines, 8 }, { gold::halfWidth, vein / std::sqrt (8.0f) } } },
             { "liquid_gold", "lines=2.5", { { gold::lines, 3 }, { gold::halfWidth, vein / std::sqrt (3.0f) } } },
             { "liquid_gold", "lines=1.49; width=2.5", { { gold::lines, 1 }, { gold::halfWidth, vein * 2.5f } } },
             { "liquid_gold",
               "lines=4; width=0.8; flow=0.7",
               { { gold::lines, 4 }, { gold::halfWidth, vein * 0.8f / 2.0f }, { gold::warp, 0.7f } } },
             { "liquid_gold", "lines=0; flow=3", { { gold::lines, 1 }, { gold::warp, 2 } } },
             { "black_pearl", "", { { pearl::radius, 0.56f }, { pearl::droplets, 3 } } },
             { "black_pearl", "droplets=0", { { pearl::droplets, 0 } } },
             { "black_pearl", "droplets=2.4", { { pearl::droplets, 2 } } },
             { "black_pearl", "droplets=3.5; size=1.6", { { pearl::radius, 0.56f * 1.6f }, { pearl::droplets, 4 } } },
             { "black_pearl", "droplets=9; size=0", { { pearl::radius, 0.28f }, { pearl::droplets, 4 } } },
             { "kaleido_glass", "", { { kaleido::folds, 8 }, { kaleido::panels, 5.6f } } },
             { "kaleido_glass", "folds=3", { { kaleido::folds, 3 } } },
             { "kaleido_glass", "folds=16", { { kaleido::folds, 16 } } },
             { "kaleido_glass", "folds=12.5; panels=2", { { kaleido::folds, 13 }, { kaleido::panels, 11.2f } } },
             { "kaleido_glass", "folds=2; panels=0", { { kaleido::folds, 3 }, { kaleido::panels, 2.8f } } },
             { "aurora_silk", "", { { scene, 3 }, { scene + 1, 48 } } },
             { "aurora_silk", "ribbons=1", { { scene, 1 } } },
             { "aurora_silk", "ribbons=2.5", { { scene, 3 } } },
             { "aurora_silk", "ribbons=1.5; threads=24.5", { { scene, 2 }, { scene + 1, 25 } } },
             { "aurora_silk", "ribbons=0; threads=99", { { scene, 1 }, { scene + 1, 64 } } },
             // palette and glow share uS[3].w as 10 x palette + glow
             { "light_calligraphy", "", { { scene + 12, 14 }, { scene + 15, 1 } } },
             { "light_calligraphy", "palette=2.4", { { scene + 15, 21 } } },
             { "light_calligraphy", "palette=0.5; glow=0", { { scene + 15, 10 } } },
             { "light_calligraphy", "lines=13.5; palette=7; glow=2", { { scene + 12, 14 }, { scene + 15, 22 } } },
             { "light_calligraphy", "lines=8.4", { { scene + 12, 8 } } },
             { "liquid_paisley", "", { { scene + 3, 2 } } },
             { "liquid_paisley", "nest=0", { { scene + 3, 0 } } },
             { "liquid_paisley", "nest=2.5", { { scene + 3, 3 } } },
             { "liquid_paisley", "nest=0.49", { { scene + 3, 0 } } },
             { "bioluminescence", "", { { scene + 6, 5 } } },
             { "bioluminescence", "count=3", { { scene + 6, 3 } } },
             { "bioluminescence", "count=5.5", { { scene + 6, 6 } } },
             { "bioluminescence", "count=1", { { scene + 6, 3 } } } })
    {
        PatternRun run (c.key, c.preset);
        const auto b = run.frame();
        for (const auto& [index, value] : c.want)
            EXPECT_FLOAT_EQ (b[index], value) << c.key << " \"" << c.preset << "\" uS value " << index - scene;
    }
}

TEST (LiquidGold, TheSweepAngleTurnsWithTheDriveClock)
{
    using namespace gold;
    // the sweep angle turns 0.05 rad per unit of drive clock from 0.6
    {
        PatternRun run ("liquid_gold", "speed=2");
        const auto b = run.frames (300, {}, 0.1f);
        EXPECT_NEAR (b[sweepAngle], std::fmod (0.6f + 0.05f * b[clock], 6.2831855f), 1e-4f);
        // Without this the check above would also pass for a clock that stands still, with the
        // angle left at 0.6. Past 30 the angle has turned by more than 1.5 rad.
        EXPECT_GT (b[clock], 30.0f);
    }
}

TEST (LuxScene, ABeatWhileTheClassEnvelopeRunsIsIgnoredAndTheNextOneAfterStartsIt)
{
    // an envelope runs from start to end at rate per second; uS[2].x, where it is the class's pulse, is k x L_BEAT
    struct Envelope
    {
        // value is the block index of the envelope. rate is the share of the whole way covered per
        // second, whatever the units of start and end are: from -3.6 to 3.6 at 0.75 takes 1 / 0.75
        // = 1.33 s. With pulseOnlyWhileRunning the pulse reads 0 at rest; without pulse, uS[2].x
        // isn't compared at all.
        const char* key;
        size_t value;
        float start, end, rate, k;
        bool pulseOnlyWhileRunning;
        bool pulse = true;
    };
    for (const Envelope c : { Envelope { "liquid_gold", gold::sweep, 1.0f, 0.0f, 2.4f, 0.7f, false },
                              Envelope { "black_pearl", pearl::ripple, 1.0f, 0.0f, 0.9f, 0.7f, false },
                              Envelope { "kaleido_glass", kaleido::hit, 1.0f, 0.0f, 0.9f, 0.7f, false },
                              Envelope { "diamond_dust", wave::position, -3.6f, 3.6f, 0.75f, 0.7f, true },
                              Envelope { "aurora_silk", wave::position, -3.8f, 3.8f, 0.7f, 0.8f, true },
                              Envelope { "liquid_paisley", scene + 9, 1.0f, 0.0f, 0.7f, 0.0f, false, false },
                              Envelope { "bioluminescence", scene + 11, 0.0f, 2.0f, 0.65f, 0.0f, false, false },
                              Envelope { "pigment_flow", scene + 5, 0.0f, 1.0f, 0.55f, 0.0f, true } })
    {
        PatternRun run (c.key);
        const float dt = 0.05f;
        // Each call steps the run by one frame, also where it is only used to read a value, so the
        // calls below count as time.
        const auto at = [&] (std::uint64_t beatIndex) { return run.frame (beatFrame (beatIndex), dt); };
        // The part of the envelope still to run: 1 at the start and 0 at the end, for rising and
        // falling ones alike.
        const auto left = [&] (const std::vector<float>& b) { return (b[c.value] - c.end) / (c.start - c.end); };
        const auto quiet = run.frame (beatFrame (0), dt);
        EXPECT_EQ (quiet[c.value], c.end) << c.key << ": nothing runs at the start";
        if (c.pulse)
        {
            EXPECT_EQ (quiet[scene + 8], c.pulseOnlyWhileRunning ? 0.0f : c.k * quiet[lBeat]) << c.key;
        }
        EXPECT_EQ (at (1)[c.value], c.start) << c.key;
        // halfway through the envelope, and more than the drive's 0.3 s after the first beat
        const int half = std::max (7, (int) std::ceil (0.5f / c.rate / dt));
        // These frames, the one for running and the one for during add up to half steps after the
        // start. For Liquid Gold that is 7 steps or 0.35 s, which take 0.35 x 2.4 = 0.84 and leave
        // 0.16 when the second beat comes.
        for (int i = 0; i < half - 2; ++i)
            at (1);
        const auto running = at (1);
        EXPECT_GT (running[lBeat], 0.0f) << c.key;
        if (c.pulse)
        {
            EXPECT_NEAR (running[scene + 8], c.k * running[lBeat], 1e-6f) << c.key << ": uS[2].x while it runs";
        }
        const auto during = at (2);
        // L_BEAT reads 0 on the frame in which the drive takes a beat. Having been above 0 one
        // frame earlier, it shows that the beat did arrive, so the envelope running on is the
        // class's own choice.
        EXPECT_EQ (during[lBeat], 0.0f) << c.key << ": the drive took the beat";
        EXPECT_NEAR (left (during), 1.0f - (float) half * dt * c.rate, 1e-5f) << c.key << ": and the class did not";
        int frames = 0;
        // Runs the envelope to its end. The limit of 100 frames is 5 s, while the slowest row
        // needs 1 / 0.55 = 1.8 s in all.
        while (left (at (2)) > 0.0f)
            ASSERT_LT (++frames, 100) << c.key;
        // Liquid Gold's sweep ends two frames after the second beat. These frames put the third
        // beat more than the drive's 0.3 s after the second, so that the drive takes it.
        for (int i = 0; i < 6; ++i)
            at (2);
        const auto ended = at (2);
        if (c.pulse)
        {
            EXPECT_EQ (ended[scene + 8], c.pulseOnlyWhileRunning ? 0.0f : c.k * ended[lBeat]) << c.key;
        }
        EXPECT_EQ (at (3)[c.value], c.start) << c.key << ": the first beat after it ended";
    }
}

TEST (BlackPearl, TheDriveSwellsTheDropAndTheDropletsOrbitOutside)
{
    using namespace pearl;
    // the bass swells the drop, the treble feeds the film; the sheen turns 0.06 rad per unit of drive clock
    {
        PatternRun run ("black_pearl", "speed=2");
        ScriptFrame f;
        f.features.bass = f.features.treble = 1.0f;
        // 30 s let the eased bass and treble reach their full values; the radius is then 0.56 x
        // 1.2 = 0.672.
        const auto b = run.frames (300, f, 0.1f);
        EXPECT_NEAR (b[radius], 0.56f * 1.2f, 1e-5f);
        EXPECT_NEAR (b[trebleFilm], 0.35f, 1e-5f);
        EXPECT_NEAR (b[sheenAngle], std::fmod (0.6f + 0.06f * b[clock], 6.2831855f), 1e-4f);
    }

    // without droplets nothing lights up beyond the drop's rim; with four they orbit out there
    const auto outside = [] (const char* preset) {
        GpuRig gpu;
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and can't
        // stand in a lambda that returns a number.
        EXPECT_TRUE (gpu.open (320, 180));
        auto scene = sceneWith ("black_pearl", preset);
        const auto picture = gpu.draw (*scene, {});
        long lit = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
            {
                // Measured from the picture's centre to the pixel's centre in half frame heights,
                // the unit of the drop's radius 0.56. Light counts as outside beyond 0.56 x 1.35 =
                // 0.756, a margin of 35 percent around the drop.
                const float sx = ((float) x + 0.5f - 160.0f) / 90.0f, sy = ((float) y + 0.5f - 90.0f) / 90.0f;
                lit += std::hypot (sx, sy) > 0.56f * 1.35f && picture.sum (x, y) > 0.02f ? 1 : 0;
            }
        return lit;
    };
    EXPECT_EQ (outside ("droplets=0; morph=0"), 0);
    EXPECT_GT (outside ("droplets=4; morph=0"), 100);
}

TEST (KaleidoGlass, RotationFollowsTheClockAndADropSpinsItUp)
{
    using namespace kaleido;
    // without a drop the rotation follows only 0.012 x the drive clock, and the bass zooms in
    {
        PatternRun run ("kaleido_glass", "speed=3");
        ScriptFrame f;
        f.features.bass = 1.0f;
        const auto b = run.frames (600, f, 0.1f);
        EXPECT_NEAR (b[rotation], 0.012f * b[clock], 1e-4f);
        EXPECT_NEAR (b[zoom], 1.0f / 1.2f, 1e-5f);
    }

    // a drop spins it up towards 0.8 rad/s on top of that, and the spin then slows down
    {
        PatternRun run ("kaleido_glass");
        const auto script = dropScript (1200, 10, 10.0);
        std::vector<float> last = run.frame (script.frames[0], 0.1f);
        float fastest = 0.0f, latest = 0.0f;
        for (size_t i = 1; i < script.frames.size(); ++i)
        {
            const auto b = run.frame (script.frames[i], 0.1f);
            // What the rotation gained beyond the clock's share, in rad/s. If it grows by 0.05
            // while the clock grows by 0.1, the spin is (0.05 - 0.0012) / 0.1 = 0.488.
            const float spin = ((b[rotation] - last[rotation]) - 0.012f * (b[clock] - last[clock])) / 0.1f;
            ASSERT_LE (spin, 0.8f + 1e-4f) << i;
            fastest = std::max (fastest, spin);
            latest = spin;
            last = b;
        }
        // The limit in the loop would also hold for a scene that never spins, so the peak has to
        // pass 0.3. The slowing down is judged against that peak: after 0.4, the last spin has to
        // be below 0.02.
        EXPECT_GT (fastest, 0.3f);
        EXPECT_LT (latest, 0.05f * fastest);
    }
}

/** The brightness-weighted main axis of a picture in pixels, y up, in radians. */
float mainAxis (const Picture& p)
{
    // Sums of brightness w, position and squared position. A picture without light has sw 0 and
    // gives NAN, which fails the comparison made with it.
    double sw = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
        {
            // Positions are taken at pixel centres from the middle of the picture, and y is
            // flipped because rows count downwards.
            const double w = p.sum (x, y), X = x + 0.5 - p.width / 2.0, Y = p.height / 2.0 - (y + 0.5);
            sw += w;
            sx += w * X;
            sy += w * Y;
            sxx += w * X * X;
            syy += w * Y * Y;
            sxy += w * X * Y;
        }
    const double mx = sx / sw, my = sy / sw;
    // Half the atan2 of twice the covariance over the difference of the variances is the angle of
    // the longest spread. It lies within -pi/2 .. pi/2, as an axis has no direction, and is
    // negative for a band that falls to the right.
    return (float) (0.5 * std::atan2 (2.0 * (sxy / sw - mx * my), (sxx / sw - mx * mx) - (syy / sw - my * my)));
}

/** The scene's GPU frame after the run's frames so far. */
Picture gpuFrame (PatternRun& run, const ScriptFrame& f = {})
{
    // The rig is new for each call while the scene belongs to the run, so two calls with
    // run.frames between them show one scene at two times.
    GpuRig gpu;
    EXPECT_TRUE (gpu.open (run.width, run.height));
    return gpu.draw (*run.scene, f);
}

TEST (DiamondDust, FlowMovesTheDustTheSparkleTwinklesAndATallFrameTurnsTheStream)
{
    // without flow the glints keep their places (and their tints) while they twinkle; with flow they move on, after
    // 30 s by some 15 pixels
    struct Flow
    {
        const char* preset;
        bool still;
    };
    for (const Flow c : { Flow { "flow=0; curve=0; glow=0", true }, Flow { "flow=3; curve=0; glow=0", false } })
    {
        PatternRun run ("diamond_dust", c.preset);
        const auto before = gpuFrame (run);
        run.frames (300, {}, 0.1f);
        const auto after = gpuFrame (run);
        long both = 0, sameTint = 0, twinkled = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
            {
                const float a = before.sum (x, y), b = after.sum (x, y);
                if (a < 0.3f || b < 0.3f)
                    continue; // only where one glint outshines the flares of the others
                ++both;
                const float* pa = before.at (x, y);
                const float* pb = after.at (x, y);
                // Red and green as shares of the sum tell the tint apart from the brightness.
                // (0.2, 0.3, 0.5) and (0.1, 0.15, 0.25) have equal shares, so they count as the
                // same tint, and as twinkled because the sums 1.0 and 0.5 differ by more than a
                // fifth.
                sameTint += std::fabs (pa[0] / a - pb[0] / b) + std::fabs (pa[1] / a - pb[1] / b) < 0.01f ? 1 : 0;
                twinkled += std::fabs (a - b) > 0.2f * std::max (a, b) ? 1 : 0;
            }
        // The shares below mean little for a handful of pixels, so enough of them have to be lit
        // in both pictures.
        ASSERT_GT (both, 20) << c.preset;
        if (c.still)
        {
            // overlapping layers twinkle apart, so a share of the pixels changes its mix
            EXPECT_GT (sameTint, both * 2 / 5) << c.preset;
            EXPECT_GT (twinkled, both / 4) << c.preset;
        }
        else
        {
            // Where the dust has moved on, a pixel lit twice shows two different glints, whose
            // tints agree only by chance.
            EXPECT_LT (sameTint, both / 20) << c.preset;
        }
    }

    // the straight stream (curve 0) falls by 0.12 across; in 9:16 it is turned by 1.05 rad besides
    struct Frame
    {
        int w, h;
        float angle;
    };
    // A fall of 0.12 across is an angle of -atan (0.12) = -0.1194 rad; the tall frame adds 1.05 to
    // it, which makes 0.9306.
    for (const Frame c : { Frame { 320, 180, -0.1194f }, Frame { 180, 320, 1.05f - 0.1194f } })
    {
        PatternRun run ("diamond_dust", "curve=0; sparkle=0; glow=2", c.w, c.h);
        EXPECT_NEAR (mainAxis (gpuFrame (run)), c.angle, 0.08f) << c.w << "x" << c.h;
    }
}

TEST (AuroraSilk, FlatRibbonsLieWhereTheirCentresAre)
{
    // without waves the ribbons lie flat: one centred at y = 0, three 0.55 apart; none is wider than 0.27
    struct Bands
    {
        const char* preset;
        std::vector<float> centres;
    };
    for (const Bands& c :
         { Bands { "ribbons=1; waves=0", { 0.0f } }, Bands { "ribbons=2.5; waves=0", { -0.55f, 0.0f, 0.55f } } })
    {
        PatternRun run ("aurora_silk", c.preset);
        const auto picture = gpuFrame (run);
        std::vector<long> lit (c.centres.size(), 0);
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
            {
                if (picture.sum (x, y) < 0.002f)
                    continue;
                // The row's centre with y up in half frame heights, the unit of the centres: row 0
                // lies at 89.5 / 90 = 0.994.
                const float sy = (90.0f - (y + 0.5f)) / 90.0f;
                size_t nearest = 0;
                for (size_t i = 1; i < c.centres.size(); ++i)
                    nearest = std::fabs (sy - c.centres[i]) < std::fabs (sy - c.centres[nearest]) ? i : nearest;
                // The greatest half width with 1 percent to spare, plus four pixel rows of 1 / 90
                // each: 0.2727 + 0.0444 = 0.317.
                ASSERT_LT (std::fabs (sy - c.centres[nearest]), 0.27f * 1.01f + 4.0f / 90.0f)
                    << c.preset << " row " << y;
                ++lit[nearest];
            }
        // Keeps the check above from passing on a black picture, and shows that "ribbons=2.5"
        // lights all three places.
        for (size_t i = 0; i < lit.size(); ++i)
            EXPECT_GT (lit[i], 500) << c.preset << ": ribbon " << i;
    }
}

namespace calligraphy
{
// slot j's head and signed seed, from a block
float headOf (const std::vector<float>& b, int j)
{
    // The six slots are pairs of head and seed from scene on, so slot 5 takes scene + 10 and scene
    // + 11. A slot is free while its head is negative.
    return b[scene + 2 * (size_t) j];
}

float seedOf (const std::vector<float>& b, int j)
{
    return b[scene + 2 * (size_t) j + 1];
}

int liveNormal (const std::vector<float>& b)
{
    // Counts slots 0 to 4, since slot 5 is kept for the drop stroke. A head of exactly 0 is live:
    // the stroke has just started.
    int n = 0;
    for (int j = 0; j < 5; ++j)
        n += headOf (b, j) >= 0.0f ? 1 : 0;
    return n;
}

/** The seed of the n-th stroke started. */
float nthSeed (int n)
{
    // The first seeds are 10.31 and 17.62; the 14th wraps to 102.34 - 97 + 3 = 8.34. The 3 keeps a
    // seed above 0, so its sign is free to mark a drop stroke.
    return std::fmod ((float) n * 7.31f, 97.0f) + 3.0f;
}

/** A silent frame whose rhythm saw its last drop `since` seconds ago. */
ScriptFrame sinceDrop (float since)
{
    // The count stays at 1 in these frames, so a new drop shows only by since going back to 0.
    ScriptFrame f;
    f.rhythm.dropCount = 1;
    f.rhythm.sinceDrop = since;
    return f;
}
} // namespace calligraphy

TEST (LightCalligraphy, StrokesStartByBeatAndTimerLiveByTheLingerAndTheDropHasItsOwnSlot)
{
    using namespace calligraphy;
    // in silence the timers start them: the first at once, the second 0.5 s later, then one every 1.6 s up to four
    {
        PatternRun run ("light_calligraphy");
        const float dt = 0.05f;
        std::vector<float> starts;
        int last = 0;
        for (int i = 0; i < 100; ++i) // 5 s, before the first is freed
        {
            const auto b = run.frame ({}, dt);
            ASSERT_LE (liveNormal (b), 4);
            // A rise in the number of live strokes marks a start, which works as long as none is
            // freed in the same time.
            if (liveNormal (b) > last)
                starts.push_back ((float) i * dt);
            last = liveNormal (b);
        }
        // The four starts lie near 0, 0.5, 2.1 and 3.7 s. A timer can only act on a frame, so each
        // gap may be off by one dt.
        ASSERT_EQ (starts.size(), 4u);
        EXPECT_EQ (starts[0], 0.0f);
        EXPECT_NEAR (starts[1] - starts[0], 0.5f, dt + 1e-4f);
        EXPECT_NEAR (starts[2] - starts[1], 1.6f, dt + 1e-4f);
        EXPECT_NEAR (starts[3] - starts[2], 1.6f, dt + 1e-4f);
    }

    // with a beat every 0.5 s each beat starts one until four live
    {
        PatternRun run ("light_calligraphy");
        std::vector<int> counts;
        // A beat lasts ten frames of 0.05 s and the strokes are counted at its end. Beats 5 and 6
        // find four live ones and leave the count at 4.
        for (std::uint64_t beat = 1; beat <= 6; ++beat)
        {
            std::vector<float> b;
            for (int i = 0; i < 10; ++i)
                b = run.frame (beatFrame (beat), 0.05f);
            counts.push_back (liveNormal (b));
        }
        EXPECT_EQ (counts, (std::vector<int> { 1, 2, 3, 4, 4, 4 }));
    }

    // strokes 1: one lives at a time; the next starts in its slot as it is freed, after 1.2 (1 + 3.37 linger) of
    // drive clock
    struct Linger
    {
        const char* preset;
        float life;
    };
    // With linger 1 a stroke lives 1.2 x 4.37 = 5.244, with 3 it lives 1.2 x 11.11 = 13.332. The
    // last row shows two limits: linger 0.1 counts as 0.3, which gives 2.413, and 1.4 strokes are
    // one.
    for (const Linger c : { Linger { "strokes=1; linger=1", 5.244f }, Linger { "strokes=1; linger=3", 13.332f },
                            Linger { "strokes=1.4; linger=0.1", 1.2f * (1.0f + 3.37f * 0.3f) } })
    {
        PatternRun run ("light_calligraphy", c.preset);
        auto b = run.frame ({}, 0.1f);
        ASSERT_EQ (seedOf (b, 0), nthSeed (1)) << c.preset;
        float startClock = b[clock], lastClock = startClock;
        std::vector<float> lives;
        for (int i = 0; i < 400 && lives.size() < 2; ++i)
        {
            b = run.frame ({}, 0.1f);
            // The next stroke takes over in the very frame that frees the old one, so no frame
            // without a live stroke may be seen.
            ASSERT_EQ (liveNormal (b), 1) << c.preset << " frame " << i;
            ASSERT_EQ (headOf (b, 1), -1.0f) << c.preset;
            // The seed tells a new stroke from the old one in the same slot. While lives is empty
            // the loop waits for the seed of stroke 2, after that for stroke 3.
            if (seedOf (b, 0) == nthSeed ((int) lives.size() + 2))
            {
                // lastClock is the last frame in which the old stroke was still seen, so its age
                // there has to be below the life; the life is thus bracketed by two frames.
                EXPECT_LT (lastClock - startClock, c.life) << c.preset;
                lives.push_back (b[clock] - startClock);
                startClock = b[clock];
            }
            lastClock = b[clock];
        }
        ASSERT_EQ (lives.size(), 2u) << c.preset;
        for (const float life : lives)
            EXPECT_NEAR (life, c.life, 0.15f) << c.preset;
    }

    // a drop writes into slot 5 when the drive's drop rises past 0.3; a second drop while that stroke lives starts
    // nothing, one after it was freed starts the next
    {
        PatternRun run ("light_calligraphy", "strokes=1");
        const float dt = 0.05f;
        float since = 0.0f;
        // Plays the given time and returns the seeds seen live in slot 5, one entry for each
        // change. since is kept outside, so the time since the drop would run on over the calls if
        // dropAgain did not set it back to 0.
        const auto seedsUntil = [&] (float seconds, bool dropAgain) {
            if (dropAgain)
                since = 0.0f;
            std::vector<float> seeds;
            for (float t = 0.0f; t < seconds; t += dt, since += dt)
            {
                const auto b = run.frame (sinceDrop (since), dt);
                if (headOf (b, 5) >= 0.0f && (seeds.empty() || seeds.back() != seedOf (b, 5)))
                    seeds.push_back (seedOf (b, 5));
            }
            return seeds;
        };
        const auto first = seedsUntil (1.0f, true);
        ASSERT_EQ (first.size(), 1u);
        EXPECT_LT (first[0], 0.0f) << "a drop stroke has its seed negated";
        // Normal and drop strokes draw their numbers from one count. The first frame starts normal
        // stroke 1, so the drop stroke is number 2 and has the seed -17.62.
        EXPECT_EQ (first[0], -nthSeed (2)) << "after the first normal stroke";
        EXPECT_EQ (seedsUntil (1.0f, true), first) << "the second drop while it lives";
        // The drop at the start of these 12 s falls into the life of the first stroke and is
        // passed over. The rest of the time lets that stroke end, so that the next call finds the
        // slot free.
        const auto later = seedsUntil (12.0f, true);
        ASSERT_GE (later.size(), 1u);
        EXPECT_EQ (later[0], first[0]) << "still the first, until it is freed";
        const auto third = seedsUntil (1.0f, true);
        ASSERT_EQ (third.size(), 1u);
        EXPECT_NE (third[0], first[0]) << "a drop after it was freed";
    }
}

TEST (LiquidPaisley, TealAndFlow)
{
    // teal 0: every motif in metal (red over blue); teal 1: every motif in teal (blue over red)
    for (const float teal : { 0.0f, 1.0f })
    {
        // Iridescence and glints are off so that teal decides the colour. The count of metal
        // pixels then has to be all or none, and a single pixel on the other side fails.
        PatternRun run ("liquid_paisley", ("iridescence=0; glints=0; teal=" + std::to_string (teal)).c_str());
        const auto picture = gpuFrame (run);
        long lit = 0, metal = 0;
        for (int y = 0; y < 180; ++y)
            for (int x = 0; x < 320; ++x)
                if (picture.sum (x, y) > 0.02f)
                {
                    ++lit;
                    metal += picture.at (x, y)[0] > picture.at (x, y)[2] ? 1 : 0;
                }
        ASSERT_GT (lit, 3000) << teal;
        EXPECT_EQ (metal, teal == 0.0f ? lit : 0) << teal;
    }

    // the ornament drifts 0.012 x flow per unit of drive clock, faster in a drop; flow 0 neither drifts nor bends it
    const auto run = [] (const char* preset, const FrameScript& script) {
        // Each call starts a fresh run, plays the whole script at 0.1 s a frame and returns the
        // last block, so calls with the same arguments can be compared with each other.
        PatternRun r ("liquid_paisley", preset);
        std::vector<float> b;
        for (const auto& f : script.frames)
            b = r.frame (f, 0.1f);
        return b;
    };
    const auto quiet = silenceScript (300), dropping = dropScript (300, 10, 10.0);
    const auto one = run ("flow=1", quiet), two = run ("flow=2", quiet);
    EXPECT_NEAR (one[scene + 8], 0.012f * one[clock], 1e-4f);
    EXPECT_NEAR (two[scene + 8], 2.0f * 0.012f * two[clock], 1e-4f);
    // The clock's share is taken from the same script, so the extra 0.3 is drift that the drop
    // adds on top of the clock.
    EXPECT_GT (run ("flow=1", dropping)[scene + 8], 0.012f * run ("flow=1", dropping)[clock] + 0.3f);
    const auto still = run ("flow=0", dropping);
    EXPECT_EQ (still[scene + 8], 0.0f);
    EXPECT_EQ (still[scene + 2], 0.0f) << "no warp";

    // and its picture stays the same while the clock runs (with the clock's own sheen and glints off, and the
    // section, which sets the gain, held)
    ScriptFrame steady;
    // The section starts at 0.3, so this intensity keeps it there and both pictures get the same
    // gain.
    steady.features.intensity = 0.3f;
    // The second preset is the counter-check: with flow the same 20 s have to change the picture,
    // so the likeness without flow isn't due to too short a wait.
    for (const char* preset : { "flow=0; iridescence=0; glints=0", "flow=1; iridescence=0; glints=0" })
    {
        PatternRun r ("liquid_paisley", preset);
        const auto before = gpuFrame (r, steady);
        r.frames (200, steady, 0.1f);
        const auto after = gpuFrame (r, steady);
        float apart = 0.0f;
        for (size_t i = 0; i < before.rgb.size(); ++i)
            apart = std::max (apart, std::fabs (before.rgb[i] - after.rgb[i]));
        // rfind from position 0 is a test for the start of the string.
        if (std::string (preset).rfind ("flow=0", 0) == 0)
        {
            EXPECT_LT (apart, 1e-4f) << preset;
        }
        else
        {
            EXPECT_GT (apart, 0.1f) << preset;
        }
    }
}

TEST (Bioluminescence, RisePhasesAndWhoIsDrawn)
{
    // each rises at its own rate per unit of drive clock from its own start, wrapping at 1
    {
        PatternRun run ("bioluminescence", "speed=3");
        const float rates[6] = { 0.0076f, 0.01045f, 0.00855f, 0.0114f, 0.0095f, 0.0076f };
        const auto b = run.frames (600, {}, 0.1f);
        for (int i = 0; i < 6; ++i)
        {
            // The start 0.13 + 0.37 i is wrapped first: jellyfish 3 begins at 1.24 - 1 = 0.24. The
            // rise is added and wrapped again, so jellyfish 2, from 0.87, stands at 0.87 + 0.4275
            // - 1 = 0.2975 when the clock reads 50.
            const float want = std::fmod (std::fmod (0.13f + 0.37f * (float) i, 1.0f) + rates[i] * b[clock], 1.0f);
            EXPECT_NEAR (b[scene + (size_t) i], want, 1e-4f) << i;
        }
    }

    // count 3 draws jellyfish 0 to 2, on the left; 6 also the ones on the right (3 and 4 are in the frame at start)
    const auto right = [] (const char* preset) {
        PatternRun run ("bioluminescence", preset);
        const auto picture = gpuFrame (run);
        double sum = 0.0;
        // Adds up the right 30 percent of the picture, columns 224 to 319, with the plankton off
        // so that the jellyfish are what differs.
        for (int y = 0; y < 180; ++y)
            for (int x = 224; x < 320; ++x)
                sum += picture.sum (x, y);
        return sum;
    };
    const double three = right ("count=3; plankton=0"), six = right ("count=6; plankton=0");
    EXPECT_GT (six, 100.0);
    // A share and not 0, so a little light on the right is allowed with three.
    EXPECT_LT (three, 0.1 * six);
}

TEST (NebulaBloom, BloomsNeedABeatAtLeastThreeSecondsApartAndShowNothingAtStart)
{
    // uS[1].y envelope, uS[1].zw centre, uS[2].x age, uS[2].y radius
    PatternRun run ("nebula_bloom");
    const float dt = 0.1f;
    auto b = run.frame (beatFrame (0), dt);
    EXPECT_GE (b[scene + 8], 10.0f) << "no bloom at start: its life is exp (-18)";
    EXPECT_EQ (b[scene + 6], 0.0f);
    EXPECT_EQ (b[scene + 7], 0.0f);
    // The radius grows by 0.1 per second of age from 0.24, so at age 10 it is 1.24.
    EXPECT_FLOAT_EQ (b[scene + 9], 0.24f + 0.1f * b[scene + 8]);

    // The place of bloom n, turned on by 2.399963 rad for each one, with x within 1.15 and y
    // within 0.7 of the middle. It holds from bloom 1 on: centre (0) would be (0.575, 0), whereas
    // the block has 0 and 0 before the first bloom.
    const auto centre = [] (int n) {
        const float e = (float) n * 2.399963f;
        return std::vector<float> { (0.5f + 0.5f * std::sin (1.7f * e)) * 1.15f * std::cos (e),
                                    0.7f * std::sin (1.3f * e) };
    };
    // the first beat blooms at once; one 1 s later starts none, one 3.5 s after the bloom does
    struct Beat
    {
        float at;
        int bloom; // 0: none
    };
    std::uint64_t index = 0;
    float t = 0.0f, lastBloom = -100.0f;
    int blooms = 0;
    // The beat at 3.3 comes 2.8 s after the first bloom and is passed over. The one at 4.0 starts
    // a bloom although a beat came 0.7 s before it, so the three seconds count from the last bloom
    // and not from the last beat.
    for (const Beat beat : { Beat { 0.5f, 1 }, Beat { 1.5f, 0 }, Beat { 3.3f, 0 }, Beat { 4.0f, 2 }, Beat { 8.0f, 3 } })
    {
        // Plays quiet frames until the next one would reach the beat's time; the new index is then
        // sent in a single frame.
        while (t + dt < beat.at)
        {
            b = run.frame (beatFrame (index), dt);
            t += dt;
        }
        b = run.frame (beatFrame (++index), dt);
        t += dt;
        if (beat.bloom > 0)
        {
            ++blooms;
            // Taken after t has moved on, as the age reads 0 in the frame that starts the bloom.
            lastBloom = t;
        }
        // Checks the table itself: its bloom numbers have to count up by one.
        ASSERT_EQ (blooms, beat.bloom > 0 ? beat.bloom : blooms);
        EXPECT_NEAR (b[scene + 8], t - lastBloom, 1e-3f) << "beat at " << beat.at;
        // A beat that is passed over leaves blooms unchanged, so the centre has to stay that of
        // the last bloom.
        const auto c = centre (blooms);
        EXPECT_FLOAT_EQ (b[scene + 6], c[0]) << "beat at " << beat.at;
        EXPECT_FLOAT_EQ (b[scene + 7], c[1]) << "beat at " << beat.at;
    }

    // a drop raises the envelope with k 1.8 and lets it fall with 0.45
    PatternRun dropping ("nebula_bloom");
    const auto script = dropScript (200, 5, 10.0);
    float highest = 0.0f;
    for (const auto& f : script.frames)
        highest = std::max (highest, dropping.frame (f, 0.1f)[scene + 5]);
    EXPECT_GT (highest, 0.9f);
}

TEST (PigmentFlow, EachNewRunTurnsByTheGoldenAngleAndTheDropSwirlsThePaint)
{
    PatternRun run ("pigment_flow");
    EXPECT_EQ (run.frame (beatFrame (0))[scene + 6], 0.5f) << "the angle before the first run";
    std::uint64_t index = 0;
    for (int n = 1; n <= 4; ++n)
    {
        auto b = run.frame (beatFrame (++index), 0.1f);
        EXPECT_EQ (b[scene + 5], 0.0f) << n;
        // The angle is wrapped to one turn: run 3 has 7.199889 - 6.283186 = 0.9167.
        EXPECT_FLOAT_EQ (b[scene + 6], std::fmod ((float) n * 2.399963f, 6.2831855f)) << n;
        // 19 frames of 0.1 s are longer than a run of 1 / 0.55 = 1.82 s. The run has then ended at
        // exactly 1, and the next beat isn't ignored as one during a run would be.
        for (int i = 0; i < 19; ++i)
            b = run.frame (beatFrame (index), 0.1f);
        EXPECT_EQ (b[scene + 5], 1.0f) << n << ": the run took 1.8 s";
    }

    // flow' = (1 + 0.35 x drop envelope) x 1.7 x flow
    PatternRun dropping ("pigment_flow", "flow=1.8");
    // At rest the envelope is 0, which leaves 1.7 x 1.8 = 3.06.
    EXPECT_FLOAT_EQ (dropping.frame()[scene + 1], 1.7f * 1.8f);
    float highest = 0.0f;
    for (const auto& f : dropScript (100, 5, 10.0).frames)
    {
        const auto b = dropping.frame (f, 0.1f);
        // Flow and envelope are read from the same block, so the rule is checked on each frame of
        // the rise and fall; a full envelope gives 1.35 x 3.06 = 4.131.
        EXPECT_FLOAT_EQ (b[scene + 1], (1.0f + 0.35f * b[scene + 7]) * 1.7f * 1.8f);
        highest = std::max (highest, b[scene + 7]);
    }
    // The rule above would also hold for an envelope that stays at 0, so the drop has to be seen
    // in it.
    EXPECT_GT (highest, 0.9f);
}

} // namespace
} // namespace vek::visual::v1::test
