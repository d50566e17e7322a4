#pragma once

#include <cstdint>

namespace vek::visual::v1::render
{

/** Storage of a texture or render target. Any value outside the list is treated as Rgba8. */
enum class TextureFormat : std::uint8_t
{
    Rgba8 = 0,
    Rgba16f = 1,
    R8 = 2,
    R16f = 3,
    Rg16f = 4,
    Rgba32f = 5,
    R32f = 6,
    Srgba8 = 7
};

} // namespace vek::visual::v1::render
