// Offline export frames at 1280 x 720 on llvmpipe, per frame: the whole render (scene, compose, NV12, read-back)
// at supersample 1 and 2, the compose + NV12 + read-back passes alone, and beside them the reference, the same
// scene's plain VisualSurface::renderFrame into a target of the same size, in the same run; and the NV12 pass alone
// at 1920 x 1080, one draw over the whole target beside the luma and chroma rows drawn apart. Run from a Release
// build with -DTAVELIN_BENCHMARKS=ON.
#include "Tests/Support/GlTestContext.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Export/ExportRenderer.h"
#include "Visual/Engine/Export/Nv12Conversion.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/BuiltInSnapshot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;

// Shared by the export, the plain render and the compose benchmark, so that their times per frame
// can be set side by side.
constexpr int width = 1280, height = 720;

// The GL context and the device on top of it. Members are destroyed in reverse order, so the
// device goes while its context still exists; swapping the two declarations would break that.
struct Gl
{
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    // Opens on first use and returns at once after that. A failed attempt leaves the device null,
    // so the next benchmark tries again; the error text is dropped and only the result reported.
    bool open()
    {
        if (device != nullptr)
            return true;
        std::string error;
        context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        if (context != nullptr)
            device = render::createGlDevice (render::glLoader(), nullptr, error);
        return device != nullptr;
    }
};

// One instance for the whole run, built on the first call. Because the device outlives each
// benchmark, every benchmark has to free the textures, targets and programs it created.
Gl& gl()
{
    static Gl g;
    return g;
}

const std::shared_ptr<const RegistrySnapshot>& builtIns()
{
    static const auto snapshot = builtInSceneSnapshot();
    return snapshot;
}

// A stereo sine computed from the absolute sample position, so consecutive reads join without a
// step. It checks no bounds and cannot fail, and read() fills exactly the two channels that
// numChannels() reports.
class SineReader final : public AudioReader
{
public:
    explicit SineReader (std::int64_t length) : length (length) {}
    double sampleRate() const override { return 48000.0; }
    int numChannels() const override { return 2; }
    std::int64_t lengthInSamples() const override { return length; }
    bool isLive() const override { return false; }
    bool read (std::int64_t start, int count, float* const* out) override
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                out[c][i] = 0.3f * (float) std::sin (0.03 * (double) (start + i));
        return true;
    }

private:
    std::int64_t length;
};

