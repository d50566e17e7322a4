#include "FullScreenTestSupport.h"

#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Ferro.frag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace vek::visual::v1::test
{
namespace
{

/** Draws on the device and tells the recorder what was drawn. */
class ForwardingRecorder final : public ForwardingDevice
{
public:
    ForwardingRecorder (render::RenderDevice& device, RecordingDevice& recorder)
        : ForwardingDevice (device), seen (recorder)
    {}

    void draw (const render::DrawCall& call) override
    {
        seen.draw (call);
        inner.draw (call);
    }

private:
    RecordingDevice& seen;
};

// the surface always carries the deep shade (blue here), the aura only the primary colour (red)
Palette surfaceApart()
{
    Palette p {};
    p.deep = { 0.0f, 0.0f, 1.0f };
    p.primary = { 1.0f, 0.0f, 0.0f };
    p.secondary = { 0.0f, 1.0f, 0.0f };
    return p;
}

bool onSurface (const Picture& p, int x, int y)
{
    return p.at (x, y)[2] > 1e-4f;
}

/** How far the surface reaches from the centre along +x, -x, +y and -y, in pixels. */
std::array<float, 4> silhouette (const Picture& p)
{
    const int cx = p.width / 2, cy = p.height / 2;
    const int dirs[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
    std::array<float, 4> out {};
    for (int d = 0; d < 4; ++d)
    {
        int k = 0;
        while (k < p.width && onSurface (p, cx + dirs[d][0] * k, cy + dirs[d][1] * k))
            ++k;
        // the pixel grid's centre lies half a pixel off the middle on the positive side
        out[(size_t) d] = (float) k + (dirs[d][0] + dirs[d][1] > 0 ? 0.5f : -0.5f);
    }
    return out;
}

FrameTweak atPhase (float phase)
{
    return [phase] (FrameContext& c, FrameValues& v) {
        c.phase = phase;
        v.phase = phase;
    };
}

// The ball drawn over the square around its bounding sphere against the same program over the whole frame, as
// before, with the block of the same frame: the same picture on the half-float target, every channel within
// 0.5/255 but for at most one pixel in 2000 where the march's hit test at the silhouette flips with the view ray's
// last bit (those within 4/255), and the frame outside the square left out. The steady beat's frames, then a
// loud stretch with onsets (tall spikes, a grown sphere); wide and tall, and a preset with the largest ball.
TEST (Ferro, BallOverItsSquareLooksAsOverTheWholeFrame)
{
    struct Shot
    {
        const char* preset;
        int w, h;
    };
    const Shot shots[] = { { "", 320, 180 }, { "", 180, 320 }, { "radius=1.2; spikes=1.2; aura=1", 320, 180 } };
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    auto& device = *gl.device;
    const std::uint32_t whole = gl.program (glsl::Ferro_frag, nullptr, 1);
    ASSERT_NE (whole, 0u);
    auto frames = tempoScript (120.0f, 10).frames;
    for (int i = 0; i < 60; ++i)
    {
        ScriptFrame f = frames.back();
        f.features.bass = 0.9f;
        f.features.level = 0.8f;
        f.features.treble = 0.6f;
        f.features.onsetPulse = i % 15 < 4 ? 0.9f : 0.2f;
        f.features.notePulse = 0.5f;
        frames.push_back (f);
    }
    for (const auto& shot : shots)
    {
        SCOPED_TRACE (std::string (shot.preset) + " " + std::to_string (shot.w) + "x" + std::to_string (shot.h));
        const int w = shot.w, h = shot.h;
        const std::uint32_t target = gl.target (w, h, render::TextureFormat::Rgba16f);
        auto scene = sceneFactory ("ferro")();
        ParameterValues values;
        ASSERT_TRUE (values.parse (shot.preset));
        scene->applyParameters (values);
        std::string error;
        ASSERT_TRUE (scene->createGpu (device, error)) << error;
        ScriptPlayer player;
        FrameBlock frame;
        int compared = 0;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const FrameContext& c = player.step (frames[i], 1.0f / 60.0f, w, h);
            frame.fill (player.values);
            const bool shoot = i == 9 || (i >= 10 && (i - 10) % 20 == 19);
            const auto pass = [&] (const std::function<void()>& draw) {
                return tavelin::test::drawnFloats (device, target, w, h, frame.bytes(), FrameBlock::byteSize, draw);
            };
            // the scene's block of this frame, as the recording device saw it
            RecordingDevice recorder;
            std::vector<float> block;
            const auto now = pass ([&] {
                ForwardingRecorder both (device, recorder);
                scene->draw (both, c);
            });
            if (! shoot)
                continue;
            SCOPED_TRACE (i);
            ASSERT_EQ (recorder.draws.size(), 1u);
            block = RecordingDevice::blockFloats (recorder.draws[0]);
            const auto old = pass ([&] {
                render::DrawCall call;
                call.program = whole;
                call.sceneBlock = block.data();
                call.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
                device.draw (call);
            });
            ASSERT_EQ (now.size(), (size_t) (w * h * 4));
            ASSERT_EQ (old.size(), now.size());
            float most = 0.0f;
            long left = 0, lit = 0, apart = 0;
            for (size_t k = 0; k < old.size(); k += 4)
            {
                float d = 0.0f;
                for (size_t j = 0; j < 3; ++j)
                    d = std::max (d, std::fabs (now[k + j] - old[k + j]));
                most = std::max (most, d);
                apart += d > 0.5f / 255.0f ? 1 : 0;
                left += now[k + 3] == 1.0f ? 1 : 0; // the additive alpha marks the shaded pixels
                lit += old[k] + old[k + 1] + old[k + 2] > 1.0f / 255.0f ? 1 : 0;
            }
            EXPECT_LE (apart, (long) (w * h) / 2000);
            EXPECT_LT (most, 4.0f / 255.0f);
            EXPECT_GT (lit, (long) (w * h) / 20) << "the ball shows";
            if (*shot.preset == 0 && w > h)
                EXPECT_GT (left, (long) (w * h) / 6) << "the square leaves the frame's sides out";
            ++compared;
        }
        EXPECT_EQ (compared, 4);
        scene->releaseGpu (device);
        device.destroyTarget (target);
    }
}

TEST (Ferro, SilenceWithoutSpikesIsARoundBallOfTheRadius)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (640, 360));
    // 0.95 is the largest radius: the bounding sphere grows with it and never cuts the ball
    for (const float radius : { 0.72f, 0.5f, 0.95f })
    {
        SCOPED_TRACE (radius);
        auto scene = sceneWith ("ferro", ("spikes=0; radius=" + std::to_string (radius)).c_str());
        const auto p = gpu.draw (*scene, ScriptFrame {}, atPhase (2.0f), 1.0f, surfaceApart());
        // the camera at z = 3 with a focal length of 1.7 sees the sphere's edge at 1.7 tan(asin(r / 3))
        const float expected = 1.7f * radius / std::sqrt (9.0f - radius * radius) * 180.0f;
        for (const float r : silhouette (p))
            EXPECT_NEAR (r, expected, 1.5f);

        const auto canvas = recordProcessor (*scene, 640, 360, ScriptFrame {});
        const auto outline = canvas.ofKind (RecordingCanvas::polylineCall);
        ASSERT_EQ (outline.size(), 1u);
        const float g = std::min (0.24f * 640.0f, 0.28f * 360.0f) * radius / 0.72f;
        for (size_t i = 0; i < 97; ++i)
            EXPECT_NEAR (std::hypot (outline[0]->points[i * 2] - 320.0f, outline[0]->points[i * 2 + 1] - 180.0f), g,
                         1.0f);
    }
}

