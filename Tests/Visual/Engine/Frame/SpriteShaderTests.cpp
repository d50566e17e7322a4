/*
 * Tests the vertex programs that place sprites, and the conversion that turns their flat texts
 * into 3D ones. The plain tests compare texts and check that the converted form is stored once for
 * all threads. The drawing tests upload sprites as three small textures, draw them with a fragment
 * that just writes the colour, and read the pixels back to see where each quad landed. For 3D they
 * first upload a frame block with the projection, which the vertex text reads to place the copies.
 * A last pair of tests sends view rays through the projection and back, and links the texts with
 * fragments that read their outputs.
 */
#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

bool contains (std::string_view text, std::string_view part)
{
    return text.find (part) != std::string_view::npos;
}

TEST (SpriteShaders, ThreeDimensionalFormReplacesTheInstanceAndSizeReads)
{
    // The two forms differ in the name the size is read into: the shaped text keeps a signed value
    // called raw, the plain one reads size directly.
    struct TextCase
    {
        bool shaped;
        const char* sizeLine;
        const char* sizeLine3d;
    };
    const TextCase cases[] = {
        { false, "    float size = texelFetch(vek_SpSize, tc, 0).x;\n", "    float size = vek_sz;\n" },
        { true, "    float raw = texelFetch(vek_SpSize, tc, 0).x;\n", "    float raw = vek_sz;\n" },
    };
    const std::string_view block = "layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };\n";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shaped ? "shaped" : "plain");
        const auto flat = spriteVertexText (c.shaped);
        // Checked first, because the later test that the line is gone would pass for nothing if
        // the flat text had never held it.
        ASSERT_TRUE (contains (flat, c.sizeLine));
        const auto text = convertSpriteTo3d (flat, c.shaped);
        ASSERT_FALSE (text.empty());

        EXPECT_FALSE (contains (text, c.sizeLine));
        EXPECT_TRUE (contains (text, c.sizeLine3d));
        EXPECT_FALSE (contains (text, "    int id = gl_InstanceID;\n"));
        EXPECT_FALSE (contains (text, "    vec4 ps = texelFetch(vek_SpPos, tc, 0);\n"));
        // One draw holds several copies of the whole set. With vek_n at 2, instance 5 is sprite 5
        // % 2 = 1 in copy 5 / 2 = 2. A copy in which the sprite can't be projected gets zero
        // alpha, which the vertex program treats as nothing to draw.
        EXPECT_TRUE (contains (text, "    int id = gl_InstanceID % vek_n;\n"));
        EXPECT_TRUE (contains (text,
                               "vek_project3(texelFetch(vek_SpPos, tc, 0), texelFetch(vek_SpSize, tc, 0).xyz, "
                               "gl_InstanceID / vek_n, ps, vek_sz))\n        col.a = 0.0;\n"));

        // The helpers follow the block declaration, in front of everything else of the text.
        EXPECT_EQ (text.find (block), 0u);
        // The helpers have to come after the block and before main: GLSL wants a function declared
        // before its first call.
        EXPECT_EQ (text.find (spriteProjectionText()), block.size());
        for (const char* helper :
             { "vec3 vek_unview(vec3 d)", "bool vek_frameOf(vec3 p, int eye, out vec2 f)",
               "vec3 vek_eyeAt(vec3 p, int eye)", "bool vek_project3(vec4 pos, vec3 stretch, int copy," })
            EXPECT_TRUE (contains (text, helper)) << helper;

        // Everything after the size read is the flat text unchanged.
        const auto flatTail = flat.substr (flat.find (c.sizeLine) + std::strlen (c.sizeLine));
        // Compared from the end, since the two texts have heads of different length. What follows
        // the size read has to match to the last character, so flat and 3D sprites share their
        // later steps.
        EXPECT_EQ (text.substr (text.size() - flatTail.size()), flatTail);
    }

    // A text missing any line the conversion replaces gives nothing rather than a half-converted text.
    const std::string plain (spriteVertexText (false));
    // Works on a copy, so each check starts from the full text. The part has to occur in it: with
    // npos as the position, erase would throw.
    auto without = [&plain] (std::string_view part) {
        auto t = plain;
        t.erase (t.find (part), part.size());
        return t;
    };
    EXPECT_TRUE (convertSpriteTo3d ("", false).empty());
    // Conversion also fails when the flag doesn't fit the text, because the shaped form looks for
    // the raw size line.
    EXPECT_TRUE (convertSpriteTo3d (plain, true).empty()) << "the plain text has no signed size read";
    EXPECT_TRUE (convertSpriteTo3d (without (block), false).empty());
    EXPECT_TRUE (convertSpriteTo3d (without ("    vec4 col = texelFetch(vek_SpCol, tc, 0);\n"), false).empty());
    EXPECT_TRUE (convertSpriteTo3d (without ("    float size = texelFetch(vek_SpSize, tc, 0).x;\n"), false).empty());
}

