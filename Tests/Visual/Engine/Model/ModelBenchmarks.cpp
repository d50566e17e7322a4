// The model renderer on the test context's OpenGL (llvmpipe): upload of a 50,000-triangle skinned model, and one
// frame (shadow map plus PBR draw with ground) at 1280x720, beside a flat-coloured draw of the same mesh with the
// same camera: the floor that any draw of those triangles costs.

#include "ModelFixtures.h"

#include "Tests/Support/GlTestContext.h"
#include "Visual/Engine/Model/ModelRenderer.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace
{
using namespace vek::visual::v1;
using tavelin::test::GlTestContext;

constexpr int width = 1280;
constexpr int height = 720;

// The context is declared before the device, so on destruction the device goes first, while the
// context it was made on still exists.
struct Gpu
{
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;
    bool ready = false;
};

// The benchmarks share one context and one device, made on the first call. After a failure ready
// stays false, so the next benchmark tries again and, if that fails too, reports itself as
// skipped.
Gpu& gpu()
{
    static Gpu g;
    if (! g.ready)
    {
        std::string error;
        g.context = GlTestContext::create (GlTestContext::Api::desktop33, error);
        if (g.context != nullptr)
            g.device = render::createGlDevice (render::glLoader(), nullptr, error);
        g.ready = g.device != nullptr;
        if (! g.ready)
            std::fprintf (stderr, "no GPU: %s\n", error.c_str());
    }
    return g;
}

/** 4 x 25 x 240 x 2 side triangles and 2 x 25 x 25 x 2 on the caps: 50,500. */
const Model& bigModel()
{
    // Built on the first call and kept: 4 x 26 x 241 vertices on the sides and 2 x 26 x 26 on the
    // caps, 26,416 in all.
    static const Model m = tavelin::test::barModel (0, 25, 240);
    return m;
}

ModelFrame frameFor (const SkeletonPose* pose)
{
    ModelFrame f;
    f.eye = { 2.4f, 1.9f, 3.4f };
    f.view = lookAtMatrix (f.eye, { 0.0f, 0.8f, 0.0f }, { 0.0f, 1.0f, 0.0f });
    // The cast keeps the aspect ratio at about 1.78; 1280 / 720 in integers would give 1 and
    // stretch the picture.
    f.projection = perspectiveMatrix (0.75f, static_cast<float> (width) / height, 0.1f, 20.0f);
    f.lightDirection = { 0.6f, -1.0f, -0.3f };
    f.pose = pose;
    return f;
}

void upload (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    auto& device = *g.device;
    ModelRenderer renderer;
    std::string error;
    for (auto _ : state)
    {
        device.saveHostState (width, height);
        if (! renderer.upload (device, bigModel(), error))
        {
            state.SkipWithError (error.c_str());
            break;
        }
        // This finish stands inside the timed part so that the GPU's share of the upload is
        // counted, not just the calls that queue it. The release below runs with the clock
        // stopped, and its own finish keeps leftover work from spilling into the next iteration.
        device.finish();
        state.PauseTiming();
        renderer.release (device);
        device.restoreHostState();
        device.finish();
        state.ResumeTiming();
    }
    state.counters["triangles"] = static_cast<double> (bigModel().meshes[0].indices.size() / 3);
}

void shadowAndPbrFrame (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    auto& device = *g.device;
    ModelRenderer renderer;
    std::string error;
    device.saveHostState (width, height);
    if (! renderer.upload (device, bigModel(), error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    std::uint32_t target = 0;
    device.createDepthTarget (target, width, height, render::TextureFormat::Rgba8, 1, 0);
    SkeletonPose pose;
    double time = 0.0;
    const float clear[4] = { 0.3f, 0.3f, 0.3f, 1.0f };
    for (auto _ : state)
    {
        // The pose is evaluated inside the timed loop, so its CPU cost is part of the frame. Time
        // moves on by 1/60 s per iteration, which gives successive frames different joint matrices
        // to upload.
        SkeletonPose::evaluate (bigModel(), 0, time, pose);
        time += 1.0 / 60.0;
        const auto f = frameFor (&pose);
        device.saveHostState (width, height);
        // The shadow map comes before the pass on the target, because drawModel reads it while
        // shading.
        renderer.renderShadowMap (device, f);
        device.beginPass (target, clear);
        renderer.drawModel (device, f);
        device.reserved23();
        device.restoreHostState();
        device.finish();
    }
    device.destroyTarget (target);
    renderer.release (device);
}

// The block holds a single matrix, which the draw below fills with 16 floats. Only the position is
// read, so the cost of normals, skinning and lighting stays out of this floor.
constexpr const char* flatVertex = "layout(std140) uniform VekScene { mat4 uMvp; };\n"
                                   "layout(location = 0) in vec3 aPos;\n"
                                   "void main() { gl_Position = uMvp * vec4(aPos, 1.0); }\n";
constexpr const char* flatFragment = "void main() { vek_FragColor = vec4(0.8, 0.2, 0.1, 1.0); }\n";

void flatDraw (benchmark::State& state)
{
    auto& g = gpu();
    if (! g.ready)
    {
        state.SkipWithError ("no GPU");
        return;
    }
    auto& device = *g.device;
    render::ProgramDesc desc;
    desc.name = "bench_flat";
    desc.vertex = flatVertex;
    desc.fragment = flatFragment;
    std::uint32_t program = 0;
    std::string error;
    if (! device.createProgram (desc, program, error))
    {
        state.SkipWithError (error.c_str());
        return;
    }
    const auto& mesh = bigModel().meshes[0];
    std::uint32_t vertices = 0, indices = 0, target = 0;
    device.createBuffer (vertices, 0, mesh.vertices.size() * sizeof (float), mesh.vertices.data(), false);
    device.createBuffer (indices, 2, mesh.indices.size() * sizeof (std::uint32_t), mesh.indices.data(), false);
    device.createDepthTarget (target, width, height, render::TextureFormat::Rgba8, 1, 0);
    const auto f = frameFor (nullptr);
    // There is no model matrix: the mesh is drawn in its own coordinates, unskinned, which is the
    // straight bar.
    const auto mvp = multiplyMatrices (f.projection, f.view);
    const float clear[4] = { 0.3f, 0.3f, 0.3f, 1.0f };
    for (auto _ : state)
    {
        device.saveHostState (width, height);
        device.beginPass (target, clear);
        render::DrawCall call;
        call.program = program;
        call.vertexBuffer = vertices;
        // A vertex is 12 floats of 4 bytes, hence 48. The one attribute is the position, the first
        // three floats; the rest of the vertex is stepped over.
        call.vertexLayout.stride = 48;
        call.vertexLayout.count = 1;
        call.vertexLayout.attributes[0] = { 3, 0 };
        call.indexBuffer = indices;
        call.count = static_cast<std::int32_t> (mesh.indices.size());
        call.blend = render::BlendMode::off;
        call.depthTest = render::DepthTest::less;
        call.depthWrite = 1;
        // The call keeps a pointer to mvp, which is declared outside the loop and so outlives the
        // draws.
        call.sceneBlock = mvp.data();
        call.sceneBlockSize = sizeof (float) * 16;
        device.draw (call);
        device.reserved23();
        device.restoreHostState();
        device.finish();
    }
    device.destroyTarget (target);
    device.destroyBuffer (vertices);
    device.destroyBuffer (indices);
    device.destroyProgram (program);
}

// Wall-clock time is used because llvmpipe rasterises on worker threads, and the CPU time of the
// benchmark's own thread would leave their work out.
BENCHMARK (upload)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (flatDraw)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (shadowAndPbrFrame)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
