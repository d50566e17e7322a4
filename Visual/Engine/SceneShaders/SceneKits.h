#pragma once

#include "Visual/Contract/ParsedSceneFile.h"

#include <string>
#include <string_view>

namespace vek::visual::v1
{

/** The GLSL library of scene files: the lux block, which every scene-file program has, the library kits a file
    names under "lib", and the three hook blocks that call a function the scene's code defines. Listed in the
    order the program text carries them. */
enum class SceneKit
{
    lux,
    noise,
    bolt,
    energy,
    water,
    weather,
    fire,
    nature,
    waterOptics,
    light,
    lightMap,
    fog,
    fogDensity,
    sdf,
    sdfMap,
    eq,
    mat,
    neon
};

/** The fixed text of one kit or block: one copy per process, every line ending in a line feed. The texts read
    VEK_DETAIL (0 light, 1 normal, 2 cinema), the scene block's uD0, uD1 and uE, and the engine's core and noise
    kits, so the program asks for both engine kits and defines the level first. */
std::string_view sceneKitText (SceneKit kit);

/** Appends the lux block, then the kits whose flags the file sets, in the order of SceneKit; a hook block only
    together with its kit and only when the file's code defines the function it calls. kitLux adds nothing: the
    lux block is always there. */
void appendSceneKits (const ParsedSceneFile& file, std::string& text);

} // namespace vek::visual::v1