// Eight threads ask at the same moment, even ones for the plain text and odd ones for the shaped
// text, so a first use can happen on several threads together.
TEST (SpriteShaders, StoredTextsAreMadeOnceForEveryThread)
{
    const char* seen[8] {};
    std::vector<std::thread> threads;
    // The index is captured by value, as the loop changes it while the threads run. Each thread
    // writes its own slot, so the array needs no lock.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back ([&seen, i] { seen[i] = buildSpriteProgram ((i & 1) != 0); });
    // The slots may be read only after the joins, which order the threads' writes before the
    // checks below.
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
    {
        ASSERT_NE (seen[i], nullptr);
        // Compares the pointers and not the characters, so an equal text stored at a second
        // address fails. Slots 0 and 1 stand for the two forms.
        EXPECT_EQ (seen[i], seen[i & 1]) << "one stored text per form";
    }
    EXPECT_EQ (std::string (buildSpriteProgram (false)), convertSpriteTo3d (spriteVertexText (false), false));
    EXPECT_EQ (std::string (buildSpriteProgram (true)), convertSpriteTo3d (spriteVertexText (true), true));
}

// Writes the sprite's colour over its whole quad, so that positions and extents can be read back exactly.
constexpr const char* colourFragment = "in vec4 vCol;\nvoid main() { vek_FragColor = vCol; }\n";

struct SpriteBlock
{
    float uP[4];
    float uS[4];
    float uR[4];
};

// One sprite's three texels: position (xy, zw the stretch; xyz and w the size in 3D), colour and size (the
// stretch in 3D).
struct SpriteData
{
    std::array<float, 4> position;
    std::array<float, 4> colour;
    std::array<float, 4> size;
};

// The small target keeps the sums exact: the aspect is 1.5 and one pixel is 1/32 of a scene unit,
// both of which a float holds without rounding.
constexpr int targetWidth = 96, targetHeight = 64;
constexpr float aspect = static_cast<float> (targetWidth) / static_cast<float> (targetHeight);
// One pixel in scene units: the target's height spans 2.
constexpr float pixel = 2.0f / static_cast<float> (targetHeight);

// Scene units of a position in pixels from the lower left.
float sceneX (float px)
{
    // Pixel 48 is the middle and gives 0; pixel 72 gives (0.75 x 2 - 1) x 1.5 = 0.75.
    return (px / static_cast<float> (targetWidth) * 2.0f - 1.0f) * aspect;
}

float sceneY (float py)
{
    // No aspect here, since the height is what spans -1 to 1: pixel 48 of 64 gives 0.5.
    return py / static_cast<float> (targetHeight) * 2.0f - 1.0f;
}

