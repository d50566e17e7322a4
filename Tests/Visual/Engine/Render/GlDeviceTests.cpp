/*
 * Tests the render device on real OpenGL contexts, once for desktop 3.3 and once for ES 3.0. Each
 * case opens a new context through the fixture, creates objects by handle, and draws either with
 * the fixture's drawInto() or with the explicit order saveHostState, beginPass, draw,
 * restoreHostState. Results are judged from bytes read back, or from the device's own counters for
 * programs, live objects, memory and errors. Many cases also pass bad handles, ranges or shaders,
 * which must be refused without disturbing what already exists.
 */
#include "RenderTestSupport.h"

#include "Tests/Support/TestSupport.h"

#include <cstring>
#include <functional>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using render::TextureFormat;

// The colour a program made without a fragment text is expected to draw, used below as the sign
// that a pixel was covered.
constexpr Rgba magenta { 255, 0, 255, 255 };

class GlDeviceTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Cases here count compiles, so the driver's shader cache is switched off, and this
        // happens before the context is opened.
        GlTestContext::disableMesaShaderCache();
        ASSERT_TRUE (gl.open (GetParam()));
    }

    render::RenderDevice& device() { return *gl.device; }

    // Asks OpenGL itself for the bound program. Device handles differ even when two of them share
    // one driver program, so only this name can show the sharing. The context must be current.
    int currentProgram()
    {
        auto getIntegerv =
            reinterpret_cast<void (*) (unsigned, int*)> (render::defaultGlProc (nullptr, "glGetIntegerv"));
        int name = 0;
        getIntegerv (0x8B8D /* GL_CURRENT_PROGRAM */, &name);
        return name;
    }

    GlDeviceFixture gl;
};

// Desktop 3.3 must offer float targets and timer queries outright. On ES 3.0 those depend on the
// driver, so the case checks only that the answers fit together.
TEST_P (GlDeviceTest, CapsMatchTheContext)
{
    const auto& caps = device().caps();
    EXPECT_EQ (caps.isEs, GetParam() == Api::es30);
    EXPECT_GE (caps.versionMajor, 3);
    EXPECT_GT (caps.maxTextureSize, 0);
    EXPECT_GE (caps.maxDrawBuffers, 1);
    EXPECT_NE (caps.description.find (" / "), std::string::npos);
    if (GetParam() == Api::desktop33)
    {
        EXPECT_TRUE (caps.floatTargets);
        EXPECT_TRUE (caps.halfFloatTargets);
        EXPECT_TRUE (caps.floatLinear);
        EXPECT_TRUE (caps.timerQueries);
        EXPECT_FALSE (caps.cpuTiming);
    }
    else
    {
        // The part after the last separator must begin with "OpenGL ES"; the 3 skips the length of
        // " / ".
        EXPECT_EQ (caps.description.find ("OpenGL ES"), caps.description.rfind (" / ") + 3);
        // Exactly one way of timing is active: timer queries where the driver has them, the CPU
        // clock otherwise.
        EXPECT_NE (caps.timerQueries, caps.cpuTiming);
    }
    EXPECT_EQ (device().hadErrors(), 0u) << "creation left errors behind";
}

// Covers the shortest path from a built-in program to pixels, then saves the same target as a PNG
// and checks the file's signature, not just the returned success.
TEST_P (GlDeviceTest, DefaultProgramFillsTheTargetWithMagenta)
{
    const auto target = gl.target (64, 32);
    gl.drawInto (target, gl.program (nullptr));

    const auto pixels = readTarget (device(), target);
    ASSERT_EQ (pixels.size(), 64u * 32u * 4u);
    EXPECT_TRUE (allPixels (pixels, magenta));
    EXPECT_EQ (device().hadErrors(), 0u);

    const auto png = makeTempFolder ("png").getChildFile ("magenta.png");
    EXPECT_TRUE (saveTargetPng (device(), target, png));
    std::unique_ptr<juce::FileInputStream> in (png.createInputStream());
    ASSERT_NE (in, nullptr);
    EXPECT_EQ (in->readInt(), 0x474e5089); // "\x89PNG" little-endian
}

