// The shared line machinery: program text, clock, colour pick, processor pieces, and the GLSL stages drawn on Mesa.

#include "RecordingCanvas.h"
#include "RecordingDevice.h"
#include "SceneShot.h"

#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Tests/Visual/Scenes/BuiltIn/FrameScript.h"
#include "Tests/Visual/Scenes/BuiltIn/RibbonBefore.frag.h"
#include "Tests/Visual/Scenes/BuiltIn/RibbonMainBefore.glsl.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Scenes/BuiltIn/Kit/RibbonLine.h"
#include "Visual/Scenes/BuiltIn/Kit/RibbonMain.glsl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace vek::visual::v1::test
{
namespace
{
using scenes::RibbonBlock;

// The block is eight vec4, so 32 floats: uRibbon is floats 0 to 3 and uS[k] starts at 4 + 4k. The
// flat indices used further down follow from this: block[7] is uS[0].w, block[28] is uS[6].x and
// block[31] is uS[6].w.
constexpr const char* blockLine = "layout(std140) uniform VekScene { vec4 uRibbon; vec4 uS[7]; };";
constexpr const char* samplerLine = "uniform sampler2D uGrad;";

// Builds the program text around a dummy scene and walks through it with find, so both the
// presence and the order of the parts are checked. The order matters because GLSL needs a name
// declared before it is used.
TEST (RibbonProgram, TextStartsWithTheTurnOnlyWhenAskedAndKeepsItsOrder)
{
    // The trailing comment is a marker that the search below looks for, to show that the scene's
    // text lands after the shared helpers and before main.
    const std::string scene = "RibbonPt ribbonAt(int line, float u) { RibbonPt r; return r; } // the scene\n";
    for (const bool turn : { true, false })
    {
        const auto text = scenes::assembleRibbonProgram (scene, turn);
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // next check looks at the whole text, so without the turn the define may not stand
        // anywhere.
        EXPECT_EQ (text.rfind ("#define RB_TURN 1\n", 0) == 0, turn) << turn;
        EXPECT_EQ (text.find ("#define RB_TURN") != std::string::npos, turn) << turn;
        const auto block = text.find (std::string (blockLine) + "\n");
        ASSERT_NE (block, std::string::npos);
        // The block follows the define directly, or opens the text when there is no define.
        EXPECT_EQ (block, turn ? std::string ("#define RB_TURN 1\n").size() : 0u);
        size_t at = block;
        for (const char* next : { samplerLine, "struct RibbonPt", "float rbAspect()", "float rbLines()",
                                  "float rbWarm(float w)", "float rbOnsetRun(", "// the scene", "void main()" })
        {
            // Each search starts where the previous part was found, so a part that stands too
            // early is not found and the assertion names it.
            const auto found = text.find (next, at);
            ASSERT_NE (found, std::string::npos) << next;
            EXPECT_GT (found, at) << next;
            at = found;
        }
    }
}

// What one createProgram call is expected to carry. The test compares these rows with the recorded
// calls by position, so their order within a scene counts.
struct ProgramRow
{
    const char* key;
    const char* name;
    bool line; // a ribbon line program, else the full-screen crescent
    bool turn;
    std::vector<std::string> samplers;
    std::uint8_t kits;
};

// Creates each scene on a recording device and compares the programs it asks for, then repeats the
// creation with each program failing in turn.
TEST (RibbonProgram, EachSceneMakesItsProgramsInOrder)
{
    // Only moon_pulse makes two programs, so it is the only scene here where a failure can leave
    // an earlier program behind to be released.
    const std::vector<std::vector<ProgramRow>> scenesAndPrograms = {
        { { "aurora_ribbon", "aurora_ribbon", true, true, { "uGrad" }, 3 } },
        { { "wave_bundle", "wave_bundle", true, true, { "uGrad" }, 3 } },
        { { "wire_mesh", "wire_mesh", true, false, { "uGrad", "uHist" }, 1 } },
        { { "moon_pulse", "moon_pulse.crescent", false, false, { "uGrad" }, 1 },
          { "moon_pulse", "moon_pulse.line", true, false, { "uGrad" }, 1 } },
        { { "progress_wave", "progress_wave", true, true, { "uGrad", "uWave" }, 1 } },
    };
    for (const auto& programs : scenesAndPrograms)
    {
        const std::string key = programs[0].key;
        RecordingDevice device;
        auto scene = sceneFactory (key)();
        ASSERT_NE (scene, nullptr) << key;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error)) << key << error;
        ASSERT_EQ (device.programs.size(), programs.size()) << key;
        for (size_t i = 0; i < programs.size(); ++i)
        {
            const auto& want = programs[i];
            const auto& p = device.programs[i];
            EXPECT_EQ (p.name, want.name);
            EXPECT_EQ (p.samplers, want.samplers) << want.name;
            EXPECT_EQ (p.kits, want.kits) << want.name;
            EXPECT_EQ (p.hasVertex, want.line) << want.name;
            if (want.line)
            {
                EXPECT_EQ (p.vertex.rfind ("#define RB_TURN 1\n", 0) == 0, want.turn) << want.name;
                EXPECT_NE (p.vertex.find (blockLine), std::string::npos) << want.name;
                EXPECT_NE (p.vertex.find ("RibbonPt ribbonAt(int line, float u)"), std::string::npos) << want.name;
                // All line programs share one fragment stage. FullStripDevice below relies on this
                // to recognise them.
                EXPECT_EQ (p.fragment, scenes::ribbonFragment) << want.name;
            }
            else
                EXPECT_NE (p.fragment.find ("uniform VekScene { vec4 uM[2]; }"), std::string::npos);
        }

        // a failing program stops the creation: nothing further is made
        for (int failAt = 1; failAt <= (int) programs.size(); ++failAt)
        {
            // failAt counts from 1. With moon_pulse and failAt 2 the crescent is made and the line
            // program fails: two calls, a reason, no texture, and the crescent's program is still
            // there for releaseGpu to free.
            RecordingDevice failing;
            failing.failProgramAt = failAt;
            auto again = sceneFactory (key)();
            std::string reason;
            EXPECT_FALSE (again->createGpu (failing, reason)) << key;
            EXPECT_FALSE (reason.empty()) << key;
            EXPECT_EQ (failing.programCalls, failAt) << key;
            EXPECT_TRUE (failing.textures.empty()) << key;
            // releaseGpu has to cope with a scene whose creation stopped halfway, and must leave
            // no object alive on the device.
            again->releaseGpu (failing);
            EXPECT_EQ (failing.liveObjectCount(), 0u) << key;
        }
    }
}

