/*
 * Runs surfaces on a fake device and checks what they decide, not what they paint: target sizes,
 * the governor's render scale, status and mode after a failure, and which GPU objects are made or
 * released. GpuRig joins one surface, one FakeDevice and the log its scenes write to. A test sets
 * the fake's reported time, failures or resets, calls frame(), then reads the result, the surface
 * and the counters. The governor tests count frames in blocks of 15, so one more or one fewer
 * frame before a sample can shift the steps they expect.
 */
#include "GpuTestDevices.h"
#include "GpuTestScenes.h"
#include "SurfaceTestSupport.h"

#include "Visual/Engine/Post/PostPrograms.h"

#include <gtest/gtest.h>

#include <vector>

namespace vek::visual::v1::test
{
namespace
{
constexpr float step = 1.0f / 60.0f;

struct GpuRig
{
    // Must stay declared above the surface, whose initialiser hands it to the scene registry;
    // members are initialised in declaration order.
    std::shared_ptr<GpuSceneLog> log = std::make_shared<GpuSceneLog>();
    FakeDevice device;
    VisualSurface surface;
    double clock = 0.0;

    // Without a profile the surface keeps the capabilities it was created with. A given one is
    // applied before the first frame, so the first targets already follow it.
    explicit GpuRig (SurfaceOptions options = {}, std::shared_ptr<const CapabilityProfile> profile = nullptr)
        : surface (VisualSurface::create (
            makeGpuRegistry ({ { "galaxy" }, { "particles" }, { "aurora", GpuScene::Paint::solid } }, log), {},
            options))
    {
        if (profile != nullptr)
            surface.setCapabilities (profile);
    }

    // Moves the clock on before drawing, so the first frame is at 1/60 s and the time always
    // agrees with the step passed in.
    FrameResult frame (int width = 320, int height = 180, float displayScale = 1.0f)
    {
        FrameResult result;
        clock += step;
        surface.renderFrame (result, device, width, height, displayScale, step, clock);
        return result;
    }

