/*
 * Gives the GPU surface tests scenes whose picture is known beforehand, and a registry that makes
 * them on demand. makeGpuRegistry turns each spec into a factory, which builds a GpuScene and sets
 * its flash timing before handing it over. The scene gets its program in createGpu, draws with it
 * in draw and gives it up in releaseGpu. The scenes of one registry write to the same log, which a
 * test can read.
 */
#pragma once

#include "Tests/Visual/Scenes/RecordingScene.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** What the GPU test scenes report; shared so that it outlives the scenes. */
struct GpuSceneLog
{
    std::vector<std::string> made;
    // Counted before the program is asked for, so failed attempts are included.
    int creates = 0;
    int releases = 0;
    int reduces = 0;
};

/** A scene that draws one full-screen program: the palette ramp across x, a solid colour, or a frame that is
    white and black in turn. */
class GpuScene : public RecordingScene
{
public:
    enum class Paint
    {
        ramp,
        solid,
        flashing
    };

    GpuScene (std::string sceneName, Paint scenePaint, std::array<float, 4> sceneColour,
              std::shared_ptr<GpuSceneLog> sceneLog)
        : name (std::move (sceneName)), paint (scenePaint), colour (sceneColour), log (std::move (sceneLog))
    {
        log->made.push_back (name);
    }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        ++log->creates;
        render::ProgramDesc desc;
        desc.name = "test_scene";
        // Solid and flashing share one program and differ only in the colour that draw puts in the
        // uniform block.
        desc.fragment = paint == Paint::ramp
            ? "in vec2 vUv;\nvoid main() { vek_FragColor = vec4(vek_palette(vUv.x), 1.0); }\n"
            : "layout(std140) uniform VekScene { vec4 uColour; };\nvoid main() { vek_FragColor = uColour; }\n";
        return device.createProgram (desc, program, error);
    }

    void releaseGpu (render::RenderDevice& device) override
    {
        ++log->releases;
        device.destroyProgram (program);
        program = 0;
    }

    void draw (render::RenderDevice& device, const FrameContext&) override
    {
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        std::array<float, 4> c = colour;
        if (paint == Paint::flashing)
        {
            // Integer division groups the frames: with flashFrames 2 and frames starting at 1, the
            // first frame is white, the next two black, the next two white.
            const float v = ((frames++ / flashFrames) % 2 == 0) ? 1.0f : 0.0f;
            c = { v, v, v, 1.0f };
        }
        // The call holds only a pointer to this local array, so it must be drawn before the
        // function returns.
        call.sceneBlock = c.data();
        call.sceneBlockSize = sizeof (c);
        device.draw (call);
    }

    bool reduceDetail (render::RenderDevice&) override
    {
        ++log->reduces;
        // Reports success although the picture stays the same; only the count shows the request.
        return true;
    }

    std::string name;
    Paint paint;
    std::array<float, 4> colour;
    std::shared_ptr<GpuSceneLog> log;
    std::uint32_t program = 0;
    int frames = 0;
    int flashFrames = 1;
};

struct GpuSceneSpec
{
    std::string key;
    GpuScene::Paint paint = GpuScene::Paint::ramp;
    std::array<float, 4> colour { 0.0f, 0.0f, 0.0f, 1.0f };
    // a flashing scene is white for flashFrames frames, then black as long, from its frame firstFrame on
    int firstFrame = 0;
    int flashFrames = 1;
};

inline std::shared_ptr<const RegistrySnapshot> makeGpuRegistry (const std::vector<GpuSceneSpec>& specs,
                                                                std::shared_ptr<GpuSceneLog> log)
{
    SceneRegistry registry;
    for (const auto& s : specs)
    {
        SceneDescriptor d;
        d.key = s.key;
        d.name = s.key;
        d.collection = "core";
        // The spec and the log are captured by value, because the factory can run after the loop
        // and the caller's list are gone.
        registry.add (d, [s, log] {
            auto scene = std::make_unique<GpuScene> (s.key, s.paint, s.colour, log);
            scene->frames = s.firstFrame;
            // At least 1, since draw divides by it.
            scene->flashFrames = std::max (1, s.flashFrames);
            return scene;
        });
    }
    return registry.snapshot();
}

} // namespace vek::visual::v1::test
