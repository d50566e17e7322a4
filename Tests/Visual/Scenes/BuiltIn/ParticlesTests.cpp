#include "FrameScript.h"
#include "RecordingCanvas.h"
#include "RecordingDevice.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vek::visual::v1::test
{
namespace
{
using scenes::createParticles;

std::unique_ptr<Scene> particlesWith (const char* preset)
{
    return withPreset (createParticles(), preset);
}

// the published pcg32 generator, written out on its own: sequence = increment >> 1
std::uint32_t referenceNext (std::uint64_t& state, std::uint64_t inc)
{
    // The output is taken from the state before it advances; the multiplication and addition wrap
    // at 64 bits, which the generator relies on.
    const std::uint64_t old = state;
    state = old * 6364136223846793005ULL + inc;
    const auto xorshifted = (std::uint32_t) (((old >> 18u) ^ old) >> 27u);
    const auto rot = (std::uint32_t) (old >> 59u);
    // Rotates right by 0 to 31 places. The mask keeps the left shift below 32: with rot 0 both
    // shifts are 0 and the value comes back unchanged, where a shift by 32 would be undefined.
    return (xorshifted >> rot) | (xorshifted << ((-rot) & 31));
}

TEST (Particles, StaticSeedBufferIsThePcgStreamOfSeed1234)
{
    auto scene = createParticles();
    RecordingDevice device;
    std::string error;
    ASSERT_TRUE (scene->createGpu (device, error)) << error;
    const auto* program = device.programNamed ("particles");
    ASSERT_NE (program, nullptr);
    EXPECT_TRUE (program->hasVertex);
    EXPECT_EQ (program->kits, 1);

    ASSERT_EQ (device.buffers.size(), 2u);
    EXPECT_EQ (device.buffers[0].size, 32u) << "the quad";
    const auto& seeds = device.buffers[1];
    // 4096 records of four floats, 16 bytes each; the size check on the bytes below must hold
    // before they are copied out.
    EXPECT_EQ (seeds.size, 4096u * 16u);
    EXPECT_FALSE (seeds.dynamic);
    ASSERT_EQ (seeds.bytes.size(), 4096u * 16u);

    // The increment has to be odd, so the low bit is cleared and set again. This constant is
    // already odd and passes through unchanged.
    const std::uint64_t inc = ((0xb47c73972972b7b7ull >> 1) << 1u) | 1u;
    // Seeding order matters: one step from zero leaves the state equal to the increment, the seed
    // is added, and a second step mixes it in. Both outputs are discarded, so the buffer starts
    // with the third.
    std::uint64_t state = 0;
    referenceNext (state, inc);
    state += 1234u;
    referenceNext (state, inc);
    for (int record = 0; record < 3; ++record)
        for (int k = 0; k < 4; ++k)
        {
            float got = 0.0f;
            std::memcpy (&got, seeds.bytes.data() + record * 16 + k * 4, 4);
            // The top 24 bits over 2^24 fit a float exactly, which allows an exact comparison and
            // keeps the largest value, 16777215 / 16777216, below 1.
            EXPECT_EQ (got, (float) (referenceNext (state, inc) >> 8) / 16777216.0f) << record << " " << k;
        }

    // every value a uniform in [0, 1)
    std::vector<float> all (4096 * 4);
    std::memcpy (all.data(), seeds.bytes.data(), seeds.bytes.size());
    for (const float v : all)
        ASSERT_TRUE (v >= 0.0f && v < 1.0f) << v;
    scene->releaseGpu (device);
    EXPECT_EQ (device.liveObjectCount(), 0u);
}

TEST (Particles, InstanceCountFollowsQualityIntensityAndDensity)
{
    struct Case
    {
        float renderScale, detail, intensity;
        const char* preset;
        // Density x 4096 x render scale x detail x an intensity factor, which is 0.6 at intensity
        // 0 and 1 at intensity 1. The product is truncated: 4096 x 0.6 = 2457.6 gives 2457. The
        // second row would come to 55 without the floor of 512.
        int instances;
    };
    const Case cases[] = {
        { 0.5f, 0.45f, 0.0f, "density=1", 552 }, // int(0.5 x 4096 x 0.45 x 0.6)
        { 0.5f, 0.45f, 0.0f, "density=0.1", 512 }, // raised to the floor
        { 1.0f, 1.0f, 1.0f, "density=1", 4096 },
        { 1.0f, 1.0f, 0.0f, "density=1", 2457 },
        { 1.0f, 0.7f, 1.0f, "density=0.5", 1433 },
    };
    for (const auto& c : cases)
    {
        auto scene = particlesWith (c.preset);
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        ScriptFrame f;
        auto context = player.step (f, 1.0f / 60.0f, 320, 180, c.renderScale, c.detail);
        // Set after the step, on this test's own copy of the context, so the row's intensity is
        // what the draw sees.
        context.userIntensity = c.intensity;
        scene->draw (device, context);
        ASSERT_EQ (device.draws.size(), 1u);
        const auto& call = device.draws[0].call;
        EXPECT_EQ (call.instances, c.instances) << c.preset << " " << c.renderScale;
        EXPECT_EQ (call.primitive, render::Primitive::triangleStrip);
        EXPECT_EQ (call.count, 4);
        EXPECT_EQ (call.vertexBuffer, device.buffers[0].handle);
        EXPECT_EQ (call.instanceBuffer, device.buffers[1].handle);
        EXPECT_EQ (call.instanceLayout.count, 1);
        EXPECT_EQ (call.instanceLayout.stride, 16);
        EXPECT_EQ (call.instanceLayout.attributes[0].components, 4);
        EXPECT_EQ (call.blend, render::BlendMode::additive);
        EXPECT_EQ (call.sceneBlockSize, 32u);
    }
}

TEST (Particles, SceneBlockStretchesAPortraitCloud)
{
    struct Case
    {
        int width, height;
        // Expected last four floats of the block. For 1080 x 1920 the aspect is 0.5625, giving
        // 0.815625 and 1.18125; square and landscape frames keep 1.
        float q[4];
    };
    const Case cases[] = {
        { 1080, 1920, { 0.5625f * 1.45f, 0.5625f * 2.1f, 1.3f, 0.0f } },
        { 1920, 1080, { 1.0f, 1.0f, 1.0f, 0.0f } },
        { 500, 500, { 1.0f, 1.0f, 1.0f, 0.0f } },
        { 320, 0, { 1.0f, 1.0f, 1.0f, 0.0f } }, // no height counts as square
    };
    for (const auto& c : cases)
    {
        auto scene = particlesWith ("size=0.02; bass=0.6; flow=2; spin=-0.5");
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error));
        ScriptPlayer player;
        ScriptFrame f;
        auto context = player.step (f, 1.0f / 60.0f, c.width, c.height);
        // The fourth macro scales the point size: 0.7 + 0.8 x 0.5 = 1.1, so a size of 0.02 reaches
        // the block as 0.022.
        context.macros = { 0.0f, 0.0f, 0.0f, 0.5f };
        scene->draw (device, context);
        const auto block = RecordingDevice::blockFloats (device.draws.at (0));
        ASSERT_EQ (block.size(), 8u);
        EXPECT_NEAR (block[0], (0.7f + 0.8f * 0.5f) * 0.02f, 1e-7f);
        EXPECT_EQ (block[1], 0.6f);
        EXPECT_EQ (block[2], 2.0f);
        EXPECT_EQ (block[3], -0.5f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR (block[(size_t) (4 + i)], c.q[i], 1e-6f) << c.width << " x " << c.height << " uQ " << i;
    }
}

TEST (Particles, FeedbackPassesTheRawDecay)
{
    struct Case
    {
        const char* preset;
        float macro2, onset;
        // Decay is the trail plus a quarter of the third macro: 0.95 + 0.25 = 1.2, and 0 + 0.25 x
        // 0.4 = 0.1. Zoom is 1 plus the preset's zoom plus 0.01 at a full onset.
        float decay, zoom;
    };
    const Case cases[] = {
        { "trail=0.95", 1.0f, 0.0f, 1.2f, 1.004f }, // above 1: the engine clamps it
        { "", 0.0f, 0.0f, 0.7f, 1.004f },
        { "trail=0; zoom=-0.02", 0.4f, 1.0f, 0.1f, 1.0f - 0.02f + 0.01f },
    };
    for (const auto& c : cases)
    {
        auto scene = particlesWith (c.preset);
        SmoothedFeatures features;
        features.onsetPulse = c.onset;
        FrameContext frame;
        // The frame holds only a pointer, so the features must outlive the feedback call.
        frame.features = &features;
        frame.macros = { 0.0f, 0.0f, c.macro2, 0.0f };
        const auto hint = scene->feedback (frame);
        EXPECT_NEAR (hint.decay, c.decay, 1e-6f) << c.preset;
        EXPECT_NEAR (hint.zoom, c.zoom, 1e-6f) << c.preset;
        EXPECT_EQ (hint.rotate, 0.0015f);
        EXPECT_EQ (hint.driftX, 0.0f);
        EXPECT_EQ (hint.driftY, 0.0f);
        EXPECT_EQ (hint.swirl, 0.0f);
    }
}

/** The bounding box of the processor circles' centres. */
struct Box
{
    // Starts inverted so that the first circle sets all four sides; with no circles it stays
    // inverted and its extents are negative.
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
};

Box circleBox (const RecordingCanvas& canvas)
{
    Box b;
    for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
    {
        b.minX = std::min (b.minX, c->points[0]);
        b.maxX = std::max (b.maxX, c->points[0]);
        b.minY = std::min (b.minY, c->points[1]);
        b.maxY = std::max (b.maxY, c->points[1]);
    }
    return b;
}

TEST (Particles, ProcessorDrawsSixHundredSoftPointsAndFillsAPortraitFrame)
{
    auto scene = createParticles();
    ScriptPlayer player;
    ScriptFrame f;
    f.features.level = 0.5f;
    const auto& context = player.step (f, 1.0f / 60.0f, 1920, 1080);

    RecordingCanvas wide (1920, 1080);
    scene->drawCpu (wide, { 0, 0, 1920, 1080 }, context);
    const auto circles = wide.ofKind (RecordingCanvas::circleCall);
    ASSERT_EQ (circles.size(), 600u);
    for (const auto* c : circles)
    {
        EXPECT_TRUE (c->filled);
        EXPECT_TRUE (c->additive);
        EXPECT_GT (c->size, 0.0f);
        EXPECT_GT (c->colour.a, 0.0f);
        EXPECT_LE (c->colour.a, 0.8f);
    }
    const auto w = circleBox (wide);
    EXPECT_GT (w.minX, 0.0f);
    EXPECT_LT (w.maxX, 1920.0f);
    EXPECT_GT (w.maxY - w.minY, 400.0f) << "the cloud fills a good part of the height";

    RecordingCanvas tall (1080, 1920);
    // Reuses the context stepped for 1920 x 1080, so the portrait stretch has to follow from the
    // canvas and rectangle passed here, not from the frame size given to the player.
    scene->drawCpu (tall, { 0, 0, 1080, 1920 }, context);
    const auto t = circleBox (tall);
    // Compares height over width in pixels, so the tall cloud must be at least 1.3 times as
    // upright as the wide one, not merely larger.
    EXPECT_GT ((t.maxY - t.minY) / (t.maxX - t.minX), 1.3f * (w.maxY - w.minY) / (w.maxX - w.minX))
        << "stretched up the height of a portrait frame";
    EXPECT_GT (t.maxX - t.minX, 540.0f) << "and spanning its width";
}

TEST (Particles, BassSwellsTheCloudOnTheProcessor)
{
    // Separate scenes and players keep either run's state from reaching the other; both take a
    // single first step of equal length, leaving the bass as the one difference.
    auto quiet = createParticles(), loud = createParticles();
    ScriptPlayer a, b;
    ScriptFrame f;
    const auto& c0 = a.step (f, 1.0f / 60.0f, 640, 360);
    // Raised only after the first player has stepped, so the quiet context keeps the default bass.
    f.features.bass = 1.0f;
    const auto& c1 = b.step (f, 1.0f / 60.0f, 640, 360);
    RecordingCanvas ca (640, 360), cb (640, 360);
    quiet->drawCpu (ca, { 0, 0, 640, 360 }, c0);
    loud->drawCpu (cb, { 0, 0, 640, 360 }, c1);
    const auto qa = circleBox (ca), qb = circleBox (cb);
    EXPECT_GT (qb.maxX - qb.minX, 1.15f * (qa.maxX - qa.minX));
}

} // namespace
} // namespace vek::visual::v1::test
