// The picture program text of a scene file: what each input, level and header key adds, the fixed kit order, the
// anchors the pass builders edit, and that every parser case that parses compiles on both context kinds.

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/SceneShaders/SceneFileSource.h"
#include "Visual/Engine/SceneShaders/SceneKits.h"
#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"
#include "Visual/Scenes/Files/SceneFileParser.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Returns a value, so it cannot use a fatal assertion: after a parse failure the test goes on with
// whatever the file holds by then.
ParsedSceneFile parsed (const std::string& text)
{
    ParsedSceneFile file;
    SceneParseError error;
    EXPECT_TRUE (parseSceneFile (text, file, error)) << error.line << ":" << error.column << " " << error.message;
    return file;
}

std::string header (const std::string& inputs, const std::string& vek = "")
{
    return "/*{\"INPUTS\":[" + inputs + "],\"VEK\":{\"key\":\"k\",\"name\":\"Scene\"" + vek + "}}*/\n";
}

size_t occurrences (const std::string& text, std::string_view part)
{
    size_t count = 0;
    // Moves on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++count;
    return count;
}

bool contains (const std::string& text, std::string_view part)
{
    return text.find (part) != std::string::npos;
}

// Mentions neither VEK_DETAIL nor vek_Detail, so at level 0 it gives the normal text and program
// name.
const char* plainMain = "void main() { gl_FragColor = vec4(0.5); }\n";

