/*
 * Checks the sea model on its own first, then the ocean scene built on it. The SeaState tests call
 * update() with hand-made contexts and read its public fields; the scene tests go through a script
 * player and read the recorded uniform block or canvas calls. Waves, section and clock ease or run
 * on from step to step, while the drop swell follows from the time since the drop alone. An update
 * steps the sea only when the frame number is new, so every step needs its own serial.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Ocean.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vek::visual::v1::test
{
namespace
{
using scenes::SeaState;

// Builds a context with just the fields the sea tests set. Features and rhythm are passed on as
// pointers, so the caller's objects must live until the update is done; the tests also pass null
// for either.
FrameContext seaFrame (std::uint64_t serial, float dt, const SmoothedFeatures* features, const RhythmState* rhythm)
{
    FrameContext c;
    c.frameNumber = serial;
    c.dt = dt;
    c.features = features;
    c.rhythm = rhythm;
    return c;
}

TEST (SeaState, WaveTargetsFollowBandsBuildUpAndScale)
{
    struct Case
    {
        const char* what;
        float band, buildUp, scale;
        size_t train;
        float expected;
    };
    // The expected height is (drive x gain + base) x wave length x 0.75, where 0.75 belongs to
    // section 0. On short trains the drive is 0.6 x band + 0.7 x build-up, capped at 1.5: band 1
    // with full build-up gives 1.3, and band 1.5 gives 1.6, cut to 1.5.
    const Case cases[] = {
        { "silence", 0.0f, 0.0f, 1.0f, 0, 0.0035f * 34.0f * 0.75f }, // 0.089
        { "every band at its maximum", 1.5f, 0.0f, 1.0f, 0, (1.5f * 0.012f + 0.0035f) * 34.0f * 0.75f }, // 0.548
        { "bands above the cap", 4.0f, 0.0f, 1.0f, 0, (1.5f * 0.012f + 0.0035f) * 34.0f * 0.75f },
        { "half scale", 0.0f, 0.0f, 0.5f, 0, 0.0035f * 34.0f * 0.75f * 0.5f },
        { "a long train ignores the build-up", 0.0f, 1.0f, 1.0f, 3, 0.0035f * 12.0f * 0.75f },
        { "build-up alone on a short train", 0.0f, 1.0f, 1.0f, 8, (0.7f * 0.015f + 0.0065f) * 1.9f * 0.75f },
        { "build-up adds to the band", 1.0f, 1.0f, 1.0f, 8, (1.3f * 0.015f + 0.0065f) * 1.9f * 0.75f },
        { "build-up before the cap", 1.5f, 1.0f, 1.0f, 15, (1.5f * 0.015f + 0.0065f) * 0.3f * 0.75f },
        { "short train without build-up", 1.0f, 0.0f, 1.0f, 12, (0.6f * 0.015f + 0.0065f) * 0.66f * 0.75f },
    };
    for (const auto& c : cases)
    {
        SeaState sea;
        // Section and build-up start at their targets, so only the amplitudes have any way to go.
        sea.section = 0.0f;
        sea.buildUp = c.buildUp;
        sea.scale = c.scale;
        SmoothedFeatures f;
        f.bands.fill (c.band);
        RhythmState r;
        r.buildUp = c.buildUp;
        // 30 s in steps of 0.1 s, far longer than the slowest wave needs to settle. The serial
        // rises each time, or the update would be skipped.
        for (std::uint64_t i = 1; i <= 300; ++i)
            ASSERT_TRUE (sea.update (seaFrame (i, 0.1f, &f, &r)));
        // The table's factor 0.75 holds only while the section stays at 0.
        EXPECT_NEAR (sea.section, 0.0f, 1e-6f);
        EXPECT_NEAR (sea.amplitude[c.train], c.expected, c.expected * 1e-4f) << c.what;
    }
    // Confirms the rounded heights noted beside the table rows.
    EXPECT_NEAR (0.0035f * 34.0f * 0.75f, 0.089f, 5e-4f);
    EXPECT_NEAR ((1.5f * 0.012f + 0.0035f) * 34.0f * 0.75f, 0.548f, 5e-4f);
}

TEST (SeaState, StartsCalmAndLongSwellsGrowSlowerThanRipples)
{
    SeaState sea;
    EXPECT_EQ (sea.clock, 37.0f);
    EXPECT_EQ (sea.section, 0.3f);
    EXPECT_EQ (sea.swellPosition, -200.0f);
    for (const float a : sea.amplitude)
        EXPECT_EQ (a, 0.0f);

    SmoothedFeatures f;
    // Without a rhythm the sea still steps.
    ASSERT_TRUE (sea.update (seaFrame (1, 0.1f, &f, nullptr)));
    // The section has already eased in this update, and the wave targets use its new value, so the
    // factor is computed afterwards.
    const float m = (0.5f * sea.section + 0.75f);
    // Dividing by the target leaves the share of the way covered in one step: about 0.15 for the
    // long train and 0.33 for the shorter one.
    const float share0 = sea.amplitude[0] / (0.0035f * 34.0f * m), share4 = sea.amplitude[4] / (0.006f * 7.5f * m);
    EXPECT_NEAR (share0, 1.0f - std::exp (-0.1f / 0.6f), 1e-4f) << "time constant 0.6 s";
    EXPECT_NEAR (share4, 1.0f - std::exp (-0.4f), 1e-4f) << "time constant 0.25 s";
    EXPECT_NEAR (sea.clock, 37.0f + (0.75f + 0.12f * sea.section) * 0.1f, 1e-4f);

    // One step adds at least 0.075, which carries the clock past 3000 and back to a small positive
    // value.
    sea.clock = 2999.99f;
    ASSERT_TRUE (sea.update (seaFrame (2, 0.1f, &f, nullptr)));
    EXPECT_GT (sea.clock, 0.0f);
    EXPECT_LT (sea.clock, 0.2f) << "wraps at 3000";

    // a step of 1 s counts as 0.1 s
    SeaState a, b;
    // Equal results show that a long pause cannot make the sea jump.
    a.update (seaFrame (1, 1.0f, &f, nullptr));
    b.update (seaFrame (1, 0.1f, &f, nullptr));
    EXPECT_EQ (a.clock, b.clock);
    EXPECT_EQ (a.amplitude, b.amplitude);
}

TEST (SeaState, DropSwellRisesRollsInAndFades)
{
    struct Case
    {
        float age;
        float position, height; // height before the scale
    };
    // The crest moves as 24 x age - 110. Its height reaches 1.3 at 0.6 s, holds until 4.5 s, then
    // falls evenly to 0 over 3 s: at 6 s half is gone, leaving 0.65. From 8 s on the position
    // rests at -200.
    const Case cases[] = {
        { 0.0f, -110.0f, 0.0f },        { 0.3f, -102.8f, 0.65f },     { 0.6f, -95.6f, 1.3f },
        { 4.5f, -2.0f, 1.3f },          { 4.58f, -0.08f, 1.3f * (1.0f - 0.08f / 3.0f) },
        { 6.0f, 34.0f, 0.65f },         { 7.5f, 70.0f, 0.0f },        { 7.99f, 81.76f, 0.0f },
        { 8.0f, -200.0f, 0.0f },        { 1000000.0f, -200.0f, 0.0f },
    };
    for (const float scale : { 1.0f, 1.7f })
        for (const auto& c : cases)
        {
            // A fresh sea and a single update suffice, because the swell is worked out from the
            // age and not accumulated. The scale changes its height but not its position.
            SeaState sea;
            sea.scale = scale;
            RhythmState r;
            r.sinceDrop = c.age;
            ASSERT_TRUE (sea.update (seaFrame (1, 0.016f, nullptr, &r)));
            EXPECT_NEAR (sea.swellPosition, c.position, 1e-3f) << c.age;
            EXPECT_NEAR (sea.swellHeight, c.height * scale, 1e-5f) << c.age << " scale " << scale;
        }
    // the crest passes the viewer between 4.58 and 4.59 s
    EXPECT_LT (24.0f * 4.58f - 110.0f, 0.0f);
    EXPECT_GT (24.0f * 4.59f - 110.0f, 0.0f);
}

TEST (SeaState, SecondUpdateInTheSameFrameChangesNothing)
{
    SeaState sea;
    SmoothedFeatures f;
    f.bands.fill (0.8f);
    f.intensity = 0.9f;
    RhythmState r;
    r.buildUp = 0.7f;
    r.sinceDrop = 1.0f;
    ASSERT_TRUE (sea.update (seaFrame (7, 0.05f, &f, &r)));
    const SeaState before = sea;
    // The inputs change under the same serial, so a second step would show in the amplitudes and
    // the swell.
    f.bands.fill (0.0f);
    r.sinceDrop = 3.0f;
    EXPECT_FALSE (sea.update (seaFrame (7, 0.05f, &f, &r)));
    // A byte comparison allows no tolerance: the second call must not write even a slightly
    // different amplitude.
    EXPECT_EQ (std::memcmp (&before.amplitude, &sea.amplitude, sizeof (sea.amplitude)), 0);
    EXPECT_EQ (before.clock, sea.clock);
    EXPECT_EQ (before.section, sea.section);
    EXPECT_EQ (before.buildUp, sea.buildUp);
    EXPECT_EQ (before.swellPosition, sea.swellPosition);
    EXPECT_EQ (before.swellHeight, sea.swellHeight);
    EXPECT_TRUE (sea.update (seaFrame (8, 0.05f, &f, &r))) << "the next serial steps again";
}

TEST (SeaColours, CoolestAndWarmestWithFirstWinningATie)
{
    struct Case
    {
        const char* what;
        float colours[5][3];
        // On a tie the first candidate wins. The black row shows where each search begins: at
        // colour 1 for the sea and at colour 2 for the gold.
        int sea, gold; // palette indices expected
    };
    // r = 2 b with no green has coolness exactly 0, as has (0, 0.5, 0.15)
    const Case cases[] = {
        { "equal coolness: colour 1", { { 0, 0, 0 }, { 0, 0.5f, 0.15f }, { 0.4f, 0, 0.2f }, { 0.2f, 0, 0.1f }, { 1, 1, 1 } }, 1, 2 },
        { "colour 2 coolest", { { 0, 0, 0 }, { 0.5f, 0.4f, 0.1f }, { 0.1f, 0.2f, 0.9f }, { 0.3f, 0.3f, 0.3f }, { 1, 0.9f, 0.8f } }, 2, 4 },
        { "colour 3 coolest, colour 3 warmest", { { 0, 0, 0 }, { 0.5f, 0.5f, 0.5f }, { 0.4f, 0.4f, 0.4f }, { 0.9f, 0.2f, 0.0f }, { 0.5f, 0.5f, 0.5f } }, 1, 3 },
        { "black palette", { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } }, 1, 2 },
    };
    for (const auto& c : cases)
    {
        FrameContext frame;
        for (int i = 0; i < 5; ++i)
            for (int k = 0; k < 3; ++k)
                frame.palette[(size_t) (i * 3 + k)] = c.colours[i][k];
        const auto picked = scenes::seaColours (frame);
        const auto want = scenes::paletteColour (frame, c.sea);
        // The sea colour is scaled to luminance 0.05 with its hue kept. The lower bound of 0.001
        // prevents a division by zero for black, which then stays black.
        const float l = std::max (scenes::luminance (want), 0.001f);
        EXPECT_NEAR (picked.cool.r, want.r * 0.05f / l, 1e-5f) << c.what;
        EXPECT_NEAR (picked.cool.g, want.g * 0.05f / l, 1e-5f) << c.what;
        EXPECT_NEAR (picked.cool.b, want.b * 0.05f / l, 1e-5f) << c.what;
        // The warm colour goes 35 % of the way to colour 4; when the gold is colour 4 itself, the
        // mix changes nothing.
        const auto gold = scenes::mix (scenes::paletteColour (frame, c.gold), scenes::paletteColour (frame, 4), 0.35f);
        EXPECT_NEAR (picked.warm.r, gold.r, 1e-6f) << c.what;
        EXPECT_NEAR (picked.warm.g, gold.g, 1e-6f) << c.what;
        EXPECT_NEAR (picked.warm.b, gold.b, 1e-6f) << c.what;
        for (const float v : { picked.cool.r, picked.cool.g, picked.cool.b })
            EXPECT_TRUE (std::isfinite (v)) << c.what;
    }
}

std::unique_ptr<Scene> oceanWith (const char* preset)
{
    return withPreset (scenes::createOcean(), preset);
}

TEST (Ocean, OneProgramAndTheBlockAsTabled)
{
    auto scene = oceanWith ("camera=2.5; moonX=-0.4; moonY=0.6; glitter=2; sparkle=1.5; beat=2; sway=0.03; drop=0.5");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    ASSERT_EQ (device.programs.size(), 1u);
    const auto* program = device.programNamed ("ocean");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 1);
    EXPECT_EQ (device.buffers.size(), 0u);

    ScriptPlayer player;
    ScriptFrame f;
    f.features.level = 0.5f;
    f.features.onsetPulse = 0.8f;
    f.rhythm.sinceDrop = 0.6f;
    f.rhythm.dropCount = 1;
    // The context is read again below for the pulse, the time and the colours, so the player must
    // not step in between.
    const auto& c = player.step (f, 0.02f, 1280, 720);
    scene->draw (device, c);
    ASSERT_EQ (device.draws.size(), 1u);
    const auto& call = device.draws[0].call;
    EXPECT_EQ (call.program, program->handle);
    EXPECT_EQ (call.count, 3);
    EXPECT_EQ (call.blend, render::BlendMode::additive);
    EXPECT_EQ (call.sceneBlockSize, 336u);
    const auto b = RecordingDevice::blockFloats (device.draws[0]);
    // Sixteen waves of four floats fill 0 to 63: direction x and y, wave number, amplitude. Five
    // groups of four follow: swell, camera and light, moon with sway, cool colour, warm colour.
    ASSERT_EQ (b.size(), 84u);
    EXPECT_NEAR (b[0], std::sin (0.1f), 1e-6f);
    EXPECT_NEAR (b[1], std::cos (0.1f), 1e-6f);
    // The wave number is two pi over the length: about 0.185 for the longest train of 34, and
    // about 20.9 for the last one of 0.3.
    EXPECT_NEAR (b[2], 2.0f * 3.14159265f / 34.0f, 1e-6f);
    EXPECT_GT (b[3], 0.0f) << "amplitude 0 grows";
    EXPECT_NEAR (b[15 * 4 + 2], 2.0f * 3.14159265f / 0.3f, 1e-4f);
    // 0.6 s after the drop: 24 x 0.6 - 110.
    EXPECT_NEAR (b[64 + 1], -95.6f, 1e-3f) << "swell position";
    EXPECT_NEAR (b[64 + 2], 1.3f * 0.5f, 1e-5f) << "swell height x drop";
    EXPECT_EQ (b[68], 2.5f);
    // The section eases from 0.3 towards 0 at a rate of 0.5 per second and is about 0.297 after
    // this step, which makes the glitter about 1.21.
    const float section = 0.3f + (1.0f - std::exp (-0.5f * 0.02f)) * (0.0f - 0.3f);
    EXPECT_NEAR (b[69], (0.35f + 0.35f * section + 0.3f * 0.5f) * 2.0f, 1e-5f) << "glitter";
    EXPECT_NEAR (b[70], 0.8f * 1.5f, 1e-6f);
    EXPECT_NEAR (b[71], c.beatPulse * 2.0f, 1e-6f);
    EXPECT_NEAR (b[75], std::sin (0.11f * c.time) * 0.03f, 1e-6f);
    EXPECT_NEAR (b[72] * b[72] + b[73] * b[73] + b[74] * b[74], 1.0f, 1e-5f) << "moon direction is a unit";
    // Ratios to z cancel the normalisation, so the moon's place can be checked directly. Its
    // height counts from the horizon at 0.26.
    EXPECT_NEAR (b[72] / b[74], -0.4f / -1.8f, 1e-5f);
    EXPECT_NEAR (b[73] / b[74], (0.6f - 0.26f) / -1.8f, 1e-5f);
    const auto colours = scenes::seaColours (c);
    EXPECT_EQ (b[76], colours.cool.r);
    EXPECT_EQ (b[80], colours.warm.r);
    EXPECT_EQ (b[79], 0.0f);
    EXPECT_EQ (b[83], 0.0f);
}

TEST (Ocean, WavesSetsTheSeaScaleOnEveryApply)
{
    struct Case
    {
        const char* preset;
        float swell; // uS.z at 0.6 s after a drop: 1.3 x waves x drop
    };
    // A second apply replaces the scale and does not multiply it: 1.5 followed by 2 gives 2.6, and
    // an empty preset returns to 1.3. The value 0.01 is raised to 0.1, hence 0.13.
    for (const auto& c : { Case { "", 1.3f }, Case { "waves=2", 2.6f }, Case { "waves=0.01", 0.13f },
                           Case { "waves=2; drop=2", 5.2f } })
    {
        auto scene = oceanWith ("waves=1.5");
        ParameterValues values;
        ASSERT_TRUE (values.parse (c.preset));
        scene->applyParameters (values);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        ScriptFrame f;
        f.rhythm.sinceDrop = 0.6f;
        scene->draw (device, player.step (f, 0.016f, 320, 180));
        EXPECT_NEAR (RecordingDevice::blockFloats (device.draws[0])[66], c.swell, 1e-5f) << c.preset;
    }
}

TEST (Ocean, TallFrameRaisesHorizonAndMoon)
{
    struct Case
    {
        int w, h;
        float horizon, tall;
    };
    for (const auto& c : { Case { 1280, 720, 0.26f, 0.0f }, Case { 720, 1280, 0.5f, 1.0f },
                           Case { 1080, 2400, 0.5f, 1.0f }, Case { 720, 720, 0.26f, 0.0f } })
    {
        auto scene = scenes::createOcean();
        RecordingCanvas canvas (c.w, c.h);
        ScriptPlayer player;
        scene->drawCpu (canvas, { 0, 0, (float) c.w, (float) c.h }, player.step ({}, 0.016f, c.w, c.h));
        // Pixels per scene unit are half the shorter side: 360 for 1280 x 720 as well as for 720 x
        // 1280, and 540 for 1080 x 2400.
        const float f = c.h / 2.0f * std::min (1.0f, (float) c.w / (float) c.h), cy = c.h / 2.0f;
        const auto glows = canvas.ofKind (RecordingCanvas::glowCall);
        ASSERT_EQ (glows.size(), 1u) << "the horizon glow line";
        ASSERT_EQ (glows[0]->points.size(), 4u);
        EXPECT_NEAR (glows[0]->points[1], cy - c.horizon * f, 1e-3f) << c.w << "x" << c.h;
        EXPECT_EQ (glows[0]->points[0], 0.0f);
        EXPECT_EQ (glows[0]->points[2], (float) c.w);
        EXPECT_EQ (glows[0]->size, 1.0f);

        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_GE (discs.size(), 9u);
        // Eight other circles are drawn before the moon, so this index depends on the drawing
        // order.
        const auto* moon = discs[8];
        // The moon stands at 0.5 in a wide or square frame and at 1.24 in a tall one.
        EXPECT_NEAR ((cy - moon->points[1]) / f, 0.5f + 0.74f * c.tall, 1e-4f) << "moon height, " << c.w;
        EXPECT_NEAR (moon->points[0], c.w / 2.0f + 0.55f * f, 1e-3f);
        EXPECT_NEAR (moon->size, 0.05f * f, 1e-3f);

        // the GPU moon sits as high above its horizon as the processor one
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer p2;
        scene->draw (device, p2.step ({}, 0.016f, c.w, c.h));
        const auto b = RecordingDevice::blockFloats (device.draws[0]);
        // Dividing by -z and multiplying by 1.8 gives the height above the horizon, and adding the
        // horizon makes it comparable: 0.24 + 0.26 = 0.5 wide, 0.74 + 0.5 = 1.24 tall.
        EXPECT_NEAR (b[73] / -b[74] * 1.8f + c.horizon, 0.5f + 0.74f * c.tall, 1e-4f) << c.w;
    }
}

TEST (Ocean, ProcessorRowsStreaksAndGlitter)
{
    auto scene = scenes::createOcean();
    RecordingCanvas canvas (640, 360);
    ScriptPlayer player;
    ScriptFrame f;
    f.features.onsetPulse = 1.0f;
    // Three seconds let the waves grow from the calm start. The canvas is cleared each time, so
    // the counts below cover the last frame only.
    for (int i = 0; i < 60; ++i)
    {
        canvas.clear();
        scene->drawCpu (canvas, { 0, 0, 640, 360 }, player.step (f, 0.05f, 640, 360));
    }
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    ASSERT_EQ (lines.size(), 24u * 8u) << "seven streaks and a wave line per row";
    for (size_t r = 0; r < 24; ++r)
    {
        // Within a row the seven streaks come first and the wave line last, at offset 7.
        const auto* wave = lines[r * 8 + 7];
        // 96 floats are 48 points, so index 94 is the x of the last one.
        ASSERT_EQ (wave->points.size(), 96u);
        // Rows run from far to near: q goes from 1/24 to 1, and the line width from about 0.83 to
        // 1.6.
        const float q = 1.0f - (float) (23 - r) / 24.0f;
        EXPECT_NEAR (wave->size, 0.8f * q + 0.8f, 1e-5f);
        EXPECT_NEAR (wave->points[0], 0.0f, 1e-3f) << "spans the width";
        EXPECT_NEAR (wave->points[94], 640.0f, 1e-3f);
        for (size_t s = 0; s < 7; ++s)
        {
            const auto* streak = lines[r * 8 + s];
            ASSERT_EQ (streak->points.size(), 4u);
            EXPECT_EQ (streak->points[1], streak->points[3]) << "level streaks";
            EXPECT_GE (streak->colour.a, 0.0f);
            EXPECT_LE (streak->colour.a, 1.0f);
        }
        if (r > 0)
        {
            // Averaging the 48 y values evens out crests and troughs, which could overlap between
            // neighbouring rows.
            const auto meanY = [] (const RecordingCanvas::Call* c) {
                float sum = 0.0f;
                for (size_t k = 1; k < c->points.size(); k += 2)
                    sum += c->points[k];
                return sum / 48.0f;
            };
            EXPECT_GT (meanY (wave), meanY (lines[(r - 1) * 8 + 7])) << "nearer rows lower on screen";
        }
    }
    for (const auto& call : canvas.calls)
        for (const float v : call.points)
            ASSERT_TRUE (std::isfinite (v));
}

} // namespace
} // namespace vek::visual::v1::test
