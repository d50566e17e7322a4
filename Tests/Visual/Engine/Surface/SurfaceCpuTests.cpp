/*
 * Tests the processor path of VisualSurface: each test draws frames with drawCpu into a canvas in
 * memory and checks the frame result, the pixels or the recorded line calls. The surfaces come
 * from processorSurface, which sets a black background so that light in the picture can be traced
 * to a scene or an overlay. Time is passed in by hand as a step and a running clock, so fades,
 * captions and flash limits reach the same point on every run. Some frames are also saved as
 * pictures to look at, but no check reads them back.
 */
#include "SurfaceTestSupport.h"

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GlTestContext.h"
#include "Visual/Engine/Canvas/RasterCanvas.h"
#include "Visual/Engine/Post/FlashDetector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1::test
{
namespace
{
// The tests below rely on this size: pixel 319, 179 is the last one and column 160 runs through
// the middle.
constexpr int frameWidth = 320, frameHeight = 180;

/** Black background at once, so that what the scenes add is all there is. */
Palette blackPalette()
{
    // The other colours stay those of the standard palette. The white highlight is what the curve
    // overlay test expects its line to be drawn in.
    Palette p = Palette::standard();
    p.background = { 0.0f, 0.0f, 0.0f };
    p.highlight = { 1.0f, 1.0f, 1.0f };
    return p;
}

VisualSurface processorSurface (const std::vector<SceneSpec>& specs, std::shared_ptr<SceneLog> log,
                                FeatureInputs inputs = {})
{
    auto s = VisualSurface::create (makeRegistry (specs, log), inputs, {});
    // The fade time is set to zero before the colours are given, so the first frame already has
    // the black background.
    s.setPaletteFade (0.0f);
    s.setPaletteColours (blackPalette());
    s.setRenderMode (renderProcessor);
    return s;
}

void savePicture (const RasterCanvas& canvas, const char* name)
{
    // Four bytes a pixel; the sizes are widened before they are multiplied.
    std::vector<std::uint8_t> rgba ((size_t) canvas.width() * (size_t) canvas.height() * 4);
    canvas.pixels (rgba.data());
    const auto folder = juce::File (TAVELIN_FIXTURE_DIR).getSiblingFile ("surface_frames");
    folder.createDirectory();
    tavelin::test::writePng (folder.getChildFile (name), canvas.width(), canvas.height(), rgba.data());
}

// Points at the three floats of one pixel, stored row after row: at width 320, pixel 10, 10 starts
// at float (10 * 320 + 10) * 3 = 9630. Nothing checks the range, so x and y must lie inside the
// canvas.
const float* pixelAt (const RasterCanvas& c, int x, int y)
{
    return c.picture().data() + ((size_t) y * (size_t) c.width() + (size_t) x) * 3;
}

TEST (SurfaceCpu, HiddenDrawsNothing)
{
    auto log = std::make_shared<SceneLog>();
    auto s = processorSurface (standardScenes(), log);
    s.setRenderMode (renderHidden);
    RasterCanvas canvas (frameWidth, frameHeight);
    // A colour other than the black background, so that even a cleared canvas would show as a
    // change.
    canvas.fill ({ 0, 0, frameWidth, frameHeight }, { 0.3f, 0.2f, 0.1f, 1.0f }, false);
    const auto before = canvas.picture();

    FrameResult result;
    // Set to 1 beforehand, so the 0 expected below can only come from drawCpu writing it.
    result.drawn = 1;
    s.drawCpu (result, canvas, 0.016f, 0.016);
    EXPECT_EQ (result.drawn, 0);
    EXPECT_EQ (result.width, 0);
    EXPECT_FLOAT_EQ (result.gpuMs, -1.0f);
    EXPECT_EQ (canvas.picture(), before);
    EXPECT_EQ (s.scenes().current, "") << "not even the frame update ran";
}

TEST (SurfaceCpu, CrossfadeAtHalfwayMixesBothScenesEqually)
{
    auto log = std::make_shared<SceneLog>();
    const std::vector<SceneSpec> scenes = { { "galaxy", { { 1.0f, 0.0f, 0.0f, 1.0f } } },
                                            { "blue", { { 0.0f, 0.0f, 1.0f, 1.0f } } },
                                            { "particles" } };
    auto s = processorSurface (scenes, log);
    RasterCanvas canvas (frameWidth, frameHeight);
    FrameResult result;
    s.drawCpu (result, canvas, 0.05f, 0.05);
    EXPECT_EQ (result.drawn, 1);
    EXPECT_EQ (result.width, frameWidth);
    EXPECT_EQ (result.height, frameHeight);
    EXPECT_FLOAT_EQ (result.renderScale, 1.0f);
    EXPECT_EQ (s.frameValues().countBudget, 24) << "processor frames draw the smallest count whatever the profile";
    EXPECT_NEAR (pixelAt (canvas, 10, 10)[0], 1.0f, 1e-6f);
    savePicture (canvas, "red.png");

    // With a fade of one second, the two steps of 0.25 s below end exactly halfway, where red and
    // blue should each give 0.5.
    SceneTransition fade;
    fade.seconds = 1.0f;
    s.setScene ("blue", fade);
    s.drawCpu (result, canvas, 0.25f, 0.3); // starts, progress 0.25
    s.drawCpu (result, canvas, 0.25f, 0.55); // progress 0.5: eased share 0.5
    ASSERT_TRUE (s.scenes().transitionActive);
    EXPECT_FLOAT_EQ (s.scenes().progress, 0.5f);
    // The first pixel, the middle and the last one, so a mix that covers only part of the frame
    // fails.
    for (const auto [x, y] : { std::pair { 0, 0 }, std::pair { 160, 90 }, std::pair { 319, 179 } })
    {
        const float* p = pixelAt (canvas, x, y);
        EXPECT_NEAR (p[0], 0.5f, 1e-5f);
        EXPECT_NEAR (p[1], 0.0f, 1e-5f);
        EXPECT_NEAR (p[2], 0.5f, 1e-5f);
    }
    savePicture (canvas, "crossfade_half.png");
}

TEST (SurfaceCpu, FirstFrameIsNeverLimitedAndFlashesAreCalmed)
{
    auto log = std::make_shared<SceneLog>();
    const std::vector<SceneSpec> scenes = { { "galaxy", { {}, true } }, { "particles" } };
    auto s = processorSurface (scenes, log);
    // Clears the overlay bits, so that the grid readings follow the scene alone.
    s.setOverlayFlags (0);
    RasterCanvas canvas (frameWidth, frameHeight);
    FrameResult result;
    const float dt = 1.0f / 60.0f;
    double now = 0.0;

    s.drawCpu (result, canvas, dt, now += dt);
    EXPECT_EQ (result.limited, 0) << "no previous frame";

    bool found = false;
    int limitedFrames = 0;
    CpuCanvas::Grid previous {}, grid {};
    for (int f = 0; f < 180; ++f)
    {
        s.drawCpu (result, canvas, dt, now += dt);
        canvas.measureGrid (grid);
        // The comparison begins one frame after the first limited one, because found is set
        // further down and previous then holds a limited frame. A cell may move by 0.3 a second,
        // which is 0.005 a frame at 60 frames a second, plus a little for rounding.
        if (found)
            for (int cell = 0; cell < 64; ++cell)
                ASSERT_LE (std::abs (grid[(size_t) cell] - previous[(size_t) cell]), 0.3f / 60.0f + 1e-5f)
                    << "frame " << f << " cell " << cell;
        if (result.limited != 0)
        {
            found = true;
            ++limitedFrames;
        }
        previous = grid;
        if (f == 60)
            savePicture (canvas, "flash_limited.png");
    }
    EXPECT_TRUE (found);
    // Of the 180 frames at most nine may pass without being limited.
    EXPECT_GT (limitedFrames, 170) << "the limiter holds while the scene keeps flashing";

    // with the limiter off and no wallpaper the flashes pass
    auto free = processorSurface (scenes, log);
    // This second surface draws on the same canvas and carries the clock on, but has a limiter
    // state of its own to switch off.
    free.setFlashLimiter (false);
    for (int f = 0; f < 30; ++f)
    {
        free.drawCpu (result, canvas, dt, now += dt);
        EXPECT_EQ (result.limited, 0);
    }
}

TEST (SurfaceCpu, CaptionRisesIntoPlace)
{
    auto log = std::make_shared<SceneLog>();
    auto s = processorSurface (standardScenes(), log);
    auto card = std::make_shared<HostImage>();
    card->width = 40;
    card->height = 10;
    // Opaque white, so the card stands out in the green channel that cardCentre reads.
    card->pixels.assign (40 * 10 * 4, 255);
    s.setCaptionImage (card);
    // Otherwise the limiter could hold back the brightness of the appearing card and disturb the
    // measurement.
    s.setFlashLimiter (false);
    RasterCanvas canvas (frameWidth, frameHeight);
    FrameResult result;

    // the centre of the card's rows in column 160
    auto cardCentre = [&] {
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < frameHeight; ++y)
        {
            // Each row counts by its brightness, so a half-transparent card gives the same centre
            // as an opaque one, and rows it covers in part count in part. A card on rows 20 to 29
            // gives 25. Other light in the column would shift the result.
            const double v = pixelAt (canvas, 160, y)[1];
            sum += v * ((double) y + 0.5);
            weight += v;
        }
        // A black column has no centre; -1 can't be mistaken for a row.
        return weight > 0.0 ? sum / weight : -1.0;
    };

    s.drawCpu (result, canvas, 0.05f, 0.05);
    s.replayCaption();
    s.drawCpu (result, canvas, 0.05f, 0.1); // restarts here
    for (int i = 0; i < 3; ++i)
        s.drawCpu (result, canvas, 0.05f, 0.15 + 0.05 * i);
    // Checked before measuring, so that the position is read at a known point of the rise.
    ASSERT_NEAR (s.captionOpacity(), 0.25f, 1e-4f);
    const double rising = cardCentre();
    savePicture (canvas, "caption_rising.png");
    // Another second of frames, enough for the caption to come to rest.
    for (int i = 0; i < 20; ++i)
        s.drawCpu (result, canvas, 0.05f, 0.3 + 0.05 * i);
    ASSERT_NEAR (s.captionOpacity(), 1.0f, 1e-6f);
    const double settled = cardCentre();
    savePicture (canvas, "caption_settled.png");

    // The card's lower edge rests at 0.84 of the height, 151.2, so its top is at 141.2 and its
    // centre at 146.2.
    EXPECT_NEAR (settled, 0.84 * frameHeight - 10 + 5.0, 0.05);
    // Rows count downwards: at a quarter of its opacity the card is still 4 pixels below its
    // place.
    EXPECT_NEAR (rising - settled, 4.0, 0.05);

    // a picture too short for its size shows nothing
    auto broken = std::make_shared<HostImage>();
    broken->width = 40;
    broken->height = 10;
    // A card of 40 by 10 needs 1600 bytes; this one has 100.
    broken->pixels.assign (100, 255);
    s.setCaptionImage (broken);
    s.drawCpu (result, canvas, 0.05f, 2.0);
    EXPECT_EQ (cardCentre(), -1.0);
}

/** Keeps what the engine drew with the line operations. */
class LineSpy final : public CpuCanvas
{
public:
    struct Call
    {
        bool glow;
        std::vector<float> points;
        float thickness;
        Colour colour;
    };

    // The same size as the raster canvases, so expected positions can be worked out from the same
    // constants.
    int width() const override { return frameWidth; }
    int height() const override { return frameHeight; }
    void fill (Rect, Colour, bool) override {}
    void polyline (const float* p, int n, float t, Colour c, bool) override
    {
        // The points are copied, as the caller's array need not outlive the call. Each point is an
        // x and a y, so n points end at p + 2 * n.
        calls.push_back ({ false, { p, p + 2 * n }, t, c });
    }
    void circle (float, float, float, Colour, bool, float, bool) override {}
    void glow (const float* p, int n, float t, Colour c) override { calls.push_back ({ true, { p, p + 2 * n }, t, c }); }
    void pixels (const std::uint8_t*, int, int, Rect, float) override {}
    void pushOpacity (float) override {}
    void popOpacity() override {}
    // Says that there is no grid to read, as this canvas keeps no picture.
    bool measureGrid (Grid&) override { return false; }
    void limitToKept (const Weights&) override {}
    void keepFrame() override {}

    std::vector<Call> calls;
};

TEST (SurfaceCpu, CurveOverlaySpansTheAudibleRange)
{
    // The inputs hold a pointer to this slot. It is declared before the surface and so is
    // destroyed after it.
    tavelin::common::TripleSlot<CurveRecord> curves;
    CurveRecord curve;
    curve.count = 3;
    curve.frequencies[0] = 20.0f;
    // About the geometric mean of 20 and 20000, so it lies halfway along a logarithmic axis.
    curve.frequencies[1] = 632.0f;
    curve.frequencies[2] = 20000.0f;
    curve.values = {};
    curve.values[0] = -6.0f;
    curve.values[1] = 0.0f;
    curve.values[2] = 6.0f;
    curve.minimum = -6.0f;
    curve.maximum = 6.0f;
    curves.publish (curve);
    FeatureInputs inputs;
    inputs.curves = &curves;

    auto log = std::make_shared<SceneLog>();
    auto s = processorSurface (standardScenes(), log, inputs);
    LineSpy spy;
    FrameResult result;
    s.drawCpu (result, spy, 0.05f, 0.05);
    // One curve gives two strokes over the same points: the wide faint glow first, then the thin
    // line on top.
    ASSERT_EQ (spy.calls.size(), 2u);
    const auto& glow = spy.calls[0];
    const auto& line = spy.calls[1];
    EXPECT_TRUE (glow.glow);
    EXPECT_FALSE (line.glow);
    // 96 points as x and y in turn: even places hold x, odd ones y.
    ASSERT_EQ (glow.points.size(), 192u);
    EXPECT_EQ (glow.points, line.points);
    EXPECT_FLOAT_EQ (glow.thickness, 4.0f);
    EXPECT_FLOAT_EQ (glow.colour.a, 0.6f);
    EXPECT_FLOAT_EQ (line.thickness, 1.5f);
    EXPECT_FLOAT_EQ (line.colour.a, 0.9f);
    EXPECT_FLOAT_EQ (line.colour.r, 1.0f) << "the palette's highlight";

    EXPECT_FLOAT_EQ (glow.points[0], 0.0f);
    // The curve uses the band from 0.06 to 0.28 of the height above the lower edge, so the minimum
    // is at 0.94 * 180 = 169.2.
    EXPECT_NEAR (glow.points[1], (1.0f - 0.06f) * frameHeight, 1e-3f); // the minimum at 20 Hz
    EXPECT_FLOAT_EQ (glow.points[190], (float) frameWidth);
    EXPECT_NEAR (glow.points[191], (1.0f - 0.28f) * frameHeight, 1e-3f); // the maximum at 20 kHz
    // Place 95 is the y of point 47, just short of the middle of 0 to 95, hence the wider
    // tolerance. The value 0 is half of the range from -6 to 6, which gives 0.17 of the height, or
    // y = 149.4.
    EXPECT_NEAR (glow.points[95], (1.0f - (0.22f * 0.5f + 0.06f)) * frameHeight, 0.5f); // near 632 Hz

    // the overlay bit off, or a curve of one point: no lines
    s.setOverlayFlags (1);
    spy.calls.clear();
    s.drawCpu (result, spy, 0.05f, 0.1);
    EXPECT_TRUE (spy.calls.empty());
    s.setOverlayFlags (3);
    curve.count = 1;
    curves.publish (curve);
    s.drawCpu (result, spy, 0.05f, 0.15);
    EXPECT_TRUE (spy.calls.empty());

    // the same frame on the raster canvas, to look at
    curve.count = 3;
    curves.publish (curve);
    RasterCanvas canvas (frameWidth, frameHeight);
    s.drawCpu (result, canvas, 0.05f, 0.2);
    savePicture (canvas, "curve_overlay.png");
    // Rows 169 and 129 are where the curve starts and ends, at 169.2 and 129.6. The last check
    // finds the lower right dark, so the line really climbs.
    EXPECT_GT (pixelAt (canvas, 1, 169)[0], 0.3f);
    EXPECT_GT (pixelAt (canvas, 318, 129)[0], 0.3f);
    EXPECT_LT (pixelAt (canvas, 318, 169)[0], 0.01f);
}

} // namespace
} // namespace vek::visual::v1::test
