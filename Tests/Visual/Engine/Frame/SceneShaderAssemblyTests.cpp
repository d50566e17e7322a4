/*
 * Checks the GLSL that the assembly functions generate from a parsed scene, first as text, then by
 * compiling it on a real context. The plain tests share twoBufferScene and look for exact macros,
 * accessors and wrappers, and they work out buffer sizes, particle grids and memory totals from
 * small tables. The parameterised compile test feeds the same scene through buildSceneMain and
 * buildParticleProgram, collects the texts and hands them one by one to createProgram. Expected
 * strings are compared literally, so a change of spacing or order in the generated text fails here
 * even where the GLSL means the same.
 */
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Two buffers ("trail" keeps its previous frame, "glow" does not), three passes and one 2D particle system.
const char* sceneCode =
    "vec4 sparks_init(int id, int o) { return vec4(float(id), float(o), 0.0, 1.0); }\n"
    "vec4 sparks_step(int id, int o, vec4 s0, vec4 s1) { return s0 + s1 * VEK_DT; }\n"
    "void sparks_sprite(int id, vec4 s0, vec4 s1, inout vec2 pos, inout float sz, inout vec4 col,\n"
    "                   inout vec2 st) { pos = s0.xy; sz = -s0.z; col = vec4(1.0); st = s1.xy; }\n"
    "void vek_scene_main() {\n"
    "    vec2 px = vek_bufSize_trail + vek_bufSize_glow;\n"
    "    vek_scene_out = vek_buf_trail(vek_uv) * 0.9 + vek_bufPx_glow(ivec2(1, 0))\n"
    "                  + vek_bufTexel_trail(ivec2(0)) + vec4(px / RENDERSIZE, float(PASSINDEX + VEK_STEP), 1.0);\n"
    "}\n";

// The order of the vectors matters: a pass names its target by index into buffers, so 0 is trail
// and 1 is glow, and the PASS_ macros take their numbers from the order of passes. The picture
// pass sets no target and is expected to come out as the final image.
ParsedSceneFile twoBufferScene (const std::string& code = sceneCode)
{
    ParsedSceneFile scene;
    scene.key = "two";
    scene.code = code;
    scene.version = 2;
    scene.parallax = 0.25f;
    SceneBuffer trail;
    trail.name = "trail";
    trail.persist = true;
    SceneBuffer glow;
    glow.name = "glow";
    glow.format = 0;
    glow.size.kind = 1;
    scene.buffers = { trail, glow };
    ScenePass a, b, picture;
    a.name = "Trail";
    a.target = 0;
    b.name = "Glow";
    b.target = 1;
    picture.name = "Image";
    scene.passes = { a, b, picture };
    SceneParticleSystem sparks;
    sparks.name = "sparks";
    sparks.count = 1024;
    sparks.shape = 3;
    scene.particles = { sparks };
    return scene;
}

bool contains (const std::string& text, const std::string& part)
{
    return text.find (part) != std::string::npos;
}

// Version 1 scenes have no pass texts of their own, so asking for a pass has to give back the
// plain assembled source. The same fallback serves a version 2 scene when the pass index is out of
// range.
TEST (SceneShaderAssembly, VersionOneAndPassesOutOfRangeKeepTheAssembledText)
{
    auto scene = twoBufferScene();
    for (int level : { 0, 1, 2 })
    {
        const auto base = assembleSceneFileSource (scene, level);
        // The scene has passes 0 to 2, so 3 is the first index past the end, and -1 and 100 lie
        // further off on either side.
        for (int pass : { -1, 3, 100 })
            EXPECT_EQ (buildSceneMain (scene, level, pass), base) << pass;
    }
    scene.version = 1;
    const auto base = assembleSceneFileSource (scene, 1);
    for (int pass : { 0, 1, 2 })
        EXPECT_EQ (buildSceneMain (scene, 1, pass), base) << pass;
    // System 0 exists here, so the empty result comes from the version alone. The next check goes
    // back to version 2 and asks for system 1 of a scene that has one system.
    EXPECT_TRUE (buildParticleProgram (scene, 1, 0, 0, 0).empty());
    scene.version = 2;
    EXPECT_TRUE (buildParticleProgram (scene, 1, 1, 0, 0).empty()) << "no such system";
}

