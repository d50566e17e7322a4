// Frame times of the built-in scenes at 1280 x 720 on llvmpipe: the GPU frame (scene block, feedback and draws,
// timed to finish()) at the lowest and the full quality row (the lowest row's render scale 0.5 draws into a 640 x 360
// target, as the engine does), and the processor frame on the engine's raster canvas;
// beside projectM 3 drawing a preset on the same EGL display in the same run. Mesa reads LP_NUM_THREADS when the
// display is set up, so run the binary once with LP_NUM_THREADS=2 and once without. Release build with
// -DTAVELIN_BENCHMARKS=ON.

#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/ProjectM3Reference.h"
#include "Tests/Visual/Scenes/BuiltIn/PatternKeys.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingCanvas.h"
#include "Tests/Visual/Scenes/BuiltIn/RecordingDevice.h"
#include "Tests/Visual/Scenes/BuiltIn/SceneShot.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Scenes/BuiltInScenes.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/SolarSystem.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalColours.glsl.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalSpirals.frag.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalSpirals.h"
#include "Visual/Scenes/BuiltIn/Kit/FullScreenScene.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;

constexpr int width = 1280, height = 720;

struct Bench
{
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    std::uint32_t target = 0;
    std::uint32_t halfTarget = 0; // the frame at render scale 0.5
    std::map<std::string, std::unique_ptr<Scene>> gpuScenes, cpuScenes;
    std::unique_ptr<projectM> reference;
    test::FrameScript script = test::tempoScript (120.0f, 600);
    test::ScriptPlayer player;
    FrameBlock block;
    size_t frame = 0;
    std::string error;

    // projectM 3 can hang in its destructor joining its worker thread: it lives until the process ends
    ~Bench()
    {
        (void) reference.release();
        for (auto& [key, scene] : gpuScenes)
            scene->releaseGpu (*device);
        if (device != nullptr)
            for (auto t : { target, halfTarget })
                if (t != 0)
                    device->destroyTarget (t);
        device.reset();
    }

    bool open()
    {
        if (context != nullptr)
            return device != nullptr;
        context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        if (context == nullptr)
            return false;
        device = render::createGlDevice (render::glLoader(), nullptr, error);
        if (device == nullptr)
            return false;
        device->createTarget (target, width, height, render::TextureFormat::Rgba16f, 1, 0);
        device->createTarget (halfTarget, width / 2, height / 2, render::TextureFormat::Rgba16f, 1, 0);
        player.context.paletteGradient = test::createPaletteGradient (*device, Palette::standard());
        if (target == 0 || halfTarget == 0)
            error = "no target";
        return target != 0 && halfTarget != 0;
    }

    Scene* gpuScene (const std::string& key)
    {
        auto& scene = gpuScenes[key];
        if (scene == nullptr)
        {
            scene = test::sceneFactory (key)();
            if (! scene->createGpu (*device, error))
                return nullptr;
        }
        return scene.get();
    }

    Scene* cpuScene (const std::string& key)
    {
        auto& scene = cpuScenes[key];
        if (scene == nullptr)
            scene = test::sceneFactory (key)();
        return scene.get();
    }

    const FrameContext& next (float renderScale, float detail, int w = width, int h = height)
    {
        const auto& f = script.frames[frame++ % script.frames.size()];
        return player.step (f, 1.0f / 60.0f, w, h, renderScale, detail);
    }

    // the engine draws a frame of the host's size times the render scale
    void gpuFrame (Scene& scene, float renderScale, float detail)
    {
        const bool half = renderScale == 0.5f;
        const int w = half ? width / 2 : width, h = half ? height / 2 : height;
        player.context.lineCount = test::fullLineCount (renderScale);
        const auto& c = next (renderScale, detail, w, h);
        pass (half ? halfTarget : target, w, h, [&] {
            scene.feedback (c);
            scene.draw (*device, c);
        });
    }

    // one pass into a target of w x h with the frame block of the player's last frame, timed to finish()
    template <class Draw>
    void pass (std::uint32_t into, int w, int h, Draw&& draw)
    {
        block.fill (player.values);
        const float clear[4] = { 0, 0, 0, 1 };
        device->saveHostState (w, h);
        device->beginPass (into, clear);
        device->uploadBlock (block.bytes(), FrameBlock::byteSize);
        draw();
        device->restoreHostState();
        device->finish();
    }

    bool openReference()
    {
        if (reference != nullptr)
            return true;
        reference = tavelin::test::makeProjectM3Reference (width, height);
        for (int i = 0; i < 3; ++i)
            referenceFrame();
        return true;
    }

