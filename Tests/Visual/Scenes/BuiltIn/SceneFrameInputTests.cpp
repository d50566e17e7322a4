/*
 * Checks that palette colours 0 and 1 land in the same places whether a scene is drawn by the
 * processor or by the GPU. A small scene paints colour 0 on the left half and colour 1 on the
 * right, through a shader on one path and canvas fills on the other. The processor half runs that
 * scene inside a whole surface, built from a one-scene registry, and also inspects the frame
 * context it was handed. The GPU half drives a second instance directly, filling the frame block
 * from a script player given the same palette, then reads the target back.
 */
#include "FrameScript.h"

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"
#include "Visual/Contract/SceneRegistry.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Surface/VisualSurface.h"

#include <gtest/gtest.h>

namespace vek::visual::v1::test
{
namespace
{
constexpr int width = 64, height = 32;

// palette colour 0 on the left half, colour 1 on the right, on both paths
constexpr const char* markerFragment = R"(
in vec2 vUv;
void main() { vek_FragColor = vec4(vUv.x < 0.5 ? vek_Pal[0].rgb : vek_Pal[1].rgb, 1.0); }
)";

class MarkerScene final : public Scene
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        render::ProgramDesc desc;
        desc.name = "marker";
        desc.fragment = markerFragment;
        return device.createProgram (desc, program, error);
    }
    void releaseGpu (render::RenderDevice& device) override
    {
        // Zeroing the handle after destroying the program keeps a stale one from being used by a
        // later draw.
        device.destroyProgram (program);
        program = 0;
    }
    void draw (render::RenderDevice& device, const FrameContext&) override
    {
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode::off;
        device.draw (call);
    }
    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        // Each draw overwrites this copy, so after several frames the test sees the values of the
        // last one.
        seen = frame;
        // The palette is read here as flat floats, three to a colour: 0 to 2 are colour 0 and 3 to
        // 5 are colour 1.
        const auto& p = frame.palette;
        canvas.fill ({ area.x, area.y, area.width / 2, area.height }, { p[0], p[1], p[2], 1.0f }, false);
        canvas.fill ({ area.x + area.width / 2, area.y, area.width / 2, area.height }, { p[3], p[4], p[5], 1.0f },
                     false);
    }
    void describeParameters (std::vector<SceneParameter>&) override {}
    void applyParameters (const ParameterValues&) override {}

    std::uint32_t program = 0;
    FrameContext seen;
};

// Non-owning pointer to the scene made last by the registry's factory; the scene itself goes to
// the factory's caller, so use this only while that owner is alive.
MarkerScene* lastMarker = nullptr;

Palette markerPalette()
{
    Palette p = Palette::standard();
    // Red and blue trade places between the two colours, so a swap would miss by 0.7 in both
    // channels. Green is 0.1 in both and could not tell them apart, which is why only channels 0
    // and 2 are compared.
    p.background = { 0.8f, 0.1f, 0.1f };
    p.deep = { 0.1f, 0.1f, 0.8f };
    return p;
}

std::shared_ptr<const RegistrySnapshot> markerRegistry()
{
    SceneRegistry registry;
    SceneDescriptor d;
    d.key = "galaxy";
    d.name = "Marker";
    registry.add (d, [] {
        auto scene = std::make_unique<MarkerScene>();
        lastMarker = scene.get();
        return scene;
    });
    return registry.snapshot();
}

TEST (SceneFrameInputs, PaletteColoursZeroAndOneKeepTheirPlaces)
{
    const auto palette = markerPalette();

    // processor: the engine object's own frame context
    auto surface = VisualSurface::create (markerRegistry(), {}, {});
    // The fade is zero because the colours are compared after only 0.048 s of frames and must
    // already have reached the new palette.
    surface.setPaletteFade (0.0f);
    surface.setPaletteColours (palette);
    surface.setRenderMode (renderProcessor);
    RasterCanvas canvas (width, height);
    FrameResult result;
    for (int i = 0; i < 3; ++i)
        surface.drawCpu (result, canvas, 0.016f, 0.016 * (i + 1));
    ASSERT_EQ (result.drawn, 1);
    // Samples the middle row four pixels in from each edge, well away from the seam at column 32.
    // With three floats per pixel, the left offset is (16 * 64 + 4) * 3 = 3084.
    const float* left = canvas.picture().data() + ((size_t) (height / 2) * width + 4) * 3;
    const float* right = canvas.picture().data() + ((size_t) (height / 2) * width + width - 4) * 3;
    EXPECT_NEAR (left[0], palette.background.r, 0.01f);
    EXPECT_NEAR (left[2], palette.background.b, 0.01f);
    EXPECT_NEAR (right[0], palette.deep.r, 0.01f);
    EXPECT_NEAR (right[2], palette.deep.b, 0.01f);

    // the processor frame's own values
    ASSERT_NE (lastMarker, nullptr);
    const auto& seen = lastMarker->seen;
    EXPECT_NE (seen.analysis, nullptr);
    EXPECT_EQ (seen.width, width);
    EXPECT_EQ (seen.height, height);
    EXPECT_EQ (seen.renderScale, 1.0f);
    EXPECT_EQ (seen.scaleDpi, 1.0f);
    EXPECT_EQ (seen.lineCount, 24);
    EXPECT_GT (seen.detail, 0.0f);
    EXPECT_GT (seen.phase, 0.0f) << "the music clock runs even in silence";
    EXPECT_EQ (seen.frameNumber, 3u);
    // No onset has occurred in this silent run, so the age is simply the sum of the three steps,
    // 0.048 s.
    EXPECT_NEAR (seen.onsetAges[0], 3 * 0.016f, 1e-5f);
    EXPECT_EQ (seen.dropPulse, 0.0f);

    // GPU: the frame block the engine fills from the same palette
    tavelin::test::GlDeviceFixture gl;
    ASSERT_TRUE (gl.open (tavelin::test::GlTestContext::Api::desktop33));
    MarkerScene scene;
    std::string error;
    ASSERT_TRUE (scene.createGpu (*gl.device, error)) << error;
    ScriptPlayer player (palette);
    const auto& c = player.step ({}, 0.016f, width, height);
    FrameBlock block;
    // The shader takes its palette from this block, so it has to be uploaded before the draw call.
    block.fill (player.values);
    const auto target = gl.target (width, height, render::TextureFormat::Rgba32f);
    const float clear[4] = { 0, 0, 0, 1 };
    gl.device->saveHostState (width, height);
    gl.device->beginPass (target, clear);
    gl.device->uploadBlock (block.bytes(), FrameBlock::byteSize);
    scene.draw (*gl.device, c);
    gl.device->restoreHostState();
    const auto floats = tavelin::test::readTargetFloats (*gl.device, target);
    ASSERT_EQ (floats.size(), (size_t) width * height * 4);
    // The readback has four floats per pixel, so the same left pixel now starts at (16 * 64 + 4) *
    // 4 = 4112.
    const float* gl0 = floats.data() + ((size_t) (height / 2) * width + 4) * 4;
    const float* gl1 = floats.data() + ((size_t) (height / 2) * width + width - 4) * 4;
    EXPECT_NEAR (gl0[0], palette.background.r, 0.001f);
    EXPECT_NEAR (gl0[2], palette.background.b, 0.001f);
    EXPECT_NEAR (gl1[0], palette.deep.r, 0.001f);
    EXPECT_NEAR (gl1[2], palette.deep.b, 0.001f);
    scene.releaseGpu (*gl.device);
    gl.device->destroyTarget (target);
}

} // namespace
} // namespace vek::visual::v1::test
