#pragma once

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/ParsedSceneFile.h"

#include <array>
#include <string>
#include <vector>

namespace tavelin::test
{

/** The scene block of a scene-file program without inputs: uD0, uD1, uT, uE[16], uI[1]. */
struct SceneBlockValues
{
    float d0[4] {};
    float d1[4] {};
    float t[4] {};
    float e[16][4] {};
    float i[1][4] {};
};

/** The text in front of a scene's code as the file scene lays it out: level defines, scene block, lux block and
    the kits the flags ask for. */
std::string sceneHead (const vek::visual::v1::ParsedSceneFile& flags, int level);

/** Flags as the parser sets them for "lib" names joined by "+" (with the kits they bring), plus the hook
    definitions. */
vek::visual::v1::ParsedSceneFile flagsFor (const std::string& libs, bool hooks = false);

/** A device on a test context with float targets: draws a scene-file fragment and reads it back. */
class SceneKitRunner
{
public:
    bool open (GlTestContext::Api api);

    /** Compiles and links the fragment with both engine kits; false with the driver's message. */
    bool compile (const std::string& fragment, std::uint32_t& program, std::string& error);

    /** Draws the fragment over a width x height Rgba32f target; four floats a pixel, bottom row first. Empty
        (and a test failure) when it does not compile. */
    std::vector<float> run (const std::string& fragment, int width, int height,
                            const SceneBlockValues* block = nullptr);

    /** As run, then saves the picture (sRGB-encoded, top row first) as a PNG in the fixture folder's review/. */
    bool savePng (const std::vector<float>& pixels, int width, int height, const std::string& name);

    GlDeviceFixture gl;
};

} // namespace tavelin::test
