// The post chain's cost per frame (run and present) on the test context's OpenGL, at 1280x720 and 1920x1080 for
// each bloom quality, beside a single copy pass of the same size: the floor any full-screen pass costs; and the
// chain's frame at 1280x720 with the look most scenes have, split by pass.

#include "Tests/Support/GlTestContext.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Post/PostChain.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;

// Shared by all the benchmarks here. Members are destroyed in reverse order, so the context is
// still there when the device goes.
struct Gpu
{
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    PostChain chain;
    bool ready = false;
};

// Sets everything up on first use and hands the same objects to later benchmarks. A failed setup
// is tried again at the next call, so callers must check ready before they touch the device.
Gpu& gpu()
{
    static Gpu g;
    if (! g.ready)
    {
        std::string error;
        g.context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        if (g.context != nullptr)
            g.device = render::createGlDevice (render::glLoader(), nullptr, error);
        // The chain is built only if there is a device, and error keeps the message of the step
        // that failed.
        g.ready = g.device != nullptr && g.chain.createPrograms (*g.device, error);
        if (! g.ready)
            std::fprintf (stderr, "no GPU: %s\n", error.c_str());
    }
    return g;
}

/** A bright moving-free test picture in linear light, 16-bit float. */
std::uint32_t makePicture (render::RenderDevice& device, int w, int h)
{
    // Red waves between 0 and 2, green rises down the rows to just under 1.5, and blue alternates
    // between 0.1 and 4 in squares of 64 pixels. Many values exceed 1, which is why the texture is
    // float. The caller destroys it.
    std::vector<float> rgba (static_cast<size_t> (w) * static_cast<size_t> (h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            float* p = rgba.data() + (static_cast<size_t> (y) * static_cast<size_t> (w) + static_cast<size_t> (x)) * 4;
            p[0] = 2.0f * (0.5f + 0.5f * std::sin (static_cast<float> (x) * 0.05f));
            p[1] = 1.5f * static_cast<float> (y) / static_cast<float> (h);
            p[2] = ((x / 64 + y / 64) % 2) != 0 ? 4.0f : 0.1f;
            p[3] = 1.0f;
        }
    std::uint32_t texture = 0;
    device.createTexture (texture, w, h, render::TextureFormat::Rgba16f, 1, 0, rgba.data());
    return texture;
}

/** range: width, height, bloom quality. */
void runAndPresent (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    const int w = static_cast<int> (state.range (0)), h = static_cast<int> (state.range (1));
    auto& device = *g.device;
    // Targets, picture and output are made before the loop, so their cost stays out of the
    // measured time.
    g.chain.prepareTargets (device, w, h, static_cast<int> (state.range (2)), true);
    const auto picture = makePicture (device, w, h);
    std::uint32_t output = 0;
    device.createTarget (output, w, h, render::TextureFormat::Rgba8, 1, 0);
    FrameValues values;
    values.width = w;
    values.height = h;
    FrameBlock block;
    PostSettings s;
    s.scenePicture = picture;
    s.bloomStrength = 0.6f;
    s.ghosts = s.halo = s.streaks = s.star = 0.3f;
    s.limiterActive = s.sameSize = 1;
    s.limiterStep = 0.005f;
    std::uint64_t frame = 0;
    for (auto _ : state)
    {
        // A new serial each time, so every iteration uploads the block of a new frame.
        values.frameSerial = frame++;
        block.fill (values);
        device.saveHostState (w, h);
        device.uploadBlock (block.bytes(), FrameBlock::byteSize);
        g.chain.run (device, s);
        g.chain.present (device, w, h, output);
        device.restoreHostState();
        // Waits for the GPU inside the iteration. Without it the loop would mostly measure how
        // fast commands are queued.
        device.finish();
    }
    device.destroyTarget (output);
    device.destroyTexture (picture);
    // Frees the targets of this size and quality. The programs stay in the shared chain for the
    // next benchmark.
    g.chain.releaseTargets (device);
}

/** range: width, height. One "post_copy" pass of the same size. */
void copyFloor (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    const int w = static_cast<int> (state.range (0)), h = static_cast<int> (state.range (1));
    auto& device = *g.device;
    const auto picture = makePicture (device, w, h);
    std::uint32_t output = 0;
    device.createTarget (output, w, h, render::TextureFormat::Rgba8, 1, 0);
    for (auto _ : state)
    {
        device.saveHostState (w, h);
        // Takes its source and destination directly, so this benchmark prepares no chain targets
        // and uploads no frame block.
        g.chain.copy (device, picture, output);
        device.restoreHostState();
        device.finish();
    }
    device.destroyTarget (output);
    device.destroyTexture (picture);
}

/** Waits for the device around every draw and adds its time to the pass its program belongs to. */
class PassTimer : public vek::visual::v1::test::ForwardingDevice
{
public:
    // The order must match names below, since a pass is the index into both names and ms. The last
    // entry is not a pass but the size of those arrays.
    enum Pass { down, up, composite, stats, limiter, final, count };
    static constexpr const char* names[count] = { "down_ms", "up_ms", "composite_ms", "stats_ms", "limiter_ms",
                                                  "final_ms" };

    PassTimer (render::RenderDevice& wrapped, const PostChain& c) : ForwardingDevice (wrapped), chain (c) {}

    void draw (const render::DrawCall& call) override
    {
        // Drains earlier work first, so that the time covers this draw alone. The second wait
        // makes it include the GPU's work. Because of these waits the passes cannot overlap, and
        // their sum may exceed the time of an ordinary frame.
        inner.finish();
        const auto start = std::chrono::steady_clock::now();
        inner.draw (call);
        inner.finish();
        const int pass = passOf (call.program);
        if (pass >= 0)
            ms[(size_t) pass] += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    std::array<double, count> ms {};

private:
    // Looks the program up among the chain's own and returns the group it is timed under, or -1
    // for a foreign program, whose draw is then left out of the counters.
    int passOf (std::uint32_t program) const
    {
        for (int i = 0; i < postProgramCount; ++i)
            if (chain.program (i) == program)
                switch (i)
                {
                    case postDown: case postDownPlain: case postDownThreshold: case postDownSteady: return down;
                    case postUp: return up;
                    case postStats: case postStatsSampled: return stats;
                    case postLimiter: return limiter;
                    case postFinal: case postFinalPlain: case postPresent: case postCopy: return final;
                    // A chain program without a case of its own is counted as composite, so a new
                    // one needs a case here if it belongs elsewhere.
                    default: return composite;
                }
        return -1;
    }

    // A reference, so the chain must outlive the timer.
    const PostChain& chain;
};

/** range: limiter on. A frame of the look most scenes have (bloom, aberration, vibrance, no lens effects) drawn
    into an output of its size, as the engine does, with each pass's time as a counter. */
void passes (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    constexpr int w = 1280, h = 720;
    auto& device = *g.device;
    g.chain.prepareTargets (device, w, h, 2, true);
    const auto picture = makePicture (device, w, h);
    std::uint32_t output = 0;
    device.createTarget (output, w, h, render::TextureFormat::Rgba8, 1, 0);
    FrameValues values;
    values.width = w;
    values.height = h;
    FrameBlock block;
    PostSettings s;
    s.scenePicture = picture;
    s.bloomStrength = 0.6f;
    s.aberration = 0.0015f;
    s.vibrance = 0.7f;
    s.huePreserve = 0.75f;
    s.limiterActive = static_cast<std::uint8_t> (state.range (0));
    s.sameSize = 1;
    s.limiterStep = 0.005f;
    // Frames go through the timer, while setup and cleanup use the device directly.
    PassTimer timer (device, g.chain);
    std::uint64_t frame = 0;
    const auto frameOnce = [&] {
        values.frameSerial = frame++;
        block.fill (values);
        timer.saveHostState (w, h);
        timer.uploadBlock (block.bytes(), FrameBlock::byteSize);
        g.chain.runInto (timer, s, w, h, output);
        timer.restoreHostState();
        timer.finish();
    };
    // the driver compiles each program at its first draw: those frames are left out
    for (int i = 0; i < 3; ++i)
        frameOnce();
    // Drops the times of the warm-up frames, which would otherwise be averaged into the counters.
    timer.ms = {};
    for (auto _ : state)
        frameOnce();
    // Turns totals into milliseconds per frame: 3000 ms over 600 frames is 5. The minimum of 1
    // guards the division.
    const double n = std::max<double> (1.0, (double) state.iterations());
    for (int p = 0; p < PassTimer::count; ++p)
        state.counters[PassTimer::names[p]] = timer.ms[(size_t) p] / n;
    device.destroyTarget (output);
    device.destroyTexture (picture);
    g.chain.releaseTargets (device);
}

// Wall-clock time is used because the thread spends much of a frame waiting for the GPU, which CPU
// time may not show.
BENCHMARK (passes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (copyFloor)->Args ({ 1280, 720 })->Args ({ 1920, 1080 })->Unit (benchmark::kMillisecond)->UseRealTime();
// Two products of three runs each keep width and height paired. A single product over both sizes
// would also run 1280 x 1080 and 1920 x 720.
BENCHMARK (runAndPresent)
    ->ArgsProduct ({ { 1280 }, { 720 }, { 0, 1, 2 } })
    ->ArgsProduct ({ { 1920 }, { 1080 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
} // namespace

BENCHMARK_MAIN();
