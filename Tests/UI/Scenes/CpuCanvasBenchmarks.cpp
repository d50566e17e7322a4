// One processor frame of the engine object at 640 x 360: five rings, 100 glowing polylines, flash limiter on,
// on the engine's raster canvas beside the framework-image canvas the visual view uses.
// Run from a Release build: build-rel/Tests/UI/Scenes/bench_cpu_canvas
#include "Source/UI/Scenes/JuceCpuCanvas.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Surface/VisualSurface.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace vek::visual::v1
{
namespace
{
// Has work only in drawCpu; the other overrides are stubs that satisfy the Scene interface. It
// keeps no state, so a picture depends on the area and frame.time alone.
class RingsAndLines final : public Scene
{
public:
    bool createGpu (render::RenderDevice&, std::string&) override { return true; }
    void releaseGpu (render::RenderDevice&) override {}
    void draw (render::RenderDevice&, const FrameContext&) override {}
    void describeParameters (std::vector<SceneParameter>&) override {}
    void applyParameters (const ParameterValues&) override {}

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float cx = area.width / 2, cy = area.height / 2;
        // The radii run from 30 to 150, inside the half height of 180.
        for (int r = 0; r < 5; ++r)
            canvas.circle (cx, cy, 30.0f + 30.0f * (float) r, { 0.2f, 0.5f, 1.0f, 0.8f }, false, 3.0f, true);

        float points[32];
        for (int line = 0; line < 100; ++line)
        {
            for (int i = 0; i < 16; ++i)
            {
                // Dividing by 15 and not 16 puts the last point at t = 1, on the right edge.
                const float t = (float) i / 15.0f;
                points[2 * i] = t * area.width;
                // The swing grows from 10 for the first line to 109 for the last, so the waves
                // stay inside the picture height.
                points[2 * i + 1] = cy + std::sin (t * 6.0f + (float) line * 0.3f + frame.time) * (float) (line + 10);
            }
            canvas.glow (points, 16, 2.0f, { 1.0f, 0.6f, 0.2f, 0.7f });
        }
    }
};

// Gives both benchmarks the same scene and settings, so their times differ by the canvas. The
// registry ends with this function; the surface is made from a snapshot of it.
VisualSurface makeSurface()
{
    SceneRegistry registry;
    SceneDescriptor d;
    d.key = "galaxy";
    registry.add (d, [] { return std::make_unique<RingsAndLines>(); });
    auto s = VisualSurface::create (registry.snapshot(), {}, {});
    s.setRenderMode (1);
    s.setFlashLimiter (true);
    return s;
}

void rasterCanvas (benchmark::State& state)
{
    auto surface = makeSurface();
    RasterCanvas canvas (640, 360);
    FrameResult result;
    double now = 0.0;
    for (auto _ : state)
    {
        // The time moves on before the call, so the first frame is at 1/60 s and the waves differ
        // from frame to frame.
        surface.drawCpu (result, canvas, 1.0f / 60.0f, now += 1.0 / 60.0);
        // Marks the pixels as used, so the optimizer cannot treat the drawing as dead work.
        benchmark::DoNotOptimize (canvas.picture().data());
    }
}

void frameworkCanvas (benchmark::State& state)
{
    auto surface = makeSurface();
    JuceCpuCanvas canvas;
    FrameResult result;
    double now = 0.0;
    for (auto _ : state)
    {
        // Sits inside the timed loop, so its cost counts in each frame, while the raster canvas
        // gets its size once before timing.
        canvas.begin (640, 360);
        surface.drawCpu (result, canvas, 1.0f / 60.0f, now += 1.0 / 60.0);
        benchmark::DoNotOptimize (canvas.image().getWidth());
    }
}

BENCHMARK (rasterCanvas)->Unit (benchmark::kMillisecond);
BENCHMARK (frameworkCanvas)->Unit (benchmark::kMillisecond);
} // namespace
} // namespace vek::visual::v1

BENCHMARK_MAIN();
