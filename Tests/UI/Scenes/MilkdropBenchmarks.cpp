// The preset view's frame on llvmpipe, stage by stage: the GL state snapshot, projectM's frame through our
// projectM 4 library, the copy of the picture with its mip chain, and the read-back with the flash softener;
// beside projectM 3 drawing the same preset directly (no library in between, no final pass) in the same run.
// The view's copy and read-back steps are done here as the view does them, on an EGL context: the view itself
// needs a window. Run from a Release build with -DTAVELIN_BENCHMARKS=ON.
#include "Tests/Support/BuildPaths.h"
#include "Source/UI/Scenes/FlashSoftener.h"
#include "Source/UI/Scenes/GlStateSnapshot.h"
#include "Source/UI/Scenes/ProjectMLibrary.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/ProjectM3Reference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace juce::gl;
using tavelin::test::GlTestContext;

const char* const presetPath = tavelin::test::referencePresetPath;

float decodeSrgb (float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}

// One context for the run; the picture buffers and both projectM instances follow the size asked for.
struct Bench
{
    std::unique_ptr<GlTestContext> context;
    tavelin::ProjectMLibrary lib;
    projectm_handle instance = nullptr;
    std::unique_ptr<projectM> direct;
    int w = 0, h = 0, level = 0, frame = 0;
    GLuint canvasTexture = 0, canvas = 0, frameTexture = 0, frameBuffer = 0;
    tavelin::FlashSoftener softener;
    std::vector<float> readBack, luminances;
    std::string error;

    // With two projectM 3 instances alive, deleting one hung in its destructor (joining its worker thread):
    // both instances live until the process ends, and neither is deleted.
    ~Bench()
    {
        (void) direct.release();
        lib.module = nullptr; // keeps the library loaded, as the instance made by it is never destroyed
    }

    bool open()
    {
        if (context != nullptr)
            return true;
        context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        if (context == nullptr)
            return false;
        juce::gl::loadFunctions();
        if (! lib.loadProjectM (juce::File (TAVELIN_PROGRAM_DIR)))
        {
            error = lib.lastError.toStdString();
            return false;
        }
        instance = lib.projectm_create();
        if (instance == nullptr)
        {
            error = "projectm_create failed";
            return false;
        }
        lib.projectm_set_fps (instance, 60);
        lib.projectm_set_mesh_size (instance, 48, 36);
        lib.projectm_set_preset_duration (instance, 45.0);
        lib.projectm_set_soft_cut_duration (instance, 4.0);
        lib.projectm_set_hard_cut_enabled (instance, false);
        lib.projectm_set_preset_locked (instance, false);
        lib.projectm_set_beat_sensitivity (instance, 1.0f);
        bool failed = false;
        lib.projectm_set_preset_switch_failed_event_callback (
            instance, [] (const char*, const char*, void* user) { *static_cast<bool*> (user) = true; }, &failed);
        lib.projectm_load_preset_file (instance, presetPath, false);
        if (failed)
            error = "the preset could not be loaded";
        return ! failed;
    }