// Owns the target and the sprite textures, while the tests make and destroy their own programs. A
// draw call replaces the textures and clears the target, so nothing carries over from one case to
// the next.
class SpriteDrawTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        ASSERT_TRUE (gl.open (GetParam()));
        target = gl.target (targetWidth, targetHeight);
    }

    void TearDown() override
    {
        // Done here, while the device in the fixture is still alive.
        for (auto& texture : textures)
            render::releaseHandle (*gl.device, texture);
    }

    // The sampler slots have to match the order in which draw fills its texel arrays: positions,
    // colours, sizes. A failure is recorded here and also returned, so that callers can stop or go
    // on.
    bool makeProgram (const char* name, const char* vertex, const char* fragment, std::uint32_t& program)
    {
        render::ProgramDesc desc;
        desc.name = name;
        desc.vertex = vertex;
        desc.fragment = fragment;
        desc.samplers[0] = "vek_SpPos";
        desc.samplers[1] = "vek_SpCol";
        desc.samplers[2] = "vek_SpSize";
        desc.samplerCount = 3;
        std::string error;
        const bool made = gl.device->createProgram (desc, program, error);
        EXPECT_TRUE (made) << name << ": " << error;
        return made;
    }

    // Draws the sprites, laid out two to a row in the textures, into the cleared target and reads it back
    // (bottom row first, so that rows count as the pixel positions do).
    std::vector<std::uint8_t> draw (std::uint32_t program, const std::vector<SpriteData>& sprites,
                                    const SpriteBlock& block, int copies, std::uint8_t blend)
    {
        constexpr int gridWidth = 2;
        // Rounds up to whole rows: six sprites take three rows, a single one takes one row with a
        // spare texel.
        const int gridHeight = static_cast<int> ((sprites.size() + 1) / 2);
        std::vector<float> texels[3];
        // The zero fill matters for an odd number of sprites: the spare texel is drawn as an
        // instance too, and with no size and no alpha it leaves no pixel.
        for (auto& t : texels)
            t.assign (static_cast<size_t> (gridWidth * gridHeight * 4), 0.0f);
        for (size_t i = 0; i < sprites.size(); ++i)
            for (size_t c = 0; c < 4; ++c)
            {
                // Sprite i lands at column i % 2 and row i / 2, because the rows lie one behind
                // the other without gaps. This also tests that the vertex program finds its texel
                // by both coordinates.
                texels[0][i * 4 + c] = sprites[i].position[c];
                texels[1][i * 4 + c] = sprites[i].colour[c];
                texels[2][i * 4 + c] = sprites[i].size[c];
            }
        // The grid's height follows the number of sprites, so the textures of the last call can't
        // be kept.
        for (auto& texture : textures)
            render::releaseHandle (*gl.device, texture);
        for (int t = 0; t < 3; ++t)
            gl.device->createTexture (textures[t], gridWidth, gridHeight, render::TextureFormat::Rgba32f, 0, 0,
                                      texels[t].data());

        gl.device->saveHostState (targetWidth, targetHeight);
        const float clear[4] = { 0, 0, 0, 0 };
        gl.device->beginPass (target, clear);
        render::DrawCall call;
        call.program = program;
        call.count = 6;
        // Counts the whole grid, spare texel included, once for each copy: one sprite with four
        // copies makes 2 x 1 x 4 = 8 instances.
        call.instances = gridWidth * gridHeight * copies;
        // The cast doesn't check the number, so callers have to pass one that BlendMode has.
        call.blend = render::BlendMode (blend);
        for (int t = 0; t < 3; ++t)
            call.textures[t] = textures[t];
        call.sceneBlock = &block;
        call.sceneBlockSize = sizeof (block);
        gl.device->draw (call);
        gl.device->reserved23();
        gl.device->restoreHostState();

        const auto topFirst = readTarget (*gl.device, target);
        std::vector<std::uint8_t> bottomFirst (topFirst.size());
        const size_t row = targetWidth * 4;
        // Row 0 of the result is row 63 of what was read. If the read failed, the loop does
        // nothing and an empty vector tells the caller.
        for (size_t y = 0; y < static_cast<size_t> (targetHeight) && ! topFirst.empty(); ++y)
            std::copy_n (topFirst.data() + (targetHeight - 1 - y) * row, row, bottomFirst.data() + y * row);
        return bottomFirst;
    }

    // Saves what the target holds now, so it has to run before the next draw clears it. The
    // context's name in the file name keeps the two runs from overwriting each other.
    void saveForReview (const char* what)
    {
        const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
        review.createDirectory();
        EXPECT_TRUE (saveTargetPng (
            *gl.device, target,
            review.getChildFile (juce::String (what) + "_" + GlTestContext::nameOf (GetParam()) + ".png")));
    }

    static Rgba at (const std::vector<std::uint8_t>& pixels, int x, int y)
    {
        return pixelAt (pixels, targetWidth, x, y);
    }

    // Gives the value an 8-bit target should hold: 0.25 becomes 63.75 and so 64, and values
    // outside 0 to 1 are clamped first.
    static Rgba bytesOf (const std::array<float, 4>& colour)
    {
        Rgba out {};
        for (size_t c = 0; c < 4; ++c)
            out[c] = static_cast<int> (std::lround (std::clamp (colour[c], 0.0f, 1.0f) * 255.0f));
        return out;
    }

    static void expectNear (Rgba got, Rgba want, const char* where)
    {
        // Two steps of 255 are allowed per channel, enough for rounding but far less than the
        // doubling that a sprite drawn twice would show.
        for (size_t c = 0; c < 4; ++c)
            EXPECT_NEAR (got[c], want[c], 2) << where << " channel " << c;
    }

    GlDeviceFixture gl;
    std::uint32_t target = 0;
    std::uint32_t textures[3] {};
};

