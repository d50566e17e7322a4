#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** One program as a part of the engine handed it to the device. */
struct EngineProgram
{
    std::string owner; // "scene:<key>", "post", "glass", "logo", "file:<fixture>:<level>"
    std::string name;
    bool hasVertex = false; // else the device's full-screen triangle
    std::string vertex;
    std::string fragment;
    std::uint8_t kits = 0;
};

/** Every program the engine makes, recorded on a device without a GPU: each built-in scene of the registry, the
    post chain, the frosted glass, the logo layer, and scene files that use every kit, input kind, pass and
    particle form at each detail level (which brings the sprite programs). Failures to make one are test
    failures. */
std::vector<EngineProgram> everyEngineProgram();

/** The text the device compiles for one stage (0 vertex, 1 fragment), on desktop 3.3 core or OpenGL ES 3.0. */
std::string assembledStage (const EngineProgram& program, int stage, bool isEs);

} // namespace vek::visual::v1::test