// Checks the tempo factor by itself and then through one step of the clock, so a wrong factor and
// a wrong use of it show up separately.
TEST (RibbonClock, TempoFactorFollowsOnlyATrustedTempo)
{
    struct Case
    {
        bool rhythm;
        float bpm, confidence, factor;
    };
    // The factor is bpm / 120 held between 0.5 and 1.6: 180 gives 1.5, 50 would give 0.42 and is
    // raised to 0.5, 250 would give 2.08 and is cut to 1.6. It stays 1 without a rhythm, at 0 bpm,
    // and at confidence 0.2, while 0.21 is already enough.
    for (const auto& c : { Case { false, 0.0f, 0.0f, 1.0f }, Case { true, 0.0f, 0.9f, 1.0f },
                           Case { true, 250.0f, 0.2f, 1.0f }, Case { true, 50.0f, 0.9f, 0.5f },
                           Case { true, 120.0f, 0.9f, 1.0f }, Case { true, 180.0f, 0.21f, 1.5f },
                           Case { true, 250.0f, 0.9f, 1.6f } })
    {
        RhythmState r;
        r.bpm = c.bpm;
        r.confidence = c.confidence;
        EXPECT_FLOAT_EQ (scenes::ribbonTempoFactor (c.rhythm ? &r : nullptr), c.factor) << c.bpm << " " << c.confidence;

        // the phase moves by ((0.7 levelSlow + 0.3) 0.3 c + 0.18) dt (0.8 macro 2 + 0.6), with dt at most 0.1 s
        SmoothedFeatures f;
        // The inputs are chosen for easy factors: 0.7 * 0.5 + 0.3 = 0.65 for the level and 0.8 *
        // 0.5 + 0.6 = 1 for the macro. With a tempo factor of 1 the phase moves by (0.195 + 0.18)
        // * 0.1 = 0.0375.
        f.levelSlow = 0.5f;
        FrameContext frame;
        frame.features = &f;
        frame.rhythm = c.rhythm ? &r : nullptr;
        frame.macros[1] = 0.5f;
        // Longer than the 0.1 s limit on purpose, so the expected phase holds only if the step is
        // clamped.
        frame.dt = 0.25f;
        // A new clock for each case, so the phase after one advance is the step itself and not a
        // sum over the cases.
        scenes::RibbonClock clock;
        clock.advance (frame);
        EXPECT_NEAR (clock.phase, (0.65f * 0.3f * c.factor + 0.18f) * 0.1f * 1.0f, 1e-6f);
    }
}