// A sprite centred on a pixel corner with a whole-pixel radius covers exactly the pixels inside its quad.
SpriteData spriteAt (float px, float py, float radiusPixels, std::array<float, 4> colour, float stretchPixels = 0.0f)
{
    // For (24, 16) with a radius of 4 this gives x = -0.75, y = -0.5 and a size of 0.125. The
    // stretch goes into the position's third value, so it lies along x.
    return { { sceneX (px), sceneY (py), stretchPixels * pixel, 0.0f }, colour, { radiusPixels * pixel, 0, 0, 0 } };
}

// Puts all sprites into one picture: two that must show exactly, three that must leave nothing,
// and one below the smallest size drawn. The final count then catches stray pixels anywhere in the
// target.
TEST_P (SpriteDrawTest, FlatSpritesLandWhereTheirTexelsPutThem)
{
    std::uint32_t program = 0;
    ASSERT_TRUE (makeProgram ("sprites", spriteVertexText (false).data(), colourFragment, program));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Six sprites fill three rows of the grid, so the checks depend on texels outside the first
    // row as well.
    const std::vector<SpriteData> sprites = {
        spriteAt (24, 16, 4, { 1.0f, 0.5f, 0.25f, 1.0f }),
        spriteAt (72, 48, 6, { 0.2f, 0.4f, 0.8f, 0.5f }),
        spriteAt (48, 32, 5, { 1.0f, 1.0f, 1.0f, 0.0f }), // no alpha
        spriteAt (48, 10, 0, { 1.0f, 1.0f, 1.0f, 1.0f }), // no size
        spriteAt (10.5f, 50.5f, 0.1f, { 1.0f, 1.0f, 1.0f, 1.0f }), // drawn at 0.75 pixel, dimmer
        { { sceneX (48), sceneY (54), 0, 0 }, { 1, 1, 1, 1 }, { nan, 0, 0, 0 } },
    };
    SpriteBlock block { { aspect, 1.0f, pixel, 0.0f }, { 1.0f, 0.0f, 2.0f, 0.0f }, { 0.5f, 0, 0, 0 } };
    const auto pixels = draw (program, sprites, block, 1, 0);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (targetWidth * targetHeight * 4));
    saveForReview ("sprites_flat");

    const Rgba none { 0, 0, 0, 0 };
    const Rgba a = bytesOf (sprites[0].colour), b = bytesOf (sprites[1].colour);
    // Sprite a spans pixels 20 .. 27 both ways, sprite b 66 .. 77 and 42 .. 53.
    expectNear (at (pixels, 24, 16), a, "a centre");
    expectNear (at (pixels, 20, 12), a, "a corner");
    expectNear (at (pixels, 27, 19), a, "a far corner");
    expectNear (at (pixels, 19, 16), none, "left of a");
    expectNear (at (pixels, 28, 16), none, "right of a");
    expectNear (at (pixels, 24, 20), none, "above a");
    expectNear (at (pixels, 66, 42), b, "b corner");
    expectNear (at (pixels, 77, 53), b, "b far corner");
    expectNear (at (pixels, 78, 48), none, "right of b");

    // A tenth of a pixel is drawn three quarters of a pixel wide with (0.1 / 0.75)^2 of its alpha.
    const auto tiny = at (pixels, 10, 50);
    EXPECT_NEAR (tiny[3], 255.0 * (0.1 / 0.75) * (0.1 / 0.75), 2.0);
    // Only the alpha is dimmed for a tiny sprite; the colour itself stays at full strength.
    EXPECT_EQ (tiny[0], 255);
    expectNear (at (pixels, 11, 50), none, "beside the tiny sprite");

    // Nothing at all for no alpha, no size or a size that is not a number.
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i + 3] != 0 ? 1 : 0;
    // 64 pixels for a, 144 for b and one for the tiny sprite make 209, so a single extra pixel
    // fails the test.
    EXPECT_EQ (lit, 8 * 8 + 12 * 12 + 1);
    gl.device->destroyProgram (program);
}

