/*
 * Draws real surface frames on a GL device without a display, into a 320 x 180 target that plays
 * the host's framebuffer, and judges the pixels read back. GlHost holds the context, the device, a
 * counting wrapper around the device and the host target. The surface draws through the wrapper,
 * where a test can inject errors or a GPU time, while readback goes straight to the device. Small
 * helpers reduce a picture to values that can be bounded: one pixel, linear luminance on a grid,
 * the lowest lit row. Surfaces give back their GPU objects with releaseGpu() while their GlHost is
 * still open.
 */
#include "GpuTestDevices.h"
#include "GpuTestScenes.h"
#include "SurfaceTestSupport.h"

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GlTestContext.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"
#include "Visual/Engine/Render/Gl/GlLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
using tavelin::test::GlTestContext;

// The sample coordinates in the tests and the indexing in pixel() and cellLuminance() assume this
// size, so a change here means going through them all.
constexpr int hostWidth = 320, hostHeight = 180;

/** A display-less context and device, with a target of the host size bound as the host's framebuffer. */
struct GlHost
{
    // Filled in this order by open(), each from the one before; the destructor lets them go in
    // reverse.
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> glDevice;
    std::unique_ptr<CountingDevice> device;
    // Zero until createTarget() fills it in, which is how open() tells whether the target was
    // made.
    std::uint32_t host = 0;
    int width = hostWidth, height = hostHeight;

    // Reports a missing context or device as a test failure and returns false, so callers wrap it
    // in ASSERT_TRUE to stop before they use a null device.
    bool open (GlTestContext::Api api = GlTestContext::Api::desktop33)
    {
        std::string error;
        context = GlTestContext::create (api, error);
        if (context == nullptr)
        {
            ADD_FAILURE() << "no GL test context: " << error;
            return false;
        }
        glDevice = render::createGlDevice (render::glLoader(), nullptr, error);
        if (glDevice == nullptr)
        {
            ADD_FAILURE() << "no device: " << error;
            return false;
        }
        device = std::make_unique<CountingDevice> (*glDevice);
        // Made on glDevice and not through the wrapper, so the host's own target stays out of the
        // wrapper's count of objects made.
        glDevice->createTarget (host, width, height, render::TextureFormat::Rgba8, 0, 0);
        return host != 0;
    }

    // The wrapper refers to *glDevice, and the GL device needs its context while it cleans up, so
    // the users go before what they use. Reverse declaration order would give the same sequence;
    // the explicit resets keep it if the fields are ever moved.
    ~GlHost()
    {
        device.reset();
        glDevice.reset();
        context.reset();
    }

    // Draws one frame at the given time, in seconds, and returns what the surface reported. The
    // caller advances the time, so dt and the difference between two times have to agree. The host
    // pass is begun on glDevice, so the wrapper does not see it.
    FrameResult frame (VisualSurface& surface, float dt, double time, float displayScale = 1.0f)
    {
        // the host's framebuffer is whatever is bound when the frame starts
        glDevice->beginPass (host, nullptr);
        FrameResult result;
        surface.renderFrame (result, *device, width, height, displayScale, dt, time);
        return result;
    }

    // Four bytes a pixel, rows from the top, which pixel() and lowestLitRow() depend on.
    std::vector<std::uint8_t> picture() { return tavelin::test::readTarget (*glDevice, host); }

    // Writes a PNG into a folder beside the fixtures for a person to look at; no check reads it
    // back.
    void save (const char* name)
    {
        const auto folder = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("surface_frames");
        folder.createDirectory();
        tavelin::test::saveTargetPng (*glDevice, host, folder.getChildFile (name));
    }
};

using Rgb = std::array<int, 3>;

// Drops alpha. The picture must be of the full host size, as nothing is checked here: (24, 90)
// reads from byte (90 x 320 + 24) x 4 = 115296.
Rgb pixel (const std::vector<std::uint8_t>& p, int x, int y)
{
    const auto* q = p.data() + ((size_t) y * hostWidth + (size_t) x) * 4;
    return { q[0], q[1], q[2] };
}

// Decodes an sRGB byte to linear light from 0 to 1, for example 128 to about 0.216. Luminance has
// to be summed in linear light, since the limiter tests bound its change per second.
float linear (int byte)
{
    // a table: the limiter tests measure every pixel of a few hundred frames
    static const auto table = [] {
        std::array<float, 256> t {};
        for (size_t i = 0; i < t.size(); ++i)
        {
            const float c = (float) i / 255.0f;
            // The straight part of the sRGB curve covers bytes 0 to 10 (10 / 255 = 0.039); from 11
            // on the power curve applies.
            t[i] = c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
        }
        return t;
    }();
    return table[(size_t) std::clamp (byte, 0, 255)];
}

