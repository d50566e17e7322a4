/*
 * Checks the per-frame uniform block from both sides: the bytes that FrameBlock fills in C++, and
 * the layout and values that a GL program sees. The GL tests run once for each of two contexts;
 * one compares reflected offsets with a table, another draws colours out of an uploaded block and
 * compares the pixels with the same arithmetic done in C++. The plain tests need no context and
 * read single components back after a fill or a projection change. In the drawn test the data goes
 * from FrameValues through fill and uploadBlock to the shader, so the upload has to come before
 * the draw.
 */
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Tests/Support/TestSupport.h"
#include "Visual/Contract/SmoothedFeatures.h"
#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/ProgramText.h"

#include <GL/glcorearb.h>

#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using vek::visual::v1::FrameBlock;
using vek::visual::v1::FrameValues;
using vek::visual::v1::LinearColour;
using vek::visual::v1::Palette;

// One row of the layout table. It holds the expected offset beside the C++ constant, so that a
// drift in the shader's declaration and a drift in FrameBlock fail as separate expectations.
struct MemberOffset
{
    // The name GL reflection uses, which for an array is its first element, as in "vek_Bands[0]".
    const char* name;
    // Bytes from the start of the block, 16 for each vec4: two band entries from 192 put the
    // spectrum at 224, and its eight entries put the chroma at 352.
    GLint offset;
    std::uint32_t blockConstant;
};

// The offsets scene authors and the engine's filling both rely on.
const MemberOffset memberOffsets[] = {
    { "vek_Res", 0, FrameBlock::res },
    { "vek_Time", 16, FrameBlock::time },
    { "vek_Level", 32, FrameBlock::level },
    { "vek_Groups", 48, FrameBlock::groups },
    { "vek_Pulse", 64, FrameBlock::pulse },
    { "vek_Pitch", 80, FrameBlock::pitch },
    { "vek_Grid", 96, FrameBlock::grid },
    { "vek_Macro", 112, FrameBlock::macro },
    { "vek_Synth", 128, FrameBlock::synth },
    { "vek_OnsetAge", 144, FrameBlock::onsetAge },
    { "vek_Misc", 160, FrameBlock::misc },
    { "vek_Seed", 176, FrameBlock::seed },
    { "vek_Bands[0]", 192, FrameBlock::bands },
    { "vek_Spectrum[0]", 224, FrameBlock::spectrum },
    { "vek_Chroma[0]", 352, FrameBlock::chroma },
    { "vek_Pal[0]", 400, FrameBlock::pal },
    { "vek_WaveL[0]", 480, FrameBlock::waveL },
    { "vek_WaveR[0]", 1504, FrameBlock::waveR },
    { "vek_Drums", 2528, FrameBlock::drums },
    { "vek_Proj", 2544, FrameBlock::proj },
    { "vek_Proj2", 2560, FrameBlock::proj2 },
    { "vek_Song", 2576, FrameBlock::song },
    { "vek_Open", 2592, FrameBlock::open },
    { "vek_Stems[0]", 2608, FrameBlock::stems },
    { "vek_Date", 2688, FrameBlock::date },
    { "vek_Tilt", 2704, FrameBlock::tilt },
};

// Reads every member, so that no compiler may drop one from the block.
constexpr const char* everyMemberFragment =
    "void main()\n"
    "{\n"
    "    vec4 s = vek_Res + vek_Time + vek_Level + vek_Groups + vek_Pulse + vek_Pitch + vek_Grid + vek_Macro\n"
    "           + vek_Synth + vek_OnsetAge + vek_Misc + vek_Seed + vek_Drums + vek_Proj + vek_Proj2 + vek_Song\n"
    "           + vek_Open + vek_Date + vek_Tilt;\n"
    "    for (int i = 0; i < 2; ++i) s += vek_Bands[i];\n"
    "    for (int i = 0; i < 8; ++i) s += vek_Spectrum[i];\n"
    "    for (int i = 0; i < 3; ++i) s += vek_Chroma[i];\n"
    "    for (int i = 0; i < 5; ++i) s += vek_Pal[i] + vek_Stems[i];\n"
    "    for (int i = 0; i < 64; ++i) s += vek_WaveL[i] + vek_WaveR[i];\n"
    "    vek_FragColor = s;\n"
    "}\n";

// Looks the entry point up by name at run time. Fn has to be the exact pointer type of the named
// function, as the cast checks nothing.
template <typename Fn> Fn glFunction (const char* name)
{
    return reinterpret_cast<Fn> (render::defaultGlProc (nullptr, name));
}