TEST_P (SpriteDrawTest, StreaksAndFiguresTakeTheirExtents)
{
    // One way of sizing a quad, with the half extents expected in whole pixels. The stretch is a
    // full length, so a streak of 16 pixels reaches 8 further on each side: 2 + 8 = 10.
    struct ExtentCase
    {
        const char* name;
        bool shaped;
        float kind;
        float radius; // signed in the shaped text
        float stretch; // along x, in pixels
        int halfWidth, halfHeight;
    };
    // Centred on pixel corner (48, 32): a half width h covers pixels 48 - h .. 48 + h - 1.
    const ExtentCase cases[] = {
        { "quad ignores the stretch", false, 1.0f, 2.0f, 16.0f, 2, 2 },
        { "streak", false, 2.0f, 2.0f, 16.0f, 2 + 8, 2 },
        // A figure gets room for its soft edge: e = 1 + 2 pixels / size; it stands along its stretch.
        { "figure", true, 1.0f, 4.0f, 0.0f, 6, 6 },
        { "figure along its stretch", true, 1.0f, 4.0f, 8.0f, 12, 6 }, // 1.5 x (4 + 4) along, 1.5 x 4 across
        { "negative size: ordinary sprite", true, 1.0f, -4.0f, 0.0f, 4, 4 },
        { "figure point: glow room", true, 0.0f, 4.0f, 0.0f, 8, 8 }, // (1.45 + 0.5) x 4 = 7.8
    };
    std::uint32_t programs[2] {};
    ASSERT_TRUE (makeProgram ("sprites", spriteVertexText (false).data(), colourFragment, programs[0]));
    ASSERT_TRUE (makeProgram ("shapes", spriteVertexText (true).data(), colourFragment, programs[1]));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The size keeps its sign on the way into the texel, which is what sends the shaped text
        // down the figure or the ordinary sprite path.
        const std::vector<SpriteData> sprites = { { { sceneX (48), sceneY (32), c.stretch * pixel, 0.0f },
                                                    { 1.0f, 1.0f, 1.0f, 1.0f },
                                                    { c.radius * pixel, 0, 0, 0 } } };
        SpriteBlock block { { aspect, c.kind, pixel, 3.0f }, { 1.0f, 0.0f, 2.0f, 0.0f }, { 0.5f, 0, 0, 0 } };
        const auto pixels = draw (programs[c.shaped ? 1 : 0], sprites, block, 1, 0);
        ASSERT_FALSE (pixels.empty());
        // The limits start inside out, so an empty picture gives minX = 96 and maxX = -1 and fails
        // the checks below instead of passing them.
        int minX = targetWidth, maxX = -1, minY = targetHeight, maxY = -1;
        for (int y = 0; y < targetHeight; ++y)
            for (int x = 0; x < targetWidth; ++x)
                if (at (pixels, x, y)[3] != 0)
                {
                    minX = std::min (minX, x);
                    maxX = std::max (maxX, x);
                    minY = std::min (minY, y);
                    maxY = std::max (maxY, y);
                }
        // A pixel counts when its centre is inside the quad. A figure of size 4 has e = 1 + 2 / 4
        // = 1.5 and reaches exactly 6; the figure point reaches 7.8, which still takes in the
        // centre 7.5 away and so gives 8.
        EXPECT_EQ (minX, 48 - c.halfWidth);
        EXPECT_EQ (maxX, 48 + c.halfWidth - 1);
        EXPECT_EQ (minY, 32 - c.halfHeight);
        EXPECT_EQ (maxY, 32 + c.halfHeight - 1);
    }
    for (auto p : programs)
        gl.device->destroyProgram (p);
}

// One point seen through one projection, with pixels that must show the colour and others that
// must stay empty. The camera looks along negative z, so a point at z = -2 is in front of it.
struct ProjectedCase
{
    const char* name;
    ProjectionValues projection;
    std::array<float, 4> point; // camera space, w the size
    // Pixels count from the lower left, as in the picture that draw returns.
    std::vector<std::array<int, 2>> lit;
    std::vector<std::array<int, 2>> dark;
};

ProjectionValues projectionMode (int mode)
{
    ProjectionValues p;
    p.mode = mode;
    return p;
}

