/*
 * Checks the veil scene without a GPU: a recording device keeps the program, the draw call and the
 * block of floats sent with it, and a recording canvas keeps the processor path's circles and
 * lines. A script player turns each scripted frame and time step into the context that the scene
 * draws from. The scene carries eased values from one draw to the next, so the tests that measure
 * easing feed one scene many short steps, and the others start with a new scene for each case.
 */
#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/NebulaVeil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace vek::visual::v1::test
{
namespace
{
std::unique_ptr<Scene> veilWith (const char* preset)
{
    return withPreset (scenes::createNebulaVeil(), preset);
}

TEST (NebulaVeil, OneProgramAndItsBlock)
{
    auto scene = veilWith ("hueShift=0.2");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    const auto* program = device.programNamed ("ds_nebula_veil");
    ASSERT_NE (program, nullptr);
    EXPECT_FALSE (program->hasVertex);
    EXPECT_EQ (program->kits, 3);
    ScriptPlayer player;
    scene->draw (device, player.step (ScriptFrame {}, 0.0f, 320, 180));
    const auto& call = device.draws.back().call;
    EXPECT_EQ (call.count, 3);
    EXPECT_EQ (call.blend, render::BlendMode::additive);
    // 112 bytes are 28 floats, so the block ends at b[27], the last slot read below.
    EXPECT_EQ (call.sceneBlockSize, 112u);
    const auto b = device.lastBlock();
    EXPECT_FLOAT_EQ (b[3], 0.85f);
    EXPECT_FLOAT_EQ (b[4], 0.2f) << "no harmony: only the shift";
    EXPECT_NEAR (b[6], 0.9f * (0.55f + 0.45f * 0.7f), 1e-6f);
    EXPECT_EQ (b[11], 1.0f);
    EXPECT_EQ (b[15], 0.75f);
    EXPECT_EQ (b[19], 0.5f);
    EXPECT_EQ (b[23], 0.0f);
    EXPECT_EQ (b[27], 0.0f);
    const float goldLum = 0.2126f * b[24] + 0.7152f * b[25] + 0.0722f * b[26];
    const float blueLum = 0.2126f * b[20] + 0.7152f * b[21] + 0.0722f * b[22];
    // The blue's luminance follows the gold's within limits: a gold of 0.5 asks for 0.3, while 0.8
    // would give 0.48 and is held at 0.4.
    EXPECT_NEAR (blueLum, std::clamp (0.6f * goldLum, 0.05f, 0.4f), 1e-4f);
    EXPECT_GT (b[24] - b[26], b[20] - b[22]) << "the gold is warmer than the blue";
    // The release has to come before the count, which then shows that nothing made by createGpu or
    // the draw is left on the device.
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);
}

TEST (NebulaVeil, OctavesFollowDetail)
{
    // The count starts at 3 and stops at 5, even for a detail of 3. Each case checks both the
    // function and slot 7, so the scene cannot send a different count from the one the function
    // gives.
    for (const auto& [detail, octaves] : { std::pair { 0.0f, 3 }, std::pair { 0.45f, 3 }, std::pair { 0.7f, 4 },
                                           std::pair { 1.0f, 5 }, std::pair { 3.0f, 5 } })
    {
        EXPECT_EQ (scenes::veilOctaves (detail), octaves) << detail;
        auto scene = veilWith ("");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step (ScriptFrame {}, 0.02f, 320, 180, 1.0f, detail));
        EXPECT_EQ (device.lastBlock()[7], (float) octaves) << detail;
    }
}

TEST (NebulaVeil, ChromaOnTheCircleOfFifthsTiltsTheBalance)
{
    std::array<float, 12> none {}, onC {}, onFSharp {}, onG {};
    onC[0] = 1.0f;
    onFSharp[6] = 1.0f;
    onG[7] = 1.0f;
    // An empty chroma has no energy to divide by, so it must give a plain zero rather than NaN,
    // which would stay in the eased value from then on.
    const float zero = scenes::fifthsBalance (none);
    EXPECT_TRUE (std::isfinite (zero));
    EXPECT_EQ (zero, 0.0f);
    EXPECT_NEAR (scenes::fifthsBalance (onC), 0.45f, 1e-4f) << "bluer";
    EXPECT_NEAR (scenes::fifthsBalance (onFSharp), -0.45f, 1e-4f) << "more gold";
    // Each fifth turns the angle by 30 degrees. G is 7 semitones up but one fifth from C, so it
    // gives 0.45 x cos 30 = 0.39; F sharp is six fifths away, 180 degrees, and gives -0.45.
    EXPECT_NEAR (scenes::fifthsBalance (onG), 0.45f * std::cos (3.14159265f / 6.0f), 1e-4f) << "G is one fifth away";

    // and the block eases toward it with tau 1.5 s
    auto scene = veilWith ("");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    f.features.chroma = onFSharp;
    // 15 steps of 0.1 s make one tau, so the balance covers 63 % of the way from 0 and reaches
    // -0.284. Adding dt / tau of the gap per step would reach -0.290, outside the tolerance.
    for (int i = 0; i < 15; ++i)
        scene->draw (device, player.step (f, 0.1f, 320, 180));
    EXPECT_NEAR (device.lastBlock()[4], -0.45f * (1.0f - std::exp (-1.0f)), 2e-3f);
}