TEST (SceneShaderAssembly, PassTextsCarryTheirMacrosAccessorsAndWrapper)
{
    const auto scene = twoBufferScene();

    // Pass 1 targets glow, so this text shows both cases at once: a buffer being written without a
    // previous frame, and another buffer being read.
    const auto glowPass = buildSceneMain (scene, 1, 1);
    EXPECT_TRUE (contains (glowPass, "#define PASSINDEX 1\n#define VEK_DT vek_SimInfo.x\n"));
    EXPECT_TRUE (
        contains (glowPass, "#define VEK_PASS 1\n#define PASS_Trail 0\n#define PASS_Glow 1\n#define PASS_Image 2\n"));
    EXPECT_TRUE (contains (glowPass, "vec4 uI[1]; vec4 vek_PassInfo; vec4 vek_SimInfo; };\n"));
    EXPECT_TRUE (contains (glowPass, "#define RENDERSIZE vek_PassInfo.xy\n"));
    // It writes "glow", which keeps no previous frame: nothing to read. "trail" is read for real.
    EXPECT_TRUE (contains (glowPass, "vec4 vek_buf_glow(vec2 uv) { return vec4(0.0); }"));
    EXPECT_TRUE (contains (glowPass, "#define vek_bufSize_glow (vek_PassInfo.xy)\n"));
    EXPECT_TRUE (contains (glowPass, "vec4 vek_buf_trail(vec2 uv) { return texture(vek_Buf0, uv); }"));
    // GLSL needs a name declared before it is used, so the samplers have to stand in front of the
    // scene's own code, which begins after the file marker.
    EXPECT_LT (glowPass.find ("uniform sampler2D vek_Buf1;"),
               glowPass.find ("vec4 vek_scene_out = vec4(0.0);\n//@file\n"));
    EXPECT_TRUE (contains (glowPass, "    vek_parallax = 0.2500;\n    vek_uv = vUv;\n    vek_scene_main();\n"));
    EXPECT_FALSE (contains (glowPass, "vek_c * uD1.w * vek_Misc.x")) << "the picture wrapper is gone";
    // Equal first and last positions mean there is no second main, which GLSL would refuse as a
    // redefinition when the pass wrapper is added.
    EXPECT_EQ (glowPass.rfind ("\nvoid main() {\n"), glowPass.find ("\nvoid main() {\n"));

    // Writing a buffer that keeps its previous frame still reads it.
    const auto trailPass = buildSceneMain (scene, 1, 0);
    EXPECT_TRUE (contains (trailPass, "vec4 vek_buf_trail(vec2 uv) { return texture(vek_Buf0, uv); }"));

    const auto picture = buildSceneMain (scene, 1, 2);
    // The picture pass takes its size from the whole frame rather than from vek_PassInfo, and it
    // keeps the output wrapper that the buffer pass above has to lose.
    EXPECT_TRUE (contains (picture, "#define RENDERSIZE vek_Res.xy\n"));
    EXPECT_TRUE (contains (picture, "vek_FragColor = vec4(vek_c * uD1.w * vek_Misc.x, 1.0);"));

    // Stage 2 is the sprite stage and output 2 its size output. The scene's shape is 3, so the
    // size is written unclamped: sparks_sprite gives -s0.z, and the sign has to survive into the
    // texture.
    const auto sprite = buildParticleProgram (scene, 1, 0, 2, 2);
    EXPECT_TRUE (contains (sprite, "#define VEK_PASS -1\n#define VEK_PARTICLES 1\n"));
    EXPECT_TRUE (contains (sprite, "uniform sampler2D vek_PS0;\nuniform sampler2D vek_PS1;\nvec4 vek_scene_out"));
    EXPECT_TRUE (contains (sprite, "vek_dataSafe(vec4(vek_sz, 0.0, 0.0, 1.0))")) << "a shaped system keeps the sign";
}