// Compiles and links outside the device, which does not hand out program names.
GLuint linkProgram (const vek::visual::v1::render::ProgramDesc& desc, bool isEs, std::string& log)
{
    // Fetched by name on each call, so the same code serves whichever context the fixture has
    // opened.
    auto createShader = glFunction<PFNGLCREATESHADERPROC> ("glCreateShader");
    auto shaderSource = glFunction<PFNGLSHADERSOURCEPROC> ("glShaderSource");
    auto compileShader = glFunction<PFNGLCOMPILESHADERPROC> ("glCompileShader");
    auto getShaderiv = glFunction<PFNGLGETSHADERIVPROC> ("glGetShaderiv");
    auto getShaderInfoLog = glFunction<PFNGLGETSHADERINFOLOGPROC> ("glGetShaderInfoLog");
    auto createProgram = glFunction<PFNGLCREATEPROGRAMPROC> ("glCreateProgram");
    auto attachShader = glFunction<PFNGLATTACHSHADERPROC> ("glAttachShader");
    auto linkProgramFn = glFunction<PFNGLLINKPROGRAMPROC> ("glLinkProgram");
    auto getProgramiv = glFunction<PFNGLGETPROGRAMIVPROC> ("glGetProgramiv");

    const GLuint program = createProgram();
    // Stage 0 is the vertex shader and stage 1 the fragment shader; buildProgramText gets the same
    // number, so the text and the shader type have to agree.
    for (int stage = 0; stage < 2; ++stage)
    {
        const auto text = vek::visual::v1::buildProgramText (desc, stage, isEs);
        const GLuint shader = createShader (stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        // GL copies the source during glShaderSource, so the pointer into text need only live
        // until that call returns. The null length array makes GL read up to the terminating zero.
        const char* source = text.c_str();
        shaderSource (shader, 1, &source, nullptr);
        compileShader (shader);
        GLint ok = 0;
        // Asked for each stage before it is attached, so a compile error is reported with that
        // shader's own log and not as a later link failure.
        getShaderiv (shader, GL_COMPILE_STATUS, &ok);
        if (ok == 0)
        {
            // GL cuts the log to the buffer's size, terminator included, so a long log arrives
            // shortened.
            char buffer[2048] {};
            getShaderInfoLog (shader, sizeof (buffer), nullptr, buffer);
            log += buffer;
            return 0;
        }
        attachShader (program, shader);
    }
    linkProgramFn (program);
    GLint linked = 0;
    getProgramiv (program, GL_LINK_STATUS, &linked);
    // GL never gives 0 to a program it has made, so 0 can stand for failure here.
    return linked != 0 ? program : 0;
}

// Opens a context of the parameter's kind for each test, so no GL state passes from one test to
// the next through the fixture.
class FrameBlockGlTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below need
        // not check that the context opened.
        ASSERT_TRUE (gl.open (GetParam()));
    }

    // Chooses the flavour of shader text that linkProgram builds, which has to match the context
    // that SetUp opened.
    bool isEs() const { return GetParam() == Api::es30; }

    GlDeviceFixture gl;
};

