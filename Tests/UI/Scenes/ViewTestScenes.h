/*
 * Draws two moving GLSL patterns for tests, each with still stripes as its picture on the
 * processor. createGpu builds the program that draw then uses, and releaseGpu gives it back. The
 * registry function ties a key to a factory, so a new scene object is made on each factory call.
 */
#pragma once

#include "Tests/Visual/Scenes/RecordingScene.h"
#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <memory>
#include <string>

namespace vek::visual::v1::test
{

/** A full-screen GLSL pattern that moves with time, with a matching striped picture on the processor. */
class PatternScene : public RecordingScene
{
public:
    // Only the pointer is kept, so the text must outlive the scene; the string literals below do.
    PatternScene (const char* fragmentText, CpuCanvas::Colour stripeColour)
        : fragment (fragmentText), stripe (stripeColour)
    {
    }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        render::ProgramDesc desc;
        desc.name = "view_test_scene";
        desc.fragment = fragment;
        return device.createProgram (desc, program, error);
    }

    void releaseGpu (render::RenderDevice& device) override
    {
        device.destroyProgram (program);
        program = 0;
    }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        // Four floats fill the shaders' single vec4 block, and both shaders read only its x.
        float block[4] = { (float) frame.time, 0.0f, 0.0f, 0.0f };
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.sceneBlock = block;
        call.sceneBlockSize = sizeof (block);
        device.draw (call);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        canvas.fill ({ area.x, area.y, area.width, area.height }, { 0.02f, 0.02f, 0.03f, 1.0f }, false);
        // Draws at i = 0, 2, 4 and 6: in an area 800 wide from x = 0, stripes 100 wide start at 0,
        // 200, 400 and 600.
        for (int i = 0; i < 8; i += 2)
            canvas.fill ({ area.x + area.width * (float) i / 8.0f, area.y, area.width / 8.0f, area.height }, stripe,
                         false);
    }

private:
    const char* fragment;
    CpuCanvas::Colour stripe;
    std::uint32_t program = 0;
};

inline constexpr const char* bandsFragment =
    "layout(std140) uniform VekScene { vec4 uTime; };\n"
    "in vec2 vUv;\n"
    "void main() {\n"
    "  vec3 c = 0.5 + 0.5 * cos(6.2831 * (vUv.x * 2.0 + uTime.x * 0.2 + vec3(0.0, 0.33, 0.67)));\n"
    "  vek_FragColor = vec4(c * (0.4 + 0.6 * vUv.y), 1.0);\n"
    "}\n";

// The rings move outwards, because a fixed phase needs a larger r as uTime.x grows.
inline constexpr const char* ringsFragment =
    "layout(std140) uniform VekScene { vec4 uTime; };\n"
    "in vec2 vUv;\n"
    "void main() {\n"
    "  float r = length(vUv - vec2(0.5));\n"
    "  float v = 0.5 + 0.5 * sin(r * 60.0 - uTime.x * 3.0);\n"
    "  vek_FragColor = vec4(v * 0.1, v * 0.6, v, 1.0);\n"
    "}\n";

/** "bands" and "rings": two test scenes in one registry. */
inline std::shared_ptr<const RegistrySnapshot> patternRegistry()
{
    SceneRegistry registry;
    auto add = [&registry] (const char* key, const char* text, CpuCanvas::Colour stripe) {
        SceneDescriptor d;
        d.key = key;
        d.name = key;
        // Captures by value, since the factory is used after this function has returned.
        registry.add (d, [text, stripe] { return std::make_unique<PatternScene> (text, stripe); });
    };
    add ("bands", bandsFragment, { 0.9f, 0.4f, 0.1f, 1.0f });
    add ("rings", ringsFragment, { 0.1f, 0.5f, 0.9f, 1.0f });
    return registry.snapshot();
}

} // namespace vek::visual::v1::test
