// The sprite and shape fragment programs drawn through their vertex programs: what nothing-to-draw particles
// give, the floor of three quarters of a pixel, and a sheet of every figure and stone for review.

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/SceneShaders/SceneShaderAssembly.h"

#include <cmath>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

// Three groups of four floats, which std140 lays out without padding, so the 48 bytes can be
// uploaded as they stand. As draw fills it, uP holds the aspect, the kind, the size of a pixel and
// the shape code, and uS ends with the trace budget.
struct Block
{
    float uP[4];
    float uS[4];
    float uR[4];
};

// A sprite in pixel terms, which draw converts to scene units. The tests can therefore state
// positions and sizes in the same units in which they count pixels.
struct Sprite
{
    float x, y; // pixels from the lower left
    float radius; // pixels; negative in the shape program for a plain sprite
    std::array<float, 4> colour;
};

// Holds one target and two programs for the whole test, while the three data textures are made
// anew by each draw. The usual path is draw, then pixels, then litIn or pixelAt on the copy.
class SpriteFragmentTest : public ::testing::TestWithParam<Api>
{
protected:
    static constexpr int width = 640, height = 360;

    void SetUp() override
    {
        GlTestContext::disableMesaShaderCache();
        ASSERT_TRUE (gl.open (GetParam()));
        target = gl.target (width, height);
        // Slot 0 is the plain program and slot 1 the shape program; draw picks between them with
        // the same order.
        ASSERT_TRUE (make ("file:v2:sprites", spriteVertexText (false).data(), spriteFragmentText(), programs[0]));
        ASSERT_TRUE (make ("file:v2:shapes", spriteVertexText (true).data(), shapeFragmentText(), programs[1]));
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the device is still there to release
        // the handles.
        for (auto& texture : textures)
            render::releaseHandle (*gl.device, texture);
    }

    // Both texts go on as C strings, so the view given as fragment has to end in a zero byte. The
    // sampler order is a contract with draw, which binds positions to 0, colours to 1 and sizes to
    // 2.
    bool make (const char* name, const char* vertex, std::string_view fragment, std::uint32_t& program)
    {
        render::ProgramDesc desc;
        desc.name = name;
        desc.vertex = vertex;
        desc.fragment = fragment.data();
        desc.samplers[0] = "vek_SpPos";
        desc.samplers[1] = "vek_SpCol";
        desc.samplers[2] = "vek_SpSize";
        desc.samplerCount = 3;
        std::string error;
        const bool made = gl.device->createProgram (desc, program, error);
        EXPECT_TRUE (made) << error;
        return made;
    }

    // The target's height spans 2 scene units, so one of its 360 pixels is 2 / 360, and a radius
    // of 18 pixels becomes 0.1.
    static float pixel() { return 2.0f / height; }
    static float aspect() { return static_cast<float> (width) / height; }

    // Draws the sprites (one texel each, in a row) additively, clearing first when asked.
    void draw (bool shaped, const std::vector<Sprite>& sprites, float kind, float shape, float traceFrom, bool clear)
    {
        const int count = static_cast<int> (sprites.size());
        std::vector<float> texels[3];
        for (auto& t : texels)
            t.assign (static_cast<size_t> (count * 4), 0.0f);
        for (size_t i = 0; i < sprites.size(); ++i)
        {
            const auto& s = sprites[i];
            // The middle of the target is the origin: x = 320 gives 0 and x = 640 gives the
            // aspect, about 1.78. Only x is scaled by it, so a unit is equally long both ways.
            texels[0][i * 4 + 0] = (s.x / width * 2.0f - 1.0f) * aspect();
            texels[0][i * 4 + 1] = s.y / height * 2.0f - 1.0f;
            for (size_t c = 0; c < 4; ++c)
                texels[1][i * 4 + c] = s.colour[c];
            // The sign passes through unchanged, because the shape program reads it to tell a
            // figure from a plain sprite.
            texels[2][i * 4] = s.radius * pixel();
        }
        // The number of sprites changes from call to call and sets the texture width, so the old
        // textures are released before new ones take their slots.
        for (auto& texture : textures)
            render::releaseHandle (*gl.device, texture);
        for (int t = 0; t < 3; ++t)
            gl.device->createTexture (textures[t], count, 1, render::TextureFormat::Rgba32f, 0, 0, texels[t].data());

        const Block block { { aspect(), kind, pixel(), shape }, { 1.0f, 1.0f, 1.5f, traceFrom }, { 0.5f, 0, 0, 0 } };
        gl.device->saveHostState (width, height);
        const float black[4] = { 0, 0, 0, 0 };
        // A null clear colour keeps what the target already shows. The sheet relies on this to
        // build up one picture over many draws.
        gl.device->beginPass (target, clear ? black : nullptr);
        render::DrawCall call;
        call.program = programs[shaped ? 1 : 0];
        // Six vertices make the two triangles of a quad, and each instance draws one sprite.
        call.count = 6;
        call.instances = count;
        call.blend = render::BlendMode::additive;
        for (int t = 0; t < 3; ++t)
            call.textures[t] = textures[t];
        call.sceneBlock = &block;
        call.sceneBlockSize = sizeof (block);
        gl.device->draw (call);
        gl.device->reserved23();
        gl.device->restoreHostState();
    }