// The clock has only the pulse to go by, so it must tell a sudden rise from a gradual one. The
// test feeds it both kinds and follows sinceDrop.
TEST (RibbonClock, SinceDropRestartsOnlyWhenThePulseJumps)
{
    FrameContext frame;
    frame.dt = 0.05f;
    scenes::RibbonClock clock;
    // A new clock starts far from any drop, so a scene does not open with a burst.
    EXPECT_FLOAT_EQ (clock.sinceDrop, 100.0f);

    // a slow rise of 0.1 a frame up to 1 is no drop
    for (int i = 1; i <= 10; ++i)
    {
        frame.dropPulse = 0.1f * (float) i;
        clock.advance (frame);
    }
    // Ten frames of 0.05 s add 0.5 to the starting 100. The comparison allows for the rounding of
    // the repeated sums.
    EXPECT_NEAR (clock.sinceDrop, 100.5f, 1e-3f);

    // the engine's drop: the pulse falls, then jumps back to 1
    frame.dropPulse = 0.7f;
    // The fall makes room for the jump: the next frame rises by 0.3 at once, where the slow rise
    // had steps of 0.1.
    clock.advance (frame);
    frame.dropPulse = 1.0f;
    clock.advance (frame);
    // The frame of the jump reads exactly 0, without its own dt added. In the next frame the pulse
    // stays at 1, which is no new jump, so the time simply runs on to 0.05.
    EXPECT_FLOAT_EQ (clock.sinceDrop, 0.0f);
    clock.advance (frame);
    EXPECT_FLOAT_EQ (clock.sinceDrop, 0.05f);

    // the burst grows over 0.2 s while the pulse lasts
    EXPECT_FLOAT_EQ (scenes::ribbonDropFactor (2.0f, 1.0f, 0.0f), 1.0f);
    // At 0.1 s the growth is halfway, so 1 + 2 * 1 * 0.5 = 2. The next line reaches the same value
    // with the growth complete and the pulse at half: 1 + 2 * 0.5 * 1.
    EXPECT_FLOAT_EQ (scenes::ribbonDropFactor (2.0f, 1.0f, 0.1f), 2.0f);
    EXPECT_FLOAT_EQ (scenes::ribbonDropFactor (2.0f, 0.5f, 5.0f), 2.0f);
    EXPECT_FLOAT_EQ (scenes::ribbonDropFactor (0.0f, 1.0f, 5.0f), 1.0f);
}

/** Red primary, blue secondary (or the other way round), green highlight. */
std::array<float, 15> paletteOf (bool warmPrimary)
{
    // Five colours of three floats each. The three key colours take the last nine, from index 6
    // on, and the first two colours stay zero.
    std::array<float, 15> p {};
    const std::array<float, 3> red { 0.9f, 0.3f, 0.05f }, blue { 0.05f, 0.2f, 0.9f }, green { 0.1f, 0.8f, 0.2f };
    for (size_t k = 0; k < 3; ++k)
    {
        p[6 + k] = warmPrimary ? red[k] : blue[k];
        p[9 + k] = warmPrimary ? blue[k] : red[k];
        p[12 + k] = green[k];
    }
    return p;
}

// The same red and blue are swapped between primary and secondary. Warmth 1 must give red and
// warmth 0 blue both times, so a scene can ask for warm without knowing which key colour holds it.
TEST (RibbonColour, WarmColourKeepsTheWarmEndWhicheverKeyColourIsWarm)
{
    for (const bool warmPrimary : { false, true })
    {
        const auto p = paletteOf (warmPrimary);
        // The flag is set when the primary is the cool one, which is when the ends have to be
        // swapped.
        EXPECT_EQ (scenes::ribbonWarmFlag (p), ! warmPrimary);
        const auto warm = scenes::warmColour (p, 1.0f), cool = scenes::warmColour (p, 0.0f);
        const auto middle = scenes::warmColour (p, 0.5f);
        EXPECT_FLOAT_EQ (warm.r, 0.9f) << warmPrimary;
        EXPECT_FLOAT_EQ (warm.b, 0.05f) << warmPrimary;
        EXPECT_FLOAT_EQ (cool.b, 0.9f) << warmPrimary;
        EXPECT_FLOAT_EQ (middle.g, 0.8f) << "the highlight in the middle";
        // A quarter lies halfway between the cool end at 0 and the highlight at 0.5, so blue is
        // (0.9 + 0.2) / 2 = 0.55.
        const auto quarter = scenes::warmColour (p, 0.25f);
        EXPECT_NEAR (quarter.b, 0.5f * (0.9f + 0.2f), 1e-6f) << "linear mix of the cool colour and the highlight";
        EXPECT_FLOAT_EQ (scenes::warmColour (p, 7.0f).r, warm.r) << "clamped";
    }
}