TEST (Ferro, SpeedZeroFreezesTheBall)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    struct Case
    {
        const char* preset;
        bool frozen;
    };
    for (const auto& c : { Case { "spikes=0.3; speed=0", true }, Case { "spikes=0.3; speed=1", false } })
    {
        SCOPED_TRACE (c.preset);
        auto scene = sceneWith ("ferro", c.preset);
        const float d = gpu.draw (*scene, ScriptFrame {}, atPhase (3.0f))
                            .maxDifference (gpu.draw (*scene, ScriptFrame {}, atPhase (7.0f)));
        auto outlineAt = [&] (float phase) {
            return recordProcessor (*scene, 320, 180, ScriptFrame {}, atPhase (phase))
                .ofKind (RecordingCanvas::polylineCall)[0]
                ->points;
        };
        if (c.frozen)
        {
            EXPECT_EQ (d, 0.0f);
            EXPECT_EQ (outlineAt (3.0f), outlineAt (7.0f));
        }
        else
        {
            EXPECT_GT (d, 0.01f);
            EXPECT_NE (outlineAt (3.0f), outlineAt (7.0f));
        }
    }
}

TEST (Ferro, DetailZeroStopsTheMarchEarly)
{
    GpuRig gpu;
    ASSERT_TRUE (gpu.open (320, 180));
    auto scene = sceneWith ("ferro", "spikes=0.4; spikeDensity=2.5; aura=0.1");
    const auto coarse = gpu.draw (*scene, busyFrame(), atPhase (1.0f), 0.0f, surfaceApart());
    const auto fine = gpu.draw (*scene, busyFrame(), atPhase (1.0f), 1.0f, surfaceApart());
    long coarseSurface = 0, fineSurface = 0, auraOnly = 0;
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x)
        {
            coarseSurface += onSurface (coarse, x, y) ? 1 : 0;
            fineSurface += onSurface (fine, x, y) ? 1 : 0;
            if (onSurface (fine, x, y) && ! onSurface (coarse, x, y) && coarse.at (x, y)[0] > 0.0f)
                ++auraOnly;
        }
    EXPECT_GT (coarseSurface, 1000);
    EXPECT_LT (coarseSurface, fineSurface);
    EXPECT_GT (auraOnly, 0) << "spike edges that 24 steps do not reach show the aura";
}

