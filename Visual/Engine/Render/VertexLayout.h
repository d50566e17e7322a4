#pragma once

#include <cstdint>

namespace vek::visual::v1::render
{

/** How four consecutive attribute locations read one buffer. Every attribute is read as 32-bit floats, not
    normalised. */
struct VertexLayout
{
    struct Attribute
    {
        /** 0 switches the attribute off. */
        std::uint8_t components = 0;
        std::uint32_t offset = 0;
    };

    Attribute attributes[4] {};
    /** Entries at or beyond this count are off. */
    std::int32_t count = 0;
    std::uint32_t stride = 0;
};

} // namespace vek::visual::v1::render
