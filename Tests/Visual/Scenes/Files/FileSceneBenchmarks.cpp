// A pack's scene file on an offline engine object on llvmpipe beside projectM 3 drawing a stock preset at the same
// size in the same run, and the processor cost of a busy file's frame update and block fill. Run from a Release
// build with -DTAVELIN_BENCHMARKS=ON.
#include "Tests/Support/AllocationCounter.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/ProjectM3Reference.h"
#include "Tests/Visual/Engine/Surface/ReferenceBench.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"
#include "Visual/Engine/Surface/VisualSurface.h"
#include "Visual/Scenes/Files/FileScene.h"
#include "Visual/Scenes/Files/PackLoader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;
using test::ReferenceBench;
using test::referenceBench;

// noise and light kits, a float input bound to bass, trails
const std::string referenceScene =
    R"(/*{"INPUTS":[{"NAME":"amp","TYPE":"float","MAX":2}],"VEK":{"key":"bench_file","name":"Bench",)"
    R"("lib":["noise","light"],"bind":[{"input":"amp","from":"bass","modifiers":["scale 2"]}],)"
    R"("feedback":{"decay":0.9,"zoom":1.01}}}*/
void main() {
    vec2 p = vUv * 3.0 + vec2(TIME * 0.1, 0.0);
    float n = nz_snoise2(p) * 0.5 + 0.5;
    vec3 c = lt_point(vec3(vUv, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.5, 0.5, 0.4), vec3(1.0, 0.8, 0.5), 0.8 + amp);
    gl_FragColor = vec4(c * n, 1.0);
}
)";

// Callers share the bench through this reference. PackSurface takes its hub and device from it
// without a check, so open must have succeeded before a PackSurface is built.
ReferenceBench& bench()
{
    return referenceBench();
}

// A version 2 file: a persistent half-size trail, a step pass and 65,536 discs stepped at 60 per second.
std::string engineScene (double preroll, int rate)
{
    // The rate and pre-roll go into the header as numbers; the rest is fixed. PASSINDEX follows
    // the order of the passes list: 0 writes flow, 1 trail, 2 the image. dust_init turns each disc
    // by the golden angle and takes the square root of id / 65536 as its radius, which spreads the
    // discs evenly over the area. The trail keeps 0.92 of itself and adds a constant, so by itself
    // its red tends to 0.02 / 0.08 = 0.25 and does not grow without end.
    return R"(/*{"INPUTS":[],"VEK":{"key":"bench_v2","name":"Bench v2","version":2,"sim":{"rate":)"
         + std::to_string (rate) + R"(,"preroll":)" + std::to_string (preroll)
         + R"(},"buffers":[{"name":"trail","size":"half","persist":true},{"name":"flow","size":[64,64],"persist":true}],)"
           R"("passes":[{"name":"flow","target":"flow","when":"step"},{"name":"trail","target":"trail"},{"name":"image"}],)"
           R"("particles":[{"name":"dust","count":65536}]}}*/
vec4 dust_init(int id, int o) {
    float a = float(id) * 2.39996;
    float r = sqrt(float(id) / 65536.0) * 0.9;
    return vec4(cos(a) * r, sin(a) * r, 0.0, 0.0);
}
vec4 dust_step(int id, int o, vec4 s0, vec4 s1) {
    vec2 v = vek_buf_flow(s0.xy * 0.5 + 0.5).xy - 0.5;
    return vec4(s0.xy + v * VEK_DT * 0.1, 0.0, 0.0);
}
void dust_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz, inout vec4 col, inout vec2 st) {
    pos = s0.xy;
    sz = 0.004;
    col = vec4(0.1, 0.3, 0.8, 1.0);
}
void main() {
    if (PASSINDEX == 0) {
        vec4 f = vek_buf_flow(vUv);
        gl_FragColor = vec4(0.5 + 0.5 * sin(vUv.y * 6.0 + VEK_SIMTIME), 0.5 + 0.5 * cos(vUv.x * 6.0), f.b, 1.0);
    } else if (PASSINDEX == 1) {
        gl_FragColor = vek_buf_trail(vUv) * 0.92 + vec4(0.02, 0.01, 0.03, 1.0);
    } else {
        gl_FragColor = vec4(vek_buf_trail(vUv).rgb, 1.0);
    }
}
)";
}

