/*
 * Builds the fragment program of a scene file as one string, appending templates, generated macros
 * and the scene's own code in a set order. A preprocessor macro rewrites only the text after it,
 * so the kits come before the input macros, and those before the scene's code. Templates carry
 * placeholder letters that replaceAll fills with slots and names from the parsed file. The program
 * name and sampler list derive from the same flags, so a condition changed in one place must
 * change in the others.
 */
#include "SceneFileSource.h"

#include "SceneKits.h"
#include "Visual/Engine/SceneShaders/LogoInput.glsl.h"
#include "Visual/Engine/SceneShaders/PreviousFrame.glsl.h"
#include "Visual/Engine/SceneShaders/ShapeFlags.glsl.h"
#include "Visual/Engine/SceneShaders/ShapeInput.glsl.h"
#include "Visual/Engine/SceneShaders/TextInput.glsl.h"

#include <algorithm>
#include <cstdio>

namespace vek::visual::v1
{
namespace
{
// One text input: H its slot, G its glyph headers, S its segments, M its length limit, N its name. The locals
// carry the engine's prefix so that no input name can clash with them.
constexpr std::string_view textTemplate = shaders::TextInput_glsl;

// One input that owns a shape: K its shape index, A and B its two slots, N its name.
constexpr std::string_view shapeTemplate = shaders::ShapeInput_glsl;

constexpr std::string_view logoTemplate = shaders::LogoInput_glsl;

constexpr std::string_view shapeFlagTemplate = shaders::ShapeFlags_glsl;

// Comes after the input macros, so its parameter names carry the engine's prefix (an input named uv would
// otherwise rewrite them).
constexpr std::string_view previousFrameText = shaders::PreviousFrame_glsl;

// The vec2 scales x by height over width, 0.5625 at 1920 by 1080, so that equal tilt moves the
// picture by the same number of pixels on both axes.
constexpr std::string_view shiftTerm =
    " - vek_Tilt.xy * (vek_parallax * 0.03) * vec2(RENDERSIZE.y / RENDERSIZE.x, 1.0)";

bool ownsShape (const SceneInput& input)
{
    return input.shapeIndex >= 0 && input.shapeIndex <= 3 && input.shapeSlot >= 0;
}

bool hasPop (const ParsedSceneFile& file)
{
    // The name has to match exactly, because main spells pop itself and relies on the macro this
    // input produces.
    return std::any_of (file.inputs.begin(), file.inputs.end(),
                        [] (const SceneInput& input) { return input.type == typeReact && input.name == "pop"; });
}

void appendMacro (std::string& text, const char* format, const SceneInput& input, const char* swizzle = nullptr)
{
    // Holds 95 characters; snprintf cuts a longer line and loses its line feed, so names must stay
    // short. Without a swizzle the format may use only the name and the slot.
    char line[96];
    if (swizzle != nullptr)
        std::snprintf (line, sizeof (line), format, input.name.c_str(), static_cast<int> (input.slot), swizzle);
    else
        std::snprintf (line, sizeof (line), format, input.name.c_str(), static_cast<int> (input.slot));
    text += line;
}

std::string textBlock (const ParsedSceneFile& file, const SceneInput& input)
{
    // Glyph data lies behind the input slots in uI: with slotCount 5, glyphBase 16 and textMax 8,
    // headers start at uI[21] and segments at uI[29].
    const int s = file.slotCount;
    const int o = input.glyphBase;
    const int m = std::clamp (static_cast<int> (input.textMax), 1, 16);
    std::string text (textTemplate);
    replaceAll (text, "uI[H]", "uI[" + std::to_string (input.slot) + "]");
    replaceAll (text, "uI[G + i]", "uI[" + std::to_string (s + o) + " + i]");
    // The pattern leaves out the closing bracket, so it also matches longer index expressions that
    // begin with S + i.
    replaceAll (text, "uI[S + i", "uI[" + std::to_string (s + o + m) + " + i");
    replaceAll (text, "i < M;", "i < " + std::to_string (m) + ";");
    replaceAll (text, "N_", input.name + "_");
    replaceAll (text, "float N(", "float " + input.name + "(");
    return text;
}
} // namespace

void replaceAll (std::string& text, std::string_view from, std::string_view to)
{
    // find matches an empty pattern at every position, so the loop below would never end.
    if (from.empty())
        return;
    for (auto at = text.find (from); at != std::string::npos; at = text.find (from, at + to.size()))
        text.replace (at, from.size(), to);
}

std::string buildShapeHelperText (const SceneInput& input)
{
    // An input with shape index 2 and slot 6 gets vek_Shp2, vek_Tgt2, uI[6] and uI[7]; slot B is
    // the one right after A.
    const int k = input.shapeIndex;
    const int a = input.shapeSlot;
    std::string text (shapeTemplate);
    text += input.type == typeLogo ? logoTemplate : shapeFlagTemplate;
    replaceAll (text, "vek_ShpK", "vek_Shp" + std::to_string (k));
    replaceAll (text, "vek_TgtK", "vek_Tgt" + std::to_string (k));
    replaceAll (text, "uI[A]", "uI[" + std::to_string (a) + "]");
    replaceAll (text, "uI[B]", "uI[" + std::to_string (a + 1) + "]");
    replaceAll (text, "N_", input.name + "_");
    return text;
}

std::string sceneDetailSuffix (const ParsedSceneFile& file, int detailLevel)
{
    if (detailLevel >= 2)
        return ":cinema";
    // Same test as in assembleSceneFileSource: at level 0 a file without detail gets the normal
    // text, so it keeps the normal name too.
    if (detailLevel <= 0 && file.usesDetail)
        return ":light";
    return {};
}

std::string sceneProgramName (const ParsedSceneFile& file, int detailLevel)
{
    return "file:" + file.key + sceneDetailSuffix (file, detailLevel);
}

std::vector<std::string> sceneSamplerNames (const ParsedSceneFile& file)
{
    // A version 2 file with feedback, shape 1 and two buffers gives vek_PrevTex, vek_Shp1,
    // vek_Tgt1, vek_Buf0, vek_Buf1.
    std::vector<std::string> names;
    if (file.feedbackSampler)
        names.emplace_back ("vek_PrevTex");
    for (const auto& input : file.inputs)
        if (ownsShape (input))
        {
            names.push_back ("vek_Shp" + std::to_string (input.shapeIndex));
            names.push_back ("vek_Tgt" + std::to_string (input.shapeIndex));
        }
    if (file.version == 2)
        for (size_t i = 0; i < std::min<size_t> (file.buffers.size(), 8); ++i)
            names.push_back ("vek_Buf" + std::to_string (i));
    return names;
}

std::string assembleSceneFileSource (const ParsedSceneFile& file, int detailLevel)
{
    std::string text;
    text.reserve (file.code.size() + 6000);

    text += "in vec2 vUv;\n";

    if (detailLevel <= 0 && file.usesDetail)
        text += "#define VEK_DETAIL 0\n#define vek_Detail 0.0\n";
    else if (detailLevel >= 2)
        text += "#define VEK_DETAIL 2\n#define vek_Detail 1.0\n#define VEK_CINEMA 1\n";
    else
        text += "#define VEK_DETAIL 1\n#define vek_Detail 1.0\n";

    char block[160];
    // uI spans the input slots and the glyph units behind them; it keeps at least one element
    // because GLSL forbids empty arrays.
    std::snprintf (block, sizeof (block),
                   "layout(std140) uniform VekScene { vec4 uD0; vec4 uD1; vec4 uT; vec4 uE[16]; vec4 uI[%d]; };\n",
                   std::max (file.slotCount + file.glyphUnits, 1));
    text += block;

    appendSceneKits (file, text);

    text += "#define TIME uT.x\n"
            "#define TIMEDELTA uT.y\n"
            "#define FRAMEINDEX int(uT.z)\n"
            "#define PASSINDEX 0\n"
            "#define RENDERSIZE vek_Res.xy\n"
            "#define DATE vek_Date\n";

    const bool pop = hasPop (file);
    // Files that use rays or read the previous frame get no shift. vek_uv is declared only when
    // main has to change the coordinate; otherwise the names map straight to vUv.
    const bool shift = file.parallax > 0.0f && ! file.usesRay && ! file.feedbackSampler;
    if (pop || shift)
        text += "vec2 vek_uv;\n#define isf_FragNormCoord vek_uv\n#define vv_FragNormCoord vek_uv\n";
    else
        text += "#define isf_FragNormCoord vUv\n#define vv_FragNormCoord vUv\n";

    for (const auto& input : file.inputs)
    {
        switch (input.type)
        {
            case typeFloat:
            case typeReact: appendMacro (text, "#define %s uI[%d].%s\n", input, "x"); break;
            case typePoint: appendMacro (text, "#define %s uI[%d].%s\n", input, "xy"); break;
            case typeColor: appendMacro (text, "#define %s uI[%d]\n", input); break;
            // Slots hold floats, so integers round to the nearest, 2.6 to 3, and booleans switch
            // at 0.5.
            case typeLong: appendMacro (text, "#define %s int(floor(uI[%d].x + 0.5))\n", input); break;
            case typeBool:
            case typeEvent: appendMacro (text, "#define %s (uI[%d].x >= 0.5)\n", input); break;
            case typeText:
                text += textBlock (file, input);
                if (ownsShape (input))
                    text += buildShapeHelperText (input);
                break;
            case typeLogo:
                if (ownsShape (input))
                    text += buildShapeHelperText (input);
                break;
            default: break;
        }
    }

    if (file.feedbackSampler)
        text += previousFrameText;

    // The pass builders insert their declarations before these two lines, so they must match
    // sceneOutAnchor in SceneShaderAssembly.cpp exactly.
    text += "vec4 vek_scene_out = vec4(0.0);\n//@file\n#line ";
    text += std::to_string (file.codeFirstLine);
    text += "\n";
    text += file.code;

    text += "\nvoid main() {\n"
            "    vek_scene_out = vec4(0.0, 0.0, 0.0, 1.0);\n";
    char parallax[64];
    // The fixed decimals make the value a float literal: 1 is written as 1.0000.
    std::snprintf (parallax, sizeof (parallax), "    vek_parallax = %.4f;\n", static_cast<double> (file.parallax));
    text += parallax;
    if (pop)
    {
        // At pop 1 the divisor is 1.07, so the right edge reads 0.967 instead of 1 and the picture
        // grows by 7 percent around its middle.
        text += "    vek_uv = 0.5 + (vUv - 0.5) / (1.0 + 0.07 * pop)";
        if (shift)
            text += shiftTerm;
        text += ";\n";
    }
    else if (shift)
    {
        text += "    vek_uv = vUv";
        text += shiftTerm;
        text += ";\n";
    }
    // The colour's name carries the engine's prefix: an input macro named c would otherwise rewrite it.
    text += "    vek_scene_main();\n"
            "    vec3 vek_c = lux_safe(vek_finite(max(vek_scene_out.rgb, 0.0)));\n";
    if (pop)
        text += "    vek_c *= 1.0 + 0.4 * pop;\n";
    text += "    vek_FragColor = vec4(vek_c * uD1.w * vek_Misc.x, 1.0);\n"
            "}\n";
    return text;
}

} // namespace vek::visual::v1