TEST_P (SpriteDrawTest, ThreeDimensionalSpritesProjectIntoEveryCopy)
{
    // With additive blending a copy drawn twice shows twice as bright; each pixel must show the colour once.
    const std::array<float, 4> colour { 0.25f, 0.5f, 0.75f, 1.0f };
    // The flat case lies at depth 2, equal to the focal length, so its scene units carry over
    // unscaled: x = 0.5 gives (0.5 / 1.5 + 1) / 2 x 96 = 64, and y = 0.25 gives 40.
    const ProjectedCase cases[] = {
        // (0.5, 0.25) in scene units, 0.25 (8 pixels) of radius: pixel (64, 40), spanning 56 .. 71.
        { "flat",
          projectionMode (0),
          { 0.5f, 0.25f, -2.0f, 0.25f },
          { { 64, 40 }, { 56, 32 }, { 71, 47 } },
          { { 55, 40 }, { 72, 40 }, { 64, 48 } } },
        { "flat, behind the camera", projectionMode (0), { 0.0f, 0.0f, 2.0f, 0.25f }, {}, { { 48, 32 } } },
        // Straight right is a quarter of the way round from the middle of a 360 frame.
        { "360",
          projectionMode (2),
          { 3.0f, 0.0f, 0.0f, 1.0f },
          { { 72, 32 }, { 68, 32 }, { 72, 36 } },
          { { 62, 32 }, { 24, 32 } } },
        // Straight behind sits on the seam: half of it at each side.
        { "360 seam", projectionMode (2), { 0.0f, 0.0f, 3.0f, 1.0f }, { { 0, 32 }, { 95, 32 } }, { { 48, 32 } } },
        // One copy per eye: left eye in the top half, right eye in the bottom half.
        { "stereo 360", projectionMode (3), { 3.0f, 0.0f, 0.0f, 1.0f }, { { 72, 48 }, { 72, 16 } }, { { 72, 32 } } },
        // VR180: one square per eye, each looking ahead.
        { "VR180", projectionMode (4), { 0.0f, 0.0f, -3.0f, 1.0f }, { { 24, 32 }, { 72, 32 } }, { { 48, 32 } } },
        // The dome master's zenith is its middle.
        { "dome", projectionMode (1), { 0.0f, 3.0f, 0.0f, 0.5f }, { { 48, 32 } }, { { 20, 32 } } },
    };

    std::uint32_t program = 0;
    const char* vertex = buildSpriteProgram (false);
    ASSERT_NE (vertex, nullptr);
    ASSERT_TRUE (makeProgram ("sprites3d", vertex, colourFragment, program));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The projection is set after fill and the block uploaded before the draw, since the
        // vertex text takes its mode from the frame block and not from the sprite block.
        FrameValues values;
        values.width = targetWidth;
        values.height = targetHeight;
        FrameBlock frame;
        frame.fill (values);
        frame.setProjection (c.projection, true);
        gl.device->uploadBlock (frame.bytes(), FrameBlock::byteSize);

        // In 3D the size travels in the position's fourth value and the size texel holds the
        // stretch, so zeros there mean an unstretched sprite.
        const std::vector<SpriteData> sprites = { { c.point, colour, { 0, 0, 0, 0 } } };
        SpriteBlock block { { aspect, 1.0f, pixel, 0.0f }, { 1.0f, 0.0f, 2.0f, 0.0f }, { 0.5f, 0, 0, 0 } };
        // Four copies are asked for in every mode, including those that need fewer. A surplus copy
        // has to vanish: drawn a second time, red would read about 128 instead of 64.
        const auto pixels = draw (program, sprites, block, 4, 1);
        ASSERT_FALSE (pixels.empty());
        // Compared through string_view, because comparing the name itself would compare addresses.
        if (std::string_view (c.name) == "360 seam")
            saveForReview ("sprites_360_seam");
        for (const auto& [x, y] : c.lit)
            expectNear (at (pixels, x, y), bytesOf (colour), (std::to_string (x) + ", " + std::to_string (y)).c_str());
        for (const auto& [x, y] : c.dark)
            expectNear (at (pixels, x, y), Rgba { 0, 0, 0, 0 },
                        (std::to_string (x) + ", " + std::to_string (y)).c_str());
    }
    gl.device->destroyProgram (program);
}

