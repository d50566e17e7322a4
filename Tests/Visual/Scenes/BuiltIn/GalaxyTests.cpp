#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Galaxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createGalaxy;

std::unique_ptr<Scene> galaxyWith (const char* preset)
{
    return withPreset (createGalaxy(), preset);
}

struct DrawnFrame
{
    std::vector<float> block;
    int instances = 0;
};

/** The stars draw of the last frame drawn on the device. */
DrawnFrame lastStars (const RecordingDevice& device)
{
    const auto& d = device.draws.back();
    return { RecordingDevice::blockFloats (d), d.call.instances };
}

TEST (Galaxy, MakesTwoProgramsAndTwoStaticBuffers)
{
    auto scene = createGalaxy();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;

    ASSERT_EQ (device.programs.size(), 2u);
    const auto* stars = device.programNamed ("galaxy_stars");
    const auto* glow = device.programNamed ("galaxy_glow");
    ASSERT_NE (stars, nullptr);
    ASSERT_NE (glow, nullptr);
    EXPECT_TRUE (stars->hasVertex);
    EXPECT_EQ (stars->kits, 1);
    EXPECT_FALSE (glow->hasVertex) << "the engine's full-screen triangle";
    EXPECT_EQ (glow->kits, 3);

    ASSERT_EQ (device.buffers.size(), 2u);
    EXPECT_EQ (device.buffers[0].size, 32u);
    EXPECT_EQ (device.buffers[1].size, 768000u);
    for (const auto& b : device.buffers)
    {
        EXPECT_EQ (b.kind, 0);
        EXPECT_FALSE (b.dynamic);
    }
    float corners[8];
    std::memcpy (corners, device.buffers[0].bytes.data(), 32);
    const float expected[8] = { -1, -1, 1, -1, -1, 1, 1, 1 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (corners[i], expected[i]);

    std::vector<scenes::GalaxyStar> reference (24000);
    scenes::makeGalaxyStars (reference, 111257573u, 0.24f, 0.44f);
    EXPECT_EQ (std::memcmp (device.buffers[1].bytes.data(), reference.data(), 768000), 0);
}

TEST (Galaxy, StarGeneratorSharesAndRanges)
{
    struct Case
    {
        int count;
        float bulge, arm;
    };
    for (const auto& c : { Case { 24000, 0.24f, 0.44f }, Case { 600, 0.18f, 0.62f } })
    {
        std::vector<scenes::GalaxyStar> stars ((size_t) c.count);
        scenes::makeGalaxyStars (stars, 111257573u, c.bulge, c.arm);
        int kinds[4] = {};
        for (const auto& s : stars)
        {
            ASSERT_GE (s.kind, 0.0f);
            ASSERT_LE (s.kind, 3.0f);
            ++kinds[(int) s.kind];
            EXPECT_GE (s.random, 0.0f);
            EXPECT_LT (s.random, 1.0f);
            EXPECT_LE (s.r, 1.25f);
            EXPECT_GT (s.size, 0.8f);
            if (s.kind == 1.0f || s.kind == 2.0f)
            {
                EXPECT_GE (s.r, 0.1f);
                EXPECT_LE (s.r, 1.08f);
            }
        }
        const float n = (float) c.count, slack = c.count > 1000 ? 0.015f : 0.06f;
        EXPECT_NEAR (kinds[0] / n, c.bulge, slack) << c.count;
        EXPECT_NEAR ((kinds[1] + kinds[2]) / n, c.arm, slack) << c.count;
        EXPECT_NEAR (kinds[3] / n, 1.0f - c.bulge - c.arm, slack) << c.count;
        EXPECT_NEAR ((float) kinds[1] / (float) (kinds[1] + kinds[2]), 0.5f, 0.08f) << "both arms";
    }

    std::vector<scenes::GalaxyStar> a (4), b (4);
    scenes::makeGalaxyStars (a, 111257573u, 0.24f, 0.44f);
    scenes::makeGalaxyStars (b, 111257573u, 0.24f, 0.44f);
    EXPECT_EQ (std::memcmp (a.data(), b.data(), sizeof (scenes::GalaxyStar) * 4), 0) << "a fixed seed repeats";
}

TEST (Galaxy, InstanceCountFollowsQualityAndShare)
{
    struct Case
    {
        float renderScale, detail;
        const char* preset;
        int instances;
    };
    const Case cases[] = {
        { 0.5f, 0.45f, "stars=1", 6000 },   // 5,400 raised to the floor
        { 1.0f, 1.0f, "stars=1", 24000 },   { 1.0f, 1.0f, "stars=0.25", 6000 },
        { 0.7f, 1.0f, "stars=1", 16800 },   { 1.0f, 0.7f, "stars=0.5", 8400 },
        { 2.0f, 1.0f, "stars=1", 24000 },   // capped
    };
    for (const auto& c : cases)
    {
        auto scene = galaxyWith (c.preset);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 1.0f / 60.0f, 1280, 720, c.renderScale, c.detail));

        ASSERT_EQ (device.draws.size(), 2u);
        const auto& glow = device.draws[0].call;
        EXPECT_EQ (glow.program, device.programNamed ("galaxy_glow")->handle);
        EXPECT_EQ (glow.primitive, render::Primitive::triangles);
        EXPECT_EQ (glow.count, 3);
        EXPECT_EQ (glow.blend, render::BlendMode::additive);
        EXPECT_EQ (glow.sceneBlockSize, 48u);

        const auto& stars = device.draws[1].call;
        EXPECT_EQ (stars.program, device.programNamed ("galaxy_stars")->handle);
        EXPECT_EQ (stars.primitive, render::Primitive::triangleStrip);
        EXPECT_EQ (stars.count, 4);
        EXPECT_EQ (stars.instances, c.instances) << c.renderScale << " " << c.detail << " " << c.preset;
        EXPECT_EQ (stars.sceneBlockSize, 48u);
        EXPECT_EQ (stars.vertexBuffer, device.buffers[0].handle);
        EXPECT_EQ (stars.vertexLayout.stride, 8u);
        EXPECT_EQ (stars.vertexLayout.attributes[0].components, 2);
        EXPECT_EQ (stars.instanceBuffer, device.buffers[1].handle);
        EXPECT_EQ (stars.instanceLayout.count, 2);
        EXPECT_EQ (stars.instanceLayout.stride, 32u);
        EXPECT_EQ (stars.instanceLayout.attributes[1].offset, 16u);
        EXPECT_EQ (RecordingDevice::blockFloats (device.draws[1])[7], (float) c.instances);
    }
}