// Links a program that reads the whole block, then asks GL where each member ended up. The size
// follows from the table's last row: vek_Tilt starts at 2704 and takes 16 bytes, which makes 2720.
TEST_P (FrameBlockGlTest, EveryMemberSitsAtItsOffsetInA2720ByteBlock)
{
    render::ProgramDesc desc;
    desc.fragment = everyMemberFragment;
    std::string log;
    const GLuint program = linkProgram (desc, isEs(), log);
    ASSERT_NE (program, 0u) << log;

    auto getBlockIndex = glFunction<PFNGLGETUNIFORMBLOCKINDEXPROC> ("glGetUniformBlockIndex");
    auto getBlockiv = glFunction<PFNGLGETACTIVEUNIFORMBLOCKIVPROC> ("glGetActiveUniformBlockiv");
    auto getIndices = glFunction<PFNGLGETUNIFORMINDICESPROC> ("glGetUniformIndices");
    auto getUniformsiv = glFunction<PFNGLGETACTIVEUNIFORMSIVPROC> ("glGetActiveUniformsiv");

    // GL returns GL_INVALID_INDEX when the program has no active block of this name. The size
    // query needs a valid index, so the test stops here otherwise.
    const GLuint block = getBlockIndex (program, "VekFrame");
    ASSERT_NE (block, GL_INVALID_INDEX);
    GLint size = 0;
    getBlockiv (program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    EXPECT_EQ (size, 2720);
    // The C++ size is compared by itself, because this is the number of bytes handed to
    // uploadBlock.
    EXPECT_EQ (FrameBlock::byteSize, 2720u);

    for (const auto& member : memberOffsets)
    {
        SCOPED_TRACE (member.name);
        // GL writes GL_INVALID_INDEX for a name that is not an active uniform. The assertion ends
        // the test before such an index reaches the offset query.
        GLuint index = GL_INVALID_INDEX;
        getIndices (program, 1, &member.name, &index);
        ASSERT_NE (index, GL_INVALID_INDEX);
        // GL also reports -1 for a uniform outside any named block, so neither that nor an
        // unwritten result can pass for a real offset.
        GLint offset = -1;
        getUniformsiv (program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        EXPECT_EQ (offset, member.offset);
        // Together with the line above this ties three numbers to each other: what the driver
        // uses, what the table says and where FrameBlock writes.
        EXPECT_EQ (member.blockConstant, static_cast<std::uint32_t> (member.offset));
    }
    // Deleted by hand, since linkProgram created it without the device knowing of it.
    glFunction<PFNGLDELETEPROGRAMPROC> ("glDeleteProgram") (program);
}

TEST_P (FrameBlockGlTest, ProgramWithoutBlockStillLinks)
{
    // The prelude's helpers only read the block; a stage that never touches them leaves it inactive.
    gl.program ("void main() { vek_FragColor = vec4(1.0); }\n");
}

float srgbEncode (float c)
{
    // Keeps a negative input from leaving the linear branch as a negative code value.
    c = std::max (c, 0.0f);
    return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow (c, 1.0f / 2.4f) - 0.055f;
}

// A palette whose five colours differ in every channel, so that a swapped entry shows.
Palette distinctPalette()
{
    Palette p;
    p.background = LinearColour { 0.02f, 0.05f, 0.30f };
    p.deep = LinearColour { 0.25f, 0.01f, 0.04f };
    p.primary = LinearColour { 0.80f, 0.10f, 0.05f };
    p.secondary = LinearColour { 0.05f, 0.20f, 0.90f };
    p.highlight = LinearColour { 0.95f, 0.90f, 0.20f };
    return p;
}

// Draws the ramp and two plain palette entries in one picture, then compares one full row of the
// ramp and one pixel of each plain area with values computed from the same palette.
TEST_P (FrameBlockGlTest, PaletteRampDrawnFromTheBlockMatchesTheColours)
{
    constexpr int width = 320, height = 180;
    FrameBlock block;
    FrameValues values;
    values.width = width;
    values.height = height;
    values.palette = distinctPalette();
    block.fill (values);
    // The shader reads the uploaded copy, so a later change to values or block would not show
    // until it is filled and uploaded again.
    gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);

    const auto target = gl.target (width, height);
    // The top half shows the ramp, the bottom half vek_Pal[0] on the left and vek_Pal[1] on the right.
    const auto program =
        gl.program ("in vec2 vUv;\n"
                    "void main()\n"
                    "{\n"
                    "    vec3 c = vUv.y > 0.5 ? vek_palette(vUv.x) : (vUv.x < 0.5 ? vek_Pal[0].rgb : vek_Pal[1].rgb);\n"
                    "    vek_FragColor = vec4(vek_srgbEncode(c), 1.0);\n"
                    "}\n");
    gl.drawInto (target, program);
    const auto pixels = readTarget (*gl.device, target);
    // Four bytes a pixel, 320 x 180 x 4 = 230400. Asserted before pixelAt indexes into the buffer.
    ASSERT_EQ (pixels.size(), static_cast<size_t> (width * height * 4));
    // Kept in the build's fixture folder for looking at.
    const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
    // The folder has to exist before the picture is written. The file name carries the context's
    // name, so the second run does not overwrite the first one's picture.
    review.createDirectory();
    EXPECT_TRUE (saveTargetPng (
        *gl.device, target,
        review.getChildFile (juce::String ("palette_ramp_") + GlTestContext::nameOf (GetParam()) + ".png")));

    const Palette p = distinctPalette();
    // The ramp runs from primary at t = 0 through highlight at 0.5 to secondary at 1. It blends
    // linear light and encodes afterwards, in the same order as the shader; blending encoded
    // values would give other colours in between.
    auto expected = [&] (float t, int channel) {
        auto get = [channel] (const LinearColour& c) { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; };
        // Each half stretches its part of t to 0..1. At t = 0.25 red is 0.80 + 0.15 * 0.5 = 0.875;
        // at t = 0.75 green is 0.90 - 0.70 * 0.5 = 0.55.
        const float linear = t < 0.5f ? get (p.primary) + (get (p.highlight) - get (p.primary)) * t * 2.0f
                                      : get (p.highlight) + (get (p.secondary) - get (p.highlight)) * (t * 2.0f - 1.0f);
        return srgbEncode (linear) * 255.0f;
    };
    // Keeping only the largest error gives one failure for the row instead of up to 960, one for
    // each channel of 320 pixels.
    int worst = 0;
    for (int x = 0; x < width; ++x)
    {
        // The half moves to the pixel's centre, where vUv is interpolated: column 0 is t = 0.5 /
        // 320, not 0.
        const float t = (static_cast<float> (x) + 0.5f) / width;
        const auto px = pixelAt (pixels, width, x, 10); // top row first: y 10 is in the upper half
        for (int c = 0; c < 3; ++c)
            worst = std::max (
                worst, static_cast<int> (std::lround (std::abs (px[static_cast<size_t> (c)] - expected (t, c)))));
    }
    // Two steps of 255 leave room for rounding to 8 bits and for the precision of the shader's
    // arithmetic.
    EXPECT_LE (worst, 2);

    // Row 170 lies in the lower half, and columns 20 and 300 lie well away from the border at 160.
    const auto left = pixelAt (pixels, width, 20, height - 10);
    const auto right = pixelAt (pixels, width, width - 20, height - 10);
    // In the order the shader draws them: background is expected in vek_Pal[0] on the left, deep
    // in vek_Pal[1] on the right.
    const LinearColour* sides[2] = { &p.background, &p.deep };
    const Rgba read[2] = { left, right };
    for (int s = 0; s < 2; ++s)
    {
        const float want[3] = { sides[s]->r, sides[s]->g, sides[s]->b };
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR (read[s][static_cast<size_t> (c)], srgbEncode (want[c]) * 255.0f, 2.0)
                << "side " << s << " channel " << c;
    }
}

// The suffix becomes part of the test's name, so nameOf has to give a distinct, identifier-like
// name for each context.
INSTANTIATE_TEST_SUITE_P (Contexts, FrameBlockGlTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

// The scaled count never falls below 24 in these cases: 30 at half scale would be 15 and comes out
// as 24, and so do zero and negative counts.
TEST (FrameBlock, CountBudgetFollowsTheRenderScaleAndKeepsAFloor)
{
    struct Case
    {
        std::int32_t count;
        float scale;
        int expected;
    };
    // Three rows guard the arithmetic. 0.35f lies just below 0.35, so a double product cut off to
    // an integer would give 104 instead of 105. NAN has to end at the floor. The largest int is
    // not representable as a float and rounds up to 2147483648, which no longer fits an int.
    const Case cases[] = { { 600, 1.0f, 600 }, { 600, 0.5f, 300 }, { 300, 0.35f, 105 }, { 30, 0.5f, 24 },
                           { 0, 1.0f, 24 }, { -5, 1.0f, 24 }, { 600, NAN, 24 }, { 2147483647, 1.0f, 2147483647 } };
    for (const auto& c : cases)
        EXPECT_EQ (vek::visual::v1::scaledCountBudget (c.count, c.scale), c.expected) << c.count << " x " << c.scale;
}

// Fills one block four times, because the time spent in a section is carried inside the block from
// one fill to the next. The order of the fills is therefore part of the test.
TEST (FrameBlock, FillingFollowsTheBlockRules)
{
    using vek::visual::v1::SmoothedFeatures;
    FrameBlock block;
    SmoothedFeatures features;
    features.pitchClass = -1;
    // Far beyond the 100 that the block is expected to hold for this age.
    features.sinceKick = 250.0f;
    features.kick = 0.8f;
    features.onsetPulse = 0.5f;
    FrameValues v;
    v.width = 1920;
    v.height = 1080;
    v.dt = 1.0f;
    // 65543 has to come out as 7. Wrapping keeps the number small enough for a float to hold it
    // exactly, however long the program runs.
    v.frameSerial = 65536u + 7u;
    v.features = &features;
    v.sectionIndex = 3;
    v.wallpaper = true;
    // Halves the pulses in wallpaper mode: the kick goes from 0.8 to 0.4 and the onset pulse from
    // 0.5 to 0.25.
    v.wallpaperDamping = 0.5f;
    block.fill (v);

    EXPECT_FLOAT_EQ (block.component (FrameBlock::res, 2), 1.0f / 1920.0f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::time, 3), 7.0f);
    // No pitch is -1 and is divided like a real class, so it stays negative and a shader can tell
    // it from class 0, which gives 0.
    EXPECT_NEAR (block.component (FrameBlock::pitch, 3), -1.0f / 12.0f, 1e-7);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::drums, 3), 100.0f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::drums, 0), 0.4f) << "wallpaper damping";
    EXPECT_FLOAT_EQ (block.component (FrameBlock::pulse, 0), 0.25f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::open, 2), 1.0f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::song, 3), 0.0f) << "first frame";
    // Without a clock the date is the first of January 2026 at midnight.
    EXPECT_FLOAT_EQ (block.component (FrameBlock::date, 0), 2026.0f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::date, 3), 0.0f);

    // FrameValues holds a pointer to features, so this change reaches the next fill without
    // touching v.
    features.pitchClass = 11;
    block.fill (v);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::pitch, 3), 11.0f / 12.0f);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::song, 3), 1.0f) << "same section grows by dt";

    // The section has lasted 1 so far; adding 5000 would make 5001, which is held at 3600.
    v.dt = 5000.0f;
    block.fill (v);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::song, 3), 3600.0f) << "capped";

    // A change of index restarts the time at 0, even though dt is still 5000 in this fill.
    v.sectionIndex = 4;
    block.fill (v);
    EXPECT_FLOAT_EQ (block.component (FrameBlock::song, 3), 0.0f) << "new section";
}