TEST (SceneFileSource, InputsLevelsAndHeaderKeysGiveTheirText)
{
    struct Case
    {
        const char* name;
        std::string text;
        // Level 0 changes the text only when the scene's code reads the detail level; otherwise it
        // is the same as level 1. Level 2 adds VEK_CINEMA even if the code never asks for it.
        int level;
        std::vector<std::string> present;
        // Fragments such as "uI[G" and "N_" are template marks that must have been replaced, so
        // finding one means a substitution was missed.
        std::vector<std::string> absent;
        // The name follows the text that is really built: ":light" appears at level 0 only for
        // code that uses detail, ":cinema" at level 2, and nothing is added otherwise.
        const char* programName;
    };
    // At the default parallax of 0.5 the factor is 0.015. The height over width ratio scales x,
    // for example by 0.5625 at 1920 x 1080, so that equal tilt moves the picture by equal pixels
    // on both axes.
    const std::string shiftTerm = " - vek_Tilt.xy * (vek_parallax * 0.03) * vec2(RENDERSIZE.y / RENDERSIZE.x, 1.0)";
    // Inputs take uI slots in order, one for each simple input, so seven inputs give uI[7]; with
    // none the array keeps one element, as GLSL has no empty arrays. The text input follows two
    // floats: its length is in slot 2, its 16 glyph entries start at slot 3, and the 12-slot
    // groups start at 3 + 16 = 19.
    const Case cases[] = {
        { "no inputs",
          header ("") + plainMain,
          1,
          { "layout(std140) uniform VekScene { vec4 uD0; vec4 uD1; vec4 uT; vec4 uE[16]; vec4 uI[1]; };\n",
            "#define VEK_DETAIL 1\n#define vek_Detail 1.0\n", "#define DATE vek_Date\n",
            "    vek_uv = vUv" + shiftTerm + ";\n", "    vek_parallax = 0.5000;\n" },
          { "VEK_CINEMA", "vek_PrevTex" },
          "file:k" },
        { "level 0 without detail is the normal level",
          header ("") + plainMain,
          0,
          { "#define VEK_DETAIL 1\n#define vek_Detail 1.0\n" },
          { "#define VEK_DETAIL 0" },
          "file:k" },
        { "level 0 with detail",
          header ("") + "void main() { gl_FragColor = vec4(float(VEK_DETAIL)); }\n",
          0,
          { "#define VEK_DETAIL 0\n#define vek_Detail 0.0\n" },
          {},
          "file:k:light" },
        { "level 1 with detail",
          header ("") + "void main() { gl_FragColor = vec4(vek_Detail); }\n",
          1,
          { "#define VEK_DETAIL 1\n" },
          {},
          "file:k" },
        { "level 2",
          header ("") + plainMain,
          2,
          { "#define VEK_DETAIL 2\n#define vek_Detail 1.0\n#define VEK_CINEMA 1\n" },
          {},
          "file:k:cinema" },
        { "input macros",
          header (R"({"NAME":"f","TYPE":"float"},{"NAME":"n","TYPE":"long","VALUES":[0,1],"LABELS":["a","b"]},)"
                  R"({"NAME":"b","TYPE":"bool"},{"NAME":"c","TYPE":"color"},{"NAME":"p","TYPE":"point2D"},)"
                  R"({"NAME":"e","TYPE":"event"},{"NAME":"r","TYPE":"react"})")
              + "void main() { gl_FragColor = vec4(f + float(n) + (b ? 1.0 : 0.0) + (e ? 1.0 : 0.0) + r) * c"
                " + vec4(p, 0.0, 0.0); }\n",
          1,
          { "#define f uI[0].x\n", "#define n int(floor(uI[1].x + 0.5))\n", "#define b (uI[2].x >= 0.5)\n",
            "#define c uI[3]\n", "#define p uI[4].xy\n", "#define e (uI[5].x >= 0.5)\n", "#define r uI[6].x\n",
            "vec4 uI[7]; };" },
          { "pop" },
          "file:k" },
        { "a react input named pop zooms and brightens",
          header (R"({"NAME":"pop","TYPE":"react"})") + plainMain,
          1,
          { "vec2 vek_uv;\n#define isf_FragNormCoord vek_uv\n",
            "    vek_uv = 0.5 + (vUv - 0.5) / (1.0 + 0.07 * pop)" + shiftTerm + ";\n",
            "    vek_c *= 1.0 + 0.4 * pop;\n" },
          {},
          "file:k" },
        { "a float input named pop does not",
          header (R"({"NAME":"pop","TYPE":"float"})") + plainMain,
          1,
          {},
          { "0.07 * pop", "0.4 * pop" },
          "file:k" },
        { "no parallax, no shift",
          header ("", R"(,"parallax":0)") + plainMain,
          1,
          { "#define isf_FragNormCoord vUv\n#define vv_FragNormCoord vUv\n" },
          { "vec2 vek_uv;", "vek_Tilt" },
          "file:k" },
        { "vek_ray turns the shift off",
          header ("", R"(,"parallax":0.8)") + "void main() { gl_FragColor = vec4(vek_ray(vUv), 1.0); }\n",
          1,
          { "    vek_parallax = 0.8000;\n" },
          { "vec2 vek_uv;", "vek_Tilt.xy * (vek_parallax" },
          "file:k" },
        { "the previous frame turns the shift off",
          header ("", R"(,"feedback":{"sampler":true})") + "void main() { gl_FragColor = vec4(vek_prev(vUv), 1.0); }\n",
          1,
          { "uniform sampler2D vek_PrevTex;\n", "max(uD1.w * vek_Misc.x, 0.001)",
            "vek_prev(vUv + vek_offsetPx * vek_Res.zw)" },
          { "vek_Tilt.xy * (vek_parallax" },
          "file:k" },
        { "a text input after two slots",
          header (R"({"NAME":"a","TYPE":"float"},{"NAME":"b","TYPE":"float"},{"NAME":"t","TYPE":"text","MAX":16})")
              + "void main() { gl_FragColor = vec4(t(vUv) + float(t_len) + t_width + t_left(0)); }\n",
          1,
          { "#define t_len int(uI[2].x + 0.5)\n", "vec4 vek_g = uI[3 + i];", "uI[19 + i * 12 + k]", "i < 16;",
            "float t(vec2 vek_p)", "float t_at(", "float t_glyph(", "float t_left(" },
          { "uI[G", "uI[S", "uI[H]", "N_" },
          "file:k" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = parsed (c.text);
        const auto text = assembleSceneFileSource (file, c.level);
        for (const auto& part : c.present)
            EXPECT_TRUE (contains (text, part)) << "missing: " << part;
        for (const auto& part : c.absent)
            EXPECT_FALSE (contains (text, part)) << "unexpected: " << part;
        // Text and name are checked at the same level, so a name cannot claim a variant that the
        // text does not hold.
        EXPECT_EQ (sceneProgramName (file, c.level), c.programName);
    }
}

TEST (SceneFileSource, EqualInputGivesEqualBytesWithEveryAnchorOnce)
{
    // The first scene is the smallest one. The second brings in a logo, a text, a pop input, the
    // previous frame and two kits, so that no optional block repeats an anchor.
    const std::string texts[] = {
        header ("") + plainMain,
        header (R"({"NAME":"logo","TYPE":"logo","DEFAULT":"a.png"},{"NAME":"t","TYPE":"text","MAX":5},)"
                R"({"NAME":"pop","TYPE":"react"})",
                R"(,"feedback":{"sampler":true},"lib":["sdf","noise"])")
            + "void main() { gl_FragColor = logo_at(vUv) + vec4(t(vUv) + t_shape(vUv) + pop); }\n",
    };
    for (const auto& source : texts)
    {
        const auto file = parsed (source);
        for (int level : { 0, 1, 2 })
        {
            const auto text = assembleSceneFileSource (file, level);
            // Assembles a second time from the same parsed file; any dependence on leftover state
            // would show up as different bytes.
            EXPECT_EQ (text, assembleSceneFileSource (file, level)) << "level " << level;
            // The pass builders find their place in the text by these strings, so a missing anchor
            // or a second copy would break or misplace their edits.
            for (std::string_view anchor :
                 { std::string_view ("layout(std140) uniform VekScene {"), std::string_view ("#define PASSINDEX 0\n"),
                   std::string_view ("#define RENDERSIZE vek_Res.xy\n"),
                   std::string_view ("vec4 vek_scene_out = vec4(0.0);\n//@file\n"),
                   std::string_view ("\nvoid main() {\n") })
                EXPECT_EQ (occurrences (text, anchor), 1u) << anchor;
            EXPECT_GT (text.find ("\nvoid main() {\n"), text.find ("//@file")) << "the wrapper comes last";
            // The #line directive gives the compiler the line where the code starts in the scene
            // file, and the code must follow it unchanged for errors to point at the right line.
            EXPECT_TRUE (contains (text, "//@file\n#line " + std::to_string (file.codeFirstLine) + "\n" + file.code));
        }
    }
}

TEST (SceneFileSource, KitsComeInTheirFixedOrder)
{
    // The same four kits in opposite order must give identical text, so the order of the list in a
    // scene file has no effect.
    const auto forward = parsed (header ("", R"(,"lib":["noise","light","sdf","eq"])") + plainMain);
    const auto backward = parsed (header ("", R"(,"lib":["eq","sdf","light","noise"])") + plainMain);
    const auto text = assembleSceneFileSource (forward, 1);
    EXPECT_EQ (text, assembleSceneFileSource (backward, 1));
    size_t last = 0;
    // Lux is not in either list but is expected all the same, ahead of the requested kits.
    for (auto kit : { SceneKit::lux, SceneKit::noise, SceneKit::light, SceneKit::sdf, SceneKit::eq })
    {
        const auto at = text.find (sceneKitText (kit));
        ASSERT_NE (at, std::string::npos) << static_cast<int> (kit);
        // Allows equality because the search starts from 0, where the first kit could stand.
        EXPECT_GE (at, last) << static_cast<int> (kit);
        last = at;
    }
    // A kit that was not asked for must stay out of the text.
    EXPECT_FALSE (contains (text, sceneKitText (SceneKit::fog)));
}

TEST (SceneFileSource, ShapeHelpersNameTheirSamplerAndSlots)
{
    SceneInput logo;
    logo.name = "mark";
    logo.type = 9;
    // The shape index picks the sampler pair, so 2 gives vek_Shp2 and vek_Tgt2. The shape slot is
    // the first of the uniform entries, so 5 gives uI[5] and uI[6].
    logo.shapeIndex = 2;
    logo.shapeSlot = 5;
    const auto logoText = buildShapeHelperText (logo);
    for (const char* part : { "uniform sampler2D vek_Shp2;\n", "uniform sampler2D vek_Tgt2;\n", "vec2 mark_target(",
                              "vec2 mark_point(", "float mark_shape(", "#define mark_has (uI[5].y > 0.5)\n",
                              "#define mark_aspect uI[5].x\n", "vec4 mark_at(vec2 vek_uv)", "* uI[6].xy" })
        EXPECT_TRUE (contains (logoText, part)) << part;
    // These are marks of the helper template, and none may be left once the name, index and slots
    // are filled in.
    for (const char* part : { "uI[A]", "uI[B]", "vek_ShpK", "N_", "hasShape" })
        EXPECT_FALSE (contains (logoText, part)) << part;

    // Copies the logo, so it keeps index 2 and slot 5 and only the name and type differ. This type
    // gets _hasShape and _shapeWidth but no _at function.
    SceneInput text = logo;
    text.name = "title";
    text.type = 6;
    const auto textHelpers = buildShapeHelperText (text);
    EXPECT_TRUE (contains (textHelpers, "#define title_hasShape (uI[5].y > 0.5)\n"));
    EXPECT_TRUE (contains (textHelpers, "#define title_shapeWidth (uI[5].x * uI[5].w)\n"));
    EXPECT_FALSE (contains (textHelpers, "title_at"));

    // A logo input without a shape adds nothing.
    ParsedSceneFile file;
    file.key = "k";
    file.code = "void vek_scene_main() {}\n";
    // Assembled before the input is added, as the reference for the comparison below.
    const auto bare = assembleSceneFileSource (file, 1);
    // An index and slot of -1 mean the input has no shape, and the assembled text must then equal
    // the one without inputs byte for byte.
    logo.shapeIndex = -1;
    logo.shapeSlot = -1;
    file.inputs = { logo };
    EXPECT_EQ (assembleSceneFileSource (file, 1), bare);
}

TEST (SceneFileSource, ReplaceAllNeverSearchesWhatItInserted)
{
    struct Case
    {
        std::string text;
        std::string from, to, expected;
    };
    // Several replacements contain the search string itself. In "aaa" with a to aa, a search that
    // went back over its own output would never end; going on behind it gives six letters. An
    // empty search string leaves the text alone.
    const Case cases[] = {
        { "N_a N_b", "N_", "N_N_", "N_N_a N_N_b" },
        { "aaa", "a", "aa", "aaaaaa" },
        { "abab", "ab", "b", "bb" },
        { "xyz", "", "q", "xyz" },
        { "uI[A] uI[A]", "uI[A]", "uI[7]", "uI[7] uI[7]" },
    };
    for (const auto& c : cases)
    {
        // Works on a copy, since replaceAll edits in place and the original is needed for the
        // failure message.
        auto text = c.text;
        replaceAll (text, c.from, c.to);
        EXPECT_EQ (text, c.expected) << c.text << " / " << c.from;
    }
}

TEST (SceneFileSource, SamplersFollowThePreviousFrameShapesAndBuffers)
{
    ParsedSceneFile file;
    file.feedbackSampler = true;
    // The input called plain keeps its defaults and sits between the two with shapes; it must add
    // no sampler.
    SceneInput a, b, plain;
    a.shapeIndex = 0;
    a.shapeSlot = 1;
    b.shapeIndex = 1;
    b.shapeSlot = 3;
    file.inputs = { a, plain, b };
    // Three buffers are set from the start, but they add names only after the version becomes 2
    // below.
    file.buffers.resize (3);
    // The order is fixed: previous frame, then a Shp and Tgt pair for each shape in input order,
    // then the buffers. It matters because the compile helper below hands the names to the device
    // by their place in this list.
    EXPECT_EQ (sceneSamplerNames (file),
               (std::vector<std::string> { "vek_PrevTex", "vek_Shp0", "vek_Tgt0", "vek_Shp1", "vek_Tgt1" }))
        << "buffers only in version 2";
    file.version = 2;
    file.feedbackSampler = false;
    EXPECT_EQ (sceneSamplerNames (file),
               (std::vector<std::string> { "vek_Shp0", "vek_Tgt0", "vek_Shp1", "vek_Tgt1", "vek_Buf0", "vek_Buf1",
                                           "vek_Buf2" }));
}

// Opens a fresh graphics context of the given kind for every test and offers one helper that tries
// to build a program from assembled text.
class SceneFileCompileTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Done before the context opens, so that a program stored by an earlier run cannot take
        // the place of a real compile.
        GlTestContext::disableMesaShaderCache();
        // A fatal failure in SetUp makes the test body be skipped, so no test runs without a
        // device.
        ASSERT_TRUE (gl.open (GetParam()));
    }

    // Builds the program, destroys it at once if that worked, and reports the outcome. On failure
    // the compiler's message is left in error for the caller to print or search.
    bool compiles (const std::string& text, const std::vector<std::string>& samplers, std::string& error)
    {
        render::ProgramDesc desc;
        desc.name = "case";
        // The description only points into text and samplers, so both must stay alive and
        // unchanged until createProgram returns.
        desc.fragment = text.c_str();
        desc.kits = 3;
        // At most 16 names are passed on, and the count below is clamped the same way so that it
        // never exceeds the entries filled in.
        for (size_t i = 0; i < samplers.size() && i < 16; ++i)
            desc.samplers[i] = samplers[i].c_str();
        desc.samplerCount = static_cast<int> (std::min<size_t> (samplers.size(), 16));
        std::uint32_t program = 0;
        const bool made = gl.device->createProgram (desc, program, error);
        if (made)
            gl.device->destroyProgram (program);
        return made;
    }

    GlDeviceFixture gl;
};