TEST (Galaxy, FailedProgramLeavesNothingBehindAfterRelease)
{
    for (const int failing : { 1, 2 })
    {
        auto scene = createGalaxy();
        RecordingDevice device;
        device.failProgramAt = failing;
        std::string error;
        EXPECT_FALSE (scene->createGpu (device, error));
        EXPECT_NE (error.find (failing == 1 ? "galaxy_stars" : "galaxy_glow"), std::string::npos) << error;
        EXPECT_EQ (device.buffers.size(), 0u) << "buffers come after the programs";

        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);
        scene->releaseGpu (device);
        EXPECT_EQ (device.liveObjectCount(), 0u);

        // every handle is 0 now: a frame draws with program 0 and no buffers
        ScriptPlayer player;
        scene->draw (device, player.step ({}, 0.016f, 320, 180));
        for (const auto& d : device.draws)
        {
            EXPECT_EQ (d.call.program, 0u);
            EXPECT_EQ (d.call.vertexBuffer, 0u);
            EXPECT_EQ (d.call.instanceBuffer, 0u);
        }
    }
}

TEST (Galaxy, BothPathsInOneFrameAdvanceOnce)
{
    auto both = createGalaxy(), single = createGalaxy();
    RecordingDevice deviceBoth, deviceSingle;
    std::string error;
    ASSERT_TRUE (both->createGpu (deviceBoth, error));
    ASSERT_TRUE (single->createGpu (deviceSingle, error));
    RecordingCanvas canvas (320, 180);
    canvas.keepCalls = false;
    auto script = tempoScript (128.0f, 30);
    ScriptPlayer a, b;
    for (const auto& f : script.frames)
    {
        const auto& ca = a.step (f, 1.0f / 60.0f, 320, 180);
        both->draw (deviceBoth, ca);
        both->drawCpu (canvas, { 0, 0, 320, 180 }, ca);
        single->draw (deviceSingle, b.step (f, 1.0f / 60.0f, 320, 180));
    }
    const auto spinBoth = lastStars (deviceBoth).block[0], spinSingle = lastStars (deviceSingle).block[0];
    EXPECT_FLOAT_EQ (spinBoth, spinSingle);
    EXPECT_GT (spinSingle, 0.6f) << "the disk turned";
}