/** Mean luminance of each cell of an 8 x 8 grid over the picture. */
std::array<float, 64> cellLuminance (const std::vector<std::uint8_t>& p)
{
    std::array<float, 64> cells {};
    for (int y = 0; y < hostHeight; ++y)
        for (int x = 0; x < hostWidth; ++x)
        {
            const auto c = pixel (p, x, y);
            // Integer division picks the cell: pixel (160, 90) gives row 4 and column 4, so cell
            // 36. The weights add up to 1, so white counts as 1.
            cells[(size_t) ((y * 8 / hostHeight) * 8 + x * 8 / hostWidth)] +=
                0.2126f * linear (c[0]) + 0.7152f * linear (c[1]) + 0.0722f * linear (c[2]);
        }
    for (auto& c : cells)
        c /= (float) (hostWidth / 8 * (hostHeight / 8));
    return cells;
}

// Red leads in the primary colour, blue in the secondary, and green is strongest in the highlight,
// so a test can tell where on the ramp a pixel lies by comparing channels. The black background
// adds no colour of its own.
Palette warmToCool()
{
    Palette p = Palette::standard();
    p.deep = p.background = { 0.0f, 0.0f, 0.0f };
    p.primary = { 0.9f, 0.22f, 0.02f };
    p.highlight = { 0.55f, 0.5f, 0.45f };
    p.secondary = { 0.02f, 0.18f, 0.9f };
    return p;
}

// Builds a surface over the given scenes; the tests count on the first one, galaxy, being on
// screen from the start.
VisualSurface makeSurface (const std::vector<GpuSceneSpec>& specs, std::shared_ptr<GpuSceneLog> log,
                           float budgetMs = 1000.0f)
{
    // by default a budget the test machine always meets, so the frames keep their full size
    SurfaceOptions options;
    options.gpuBudgetMs = budgetMs;
    auto s = VisualSurface::create (makeGpuRegistry (specs, log), {}, options);
    // Set before the colours, so that the new palette does not have to fade in over the frames a
    // test measures.
    s.setPaletteFade (0.0f);
    s.setPaletteColours (warmToCool());
    return s;
}

class SurfaceGpuPicture : public ::testing::TestWithParam<GlTestContext::Api>
{
};

TEST_P (SurfaceGpuPicture, TheRampSceneReachesTheHostThroughThePostChain)
{
    GlTestContext::disableMesaShaderCache();
    GlHost gl;
    ASSERT_TRUE (gl.open (GetParam()));
    auto log = std::make_shared<GpuSceneLog>();
    auto surface = makeSurface ({ { "galaxy" }, { "particles" } }, log);
    // Counted before the first frame, when the surface has made nothing yet; the count after
    // releaseGpu() has to come back to exactly this.
    const auto hostObjects = gl.glDevice->liveObjectCount();
    // Filled with values no frame could give, so the later size and content checks pass only if
    // readOutput() really wrote them.
    std::vector<std::uint8_t> output { 1, 2, 3 };
    int outputWidth = -1, outputHeight = -1;
    EXPECT_FALSE (surface.readOutput (*gl.device, output, outputWidth, outputHeight)) << "no frame yet";

    FrameResult result;
    for (int i = 0; i < 4; ++i)
        result = gl.frame (surface, 1.0f / 60.0f, i / 60.0);
    ASSERT_EQ (result.drawn, 1);
    EXPECT_EQ (result.width, hostWidth);
    EXPECT_EQ (result.height, hostHeight);
    EXPECT_EQ (surface.renderMode(), renderGpu);
    surface.poll();
    EXPECT_EQ (surface.statusText(), "");
    // The context's name is part of the file name, so the desktop and ES runs do not overwrite
    // each other's picture.
    gl.save (std::string ("ramp_").append (GlTestContext::nameOf (GetParam())).append (".png").c_str());

    const auto p = gl.picture();
    ASSERT_EQ (p.size(), (size_t) hostWidth * hostHeight * 4);
    // the frame read back through the surface is the host's picture, whole
    ASSERT_TRUE (surface.readOutput (*gl.device, output, outputWidth, outputHeight));
    EXPECT_EQ (outputWidth, hostWidth);
    EXPECT_EQ (outputHeight, hostHeight);
    EXPECT_TRUE (output == p);
    // Two samples 24 pixels in from either side and one in the centre, all on the middle row,
    // where the vignette does not darken from above or below.
    const auto left = pixel (p, 24, 90), middle = pixel (p, 160, 90), right = pixel (p, 296, 90);
    EXPECT_GT (left[0], left[2] + 60) << "warm on the left";
    EXPECT_GT (right[2], right[0] + 60) << "cool on the right";
    EXPECT_GT (middle[1], left[1]) << "through the highlight";
    // the ramp is the same down each column: only the vignette darkens the top and bottom
    const auto sum = [] (Rgb c) { return c[0] + c[1] + c[2]; };
    EXPECT_LT (sum (pixel (p, 24, 2)) + 10, sum (left));
    EXPECT_LT (sum (pixel (p, 160, 177)) + 5, sum (middle));

    // steady frames make nothing; an injected GL error is reported and the frame is still shown
    const int made = gl.device->made;
    for (int i = 4; i < 40; ++i)
        gl.frame (surface, 1.0f / 60.0f, i / 60.0);
    EXPECT_EQ (gl.device->made, made);

    gl.device->errorsToAdd = 1;
    // Blackens the host first. Without this the picture of the frame before would still be there,
    // and the colour check below would pass even if nothing had been presented.
    const float clear[4] { 0, 0, 0, 1 };
    gl.glDevice->beginPass (gl.host, clear);
    result = gl.frame (surface, 1.0f / 60.0f, 41 / 60.0);
    EXPECT_EQ (result.drawn, 1);
    surface.poll();
    EXPECT_EQ (surface.statusText(), "GL errors during the frame");
    const auto shown = pixel (gl.picture(), 24, 90);
    for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR (shown[c], left[c], 4);

    surface.releaseGpu (*gl.device);
    EXPECT_EQ (gl.glDevice->liveObjectCount(), hostObjects) << "only the host target is left";
    EXPECT_FALSE (surface.readOutput (*gl.device, output, outputWidth, outputHeight)) << "released";
}