// In the 3D form the size is the position's fourth value and has passed through the projection.
// This test shows that its sign still decides between figure and ordinary sprite afterwards.
TEST_P (SpriteDrawTest, ShapedThreeDimensionalSpritesKeepTheSignOfTheirSize)
{
    // A figure (positive size) gets room for its edge, a negative size draws an ordinary sprite.
    std::uint32_t program = 0;
    const char* vertex = buildSpriteProgram (true);
    ASSERT_NE (vertex, nullptr);
    ASSERT_TRUE (makeProgram ("shapes3d", vertex, colourFragment, program));
    FrameValues values;
    values.width = targetWidth;
    values.height = targetHeight;
    FrameBlock frame;
    frame.fill (values);
    gl.device->uploadBlock (frame.bytes(), FrameBlock::byteSize);
    SpriteBlock block { { aspect, 1.0f, pixel, 1.0f }, { 1.0f, 0.0f, 2.0f, 0.0f }, { 0.5f, 0, 0, 0 } };
    for (float sign : { 1.0f, -1.0f })
    {
        // At depth 2 with focal length 2 a size of 4 pixels stays 4 pixels, centred on pixel corner (48, 32).
        const std::vector<SpriteData> sprites = {
            { { 0.0f, 0.0f, -2.0f, sign * 4.0f * pixel }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 } }
        };
        const auto pixels = draw (program, sprites, block, 4, 1);
        // The figure gets 1.5 x 4 = 6 pixels of reach, the ordinary sprite its plain 4. The checks
        // below take the last lit and first dark pixel on each side: for the figure 42 and 53 are
        // lit, 41 and 54 dark.
        const int half = sign > 0 ? 6 : 4;
        EXPECT_NE (at (pixels, 48 - half, 32)[3], 0) << sign;
        EXPECT_EQ (at (pixels, 48 - half - 1, 32)[3], 0) << sign;
        EXPECT_NE (at (pixels, 48 + half - 1, 32)[3], 0) << sign;
        EXPECT_EQ (at (pixels, 48 + half, 32)[3], 0) << sign;
    }
    gl.device->destroyProgram (program);
}

// A projection together with the device tilt, which goes into the frame values and not into the
// projection.
struct RoundTripCase
{
    const char* name;
    ProjectionValues projection;
    float tiltX = 0.0f, tiltY = 0.0f;
};

// Yaw and tilt are nonzero unless a caller says otherwise, so the way back has a real rotation to
// undo; with both at 0 a missing or reversed turn would go unseen.
RoundTripCase roundTrip (const char* name, int mode, float yaw = 30.0f, float tilt = 20.0f)
{
    RoundTripCase c { name, projectionMode (mode) };
    c.projection.yawDegrees = yaw;
    c.projection.tiltDegrees = tilt;
    return c;
}

