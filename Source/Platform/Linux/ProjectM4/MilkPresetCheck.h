#pragma once

#include <string>
#include <string_view>

namespace tavelin::platform
{

/** Why a ".milk" text cannot be used, or an empty text when it can. projectM 3 plays almost anything, including
    a file cut off in the middle, so the cuts that the text itself shows are caught here: no "[preset" section,
    a last line that stops inside its name, an expression or a shader that stops before its brackets close, a
    MilkDrop 2 shader that the preset declares but does not hold. A file cut exactly at a line end is a shorter
    preset that still plays. */
std::string milkPresetProblem (std::string_view text);

/** True when a preset's shaders name a texture that projectM does not make itself ("sampler_clouds", a random
    "sampler_rand00"), as opposed to its own pictures (main, blur1 to blur3, the noise textures). */
bool milkPresetNamesTexture (std::string_view text);

} // namespace tavelin::platform
