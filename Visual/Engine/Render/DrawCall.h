#pragma once

#include "VertexLayout.h"

#include <cstdint>

namespace vek::visual::v1::render
{

/** Eight-bit codes, as scene files and the engine give them; a value beyond the list draws as the default. */
enum class Primitive : std::uint8_t
{
    triangles = 0,
    triangleStrip = 1,
    points = 2,
    lines = 3
};

enum class BlendMode : std::uint8_t
{
    off = 0,
    additive = 1,
    alpha = 2,
    premultipliedAlpha = 3,
    screen = 4,
    multiply = 5,
    maximum = 6
};

enum class DepthTest : std::uint8_t
{
    off = 0,
    less = 1,
    lessOrEqual = 2,
    always = 3
};

/** Counter-clockwise faces are front. */
enum class CullMode : std::uint8_t
{
    off = 0,
    backFaces = 1,
    frontFaces = 2
};

/** One draw, recorded by the caller and passed to RenderDevice::draw. The defaults draw one full-screen
    triangle from three vertices with additive blending. */
struct DrawCall
{
    static constexpr int maxTextures = 16;

    std::uint32_t program = 0;
    /** Other values draw triangles. */
    Primitive primitive = Primitive::triangles;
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
    /** Other values blend additively. */
    BlendMode blend = BlendMode::additive;
    /** Texture bound to unit i; 0 unbinds the unit. */
    std::uint32_t textures[maxTextures] {};
    /** Bytes of the program's "VekScene" block; without them the previous draw's block stays bound. */
    const void* sceneBlock = nullptr;
    std::uint32_t sceneBlockSize = 0;
    /** Other values test less. */
    DepthTest depthTest = DepthTest::off;
    /** Honoured only while the depth test is on. */
    std::uint8_t depthWrite = 0;
    /** Other values cull back faces. */
    CullMode cull = CullMode::off;
    /** When set, the device hands the work so far on right after this draw, without waiting for it: a software
        rasteriser then fills the target with it while the vertices of the next draw are worked. */
    std::uint8_t flushAfter = 0;
};

} // namespace vek::visual::v1::render
