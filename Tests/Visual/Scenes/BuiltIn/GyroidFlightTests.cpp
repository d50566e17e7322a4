#include "PatternRun.h"

#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Scenes/BuiltInScenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
namespace gyroid
{
// block members: uA = slice fraction, spacing, focal, gain; uB = scale, gyroid phase, solid level, passage;
// uC = path phases, spin angle; uD = front depths; uE = front strengths; uF = intensity, treble, drop, edge;
// uG = light angle, breathing amount, sheet counter, rgb
enum : size_t
{
    fraction = 0,
    level = 6,
    frontDepth = 12,
    frontStrength = 16,
    lightAngle = 24,
    counter = 26,
    rgb = 27
};

const std::array<float, 15> goldHighlight = { 0, 0, 0, 0, 0, 0, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 1.0f, 0.62f, 0.18f };

/** In a picture whose sheet faces are red and whose haze is blue: the share of pixels that show a face among the
    first few sheets (red above 0.4 of a face right at the camera), and whether the middle of the picture shows
    rather the haze through the passage. */
struct FaceShare
{
    float nearFaces = 0.0f;
    bool middleOpen = false;
};

FaceShare faceShare (const char* preset)
{
    GpuRig gpu;
    EXPECT_TRUE (gpu.open (320, 180));
    auto scene = sceneWith ("gyroid_flight", preset);
    Palette palette = Palette::standard();
    palette.deep = { 1.0f, 0.0f, 0.0f };
    const auto picture = gpu.draw (*scene, {}, {}, 1.0f, palette);
    long near = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            near += picture.at (x, y)[0] > 0.4f * 0.07f ? 1 : 0;
    float middleRed = 0.0f, middleBlue = 0.0f;
    for (int y = 86; y < 95; ++y)
        for (int x = 156; x < 165; ++x)
        {
            middleRed += picture.at (x, y)[0];
            middleBlue += picture.at (x, y)[2];
        }
    return { (float) near / (float) (picture.width * picture.height), middleBlue > middleRed };
}
} // namespace gyroid

