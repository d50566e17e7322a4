/*
 * Runs SceneSurface against real GL contexts with a scene made of callbacks. The scene adds red to
 * the left half of the picture when told to, and notes what it could see while it ran. Reading the
 * output back then shows trails, resampling and clean-up after the pass. The chain's programs have
 * to exist before the first run, and the surface keeps its targets from one run to the next, which
 * is what the trails rest on.
 */
#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/Frame/ScenePass.h"

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Holds the surface and the block across several runFrame calls in one test, together with the
// notes that the callbacks leave behind.
class ScenePassTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
        // Adds 0.8 red to the left half, only while lit.
        paint = gl.program (
            "layout(std140) uniform VekScene { vec4 uLit; };\n"
            "in vec2 vUv;\n"
            "void main() { vek_FragColor = vUv.x < 0.5 ? vec4(0.8 * uLit.x, 0.0, 0.0, 0.0) : vec4(0.0); }\n");
    }

    void TearDown() override
    {
        // Both have to let go of their GL objects while the device is still there, so this cannot
        // wait for the destructors.
        surface.release (*gl.device);
        chain.release (*gl.device);
    }

    // Runs one pass; the scene paints on its first frame only and records what it saw.
    void runFrame (float decay, bool lit)
    {
        ScenePassCalls calls;
        // Counts its calls over the whole test, so a second creation would show.
        calls.createGpu = [this] (std::string&) {
            ++createCalls;
            return true;
        };
        calls.feedback = [decay] {
            FeedbackHint h;
            h.decay = decay;
            return h;
        };
        // The pass writes the previous frame's texture through frame.previousFrame, so the member
        // has to be read inside the callback; after the run it is 0 again.
        calls.simulate = [this] { sawPreviousInSimulate = previous != 0; };
        calls.draw = [this, lit] {
            sawPreviousInDraw = previous != 0;
            // Taken during the draw, because the block is put back once the pass ends.
            resWhileDrawing = block.component (FrameBlock::res, 0);
            // One vec4, matching the std140 VekScene block in the shader. Lit, it adds 0.8 * 255 =
            // 204 red; unlit, it adds nothing, so any red left comes from an earlier frame.
            const float litBlock[4] = { lit ? 1.0f : 0.0f, 0, 0, 0 };
            render::DrawCall call;
            call.program = paint;
            call.blend = render::BlendMode::additive;
            call.sceneBlock = litBlock;
            call.sceneBlockSize = sizeof (litBlock);
            gl.device->draw (call);
        };
        std::string error;
        // Brackets the pass, so GL state changed by the surface does not leak into the next run or
        // the readback.
        gl.device->saveHostState (frame.outputWidth, frame.outputHeight);
        ASSERT_TRUE (surface.run (*gl.device, chain, block, frame, calls, error)) << error;
        gl.device->restoreHostState();
    }

    GlDeviceFixture gl;
    PostChain chain;
    SceneSurface surface;
    FrameBlock block;
    ScenePassFrame frame;
    std::uint32_t paint = 0;
    std::uint32_t previous = 0;
    int createCalls = 0;
    bool sawPreviousInSimulate = false;
    bool sawPreviousInDraw = false;
    float resWhileDrawing = 0.0f;
};