// Checks the cut positions alone, without drawing. Each piece starts at the index where the one
// before ends, so neighbours share a point and the line has no gaps.
TEST (RibbonCpu, PiecesOfALineAreStaggeredByTheLineIndex)
{
    struct Case
    {
        int points, pieces, stagger;
        std::vector<std::pair<int, int>> cuts;
    };
    // For 128 points in 4 pieces the plain cuts are 32, 64 and 96, and the stagger moves them back
    // by 7 times its value, mod 16: stagger 1 gives 25, 57 and 89. The ends stay at 0 and 127, so
    // the last piece takes up the difference. A single piece has no inner cut and ignores the
    // stagger.
    const Case cases[] = {
        { 128, 4, 0, { { 0, 32 }, { 32, 64 }, { 64, 96 }, { 96, 127 } } },
        { 128, 4, 1, { { 0, 25 }, { 25, 57 }, { 57, 89 }, { 89, 127 } } },
        { 128, 4, 2, { { 0, 18 }, { 18, 50 }, { 50, 82 }, { 82, 127 } } },
        { 128, 4, 3, { { 0, 27 }, { 27, 59 }, { 59, 91 }, { 91, 127 } } }, // 21 mod 16 = 5
        { 128, 1, 3, { { 0, 127 } } },
        { 64, 4, 0, { { 0, 16 }, { 16, 32 }, { 32, 48 }, { 48, 63 } } },
    };
    for (const auto& c : cases)
    {
        scenes::RibbonPiece out[16];
        const int n = scenes::ribbonPieces (c.points, c.pieces, c.stagger, out);
        ASSERT_EQ (n, (int) c.cuts.size()) << c.stagger;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (out[i].from, c.cuts[(size_t) i].first) << "stagger " << c.stagger << " piece " << i;
            EXPECT_EQ (out[i].to, c.cuts[(size_t) i].second) << "stagger " << c.stagger << " piece " << i;
        }
    }
}

// Draws one level line three times: in a wide frame, in a tall frame with the turn, and in a tall
// frame without it. The recorded points show how the line's coordinates are mapped to pixels.
TEST (RibbonCpu, LineDrawsItsPiecesAsJoinedPolylinesAndTurnsInTallFrames)
{
    std::vector<float> centre (128 * 2), scratch (129 * 2);
    for (int i = 0; i < 128; ++i)
    {
        // The line's points are x, y pairs with x from -1 at i = 0 to 1 at i = 127.
        centre[(size_t) i * 2] = -1.0f + 2.0f * (float) i / 127.0f;
        centre[(size_t) i * 2 + 1] = 0.25f;
    }
    const scenes::Rgb colours[4] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 1 } };
    // One alpha for each case: an ordinary one, one too faint to draw, one above 1 that must be
    // clamped, and another ordinary one.
    const float alphas[4] = { 0.5f, 0.001f, 3.0f, 0.2f };

    RecordingCanvas canvas (320, 180);
    // The turn is asked for here, but the frame is wide, so the line still runs across. Stagger 1
    // cuts the pieces at 25, 57 and 89.
    scenes::drawRibbonLineCpu (canvas, { 10, 20, 320, 180 }, centre.data(), 128, colours, alphas, 4, 1.5f,
                               scratch.data(), 1, true);
    const auto lines = canvas.ofKind (RecordingCanvas::polylineCall);
    ASSERT_EQ (lines.size(), 3u) << "the piece with alpha 0.001 is left out";
    // Both ends are included: points 0 to 25 make 26 pairs.
    EXPECT_EQ (lines[0]->points.size(), 26u * 2);
    EXPECT_FLOAT_EQ (lines[1]->colour.a, 1.0f) << "alpha at most 1";
    EXPECT_FLOAT_EQ (lines[1]->colour.b, 1.0f);
    // With the second piece left out, the second polyline is the third piece, points 57 to 89. Its
    // blue colour confirms that colours and alphas keep their piece's index.
    EXPECT_EQ (lines[1]->points.size(), (89u - 57u + 1u) * 2);
    EXPECT_FLOAT_EQ (lines[2]->points.back(), lines[2]->points[1]) << "a level line";
    for (const auto* l : lines)
    {
        EXPECT_TRUE (l->additive);
        EXPECT_FLOAT_EQ (l->size, 1.5f);
    }
    // landscape: x across, y up
    EXPECT_FLOAT_EQ (lines[0]->points[0], 10.0f + 160.0f - 90.0f);
    // One unit is half the frame's height, 90 pixels, measured from the centre of the rectangle
    // with its offset added. The level 0.25 lies 22.5 above the centre at 110, so at 87.5.
    EXPECT_FLOAT_EQ (lines[0]->points[1], 20.0f + 90.0f - 0.25f * 90.0f);

    // a tall frame with turn: the picture turned clockwise and fitted
    RecordingCanvas tall (180, 320);
    const float all[1] = { 1.0f };
    scenes::drawRibbonLineCpu (tall, { 0, 0, 180, 320 }, centre.data(), 128, colours, all, 1, 1.0f, scratch.data(), 0,
                               true);
    const auto turned = tall.ofKind (RecordingCanvas::polylineCall);
    ASSERT_EQ (turned.size(), 1u);
    // The unit shrinks from 160 to 160 * 0.5625 = 90 pixels. The line then runs down from 70 to
    // 250, and its height of 0.25 becomes a shift to the right, to 112.5.
    const float a = 180.0f / 320.0f;
    EXPECT_FLOAT_EQ (turned[0]->points[0], 90.0f + 160.0f * a * 0.25f);
    EXPECT_FLOAT_EQ (turned[0]->points[1], 160.0f - 160.0f * a) << "the left end at the top";
    EXPECT_FLOAT_EQ (turned[0]->points.back(), 160.0f + 160.0f * a) << "the right end at the bottom";

    // without turn the same frame keeps the height unit
    RecordingCanvas kept (180, 320);
    scenes::drawRibbonLineCpu (kept, { 0, 0, 180, 320 }, centre.data(), 128, colours, all, 1, 1.0f, scratch.data(), 0,
                               false);
    // Unturned, the unit is half the height again, 160 pixels, so the level is 40 above the
    // centre, at 120.
    EXPECT_FLOAT_EQ (kept.ofKind (RecordingCanvas::polylineCall)[0]->points[1], 160.0f - 0.25f * 160.0f);
}

