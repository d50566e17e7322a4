#pragma once

#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <cstdint>
#include <string>

/** What the one-program full-screen scenes share: their program and their single draw. */
namespace vek::visual::v1::scenes
{

/** A program on the engine's full-screen triangle (no vertex text) with the given prelude flags. */
inline bool makeFullScreenProgram (render::RenderDevice& device, const char* name, const char* fragment,
                                   std::uint8_t kits, std::uint32_t& program, std::string& error)
{
    return makeProgram (device, name, nullptr, fragment, kits, program, error);
}

/** One full-screen triangle, additive, with the scene block. */
inline void drawFullScreen (render::RenderDevice& device, std::uint32_t program, const float* block,
                            std::uint32_t bytes)
{
    render::DrawCall call;
    call.program = program;
    call.primitive = render::Primitive::triangles;
    call.count = 3;
    call.blend = render::BlendMode::additive;
    call.sceneBlock = block;
    call.sceneBlockSize = bytes;
    device.draw (call);
}

} // namespace vek::visual::v1::scenes
