#include "SceneShaderAssembly.h"

#include "Visual/Engine/SceneShaders/Shape.vert.h"
#include "Visual/Engine/SceneShaders/Sprite.vert.h"
#include "Visual/Engine/SceneShaders/SpriteInstance3d.glsl.h"
#include "Visual/Engine/SceneShaders/SpriteProjection.glsl.h"

#include <string>

namespace vek::visual::v1
{
namespace
{
// Sprite.vert and Shape.vert share their first lines, the corner, the round sprite or streak and the output: the
// corner turns vertices 0 .. 5 of an instance into the two triangles of a quad with corners at -1 and +1; a sprite
// thinner than three quarters of a pixel would flicker, so it is drawn at that width with the light of its true
// size; nothing to draw goes outside the clip volume.
constexpr std::string_view spriteBlock = "layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };\n";

// The lines that read one sprite per instance; the 3D form replaces exactly these (with SpriteInstance3d.glsl,
// where each copy of a particle projects its own position and a refused copy keeps its colour but draws
// nothing).
constexpr std::string_view instanceLines = "    int id = gl_InstanceID;\n"
                                           "    ivec2 ts = textureSize(vek_SpPos, 0);\n"
                                           "    ivec2 tc = ivec2(id % ts.x, id / ts.x);\n"
                                           "    vec4 ps = texelFetch(vek_SpPos, tc, 0);\n"
                                           "    vec4 col = texelFetch(vek_SpCol, tc, 0);\n";
constexpr std::string_view plainSizeLine = "    float size = texelFetch(vek_SpSize, tc, 0).x;\n";
constexpr std::string_view shapedSizeLine = "    float raw = texelFetch(vek_SpSize, tc, 0).x;\n";

constexpr std::string_view plainSpriteText = shaders::Sprite_vert;
constexpr std::string_view shapedSpriteText = shaders::Shape_vert;
constexpr std::string_view instanceLines3d = shaders::SpriteInstance3d_glsl;

// The inverse of the frame prelude's ray helpers: where a camera-space point shows in the frame. The sprite
// block gives the frame's aspect (uP.x), the focal length (uS.z) and the scene's parallax (uR.x).
constexpr std::string_view projectionHelpers = shaders::SpriteProjection_glsl;

std::string make3d (bool shaped)
{
    return convertSpriteTo3d (spriteVertexText (shaped), shaped);
}
} // namespace

std::string_view spriteVertexText (bool shaped)
{
    return shaped ? shapedSpriteText : plainSpriteText;
}

std::string_view spriteProjectionText()
{
    return projectionHelpers;
}

std::string convertSpriteTo3d (std::string_view flatText, bool shaped)
{
    // Half a conversion would draw 3D data as flat positions: a text without every anchor gives nothing.
    std::string text (flatText);
    const auto instance = text.find (instanceLines);
    if (instance == std::string::npos)
        return {};
    text.replace (instance, instanceLines.size(), instanceLines3d);

    const auto sizeLine = shaped ? shapedSizeLine : plainSizeLine;
    const auto sizeAt = text.find (sizeLine);
    if (sizeAt == std::string::npos)
        return {};
    text.replace (sizeAt, sizeLine.size(), shaped ? "    float raw = vek_sz;\n" : "    float size = vek_sz;\n");

    const auto block = text.find (spriteBlock);
    if (block == std::string::npos)
        return {};
    text.insert (block + spriteBlock.size(), projectionHelpers);
    return text;
}

const char* buildSpriteProgram (bool shaped)
{
    // Made once on first use from any thread (static initialisation is), never changed afterwards.
    if (shaped)
    {
        static const std::string figures = make3d (true);
        return figures.empty() ? nullptr : figures.c_str();
    }
    static const std::string plain = make3d (false);
    return plain.empty() ? nullptr : plain.c_str();
}

} // namespace vek::visual::v1