// A level line at y = uS[0].y through the middle of the frame, its gradient position rbWarm(uS[0].x), intensity
// uS[0].z (times the onset run with uS[0].w set) and width multiplier uS[1].x.
constexpr const char* testLine = R"(
RibbonPt ribbonAt(int line, float u)
{
    RibbonPt r;
    r.p = vec2(mix(-rbAspect(), rbAspect(), u), uS[0].y);
    r.a = uS[0].z * (uS[0].w > 0.5 ? rbOnsetRun(u, 0.0, 0.0, 1000.0) : 1.0);
    r.c = rbWarm(uS[0].x);
    r.w = uS[1].x;
    return r;
}
)";

// Draws a single test line with the real GLSL stages and reads the floats back, so width, fading
// and colour can be measured. A test calls open first, since drawLine uses the program, target and
// gradient made there.
class RibbonGpu : public ::testing::Test
{
protected:
    static constexpr int size = 64;

    bool open (const Palette& palette)
    {
        // The context is opened once and kept. A test may call open again for another palette, and
        // then gets a new program, target and gradient.
        if (gl.device == nullptr && ! gl.open (tavelin::test::GlTestContext::Api::desktop33))
            return false;
        std::string error;
        if (! scenes::createRibbonProgram (*gl.device, "test_line", scenes::assembleRibbonProgram (testLine, false),
                                           { "uGrad" }, 1, program, error))
        {
            ADD_FAILURE() << error;
            return false;
        }
        // Full floats keep small values and values above 1, so sums over the picture can be
        // compared as ratios.
        target = gl.target (size, size, render::TextureFormat::Rgba32f);
        gradient = createPaletteGradient (*gl.device, palette);
        return target != 0;
    }

    /** Draws one line and reads the frame back, bottom row first. */
    std::vector<float> drawLine (const RibbonBlock& block, std::array<float, 4> onsetAges = { 100, 100, 100, 100 })
    {
        FrameValues values;
        values.width = values.height = size;
        values.onsetAges = onsetAges;
        FrameBlock frame;
        frame.fill (values);
        const float clear[4] = { 0, 0, 0, 1 };
        gl.device->saveHostState (size, size);
        gl.device->beginPass (target, clear);
        gl.device->uploadBlock (frame.bytes(), FrameBlock::byteSize);
        // The 64 points and one line given here match block[0] and block[1] from lineBlock.
        gl.device->draw (scenes::ribbonCall (program, 64, 1, gradient, block));
        gl.device->restoreHostState();
        EXPECT_EQ (gl.device->hadErrors(), 0u);
        return tavelin::test::readTargetFloats (*gl.device, target);
    }

    /** The green channel down the middle column, bottom row first. */
    static std::vector<float> column (const std::vector<float>& picture)
    {
        std::vector<float> out;
        // Four floats to a pixel, with green at offset 1: row 0 reads index 32 * 4 + 1 = 129.
        for (int y = 0; y < size; ++y)
            out.push_back (picture[((size_t) y * size + size / 2) * 4 + 1]);
        return out;
    }

    // Fills the block for testLine above: floats 4 to 7 are uS[0] and float 8 is uS[1].x. Float 7
    // stays 0, which leaves the onset run off unless a test sets it.
    static RibbonBlock lineBlock (float sigma, float intensity, float warmth = 0.5f, float warmFlag = 0.0f)
    {
        RibbonBlock b {};
        b[0] = 64.0f;
        b[1] = 1.0f;
        b[2] = sigma;
        b[3] = 1.0f;
        b[4] = warmth;
        b[5] = 0.0f;
        b[6] = intensity;
        b[8] = 1.0f;
        b[28] = warmFlag;
        return b;
    }

    tavelin::test::GlDeviceFixture gl;
    std::uint32_t program = 0, target = 0, gradient = 0;
};

/** The grey palette: every key colour the same, so the gradient is one colour. */
Palette greyPalette()
{
    Palette p = Palette::standard();
    p.primary = p.secondary = p.highlight = { 0.5f, 0.5f, 0.5f };
    return p;
}

