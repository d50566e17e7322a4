// GPU frames of an engine object on llvmpipe beside projectM 3 drawing a stock preset into a framebuffer of the
// same size, on the same kind of EGL context, fed the same audio, in one run. Run from a Release build with
// -DTAVELIN_BENCHMARKS=ON; run it again with LP_NUM_THREADS=2 for the two-thread figures.
#include "GpuTestDevices.h"
#include "ReferenceBench.h"

#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/ProjectM3Reference.h"
#include "Tests/Visual/Scenes/RecordingScene.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"
#include "Visual/Engine/Surface/VisualSurface.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;
using test::ReferenceBench;
using test::referenceBench;
using Clock = std::chrono::steady_clock;


/** The reference scene: six octaves of fractal noise through the palette, with trails. */
class FbmScene : public test::RecordingScene
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        render::ProgramDesc desc;
        desc.name = "bench_fbm";
        desc.kits = 2;
        desc.fragment = "in vec2 vUv;\n"
                        "void main() {\n"
                        "    vec2 p = vUv * vec2(vek_Res.x / vek_Res.y, 1.0) * 3.0 + vec2(vek_Time.x * 0.1, 0.0);\n"
                        "    float n = vek_fbm2(p, 6) * 0.5 + 0.5;\n"
                        "    vek_FragColor = vec4(vek_palette(n) * (0.6 + 0.8 * vek_Level.x), 0.35);\n"
                        "}\n";
        return device.createProgram (desc, program, error);
    }
    void releaseGpu (render::RenderDevice& device) override
    {
        device.destroyProgram (program);
        program = 0;
    }
    FeedbackHint feedback (const FrameContext&) override
    {
        FeedbackHint h;
        h.decay = 0.92f;
        h.zoom = 1.01f;
        return h;
    }
    void draw (render::RenderDevice& device, const FrameContext&) override
    {
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::alpha;
        device.draw (call);
    }
    std::uint32_t program = 0;
};

/** Times the frame's stages: the scenes up to the first bloom pass, the post chain up to the presentation, and
    the presentation. It waits for the GPU at each mark, so the stage times add up to a little more than a frame. */
class StageTimer : public test::CountingDevice
{
public:
    StageTimer (render::RenderDevice& wrapped, int bloomWidth) : CountingDevice (wrapped), inner (wrapped), bloom (bloomWidth) {}

    void beginTiming() override
    {
        inner.finish();
        start = Clock::now();
        stage = 0;
        CountingDevice::beginTiming();
    }
    void beginPass (std::uint32_t target, const float* clear) override
    {
        if (perPass)
        {
            inner.finish();
            const auto now = Clock::now();
            if (passIndex > 0 && passIndex <= (int) passMs.size())
                passMs[(size_t) passIndex - 1] += std::chrono::duration<double, std::milli> (now - passStart).count();
            passStart = now;
            if (passIndex < (int) passSize.size())
            {
                int pw = 0, ph = 0;
                if (target == render::HostTarget)
                    pw = ph = -1;
                else
                    inner.targetSize (target, pw, ph);
                passSize[(size_t) passIndex] = { pw, ph };
            }
            ++passIndex;
        }
        int w = 0, h = 0;
        if (stage == 0 && target != render::HostTarget && inner.targetSize (target, w, h) && w == bloom)
            mark (scene, 1);
        else if (stage == 1 && target == render::HostTarget)
            mark (post, 2);
        CountingDevice::beginPass (target, clear);
    }
    void endTiming() override
    {
        if (perPass && passIndex > 0 && passIndex <= (int) passMs.size())
        {
            inner.finish();
            passMs[(size_t) passIndex - 1] += std::chrono::duration<double, std::milli> (Clock::now() - passStart).count();
        }
        passIndex = 0;
        if (stage == 2)
            mark (present, 3);
        CountingDevice::endTiming();
    }

    double scene = 0, post = 0, present = 0;
    int frames = 0;
    // with TAVELIN_BENCH_PASSES set: the time from each pass's start to the next one's, in the frame's order
    bool perPass = std::getenv ("TAVELIN_BENCH_PASSES") != nullptr;
    std::array<double, 64> passMs {};
    std::array<std::array<int, 2>, 64> passSize {}; // -1 x -1 for the host

    int passIndex = 0;
    Clock::time_point passStart;

private:
    void mark (double& sum, int next)
    {
        inner.finish();
        const auto now = Clock::now();
        sum += std::chrono::duration<double, std::milli> (now - start).count();
        start = now;
        stage = next;
        if (next == 3)
            ++frames;
    }

    render::RenderDevice& inner;
    int bloom;
    Clock::time_point start;
    int stage = 3;
};

ReferenceBench& bench()
{
    return referenceBench();
}

std::shared_ptr<const RegistrySnapshot> fbmRegistry()
{
    SceneRegistry registry;
    for (const char* key : { "galaxy", "particles" })
    {
        SceneDescriptor d;
        d.key = key;
        d.name = key;
        d.collection = "core";
        registry.add (d, [] { return std::make_unique<FbmScene>(); });
    }
    return registry.snapshot();
}

struct SurfaceRun
{
    VisualSurface surface;
    int channel = -1;