// Makes its calls on one block in turn, so each call also has to replace what the one before it
// left behind. Angles go in as degrees and are read back as radians.
TEST (FrameBlock, ProjectionIsWrittenOnlyForNativeScenesAndClearedAfter)
{
    FrameBlock block;
    vek::visual::v1::ProjectionValues p;
    p.mode = 1;
    p.tiltDegrees = 30.0f;
    p.apertureDegrees = 180.0f;
    p.frontAtBottom = false;
    p.opening = 2.0f;

    // The second argument says whether the scene is native. Here it is not, so the mode reads 0
    // although p asks for 1, and the 30 degrees of tilt are dropped with it.
    block.setProjection (p, false);
    EXPECT_EQ (block.component (FrameBlock::proj, 0), 0.0f);
    EXPECT_EQ (block.component (FrameBlock::proj, 2), 0.0f) << "no tilt in flat mode";

    // Passed by pointer, so a scene without a tilt of its own can leave it out. 90 degrees
    // replaces the 30 in p and reads back as half of pi; the aperture of 180 gives pi.
    const float domeTilt = 90.0f;
    block.setProjection (p, true, &domeTilt);
    EXPECT_EQ (block.component (FrameBlock::proj, 0), 1.0f);
    EXPECT_NEAR (block.component (FrameBlock::proj, 1), 3.14159265f, 1e-5);
    EXPECT_NEAR (block.component (FrameBlock::proj, 2), 1.5707963f, 1e-5) << "the scene's dome tilt wins";
    EXPECT_EQ (block.component (FrameBlock::proj2, 0), 0.0f);
    EXPECT_EQ (block.component (FrameBlock::open, 0), 1.0f) << "opening clamped";

    // The tilt still set in p has to be ignored here, and the half pi from the previous call must
    // not remain.
    p.mode = 2;
    block.setProjection (p, true);
    EXPECT_EQ (block.component (FrameBlock::proj, 2), 0.0f) << "tilt only in modes 1 and 5";

    block.clearProjectionMode();
    EXPECT_EQ (block.component (FrameBlock::proj, 0), 0.0f);
}

// The same seed has to give the same numbers on each call, and another seed different ones. Zero
// may occur, one may not.
TEST (FrameBlock, SeedValuesAreUniformAndFollowTheSeed)
{
    const auto a = vek::visual::v1::seedValues (1);
    const auto b = vek::visual::v1::seedValues (1);
    const auto c = vek::visual::v1::seedValues (2);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, c);
    for (const auto& values : { a, c })
        for (float x : values)
        {
            EXPECT_GE (x, 0.0f);
            EXPECT_LT (x, 1.0f);
        }
}

} // namespace
} // namespace tavelin::test