TEST (NebulaVeil, APhraseStepsTheMorphTargetAndTheShapeFollowsOverFourSeconds)
{
    auto scene = veilWith ("morphStep=1; morphDrift=0");
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error));
    ScriptPlayer player;
    ScriptFrame f;
    // This draw lets the scene see phrase 0 first, so the change to 1 below counts as a step. With
    // the drift at 0, slot 2 holds the stepped morph alone.
    scene->draw (device, player.step (f, 0.1f, 320, 180));
    EXPECT_EQ (device.lastBlock()[2], 0.0f) << "phrase 0 at the start: no step";
    f.rhythm.phraseIndex = 1;
    for (int i = 0; i < 40; ++i)
        scene->draw (device, player.step (f, 0.1f, 320, 180));
    EXPECT_NEAR (device.lastBlock()[2], 1.0f - std::exp (-1.0f), 2e-3f) << "about 63 % in 4 s";
    // 40 s more is ten further time constants, which leaves a gap of about 0.00002. A target that
    // stepped on every frame would have run far past 1.
    for (int i = 0; i < 400; ++i)
        scene->draw (device, player.step (f, 0.1f, 320, 180));
    EXPECT_NEAR (device.lastBlock()[2], 1.0f, 1e-3f) << "one step only while the phrase stays";
}

TEST (NebulaVeil, CoresKeepTheirPlacesAcrossTheWidthInATallFrame)
{
    // the processor draws each core's discs at (cx + S x, cy - S a y): x keeps its share of the width and y,
    // stretched by h / w, its share of the height
    auto centreOf = [] (int w, int h) {
        // Gives each disc's centre as its offset from the middle, in shares of the width and
        // height. With a = h / w, S a y / h comes to S y / w, the same ratio as for x, so both
        // frame shapes should give equal numbers.
        auto scene = veilWith ("");
        RecordingCanvas canvas (w, h);
        ScriptPlayer player;
        scene->drawCpu (canvas, { 0, 0, (float) w, (float) h }, player.step (ScriptFrame {}, 0.0f, w, h));
        std::vector<std::pair<float, float>> centres;
        for (const auto& call : canvas.calls)
            if (call.kind == RecordingCanvas::circleCall)
                centres.emplace_back ((call.points[0] - w / 2.0f) / w, (call.points[1] - h / 2.0f) / h);
        return centres;
    };
    const auto wide = centreOf (320, 320), tall = centreOf (180, 320);
    ASSERT_EQ (wide.size(), 18u) << "six discs for each of three cores, no sparkle without onsets";
    ASSERT_EQ (tall.size(), wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
    {
        EXPECT_NEAR (tall[i].first, wide[i].first, 1e-4f) << i;
        EXPECT_NEAR (tall[i].second, wide[i].second, 1e-4f) << i;
    }
}

TEST (NebulaVeil, ANewOnsetChangesWhichThreadsSparkle)
{
    // Draws onsets + 1 frames with a new scene and clears the canvas before each, so only the last
    // frame's sparkles are returned. They are told from the core discs by their size of 1.
    auto sparkles = [] (int onsets) {
        auto scene = veilWith ("");
        RecordingCanvas canvas (320, 180);
        ScriptPlayer player;
        for (int i = 0; i <= onsets; ++i)
        {
            canvas.calls.clear();
            FrameContext c = player.step (ScriptFrame {}, 0.05f, 320, 180);
            // Set after the step, because the silent script frame brings no onsets of its own. The
            // age of 0 in every frame stands for a fresh onset each time.
            c.onsetAges = { 0.0f, 1.0f, 5.0f, 5.0f };
            scene->drawCpu (canvas, { 0, 0, 320, 180 }, c);
        }
        std::set<std::pair<float, float>> found;
        for (const auto& call : canvas.calls)
            if (call.kind == RecordingCanvas::circleCall && std::fabs (call.size - 1.0f) < 1e-4f)
                found.emplace (call.points[0], call.points[1]);
        return found;
    };
    const auto first = sparkles (0);
    EXPECT_GT (first.size(), 0u);
    EXPECT_LT (first.size(), 40u);
    int changed = 0;
    // One differing pick out of four is enough, as two onset counts may happen to choose the same
    // threads.
    for (int n = 1; n < 5; ++n)
        changed += sparkles (n) != first ? 1 : 0;
    EXPECT_GT (changed, 0) << "the onset count re-seeds the pick";

    auto scene = veilWith ("");
    RecordingCanvas quiet (320, 180);
    ScriptPlayer player;
    scene->drawCpu (quiet, { 0, 0, 320, 180 }, player.step (ScriptFrame {}, 0.05f, 320, 180));
    EXPECT_EQ (quiet.counts[RecordingCanvas::circleCall], 18) << "no sparkles without onsets";
    EXPECT_EQ (quiet.counts[RecordingCanvas::polylineCall], 40);
}

} // namespace
} // namespace vek::visual::v1::test
