/*
 * Checks the logo layer at two levels. One test compares its placement arithmetic with numbers
 * worked out by hand and needs no GL context. The others draw over a cleared frame on a real
 * context, then read pixels back or count what the device was asked to make. In those, programs
 * come first, then picture and style, then a draw that returns the texture to carry on with: the
 * layer's own target, or the input itself when there is nothing to draw. The layer is released
 * inside the test body, since the fixture's teardown destroys the frames and then checks for
 * device errors.
 */
#include "PostTestSupport.h"

#include "Visual/Engine/Post/LogoLayer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;

/** Counts draws on top of what CountingDevice counts. */
class DrawCountingDevice : public CountingDevice
{
public:
    using CountingDevice::CountingDevice;
    // Raised before the call is forwarded, so it counts requests to draw, whatever the wrapped
    // device does with them.
    int draws = 0;
    void draw (const render::DrawCall& call) override
    {
        ++draws;
        CountingDevice::draw (call);
    }
};

// Builds tightly packed rows of four bytes a pixel, so 200 x 100 gives 80,000 bytes. Each call
// returns a new object, which matters where a test relies on the layer comparing pictures by
// object and not by content.
std::shared_ptr<const HostImage> solidPicture (int width, int height, std::array<std::uint8_t, 4> rgba)
{
    auto image = std::make_shared<HostImage>();
    image->width = width;
    image->height = height;
    image->pixels.resize (static_cast<size_t> (width * height * 4));
    for (size_t i = 0; i < image->pixels.size(); i += 4)
        std::copy (rgba.begin(), rgba.end(), image->pixels.begin() + static_cast<std::ptrdiff_t> (i));
    return image;
}

// The size is a fraction of the frame's height: 0.25 on 1080 rows is 270 pixels. Pulse, shade and
// spin are zero, so a test that turns one of them on sees that effect alone.
LogoStyle centredStyle (float size = 0.25f)
{
    LogoStyle s;
    s.shown = 1;
    s.centreX = 0.5f;
    s.centreY = 0.5f;
    s.height = size;
    s.opacity = 1.0f;
    s.glow = 1.0f; // brightness 1: white stays white
    s.pulse = 0.0f;
    s.shade = 0.0f;
    s.spin = 0.0f;
    return s;
}

/** The bounds of pixels whose red is above the threshold, in a picture read top row first. */
struct Box
{
    // An empty box starts inside out, so the first lit pixel sets all four sides. With no lit
    // pixel the width comes out hugely negative, and a size check fails instead of passing by
    // chance.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// Scans the whole picture and widens the box on red alone, which is enough for white logos on
// black. The sides are inclusive: columns 690 to 1229 make a width of 540.
Box litBox (const std::vector<std::uint8_t>& pixels, int width, int height, int threshold = 128)
{
    Box b;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixelAt (pixels, width, x, y)[0] > threshold)
            {
                b.left = std::min (b.left, x);
                b.right = std::max (b.right, x);
                b.top = std::min (b.top, y);
                b.bottom = std::max (b.bottom, y);
            }
    return b;
}

