/*
 * Turns the picture program into the program of one pass or particle stage by editing its text,
 * and works out buffer sizes, particle grids and memory from the same scene data. buildSceneMain
 * starts from assembleSceneFileSource and patches the defines, the uniform block and main;
 * buildParticleProgram takes that result for the last pass and replaces main again. The order of
 * edits matters, since some search for text that an earlier one wrote. The memory figure uses the
 * same size and count rules as the buffers and grids.
 */
#include "SceneShaderAssembly.h"

#include "SceneFileSource.h"

#include <algorithm>
#include <cstdio>

namespace vek::visual::v1
{
namespace
{
// These strings repeat text of assembleSceneFileSource byte for byte. A change on one side only
// makes the edit do nothing, without an error.
constexpr std::string_view sceneOutAnchor = "vec4 vek_scene_out = vec4(0.0);\n//@file\n";
constexpr std::string_view mainAnchor = "\nvoid main() {\n";
constexpr std::string_view blockStart = "layout(std140) uniform VekScene {";
constexpr std::string_view blockEnd = " };\n";

// Every edit replaces the first occurrence only and leaves a text without the anchor alone.
void replaceFirst (std::string& text, std::string_view from, std::string_view to)
{
    const auto at = text.find (from);
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
}

void insertBefore (std::string& text, std::string_view anchor, std::string_view insert)
{
    // The anchor stays in place, so a second insertion lands after the first: the particle
    // samplers follow the buffer accessors.
    const auto at = text.find (anchor);
    if (at != std::string::npos)
        text.insert (at, insert);
}

bool validPass (const ParsedSceneFile& scene, int pass)
{
    return scene.version == 2 && pass >= 0 && pass < static_cast<int> (scene.passes.size());
}

// Finite components pass, the rest become 0; then the range a half-float target keeps.
constexpr std::string_view safeExpression = "clamp(mix(v, vec4(0.0), equal(floatBitsToUint(v) & uvec4(0x7f800000u), "
                                            "uvec4(0x7f800000u))), vec4(-65000.0), vec4(65000.0))";

std::string bufferAccessors (const ParsedSceneFile& scene, int pass)
{
    std::string out;
    // A negative target marks a pass that draws the picture; it equals no buffer index, so every
    // buffer is readable there.
    const int target = scene.passes[static_cast<size_t> (pass)].target;
    for (size_t i = 0; i < scene.buffers.size(); ++i)
    {
        const auto& buffer = scene.buffers[i];
        const std::string sampler = "vek_Buf" + std::to_string (i);
        const std::string& n = buffer.name;
        out += "uniform sampler2D " + sampler + ";\n";

        const bool readable = target != static_cast<int> (i) || buffer.persist;
        if (readable)
        {
            out += "vec4 vek_buf_" + n + "(vec2 uv) { return texture(" + sampler + ", uv); }\n";
            // Offsets count texels from this fragment: vUv.x 0.5 on a buffer 960 wide with o.x 1
            // reads column 481. Clamping repeats the edge texel outside the buffer.
            out += "vec4 vek_bufPx_" + n + "(ivec2 o) { ivec2 s = textureSize(" + sampler + ", 0); return texelFetch("
                + sampler + ", clamp(ivec2(vUv * vec2(s)) + o, ivec2(0), s - 1), 0); }\n";
            out += "#define vek_bufSize_" + n + " (vec2(textureSize(" + sampler + ", 0)))\n";
            out += "vec4 vek_bufTexel_" + n + "(ivec2 t) { ivec2 s = textureSize(" + sampler
                + ", 0); return texelFetch(" + sampler + ", clamp(t, ivec2(0), s - 1), 0); }\n";
        }
        else
        {
            // The pass writes this buffer and there is no previous frame to read.
            out += "vec4 vek_buf_" + n + "(vec2 uv) { return vec4(0.0); }\n";
            out += "vec4 vek_bufPx_" + n + "(ivec2 o) { return vec4(0.0); }\n";
            // The size comes from the running pass, since that pass is the one writing this
            // buffer.
            out += "#define vek_bufSize_" + n + " (vek_PassInfo.xy)\n";
            out += "vec4 vek_bufTexel_" + n + "(ivec2 t) { return vec4(0.0); }\n";
        }
    }
    return out;
}

int particleCap (int level)
{
    return level == 0 ? 16384 : 65536;
}

int particleCount (const SceneParticleSystem& system, int level, bool isEs)
{
    // Only ES applies the cap: a count of 100000 at level 1 becomes 65536 there and stays as it is
    // elsewhere. Negative counts become 0.
    int count = level == 0 ? system.lightCount : system.count;
    if (isEs)
        count = std::min (count, particleCap (level));
    return std::max (count, 0);
}
} // namespace

std::string buildSceneMain (const ParsedSceneFile& scene, int level, int pass)
{
    std::string text = assembleSceneFileSource (scene, level);
    if (! validPass (scene, pass))
        return text;

    const bool bufferPass = scene.passes[static_cast<size_t> (pass)].target >= 0;
    const std::string index = std::to_string (pass);

    std::string passLines = "#define PASSINDEX " + index + "\n#define VEK_PASS " + index + "\n";
    for (size_t i = 0; i < scene.passes.size(); ++i)
        passLines += "#define PASS_" + scene.passes[i].name + " " + std::to_string (i) + "\n";
    replaceFirst (text, "#define PASSINDEX 0\n", passLines);

    // The new members go at the end of the block, so the std140 offsets of those before them do
    // not move.
    const auto block = text.find (blockStart);
    if (block != std::string::npos)
    {
        const auto end = text.find (blockEnd, block);
        if (end != std::string::npos)
            text.replace (end, blockEnd.size(), " vec4 vek_PassInfo; vec4 vek_SimInfo; };\n");
    }

    // This line is in the text only after the PASSINDEX edit above, so the two edits must keep
    // their order.
    const std::string indexLine = "#define PASSINDEX " + index + "\n";
    replaceFirst (text, indexLine,
                  indexLine
                      + "#define VEK_DT vek_SimInfo.x\n#define VEK_STEP int(vek_SimInfo.y)\n"
                        "#define VEK_SIMTIME vek_SimInfo.z\n#define VEK_REPEAT int(vek_SimInfo.w + 0.5)\n");

    if (bufferPass)
        replaceFirst (text, "#define RENDERSIZE vek_Res.xy\n", "#define RENDERSIZE vek_PassInfo.xy\n");

    insertBefore (text, sceneOutAnchor, bufferAccessors (scene, pass));

    if (bufferPass)
    {
        // The wrapper is the last main in the text. It is replaced because a buffer stores the
        // scene's values without pop, lux_safe or the brightness factors, and alpha starts at 0
        // instead of 1.
        const auto cut = text.rfind (mainAnchor);
        if (cut != std::string::npos)
        {
            // Where this global is declared, isf_FragNormCoord maps to it, so the new main must
            // set it; buffer passes give it plain vUv, without zoom or shift.
            const bool usesUv = text.find ("vec2 vek_uv;\n") != std::string::npos;
            text.resize (cut);
            char parallax[64];
            std::snprintf (parallax, sizeof (parallax), "    vek_parallax = %.4f;\n",
                           static_cast<double> (scene.parallax));
            text += mainAnchor;
            text += "    vek_scene_out = vec4(0.0);\n    vek_rayRes = vek_PassInfo.xy;\n";
            text += parallax;
            if (usesUv)
                text += "    vek_uv = vUv;\n";
            text += "    vek_scene_main();\n";
            // The local must be called v, the name safeExpression uses.
            text += "    vec4 v = vek_scene_out;\n";
            text += "    vek_FragColor = " + std::string (safeExpression) + ";\n}\n";
        }
    }
    return text;
}

std::string buildParticleProgram (const ParsedSceneFile& scene, int level, int system, int stage, int output)
{
    if (scene.version != 2 || scene.passes.empty() || system < 0 || system >= static_cast<int> (scene.particles.size()))
        return {};

    // The last pass supplies the block, defines and accessors. PASSINDEX keeps its number, while
    // VEK_PASS becomes -1.
    const int last = static_cast<int> (scene.passes.size()) - 1;
    std::string text = buildSceneMain (scene, level, last);
    replaceFirst (text, "#define VEK_PASS " + std::to_string (last) + "\n",
                  "#define VEK_PASS -1\n#define VEK_PARTICLES 1\n");
    insertBefore (text, sceneOutAnchor, "uniform sampler2D vek_PS0;\nuniform sampler2D vek_PS1;\n");

    const auto cut = text.find (mainAnchor);
    if (cut == std::string::npos)
        return text;
    // Drops the pass's main but keeps the scene's functions before it, which the new main calls.
    text.resize (cut);

    const auto& ps = scene.particles[static_cast<size_t> (system)];
    const std::string& n = ps.name;
    const std::string out = std::to_string (output);

    text += "\nvec4 vek_dataSafe(vec4 v) { return " + std::string (safeExpression) + "; }\n";
    text += "void main() {\n";
    text += "    ivec2 vek_tc = ivec2(gl_FragCoord.xy);\n";
    // Row times width plus column: at width 256, pixel (3, 2) is particle 515. Adding 0.5 keeps
    // the float width from truncating one too low.
    text += "    int vek_pid = vek_tc.y * int(vek_PassInfo.x + 0.5) + vek_tc.x;\n";
    if (stage == 0)
    {
        text += "    vek_FragColor = vek_dataSafe(" + n + "_init(vek_pid, " + out + "));\n}\n";
        return text;
    }
    text += "    vec4 vek_s0 = texelFetch(vek_PS0, vek_tc, 0);\n";
    text += "    vec4 vek_s1 = texelFetch(vek_PS1, vek_tc, 0);\n";
    if (stage == 1)
    {
        text += "    vek_FragColor = vek_dataSafe(" + n + "_step(vek_pid, " + out + ", vek_s0, vek_s1));\n}\n";
        return text;
    }

    const std::string vec = ps.space3d ? "vec3" : "vec2";
    text += "    " + vec + " vek_pos = " + vec + "(0.0);\n";
    text += "    " + vec + " vek_st = " + vec + "(0.0);\n";
    text += "    float vek_sz = 0.0;\n    vec4 vek_col = vec4(0.0);\n";
    text += "    " + n + "_sprite(vek_pid, vek_s0, vek_s1, vek_pos, vek_sz, vek_col, vek_st);\n";
    // In 3D both vectors take three components, so the size shares output 0 with vek_pos and
    // vek_st fills output 2. In 2D the two vectors fill output 0 and the size moves to output 2,
    // where a negative size survives only if shape is not 0.
    std::string value;
    if (output == 0)
        value = ps.space3d ? "vec4(vek_pos, vek_sz)" : "vec4(vek_pos, vek_st)";
    else if (output == 1)
        value = "vec4(max(vek_col.rgb, 0.0), clamp(vek_col.a, 0.0, 1.0))";
    else if (ps.space3d)
        value = "vec4(vek_st, 1.0)";
    else
        value = ps.shape != 0 ? "vec4(vek_sz, 0.0, 0.0, 1.0)" : "vec4(max(vek_sz, 0.0), 0.0, 0.0, 1.0)";
    text += "    vek_FragColor = vek_dataSafe(" + value + ");\n}\n";
    return text;
}

TexelSize bufferSizeFor (const ParsedSceneFile& scene, int buffer, int level, int width, int height, bool isEs)
{
    if (buffer < 0 || buffer >= static_cast<int> (scene.buffers.size()))
        return {};
    const auto& b = scene.buffers[static_cast<size_t> (buffer)];
    BufferSize rule = level == 0 ? b.lightSize : b.size;
    // On ES a full-size buffer in a format other than 0 drops to half size.
    if (isEs && rule.kind == 0 && b.format != 0)
        rule.kind = 1;

    const long w = std::max (width, 1);
    const long h = std::max (height, 1);
    long outW = 1, outH = 1;
    switch (rule.kind)
    {
        case 0:
            outW = w;
            outH = h;
            break;
        case 1:
            // Halves and quarters round up: a width of 1921 gives 961 and 481.
            outW = (w + 1) / 2;
            outH = (h + 1) / 2;
            break;
        case 2:
            outW = (w + 3) / 4;
            outH = (h + 3) / 4;
            break;
        case 3:
            outW = rule.width;
            outH = rule.height;
            break;
        default: break;
    }
    // An unknown kind, or a fixed size below 1, still yields at least one texel per side.
    return { static_cast<int> (std::max (outW, 1L)), static_cast<int> (std::max (outH, 1L)) };
}

ParticleGrid particleGridFor (const ParsedSceneFile& scene, int system, int level, bool isEs)
{
    if (system < 0 || system >= static_cast<int> (scene.particles.size()))
        return {};
    ParticleGrid grid;
    grid.count = particleCount (scene.particles[static_cast<size_t> (system)], level, isEs);

    // k counts the powers 1, 2, 4, ... up to the first one not below the count.
    int k = 1;
    for (long long value = 1; value < grid.count && k < 62; value *= 2)
        ++k;
    // k is one more than the exponent: 65536, 2 to the power 16, gives k 17 and a 256 by 256 grid;
    // 32768 gives 256 by 128. A count of 0 still gives 1 by 1.
    grid.width = 1 << std::min (k / 2, 30);
    grid.height = std::max (grid.count / grid.width, 1);
    return grid;
}

std::uint64_t bufferMemoryFor (const ParsedSceneFile& scene, int level, int width, int height, bool isEs)
{
    std::uint64_t total = 0;
    const std::uint64_t texelBytes = isEs ? 8 : 16;
    for (const auto& ps : scene.particles)
    {
        const auto states = static_cast<std::uint64_t> (std::max (ps.stateTexels, 0));
        // Each state texel counts twice. With two of them, off ES, a particle takes (2 * 2 + 1) *
        // 16 + 10 = 90 bytes.
        total += static_cast<std::uint64_t> (particleCount (ps, level, isEs)) * ((2 * states + 1) * texelBytes + 10);
    }
    for (size_t i = 0; i < scene.buffers.size(); ++i)
    {
        const auto& b = scene.buffers[i];
        const auto size = bufferSizeFor (scene, static_cast<int> (i), level, width, height, isEs);
        std::uint64_t bytes = 4;
        if (b.format == 1)
            bytes = 8;
        else if (b.format == 3)
            bytes = 2;
        else if (b.format == 4)
            bytes = 16;
        // Persistent buffers count double, as last frame's content stays readable while the new
        // one is written. At 1920 by 1080 in format 1 that is 33177600 bytes; the casts come first
        // so the product is 64 bits wide.
        total += static_cast<std::uint64_t> (size.width) * static_cast<std::uint64_t> (size.height) * bytes
            * (b.persist ? 2u : 1u);
    }
    return total;
}

} // namespace vek::visual::v1
