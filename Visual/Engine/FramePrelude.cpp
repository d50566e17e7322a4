/*
 * Supplies the GLSL declarations for the shared frame block, together with two globals and their
 * default values, as one constant string that needs no setup before the call.
 */
#include "FramePrelude.h"

namespace vek::visual::v1
{

std::string_view framePreludeText()
{
    // The member order is the block layout the engine fills byte for byte: 170 vec4, 2720 bytes.
    static constexpr std::string_view text =
        "layout(std140) uniform VekFrame\n"
        "{\n"
        "    vec4 vek_Res;\n"
        "    vec4 vek_Time;\n"
        "    vec4 vek_Level;\n"
        "    vec4 vek_Groups;\n"
        "    vec4 vek_Pulse;\n"
        "    vec4 vek_Pitch;\n"
        "    vec4 vek_Grid;\n"
        "    vec4 vek_Macro;\n"
        "    vec4 vek_Synth;\n"
        "    vec4 vek_OnsetAge;\n"
        "    vec4 vek_Misc;\n"
        "    vec4 vek_Seed;\n"
        "    vec4 vek_Bands[2];\n"
        "    vec4 vek_Spectrum[8];\n"
        "    vec4 vek_Chroma[3];\n"
        "    vec4 vek_Pal[5];\n"
        "    vec4 vek_WaveL[64];\n"
        "    vec4 vek_WaveR[64];\n"
        "    vec4 vek_Drums;\n"
        "    vec4 vek_Proj;\n"
        "    vec4 vek_Proj2;\n"
        "    vec4 vek_Song;\n"
        "    vec4 vek_Open;\n"
        "    vec4 vek_Stems[5];\n"
        "    vec4 vek_Date;\n"
        "    vec4 vek_Tilt;\n"
        "};\n"
        "float vek_parallax = 0.5;\n"
        "vec2 vek_rayRes = vec2(0.0);\n";
    // The view points at a string literal, so it stays valid for the whole run. As the block holds
    // nothing but vec4, std140 adds no padding: vek_Bands follows twelve vec4 and so starts at
    // byte 192.
    return text;
}

} // namespace vek::visual::v1