TEST_P (GlDeviceTest, ReadPixelsGivesTheTopRowFirst)
{
    // Upper half (OpenGL y >= 16) red, lower half blue.
    const auto target = gl.target (8, 32);
    // Pixel centres lie at 0.5, 1.5 and so on, so y >= 16.0 takes rows 16 to 31. Read back top
    // first, these become rows 0 to 15.
    gl.drawInto (target,
                 gl.program ("void main() { vek_FragColor = gl_FragCoord.y >= 16.0 ? vec4(1, 0, 0, 1) "
                             ": vec4(0, 0, 1, 1); }\n"));
    const auto pixels = readTarget (device(), target);
    ASSERT_FALSE (pixels.empty());
    EXPECT_EQ (pixelAt (pixels, 8, 0, 0), (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ (pixelAt (pixels, 8, 7, 15), (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ (pixelAt (pixels, 8, 0, 16), (Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ (pixelAt (pixels, 8, 0, 31), (Rgba { 0, 0, 255, 255 }));

    // A region: x and y count from the lower left, rows still come out top first.
    std::vector<std::uint8_t> region (2 * 4 * 4);
    // The region covers OpenGL rows 14 to 17. Rows 17 and 16 are red and come out first, then 15
    // and 14 in blue, so a region that was not flipped would fail.
    ASSERT_TRUE (device().readPixels (target, 1, 14, 2, 4, region.data()));
    EXPECT_EQ (pixelAt (region, 2, 0, 0), (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ (pixelAt (region, 2, 1, 1), (Rgba { 255, 0, 0, 255 }));
    EXPECT_EQ (pixelAt (region, 2, 0, 2), (Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ (pixelAt (region, 2, 1, 3), (Rgba { 0, 0, 255, 255 }));
}

// Two creations with the same text must give separate handles that share one compiled program, and
// destroying one handle must not take the program from the other.
TEST_P (GlDeviceTest, SameProgramTwiceSharesOneName)
{
    const char* text = "void main() { vek_FragColor = vec4(0, 1, 0, 1); }\n";
    const auto first = gl.program (text);
    const auto second = gl.program (text);
    ASSERT_NE (first, 0u);
    ASSERT_NE (second, 0u);
    EXPECT_NE (first, second);

    const auto target = gl.target (4, 4);
    device().saveHostState (4, 4);
    device().beginPass (target, nullptr);
    render::DrawCall call;
    call.program = first;
    device().draw (call);
    // The name has to be read between the draws and before the host state is restored, while the
    // program of the last draw is still bound.
    const auto nameOfFirst = currentProgram();
    call.program = second;
    device().draw (call);
    EXPECT_EQ (currentProgram(), nameOfFirst);
    EXPECT_NE (nameOfFirst, 0);
    device().restoreHostState();

    render::ProgramStats stats;
    device().stats (stats);
    EXPECT_EQ (stats.compiled, 1u);
    EXPECT_EQ (stats.reused, 1u);

    // The survivor still draws after its twin is destroyed.
    device().destroyProgram (first);
    gl.drawInto (target, second, { 0, 0, 0, 0 });
    EXPECT_TRUE (allPixels (readTarget (device(), target), (Rgba { 0, 255, 0, 255 })));
    device().stats (stats);
    // The pool takes a program only when its last handle is gone; here the second handle still
    // holds it.
    EXPECT_EQ (stats.pooled, 0u) << "a program still in use went to the pool";
}

// Destroyed programs are kept for reuse in a pool of limited size. One program more than fits is
// made and retired, so exactly one, the oldest, has to be dropped.
TEST_P (GlDeviceTest, RetiredProgramsComeBackFromThePoolUpToItsCapacity)
{
    const auto text = [] (int i) { return "void main() { vek_FragColor = vec4(" + std::to_string (i) + ".0); }\n"; };
    // These must match the limits inside the device. The loop below runs up to and including the
    // capacity, which makes 17 programs on ES 3.0 and 49 on desktop.
    const int capacity = GetParam() == Api::es30 ? 16 : 48;

    std::vector<std::uint32_t> handles;
    // Each text contains its own number, so no two programs are alike and none is shared.
    for (int i = 0; i <= capacity; ++i)
        handles.push_back (gl.program (text (i).c_str(), nullptr, 0));
    // Retiring in creation order makes text 0 the oldest entry in the pool.
    for (auto handle : handles)
        device().destroyProgram (handle);

    render::ProgramStats stats;
    device().stats (stats);
    EXPECT_EQ (stats.compiled, static_cast<std::uint32_t> (capacity + 1));
    EXPECT_EQ (stats.pooled, static_cast<std::uint32_t> (capacity));

    // The newest retired program is taken back without compiling; the oldest was deleted and compiles again.
    gl.program (text (capacity).c_str(), nullptr, 0);
    device().stats (stats);
    EXPECT_EQ (stats.reused, 1u);
    EXPECT_EQ (stats.compiled, static_cast<std::uint32_t> (capacity + 1));
    EXPECT_EQ (stats.pooled, static_cast<std::uint32_t> (capacity - 1));

    // Text 0 was pushed out when the last program was retired, so asking for it again costs one
    // more compile.
    gl.program (text (0).c_str(), nullptr, 0);
    device().stats (stats);
    EXPECT_EQ (stats.compiled, static_cast<std::uint32_t> (capacity + 2));

    // Text 1 up to text capacity - 1 are still pooled at this point, so the zero below shows that
    // the flush empties the pool.
    device().flushDeferredDeletes();
    device().stats (stats);
    EXPECT_EQ (stats.pooled, 0u);
}

// Runs the same handle checks on programs, buffers, textures and targets: numbers count up from at
// least 1, and a freed number is handed out again before a new one.
TEST_P (GlDeviceTest, FreedHandlesAreReusedPerKind)
{
    auto& d = device();
    // Wraps creation and destruction so that one loop serves all four kinds. The lambdas refer to
    // locals of this case and must not outlive it.
    struct Kind
    {
        const char* name;
        std::function<std::uint32_t()> create;
        std::function<void (std::uint32_t)> destroy;
    };
    const Kind kinds[] = {
        { "program", [&] { return gl.program (nullptr); }, [&] (std::uint32_t h) { d.destroyProgram (h); } },
        { "buffer",
          [&] {
              std::uint32_t h = 0;
              d.createBuffer (h, 0, 64, nullptr, false);
              return h;
          },
          [&] (std::uint32_t h) { d.destroyBuffer (h); } },
        { "texture",
          [&] {
              std::uint32_t h = 0;
              d.createTexture (h, 4, 4, TextureFormat::Rgba8, 1, 0, nullptr);
              return h;
          },
          [&] (std::uint32_t h) { d.destroyTexture (h); } },
        { "target", [&] { return gl.target (4, 4); }, [&] (std::uint32_t h) { d.destroyTarget (h); } },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        const auto a = kind.create();
        const auto b = kind.create();
        EXPECT_GE (a, 1u);
        EXPECT_EQ (b, a + 1);
        kind.destroy (a);
        kind.destroy (a); // twice: the second must do nothing
        EXPECT_EQ (kind.create(), a);
        // With a = 1 and b = 2 this must give 3. Had the second destroy put the number on the free
        // list again, the result would be 1, a handle already in use.
        EXPECT_EQ (kind.create(), b + 1);
    }
}

// Tries the null handle, a number that was not handed out, and a texture that is already
// destroyed. The calls must have no effect, and those with a result must report failure or 0.
TEST_P (GlDeviceTest, InvalidHandlesDoNothing)
{
    auto& d = device();
    const auto target = gl.target (4, 4);
    std::uint32_t texture = 0;
    d.createTexture (texture, 4, 4, TextureFormat::Rgba8, 0, 0, nullptr);
    d.destroyTexture (texture);
    // Taken after the texture is gone, so the comparison at the end notices any object or byte the
    // bad calls add or remove.
    const auto live = d.liveObjectCount();
    const auto memory = d.memoryInUse();

    for (const std::uint32_t bad : { 0u, 9999u, texture })
    {
        SCOPED_TRACE (bad);
        d.destroyProgram (bad);
        d.destroyBuffer (bad);
        d.destroyTexture (bad);
        d.updateBuffer (bad, 0, 4, "abcd");
        const std::uint8_t pixel[4] {};
        d.updateTexture (bad, 0, 0, 1, 1, pixel);
        EXPECT_EQ (d.textureName (bad), 0u);
        // A starting value other than 0 shows that the call really writes 0 for an unknown target.
        std::uint32_t out = 77;
        // The freed texture's number may also be the number of the live target, so 1000 is added
        // to keep clear of it.
        d.targetTexture (out, bad + 1000);
        EXPECT_EQ (out, 0u);
        int w = -1, h = -1;
        EXPECT_FALSE (d.targetSize (bad + 1000, w, h));
        std::uint8_t sink[16];
        EXPECT_FALSE (d.readPixels (bad + 1000, 0, 0, 1, 1, sink));
        d.beginPass (bad + 1000, nullptr);
        render::DrawCall call;
        call.program = bad;
        d.draw (call);
    }
    EXPECT_EQ (d.liveObjectCount(), live);
    EXPECT_EQ (d.memoryInUse(), memory);
    d.destroyTarget (target);
}

// A count of 0, an instance count of 0 and a negative count must all leave the blue clear colour.
// The program would paint magenta if anything were drawn.
TEST_P (GlDeviceTest, DrawWithoutCountOrInstancesDrawsNothing)
{
    const auto target = gl.target (4, 4);
    const auto program = gl.program (nullptr);
    for (const auto& [count, instances] : { std::pair { 0, 1 }, std::pair { 3, 0 }, std::pair { -3, 1 } })
    {
        // Gives the three combinations different labels: 1, 30 and -29.
        SCOPED_TRACE (count * 10 + instances);
        device().saveHostState (4, 4);
        const float clear[4] { 0, 0, 1, 1 };
        device().beginPass (target, clear);
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.count = count;
        call.instances = instances;
        device().draw (call);
        device().restoreHostState();
        EXPECT_TRUE (allPixels (readTarget (device(), target), (Rgba { 0, 0, 255, 255 })));
    }
}

// Draws one source colour over a cleared target for each blend mode and compares all four
// channels, alpha included.
TEST_P (GlDeviceTest, BlendModesCombineWithTheTarget)
{
    struct Case
    {
        const char* name;
        std::uint8_t blend;
        std::array<float, 4> destination;
        std::array<float, 4> source;
        Rgba expected;
    };
    // Expected bytes follow from the blend formulas. Additive red is 0.2 + 0.2 = 0.4, or 102.
    // Screen red is 1 - 0.5 * 0.5 = 0.75, or 191. In the alpha mode the result stays opaque
    // because source alpha is added unscaled, 0.5 + 1 * 0.5 = 1; scaling it by itself would give
    // only 0.75.
    const Case cases[] = {
        { "off", 0, { 0.2f, 0.4f, 0.6f, 1 }, { 1, 0, 0, 0.5f }, { 255, 0, 0, 128 } },
        { "additive", 1, { 0.2f, 0.4f, 0.0f, 0.5f }, { 0.2f, 0.2f, 0.2f, 0.25f }, { 102, 153, 51, 191 } },
        { "unknown is additive", 99, { 0.2f, 0.4f, 0.0f, 0.5f }, { 0.2f, 0.2f, 0.2f, 0.25f }, { 102, 153, 51, 191 } },
        { "alpha", 2, { 0, 0, 1, 1 }, { 1, 0, 0, 0.5f }, { 128, 0, 128, 255 } },
        { "premultiplied", 3, { 0, 0, 1, 1 }, { 0.5f, 0, 0, 0.5f }, { 128, 0, 128, 255 } },
        { "screen", 4, { 0.5f, 0, 0, 1 }, { 0.5f, 0.5f, 0, 1 }, { 191, 128, 0, 255 } },
        { "multiply", 5, { 0.5f, 1, 1, 1 }, { 1, 0.5f, 0, 1 }, { 128, 128, 0, 255 } },
        { "maximum", 6, { 0.5f, 0.2f, 0, 1 }, { 0.2f, 0.6f, 0, 0.5f }, { 128, 153, 0, 255 } },
    };

    const auto target = gl.target (4, 4);
    const auto program = gl.program (blockColourFragment);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        gl.drawInto (target, program, c.destination, c.blend, c.source.data(), sizeof (c.source));
        const auto pixel = pixelAt (readTarget (device(), target), 4, 1, 1);
        // Half of 255 is 127.5 and may round either way, so a difference of one is accepted.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR (pixel[i], c.expected[i], 1) << "channel " << i;
    }
}

// The second draw clears to zero and brings no block, so yellow can only come from the block
// uploaded for the first. A caller who needs other values must therefore pass a new block.
TEST_P (GlDeviceTest, DrawWithoutSceneBlockKeepsThePreviousBlock)
{
    const auto target = gl.target (4, 4);
    const auto program = gl.program (blockColourFragment);
    const float yellow[4] { 1, 1, 0, 1 };
    gl.drawInto (target, program, { 0, 0, 0, 0 }, 0, yellow, sizeof (yellow));
    gl.drawInto (target, program, { 0, 0, 0, 0 }, 0, nullptr, 0);
    EXPECT_TRUE (allPixels (readTarget (device(), target), (Rgba { 255, 255, 0, 255 })));
}

TEST_P (GlDeviceTest, SamplersAreBoundToTheirUnitsAndRowsStartAtTheBottom)
{
    // Texture rows go in with the first row at v = 0, which is the bottom of the target.
    const std::uint8_t texels[] = { 255, 0, 0, 255, 0, 255, 0, 255 }; // 1 x 2: red then green
    std::uint32_t texture = 0;
    device().createTexture (texture, 1, 2, TextureFormat::Rgba8, 0, 0, texels);

    render::ProgramDesc desc;
    desc.name = "sampled";
    desc.fragment = "uniform sampler2D uUnused;\n"
                    "uniform sampler2D uPicture;\n"
                    "in vec2 vUv;\n"
                    "void main() { vek_FragColor = texture(uPicture, vUv) + texture(uUnused, vUv) * 0.0; }\n";
    // The index in samplers is the texture unit, and it must match the index in call.textures. The
    // picture sits on unit 1, so a sampler left on unit 0 would miss it.
    desc.samplers[0] = "uUnused";
    desc.samplers[1] = "uPicture";
    desc.samplerCount = 2;
    std::uint32_t program = 0;
    std::string error;
    ASSERT_TRUE (device().createProgram (desc, program, error)) << error;

    const auto target = gl.target (2, 2);
    device().saveHostState (2, 2);
    device().beginPass (target, nullptr);
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    call.textures[1] = texture;
    device().draw (call);
    device().restoreHostState();

    // Reading back flips the rows: green, the second texel row, lies at the top of the target and
    // so comes out first.
    const auto pixels = readTarget (device(), target);
    ASSERT_FALSE (pixels.empty());
    EXPECT_EQ (pixelAt (pixels, 2, 0, 0), (Rgba { 0, 255, 0, 255 })) << "top row";
    EXPECT_EQ (pixelAt (pixels, 2, 1, 1), (Rgba { 255, 0, 0, 255 })) << "bottom row";
}

// Covers both index widths, a draw that does not start at the first index, and attributes that
// advance once per instance.
TEST_P (GlDeviceTest, IndexedAndInstancedDrawsReadTheirBuffers)
{
    // Two quads' worth of corners; indices pick the left half, per-instance offsets move a copy to the right.
    const float corners[] = { -1, -1, 0, -1, 0, 1, -1, 1 };
    const float offsets[] = { 0, 0, 1, 0 };
    // The two leading entries point past the four corners. They must be skipped by first = 2, so a
    // start that is ignored or counted in bytes spoils the picture.
    const std::uint16_t shortIndices[] = { 9, 9, 0, 1, 2, 0, 2, 3 };
    const std::uint32_t wideIndices[] = { 9, 9, 0, 1, 2, 0, 2, 3 };

    // Vertex attributes start at location 0 and instance attributes at location 4, and a shader
    // used with instance data has to declare them there.
    const char* vertex = "layout(location = 0) in vec2 aCorner;\n"
                         "layout(location = 4) in vec2 aOffset;\n"
                         "void main() { gl_Position = vec4(aCorner + aOffset, 0.0, 1.0); }\n";
    const auto program = gl.program (nullptr, vertex);

    std::uint32_t cornerBuffer = 0, offsetBuffer = 0, shortBuffer = 0, wideBuffer = 0;
    device().createBuffer (cornerBuffer, 0, sizeof (corners), corners, false);
    device().createBuffer (offsetBuffer, 0, sizeof (offsets), offsets, false);
    // The buffer kind tells the device the index width: 1 holds 16-bit and 2 holds 32-bit indices.
    device().createBuffer (shortBuffer, 1, sizeof (shortIndices), shortIndices, false);
    device().createBuffer (wideBuffer, 2, sizeof (wideIndices), wideIndices, false);

    struct Case
    {
        const char* name;
        std::uint32_t indexBuffer;
        int instances;
        Rgba right;
    };
    const Case cases[] = {
        { "16-bit indices", shortBuffer, 1, { 0, 0, 0, 0 } },
        { "32-bit indices", wideBuffer, 1, { 0, 0, 0, 0 } },
        { "two instances", shortBuffer, 2, magenta },
    };

    const auto target = gl.target (8, 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        device().saveHostState (8, 4);
        const float clear[4] {};
        device().beginPass (target, clear);
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        // Counted in indices, so it means 4 bytes into the 16-bit buffer and 8 bytes into the
        // 32-bit one.
        call.first = 2;
        call.count = 6;
        call.instances = c.instances;
        call.indexBuffer = c.indexBuffer;
        call.vertexBuffer = cornerBuffer;
        call.vertexLayout.count = 1;
        call.vertexLayout.stride = 8;
        call.vertexLayout.attributes[0].components = 2;
        call.instanceBuffer = offsetBuffer;
        call.instanceLayout.count = 1;
        call.instanceLayout.stride = 8;
        call.instanceLayout.attributes[0].components = 2;
        device().draw (call);
        device().restoreHostState();

        const auto pixels = readTarget (device(), target);
        ASSERT_FALSE (pixels.empty());
        // Column 1 lies in the left half, which is covered in each case. Column 6 is reached only
        // by the second instance, moved right by 1, which is half the width of clip space.
        EXPECT_EQ (pixelAt (pixels, 8, 1, 1), magenta);
        EXPECT_EQ (pixelAt (pixels, 8, 6, 2), c.right);
    }
    EXPECT_EQ (device().hadErrors(), 0u);
}

// A refused update must leave the old contents whole. The buffer starts with a triangle outside
// the view, so a magenta pixel would show that new corners got in.
TEST_P (GlDeviceTest, BufferUpdatesOutsideTheBufferAreRefused)
{
    const auto program = gl.program (nullptr,
                                     "layout(location = 0) in vec2 aCorner;\n"
                                     "void main() { gl_Position = vec4(aCorner, 0.0, 1.0); }\n");
    const float offScreen[] = { 5, 5, 6, 5, 5, 6 };
    const float fullScreen[] = { -1, -1, 3, -1, -1, 3 };
    std::uint32_t buffer = 0;
    device().createBuffer (buffer, 0, sizeof (offScreen), offScreen, true);

    // The store holds 24 bytes, and 4 + 24 = 28 runs past its end.
    device().updateBuffer (buffer, 4, sizeof (fullScreen), fullScreen); // one float too far: refused
    // The largest offset plus 8 wraps round to 7, which would pass a check that simply adds offset
    // and size.
    device().updateBuffer (buffer, ~std::uint64_t { 0 }, 8, fullScreen); // offset wraps: refused

    // Uses a new target per call and destroys it after reading, so no pixels carry over between
    // the three draws.
    const auto draw = [&] {
        const auto target = gl.target (4, 4);
        device().saveHostState (4, 4);
        const float clear[4] {};
        device().beginPass (target, clear);
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.vertexBuffer = buffer;
        call.vertexLayout.count = 1;
        call.vertexLayout.stride = 8;
        call.vertexLayout.attributes[0].components = 2;
        device().draw (call);
        device().restoreHostState();
        auto pixels = readTarget (device(), target);
        device().destroyTarget (target);
        return pixels;
    };
    EXPECT_TRUE (allPixels (draw(), (Rgba { 0, 0, 0, 0 })));

    device().updateBuffer (buffer, 0, sizeof (fullScreen), fullScreen);
    EXPECT_TRUE (allPixels (draw(), magenta));

    // Bytes 8 to 15 are the second corner, which moves from (3, -1) to (5, 5). The triangle then
    // covers only the part above the diagonal: the top left pixel stays magenta and the bottom
    // right one is no longer drawn.
    device().updateBuffer (buffer, 8, 8, offScreen); // part of the store
    const auto pixels = draw();
    EXPECT_NE (pixelAt (pixels, 4, 3, 3), magenta);
    EXPECT_EQ (pixelAt (pixels, 4, 0, 0), magenta);
}

// Follows sizes through the host target, a target with impossible dimensions and a target with
// depth.
TEST_P (GlDeviceTest, TargetsReportSizesAndTheHostSize)
{
    int width = 0, height = 0;
    // Before the first saveHostState the host counts as 1 x 1. Afterwards it keeps the last size
    // it was given, even once the state is restored.
    ASSERT_TRUE (device().targetSize (render::HostTarget, width, height));
    EXPECT_EQ (width, 1);
    EXPECT_EQ (height, 1);
    device().saveHostState (640, 360);
    device().restoreHostState();
    ASSERT_TRUE (device().targetSize (render::HostTarget, width, height));
    EXPECT_EQ (width, 640);
    EXPECT_EQ (height, 360);

    std::uint32_t target = 0;
    // Zero and negative sizes are raised to 1, so the caller still gets a usable target.
    device().createTarget (target, 0, -5, TextureFormat::Rgba8, 2, 1);
    ASSERT_NE (target, 0u);
    ASSERT_TRUE (device().targetSize (target, width, height));
    EXPECT_EQ (width, 1);
    EXPECT_EQ (height, 1);

    std::uint32_t depthTarget = 0, colour = 0, depth = 0;
    device().createDepthTarget (depthTarget, 16, 8, TextureFormat::Rgba8, 1, 0);
    ASSERT_NE (depthTarget, 0u);
    device().targetTexture (colour, depthTarget);
    device().targetDepthTexture (depth, depthTarget);
    EXPECT_NE (colour, 0u);
    EXPECT_NE (depth, 0u);
    EXPECT_NE (device().textureName (depth), 0u);
    const std::uint8_t pixel[4] {};
    device().updateTexture (depth, 0, 0, 1, 1, pixel); // refused
    // The refusal must happen before the driver is called, otherwise an OpenGL error would be
    // counted here.
    EXPECT_EQ (device().hadErrors(), 0u);

    // Destroying the target takes its textures with it.
    const auto live = device().liveObjectCount();
    device().destroyTarget (depthTarget);
    // Three objects go at once: the target, its colour texture and its depth texture.
    EXPECT_EQ (device().liveObjectCount(), live - 3);
    EXPECT_EQ (device().textureName (colour), 0u);
}

// Draws the near colour first and the far one second. Without a working depth test the later green
// would cover the red.
TEST_P (GlDeviceTest, DepthTestKeepsTheNearerDraw)
{
    // The corners come from the vertex number alone: 0, 1 and 2 give (-1, -1), (3, -1) and (-1,
    // 3), a triangle that covers the whole target. The alpha of the block serves as depth, which
    // is why the fragment shader writes 1 for alpha.
    const char* vertex = "layout(std140) uniform VekScene { vec4 uColour; };\n"
                         "void main()\n"
                         "{\n"
                         "    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
                         "    gl_Position = vec4(p * 2.0 - 1.0, uColour.a, 1.0);\n"
                         "}\n";
    const char* fragment = "layout(std140) uniform VekScene { vec4 uColour; };\n"
                           "void main() { vek_FragColor = vec4(uColour.rgb, 1.0); }\n";
    const auto program = gl.program (fragment, vertex);

    std::uint32_t target = 0;
    device().createDepthTarget (target, 4, 4, TextureFormat::Rgba8, 0, 0);
    ASSERT_NE (target, 0u);
    device().saveHostState (4, 4);
    const float clear[4] {};
    device().beginPass (target, clear);
    // Clip depth -0.5 is nearer than 0.5; with the default depth range they become 0.25 and 0.75.
    const float nearRed[4] { 1, 0, 0, -0.5f };
    const float farGreen[4] { 0, 1, 0, 0.5f };
    for (const auto* colour : { nearRed, farGreen })
    {
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        call.depthTest = render::DepthTest::less;
        call.depthWrite = 1;
        call.sceneBlock = colour;
        // One vec4 takes 16 bytes, the whole block declared in both shaders.
        call.sceneBlockSize = 16;
        device().draw (call);
    }
    device().restoreHostState();
    EXPECT_TRUE (allPixels (readTarget (device(), target), (Rgba { 255, 0, 0, 255 })));
}

// Direct reads deliver bytes, so a float target is refused, and so is a region of zero width. The
// host framebuffer has no handle of its own and is read through HostTarget.
TEST_P (GlDeviceTest, ReadPixelsRefusesFloatTargetsButReadsTheHost)
{
    const auto target = gl.target (4, 4, TextureFormat::Rgba16f);
    std::vector<std::uint8_t> out (64);
    EXPECT_FALSE (device().readPixels (target, 0, 0, 4, 4, out.data()));
    EXPECT_FALSE (device().readPixels (gl.target (4, 4), 0, 0, 0, 4, out.data()));

    // The host framebuffer here is a target bound before the frame.
    const auto host = gl.target (4, 4);
    gl.drawInto (host, gl.program (nullptr));
    // This only binds the framebuffer. saveHostState then records whatever is bound as the host,
    // so the order of these two calls matters.
    device().beginPass (host, nullptr);
    device().saveHostState (4, 4);
    device().restoreHostState();
    EXPECT_TRUE (device().readPixels (render::HostTarget, 0, 0, 4, 4, out.data()));
    EXPECT_TRUE (allPixels (out, magenta));
}

// Walks one read-back slot from start to finish, with refusals on the way. Unlike readPixels, the
// rows come out bottom first, so row 0 is blue here and red there.
TEST_P (GlDeviceTest, ReadbackSlotsCopyOutBottomRowFirst)
{
    const auto target = gl.target (8, 32);
    gl.drawInto (target,
                 gl.program ("void main() { vek_FragColor = gl_FragCoord.y >= 16.0 ? vec4(1, 0, 0, 1) "
                             ": vec4(0, 0, 1, 1); }\n"));

    // Slot 4 is past the last one.
    EXPECT_FALSE (device().startReadback (4, target));
    EXPECT_FALSE (device().startReadback (0, gl.target (4, 4, TextureFormat::Rgba16f)));
    ASSERT_TRUE (device().startReadback (0, target));

    std::vector<std::uint8_t> out (8 * 32 * 4);
    // One byte too few must be refused without using up the result, because the caller may try
    // again with a larger buffer.
    EXPECT_FALSE (device().finishReadback (0, out.data(), out.size() - 1)) << "too small";
    EXPECT_FALSE (device().finishReadback (1, out.data(), out.size())) << "nothing pending";
    ASSERT_TRUE (device().finishReadback (0, out.data(), out.size())) << "the refusal left it pending";
    EXPECT_EQ (pixelAt (out, 8, 0, 0), (Rgba { 0, 0, 255, 255 }));
    EXPECT_EQ (pixelAt (out, 8, 0, 31), (Rgba { 255, 0, 0, 255 }));
    EXPECT_FALSE (device().finishReadback (0, out.data(), out.size())) << "already taken";

    const auto live = device().liveObjectCount();
    device().releaseReadback();
    // The slot keeps an object of its own after its data is taken, and only releaseReadback gives
    // it up.
    EXPECT_EQ (device().liveObjectCount(), live - 1);
}

// A timer result can arrive some frames after it was asked for, so frames are drawn until one is
// reported, 40 at the most.
TEST_P (GlDeviceTest, TimingReportsAMeasurement)
{
    const auto target = gl.target (64, 64);
    const auto program = gl.program (nullptr);
    bool reported = false;
    // Starting below zero shows that a reported measurement has really been written.
    float milliseconds = -1;
    for (int frame = 0; frame < 40 && ! reported; ++frame)
    {
        device().beginTiming();
        gl.drawInto (target, program);
        device().endTiming();
        device().finish();
        reported = device().timingResult (milliseconds);
    }
    EXPECT_TRUE (reported);
    EXPECT_GE (milliseconds, 0.0f);
    EXPECT_FALSE (device().timingResult (milliseconds)) << "one measurement reported twice";
}

// Starts from zero on a fresh device and must return to zero, so a size that is added on creation
// but not taken off on destruction shows up.
TEST_P (GlDeviceTest, MemoryEstimateFollowsBuffersAndTextures)
{
    EXPECT_EQ (device().memoryInUse(), 0u);
    std::uint32_t buffer = 0, texture = 0, mipmapped = 0;
    device().createBuffer (buffer, 0, 1000, nullptr, false);
    device().createTexture (texture, 64, 32, TextureFormat::Rgba16f, 0, 0, nullptr);
    device().createTexture (mipmapped, 64, 32, TextureFormat::Rgba8, 2, 0, nullptr);
    // The buffer counts 1000 bytes and the half-float texture 64 * 32 * 8 = 16384. Filter 2 adds
    // smaller levels worth a third more: 8192 * 4 / 3 = 10922 after integer division. Together
    // that is 28306.
    EXPECT_EQ (device().memoryInUse(), 1000u + 64u * 32u * 8u + (64u * 32u * 4u) * 4u / 3u);
    device().destroyBuffer (buffer);
    device().destroyTexture (texture);
    device().destroyTexture (mipmapped);
    EXPECT_EQ (device().memoryInUse(), 0u);
}

TEST_P (GlDeviceTest, ErrorsAreCountedAndCleared)
{
    std::uint32_t texture = 0;
    device().createTexture (texture, 4, 4, TextureFormat::Rgba8, 0, 0, nullptr);
    // Large enough for the 8 x 8 region named below, so only the destination is out of range and
    // no memory beyond the array is read.
    const std::uint8_t pixels[64 * 4] {};
    device().updateTexture (texture, 2, 2, 8, 8, pixels); // beyond the texture
    EXPECT_GE (device().hadErrors(), 1u);
    // The first call returned the count and cleared it, so the next one starts from zero.
    EXPECT_EQ (device().hadErrors(), 0u);
    // An ordinary error is not a lost context.
    EXPECT_FALSE (device().checkReset());
}

// Whoever reads the error must learn which program failed and at which stage, followed by the
// driver's own text.
TEST_P (GlDeviceTest, ProgramFailuresNameTheProgramAndStage)
{
    struct Case
    {
        const char* name;
        const char* vertex;
        const char* fragment;
        const char* prefix;
    };
    // In the last case each shader compiles alone; the vec3 output meets a vec4 input of the same
    // name only when they are linked. A null text selects the built-in stage.
    const Case cases[] = {
        { "vertex", "void main() { nonsense; }\n", nullptr, "broken: vertex: " },
        { "fragment", nullptr, "void main() { vek_FragColor = undefinedThing; }\n", "broken: fragment: " },
        { "link", "out vec3 vValue;\nvoid main() { vValue = vec3(0); gl_Position = vec4(0); }\n",
          "in vec4 vValue;\nvoid main() { vek_FragColor = vValue; }\n", "broken: link failed: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        render::ProgramDesc desc;
        desc.name = "broken";
        desc.vertex = c.vertex;
        desc.fragment = c.fragment;
        std::uint32_t handle = 42;
        std::string error;
        EXPECT_FALSE (device().createProgram (desc, handle, error));
        // The handle is left as it was on failure, so callers must look at the returned bool and
        // not at the handle.
        EXPECT_EQ (handle, 42u);
        // rfind with position 0 finds the text only at the very start.
        EXPECT_EQ (error.rfind (c.prefix, 0), 0u) << error;
        EXPECT_GT (error.size(), std::strlen (c.prefix)) << "no driver log";
    }
    EXPECT_EQ (device().liveObjectCount(), 0u);
}

// After abandonAll the device holds nothing: its counts are zero, both ways of timing are off, the
// pending read-back is gone and a new one cannot start.
TEST_P (GlDeviceTest, AbandonForgetsEverything)
{
    gl.program (nullptr);
    gl.target (8, 8);
    std::uint32_t buffer = 0;
    device().createBuffer (buffer, 0, 64, nullptr, false);
    ASSERT_TRUE (device().startReadback (0, gl.target (4, 4)));

    device().abandonAll();
    EXPECT_EQ (device().liveObjectCount(), 0u);
    EXPECT_EQ (device().memoryInUse(), 0u);
    EXPECT_FALSE (device().caps().timerQueries);
    EXPECT_FALSE (device().caps().cpuTiming);
    std::uint8_t out[64];
    EXPECT_FALSE (device().finishReadback (0, out, sizeof (out)));
    EXPECT_FALSE (device().startReadback (0, 1));
}

// Runs each case in both contexts and puts the context's name into the test name, so a failure
// shows which one it belongs to.
INSTANTIATE_TEST_SUITE_P (Contexts, GlDeviceTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
