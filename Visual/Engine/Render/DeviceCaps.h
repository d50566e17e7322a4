#pragma once

#include <cstdint>
#include <string>

namespace vek::visual::v1::render
{

/** What a device found on its context at creation; read-only afterwards. */
struct DeviceCaps
{
    bool isEs = false;
    bool halfFloatTargets = false;
    bool srgbTargets = false;
    std::int32_t maxTextureSize = 0;
    bool timerQueries = false;
    /** An ES context without timer queries: timing falls back to the processor clock. */
    bool cpuTiming = false;
    std::int32_t versionMajor = 0;
    std::int32_t versionMinor = 0;
    /** Vendor, renderer and version texts joined by " / ". */
    std::string description;
    bool floatTargets = false;
    bool floatLinear = false;
    bool floatBlend = false;
    std::int32_t maxDrawBuffers = 1;
    /** Program binaries can be read and loaded, so the binary cache is active. */
    bool programBinary = false;
    /** OpenGL 4.3 or later, or OpenGL ES 3.1 or later. */
    bool atLeastGl43 = false;
};

} // namespace vek::visual::v1::render