// A sigma below 0.55 must not make the line narrower, only dimmer: 0.3 is drawn with the profile
// of 0.55 at 0.3 / 0.55 = 0.545 of its strength. The test compares the sums first and then each
// row.
TEST_F (RibbonGpu, ThinLinesKeepTheFloorWidthAndDimBySigmaOverTheFloor)
{
    ASSERT_TRUE (open (greyPalette()));
    const auto floor = column (drawLine (lineBlock (0.55f, 1.0f)));
    const auto thin = column (drawLine (lineBlock (0.3f, 1.0f)));
    const auto wide = column (drawLine (lineBlock (2.0f, 1.0f)));
    const float floorSum = std::accumulate (floor.begin(), floor.end(), 0.0f);
    const float thinSum = std::accumulate (thin.begin(), thin.end(), 0.0f);
    ASSERT_GT (floorSum, 0.05f);
    EXPECT_NEAR (thinSum / floorSum, 0.3f / 0.55f, 0.01f) << "energy scaled by sigma0 / sigma";
    // Both sides are divided by the floor line's sum, so the tolerance is a share of the line's
    // energy and does not depend on its brightness.
    for (int y = 0; y < size; ++y)
        EXPECT_NEAR (thin[(size_t) y] / floorSum, floor[(size_t) y] / floorSum * (0.3f / 0.55f), 1e-3f)
            << "the same profile at row " << y;

    // a wider line spreads over more rows
    auto rowsLit = [] (const std::vector<float>& c, float sum) {
        // The threshold is 2 percent of the line's own sum, so width is compared without
        // brightness deciding it.
        return std::count_if (c.begin(), c.end(), [&] (float v) { return v > 0.02f * sum; });
    };
    EXPECT_GT (rowsLit (wide, std::accumulate (wide.begin(), wide.end(), 0.0f)), rowsLit (floor, floorSum) + 2);
}

TEST_F (RibbonGpu, OnsetBumpFadesToAFifthAfterOneSecond)
{
    ASSERT_TRUE (open (greyPalette()));
    auto block = lineBlock (1.0f, 0.5f);
    // This is uS[0].w: above 0.5, testLine multiplies its intensity by the onset run, so the line
    // shows only the bump.
    block[7] = 1.0f;
    const auto fresh = column (drawLine (block, { 0, 100, 100, 100 }));
    const auto aged = column (drawLine (block, { 1, 100, 100, 100 }));
    const float a = std::accumulate (fresh.begin(), fresh.end(), 0.0f);
    const float b = std::accumulate (aged.begin(), aged.end(), 0.0f);
    ASSERT_GT (a, 0.05f);
    // The bump decays with a time constant of 0.6 s, so one second leaves exp(-1.667) = 0.189. The
    // intensity is the same in both pictures and cancels out.
    EXPECT_NEAR (b / a, std::exp (-1.0f / 0.6f), 0.01f) << "about a fifth";
    // The default ages of 100 s mean no recent onset, so practically nothing of the bump is left.
    const auto none = column (drawLine (block));
    EXPECT_LT (std::accumulate (none.begin(), none.end(), 0.0f), 0.001f * a) << "no onset, no bump";
}

// The counterpart of the processor test for the shader's rbWarm: the same swap of red and blue,
// with the flag set by hand as ribbonWarmFlag would give it.
TEST_F (RibbonGpu, WarmPickFollowsTheWarmKeyColour)
{
    for (const bool warmPrimary : { false, true })
    {
        Palette p = Palette::standard();
        const LinearColour red { 0.9f, 0.3f, 0.05f }, blue { 0.05f, 0.2f, 0.9f };
        p.primary = warmPrimary ? red : blue;
        p.secondary = warmPrimary ? blue : red;
        p.highlight = { 0.1f, 0.8f, 0.2f };
        ASSERT_TRUE (open (p));
        const float flag = warmPrimary ? 0.0f : 1.0f;
        auto sumOf = [] (const std::vector<float>& picture, int channel) {
            float s = 0.0f;
            for (size_t i = (size_t) channel; i < picture.size(); i += 4)
                s += picture[i];
            return s;
        };
        const auto warm = drawLine (lineBlock (1.0f, 1.0f, 1.0f, flag));
        const auto cool = drawLine (lineBlock (1.0f, 1.0f, 0.0f, flag));
        // The key colours themselves differ by 0.9 to 0.05, or 18 times, so a factor of 5 shows
        // the right end clearly without depending on the gradient's exact values.
        EXPECT_GT (sumOf (warm, 0), 5.0f * sumOf (warm, 2)) << "warmth 1 is red, primary warm: " << warmPrimary;
        EXPECT_GT (sumOf (cool, 2), 5.0f * sumOf (cool, 0)) << "warmth 0 is blue, primary warm: " << warmPrimary;
        // The next open overwrites these ids, so each round destroys its own objects first.
        gl.device->destroyProgram (program);
        gl.device->destroyTexture (gradient);
        gl.device->destroyTarget (target);
    }
}