    void resize (int width, int height)
    {
        if (width == w && height == h)
            return;
        w = width;
        h = height;
        level = 0;
        while ((w >> level) > 32 && (w >> (level + 1)) >= 1 && (h >> (level + 1)) >= 1)
            ++level;
        for (auto* t : { &canvasTexture, &frameTexture })
            if (*t == 0)
                glGenTextures (1, t);
        for (auto* f : { &canvas, &frameBuffer })
            if (*f == 0)
                glGenFramebuffers (1, f);
        // the canvas stands for the window's frame buffer, which a context without a display does not have
        glBindTexture (GL_TEXTURE_2D, canvasTexture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindFramebuffer (GL_FRAMEBUFFER, canvas);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, canvasTexture, 0);
        glBindTexture (GL_TEXTURE_2D, frameTexture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
        glGenerateMipmap (GL_TEXTURE_2D);
        glBindFramebuffer (GL_FRAMEBUFFER, frameBuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frameTexture, 0);
        glBindTexture (GL_TEXTURE_2D, 0);
        softener.reset();

        if (direct != nullptr)
            direct->projectM_resetGL (w, h);
        else
        {
            direct = tavelin::test::makeProjectM3Reference (w, h);
        }
        // the first frames compile projectM's shaders
        for (int i = 0; i < 3; ++i)
        {
            shimFrame();
            directFrame();
        }
    }

    void shimFrame()
    {
        const auto samples = tavelin::test::referenceTone (frame++);
        lib.projectm_pcm_add_float (instance, samples.data(), (unsigned) samples.size(), PROJECTM_MONO);
        glBindFramebuffer (GL_FRAMEBUFFER, canvas);
        lib.projectm_set_window_size (instance, (size_t) w, (size_t) h);
        lib.projectm_opengl_render_frame (instance);
        glFinish();
    }

    void directFrame()
    {
        const auto samples = tavelin::test::referenceTone (frame++);
        direct->pcm()->addPCMfloat (samples.data(), (int) samples.size());
        glBindFramebuffer (GL_FRAMEBUFFER, canvas);
        direct->renderFrame();
        glFinish();
    }

    void copyAndMips()
    {
        glBindFramebuffer (GL_READ_FRAMEBUFFER, canvas);
        glBindFramebuffer (GL_DRAW_FRAMEBUFFER, frameBuffer);
        glBlitFramebuffer (0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindTexture (GL_TEXTURE_2D, frameTexture);
        glGenerateMipmap (GL_TEXTURE_2D);
        glFinish();
    }

    float readBackAndSoften()
    {
        const int cw = std::max (1, w >> level), ch = std::max (1, h >> level);
        const auto n = static_cast<size_t> (cw * ch);
        readBack.resize (n * 4);
        luminances.resize (n);
        glBindTexture (GL_TEXTURE_2D, frameTexture);
        glPixelStorei (GL_PACK_ALIGNMENT, 4);
        glGetTexImage (GL_TEXTURE_2D, level, GL_RGBA, GL_FLOAT, readBack.data());
        for (size_t i = 0; i < n; ++i)
        {
            const float* p = readBack.data() + i * 4;
            luminances[i] = 0.2126f * decodeSrgb (std::clamp (p[0], 0.0f, 1.0f))
                + 0.7152f * decodeSrgb (std::clamp (p[1], 0.0f, 1.0f))
                + 0.0722f * decodeSrgb (std::clamp (p[2], 0.0f, 1.0f));
        }
        return softener.step (luminances, 1.0 / 60.0);
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

bool prepare (benchmark::State& state)
{
    auto& b = bench();
    if (! b.open())
    {
        state.SkipWithError (b.error.c_str());
        return false;
    }
    b.resize ((int) state.range (0), (int) state.range (1));
    return true;
}

void stateSnapshot (benchmark::State& state)
{
    if (! prepare (state))
        return;
    for (auto _ : state)
    {
        tavelin::GlStateSnapshot saved;
        saved.capture();
        saved.restore();
        glFinish();
    }
}

void projectMFrameThroughOurLibrary (benchmark::State& state)
{
    if (! prepare (state))
        return;
    for (auto _ : state)
        bench().shimFrame();
}

void copyAndMips (benchmark::State& state)
{
    if (! prepare (state))
        return;
    bench().shimFrame();
    for (auto _ : state)
        bench().copyAndMips();
}

void readBackAndSoftener (benchmark::State& state)
{
    if (! prepare (state))
        return;
    bench().shimFrame();
    bench().copyAndMips();
    for (auto _ : state)
        benchmark::DoNotOptimize (bench().readBackAndSoften());
}

void wholeViewFrame (benchmark::State& state)
{
    if (! prepare (state))
        return;
    for (auto _ : state)
    {
        tavelin::GlStateSnapshot saved;
        saved.capture();
        bench().shimFrame();
        saved.restore();
        bench().copyAndMips();
        benchmark::DoNotOptimize (bench().readBackAndSoften());
    }
}

void projectM3Directly (benchmark::State& state)
{
    if (! prepare (state))
        return;
    for (auto _ : state)
        bench().directFrame();
}

void sizes (benchmark::internal::Benchmark* b)
{
    b->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (0.5);
}

BENCHMARK (stateSnapshot)->Apply (sizes);
BENCHMARK (projectMFrameThroughOurLibrary)->Apply (sizes);
BENCHMARK (copyAndMips)->Apply (sizes);
BENCHMARK (readBackAndSoftener)->Apply (sizes);
BENCHMARK (wholeViewFrame)->Apply (sizes);
BENCHMARK (projectM3Directly)->Apply (sizes);
} // namespace

BENCHMARK_MAIN();