    // Polls first, so that the text reflects the frames drawn so far.
    std::string status()
    {
        surface.poll();
        return surface.statusText();
    }
};

TEST (SurfaceGpu, HostWithoutSizeDrawsNothing)
{
    const std::vector<std::pair<int, int>> sizes { { 0, 180 }, { 320, 0 }, { 0, 0 }, { -4, 20 } };
    for (const auto& [w, h] : sizes)
    {
        GpuRig rig;
        FrameResult result;
        // Preset to the opposite of what is expected, so the check fails if the surface returns
        // without writing the result. That is also why this test does not go through rig.frame().
        result.drawn = 1;
        rig.surface.renderFrame (result, rig.device, w, h, 1.0f, step, 0.1);
        EXPECT_EQ (result.drawn, 0) << w << "x" << h;
        EXPECT_EQ (result.gpuMs, -1.0f);
        EXPECT_EQ (result.renderScale, 1.0f);
        EXPECT_EQ (result.width, 0);
        EXPECT_EQ (result.height, 0);
        EXPECT_EQ (rig.device.made(), 0);
        EXPECT_TRUE (rig.log->made.empty()); // not even the frame update ran
    }
}

TEST (SurfaceGpu, TargetsFitTheProfileAndNeverFallBelowSixteen)
{
    struct Case
    {
        int hostWidth, hostHeight, maxWidth, maxHeight, targetWidth, targetHeight;
    };
    // The targets keep the host's shape and shrink by the tighter limit: 1000 x 2000 allows 1080 /
    // 2000 = 0.54 in height, which gives 540 x 1080. A host within the limits is not enlarged,
    // except to reach 16.
    const Case cases[] = {
        { 3840, 2160, 1920, 1080, 1920, 1080 }, // fit 0.5
        { 8, 8, 1920, 1080, 16, 16 },
        { 1280, 720, 1920, 1080, 1280, 720 }, // fits as it is
        { 1000, 2000, 1920, 1080, 540, 1080 }, // the height decides
    };
    for (const auto& c : cases)
    {
        GpuRig rig ({}, profileWith ([&] (CapabilityProfile& p) {
                        p.maxWidth = c.maxWidth;
                        p.maxHeight = c.maxHeight;
                    }));
        const auto result = rig.frame (c.hostWidth, c.hostHeight);
        EXPECT_EQ (result.drawn, 1);
        // Fitting to the profile is separate from the governor's scale, which stays at 1 even when
        // the targets are half the host's size.
        EXPECT_EQ (result.renderScale, 1.0f);
        EXPECT_EQ (result.width, c.targetWidth) << c.hostWidth << "x" << c.hostHeight;
        EXPECT_EQ (result.height, c.targetHeight) << c.hostWidth << "x" << c.hostHeight;
        EXPECT_EQ (rig.surface.frameValues().width, c.targetWidth);
        EXPECT_EQ (rig.device.hostPasses, 1);
    }
}

// The governor takes a step every 15 frames; the tests sample the scale once per step. Where it changed: (governor step, new scale).
std::vector<std::pair<int, float>> changes (const std::vector<float>& scales, float start)
{
    // For samples 1, 0.875, 0.875, 0.75 and a start of 1 this gives (1, 0.875) and (3, 0.75).
    std::vector<std::pair<int, float>> out;
    float last = start;
    for (size_t i = 0; i < scales.size(); ++i)
        if (scales[i] != last)
        {
            out.emplace_back ((int) i, scales[i]);
            last = scales[i];
        }
    return out;
}

TEST (SurfaceGpu, SlowFramesStepTheScaleDownAndFastOnesBackUp)
{
    GpuRig rig;
    rig.device.reportedMs = 40.0f;
    std::vector<float> scales;
    // The frame is drawn in the if's initialiser, so all of them run and only every fifteenth is
    // sampled. Sample k is frame 15k counted from zero, the first to show the scale chosen at
    // governor step k.
    for (int i = 0; i < 130 * 15; ++i)
        if (const auto r = rig.frame(); i % 15 == 0)
            scales.push_back (r.renderScale);

    // a drop at the first step, then one after each hold of 30 steps, down to the minimum of quality 2
    const std::vector<std::pair<int, float>> down { { 1, 0.875f }, { 32, 0.75f }, { 63, 0.625f }, { 94, 0.5f } };
    // Thirty held steps put the next drop 31 later, hence 1, 32, 63 and 94; 130 samples also show
    // that nothing follows once 0.5 is reached.
    EXPECT_EQ (changes (scales, 1.0f), down);
    EXPECT_FLOAT_EQ (rig.surface.renderScale(), 0.5f);
    EXPECT_FLOAT_EQ (rig.surface.gpuMilliseconds(), 40.0f);
    EXPECT_EQ (rig.frame().width, 160);

    rig.device.reportedMs = 1.0f;
    scales.clear();
    // Four rises 121 samples apart span 363, so 420 leaves room for the wait before the first. The
    // single frame drawn for the width check has moved the sampling by one, so the rises are
    // compared with each other and not with fixed step numbers.
    for (int i = 0; i < 420 * 15; ++i)
        if (const auto r = rig.frame(); i % 15 == 0)
            scales.push_back (r.renderScale);
    const auto up = changes (scales, 0.5f);
    ASSERT_EQ (up.size(), 4u);
    for (size_t i = 0; i < up.size(); ++i)
    {
        EXPECT_FLOAT_EQ (up[i].second, 0.5f + 0.125f * (float) (i + 1));
        if (i > 0)
            EXPECT_EQ (up[i].first - up[i - 1].first, 121) << "a rise holds 120 steps";
    }
}

TEST (SurfaceGpu, ActiveSurfacesShareTheBudget)
{
    // 3 ms frames are inside 4 ms but over 2 ms
    const struct
    {
        // Counts the rig's own surface, so one fewer is added below.
        int active;
        float scaleAfterFirstStep;
    } cases[] = { { 2, 1.0f }, { 4, 0.875f } };
    for (const auto& c : cases)
    {
        GpuRig rig;
        std::vector<VisualSurface> others;
        for (int i = 1; i < c.active; ++i)
        {
            // These never draw; being active is enough to take a share of the budget.
            others.push_back (VisualSurface::create (nullptr, {}, {}));
            others.back().setActive (true);
        }
        rig.surface.setActive (true);
        ASSERT_EQ (VisualSurface::activeSurfaces(), c.active);
        rig.device.reportedMs = 3.0f;
        for (int i = 0; i < 15; ++i)
            rig.frame();
        // Fifteen frames complete the first measurement, and the sixteenth is the first drawn at
        // the scale it led to.
        EXPECT_FLOAT_EQ (rig.frame().renderScale, c.scaleAfterFirstStep) << c.active << " active";
        // The count of active surfaces is shared by the whole process, so it is handed back for
        // the tests that follow.
        rig.surface.setActive (false);
        for (auto& o : others)
            o.setActive (false);
    }
}

TEST (SurfaceGpu, AnEsDeviceGetsTenMillisecondsFastStepsAndOneReducedScene)
{
    {
        // 8 ms is over the desktop budget but inside the ES one
        GpuRig desktop, es;
        es.device.deviceCaps.isEs = true;
        desktop.device.reportedMs = es.device.reportedMs = 8.0f;
        for (int i = 0; i < 15; ++i)
        {
            desktop.frame();
            es.frame();
        }
        EXPECT_FLOAT_EQ (desktop.frame().renderScale, 0.875f);
        EXPECT_FLOAT_EQ (es.frame().renderScale, 1.0f);
        // These values belong to the thread, not to a surface, so the ES frame must be the last
        // one drawn before this check. The desktop frame after it has to set them back to zero, or
        // its scenes would estimate their cost for the wrong size.
        EXPECT_EQ (threadFrameValues().width, 112); // 320 x 0.35 for the scenes' cost estimate
        EXPECT_EQ (threadFrameValues().height, 63);
        desktop.frame();
        EXPECT_EQ (threadFrameValues().width, 0);
        EXPECT_EQ (threadFrameValues().height, 0);
    }

    GpuRig rig;
    rig.device.deviceCaps.isEs = true;
    rig.device.reportedMs = 40.0f;
    std::vector<float> scales;
    int reducedAt = -1;
    for (int i = 0; i < 30 * 15; ++i)
    {
        const auto r = rig.frame();
        if (i % 15 == 0)
            scales.push_back (r.renderScale);
        // Keeps the first request only. A measurement ends on its fifteenth frame, so i = 44 gives
        // step 3, the same numbering as the samples, where frame 45 shows the outcome of step 3.
        if (reducedAt < 0 && rig.log->reduces > 0)
            reducedAt = (i + 1) / 15; // the governor step of this frame
    }
    // 40 ms against 10: the first step goes to half (sqrt of 10/40), the next to the ES minimum 0.35
    ASSERT_GE (scales.size(), 5u);
    EXPECT_FLOAT_EQ (scales[1], 0.5f);
    const auto steps = changes (scales, 1.0f);
    ASSERT_GE (steps.size(), 2u);
    // The same factor again would give 0.25, which is below the minimum, so the scale stops at
    // 0.35.
    EXPECT_FLOAT_EQ (steps[1].second, 0.35f);
    EXPECT_LE (steps[1].first, 4) << "fast drops hold two steps";
    EXPECT_EQ (rig.log->reduces, 1);
    // asked at the fourth slow check at the minimum
    EXPECT_EQ (reducedAt, steps[1].first + 3);
}

TEST (SurfaceGpu, FailingPostProgramsOrTargetsMoveToTheProcessor)
{
    struct Case
    {
        const char* name;
        bool offline;
        bool failPrograms;
        std::int32_t code;
        std::string text;
    };
    const Case cases[] = {
        { "post program", false, true, statusGpuObjects, "fake: post_down did not compile" },
        { "post program offline", true, true, statusGpuObjects, "fake: post_down did not compile" },
        { "target", false, false, statusTargets, "render target 1920x1080" },
        { "target offline", true, false, statusTargets, "render target 1920x1080" },
    };
    for (const auto& c : cases)
    {
        SurfaceOptions options;
        options.offline = c.offline ? 1 : 0;
        GpuRig rig (options);
        rig.device.failProgramPrefix = c.failPrograms ? "post_" : "";
        rig.device.programError = "fake: post_down did not compile";
        // A width of -1 matches no target, so each case has a single cause of failure.
        rig.device.failTargetWidth = c.failPrograms ? -1 : 1920;
        rig.device.failTargetHeight = 1080;
        const auto result = rig.frame (1920, 1080);
        EXPECT_EQ (result.drawn, 0) << c.name;
        EXPECT_EQ (rig.surface.statusCode(), c.code) << c.name;
        EXPECT_EQ (rig.status(), c.text) << c.name;
        // Only a live surface falls back to the processor. An offline one reports the same code
        // and text but stays in GPU mode.
        EXPECT_EQ (rig.surface.renderMode(), c.offline ? renderGpu : renderProcessor) << c.name;
        EXPECT_EQ (rig.device.saves, rig.device.restores) << c.name << ": the host state is given back";
        EXPECT_EQ (rig.device.hostPasses, 0) << c.name;
    }
}

TEST (SurfaceGpu, GlErrorsAreReportedAndTheFrameStillPresents)
{
    GpuRig rig;
    rig.frame();
    rig.device.errorsNextFrame = 2;
    const auto result = rig.frame();
    EXPECT_EQ (result.drawn, 1);
    EXPECT_EQ (rig.device.hostPasses, 2);
    EXPECT_EQ (rig.status(), "GL errors during the frame");
    // GL errors set the text alone: the code stays clear and the mode stays on the GPU, because
    // the frame was still shown.
    EXPECT_EQ (rig.surface.statusCode(), statusNone);
    EXPECT_EQ (rig.surface.renderMode(), renderGpu);

    // an export keeps its status for real failures
    SurfaceOptions options;
    options.offline = 1;
    GpuRig offline (options);
    offline.device.errorsNextFrame = 1;
    EXPECT_EQ (offline.frame().drawn, 1);
    EXPECT_EQ (offline.status(), "");
}

TEST (SurfaceGpu, ResetsForgetTheDeviceAndTheThirdMovesToTheProcessor)
{
    for (const bool offline : { false, true })
    {
        SurfaceOptions options;
        options.offline = offline ? 1 : 0;
        GpuRig rig (options);
        ASSERT_EQ (rig.frame().drawn, 1);
        const int programs = rig.device.programsMade;
        // Three scenes are registered but only the one on screen has made its program, which is
        // why one is added.
        ASSERT_EQ (programs, postProgramCount + 1); // the post chain's and the scene's

        for (int reset = 1; reset <= 3; ++reset)
        {
            rig.device.resetsPending = 1;
            EXPECT_EQ (rig.frame().drawn, 0);
            EXPECT_EQ (rig.device.abandons, reset);
            // After the first two resets the next frame draws again with a full new set of
            // programs, so the running total is twice, then three times the first. The third reset
            // is the limit and is checked after the loop.
            if (reset < 3)
            {
                EXPECT_EQ (rig.frame().drawn, 1);
                EXPECT_EQ (rig.device.programsMade, programs * (reset + 1)) << "made again after a reset";
            }
        }
        EXPECT_EQ (rig.surface.statusCode(), statusDeviceResets);
        EXPECT_EQ (rig.surface.renderMode(), offline ? renderGpu : renderProcessor);
        // Both kinds report the resets, but the offline surface goes on drawing on the GPU while
        // the live one leaves the GPU path.
        EXPECT_EQ (rig.frame().drawn, offline ? 1 : 0);
        EXPECT_EQ (rig.log->made.size(), 1u) << "the scene instance survives the resets";
        EXPECT_EQ (rig.log->releases, 0) << "a lost context is not called";
    }
}

TEST (SurfaceGpu, ReleasedSurfaceStartsTheSameScenesOnTheNextDevice)
{
    GpuRig rig;
    rig.frame();
    rig.frame();
    ASSERT_EQ (rig.log->creates, 1);
    rig.surface.releaseGpu (rig.device);
    EXPECT_EQ (rig.log->releases, 1);
    EXPECT_EQ (rig.device.liveObjectCount(), 0u) << "every target went";

    // Starts with no objects, so its counter must reach a full set of programs, the post chain's
    // and the scene's, while the log still shows a single scene instance.
    FakeDevice next;
    FrameResult result;
    rig.surface.renderFrame (result, next, 320, 180, 1.0f, step, 1.0);
    EXPECT_EQ (result.drawn, 1);
    EXPECT_EQ (rig.log->creates, 2);
    EXPECT_EQ (rig.log->made.size(), 1u) << "no new scene instance";
    EXPECT_EQ (next.programsMade, postProgramCount + 1);
}

TEST (SurfaceGpu, SteadyFramesMakeNoObjects)
{
    GpuRig rig;
    for (int i = 0; i < 5; ++i)
        rig.frame();
    const int made = rig.device.made();
    // Without this a counter that never moved would pass the comparison below.
    EXPECT_GT (made, 0);
    // Long enough to span thirteen blocks of 15 frames, so targets made again by a governor step
    // would show up as well.
    for (int i = 0; i < 200; ++i)
        rig.frame();
    EXPECT_EQ (rig.device.made(), made);
}

} // namespace
} // namespace vek::visual::v1::test
