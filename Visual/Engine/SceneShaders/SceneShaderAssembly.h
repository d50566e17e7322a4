#pragma once

#include "Visual/Contract/ParsedSceneFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::visual::v1
{

/** Width and height in texels. */
struct TexelSize
{
    int width = 1;
    int height = 1;
};

/** A particle system's count for a level and the size of its state textures. */
struct ParticleGrid
{
    int count = 0;
    int width = 0;
    int height = 0;
};

/** The fragment text of one pass of a version-2 scene file at a detail level, made by editing the file's
    assembled text (assembleSceneFileSource) at its anchors. A version-1 file, a negative pass or one beyond the
    list gives the assembled text unchanged. Never fails; the compiler says what is wrong with the result. */
std::string buildSceneMain (const ParsedSceneFile& scene, int level, int pass);

/** The fragment text of one particle pass: stage 0 initialise, 1 step, any other the sprite attributes. output
    is the state texture written (0 or 1) for stages 0 and 1, else 0 position, 1 colour, 2 size or stretch.
    Empty unless the file is version 2 with a pass and the system exists. */
std::string buildParticleProgram (const ParsedSceneFile& scene, int level, int system, int stage, int output);

/** A buffer's size for a target of width x height at a detail level (0 light, others full); 1 x 1 for an
    invalid index. On OpenGL ES a full-size float buffer is made at half size. */
TexelSize bufferSizeFor (const ParsedSceneFile& scene, int buffer, int level, int width, int height, bool isEs);

/** The particle count for the level (capped on OpenGL ES) and the state textures' width and height; all 0 for
    an invalid index. */
ParticleGrid particleGridFor (const ParsedSceneFile& scene, int system, int level, bool isEs);

/** The bytes all the file's buffers and particle systems need at this size and level. */
std::uint64_t bufferMemoryFor (const ParsedSceneFile& scene, int level, int width, int height, bool isEs);

/** The 2D sprite vertex texts: one sprite per instance of six vertices, read from the textures vek_SpPos (xy the
    position in scene units, zw the stretch), vek_SpCol and vek_SpSize (.x the size), with the scene block
    "VekScene { vec4 uP; vec4 uS; vec4 uR; }". The shaped text draws a figure for a positive size and an
    ordinary sprite for a negative one. Both give the fragment stage vQ, vLen and vCol; the shaped text also
    vShape, vSpin, vPos and vSeed. */
std::string_view spriteVertexText (bool shaped);

/** The 3D projection helpers the 3D sprite texts carry (vek_unview, vek_frameOf, vek_eyeAt, vek_project3); they
    read uP, uS and uR of the sprite scene block, so a program using them declares that block first. */
std::string_view spriteProjectionText();

/** The 3D form of a 2D sprite vertex text: each instance takes particle instance mod the texel count and copy
    instance / count (copies 0 to 3: the eye, and the copy across a 360 frame's seam), and its position, size
    and stretch come from projecting the position texel's xyz (w the size) and the size texel's xyz (the
    stretch) into the frame. Empty when the text lacks the lines it replaces. */
std::string convertSpriteTo3d (std::string_view flatText, bool shaped);

/** The 3D sprite vertex text, plain or shaped, made once per process on first use; null when it is empty. */
const char* buildSpriteProgram (bool shaped);

/** The fragment text of the plain sprite programs: a soft disc (points, streaks) or a square (quads). */
std::string_view spriteFragmentText();

/** The fragment text of the shape programs: plain sprites, figures 1 to 8 and cut stones 9 to 13 (uP.w the
    shape code, uS.w the pixel width from which a brilliant is traced as a real stone; 0 never). */
std::string_view shapeFragmentText();

} // namespace vek::visual::v1