    // Bottom row first, as the pixel positions count.
    std::vector<std::uint8_t> pixels()
    {
        const auto topFirst = readTarget (*gl.device, target);
        std::vector<std::uint8_t> out (topFirst.size());
        const size_t row = width * 4;
        // A failed read gives an empty vector. The loop then stops at once and the result stays
        // empty, too.
        for (size_t y = 0; y < static_cast<size_t> (height) && ! topFirst.empty(); ++y)
            std::copy_n (topFirst.data() + (height - 1 - y) * row, row, out.data() + y * row);
        return out;
    }

    // Counts pixels with something in at least one channel. The upper bounds are exclusive and the
    // box is clipped to the target, but p has to hold a whole picture.
    static int litIn (const std::vector<std::uint8_t>& p, int x0, int y0, int x1, int y1)
    {
        int lit = 0;
        for (int y = std::max (y0, 0); y < std::min (y1, height); ++y)
            for (int x = std::max (x0, 0); x < std::min (x1, width); ++x)
            {
                const auto* px = p.data() + (static_cast<size_t> (y) * width + x) * 4;
                lit += px[0] + px[1] + px[2] + px[3] > 0 ? 1 : 0;
            }
        return lit;
    }

    GlDeviceFixture gl;
    std::uint32_t target = 0;
    std::uint32_t programs[2] {};
    std::uint32_t textures[3] {};
};

TEST_P (SpriteFragmentTest, NothingToDrawGivesNoPixelsAndTinySpritesKeepTheirLight)
{
    const std::array<float, 4> white { 1, 1, 1, 1 };
    for (bool shaped : { false, true })
        for (float kind : { 0.0f, 1.0f, 2.0f })
        {
            SCOPED_TRACE (std::string (shaped ? "shapes " : "sprites ") + std::to_string (kind));
            // Three ways to have nothing to draw: no radius, no alpha at a good radius, and a
            // radius of minus zero, which must not pass as a negative size and so as an ordinary
            // sprite.
            draw (shaped, { { 100, 100, 0, white }, { 200, 100, 8, { 1, 1, 1, 0 } }, { 300, 100, -0.0f, white } }, kind,
                  shaped ? 3.0f : 0.0f, 0, true);
            EXPECT_EQ (litIn (pixels(), 0, 0, width, height), 0);
        }

    // A tenth of a pixel on a pixel centre: one pixel wide, with (0.1 / 0.75)^2 of its alpha.
    for (bool shaped : { false, true })
    {
        SCOPED_TRACE (shaped ? "shapes" : "sprites");
        // The shape program gets the radius negative, so both programs draw the same plain sprite.
        // (0.1 / 0.75)^2 is about 0.018, which leaves an alpha near 4.5 of 255.
        draw (shaped, { { 40.5f, 40.5f, shaped ? -0.1f : 0.1f, white } }, 1.0f, 0.0f, 0, true);
        const auto p = pixels();
        EXPECT_EQ (litIn (p, 0, 0, width, height), 1);
        const auto centre = pixelAt (p, width, 40, 40);
        EXPECT_NEAR (centre[3], 255.0 * std::pow (0.1 / 0.75, 2.0), 2.0);
    }
}