TEST (GyroidFlight, ColoursHolesAndFronts)
{
    using namespace gyroid;

    // the gold variant: every edge gold on the processor and every lit pixel gold on the GPU; the laser colours
    // follow one another sheet by sheet
    {
        SceneRegistry registry;
        registerBuiltInScenes (registry);
        const auto* entry = registry.find ("gyroid_flight_gold");
        ASSERT_TRUE (entry != nullptr && entry->factory);
        auto variant = entry->factory();
        RecordingDevice device;
        std::string error;
        ASSERT_TRUE (variant->createGpu (device, error)) << error;
        ScriptPlayer player;
        variant->draw (device, player.step ({}, 1.0f / 60.0f, 320, 180));
        EXPECT_EQ (device.lastBlock()[rgb], 0.0f) << "the preset holds from the first frame";

        const LinearColour gold { 1.0f, 0.62f, 0.18f };
        for (const char* preset : { "rgb=0", "rgb=1" })
        {
            PatternRun run ("gyroid_flight", preset);
            run.tweak = [] (FrameContext& c) { std::copy (goldHighlight.begin(), goldHighlight.end(), c.palette.begin()); };
            const auto canvas = run.picture();
            const auto circles = canvas.ofKind (RecordingCanvas::circleCall);
            ASSERT_GT (circles.size(), 100u) << preset;
            const bool laser = preset[4] == '1';
            int lastRing = -1, rings = 0;
            for (const auto* c : circles)
            {
                rings += c->filled ? 0 : 1;
                if (! laser)
                {
                    EXPECT_EQ (c->colour.r, gold.r);
                    EXPECT_EQ (c->colour.g, gold.g);
                    EXPECT_EQ (c->colour.b, gold.b);
                    continue;
                }
                const int id = c->colour.r > 0.9f ? 0 : (c->colour.g > 0.9f ? 1 : (c->colour.b > 0.9f ? 2 : -1));
                ASSERT_NE (id, -1) << "a laser colour";
                if (c->filled)
                    continue;
                if (lastRing >= 0)
                    EXPECT_EQ (id, (lastRing + 1) % 3) << "from far to near, red, green, blue in turn";
                lastRing = id;
            }
            EXPECT_EQ (rings, 8) << "a passage ring on every slice";

            GpuRig gpu;
            ASSERT_TRUE (gpu.open (320, 180));
            Palette palette = Palette::standard();
            palette.deep = {};
            palette.highlight = gold;
            auto scene = sceneWith ("gyroid_flight", preset);
            const auto picture = gpu.draw (*scene, busyFrame(), {}, 1.0f, palette);
            long green = 0, blue = 0;
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                {
                    const float* p = picture.at (x, y);
                    if (! laser && p[0] > 0.0f)
                    {
                        ASSERT_NEAR (p[1] / p[0], 0.62f, 0.01f) << x << "," << y;
                        ASSERT_NEAR (p[2] / p[0], 0.18f, 0.01f) << x << "," << y;
                    }
                    green += p[1] > 2.0f * std::max (p[0], p[2]) ? 1 : 0;
                    blue += p[2] > 2.0f * std::max (p[0], p[1]) ? 1 : 0;
                }
            if (laser)
            {
                EXPECT_GT (green, 50) << "green edges";
                EXPECT_GT (blue, 50) << "blue edges";
            }
        }
    }

    // each sheet keeps its colour until it passes: the counter moves on by one at every pass
    {
        PatternRun run ("gyroid_flight");
        ScriptFrame loud;
        loud.features.loudness = 1.0f;
        float last = 0.0f;
        int passes = 0;
        for (int i = 0; i < 600; ++i)
        {
            const auto b = run.frame (loud);
            passes += b[fraction] < last ? 1 : 0;
            last = b[fraction];
            ASSERT_EQ (b[counter], (float) (passes % 3)) << "frame " << i;
        }
        EXPECT_GT (passes, 20);
    }

    // in silence the holes sit at the "solid" level and the light circles at 0.12 rad/s; 0.9 opens the holes
    // round the passage, -0.6 nearly closes them, the passage stays open; the bass raises the level
    {
        PatternRun run ("gyroid_flight", "solid=0.9");
        const auto first = run.frames (10, {}, 0.1f);
        const auto later = run.frames (10, {}, 0.1f);
        EXPECT_EQ (later[level], 0.9f);
        EXPECT_NEAR (later[lightAngle] - first[lightAngle], 10 * 0.1f * 0.12f, 1e-5f);
        ScriptFrame bassy;
        bassy.features.bass = 1.0f;
        EXPECT_NEAR (run.frames (30, bassy, 0.1f)[level], 0.9f + 0.3f, 1e-4f);

        const auto open = faceShare ("solid=0.9; edge=0");
        const auto closed = faceShare ("solid=-0.6; edge=0");
        EXPECT_GT (closed.nearFaces, 0.45f);
        EXPECT_LT (open.nearFaces, 0.3f);
        EXPECT_TRUE (open.middleOpen);
        EXPECT_TRUE (closed.middleOpen) << "the passage stays open";
    }

    // a beat sends a front from depth 0.3 away from the viewer at 4.5 units per second, rising over 0.1 s and
    // gone after 2.2 s
    {
        constexpr float dt = 0.02f;
        PatternRun run ("gyroid_flight");
        ScriptFrame before, after;
        after.features.onsetCountSeen = after.analysis.onsetCount = 1;
        run.frames (5, before, dt);
        auto b = run.frame (after, dt);
        EXPECT_FLOAT_EQ (b[frontDepth], 0.3f);
        EXPECT_EQ (b[frontStrength], 0.0f);
        float strongest = 0.0f;
        for (int k = 1; k <= 5; ++k)
        {
            b = run.frame (after, dt);
            EXPECT_NEAR (b[frontDepth], 0.3f + 4.5f * dt * (float) k, 1e-4f);
            EXPECT_GT (b[frontStrength], strongest) << "rising at " << dt * (float) k << " s";
            strongest = b[frontStrength];
        }
        b = run.frames (102, after, dt);
        EXPECT_GT (b[frontStrength], 0.0f) << "2.14 s";
        EXPECT_LT (b[frontStrength], 0.1f * strongest);
        b = run.frames (5, after, dt);
        EXPECT_EQ (b[frontStrength], 0.0f) << "2.24 s";
        EXPECT_NEAR (b[frontDepth], 0.3f + 4.5f * 2.24f, 1e-3f);
    }

    // a tall frame: the slices' edges still reach every side of it
    {
        PatternRun run ("gyroid_flight", "", 180, 320);
        const auto canvas = run.picture();
        float left = 180.0f, right = 0.0f, top = 320.0f, bottom = 0.0f;
        for (const auto* c : canvas.ofKind (RecordingCanvas::circleCall))
            if (c->filled)
            {
                left = std::min (left, c->points[0]);
                right = std::max (right, c->points[0]);
                top = std::min (top, c->points[1]);
                bottom = std::max (bottom, c->points[1]);
            }
        EXPECT_LT (left, 18.0f);
        EXPECT_GT (right, 162.0f);
        EXPECT_LT (top, 32.0f);
        EXPECT_GT (bottom, 288.0f);
    }
}

} // namespace
} // namespace vek::visual::v1::test