// Case files that parse but whose own code is not valid GLSL: the parser checks names and limits, not types.
const char* const notGlsl[] = {
    "code_16_texture_units.scene", // reads t0_target.x: a function used as a value
    "code_four_shapes.scene", // the same
};

// Runs each case file through the parser, takes the sampler names once per file, then builds and
// compiles every pass at all three levels.
TEST_P (SceneFileCompileTest, EveryParserCaseThatParsesCompilesAtEveryLevel)
{
    int compiled = 0;
    for (const auto& entry : std::filesystem::directory_iterator (TAVELIN_SCENE_CASES.toStdString()))
    {
        if (entry.path().extension() != ".scene")
            continue;
        const auto name = entry.path().filename().string();
        // Listed files are skipped before parsing and so do not add to the count either.
        if (std::find (std::begin (notGlsl), std::end (notGlsl), name) != std::end (notGlsl))
            continue;
        // Binary mode keeps line endings as they are on disk, so the parser sees the exact bytes.
        std::ifstream in (entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        ParsedSceneFile file;
        SceneParseError error;
        // Cases that are meant to be rejected live in the same folder, so a parse failure here is
        // no error.
        if (! parseSceneFile (bytes.str(), file, error))
            continue;
        SCOPED_TRACE (name);
        const auto samplers = sceneSamplerNames (file);
        for (int level : { 0, 1, 2 })
        {
            // Only version 2 files have several passes, and one with an empty pass list still
            // builds pass 0. Other versions build a single pass.
            const int passes = file.version == 2 ? std::max<int> (static_cast<int> (file.passes.size()), 1) : 1;
            for (int pass = 0; pass < passes; ++pass)
            {
                std::string message;
                EXPECT_TRUE (compiles (buildSceneMain (file, level, pass), samplers, message))
                    << "level " << level << " pass " << pass << ": " << message;
            }
        }
        // Counts files, not programs: a file with two passes compiles six times but adds one. A
        // wrong or empty folder would otherwise let the test pass without compiling anything.
        ++compiled;
    }
    EXPECT_GE (compiled, 30) << "the case folder was found and most of it parses";
}

// The input names match the ends of engine names such as vek_c, vek_uv, vek_offsetPx, vek_g and
// vek_p. A macro replaces whole identifiers, so the prefix protects those, but an engine variable
// called plain c would turn into a uI slot and fail to compile.
TEST_P (SceneFileCompileTest, InputNamesNeverRewriteTheEnginesOwnText)
{
    // Input macros come before the previous-frame block, the text blocks and the main wrapper.
    const auto file = parsed (
        header (R"({"NAME":"c","TYPE":"color"},{"NAME":"uv","TYPE":"float"},{"NAME":"offsetPx","TYPE":"point2D"},)"
                R"({"NAME":"g","TYPE":"float"},{"NAME":"p","TYPE":"float"},{"NAME":"q","TYPE":"float"},)"
                R"({"NAME":"t","TYPE":"text","MAX":3},{"NAME":"pop","TYPE":"react"})",
                R"(,"feedback":{"sampler":true})")
        + "void main() { gl_FragColor = c * (uv + g + p + q + pop + t(offsetPx)) + vec4(vek_prevPx(offsetPx), 0.0)"
          " + vec4(t_shape(vUv)); }\n");
    for (int level : { 0, 1, 2 })
    {
        std::string message;
        EXPECT_TRUE (compiles (assembleSceneFileSource (file, level), sceneSamplerNames (file), message)) << message;
    }
}

TEST_P (SceneFileCompileTest, ErrorsCountLinesOfTheSceneFile)
{
    std::string text = header ("");
    for (int line = 2; line < 37; ++line)
        text += "// line " + std::to_string (line) + "\n";
    text += "void main() { gl_FragColor = vec4(undeclaredThing); }\n"; // line 37
    const auto file = parsed (text);
    std::string message;
    // The scene uses no previous frame, shapes or buffers, so the sampler list can be empty and
    // the undeclared name is what stops the compile.
    EXPECT_FALSE (compiles (assembleSceneFileSource (file, 1), {}, message));
    // Looks for the line number between a colon and an opening bracket, so 37 appearing elsewhere
    // in the message does not count.
    EXPECT_TRUE (contains (message, ":37(")) << message;
}

// Runs every test above once per context kind. The name becomes part of the test name, so nameOf
// has to return only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Contexts, SceneFileCompileTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });
} // namespace
} // namespace tavelin::test