// One row of the size table. The kind picks the rule, while format, level and isEs can make the
// result smaller than the rule alone would.
struct SizeCase
{
    std::uint8_t kind;
    std::uint8_t format;
    int level;
    bool isEs;
    int width, height;
    TexelSize expected;
};

TEST (SceneShaderAssembly, BufferSizesFollowTheirRules)
{
    // Odd sizes show the rounding: half of 1919 is 959.5 and must give 960, and a quarter of 1079
    // is 269.75 and must give 270, where truncation would give 959 and 269. The empty target shows
    // that neither side may fall below 1.
    const SizeCase cases[] = {
        { 1, 1, 1, false, 1919, 1079, { 960, 540 } }, // half
        { 2, 1, 1, false, 1919, 1079, { 480, 270 } }, // quarter
        { 0, 1, 1, false, 1919, 1079, { 1919, 1079 } }, // full
        { 0, 1, 1, true, 1920, 1080, { 960, 540 } }, // a float buffer on ES gets half size
        { 0, 0, 1, true, 1920, 1080, { 1920, 1080 } }, // rgba8 keeps full size
        { 3, 1, 2, false, 1920, 1080, { 64, 32 } }, // fixed
        { 9, 1, 1, false, 1920, 1080, { 1, 1 } }, // unknown mode
        { 1, 1, 1, false, 0, -5, { 1, 1 } }, // empty target
        { 0, 1, 0, false, 1920, 1080, { 480, 270 } }, // level 0 takes the light rule (quarter)
    };
    for (const auto& c : cases)
    {
        ParsedSceneFile scene;
        SceneBuffer b;
        b.format = c.format;
        // The 64 by 32 travels with every row but counts for kind 3 alone. The light rule below is
        // a quarter for every row, so the level 0 case turns 1920 by 1080 into 480 by 270 although
        // its own kind asks for full size.
        b.size = { c.kind, 64, 32 };
        b.lightSize = { 2, 0, 0 };
        scene.buffers = { b };
        const auto size = bufferSizeFor (scene, 0, c.level, c.width, c.height, c.isEs);
        EXPECT_EQ (size.width, c.expected.width) << int (c.kind) << " " << c.width;
        EXPECT_EQ (size.height, c.expected.height) << int (c.kind) << " " << c.height;
    }
    const ParsedSceneFile none;
    // There is no buffer at index 0, and the answer is still a size of 1 by 1 that a texture could
    // be made with.
    const auto invalid = bufferSizeFor (none, 0, 1, 100, 100, false);
    EXPECT_EQ (invalid.width, 1);
    EXPECT_EQ (invalid.height, 1);
}

TEST (SceneShaderAssembly, ParticleGridsAndCaps)
{
    struct GridCase
    {
        int count;
        int level;
        bool isEs;
        ParticleGrid expected;
    };
    // Width times height equals the count, and where the count is no square the width takes the
    // larger share: 2048 becomes 64 by 32. On ES the same request of 1048576 is cut to 65536 at
    // level 1 and to 16384 at level 0.
    const GridCase cases[] = {
        { 1024, 1, false, { 1024, 32, 32 } },           { 2048, 1, false, { 2048, 64, 32 } },
        { 16384, 1, false, { 16384, 128, 128 } },       { 65536, 2, false, { 65536, 256, 256 } },
        { 1048576, 1, false, { 1048576, 1024, 1024 } }, { 1048576, 0, true, { 16384, 128, 128 } },
        { 1048576, 1, true, { 65536, 256, 256 } },      { 1, 1, false, { 1, 1, 1 } },
    };
    for (const auto& c : cases)
    {
        ParsedSceneFile scene;
        SceneParticleSystem ps;
        ps.count = c.count;
        // Both counts are equal, so the level 0 row measures the cap and not a smaller count
        // chosen for light mode.
        ps.lightCount = c.count;
        scene.particles = { ps };
        const auto grid = particleGridFor (scene, 0, c.level, c.isEs);
        EXPECT_EQ (grid.count, c.expected.count) << c.count;
        EXPECT_EQ (grid.width, c.expected.width) << c.count;
        EXPECT_EQ (grid.height, c.expected.height) << c.count;
    }
    const auto invalid = particleGridFor (ParsedSceneFile {}, 0, 1, false);
    EXPECT_EQ (invalid.count + invalid.width + invalid.height, 0);
}

