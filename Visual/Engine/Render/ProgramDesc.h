#pragma once

#include <cstdint>

namespace vek::visual::v1::render
{

/** What RenderDevice::createProgram is given. Every pointer is borrowed and only read during the call. */
struct ProgramDesc
{
    static constexpr int maxSamplers = 16;

    /** Used only in error texts. */
    const char* name = "";
    /** Vertex stage without a version line; null gives the built-in full-screen triangle. */
    const char* vertex = nullptr;
    /** Fragment stage without a version line; null gives the built-in opaque magenta. */
    const char* fragment = nullptr;
    /** Sampler uniform names; sampler i is bound to texture unit i. */
    const char* samplers[maxSamplers] {};
    /** Names used; only the first 16 count. */
    std::int32_t samplerCount = 0;
    /** Helper kits put in front of the stage text: bit 0 the core kit, bit 1 the noise kit (which brings the core
        kit too). */
    std::uint8_t kits = 1;
};

} // namespace vek::visual::v1::render
