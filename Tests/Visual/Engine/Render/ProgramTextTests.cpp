/*
 * Checks the GLSL text put together for a program, first as strings and then by what it computes
 * on the GPU. The string tests fix the order of the parts: version header and defines, the kits
 * that were asked for, the fragment output, and last the program's own code. The GPU tests compile
 * small programs with those kits, draw them into tiny targets and compare the pixels read back.
 * They run on a desktop and an ES context.
 */
#include "RenderTestSupport.h"

#include "Visual/Engine/ProgramText.h"

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using vek::visual::v1::buildProgramText;
using vek::visual::v1::coreKitText;
using vek::visual::v1::noiseKitText;

// A text shorter than the prefix compares as unequal, so no length check is needed first.
bool startsWith (const std::string& text, std::string_view prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

TEST (ProgramText, HeaderDefinesAndOutputPerStageAndKind)
{
    struct Case
    {
        // 0 is the vertex stage and 1 the fragment stage.
        int stage;
        bool isEs;
        const char* header;
    };
    const Case cases[] = {
        { 0, false, "#version 330 core\n#define VEK_DESKTOP 1\n#define VEK_UV_TOP_LEFT 0\n#define VEK_VERTEX 1\n" },
        { 1, false, "#version 330 core\n#define VEK_DESKTOP 1\n#define VEK_UV_TOP_LEFT 0\n#define VEK_FRAGMENT 1\n" },
        { 0, true,
          "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
          "#define VEK_GLES 1\n#define VEK_UV_TOP_LEFT 0\n#define VEK_VERTEX 1\n" },
        { 1, true,
          "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n"
          "#define VEK_GLES 1\n#define VEK_UV_TOP_LEFT 0\n#define VEK_FRAGMENT 1\n" },
    };
    render::ProgramDesc desc;
    desc.vertex = "void main() { gl_Position = vec4(0); }\n";
    desc.fragment = "void main() { vek_FragColor = vec4(0); }\n";
    // Both kit bits are set, so the noise kit is the last one before the program's own part, which
    // the expected endings below rely on.
    desc.kits = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        const auto text = buildProgramText (desc, c.stage, c.isEs);
        EXPECT_TRUE (startsWith (text, c.header));
        EXPECT_EQ (text.find ('\r'), std::string::npos);
        EXPECT_NE (text.find ("uniform VekFrame"), std::string::npos);

        const std::string output = "layout(location = 0) out vec4 vek_FragColor;\n";
        if (c.stage == 1)
        {
            // The output line stands after the kits, right before the program's own code.
            const auto expectedEnd = std::string (noiseKitText()) + output + desc.fragment;
            // Guards the subtraction below: sizes are unsigned, so a shorter text would wrap round
            // to a huge offset.
            ASSERT_GE (text.size(), expectedEnd.size());
            EXPECT_EQ (text.substr (text.size() - expectedEnd.size()), expectedEnd);
        }
        else
        {
            // A vertex shader must not declare the fragment output.
            EXPECT_EQ (text.find ("vek_FragColor"), std::string::npos);
            const auto expectedEnd = std::string (noiseKitText()) + desc.vertex;
            EXPECT_EQ (text.substr (text.size() - expectedEnd.size()), expectedEnd);
        }
        // The binary cache hashes program texts, so equal input has to give equal bytes or stored
        // programs would not be found again.
        EXPECT_EQ (buildProgramText (desc, c.stage, c.isEs), text) << "not byte-identical";
    }
}

TEST (ProgramText, KitsAreAddedByTheirBits)
{
    struct Case
    {
        std::uint8_t kits;
        bool core;
        bool noise;
    };
    // Bit 1 asks for the core kit and bit 2 for the noise kit. Asking for noise alone, with kits
    // at 2, still brings in the core, and the core has to stand first.
    const Case cases[] = { { 0, false, false }, { 1, true, false }, { 2, true, true }, { 3, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (int (c.kits));
        render::ProgramDesc desc;
        desc.kits = c.kits;
        const auto text = buildProgramText (desc, 1, false);
        const auto core = text.find (coreKitText());
        const auto noise = text.find (noiseKitText());
        EXPECT_EQ (core != std::string::npos, c.core);
        EXPECT_EQ (noise != std::string::npos, c.noise);
        if (c.noise)
        {
            EXPECT_LT (core, noise);
        }
    }
    // A description that says nothing about kits gets the core kit without the noise.
    EXPECT_EQ (render::ProgramDesc {}.kits, 1);
}

TEST (ProgramText, MissingStagesGetTheirDefaults)
{
    // Both stages are left null. The default vertex stage derives its corners from gl_VertexID and
    // hands on vUv; the default fragment is opaque magenta, so a missing one is easy to see.
    const render::ProgramDesc desc;
    const auto vertex = buildProgramText (desc, 0, false);
    const auto fragment = buildProgramText (desc, 1, true);
    EXPECT_NE (vertex.find ("gl_VertexID"), std::string::npos);
    EXPECT_NE (vertex.find ("out vec2 vUv;"), std::string::npos);
    EXPECT_NE (fragment.find ("void main() { vek_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n"), std::string::npos);
}

// The kit functions are an interface the scene texts depend on: their results are checked on the GPU.
class KitFunctionsTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can use the
        // device without checking it.
        ASSERT_TRUE (gl.open (GetParam()));
    }

    GlDeviceFixture gl;
};