TEST (SceneShaderAssembly, MemoryAddsParticlesAndBuffers)
{
    // Desktop adds 59392 for sparks, 132710400 for trail and 8294400 for glow, 141064192 bytes in
    // all. On ES a particle takes 3 x 8 + 10 = 34 bytes and both buffers are 1200 by 540, which
    // gives 12994816.
    const auto scene = twoBufferScene();
    // sparks: 1024 x (3 x 16 + 10); trail: full rgba16f, twice; glow: half rgba8.
    const std::uint64_t desktop = 1024u * 58u + 3840u * 2160u * 8u * 2u + 1920u * 1080u * 4u;
    EXPECT_EQ (bufferMemoryFor (scene, 1, 3840, 2160, false), desktop);
    // On ES: 8-byte state texels, and the float buffer drops to half size.
    const std::uint64_t es = 1024u * 34u + 1200u * 540u * 8u * 2u + 1200u * 540u * 4u;
    EXPECT_EQ (bufferMemoryFor (scene, 1, 2400, 1080, true), es);
}

class SceneShaderCompileTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Comes before the context opens, because a driver cache could otherwise answer with a
        // program from an earlier run and hide a text that no longer compiles.
        GlTestContext::disableMesaShaderCache();
        // A fatal failure in SetUp makes googletest skip the test body, so the body can use the
        // device without checking it.
        ASSERT_TRUE (gl.open (GetParam()));
    }

    GlDeviceFixture gl;
};

// Gathers 17 texts: three passes, then for the flat and the 3D form two outputs for each of stages
// 0 and 1 and three for stage 2.
TEST_P (SceneShaderCompileTest, EveryBuilderTextCompilesAndLinks)
{
    auto scene = twoBufferScene();
    std::vector<std::pair<std::string, std::string>> texts;
    for (int pass = 0; pass < 3; ++pass)
        texts.emplace_back ("pass " + std::to_string (pass), buildSceneMain (scene, 1, pass));
    for (bool space3d : { false, true })
    {
        scene.particles[0].space3d = space3d;
        // A 3D system's sprite function takes 3D position and stretch.
        const auto code = space3d
            ? std::string (sceneCode).replace (std::string (sceneCode).find ("inout vec2 pos"), 14, "inout vec3 pos")
            : std::string (sceneCode);
        auto code3 = code;
        if (space3d)
        {
            // The lengths 13, 11 and 10 are those of the searched phrases and have to change with
            // them. If sceneCode loses a phrase, find gives npos and replace throws.
            code3.replace (code3.find ("inout vec2 st"), 13, "inout vec3 st");
            code3.replace (code3.find ("pos = s0.xy"), 11, "pos = s0.xyz");
            code3.replace (code3.find ("st = s1.xy"), 10, "st = s1.xyz");
        }
        scene.code = code3;
        for (int stage = 0; stage < 3; ++stage)
            for (int output = 0; output < (stage < 2 ? 2 : 3); ++output)
                texts.emplace_back ("particles " + std::to_string (space3d) + "/" + std::to_string (stage) + "/"
                                        + std::to_string (output),
                                    buildParticleProgram (scene, 1, 0, stage, output));
    }
    // The descriptor is given bare pointers into this pair, which stays in texts until the loop is
    // over. The trace carries the text's name, so a failure tells which pass or particle output
    // broke.
    for (const auto& [name, text] : texts)
    {
        SCOPED_TRACE (name);
        render::ProgramDesc desc;
        desc.name = name.c_str();
        desc.fragment = text.c_str();
        desc.kits = 3;
        std::uint32_t program = 0;
        std::string error;
        EXPECT_TRUE (gl.device->createProgram (desc, program, error)) << error;
        gl.device->destroyProgram (program);
    }
}

// The lambda's result becomes part of the test name, so it has to be unique for each context and
// hold only characters googletest accepts.
INSTANTIATE_TEST_SUITE_P (Contexts, SceneShaderCompileTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