/** The scene of one pack file on an offline engine object, ready for frames on the shared context. */
struct PackSurface
{
    // Declared before the surface, so it is destroyed after it.
    SceneRegistry registry;
    // Stays -1 until the constructor has claimed a channel, which happens only after the file has
    // loaded.
    int channel = -1;
    // Empty when the file did not load; the destructor takes that as the sign that there is
    // nothing to give back.
    std::optional<VisualSurface> surface;
    // Surface time in seconds. frame() adds 1/60 before it passes the value on, so the first frame
    // is drawn at 1/60 and not at 0.
    double t = 0.0;
    FrameResult result;
    // Callers must look here before they call frame(), which dereferences the surface unchecked.
    std::string error;

    PackSurface (const std::string& text, const std::string& key)
    {
        auto& b = bench();
        const auto results = loadPackScenes (registry, { "bench_pack", "Bench" }, { { "bench.scene", text } }, {});
        if (results.empty() || results[0].code != 0)
        {
            // An empty result list has no message to copy, so it gets a text of its own. Returning
            // here, before the channel is claimed, leaves the object in a state the destructor can
            // skip.
            error = results.empty() ? "no result" : results[0].message;
            return;
        }
        channel = b.hub->claimChannel (4);
        SurfaceOptions options;
        options.offline = 1;
        // The channel comes first because the surface is built around the inputs the hub gives for
        // it.
        surface.emplace (VisualSurface::create (registry.snapshot(), b.hub->inputsFor (channel), options));
        surface->setQualityMode (2);
        surface->setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
        surface->attach();
        surface->setScene (key, SceneTransition { 0 });
    }

    // Goes back through the constructor's steps: GPU objects while the shared device is at hand,
    // then the detach, and the channel last, when the surface no longer runs on it.
    ~PackSurface()
    {
        if (! surface)
            return;
        surface->releaseGpu (*bench().device);
        surface->detach();
        bench().hub->releaseChannel (channel);
    }

    // One whole frame as it is timed: new audio, the host's target bound, the draw, the host's
    // state put back. The closing finish is also the end of frameOnce in the projectM benchmark,
    // so both are timed up to the same point.
    void frame()
    {
        auto& b = bench();
        b.audio();
        b.bindHost();
        surface->renderFrame (result, *b.device, b.width, b.height, 1.0f, 1.0f / 60.0f, t += 1.0 / 60.0);
        b.device->restoreHostState();
        b.device->finish();
    }
};

// Shared body of the steady-state benchmarks. The loading and ten frames run before the timed
// loop, so programs, the first frame's set-up and early caches do not count in the mean.
void surfaceFrames (benchmark::State& state, const std::string& text, const std::string& key)
{
    auto& b = bench();
    // The two arguments are the width and height in pixels given at the registration below.
    if (! b.open ((int) state.range (0), (int) state.range (1)))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    PackSurface pack (text, key);
    if (! pack.error.empty())
    {
        state.SkipWithError (pack.error.c_str());
        return;
    }
    for (int i = 0; i < 10; ++i)
        pack.frame();
    for (auto _ : state)
        pack.frame();
    // A rate counter divides the iterations by the elapsed time, which is wall time because the
    // registrations use UseRealTime.
    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    // A surface that refused the scene or shows another one could still be quick, so the run is
    // marked as failed unless the last frame was drawn with the wanted scene current.
    if (pack.result.drawn != 1 || pack.surface->scenes().current != key)
        state.SkipWithError (("the surface did not draw the file scene: " + pack.surface->statusText()).c_str());
}