TEST (LogoPlacement, SizeAspectReactSpinAndClamps)
{
    struct Case
    {
        const char* what;
        LogoStyle style;
        int pictureWidth, pictureHeight;
        float bass, beat;
        double clock;
        // Centre x, centre y, half width and half height, in pixels of the 1920 x 1080 frame. A
        // 400 x 200 picture at 0.25 is 270 high and 540 wide, hence 270 and 135.
        std::array<float, 4> rect;
        // Angle in radians, brightness, opacity and halo strength, in that order.
        std::array<float, 4> look;
    };
    LogoStyle twice = centredStyle();
    LogoStyle reacting = centredStyle();
    // With bass and beat both 1, full pulse makes the box 1.14 times as large and multiplies the
    // brightness by 1.25. The glow is 1.25 as well, so a result of 1.5625 shows that the two are
    // multiplied.
    reacting.pulse = 1.0f;
    reacting.glow = 1.25f;
    // Above the limit of 0.8, so the half height is 0.8 * 1080 / 2 = 432. The tiny one below is
    // raised to 0.02, which gives 10.8.
    LogoStyle big = centredStyle (0.95f);
    LogoStyle tiny = centredStyle (0.001f);
    LogoStyle spinning = centredStyle();
    // After 4.5 seconds this has made 1.125 turns. The whole turn is dropped and the eighth that
    // is left is pi / 4.
    spinning.spin = 15.0f; // a quarter turn a second
    // Opacity 3 comes back as 1, glow 9 as 2 and shade -1 as 0. The pulse has no visible effect
    // here because this case passes no bass or beat. The centre is in range and is simply scaled:
    // 0.25 * 1920 = 480 and 0.75 * 1080 = 810.
    LogoStyle wild = centredStyle();
    wild.opacity = 3.0f;
    wild.glow = 9.0f;
    wild.shade = -1.0f;
    wild.pulse = 4.0f;
    wild.centreX = 0.25f;
    wild.centreY = 0.75f;
    const Case cases[] = {
        { "twice as wide as high, 0.25 of 1080", twice, 400, 200, 0, 0, 0, { 960, 540, 270, 135 }, { 0, 1, 1, 0 } },
        { "react follows bass and beat", reacting, 200, 200, 1, 1, 0, { 960, 540, 135 * 1.14f, 135 * 1.14f },
          { 0, 1.25f * 1.25f, 1, 0 } },
        { "react 0 ignores the music", twice, 200, 200, 1, 1, 0, { 960, 540, 135, 135 }, { 0, 1, 1, 0 } },
        { "size at most 0.8", big, 100, 100, 0, 0, 0, { 960, 540, 432, 432 }, { 0, 1, 1, 0 } },
        { "size at least 0.02", tiny, 100, 100, 0, 0, 0, { 960, 540, 10.8f, 10.8f }, { 0, 1, 1, 0 } },
        { "spin turns with the clock", spinning, 100, 100, 0, 0, 1.0, { 960, 540, 135, 135 },
          { std::numbers::pi_v<float> / 2, 1, 1, 0 } },
        { "spin drops whole turns", spinning, 100, 100, 0, 0, 4.5, { 960, 540, 135, 135 },
          { std::numbers::pi_v<float> / 4, 1, 1, 0 } },
        { "values clamped", wild, 100, 100, 0, 0, 0, { 480, 810, 135, 135 }, { 0, 2, 1, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = LogoLayer::place (c.style, c.pictureWidth, c.pictureHeight, 1920, 1080, c.bass, c.beat, c.clock);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (p.rect[i], c.rect[i], 1e-3f) << "rect " << i;
            EXPECT_NEAR (p.look[i], c.look[i], 1e-4f) << "look " << i;
        }
    }
}

// Runs its cases once per API in the list at the end of the file. It owns the context, the post
// programs the layer draws with, and the frames a test makes.
class LogoLayerTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        // Mesa's shader cache stays on: no case here counts compiles, and every case links the same programs
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        ASSERT_TRUE (chain.createPrograms (*gl.device, error)) << error;
    }

    void TearDown() override
    {
        // Everything goes before the error check, so a mistake made while destroying objects fails
        // the test too.
        for (auto t : targets)
            gl.device->destroyTarget (t);
        chain.release (*gl.device);
        EXPECT_EQ (gl.device->hadErrors(), 0u);
    }

    /** An Rgba8 (or other) target cleared to the colour: the frame the scenes drew. */
    std::uint32_t frame (int w, int h, std::array<float, 4> colour,
                         render::TextureFormat format = render::TextureFormat::Rgba8)
    {
        const auto t = gl.target (w, h, format);
        targets.push_back (t);
        // Beginning the pass with a colour is what clears the target, so no draw is needed. The
        // pass sits between saving and restoring the host state, as the draws do.
        gl.device->saveHostState (w, h);
        gl.device->beginPass (t, colour.data());
        gl.device->restoreHostState();
        return t;
    }

    // Draws take and return textures, while passes and readbacks take targets. This turns the
    // second kind of handle into the first, so that the two can be compared.
    std::uint32_t textureOf (std::uint32_t target)
    {
        std::uint32_t t = 0;
        gl.device->targetTexture (t, target);
        return t;
    }

    /** One logo draw as the engine does it, between saving and restoring the host state. */
    std::uint32_t drawLogo (render::RenderDevice& device, LogoLayer& layer, std::uint32_t frameTexture, int w, int h,
                            float dt = 1.0f / 60.0f, render::TextureFormat format = render::TextureFormat::Rgba8)
    {
        FrameContext context;
        context.dt = dt;
        context.width = w;
        context.height = h;
        const auto block = blackFloorBlock (w, h);
        device.saveHostState (w, h);
        // The device is a parameter so that a test can pass a counting wrapper, while the frames
        // themselves come from the fixture's own device and stay out of the counts.
        const auto out = layer.draw (device, chain, frameTexture, format, w, h, context, block);
        device.restoreHostState();
        return out;
    }

    GlDeviceFixture gl;
    PostChain chain;
    // Filled by frame() and emptied of its GL objects in TearDown. The last entry is the newest
    // frame, which the halo test uses to read its background back.
    std::vector<std::uint32_t> targets;
};

