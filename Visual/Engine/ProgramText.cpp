/*
 * Puts together the complete GLSL text of one shader stage from fixed pieces and the description's
 * own code. The order of the pieces is part of the contract: GLSL wants the version line first and
 * each name declared before its use. So the frame prelude precedes the core kit, whose vek_palette
 * reads vek_Pal, the core kit precedes the noise kit, which calls its hashes, and the stage's code
 * comes last and may use them all. No state is kept between calls.
 */
#include "ProgramText.h"

#include "FramePrelude.h"

namespace vek::visual::v1
{
namespace
{
// The VEK_DESKTOP and VEK_GLES defines let shader code tell the two dialects apart with the
// preprocessor.
constexpr std::string_view desktopHeader = "#version 330 core\n"
                                           "#define VEK_DESKTOP 1\n";

// GLSL ES gives fragment shaders no default precision for floats and a lower one than highp for
// ints and sampler2D. The hashes in the core kit shift and multiply full 32-bit values, so lower
// integer precision could change their results.
constexpr std::string_view esHeader = "#version 300 es\n"
                                      "precision highp float;\n"
                                      "precision highp int;\n"
                                      "precision highp sampler2D;\n"
                                      "#define VEK_GLES 1\n";

// Vertices 0, 1, 2 give p = (0, 0), (2, 0), (0, 2): one triangle over the whole target, no vertex buffer.
constexpr std::string_view fullScreenTriangle =
    "out vec2 vUv;\n"
    "void main()\n"
    "{\n"
    "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "    vUv = p;\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

// Writes to vek_FragColor, which it does not declare itself: buildProgramText puts that
// declaration right before it.
constexpr std::string_view magentaFragment = "void main() { vek_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";

// Scene texts call these by name and rely on their formulas: keep names, arguments and constants.
constexpr std::string_view coreKit =
    "const float VEK_PI = 3.14159265358979;\n"
    "const float VEK_TAU = 6.28318530717959;\n"
    "uint vek_hashu(uint x)\n"
    "{\n"
    "    x ^= x >> 16u;\n"
    "    x *= 0x7feb352du;\n"
    "    x ^= x >> 15u;\n"
    "    x *= 0x846ca68bu;\n"
    "    x ^= x >> 16u;\n"
    "    return x;\n"
    "}\n"
    "float vek_rand(uint x) { return float(vek_hashu(x) >> 8u) * (1.0 / 16777216.0); }\n"
    "float vek_hash12(vec2 p)\n"
    "{\n"
    "    uvec2 q = uvec2(ivec2(floor(p)) + ivec2(32768));\n"
    "    return vek_rand((q.x * 0x9e3779b9u) ^ vek_hashu(q.y + 0x632be5abu));\n"
    "}\n"
    "vec2 vek_hash22(vec2 p)\n"
    "{\n"
    "    uvec2 q = uvec2(ivec2(floor(p)) + ivec2(32768));\n"
    "    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ vek_hashu(q.y + 0x632be5abu));\n"
    "    return vec2(float(h >> 8u) * (1.0 / 16777216.0), vek_rand(h + 0x68e31da4u));\n"
    "}\n"
    "vec3 vek_hash33(vec3 p)\n"
    "{\n"
    "    uvec3 q = uvec3(ivec3(floor(p)) + ivec3(32768));\n"
    "    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ vek_hashu((q.y * 0x85ebca6bu) ^ vek_hashu(q.z + 0xc2b2ae35u)));\n"
    "    return vec3(float(h >> 8u) * (1.0 / 16777216.0), vek_rand(h + 0x68e31da4u), vek_rand(h + 0x1b56c4e9u));\n"
    "}\n"
    "mat2 vek_rot2(float a)\n"
    "{\n"
    "    float c = cos(a);\n"
    "    float s = sin(a);\n"
    "    return mat2(c, s, -s, c);\n"
    "}\n"
    "vec3 vek_srgbDecode(vec3 c)\n"
    "{\n"
    "    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThan(c, vec3(0.04045)));\n"
    "}\n"
    "vec3 vek_srgbEncode(vec3 c)\n"
    "{\n"
    "    c = max(c, vec3(0.0));\n"
    "    return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThan(c, vec3(0.0031308)));\n"
    "}\n"
    "// Tests the bit pattern, which a compiler cannot fold away as it may an isnan(): one bad pixel must not\n"
    "// spread through the bloom levels.\n"
    "vec3 vek_finite(vec3 c)\n"
    "{\n"
    "    uvec3 bits = floatBitsToUint(c) & uvec3(0x7f800000u);\n"
    "    if (any(equal(bits, uvec3(0x7f800000u))))\n"
    "        return vec3(0.0);\n"
    "    return clamp(c, vec3(0.0), vec3(60000.0));\n"
    "}\n"
    "vec3 vek_gradient(sampler2D g, float t)\n"
    "{\n"
    "    return vek_srgbDecode(texture(g, vec2(clamp(t, 0.0, 1.0), 0.5)).rgb);\n"
    "}\n"
    "vec3 vek_palette(float t)\n"
    "{\n"
    "    t = clamp(t, 0.0, 1.0);\n"
    "    if (t < 0.5)\n"
    "        return mix(vek_Pal[2].rgb, vek_Pal[4].rgb, t * 2.0);\n"
    "    return mix(vek_Pal[4].rgb, vek_Pal[3].rgb, t * 2.0 - 1.0);\n"
    "}\n"
    "float vek_lineGlow(float d, float halfWidth)\n"
    "{\n"
    "    float w = max(halfWidth, 0.35);\n"
    "    return exp(-0.5 * d * d / (w * w));\n"
    "}\n";

// Gradient noise: each corner of the lattice cell gets a hashed vector, moved from 0..1 to -1..1,
// and its dot product with the offset to the point is blended by a fade curve that is flat at both
// ends (0.5 stays 0.5). At whole coordinates the result is 0, since the offset is 0 and only that
// corner counts. The fbm sums halve the weight per octave, so 3 octaves weigh 0.5 + 0.25 + 0.125 =
// 0.875. They stop at 8 octaves and return 0 for none or fewer. The added shift keeps the zeros of
// the octaves from meeting at the origin.
constexpr std::string_view noiseKit =
    "float vek_noise2(vec2 p)\n"
    "{\n"
    "    vec2 i = floor(p);\n"
    "    vec2 f = fract(p);\n"
    "    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);\n"
    "    float a = dot(vek_hash22(i) * 2.0 - 1.0, f);\n"
    "    float b = dot(vek_hash22(i + vec2(1.0, 0.0)) * 2.0 - 1.0, f - vec2(1.0, 0.0));\n"
    "    float c = dot(vek_hash22(i + vec2(0.0, 1.0)) * 2.0 - 1.0, f - vec2(0.0, 1.0));\n"
    "    float d = dot(vek_hash22(i + vec2(1.0, 1.0)) * 2.0 - 1.0, f - vec2(1.0, 1.0));\n"
    "    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;\n"
    "}\n"
    "float vek_noise3(vec3 p)\n"
    "{\n"
    "    vec3 i = floor(p);\n"
    "    vec3 f = fract(p);\n"
    "    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);\n"
    "    float n000 = dot(vek_hash33(i) * 2.0 - 1.0, f);\n"
    "    float n100 = dot(vek_hash33(i + vec3(1.0, 0.0, 0.0)) * 2.0 - 1.0, f - vec3(1.0, 0.0, 0.0));\n"
    "    float n010 = dot(vek_hash33(i + vec3(0.0, 1.0, 0.0)) * 2.0 - 1.0, f - vec3(0.0, 1.0, 0.0));\n"
    "    float n110 = dot(vek_hash33(i + vec3(1.0, 1.0, 0.0)) * 2.0 - 1.0, f - vec3(1.0, 1.0, 0.0));\n"
    "    float n001 = dot(vek_hash33(i + vec3(0.0, 0.0, 1.0)) * 2.0 - 1.0, f - vec3(0.0, 0.0, 1.0));\n"
    "    float n101 = dot(vek_hash33(i + vec3(1.0, 0.0, 1.0)) * 2.0 - 1.0, f - vec3(1.0, 0.0, 1.0));\n"
    "    float n011 = dot(vek_hash33(i + vec3(0.0, 1.0, 1.0)) * 2.0 - 1.0, f - vec3(0.0, 1.0, 1.0));\n"
    "    float n111 = dot(vek_hash33(i + vec3(1.0, 1.0, 1.0)) * 2.0 - 1.0, f - vec3(1.0, 1.0, 1.0));\n"
    "    float x00 = mix(n000, n100, u.x);\n"
    "    float x10 = mix(n010, n110, u.x);\n"
    "    float x01 = mix(n001, n101, u.x);\n"
    "    float x11 = mix(n011, n111, u.x);\n"
    "    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z) * 1.2;\n"
    "}\n"
    "float vek_fbm2(vec2 p, int octaves)\n"
    "{\n"
    "    float s = 0.0;\n"
    "    float a = 0.5;\n"
    "    for (int k = 0; k < 8; ++k)\n"
    "    {\n"
    "        if (k >= octaves)\n"
    "            break;\n"
    "        s += a * vek_noise2(p);\n"
    "        p = vek_rot2(0.6) * p * 2.03 + 17.1;\n"
    "        a *= 0.5;\n"
    "    }\n"
    "    return s;\n"
    "}\n"
    "float vek_fbm3(vec3 p, int octaves)\n"
    "{\n"
    "    float s = 0.0;\n"
    "    float a = 0.5;\n"
    "    for (int k = 0; k < 8; ++k)\n"
    "    {\n"
    "        if (k >= octaves)\n"
    "            break;\n"
    "        s += a * vek_noise3(p);\n"
    "        p = p * 2.02 + vec3(11.3, 5.7, 3.1);\n"
    "        a *= 0.5;\n"
    "    }\n"
    "    return s;\n"
    "}\n";
} // namespace

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view coreKitText()
{
    return coreKit;
}

// This text does not compile alone: it needs the core kit's vek_hash22, vek_hash33 and vek_rot2
// placed before it.
std::string_view noiseKitText()
{
    return noiseKit;
}

// Appends the pieces one after another. The kits go into the vertex stage as well as the fragment
// stage, so a custom vertex text can call the same helpers.
std::string buildProgramText (const render::ProgramDesc& desc, int stage, bool isEs)
{
    // Any stage number other than 1 is built as a vertex stage.
    const bool fragment = stage == 1;

    std::string text;
    // Room set aside to save regrowing the string while pieces are added. It is no limit: a longer
    // text still fits.
    text.reserve (12015);

    // Must stay the first piece, as only white space and comments may stand before a #version
    // line.
    text += isEs ? esHeader : desktopHeader;
    text += "#define VEK_UV_TOP_LEFT 0\n";
    text += fragment ? "#define VEK_FRAGMENT 1\n" : "#define VEK_VERTEX 1\n";
    text += framePreludeText();

    // The mask 3 covers both bits, so asking for noise alone still brings the core kit. With kits
    // 2, 2 & 3 is 2 and the core kit is added, then 2 & 2 adds the noise kit; with kits 1 only the
    // core kit goes in, with 0 neither.
    if ((desc.kits & 3) != 0)
        text += coreKit;
    if ((desc.kits & 2) != 0)
        text += noiseKit;

    if (fragment)
    {
        // Declared here for every fragment text, the default one included, so a text must write to
        // vek_FragColor without declaring it again.
        text += "layout(location = 0) out vec4 vek_FragColor;\n";
        // Only a null pointer picks the default; an empty text is appended as it is, and the stage
        // is then left without a main.
        text += desc.fragment != nullptr ? std::string_view (desc.fragment) : magentaFragment;
    }
    else
    {
        // A vertex text of the description's own replaces the triangle entirely, so it has to
        // declare vUv itself if the fragment code reads it.
        text += desc.vertex != nullptr ? std::string_view (desc.vertex) : fullScreenTriangle;
    }
    return text;
}

} // namespace vek::visual::v1
