/*
 * Supplies the portrait framing, the instanced sprite calls, and the program and resource handling
 * that scenes build on. A scene makes the quad buffer once and passes its handle to spriteCall,
 * which recordSpriteCall extends with per-instance data. Handles are plain numbers with 0 meaning
 * none, a convention releaseHandles relies on and restores.
 */
#include "BuiltInScene.h"
#include "TableScene.h"


#include <algorithm>

namespace vek::visual::v1::scenes
{

float tallness (const DrawArea& area) noexcept
{
    const float aspect = area.height > 0.0f ? area.width / area.height : 1.0f;
    // The factor 16/7 is 1 / (1 - 9/16), so 9:16 lands exactly on 1. A 3:4 frame gives about 0.57,
    // and wider than square goes negative and is clamped to 0.
    return std::clamp ((1.0f - aspect) * 16.0f / 7.0f, 0.0f, 1.0f);
}

float tallness (std::int32_t width, std::int32_t height) noexcept
{
    // Returning early avoids a division by zero and agrees with the other overload, which treats
    // such a frame as square.
    if (height < 1)
        return 0.0f;
    return std::clamp ((1.0f - (float) width / (float) height) * 16.0f / 7.0f, 0.0f, 1.0f);
}

CanvasPoint toPixel (const DrawArea& area, float sx, float sy, float fit) noexcept
{
    float unit = 1.0f;
    // On 1080 x 1920 with fit 1 the unit is 0.5625, and 960 * 0.5625 = 540 puts sx = 1 on the
    // right edge.
    if (area.height > 0.0f && area.width / area.height < 1.0f)
        unit = 1.0f + (area.width / area.height - 1.0f) * std::clamp (fit, 0.0f, 1.0f);
    const float half = area.height / 2.0f;
    return { area.x + area.width / 2.0f + half * unit * sx, area.y + half - half * unit * sy };
}

void createQuadBuffer (render::RenderDevice& device, std::uint32_t& buffer)
{
    device.createBuffer (buffer, 0, sizeof (quadCorners), quadCorners, false);
}

render::DrawCall spriteCall (std::uint32_t program, std::uint32_t quadBuffer) noexcept
{
    render::DrawCall call;
    call.program = program;
    call.primitive = render::Primitive::triangleStrip;
    call.count = 4;
    call.vertexBuffer = quadBuffer;
    call.vertexLayout.attributes[0] = { 2, 0 };
    call.vertexLayout.count = 1;
    call.vertexLayout.stride = 8;
    return call;
}

render::DrawCall recordSpriteCall (std::uint32_t program, std::uint32_t quadBuffer, std::uint32_t records,
                                  std::int32_t instances, const void* block, std::uint32_t blockBytes) noexcept
{
    auto call = spriteCall (program, quadBuffer);
    call.blend = render::BlendMode::additive;
    call.instanceBuffer = records;
    // Two groups of four floats at bytes 0 and 16 make the stride of 32. A record struct must keep
    // this layout, as DustMote does.
    call.instanceLayout.attributes[0] = { 4, 0 };
    call.instanceLayout.attributes[1] = { 4, 16 };
    call.instanceLayout.count = 2;
    call.instanceLayout.stride = 32;
    call.instances = instances;
    // Only the address and size are passed on, so the caller's block must stay alive until the
    // call has been submitted.
    call.sceneBlock = block;
    call.sceneBlockSize = blockBytes;
    return call;
}

bool makeProgram (render::RenderDevice& device, const char* name, const char* vertex, const char* fragment,
                  std::uint8_t kits, std::uint32_t& program, std::string& error,
                  std::initializer_list<const char*> samplers)
{
    render::ProgramDesc desc;
    desc.name = name;
    desc.vertex = vertex;
    desc.fragment = fragment;
    // List order decides the sampler unit, and names beyond maxSamplers are dropped without an
    // error.
    for (const char* s : samplers)
        if (desc.samplerCount < render::ProgramDesc::maxSamplers)
            desc.samplers[desc.samplerCount++] = s;
    desc.kits = kits;
    return device.createProgram (desc, program, error);
}

void describeTable (std::span<const SceneParameter> table, std::vector<SceneParameter>& rows)
{
    rows.insert (rows.end(), table.begin(), table.end());
}

void releaseHandles (render::RenderDevice& device, const GpuHandles& handles) noexcept
{
    // Null entries and zero handles are skipped, and each handle is zeroed once destroyed, so a
    // second call or a half-built scene does no harm.
    for (auto* h : handles.programs)
        if (h != nullptr && *h != 0)
        {
            device.destroyProgram (*h);
            *h = 0;
        }
    for (auto* h : handles.buffers)
        if (h != nullptr && *h != 0)
        {
            device.destroyBuffer (*h);
            *h = 0;
        }
    for (auto* h : handles.textures)
        if (h != nullptr && *h != 0)
        {
            device.destroyTexture (*h);
            *h = 0;
        }
}

} // namespace vek::visual::v1::scenes