TEST_P (LogoLayerTest, OpaquePictureLightsItsBoxOnAFullHdFrame)
{
    constexpr int w = 1920, h = 1080;
    const auto input = textureOf (frame (w, h, { 0, 0, 0, 1 }));
    LogoLayer layer;
    std::string error;
    ASSERT_TRUE (layer.ensurePrograms (*gl.device, error)) << error;
    layer.setPicture (*gl.device, solidPicture (200, 100, { 255, 255, 255, 255 }));
    layer.setStyle (centredStyle());

    const auto out = drawLogo (*gl.device, layer, input, w, h);
    // A different texture means the layer drew into its own target and left the input alone. The
    // next check ties the result to that target, which is the one read back below.
    ASSERT_NE (out, input);
    EXPECT_EQ (out, textureOf (layer.layerTarget()));
    const auto pixels = readTarget (*gl.device, layer.layerTarget());
    ASSERT_EQ (pixels.size(), static_cast<size_t> (w * h * 4));
    saveTargetPng (*gl.device, layer.layerTarget(), reviewFile ("logo_box", GetParam()));

    const auto box = litBox (pixels, w, h);
    // 0.25 * 1080 is 270 high, and the 2:1 picture makes it 540 wide. The two pixels of tolerance
    // leave room for how edge pixels are covered and for a centre that falls between two pixels,
    // such as 959.5.
    EXPECT_NEAR (box.width(), 540, 2);
    EXPECT_NEAR (box.height(), 270, 2);
    EXPECT_NEAR ((box.left + box.right) / 2.0, w / 2.0, 2);
    EXPECT_NEAR ((box.top + box.bottom) / 2.0, h / 2.0, 2);
    EXPECT_EQ (pixelAt (pixels, w, w / 2, h / 2), (Rgba { 255, 255, 255, 255 }));
    EXPECT_EQ (pixelAt (pixels, w, 10, 10), (Rgba { 0, 0, 0, 255 })) << "the frame around it is copied";
    layer.release (*gl.device);
}