// The lines go in batches of at most 75, each batch's first line in block[31] and every batch but the last handed on
// at once; the block's other values are each batch's, and block[31] is 0 again afterwards.
TEST (RibbonCpu, LinesGoInBatchesWithTheirFirstLine)
{
    struct Case
    {
        int lines;
        std::vector<int> batches;
    };
    // The cases stand on both sides of the limit: 75 lines still fit one batch and 76 need a
    // second. 606 is eight full batches and 6 lines.
    const Case cases[] = { { 1, { 1 } },
                           { 75, { 75 } },
                           { 76, { 75, 1 } },
                           { 190, { 75, 75, 40 } },
                           { 606, { 75, 75, 75, 75, 75, 75, 75, 75, 6 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lines);
        RecordingDevice device;
        RibbonBlock block {};
        block[1] = (float) c.lines;
        scenes::drawRibbonLines (device, scenes::ribbonCall (7, 256, c.lines, 9, block), block);
        ASSERT_EQ (device.draws.size(), c.batches.size());
        int first = 0;
        for (size_t i = 0; i < c.batches.size(); ++i)
        {
            const auto& d = device.draws[i];
            // The values come from the recorded draw, not from the caller's block, which has
            // changed again by the time the loop reads them.
            const auto values = RecordingDevice::blockFloats (d);
            EXPECT_EQ (d.call.instances, c.batches[i]);
            EXPECT_EQ (values[31], (float) first);
            // Each batch still carries the total number of lines, not its own share; only the
            // instance count is the batch's.
            EXPECT_EQ (values[1], (float) c.lines);
            EXPECT_EQ (d.call.flushAfter, i + 1 < c.batches.size() ? 1 : 0);
            EXPECT_EQ (d.call.program, 7u);
            // 256 points give 2 * (256 + 1) = 514 vertices for each line.
            EXPECT_EQ (d.call.count, 514);
            first += c.batches[i];
        }
        EXPECT_EQ (block[31], 0.0f);
    }
}

/** Makes the line programs from the kit's stages as they were when the fragment stage took the distance in pixels
    and the width and divided, and draws a frame's lines in one call, as the kit did then; every other call goes
    to the wrapped device. */
class FullStripDevice final : public ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        // A line program is recognised by the fragment stage they all share. Others, such as the
        // crescent of moon_pulse, pass through unchanged.
        if (desc.fragment != scenes::ribbonFragment)
            return inner.createProgram (desc, program, error);
        std::string vertex = desc.vertex;
        const std::string_view main = glsl::RibbonMain_glsl;
        // Only the shared main is exchanged; the scene's own ribbonAt and the helpers stay, so a
        // difference in the picture comes from the kit. A text without that main is reported as a
        // failure instead of being drawn with mismatched stages.
        const auto at = vertex.find (main);
        if (at == std::string::npos)
        {
            error = "the line program does not end in the shared main";
            return false;
        }
        vertex.replace (at, main.size(), glsl::RibbonMainBefore_glsl);
        auto full = desc;
        full.vertex = vertex.c_str();
        full.fragment = glsl::RibbonBefore_frag;
        // Counted before the program is made, so the number shows how many line programs were
        // asked for. The picture test uses it to make sure the exchange took place.
        ++lineProgramsMade;
        if (! inner.createProgram (full, program, error))
            return false;
        // Only the latest line program is remembered, so a scene drawn through this device may
        // have just one.
        lineProgram = program;
        return true;
    }

    void draw (const render::DrawCall& call) override
    {
        if (call.program != lineProgram)
            return inner.draw (call);
        // the batches handed on early are held, and drawn with the last as one call of every line
        held += call.instances;
        // With 190 lines the batches of 75 and 75 are only added up, and the last one, which has
        // no flush set, goes out with all 190 instances. The sum then returns to 0 for the next
        // frame.
        if (call.flushAfter != 0)
            return;
        auto whole = call;
        whole.instances = held;
        held = 0;
        inner.draw (whole);
    }

    int lineProgramsMade = 0;

private:
    std::uint32_t lineProgram = 0;
    int held = 0;
};

/** The conformance frames, then a busy stretch: a drop, an onset every 12 frames, loud, wide and bright, with a
    spectrum that moves (the mesh's history rows). */
FrameScript conformanceThenBusy()
{
    auto script = tempoScript (120.0f, 10);
    // The busy frames start from the last scripted one, and f carries its values from frame to
    // frame, so only what changes is set below.
    ScriptFrame f = script.frames.back();
    for (int i = 0; i < 48; ++i)
    {
        auto& x = f.features;
        x.loudness = 0.7f;
        x.levelSlow = 0.6f;
        x.bass = 0.7f;
        x.width = 0.6f;
        x.centroid = 0.55f;
        x.onsetPulse = i % 12 < 3 ? 0.8f : 0.1f;
        // The count rises at frames 0, 12, 24 and 36, the same frames in which the pulse goes up
        // for three frames.
        x.onsetCountSeen += i % 12 == 0 ? 1 : 0;
        for (size_t b = 0; b < x.spectrum.size(); ++b)
            x.spectrum[b] = 0.5f + 0.45f * std::sin (0.4f * (float) b + 0.3f * (float) i);
        // f is reused, so without this the drop of the first frame would be repeated in each later
        // one.
        f.events.clear();
        if (i == 0)
        {
            RhythmEvent e;
            e.kind = RhythmEvent::drop;
            e.index = 1;
            e.value = 1.0f;
            f.events.push_back (e);
        }
        f.rhythm.dropCount = 1;
        // Runs in steps of 1/60 s, the same step with which the player is driven below.
        f.rhythm.sinceDrop = (float) i / 60.0f;
        script.frames.push_back (f);
    }
    return script;
}