void fileSceneFrames (benchmark::State& state)
{
    surfaceFrames (state, referenceScene, "bench_file");
}

// llvmpipe draws 65,536 sprites far slower than a graphics card: the trial, which would refuse the scene here, reads
// a clock that stands still.
double stoppedClock()
{
    return 0.0;
}

void fileSceneV2Frames (benchmark::State& state)
{
    // Has to be set before the surface draws, as the trial is part of a scene's first frame.
    setFileSceneTrialClock (&stoppedClock);
    surfaceFrames (state, engineScene (0.0, 60), "bench_v2");
}

// The first frame of a scene: programs, trial run, init passes and the pre-roll (argument 2: seconds at rate 120).
void fileSceneV2FirstFrame (benchmark::State& state)
{
    auto& b = bench();
    if (! b.open ((int) state.range (0), (int) state.range (1)))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    setFileSceneTrialClock (&stoppedClock);
    // At rate 120 an argument of 4 asks for 4 x 120 = 480 steps of pre-roll, and 0 asks for none.
    const auto text = engineScene ((double) state.range (2), 120);
    for (auto _ : state)
    {
        // Parsing the file and building the surface are left out of the time, which starts right
        // before the one frame of interest.
        state.PauseTiming();
        // A surface has a single first frame, so each iteration needs a new one.
        PackSurface pack (text, "bench_v2");
        if (! pack.error.empty())
        {
            state.SkipWithError (pack.error.c_str());
            return;
        }
        state.ResumeTiming();
        pack.frame();
        state.PauseTiming();
        // The check stands outside the timed span. A scene that failed to start would otherwise
        // pass as a very fast first frame.
        if (pack.surface->scenes().current != "bench_v2")
            state.SkipWithError (("not drawn: " + pack.surface->statusText()).c_str());
        state.ResumeTiming();
    }
}

void projectM3Frames (benchmark::State& state)
{
    auto& b = bench();
    if (! b.open ((int) state.range (0), (int) state.range (1)))
    {
        state.SkipWithError (b.error.c_str());
        return;
    }
    // Mirrors PackSurface::frame step by step. The samples that b.audio() returns are also handed
    // to projectM, so both renderers work on sound from the same source.
    const auto frameOnce = [&b] {
        const auto samples = b.audio();
        b.milkdrop->pcm()->addPCMfloat (samples.data(), (int) samples.size());
        b.bindHost();
        b.milkdrop->renderFrame();
        b.device->restoreHostState();
        b.device->finish();
    };
    // Untimed frames, so that projectM's start-up does not count either.
    for (int i = 0; i < 5; ++i)
        frameOnce();
    for (auto _ : state)
        frameOnce();
    state.counters["fps"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

// 64 float inputs each bound through three modifiers, 16 mappings and one handler per event kind
std::string busyScene()
{
    // The position in this list picks the inputs of each handler further down: event e pulses f(e)
    // and steps f(e + 13).
    static constexpr const char* events[] = { "beat", "bar",  "onset", "drop",      "trackStart", "section", "kick",
                                              "snare", "hat", "note",  "consonant", "breath",     "peak" };
    std::string inputs, binds, maps, handlers;
    for (int i = 0; i < 64; ++i)
    {
        const auto n = std::to_string (i);
        inputs += std::string (i ? "," : "") + R"({"NAME":"f)" + n + R"(","TYPE":"float","MAX":4})";
        // There are 32 bins for 64 inputs, so the upper half reads the same bins again: f35 takes
        // spectrum[3] just as f3 does.
        binds += std::string (i ? "," : "") + R"({"input":"f)" + n + R"(","from":"spectrum[)" + std::to_string (i % 32)
               + R"(]","modifiers":["scale 2","envelope 20 200","curve 0.3"]})";
    }
    // The first 16 inputs are mapped as well as bound, so for them the block fill has to join
    // both. The 8 bands are used twice over.
    for (int k = 0; k < 16; ++k)
        maps += std::string (k ? "," : "") + R"({"input":"f)" + std::to_string (k) + R"(","from":"band[)"
              + std::to_string (k % 8) + R"(]","curve":"smooth"})";
    // With 13 events the pulses take f0 to f12 and the steps f13 to f25, so no two actions share
    // an input.
    for (int e = 0; e < 13; ++e)
        handlers += std::string (e ? "," : "") + "\"" + events[e] + "\":[\"pulse f" + std::to_string (e) + "\",\"step f"
                  + std::to_string (e + 13) + " 0.25 1\"]";
    return "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"busy\",\"name\":\"Busy\",\"bind\":[" + binds
         + "],\"map\":[" + maps + "],\"events\":{" + handlers
         + "}}}*/\nvoid main() { gl_FragColor = vec4(f0); }\n";
}