TEST_P (SpriteFragmentTest, SheetOfFiguresAndStones)
{
    // Indexed by shape code minus one, so the order is that of the codes. In the row below, the
    // first draw clears and the others add, with centres 46 pixels apart from x = 24 to x = 576.
    const std::array<float, 4> colours[] = {
        { 1.0f, 0.55f, 0.7f, 1 }, { 0.95f, 0.2f, 0.25f, 1 }, { 1.0f, 0.85f, 0.3f, 1 },  { 0.8f, 0.9f, 1.0f, 1 },
        { 0.3f, 0.6f, 1.0f, 1 },  { 0.3f, 0.9f, 0.4f, 1 },   { 0.9f, 0.6f, 1.0f, 1 },   { 1.0f, 1.0f, 0.9f, 1 },
        { 0.9f, 0.3f, 0.4f, 1 },  { 0.95f, 0.95f, 1.0f, 1 }, { 0.2f, 0.85f, 0.45f, 1 }, { 0.95f, 0.9f, 1.0f, 1 },
        { 0.7f, 0.4f, 1.0f, 1 }
    };
    // Row of the thirteen shape codes, each drawn as a figure (positive size) of 18 px.
    for (int code = 1; code <= 13; ++code)
        draw (true, { { 24.0f + 46.0f * static_cast<float> (code - 1), 330, 18, colours[code - 1] } }, 1.0f,
              static_cast<float> (code), 0, code == 1);
    // The four stones larger, with the facet model.
    for (int code = 9; code <= 12; ++code)
        draw (true, { { 50.0f + 90.0f * static_cast<float> (code - 9), 240, 40, colours[code - 1] } }, 1.0f,
              static_cast<float> (code), 0, false);
    // The brilliant 200 px wide, traced at the cinema budget.
    draw (true, { { 500, 160, 105, { 1, 1, 1, 1 } } }, 1.0f, 10.0f, 18.0f, false);

    const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
    review.createDirectory();
    // The file is written, and the sheet read back below, before the facet comparison clears the
    // target.
    EXPECT_TRUE (saveTargetPng (
        *gl.device, target,
        review.getChildFile (juce::String ("shape_sheet_") + GlTestContext::nameOf (GetParam()) + ".png")));

    const auto sheet = pixels();
    for (int code = 1; code <= 13; ++code)
    {
        const int x = 24 + 46 * (code - 1);
        // The box is 46 pixels square around the centre used for drawing, which is also the
        // spacing of the row, so neighbouring boxes meet without overlapping. Fewer than 2116 lit
        // pixels means that the figure leaves part of its box dark.
        const int lit = litIn (sheet, x - 23, 307, x + 23, 353);
        // Every figure covers part of its square and stays inside its room.
        EXPECT_GT (lit, 80) << "code " << code;
        EXPECT_LT (lit, 46 * 46) << "code " << code;
    }
    // The boxes are 80 pixels square around the stones' centres, so 1500 lit pixels are a little
    // under a quarter of each.
    for (int code = 9; code <= 12; ++code)
        EXPECT_GT (litIn (sheet, 10 + 90 * (code - 9), 200, 90 + 90 * (code - 9), 280), 1500) << "stone " << code;

    // The traced stone is not the facet model: the same brilliant without a trace budget looks different.
    const auto traced = sheet;
    // Same place, size and shape code as the traced stone, with the budget at 0 and the target
    // cleared, so what differs inside the window comes from tracing.
    draw (true, { { 500, 160, 105, { 1, 1, 1, 1 } } }, 1.0f, 10.0f, 0.0f, true);
    const auto facets = pixels();
    long difference = 0;
    for (int y = 60; y < 260; ++y)
        for (int x = 400; x < 600; ++x)
            for (int c = 0; c < 3; ++c)
            {
                const size_t i = (static_cast<size_t> (y) * width + x) * 4 + c;
                difference += std::abs (static_cast<int> (traced[i]) - static_cast<int> (facets[i]));
            }
    // The window has 200 x 200 pixels with three channels, 120000 values, so the sum has to pass
    // 960000.
    EXPECT_GT (difference, 200L * 200L * 3L * 8L) << "mean difference per channel above 8";
    // A disc of radius 100 covers about 31400 of the window's 40000 pixels, so 25000 leaves room
    // for dark spots inside the stone but not for a missing part.
    EXPECT_GT (litIn (traced, 400, 60, 600, 260), 25000) << "the traced stone fills its round outline";
}

// Both contexts run the tests, and the name made here matches the ending of the saved sheet, so a
// failure can be matched to its picture.
INSTANTIATE_TEST_SUITE_P (Contexts, SpriteFragmentTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });
} // namespace
} // namespace tavelin::test