struct LineShot
{
    const char* key;
    int width, height;
};

// Every scene on the line kit against a twin whose line programs have the kit's previous stages and draw all lines
// in one call, fed the same frames: the lines in batches, the distance in sigmas and the thin strips that end
// RB_TAIL sigmas out must show the previous picture on the half-float target, every channel within 0.5/255 (the
// target's rounding where dozens of lines add up), at the conformance frame and through the busy stretch.
TEST (RibbonPicture, LinesInBatchesShowThePreviousPicture)
{
    const LineShot shots[] = {
        { "aurora_ribbon", 320, 180 }, { "aurora_ribbon", 180, 320 }, { "wave_bundle", 320, 180 },
        { "wire_mesh", 320, 180 },     { "moon_pulse", 320, 180 },    { "progress_wave", 320, 180 },
    };
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    FullStripDevice full (device);
    // Takes the draws of frames that are not compared, so the scenes' state moves on without their
    // pictures being rendered.
    RecordingDevice skip;
    const auto script = conformanceThenBusy();
    const std::uint32_t gradient = createPaletteGradient (device, Palette::standard());

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (std::string (shot.key) + " " + std::to_string (shot.width) + "x" + std::to_string (shot.height));
        const int w = shot.width, h = shot.height;
        const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
        // Two separate instances, so each keeps its own clock and history, and drawing one does
        // not advance the other.
        auto scene = sceneFactory (shot.key)(), twin = sceneFactory (shot.key)();
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error)) << error;
        full.lineProgramsMade = 0;
        ASSERT_TRUE (twin->createGpu (full, error)) << error;
        // Without this a twin that kept the present stages would be compared with itself and pass.
        ASSERT_EQ (full.lineProgramsMade, 1);

        ScriptPlayer player;
        player.context.paletteGradient = gradient;
        player.context.lineCount = fullLineCount (1.0f);
        FrameBlock block;
        const auto shoot = [&] (Scene& s, render::RenderDevice& through, const FrameContext& c) {
            return tavelin::test::drawnFloats (device, target, w, h, block.bytes(), FrameBlock::byteSize,
                                               [&] { s.draw (through, c); });
        };
        int compared = 0;
        for (size_t i = 0; i < script.frames.size(); ++i)
        {
            // The player steps once per frame and both scenes get the same context, so their
            // states stay in step.
            const FrameContext& c = player.step (script.frames[i], 1.0f / 60.0f, w, h);
            block.fill (player.values);
            // the conformance test's picture is its tenth frame
            if (i != 9 && (i < 10 || (i - 10) % 16 != 15))
            {
                // Both must be drawn in skipped frames too, or their clocks and histories would
                // miss these steps. Compared are frame 9 and frames 25, 41 and 57, which end each
                // stretch of 16 busy frames.
                scene->draw (skip, c);
                twin->draw (skip, c);
                continue;
            }
            SCOPED_TRACE (i);
            const auto cut = shoot (*scene, device, c);
            const auto before = shoot (*twin, full, c);
            ASSERT_EQ (cut.size(), (size_t) (w * h * 4));
            ASSERT_EQ (before.size(), cut.size());
            float most = 0.0f;
            long lit = 0;
            for (size_t k = 0; k < cut.size(); k += 4)
            {
                for (size_t j = 0; j < 3; ++j)
                    most = std::max (most, std::fabs (cut[k + j] - before[k + j]));
                // Counted on the previous picture. At 320 x 180 more than 1152 pixels must be lit,
                // so two black pictures cannot pass as equal.
                lit += before[k] + before[k + 1] + before[k + 2] > 2.0f / 255.0f ? 1 : 0;
            }
            EXPECT_GT (lit, (long) (w * h) / 50) << "the lines are lit";
            EXPECT_LT (most, 0.5f / 255.0f);
            ++compared;
        }
        // Guards the choice of frames: if the script became shorter, fewer pictures would be
        // compared without any other check failing.
        EXPECT_EQ (compared, 4);
        scene->releaseGpu (device);
        twin->releaseGpu (full);
        device.destroyTarget (target);
    }
    device.destroyTexture (gradient);
}

} // namespace
} // namespace vek::visual::v1::test