// glow calls: two arms always, a third for the drop ring
int ringGlows (const RecordingCanvas& canvas)
{
    return canvas.counts[RecordingCanvas::glowCall] - 2;
}

TEST (Galaxy, NoRingBeforeTheFirstDrop)
{
    auto gpu = createGalaxy(), cpu = createGalaxy();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (gpu->createGpu (device, error));
    RecordingCanvas canvas (640, 360);
    auto script = tempoScript (120.0f, 240);
    ScriptPlayer pg, pc;
    for (const auto& f : script.frames)
    {
        gpu->draw (device, pg.step (f, 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (lastStars (device).block[9], 0.0f);
        EXPECT_GT (lastStars (device).block[8], 2.0f) << "outside the picture";
        canvas.clear();
        cpu->drawCpu (canvas, { 0, 0, 640, 360 }, pc.step (f, 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (ringGlows (canvas), 0);
    }
}

TEST (Galaxy, DropRingRunsOutAndFades)
{
    // the engine's drop: pulse 1 at the drop frame, strength drop x dropPulse at radius 0.04
    {
        auto gpu = galaxyWith ("drop=1.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (gpu->createGpu (device, error));
        const auto script = dropScript (40, 20);
        ScriptPlayer player;
        for (int i = 0; i <= 20; ++i)
            gpu->draw (device, player.step (script.frames[(size_t) i], 1.0f / 60.0f, 640, 360));
        EXPECT_EQ (player.context.dropPulse, 1.0f);
        EXPECT_NEAR (lastStars (device).block[8], 0.04f, 1e-6f);
        EXPECT_NEAR (lastStars (device).block[9], 1.5f, 1e-6f);
    }

    struct Case
    {
        float sinceDrop, dropPulse;
        float radius, strength;
        bool processorRing;
    };
    const Case cases[] = {
        { 0.0f, 1.0f, 0.04f, 1.5f, true },
        { 1.0f, 0.5f, 0.46f, (1.3f - 0.46f / 1.25f) * 0.5f * 1.5f, true },
        { 3.2f, 1.0f, 1.384f, (1.3f - 1.384f / 1.25f) * 1.5f, true },
        { 3.25f, 1.0f, 1.405f, (1.3f - 1.405f / 1.25f) * 1.5f, false }, // the processor ring stops at 1.4
        { 3.78f, 1.0f, 1.6276f, 0.0f, false }, // beyond 1.625 the ring is gone on the GPU too
        { 1000000.0f, 1.0f, 420000.04f, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        auto gpu = galaxyWith ("drop=1.5");
        auto cpu = galaxyWith ("drop=1.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (gpu->createGpu (device, error));
        RecordingCanvas canvas (640, 360);
        ScriptFrame f;
        f.rhythm.dropCount = 1;
        f.rhythm.sinceDrop = c.sinceDrop;
        ScriptPlayer player;
        FrameContext frame = player.step (f, 1.0f / 60.0f, 640, 360);
        frame.dropPulse = c.dropPulse;
        gpu->draw (device, frame);
        cpu->drawCpu (canvas, { 0, 0, 640, 360 }, frame);
        EXPECT_NEAR (lastStars (device).block[8], c.radius, c.radius * 1e-5f) << c.sinceDrop;
        EXPECT_NEAR (lastStars (device).block[9], c.strength, 1e-5f) << c.sinceDrop;
        EXPECT_EQ (ringGlows (canvas), c.processorRing ? 1 : 0) << c.sinceDrop;
        if (c.processorRing)
        {
            const auto* ring = canvas.ofKind (RecordingCanvas::glowCall).back();
            EXPECT_EQ (ring->points.size(), 130u);
            EXPECT_EQ (ring->size, 1.5f);
            EXPECT_NEAR (ring->colour.a, std::min (1.0f, 0.8f * c.strength), 1e-5f);
        }
    }
}

TEST (Galaxy, PortraitFrameLeansAndSpansTheWidth)
{
    auto wide = createGalaxy(), tall = createGalaxy();
    RecordingDevice dw, dt;
    std::string error;
    ASSERT_TRUE (wide->createGpu (dw, error));
    ASSERT_TRUE (tall->createGpu (dt, error));
    ScriptPlayer pw, pt;
    wide->draw (dw, pw.step ({}, 0.016f, 1920, 1080));
    tall->draw (dt, pt.step ({}, 0.016f, 1080, 1920));
    const auto w = lastStars (dw).block, t = lastStars (dt).block;
    EXPECT_NEAR (std::atan2 (w[5], w[4]), -0.38f, 1e-5f);
    EXPECT_NEAR (std::atan2 (t[5], t[4]), -0.38f - 0.85f, 1e-5f);
    EXPECT_NEAR (w[6], 1.12f, 1e-5f);
    EXPECT_NEAR (t[6], 1.12f * 1.4f, 1e-5f);
    EXPECT_NEAR (t[10], 1.15f * 1920.0f / 1080.0f, 1e-4f) << "star pixel scale follows the height";

    // processor: the core's largest disc gives the scale, which in portrait is set by the width
    for (const auto& area : { DrawArea { 0, 0, 1080, 1920 }, DrawArea { 0, 0, 1920, 1080 } })
    {
        auto scene = createGalaxy();
        RecordingCanvas canvas ((int) area.width, (int) area.height);
        ScriptPlayer p;
        scene->drawCpu (canvas, area, p.step ({}, 0.016f, (int) area.width, (int) area.height));
        const auto discs = canvas.ofKind (RecordingCanvas::circleCall);
        ASSERT_GT (discs.size(), 10u);
        const float scale = discs[9]->size / 0.172f;
        const bool portrait = area.width < area.height;
        const float expected = portrait ? 1080.0f / 2.0f * 1.12f * 1.4f : 1080.0f / 2.0f * 1.12f;
        EXPECT_NEAR (scale, expected, 0.5f) << area.width;
        EXPECT_NEAR (discs[0]->points[0], area.width / 2.0f, 1e-3f);
    }
}

TEST (Galaxy, VisibleShareDecidesProcessorStars)
{
    struct Case
    {
        const char* preset;
        float intensity;
        int frames;
        int stars;
    };
    // the share starts from section 0.3: 0.45 x 0.3 + 0.55 = 0.685 of 600 is 411 stars
    const Case cases[] = { { "visible=1", 1.0f, 600, 600 }, { "visible=0.55", 0.3f, 1, 411 },
                           { "visible=0.1", 0.3f, 1, 141 } };
    for (const auto& c : cases)
    {
        auto scene = galaxyWith (c.preset);
        RecordingCanvas canvas (1080, 1920);
        canvas.keepCalls = false;
        ScriptPlayer p;
        ScriptFrame f;
        f.features.intensity = c.intensity;
        for (int i = 0; i < c.frames; ++i)
        {
            canvas.clear();
            scene->drawCpu (canvas, { 0, 0, 1080, 1920 }, p.step (f, 0.05f, 1080, 1920));
        }
        EXPECT_EQ (canvas.counts[RecordingCanvas::circleCall] - 10, c.stars) << c.preset;
    }
}

TEST (Galaxy, FeedbackIsTheTrail)
{
    for (const auto& [preset, decay] : { std::pair { "", 0.62f }, std::pair { "trail=0", 0.0f },
                                         std::pair { "trail=2", 0.95f } })
    {
        auto scene = galaxyWith (preset);
        ScriptPlayer p;
        const auto hint = scene->feedback (p.step ({}, 0.016f, 320, 180));
        EXPECT_FLOAT_EQ (hint.decay, decay) << preset;
        EXPECT_EQ (hint.zoom, 1.0f);
        EXPECT_EQ (hint.rotate, 0.0f);
        EXPECT_EQ (hint.driftX, 0.0f);
        EXPECT_EQ (hint.driftY, 0.0f);
        EXPECT_EQ (hint.swirl, 0.0f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