    void referenceFrame()
    {
        std::vector<float> samples (800);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (frame % 30 < 6 ? 0.8f : 0.2f) * std::sin ((float) (frame * 800 + i) * 0.05f);
        ++frame;
        reference->pcm()->addPCMfloat (samples.data(), (int) samples.size());
        const float clear[4] = { 0, 0, 0, 1 };
        device->saveHostState (width, height);
        device->beginPass (target, clear); // projectM draws into the bound frame buffer
        reference->renderFrame();
        device->restoreHostState();
        device->finish();
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void gpuFrame (benchmark::State& state, std::string key, float renderScale, float detail)
{
    auto& b = bench();
    if (! b.open())
        return state.SkipWithError (b.error.c_str());
    auto* scene = b.gpuScene (key);
    if (scene == nullptr)
        return state.SkipWithError (b.error.c_str());
    for (int i = 0; i < 5; ++i)
        b.gpuFrame (*scene, renderScale, detail);
    for (auto _ : state)
        b.gpuFrame (*scene, renderScale, detail);
}

void processorFrame (benchmark::State& state, std::string key)
{
    auto& b = bench();
    auto* scene = b.cpuScene (key);
    RasterCanvas canvas (width, height);
    const DrawArea area { 0, 0, (float) width, (float) height };
    for (auto _ : state)
    {
        b.player.context.lineCount = 24; // the engine's processor frame
        const auto& c = b.next (1.0f, 1.0f);
        canvas.fill ({ 0, 0, (float) width, (float) height }, { c.palette[0], c.palette[1], c.palette[2], 1.0f }, false);
        scene->drawCpu (canvas, area, c);
        benchmark::DoNotOptimize (canvas.picture().data());
    }
}

// the simulation alone: the processor frame on a canvas that draws nothing, so the step and the projection are
// what is timed (the scene steps on every drawing call)
void processorStep (benchmark::State& state, std::string key)
{
    auto& b = bench();
    auto scene = test::sceneFactory (key)();
    test::RecordingCanvas canvas (width, height);
    canvas.keepCalls = false;
    const DrawArea area { 0, 0, (float) width, (float) height };
    for (auto _ : state)
    {
        scene->drawCpu (canvas, area, b.next (1.0f, 1.0f));
        benchmark::DoNotOptimize (canvas.counts.data());
    }
}

// compile and link of a scene's programs on a fresh device each time, so no live or retired program is reused;
// run with MESA_SHADER_CACHE_DISABLE=true so Mesa's own disk cache does not serve them either
void createPrograms (benchmark::State& state, std::string key)
{
    auto& b = bench();
    if (! b.open())
        return state.SkipWithError (b.error.c_str());
    for (auto _ : state)
    {
        std::string error;
        auto device = render::createGlDevice (render::glLoader(), nullptr, error);
        if (device == nullptr)
            return state.SkipWithError (error.c_str());
        auto scene = test::sceneFactory (key)();
        const auto start = std::chrono::steady_clock::now();
        const bool made = scene->createGpu (*device, error);
        device->finish();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (took.count());
        scene->releaseGpu (*device);
        if (! made)
            return state.SkipWithError (error.c_str());
    }
}

// The Solar System tour's passes one at a time, each program's share of the frame: a twin of the scene on a
// recording device gives each frame's block, and only the passes of the one program are drawn from it.
void solarPass (benchmark::State& state, int program)
{
    auto& b = bench();
    if (! b.open())
        return state.SkipWithError (b.error.c_str());
    static vek::visual::v1::scenes::SolarPicture picture;
    static bool made = picture.create (*b.device, b.error);
    if (! made)
        return state.SkipWithError (b.error.c_str());
    auto twin = test::sceneFactory ("solar_system")();
    test::RecordingDevice recorder;
    std::string error;
    twin->createGpu (recorder, error);
    auto frame = [&] {
        const auto& c = b.next (1.0f, 1.0f);
        recorder.draws.clear();
        twin->draw (recorder, c);
        const auto block = test::RecordingDevice::blockFloats (recorder.draws.front());
        b.pass (b.target, width, height, [&] { picture.draw (*b.device, block.data(), 1u << program); });
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    twin->releaseGpu (recorder);
}

// Fractal Spirals at its deepest zoom, the block written by hand: "depth" at its maximum, on the first target,
// where the iteration limit and the pixels that run it all the way are the most a frame of the class costs
void spiralsDeepest (benchmark::State& state, float renderScale)
{
    auto& b = bench();
    if (! b.open())
        return state.SkipWithError (b.error.c_str());
    const std::string text = std::string (test::glsl::FractalColours_glsl) + test::glsl::FractalSpirals_frag;
    std::uint32_t program = 0;
    if (! scenes::makeFullScreenProgram (*b.device, "fr_fractal_spirals", text.c_str(), 1, program, b.error))
        return state.SkipWithError (b.error.c_str());
    const double radius = 1.5 * std::pow (10.0, -3.5);
    const float block[12] = { -0.743643887f, 0.131825904f, (float) radius, 0.3f, 0.2f, 0.5f, 0.4f, 1.0f,
                              1.0f, 1.0f, 0.0f, scenes::fractalSpiralsLimit (radius) };
    const bool half = renderScale == 0.5f;
    const int w = half ? width / 2 : width, h = half ? height / 2 : height;
    auto frame = [&] {
        b.next (renderScale, 1.0f, w, h);
        b.pass (half ? b.halfTarget : b.target, w, h,
                [&] { scenes::drawFullScreen (*b.device, program, block, (std::uint32_t) sizeof (block)); });
    };
    for (int i = 0; i < 3; ++i)
        frame();
    for (auto _ : state)
        frame();
    b.device->destroyProgram (program);
}

void projectM3Reference (benchmark::State& state)
{
    auto& b = bench();
    if (! b.open() || ! b.openReference())
        return state.SkipWithError (b.error.c_str());
    for (auto _ : state)
        b.referenceFrame();
}

// Full-size pictures to the test music of a class, its base key and every variant, wide and tall, GPU and processor:
// 6 s in, 0.3 s and 3 s after the drop, into the review folder for a person to look at. Run once; each shot makes its
// own GL context, so these rows come last.
void musicShots (benchmark::State& state, std::string key)
{
    static const test::FrameScript script = test::analysedMusic();
    const int drop = script.dropFrame(), fps = (int) script.fps;
    SceneRegistry registry;
    registerBuiltInScenes (registry);
    for (auto _ : state)
        for (const auto& entry : registry.allEntries())
        {
            const auto& d = entry.descriptor;
            if (d.key != key && d.variantOf != key)
                continue;
            for (const auto& [w, h, orientation] : { std::tuple { 1280, 720, "wide" }, std::tuple { 720, 1280, "tall" } })
            {
                test::ShotOptions options;
                options.key = key;
                options.preset = d.presets;
                options.palette = d.palette;
                options.width = w;
                options.height = h;
                options.engine = false;
                std::vector<test::ShotFiles> files;
                std::string error;
                if (! test::sceneShot (script, { 6 * fps, drop + (int) (0.3 * fps), drop + 3 * fps }, options,
                                       d.key + "_full_" + orientation, files, error))
                    return state.SkipWithError (error.c_str());
                for (const auto& f : files)
                    std::cerr << f.drawAlone.getFullPathName() << "\n" << f.processor.getFullPathName() << "\n";
            }
        }
}


int registerAll()
{
    for (const auto& key : test::builtInKeys())
    {
        benchmark::RegisterBenchmark ((key + "/gpu_1280x720/quality_0.5_0.45").c_str(), gpuFrame, key, 0.5f, 0.45f)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (1.0);
        benchmark::RegisterBenchmark ((key + "/gpu_1280x720/quality_1_1").c_str(), gpuFrame, key, 1.0f, 1.0f)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (1.0);
        benchmark::RegisterBenchmark ((key + "/processor_1280x720").c_str(), processorFrame, key)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (1.0);
        benchmark::RegisterBenchmark ((key + "/compile_link").c_str(), createPrograms, key)
            ->Unit (benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations (3);
    }
    for (const char* key : { "sparks", "attractor" })
        benchmark::RegisterBenchmark ((std::string (key) + "/processor_step").c_str(), processorStep, std::string (key))
            ->Unit (benchmark::kMicrosecond)
            ->UseRealTime()
            ->MinTime (1.0);
    for (int i = 0; i < scenes::SolarPicture::programCount; ++i)
        benchmark::RegisterBenchmark ((std::string ("solar_system/pass/") + scenes::SolarPicture::programName (i)).c_str(),
                                      solarPass, i)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (1.0);
    for (const float scale : { 0.5f, 1.0f })
        benchmark::RegisterBenchmark (scale == 0.5f ? "fractal_spirals/deepest/gpu_1280x720/render_scale_0.5"
                                                    : "fractal_spirals/deepest/gpu_1280x720/render_scale_1",
                                      spiralsDeepest, scale)
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime (1.0);
    benchmark::RegisterBenchmark ("projectM3/gpu_1280x720", projectM3Reference)
        ->Unit (benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime (1.0);
    // the full-size music shots of the classes on the shared pattern
    for (const char* key : test::patternSceneKeys)
        benchmark::RegisterBenchmark ((std::string (key) + "/shots").c_str(), musicShots, std::string (key))
            ->Unit (benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations (1);
    return 0;
}

const int registered = registerAll();
} // namespace

BENCHMARK_MAIN();