TEST_P (ScenePassTest, TrailsKeepThePreviousFrameOnlyWithADecay)
{
    // One frame step at 60 per second: half of 204 less the 8-bit fade of 1.5 (1/170).
    struct Case
    {
        float decay;
        int redAfterTwoFrames;
    };
    ASSERT_TRUE (chain.prepareTargets (*gl.device, 64, 32, 2, false));
    for (const Case c : { Case { 0.5f, 101 }, Case { 0.0f, 0 } })
    {
        SCOPED_TRACE (c.decay);
        // Reset for each case, so only the fields set below apply.
        frame = {};
        frame.outputWidth = frame.sceneWidth = 64;
        frame.outputHeight = frame.sceneHeight = 32;
        frame.sceneFormat = render::TextureFormat::Rgba8;
        frame.previousFrame = &previous;
        frame.dt = 1.0f / 60.0f;
        // Drops the targets of the previous case; otherwise its picture could leak into the first
        // frame of this one.
        surface.release (*gl.device);

        runFrame (c.decay, true);
        auto pixels = readTarget (*gl.device, surface.output());
        ASSERT_FALSE (pixels.empty());
        EXPECT_NEAR (pixelAt (pixels, 64, 8, 16)[0], 204, 2) << "fresh targets start cleared";
        EXPECT_EQ (pixelAt (pixels, 64, 56, 16)[0], 0);

        // The second frame paints nothing. With a decay of 0.5 the red is 204 * 0.5 - 1.5 = 100.5,
        // close to the expected 101; with 0 it is gone.
        runFrame (c.decay, false);
        pixels = readTarget (*gl.device, surface.output());
        EXPECT_NEAR (pixelAt (pixels, 64, 8, 16)[0], c.redAfterTwoFrames, 2);
        EXPECT_EQ (pixelAt (pixels, 64, 56, 16)[0], 0);
        if (c.decay > 0.0f)
        {
            const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
            review.createDirectory();
            EXPECT_TRUE (saveTargetPng (
                *gl.device, surface.output(),
                review.getChildFile (juce::String ("scene_trail_") + GlTestContext::nameOf (GetParam()) + ".png")));
        }
    }
    // The flags are rewritten on each run, so they describe the last one, which had no decay: the
    // previous frame is offered to the scene even then.
    EXPECT_TRUE (sawPreviousInSimulate);
    EXPECT_TRUE (sawPreviousInDraw);
    EXPECT_EQ (previous, 0u) << "withdrawn after the pass";
    // Four runs and a release before each case, yet a single creation: releasing the surface's
    // targets does not ask the scene to build its objects again.
    EXPECT_EQ (createCalls, 1) << "GPU objects are made once";
    EXPECT_EQ (gl.device->hadErrors(), 0u);
}

// The scene is drawn at half the output size. The block has to carry the scene's size and
// projection while it draws, and the output's size and a flat projection afterwards.
TEST_P (ScenePassTest, SmallerSceneIsResampledToTheOutputAndTheBlockRestored)
{
    FrameValues values;
    values.width = 320;
    values.height = 180;
    // Gives the block the output's width first, so that the test has a value to find restored.
    block.fill (values);
    frame.outputWidth = 320;
    frame.outputHeight = 180;
    frame.sceneWidth = 160;
    frame.sceneHeight = 90;
    frame.sceneFormat = render::TextureFormat::Rgba8;
    ProjectionValues dome;
    dome.mode = 1;
    frame.projection = dome;
    frame.nativeScene = true;

    runFrame (0.0f, true);
    EXPECT_EQ (resWhileDrawing, 160.0f);
    EXPECT_EQ (block.component (FrameBlock::res, 0), 320.0f);
    EXPECT_EQ (block.component (FrameBlock::proj, 0), 0.0f) << "flat again after the pass";

    int w = 0, h = 0;
    ASSERT_TRUE (gl.device->targetSize (surface.output(), w, h));
    EXPECT_EQ (w, 320);
    EXPECT_EQ (h, 180);
    const auto pixels = readTarget (*gl.device, surface.output());
    // Columns 40 and 280 are output positions, one in each half. Red at 40 only shows that the
    // small picture was stretched over the full width and not copied into a corner.
    EXPECT_NEAR (pixelAt (pixels, 320, 40, 90)[0], 204, 2);
    EXPECT_EQ (pixelAt (pixels, 320, 280, 90)[0], 0);

    // A new output size remakes the output target.
    frame.outputWidth = 200;
    frame.outputHeight = 100;
    runFrame (0.0f, true);
    ASSERT_TRUE (gl.device->targetSize (surface.output(), w, h));
    EXPECT_EQ (w, 200);
    EXPECT_EQ (h, 100);
}

// When createGpu fails, run has to return false, hand on the callback's own message and stop
// before the draw callback, leaving no output target.
TEST_P (ScenePassTest, FailedGpuCreationDrawsNothing)
{
    ScenePassCalls calls;
    bool drew = false;
    calls.createGpu = [] (std::string& error) {
        error = "no luck";
        return false;
    };
    calls.draw = [&drew] { drew = true; };
    std::string error;
    EXPECT_FALSE (surface.run (*gl.device, chain, block, frame, calls, error));
    EXPECT_EQ (error, "no luck");
    EXPECT_FALSE (drew);
    EXPECT_EQ (surface.output(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Contexts, ScenePassTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