TEST (Ferro, ProcessorOutlineClosesAndIsDrawnOverTheBall)
{
    auto scene = sceneWith ("ferro", "spikes=0.4; spikeDensity=1.37; brightness=2");
    const auto canvas = recordProcessor (*scene, 640, 360, busyFrame(), [] (FrameContext& c, FrameValues&) {
        c.phase = 4.2f;
        c.macros[1] = 0.3f;
    });
    ASSERT_EQ (canvas.calls.size(), 4u);
    const auto& ball = canvas.calls[0];
    const auto& shine = canvas.calls[1];
    const auto& glow = canvas.calls[2];
    const auto& line = canvas.calls[3];
    const float g = 100.8f * (1.0f + 0.15f * 0.45f);
    ASSERT_EQ (ball.kind, RecordingCanvas::circleCall);
    EXPECT_NEAR (ball.size, 1.02f * g, 1e-3f);
    EXPECT_NEAR (ball.colour.a, (0.6f * 0.7f + 0.4f) * 0.35f * 2.0f, 1e-5f);
    ASSERT_EQ (shine.kind, RecordingCanvas::circleCall);
    EXPECT_NEAR (shine.points[0], 320.0f - 0.25f * g, 1e-3f);
    EXPECT_NEAR (shine.points[1], 180.0f - 0.3f * g, 1e-3f);
    ASSERT_EQ (glow.kind, RecordingCanvas::glowCall);
    EXPECT_EQ (glow.size, 4.0f);
    ASSERT_EQ (line.kind, RecordingCanvas::polylineCall);
    EXPECT_EQ (line.size, 1.6f);
    ASSERT_EQ (line.points.size(), 194u);
    EXPECT_EQ (line.points, glow.points);
    EXPECT_EQ (line.points[192], line.points[0]) << "point 96 is point 0";
    EXPECT_EQ (line.points[193], line.points[1]);
    float longest = 0.0f;
    for (size_t i = 0; i < 97; ++i)
        longest = std::max (longest, std::hypot (line.points[i * 2] - 320.0f, line.points[i * 2 + 1] - 180.0f));
    EXPECT_GT (longest, 1.1f * g) << "spikes stand out of the ball";
}

} // namespace
} // namespace vek::visual::v1::test
