#pragma once

#include "VertexLayout.h"

#include <cstdint>

namespace vek::visual::v1::render
{

/** One draw, recorded by the caller and passed to RenderDevice::draw. The defaults draw one full-screen
    triangle from three vertices with additive blending. */
struct DrawCall
{
    static constexpr int maxTextures = 16;

    std::uint32_t program = 0;
    /** 0 triangles, 1 triangle strip, 2 points, 3 lines; other values triangles. */
    std::uint8_t primitive = 0;
    /** First vertex, or first index when an index buffer is given. */
    std::uint32_t first = 0;
    std::int32_t count = 3;
    std::int32_t instances = 1;
    /** Feeds attribute locations 0 to 3. */
    std::uint32_t vertexBuffer = 0;
    VertexLayout vertexLayout;
    /** Feeds attribute locations 4 to 7. */
    std::uint32_t instanceBuffer = 0;
    VertexLayout instanceLayout;
    /** When set, the instance buffer's attributes advance per vertex instead of per instance. */
    std::uint8_t perVertexInstances = 0;
    std::uint32_t indexBuffer = 0;
    /** 0 off, 1 additive, 2 alpha, 3 premultiplied alpha, 4 screen, 5 multiply, 6 maximum; other values additive. */
    std::uint8_t blend = 1;
    /** Texture bound to unit i; 0 unbinds the unit. */
    std::uint32_t textures[maxTextures] {};
    /** Bytes of the program's "VekScene" block; without them the previous draw's block stays bound. */
    const void* sceneBlock = nullptr;
    std::uint32_t sceneBlockSize = 0;
    /** 0 off, 1 less, 2 less or equal, 3 always. */
    std::uint8_t depthTest = 0;
    /** Honoured only while the depth test is on. */
    std::uint8_t depthWrite = 0;
    /** 0 off, 1 back faces, 2 front faces; counter-clockwise faces are front. */
    std::uint8_t cull = 0;
};

} // namespace vek::visual::v1::render