// Runs on the processor alone: it does not open the bench and needs no GL context, just the scene
// the factory gives and a hand-made frame.
void updateAndFill (benchmark::State& state)
{
    SceneRegistry registry;
    const auto results = loadPackScenes (registry, { "bench_pack", "Bench" }, { { "busy.scene", busyScene() } }, {});
    if (results.empty() || results[0].code != 0)
    {
        state.SkipWithError (results.empty() ? "no result" : results[0].message.c_str());
        return;
    }
    auto scene = registry.find ("busy")->factory();
    SmoothedFeatures features;
    RhythmState rhythm;
    rhythm.mode = 1;
    rhythm.bpm = 128.0f;
    FrameContext frame;
    frame.features = &features;
    frame.rhythm = &rhythm;
    frame.dt = 1.0f / 60.0f;
    int i = 0;
    // Moves the same kind of signals as the allocation test: a beat each 28 frames, a bar each
    // 112, a kick each 20 and a spectrum between 0 and 1. Filling the arrays is part of the timed
    // work.
    const auto step = [&] {
        ++i;
        frame.frameNumber = (std::uint64_t) i;
        frame.time = (float) i / 60.0f;
        for (size_t k = 0; k < 32; ++k)
            features.spectrum[k] = 0.5f + 0.5f * std::sin (0.07f * (float) i + (float) k);
        // Band k takes bin 4k, so band 7 reads bin 28 and the index stays below 32.
        for (size_t k = 0; k < 8; ++k)
            features.bands[k] = features.spectrum[k * 4];
        rhythm.beatIndex = (std::uint64_t) (i / 28);
        rhythm.barIndex = (std::uint64_t) (i / 112);
        features.kickCountSeen = i / 20;
        advanceFileScene (*scene, frame);
        fillFileSceneBlock (*scene, frame);
    };
    for (int w = 0; w < 5; ++w)
        step();
    // Starts after five warm-up steps, so storage that is set up once is not counted.
    const tavelin::test::AllocationCount count;
    for (auto _ : state)
        step();
    // The total over the whole timed loop, not a figure per iteration; a value of 0 means that no
    // step allocated.
    state.counters["allocations"] = (double) count();
}

} // namespace

BENCHMARK (fileSceneFrames)->Args ({ 1280, 720 })->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (fileSceneV2Frames)->Args ({ 1280, 720 })->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
// Two rows that differ in the pre-roll alone, so the gap between them is its cost. The iteration
// count is fixed at 3 because each one builds a new surface outside the timed span, which a
// minimum time would not take into account.
BENCHMARK (fileSceneV2FirstFrame)->Args ({ 1280, 720, 0 })->Args ({ 1280, 720, 4 })->Unit (benchmark::kMillisecond)
    ->Iterations (3)->UseRealTime();
// The same size, unit and minimum time as the file scene rows, so that the numbers can be set side
// by side.
BENCHMARK (projectM3Frames)->Args ({ 1280, 720 })->Unit (benchmark::kMillisecond)->MinTime (3.0)->UseRealTime();
BENCHMARK (updateAndFill)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