    SurfaceRun (ReferenceBench& b, const SurfaceOptions& options)
        : surface (VisualSurface::create (fbmRegistry(), b.hub->inputsFor (channel = b.hub->claimChannel (4)), options))
    {
        surface.setQualityMode (2);
        surface.attach();
    }
    ~SurfaceRun()
    {
        surface.releaseGpu (*bench().device);
        surface.detach();
        bench().hub->releaseChannel (channel);
    }
};

void surfaceFrames (benchmark::State& state)
{
    auto& b = bench();
    const int w = (int) state.range (0), h = (int) state.range (1);
    if (! b.open (w, h))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    SurfaceOptions options;
    options.offline = 1;
    SurfaceRun run (b, options);
    if (state.range (2) == 0) // eight-bit targets: llvmpipe has no fast path for half floats
    {
        auto profile = std::make_shared<CapabilityProfile> (CapabilityProfile::full());
        profile->floatTargets = false;
        run.surface.setCapabilities (profile);
    }
    StageTimer timer (*b.device, w / 2);
    double t = 0.0;
    FrameResult result;
    for (int i = 0; i < 10; ++i) // programs, targets and the first trails
    {
        b.audio();
        b.bindHost();
        run.surface.renderFrame (result, timer, w, h, 1.0f, 1.0f / 60.0f, t += 1.0 / 60.0);
        b.device->restoreHostState();
    }
    b.device->finish();
    const int made = timer.made;
    timer.scene = timer.post = timer.present = 0;
    timer.frames = 0;

    for (auto _ : state)
    {
        b.audio();
        b.bindHost();
        run.surface.renderFrame (result, timer, w, h, 1.0f, 1.0f / 60.0f, t += 1.0 / 60.0);
        b.device->restoreHostState();
        b.device->finish();
    }
    const double n = std::max (1, timer.frames);
    if (timer.perPass)
        for (size_t i = 0; i < timer.passMs.size() && timer.passMs[i] > 0.0; ++i)
            std::fprintf (stderr, "pass %zu (%dx%d): %.2f ms\n", i, timer.passSize[i][0], timer.passSize[i][1],
                          timer.passMs[i] / n);
    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["scene_ms"] = timer.scene / n;
    state.counters["post_ms"] = timer.post / n;
    state.counters["present_ms"] = timer.present / n;
    state.counters["scale"] = result.renderScale;
    state.counters["made_in_steady_frames"] = timer.made - made;
    if (result.drawn != 1)
        state.SkipWithError ("the surface did not draw");
}

void projectM3Frames (benchmark::State& state)
{
    auto& b = bench();
    if (! b.open ((int) state.range (0), (int) state.range (1)))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    const auto frameOnce = [&b] {
        const auto samples = b.audio();
        b.milkdrop->pcm()->addPCMfloat (samples.data(), (int) samples.size());
        b.bindHost();
        b.milkdrop->renderFrame();
        b.device->restoreHostState();
        b.device->finish();
    };
    for (int i = 0; i < 5; ++i) // shaders
        frameOnce();
    for (auto _ : state)
        frameOnce();
    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// Where a live surface settles under the governor with the default 4 ms budget: frames run until the scale has
// held for 600 frames (at most 20,000 frames), reporting the frames that took and the scale and GPU time it settled
// at. A step down waits 30 measurements of 15 frames, so from 1 to the 0.5 floor takes about 1,400 frames.
void governedScale (benchmark::State& state)
{
    auto& b = bench();
    const int w = (int) state.range (0), h = (int) state.range (1);
    if (! b.open (w, h))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    constexpr int held = 600, most = 20000;
    SurfaceOptions options;
    options.gpuBudgetMs = 4.0f;
    SurfaceRun run (b, options);
    double t = 0.0;
    FrameResult result;
    int frames = 0, lastChange = 0, changes = 0;
    float scale = -1.0f;
    for (auto _ : state)
    {
        for (frames = 0; frames < most && frames - lastChange < held; ++frames)
        {
            b.audio();
            b.bindHost();
            run.surface.renderFrame (result, *b.device, w, h, 1.0f, 1.0f / 60.0f, t += 1.0 / 60.0);
            b.device->restoreHostState();
            if (result.renderScale != scale)
            {
                changes += scale >= 0.0f ? 1 : 0;
                scale = result.renderScale;
                lastChange = frames;
            }
        }
        b.device->finish();
    }
    if (frames - lastChange < held)
        state.SkipWithError ("the scale did not hold for 600 frames within 20,000");
    state.counters["frames"] = frames;
    state.counters["settled_after"] = lastChange;
    state.counters["steps"] = changes;
    state.counters["scale"] = result.renderScale;
    state.counters["gpu_ms"] = result.gpuMs;
    state.counters["target_w"] = result.width;
}

BENCHMARK (surfaceFrames)->Args ({ 1280, 720, 1 })->Args ({ 1280, 720, 0 })->Args ({ 320, 180, 1 })->Unit (benchmark::kMillisecond)->MinTime (5.0)->UseRealTime();
BENCHMARK (projectM3Frames)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond)->MinTime (5.0)->UseRealTime();
BENCHMARK (governedScale)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond)->Iterations (1);

} // namespace

BENCHMARK_MAIN();