// Every pixel's view ray, followed three units out from its eye, must come back to that pixel.
TEST_P (SpriteDrawTest, FramePositionUndoesTheViewRayInEveryMode)
{
    // Covers modes 0 to 7 once, then adds the device tilt for the flat mode and the other front
    // direction for the dome, two settings that the plain cases leave alone.
    std::vector<RoundTripCase> cases = {
        roundTrip ("flat", 0),  roundTrip ("dome", 1),        roundTrip ("360", 2),    roundTrip ("stereo 360", 3),
        roundTrip ("VR180", 4), roundTrip ("tiny planet", 5), roundTrip ("Panini", 6), roundTrip ("cylindrical", 7),
    };
    auto tilted = roundTrip ("flat, device tilted", 0);
    tilted.tiltX = 0.7f;
    tilted.tiltY = -0.4f;
    cases.push_back (tilted);
    auto domeFront = roundTrip ("dome, front at the top", 1);
    domeFront.projection.frontAtBottom = false;
    cases.push_back (domeFront);

    // Green means that the ray came back within 0.001 of the frame, about a tenth of a pixel
    // across; red means that it didn't. In the 360 modes the left and right edges are the same
    // direction, so a difference of 1 in x is wrapped to 0 first. Outside the dome's disc there is
    // no ray to follow, and the pixel turns blue.
    const std::string fragment = std::string ("layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };\n")
        + std::string (spriteProjectionText())
        + "void main()\n"
          "{\n"
          "    vec2 res = vek_Res.xy;\n"
          "    vec2 f = gl_FragCoord.xy / res;\n"
          "    int mode = vek_projMode();\n"
          "    vec2 q = (gl_FragCoord.xy - 0.5 * res) / (0.5 * min(res.x, res.y));\n"
          "    if (mode == 1 && length(q) > 1.0)\n"
          "    {\n"
          "        vek_FragColor = vec4(0.0, 0.0, 1.0, 1.0);\n"
          "        return;\n"
          "    }\n"
          "    vec3 point = vek_eye() + vek_ray((f * 2.0 - 1.0) * vec2(uP.x, 1.0), uS.z) * 3.0;\n"
          "    vec2 g;\n"
          "    bool ok = vek_frameOf(point, vek_eyeIndex(), g);\n"
          "    vec2 d = g - f;\n"
          "    if (mode == 2 || mode == 3)\n"
          "        d.x -= floor(d.x + 0.5);\n"
          "    vek_FragColor = ok && length(d) < 1e-3 ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0);\n"
          "}\n";
    const auto program = gl.program (fragment.c_str());
    // Stops here when the text doesn't compile, since the loop below would draw with no program at
    // all.
    ASSERT_NE (program, 0u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrameValues values;
        values.width = targetWidth;
        values.height = targetHeight;
        values.tiltX = c.tiltX;
        values.tiltY = c.tiltY;
        FrameBlock frame;
        frame.fill (values);
        frame.setProjection (c.projection, true);
        gl.device->uploadBlock (frame.bytes(), FrameBlock::byteSize);
        // The prelude's parallax is 0.5 until a scene sets it; the sprite block carries the same value.
        const SpriteBlock block { { aspect, 1.0f, pixel, 0.0f }, { 1.0f, 0.0f, 1.7f, 0.0f }, { 0.5f, 0, 0, 0 } };
        gl.drawInto (target, program, { 0, 0, 0, 0 }, 0, &block, sizeof (block));
        const auto pixels = readTarget (*gl.device, target);
        ASSERT_FALSE (pixels.empty());
        int good = 0, bad = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            // Green counts as good and red as bad. Blue pixels enter neither count, so the dome's
            // corners don't spoil the result.
            good += pixels[i + 1] == 255 ? 1 : 0;
            bad += pixels[i] == 255 ? 1 : 0;
        }
        EXPECT_EQ (bad, 0);
        // Guards against a picture with no red because hardly anything was tested. The bound is
        // 3072 pixels, and the dome's disc of radius 32 has about 3217, so it passes narrowly.
        EXPECT_GT (good, targetWidth * targetHeight / 2);
    }
    gl.device->destroyProgram (program);
}

// Links each of the four vertex texts, flat and 3D in both forms, with a fragment that takes their
// outputs.
TEST_P (SpriteDrawTest, EveryBuilderTextCompilesAndLinks)
{
    // Each input goes into the sum, so the compiler can't drop it as unused, and linking fails if
    // the vertex text doesn't write it with the same type.
    const std::string shapeFragment =
        "in vec2 vQ;\nin float vLen;\nin vec4 vCol;\nin float vShape;\nin float vSpin;\n"
        "in vec2 vPos;\nin float vSeed;\n"
        "void main() { vek_FragColor = vCol * (vQ.x + vLen + vShape + vSpin + vPos.x + vSeed); }\n";
    const std::string spriteFragment = "in vec2 vQ;\nin float vLen;\nin vec4 vCol;\n"
                                       "void main() { vek_FragColor = vCol * (vQ.x + vLen); }\n";
    for (bool shaped : { false, true })
    {
        const std::string flat (spriteVertexText (shaped));
        const char* depth = buildSpriteProgram (shaped);
        ASSERT_NE (depth, nullptr);
        for (const char* vertex : { flat.c_str(), depth })
        {
            std::uint32_t program = 0;
            // A failed program is already reported by makeProgram, so the loop goes on and the
            // remaining texts are still tried.
            if (makeProgram (shaped ? "shapes" : "sprites", vertex, (shaped ? shapeFragment : spriteFragment).c_str(),
                             program))
                gl.device->destroyProgram (program);
        }
    }
}

// Runs the drawing tests on desktop GL and on ES, whose GLSL rules differ, so a text accepted by
// one can still fail on the other.
INSTANTIATE_TEST_SUITE_P (Contexts, SpriteDrawTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