// one iteration is one render of 30 frames; the counter gives seconds per frame
void exportFrames (benchmark::State& state)
{
    if (! gl().open())
    {
        state.SkipWithError ("no EGL context");
        return;
    }
    // The second argument picks the path: without a device the renderer works on the processor.
    const bool onGpu = state.range (1) != 0;
    ExportRequest request;
    request.width = width;
    request.height = height;
    request.frameRateNum = 30;
    request.supersample = (int) state.range (0);
    // One second of sound, which at 30 frames per second gives the 30 frames of an iteration.
    SineReader reader (48000);
    // Built before the loop, so its construction is not timed; whatever a render call sets up for
    // itself is.
    ExportRenderer renderer (builtIns());
    std::int64_t frames = 0;
    for (auto _ : state)
    {
        const auto result = renderer.renderExportFrames (onGpu ? gl().device.get() : nullptr, reader, request, {});
        if (result.code != ExportRenderCode::ok)
        {
            // After SkipWithError the loop has to be left by hand, so one failed export ends the
            // benchmark with its message and no counter.
            state.SkipWithError (result.message.c_str());
            return;
        }
        frames += result.framesDelivered;
    }
    // The rate flag divides the frames by the elapsed time and the invert flag turns the result
    // over: 300 frames in 6 s are 50 per second, shown as 0.02 s per frame.
    state.counters["s_per_frame"] =
        benchmark::Counter ((double) frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// the reference: the same scene's frames through plain renderFrame into a target, nothing read back
void plainRenderFrame (benchmark::State& state)
{
    if (! gl().open())
    {
        state.SkipWithError ("no EGL context");
        return;
    }
    auto& device = *gl().device;
    // The inputs below are plain pointers into this channel, so it is declared before the surface
    // and outlives it.
    auto channel = FeatureHub::createOffline();
    FeatureInputs inputs;
    inputs.frames = &channel->channel.frames;
    inputs.playedHistory = &channel->channel.playedHistory;
    inputs.timeline = &channel->channel.timeline;
    SurfaceOptions options;
    options.offline = 1;
    options.useCallerTime = 1;
    auto surface = VisualSurface::create (builtIns(), inputs, options);
    SceneTransition cut;
    // A transition of zero seconds, so that no change of scene runs on into the measured frames.
    cut.seconds = 0.0f;
    surface.setScene ("galaxy", cut);
    surface.attach();
    std::uint32_t target = 0;
    device.createTarget (target, width, height, render::TextureFormat::Rgba8, 0, 0);
    double t = 0.0;
    for (auto _ : state)
    {
        device.saveHostState (width, height);
        device.beginPass (target, nullptr);
        FrameResult result;
        // The time is advanced inside the call: the first frame gets 1/30 s, and each later one is
        // a thirtieth further on, in step with the frame duration passed before it.
        surface.renderFrame (result, device, width, height, 1.0f, 1.0f / 30.0f, t += 1.0 / 30.0);
        device.finish();
    }
    // The surface gives up its GPU objects while the device is at hand; the device itself stays
    // for the next benchmark.
    surface.releaseGpu (device);
    surface.detach();
    device.destroyTarget (target);
}

// the export's own passes and the read-back over a finished frame
void composeNv12Readback (benchmark::State& state)
{
    if (! gl().open())
    {
        state.SkipWithError ("no EGL context");
        return;
    }
    auto& device = *gl().device;
    std::uint32_t compose = 0, luma = 0, chroma = 0, source = 0, composeTarget = 0, nv12Target = 0, composeTexture = 0;
    std::string error;
    device.createProgram (exportComposeProgramDesc(), compose, error);
    device.createProgram (exportNv12LumaProgramDesc(), luma, error);
    device.createProgram (exportNv12ChromaProgramDesc(), chroma, error);
    std::vector<std::uint8_t> picture ((size_t) width * height * 4, 90);
    device.createTexture (source, width, height, render::TextureFormat::Rgba8, 0, 0, picture.data());
    device.createTarget (composeTarget, width, height, render::TextureFormat::Rgba8, 0, 0);
    device.createTarget (nv12Target, nv12TargetWidth (width), nv12TargetHeight (height), render::TextureFormat::Rgba8,
                         0, 0);
    device.targetTexture (composeTexture, composeTarget);
    // One byte per luma sample and half as many again for chroma: at 1280 x 720 that is 1280 *
    // 1080 = 1382400 bytes.
    std::vector<std::uint8_t> out ((size_t) nv12Stride (width) * (size_t) nv12TargetHeight (height));
    int slot = 0;
    for (auto _ : state)
    {
        device.saveHostState (width, height);
        // The order matters: the compose pass fills composeTarget, and the NV12 pass then reads it
        // through composeTexture, the texture of that same target.
        drawExportPass (device, compose, source, composeTarget, width, height, 1);
        drawNv12Pass (device, luma, chroma, composeTexture, nv12Target, width, height);
        device.startReadback (slot, nv12Target);
        device.restoreHostState();
        // Each read-back is finished in the iteration that started it, so the time includes the
        // wait for this very frame. The slot still alternates between 0 and 1.
        device.finishReadback (slot, out.data(), out.size());
        slot ^= 1;
    }
    device.releaseReadback();
    for (auto target : { composeTarget, nv12Target })
        device.destroyTarget (target);
    device.destroyTexture (source);
    for (auto program : { compose, luma, chroma })
        device.destroyProgram (program);
}

// arg: 0 one draw over the whole NV12 target, 1 the luma and chroma rows as two draws. The pass alone at 1920 x 1080
// over a bottom-up frame, as the export draws it without supersampling.
void nv12Pass (benchmark::State& state)
{
    if (! gl().open())
    {
        state.SkipWithError ("no EGL context");
        return;
    }
    constexpr int w = 1920, h = 1080;
    auto& device = *gl().device;
    std::uint32_t nv12 = 0, luma = 0, chroma = 0, source = 0, target = 0;
    std::string error;
    device.createProgram (exportNv12ProgramDesc(), nv12, error);
    device.createProgram (exportNv12LumaProgramDesc(), luma, error);
    device.createProgram (exportNv12ChromaProgramDesc(), chroma, error);
    std::vector<std::uint8_t> picture ((size_t) w * h * 4);
    // A fixed pattern, so both arguments convert the same picture. The cast keeps bits 24 to 31 of
    // the product: byte 0 is 0, byte 1 is 158 and byte 2 is 60.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = (std::uint8_t) (i * 2654435761u >> 24);
    device.createTexture (source, w, h, render::TextureFormat::Rgba8, 0, 0, picture.data());
    device.createTarget (target, nv12TargetWidth (w), nv12TargetHeight (h), render::TextureFormat::Rgba8, 0, 0);
    for (auto _ : state)
    {
        device.saveHostState (w, h);
        // Both branches write the same target from the same source, and the final true says that
        // the source rows run bottom-up.
        if (state.range (0) == 0)
            drawExportPass (device, nv12, source, target, w, h, 0, true);
        else
            drawNv12Pass (device, luma, chroma, source, target, w, h, true);
        device.restoreHostState();
        device.finish();
    }
    device.destroyTarget (target);
    device.destroyTexture (source);
    for (auto program : { nv12, luma, chroma })
        device.destroyProgram (program);
}

} // namespace

BENCHMARK (nv12Pass)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (2.0)->UseRealTime();
// The pairs are supersample factor and path: GPU at 1, GPU at 2, processor at 1. Real time is used
// because drawing may run outside the calling thread, whose CPU time would then miss it.
BENCHMARK (exportFrames)->Args ({ 1, 1 })->Args ({ 2, 1 })->Args ({ 1, 0 })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (plainRenderFrame)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (composeNv12Readback)->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();

BENCHMARK_MAIN();