TEST_P (LogoLayerTest, NothingToDrawReturnsTheFrameWithoutACopy)
{
    constexpr int w = 64, h = 36;
    const auto input = textureOf (frame (w, h, { 0.1f, 0.2f, 0.3f, 1 }));
    struct Case
    {
        const char* what;
        std::shared_ptr<const HostImage> picture;
        float opacity;
        std::uint8_t shown;
    };
    // A copy, since the helper returns a const picture. It is then cut to 255 bytes where 8 x 8
    // pixels need 256, the smallest shortfall there can be.
    auto shortPicture = std::make_shared<HostImage> (*solidPicture (8, 8, { 255, 255, 255, 255 }));
    shortPicture->pixels.resize (8 * 8 * 4 - 1);
    auto empty = std::make_shared<HostImage>();
    const Case cases[] = {
        { "opacity 0", solidPicture (8, 8, { 255, 255, 255, 255 }), 0.0f, 1 },
        { "not visible", solidPicture (8, 8, { 255, 255, 255, 255 }), 1.0f, 0 },
        { "no picture", nullptr, 1.0f, 1 },
        { "fewer bytes than the size says", shortPicture, 1.0f, 1 },
        { "a 0 x 0 picture", empty, 1.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh counter and layer for each case, so the zeros below belong to that case alone.
        DrawCountingDevice counting (*gl.device);
        LogoLayer layer;
        std::string error;
        ASSERT_TRUE (layer.ensurePrograms (counting, error)) << error;
        layer.setPicture (counting, c.picture);
        auto style = centredStyle();
        style.opacity = c.opacity;
        style.shown = c.shown;
        layer.setStyle (style);
        // Getting the input's own texture back is the sign that nothing was drawn. The counts then
        // rule out a pass or a target made for nothing.
        EXPECT_EQ (drawLogo (counting, layer, input, w, h), input);
        EXPECT_EQ (counting.draws, 0);
        EXPECT_EQ (counting.targetsMade, 0);
        EXPECT_EQ (layer.clock(), 0.0) << "the clock runs only while the logo is drawn";
        layer.release (counting);
    }
}

TEST_P (LogoLayerTest, HaloZeroKeepsTransparentPartsTransparent)
{
    constexpr int w = 320, h = 180;
    // left half opaque white, right half transparent but red, so a wrong alpha shows as red
    auto picture = std::make_shared<HostImage> (*solidPicture (40, 20, { 255, 0, 0, 0 }));
    // Overwrites columns 0 to 19 of 40 with opaque white. Pixel (2, 1) starts at byte (1 * 40 + 2)
    // * 4 = 168.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            std::fill_n (picture->pixels.begin() + (y * 40 + x) * 4, 4, std::uint8_t { 255 });
    const std::array<float, 4> background { 0.2f, 0.4f, 0.6f, 1.0f };
    const auto input = textureOf (frame (w, h, background));
    // The background is read back and not computed, so the comparisons below are exact however the
    // device rounds 0.2, 0.4 and 0.6 to bytes.
    const auto before = readTarget (*gl.device, targets.back());

    struct Case
    {
        const char* what;
        float halo;
        bool changesTransparentSide;
    };
    const Case cases[] = { { "halo 0", 0.0f, false }, { "halo 1", 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LogoLayer layer;
        std::string error;
        ASSERT_TRUE (layer.ensurePrograms (*gl.device, error)) << error;
        layer.setPicture (*gl.device, picture);
        auto style = centredStyle (0.5f); // 90 px high, 180 wide: x 70 .. 250, y 45 .. 135
        style.shade = c.halo;
        layer.setStyle (style);
        drawLogo (*gl.device, layer, input, w, h);
        const auto after = readTarget (*gl.device, layer.layerTarget());
        saveTargetPng (*gl.device, layer.layerTarget(),
                       reviewFile (c.halo > 0 ? "logo_halo" : "logo_no_halo", GetParam()));

        EXPECT_EQ (pixelAt (after, w, 100, 90), (Rgba { 255, 255, 255, 255 })) << "the opaque half";
        // just right of the opaque half, inside the transparent half, and beyond the picture
        for (const int x : { 170, 200, 245, 255, 300 })
        {
            const bool same = pixelAt (after, w, x, 90) == pixelAt (before, w, x, 90);
            if (! c.changesTransparentSide || x >= 245)
            {
                EXPECT_TRUE (same) << "x " << x;
            }
            else if (x == 170)
            {
                EXPECT_FALSE (same) << "the halo glows next to the opaque half";
            }
        }
        EXPECT_EQ (pixelAt (after, w, 10, 10), pixelAt (before, w, 10, 10));
        layer.release (*gl.device);
    }
}

TEST_P (LogoLayerTest, SpinTurnsThePictureByTheLogoClock)
{
    constexpr int w = 320, h = 180;
    const auto input = textureOf (frame (w, h, { 0, 0, 0, 1 }));
    LogoLayer layer;
    std::string error;
    ASSERT_TRUE (layer.ensurePrograms (*gl.device, error)) << error;
    layer.setPicture (*gl.device, solidPicture (200, 100, { 255, 255, 255, 255 }));
    auto style = centredStyle();
    style.spin = 15.0f; // a quarter turn per second
    layer.setStyle (style);

    // Two half seconds add up to a quarter turn. The second draw must already use the clock at
    // 1.0: at 0.5 the picture would stand at 45 degrees and its box would be about 95 pixels each
    // way.
    drawLogo (*gl.device, layer, input, w, h, 0.5f);
    drawLogo (*gl.device, layer, input, w, h, 0.5f);
    EXPECT_DOUBLE_EQ (layer.clock(), 1.0);
    const auto pixels = readTarget (*gl.device, layer.layerTarget());
    const auto box = litBox (pixels, w, h);
    // 90 x 45 upright; a quarter turn stands it on its end
    EXPECT_NEAR (box.width(), 45, 2);
    EXPECT_NEAR (box.height(), 90, 2);
    layer.release (*gl.device);
}

TEST_P (LogoLayerTest, TargetFollowsSizeAndFormatAndPictureFollowsTheObject)
{
    const auto small = textureOf (frame (64, 36, { 0, 0, 0, 1 }));
    const auto large = textureOf (frame (96, 54, { 0, 0, 0, 1 }));
    // Half-float targets are optional, so the format step is skipped where the device lacks them.
    const bool floats = gl.device->caps().halfFloatTargets;
    const auto floatFrame = floats ? textureOf (frame (96, 54, { 0, 0, 0, 1 }, render::TextureFormat::Rgba16f)) : 0u;

    DrawCountingDevice counting (*gl.device);
    // Taken after the frames exist and before the layer makes anything, so that coming back to
    // this number means the layer freed all it made.
    const auto live = counting.liveObjectCount();
    LogoLayer layer;
    std::string error;
    ASSERT_TRUE (layer.ensurePrograms (counting, error)) << error;
    const auto picture = solidPicture (16, 8, { 255, 255, 255, 255 });
    layer.setPicture (counting, picture);
    layer.setStyle (centredStyle());
    EXPECT_EQ (counting.texturesMade, 1);

    for (int i = 0; i < 3; ++i)
        drawLogo (counting, layer, small, 64, 36);
    EXPECT_EQ (counting.targetsMade, 1) << "one target for frames of one size";
    drawLogo (counting, layer, large, 96, 54);
    EXPECT_EQ (counting.targetsMade, 2) << "a new size";
    if (floats)
    {
        drawLogo (counting, layer, floatFrame, 96, 54, 1.0f / 60.0f, render::TextureFormat::Rgba16f);
        EXPECT_EQ (counting.targetsMade, 3) << "a new format";
    }

    layer.setPicture (counting, picture);
    EXPECT_EQ (counting.texturesMade, 1) << "the same picture object is kept";
    layer.setPicture (counting, solidPicture (16, 8, { 255, 255, 255, 255 }));
    EXPECT_EQ (counting.texturesMade, 2) << "another object, even with the same pixels, is uploaded";
    layer.setPicture (counting, nullptr);
    EXPECT_FALSE (layer.hasLogo());
    EXPECT_EQ (drawLogo (counting, layer, small, 64, 36), small) << "no picture: the frame passes";

    // Uploads again after the null picture, so that the release below has a texture to free as
    // well.
    layer.setPicture (counting, picture);
    layer.release (counting);
    EXPECT_EQ (counting.liveObjectCount(), live) << "program, corner buffer, texture and target are gone";
    EXPECT_FALSE (layer.hasLogo());
    // The layer has to forget which object it held when it is released. Otherwise this call would
    // take the picture for one already uploaded and leave the layer without a texture.
    layer.setPicture (counting, picture);
    EXPECT_TRUE (layer.hasLogo()) << "after a release the same picture is uploaded again";
    layer.release (counting);
}

TEST_P (LogoLayerTest, AFailedProgramIsReportedOnceAndNeverTriedAgain)
{
    DrawCountingDevice counting (*gl.device);
    // Makes the device refuse the first program it is asked for; -1, set further down, refuses
    // none.
    counting.failProgramAt = 0;
    const auto live = counting.liveObjectCount();
    LogoLayer layer;
    std::string error;
    EXPECT_FALSE (layer.ensurePrograms (counting, error));
    EXPECT_EQ (error, "logo_layer: fragment: refused by the test");
    EXPECT_TRUE (layer.isOff());
    EXPECT_EQ (counting.liveObjectCount(), live) << "nothing left behind";

    // a picture posted while the layer is off is never drawn, and the program is not tried again
    const auto input = textureOf (frame (64, 36, { 0, 0, 0, 1 }));
    layer.setPicture (counting, solidPicture (16, 8, { 255, 255, 255, 255 }));
    layer.setStyle (centredStyle());
    for (int frameNumber = 0; frameNumber < 3; ++frameNumber)
    {
        std::string again;
        EXPECT_FALSE (layer.ensurePrograms (counting, again));
        EXPECT_TRUE (again.empty()) << "reported once";
        EXPECT_EQ (drawLogo (counting, layer, input, 64, 36), input);
    }
    // The refused attempt counts as one, and the three later calls to ensurePrograms add nothing.
    // The successful try after the release makes it two.
    EXPECT_EQ (counting.programsMade, 1);
    EXPECT_EQ (counting.draws, 0);

    // a new context (release) may try again
    layer.release (counting);
    counting.failProgramAt = -1;
    EXPECT_TRUE (layer.ensurePrograms (counting, error)) << error;
    EXPECT_EQ (counting.programsMade, 2);
    layer.release (counting);
}

// Runs the fixture's cases on desktop GL and on GLES, and puts the API's name in the test name in
// place of an index.
INSTANTIATE_TEST_SUITE_P (Gl, LogoLayerTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

} // namespace
} // namespace tavelin::test