TEST_P (KitFunctionsTest, KitFunctionsGiveTheirDocumentedValues)
{
    struct Case
    {
        const char* name;
        const char* colour; // a vec4 expression
        // Bytes read back from an Rgba8 target: 0.5 becomes 127.5 and so 128, within the tolerance
        // of 1 used below.
        Rgba expected;
    };
    // NaN and infinity are made from bit patterns, and one bad component turns the whole colour
    // black. The hash cases rest on rounding down: 5.1 and 5.9 share cell 5, -7.9 and -7.2 share
    // cell -8, but -0.5 lies in cell -1 and 0.5 in cell 0, where cutting off the fraction would
    // merge them. In the sRGB case 0.5 encodes to 0.7353569, or 188, and decoding that gives 0.5
    // again; 0.001 is on the linear part, 12.92 * 0.001 * 255 = 3.3, so 3.
    const Case cases[] = {
        { "vek_finite of NaN",
          "vec4(vek_finite(vec3(uintBitsToFloat(0x7fc00000u), 0.5, 0.5)), 1.0)",
          { 0, 0, 0, 255 } },
        { "vek_finite of infinity",
          "vec4(vek_finite(vec3(0.5, uintBitsToFloat(0x7f800000u), 0.5)), 1.0)",
          { 0, 0, 0, 255 } },
        { "vek_finite clamps",
          "vec4(vek_finite(vec3(-5.0, 0.5, 1e6)) / vec3(1.0, 1.0, 60000.0), 1.0)",
          { 0, 128, 255, 255 } },
        { "no octaves",
          "vec4(vek_fbm2(vec2(3.7, 1.2), 0) + 0.5, vek_fbm3(vec3(1.3), -2) + 0.5, 0.0, 1.0)",
          { 128, 128, 0, 255 } },
        { "one unit cell, one hash",
          "vec4(vek_hash12(vec2(5.1, -7.9)) == vek_hash12(vec2(5.9, -7.2)) ? 1.0 : 0.0,"
          " vek_hash22(vec2(-0.5)) == vek_hash22(vec2(-0.1)) ? 1.0 : 0.0,"
          " vek_hash33(vec3(2.2)) == vek_hash33(vec3(2.8)) ? 1.0 : 0.0, 1.0)",
          { 255, 255, 255, 255 } },
        { "cells either side of zero differ",
          "vec4(vek_hash12(vec2(-0.5)) != vek_hash12(vec2(0.5)) ? 1.0 : 0.0)",
          { 255, 255, 255, 255 } },
        { "srgb transfer",
          "vec4(vek_srgbEncode(vec3(0.5, -1.0, 0.001)), vek_srgbDecode(vec3(0.7353569)).x)",
          { 188, 0, 3, 128 } },
        { "rotation is counter-clockwise",
          "vec4((vek_rot2(VEK_PI * 0.5) * vec2(1.0, 0.0)) * 0.5 + 0.5, 0.0, 1.0)",
          { 128, 255, 0, 255 } },
        { "line glow minimum width",
          "vec4(vek_lineGlow(0.35, 0.01), vek_lineGlow(0.0, 2.0), 0.0, 1.0)",
          { 155, 255, 0, 255 } },
    };

    // The expressions do not depend on the position, so a tiny target and its first pixel are
    // enough.
    const auto target = gl.target (2, 2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = std::string ("void main() { vek_FragColor = ") + c.colour + "; }\n";
        const auto program = gl.program (text.c_str(), nullptr, 3);
        ASSERT_NE (program, 0u);
        gl.drawInto (target, program);
        const auto pixel = pixelAt (readTarget (*gl.device, target), 2, 0, 0);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (pixel[i], c.expected[i], 1) << "channel " << i;
        gl.device->destroyProgram (program);
    }
}

// Vertices 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence the corners (-1,-1), (3,-1) and
// (-1,3): one triangle that covers the whole target. All three carry the same colour, so
// interpolation does not change it.
TEST_P (KitFunctionsTest, VertexStageSeesTheFrameBlockAndKits)
{
    // The frame block's palette feeds vek_palette in the vertex stage; the fragment passes it on.
    const char* vertex = "out vec3 vColour;\n"
                         "void main()\n"
                         "{\n"
                         "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                         "    vColour = vek_palette(0.5) + vec3(vek_Res.x / 1000.0);\n"
                         "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
                         "}\n";
    const char* fragment = "in vec3 vColour;\nvoid main() { vek_FragColor = vec4(vColour, 1.0); }\n";
    const auto program = gl.program (fragment, vertex);

    // Indices are byte offsets divided by 4. The palette starts at byte 400, which is float 100,
    // and each entry takes 4 floats, so entry 4 has its red at 116 and its blue at 118.
    std::vector<float> block (2720 / 4, 0.0f);
    block[0] = 100.0f; // vek_Res.x
    block[400 / 4 + 4 * 4] = 0.5f; // vek_Pal[4].r, the highlight
    block[400 / 4 + 4 * 4 + 2] = 0.2f;

    const auto target = gl.target (4, 4);
    // The steps of drawInto() are spelled out here because the frame block must be uploaded
    // between beginning the pass and drawing.
    gl.device->saveHostState (4, 4);
    const float clear[4] {};
    gl.device->beginPass (target, clear);
    gl.device->uploadBlock (block.data(), static_cast<std::uint32_t> (block.size() * 4));
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    gl.device->draw (call);
    gl.device->restoreHostState();

    const auto pixel = pixelAt (readTarget (*gl.device, target), 4, 2, 2);
    // vek_palette(0.5) gives the highlight (0.5, 0, 0.2) and vek_Res.x adds 100 / 1000 = 0.1 to
    // each channel. The result (0.6, 0.1, 0.3) times 255 is 153, 25.5 and 76.5.
    EXPECT_NEAR (pixel[0], 153, 1);
    EXPECT_NEAR (pixel[1], 26, 1);
    EXPECT_NEAR (pixel[2], 77, 1);
}

INSTANTIATE_TEST_SUITE_P (Contexts, KitFunctionsTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