INSTANTIATE_TEST_SUITE_P (Contexts, SurfaceGpuPicture,
                          ::testing::Values (GlTestContext::Api::desktop33, GlTestContext::Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

// Asks for one channel well above the other, so black and an even blend both count as neither:
// (200, 10, 150) fails because 200 is not over 450. Green is not looked at.
bool isRed (Rgb c)
{
    return c[0] > 60 && c[0] > 3 * c[2];
}

bool isBlue (Rgb c)
{
    return c[2] > 60 && c[2] > 3 * c[0];
}

TEST (SurfaceGpuTransitions, SlideAndGlassMixTheOutgoingAndIncomingPictures)
{
    GlTestContext::disableMesaShaderCache();
    GlHost gl;
    ASSERT_TRUE (gl.open());
    for (const std::uint8_t style : { std::uint8_t (8), std::uint8_t (9) })
    {
        auto log = std::make_shared<GpuSceneLog>();
        auto surface = makeSurface ({ { "galaxy", GpuScene::Paint::solid, { 0.8f, 0.02f, 0.02f, 1.0f } },
                                      { "particles" },
                                      { "aurora", GpuScene::Paint::solid, { 0.02f, 0.02f, 0.8f, 1.0f } } },
                                    log);
        surface.setFlashLimiter (false); // the glass's flash would be held back
        double t = 0.0;
        const float dt = 1.0f / 30.0f;
        // These frames put the red scene on screen, so that the change has an outgoing picture to
        // mix.
        gl.frame (surface, dt, t);
        gl.frame (surface, dt, t += dt);
        ASSERT_TRUE (isRed (pixel (gl.picture(), 160, 90)));

        SceneTransition change;
        change.style = style;
        change.seconds = 1.0f;
        surface.setScene ("aurora", change);

        int mixedFrames = 0;
        // The change lasts 1 s, or 30 frames at this dt; the four extra frames let it finish
        // before the checks after the loop.
        for (int i = 0; i < 34; ++i)
        {
            gl.frame (surface, dt, t += dt);
            const auto p = gl.picture();
            int red = 0, blue = 0;
            for (int y = 10; y < hostHeight - 10; y += 4)
                for (int x = 10; x < hostWidth - 10; x += 4)
                {
                    red += isRed (pixel (p, x, y)) ? 1 : 0;
                    blue += isBlue (pixel (p, x, y)) ? 1 : 0;
                }
            // The grid has 75 x 40 = 3000 points, so each colour must hold more than about 3% of
            // the picture. A plain cut would never meet this, as it shows one colour at a time.
            if (red > 100 && blue > 100)
                ++mixedFrames;
            if (i == 8 || i == 15 || i == 22)
                gl.save (("transition_" + std::to_string (style) + "_" + std::to_string (i) + ".png").c_str());
        }
        EXPECT_GT (mixedFrames, 8) << "style " << (int) style << ": both pictures on screen while it runs";
        EXPECT_FALSE (surface.scenes().transitionActive);
        EXPECT_TRUE (isBlue (pixel (gl.picture(), 160, 90)));
        // A point near the corner as well as the centre, so a slide that stopped short would be
        // noticed.
        EXPECT_TRUE (isBlue (pixel (gl.picture(), 20, 20)));
        surface.releaseGpu (*gl.device);
    }
}

/** The lowest row (from the top) of the centre column brighter than the black scene around it. */
int lowestLitRow (const std::vector<std::uint8_t>& p)
{
    // Searches upwards from the bottom and stops at the first lit row, which is the card's lower
    // edge as long as nothing else is lit. Returns -1 for a dark column.
    for (int y = hostHeight - 1; y >= 0; --y)
        if (pixel (p, hostWidth / 2, y)[0] > 10)
            return y;
    return -1;
}

TEST (SurfaceGpuCaption, TheCardRisesIntoPlaceWhileItFadesIn)
{
    GlTestContext::disableMesaShaderCache();
    GlHost gl;
    ASSERT_TRUE (gl.open());
    auto log = std::make_shared<GpuSceneLog>();
    auto surface = makeSurface ({ { "galaxy", GpuScene::Paint::solid, { 0.0f, 0.0f, 0.0f, 1.0f } }, { "particles" } },
                                log);
    auto card = std::make_shared<HostImage>();
    card->width = 64;
    card->height = 16;
    card->pixels.assign (64 * 16 * 4, 255);
    surface.setCaptionImage (card);

    // A scale other than 1 shows that the rise follows the display scale: at 1 the offset would be
    // 6.4 px, outside the tolerance around 9.6.
    const float displayScale = 1.5f;
    double t = 0.0;
    gl.frame (surface, 0.06f, t, displayScale);
    surface.replayCaption();
    gl.frame (surface, 0.06f, t += 0.06, displayScale); // the card starts at this frame's time
    gl.frame (surface, 0.06f, t += 0.06, displayScale); // 0.06 s: opacity 0.1
    const int early = lowestLitRow (gl.picture());
    gl.save ("caption_early.png");
    std::vector<int> later;
    // The samples are 0.06 s apart, so later[3] is taken at 0.30 s and later[5] at 0.42 s.
    for (int i = 0; i < 6; ++i) // 0.12 .. 0.42 s
    {
        gl.frame (surface, 0.06f, t += 0.06, displayScale);
        later.push_back (lowestLitRow (gl.picture()));
    }
    gl.save ("caption_placed.png");

    ASSERT_GE (early, 0) << "the card shows at opacity 0.1";
    // The last sample stands for the resting place. The expected row is 180 x 0.84 = 151.2, so
    // rows 150 to 152 pass, and the early card must lie 9 to 11 rows below it.
    const int placed = later.back();
    // 0.16 of the height from the bottom when in place; at opacity 0.1, (1 - 0.2) x 8 x 1.5 = 9.6 px lower
    EXPECT_NEAR (placed, hostHeight * 0.84, 1.5);
    EXPECT_NEAR (early - placed, 9.6, 1.5);
    EXPECT_EQ (later[3], placed) << "in place from 0.3 s";
    EXPECT_EQ (later[4], placed);
    surface.releaseGpu (*gl.device);
}

TEST (SurfaceGpuLimiter, AFlashingSceneIsHeldToASlowChange)
{
    GlTestContext::disableMesaShaderCache();
    GlHost gl;
    ASSERT_TRUE (gl.open());
    // Wallpaper mode has to limit flashes by itself, so its case leaves the limiter switched off.
    const struct
    {
        const char* name;
        bool limiter;
        bool wallpaper;
        bool limited;
    } cases[] = { { "limiter", true, false, true }, { "wallpaper", false, true, true }, { "off", false, false, false } };

    for (const auto& c : cases)
    {
        auto log = std::make_shared<GpuSceneLog>();
        auto surface = makeSurface ({ { "galaxy", GpuScene::Paint::flashing }, { "particles" } }, log);
        surface.setFlashLimiter (c.limiter);
        WallpaperMode wallpaper;
        wallpaper.on = c.wallpaper ? 1 : 0;
        surface.setWallpaper (wallpaper);

        const float dt = 1.0f / 30.0f;
        double t = 0.0;
        std::array<float, 64> last {};
        float largest = 0.0f;
        int limitedFrames = 0;
        for (int i = 0; i < 90; ++i)
        {
            const auto result = gl.frame (surface, dt, t += dt);
            const auto cells = cellLuminance (gl.picture());
            if (i >= 10) // the detector needs a few frames to see the flashes
            {
                for (size_t k = 0; k < cells.size(); ++k)
                    largest = std::max (largest, std::abs (cells[k] - last[k]));
                limitedFrames += result.limited;
            }
            // Kept up to date during the first ten frames too, so the first difference measured,
            // at frame 10, is against frame 9 and not against zeros.
            last = cells;
            if (i == 40)
                gl.save ((std::string ("flashing_") + c.name + ".png").c_str());
        }
        if (c.limited)
        {
            // At 30 frames a second the bound is 0.3 / 30 + 0.01 = 0.02 per frame for the cell
            // that moves most. All 80 frames from the tenth on must report limiting.
            EXPECT_LE (largest, 0.3f * dt + 0.01f) << c.name;
            EXPECT_EQ (limitedFrames, 80) << c.name;
        }
        else
        {
            // Proves that the scene does flash when left alone; otherwise the two limited cases
            // could pass on a picture that hardly changes.
            EXPECT_GT (largest, 0.3f) << c.name;
            EXPECT_EQ (limitedFrames, 0) << c.name;
        }
        surface.releaseGpu (*gl.device);
    }
}

// The governor re-makes the targets at each step of the render scale; the first frame at each new size must be
// limited like the rest. The reported GPU time is over the budget, so the scale steps down at the first measurement
// (frame 15) and, with an ES device's short holds, every 45 frames after it. The limiter holds the picture near the
// frame before it engaged; each strobe is timed so that the frames at the steps are the other colour.
TEST (SurfaceGpuLimiter, AStrobeIsHeldThroughEveryRenderScaleStep)
{
    GlTestContext::disableMesaShaderCache();
    const struct
    {
        GlTestContext::Api api;
        int firstFrame, flashFrames;
        int frames;
        // For ES the steps come at frames 15, 60 and 105, all within 110. On the desktop the hold
        // after the first step outlasts the 40 frames, so there is just one.
        int steps;
    } cases[] = { { GlTestContext::Api::desktop33, 1, 2, 40, 1 }, { GlTestContext::Api::es30, 0, 1, 110, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (GlTestContext::nameOf (c.api));
        GlHost gl;
        ASSERT_TRUE (gl.open (c.api));
        gl.device->reportedMs = 12.0f; // over the desktop's 4 ms and the ES device's 10 ms
        GpuSceneSpec strobe { "galaxy", GpuScene::Paint::flashing };
        strobe.firstFrame = c.firstFrame;
        strobe.flashFrames = c.flashFrames;
        // Passes 4 ms in place of the default 1000, which the reported 12 ms would never exceed,
        // so no step would happen.
        auto surface = makeSurface ({ strobe, { "particles" } }, std::make_shared<GpuSceneLog>(), 4.0f);
        surface.setFlashLimiter (true);

        const float dt = 1.0f / 30.0f;
        double t = 0.0;
        std::array<float, 64> last {};
        float largest = 0.0f, largestAtAStep = 0.0f;
        int steps = 0, limitedFrames = 0, lastWidth = 0;
        for (int i = 0; i < c.frames; ++i)
        {
            const auto result = gl.frame (surface, dt, t += dt);
            const auto cells = cellLuminance (gl.picture());
            // lastWidth is zero before the first frame, which therefore does not count as a step.
            const bool stepped = lastWidth != 0 && result.width != lastWidth;
            lastWidth = result.width;
            if (i >= 10) // the detector needs a few frames to see the flashes
            {
                float moved = 0.0f;
                for (size_t k = 0; k < cells.size(); ++k)
                    moved = std::max (moved, std::abs (cells[k] - last[k]));
                largest = std::max (largest, moved);
                if (stepped)
                    largestAtAStep = std::max (largestAtAStep, moved);
                limitedFrames += result.limited;
            }
            steps += stepped ? 1 : 0;
            last = cells;
        }
        // Has to hold for the next bounds to mean anything: with no step, largestAtAStep would
        // stay at zero and pass.
        EXPECT_EQ (steps, c.steps) << "the render scale stepped as the governor was told";
        EXPECT_EQ (limitedFrames, c.frames - 10);
        EXPECT_LE (largestAtAStep, 0.3f * dt + 0.01f) << "the first frame at a new size";
        EXPECT_LE (largest, 0.3f * dt + 0.01f);
        surface.releaseGpu (*gl.device);
    }
}

} // namespace
} // namespace vek::visual::v1::test
