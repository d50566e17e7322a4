/*
 * Exercises the player view and the visual view inside it without putting them on the desktop.
 * Tests stand in for the running program: they call surface update with a growing time, then
 * stepScenes or timerCallback by hand, so each result belongs to a known frame or tick. Caption
 * and cover drawing are checked first as plain functions and then through a view, to see what
 * reaches the engine. The later tests cover the timer's rate, the claim on a hub channel, and the
 * move from GPU to processor drawing and back.
 */
#include "Source/UI/Scenes/PlayerView.h"
#include "Tests/Support/GlTestContext.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Scenes/ViewTestScenes.h"
#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/FeatureHub.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vek::visual::v1
{
namespace
{
// Records the engine object's setters in the order a new player view calls them.
struct EngineSpy
{
    // Compared as a whole list, so a missing, repeated or reordered setter fails the test, not
    // just a wrong value.
    std::vector<std::string> calls;
    std::shared_ptr<const CapabilityProfile> profile;
    std::string palette, scene;
    // Starts as the opposite of what the test expects, so only a real call can make the check
    // pass. The zero transition below serves the same end.
    bool follow = false;
    SceneTransition transition { 0, 0.0f };

    void setCapabilities (std::shared_ptr<const CapabilityProfile> p)
    {
        calls.push_back ("capabilities");
        profile = std::move (p);
    }
    // Accepts whatever key it is given: the spy shows what was asked for, not whether a catalogue
    // knows it.
    bool setPalette (std::string_view key)
    {
        calls.push_back ("palette");
        palette = key;
        return true;
    }
    void setFollowScenePalette (bool on)
    {
        calls.push_back ("follow");
        follow = on;
    }
    void setScene (std::string_view key, const SceneTransition& t)
    {
        calls.push_back ("scene");
        // Copied into a string of its own, because a string_view may point at characters that are
        // gone once the call returns.
        scene = key;
        transition = t;
    }
};

// The callers pass opaque colours, so every pixel ends with alpha 255 and the cover test can
// compare reduced pixels with the source exactly.
juce::Image filledImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    return image;
}

// A view whose engine object asks for a chosen frame rate.
struct RateView : VisualView
{
    using VisualView::VisualView;
    // Read when the test calls timerCallback, so a change to wanted shows in the timer only after
    // the next callback.
    int wantedFrameRate() const override { return wanted; }
    int wanted = 60;
};

// the test scenes are outside the engine's starting profile
void allowEveryScene (VisualView& view)
{
    view.surface().setCapabilities (std::make_shared<const CapabilityProfile> (CapabilityProfile::full()));
}

// Update comes before stepScenes, as in the longer frame loop further down. The step is a fixed
// 1/60 s while t is the caller's own clock, so the two need not agree.
void oneCpuFrame (VisualSurface& s, double t)
{
    s.update (1.0f / 60.0f, t);
    s.stepScenes (nullptr, 1.0f / 60.0f);
}
} // namespace

TEST (PlayerView, ConstructionRequestsTheStartingScene)
{
    EngineSpy spy;
    applyPlayerViewDefaults (spy);
    EXPECT_EQ (spy.calls, (std::vector<std::string> { "capabilities", "palette", "follow", "scene" }));
    ASSERT_NE (spy.profile, nullptr);
    // The limits are compared with a freshly made full profile instead of literal numbers, so
    // changing that profile does not break this test.
    const auto full = CapabilityProfile::full();
    EXPECT_TRUE (spy.profile->allScenes);
    EXPECT_TRUE (spy.profile->allCollections);
    EXPECT_EQ (spy.profile->maxWidth, full.maxWidth);
    EXPECT_EQ (spy.profile->maxFps, full.maxFps);
    EXPECT_EQ (spy.profile->transitionStyles, full.transitionStyles);
    EXPECT_EQ (spy.palette, "black_gold");
    EXPECT_TRUE (spy.follow);
    EXPECT_EQ (spy.scene, "galaxy");
    EXPECT_EQ (spy.transition.style, 1);
    EXPECT_FLOAT_EQ (spy.transition.seconds, 0.8f);
    EXPECT_FLOAT_EQ (spy.transition.impactX, 0.5f);
    EXPECT_FLOAT_EQ (spy.transition.impactY, 0.55f);
    EXPECT_FLOAT_EQ (spy.transition.density, 1.0f);
    EXPECT_FLOAT_EQ (spy.transition.crack, 0.15f);
    EXPECT_FLOAT_EQ (spy.transition.flash, 1.0f);

    // the real view: the built-in catalogue in a private registry, galaxy requested, scene palettes followed
    FeatureHub hub;
    PlayerView view (&hub, nullptr, {});
    EXPECT_EQ (view.currentSceneKey(), "galaxy");
    EXPECT_TRUE (view.surface().looks().followScenePalette);
    EXPECT_TRUE (view.isTimerRunning());
    // 50 ms is the pace the event ring test copies by calling timerCallback after every 12 frames
    // at 240 fps.
    EXPECT_EQ (view.getTimerInterval(), 50);
    EXPECT_TRUE (view.visualView().isVisible());
    EXPECT_EQ (view.visualView().getParentComponent(), &view);
    view.setBounds (0, 0, 300, 200);
    // Child bounds are relative to the parent, so filling the player view means starting at 0, 0.
    EXPECT_EQ (view.visualView().getBounds(), juce::Rectangle<int> (0, 0, 300, 200));
}

TEST (PlayerView, CaptionLayout)
{
    auto style = CaptionStyle::standard();
    const float scale = 1.0f;
    // 18 characters 20 times over, 360 in all, too long for the 400-unit view even at the reduced
    // font size.
    const juce::String longTitle = juce::String::repeatedString ("A very long title ", 20);

    // much wider than the view: fonts at 60 %, exactly maxWidth wide, the framework's ellipsis
    const auto wide = drawCaption (style, longTitle, "Artist", 400.0f, scale);
    // Nine tenths of the view's width: 400 * 0.9 = 360.
    EXPECT_FLOAT_EQ (wide.maxWidth, 360.0f);
    EXPECT_EQ (wide.image.getWidth(), 360);
    EXPECT_NEAR (wide.titleHeight, 30.0f * 0.6f, 0.01f);
    EXPECT_NEAR (wide.subtitleHeight, 18.0f * 0.6f, 0.01f);
    EXPECT_TRUE (wide.titleShown.endsWith ("...")) << wide.titleShown;
    EXPECT_EQ (wide.subtitleShown, "Artist");

    // short: just the text plus 24 units, at full size, and never cut
    const auto narrow = drawCaption (style, "Hi", "", 1600.0f, scale);
    const auto titleFont = style.titleFont.withHeight (30.0f);
    // The width goes to the next whole pixel above, even from a whole number: a text 20.4 wide
    // gives 44.4 and then 45, and a text exactly 20 wide also gives 45.
    EXPECT_EQ (narrow.image.getWidth(), (int) std::floor (titleFont.getStringWidthFloat ("Hi") + 24.0f) + 1);
    EXPECT_FLOAT_EQ (narrow.titleHeight, 30.0f);
    EXPECT_EQ (narrow.titleShown, "Hi");
    // Narrow letters, wide letters and a single letter: if the picture came out a fraction too
    // narrow for its own text, the ellipsis would replace the end of one of these.
    for (const char* title : { "Night Drive", "Wide Wanderers", "Ill", "WWWWWWWW", "A" })
        EXPECT_EQ (drawCaption (style, title, "The Test Band", 640.0f, scale).titleShown, title);

    // an empty subtitle keeps its band
    EXPECT_EQ (narrow.image.getHeight(), (int) std::lround (48.0f * 1.3f));
    // 62 * 30 / 48 is 38.75, so the title takes 39 of the 62 rows (48 * 1.3 = 62.4) and 23 remain
    // for the subtitle.
    EXPECT_EQ (narrow.titleBand, (int) std::lround (62.0f * 30.0f / 48.0f));

    // the display scale multiplies every length; a tiny view still allows 64 pixels
    const auto doubled = drawCaption (style, "Hi", "", 1600.0f, 2.0f);
    EXPECT_FLOAT_EQ (doubled.titleHeight, 60.0f);
    // 124.8 rounds to 125, not twice the 62 rows at scale 1: the length is scaled first and
    // rounded last.
    EXPECT_EQ (doubled.image.getHeight(), (int) std::lround (96.0f * 1.3f));
    // Nine tenths of 10 would be 9, so here the lower limit decides.
    EXPECT_FLOAT_EQ (drawCaption (style, "Hi", "", 10.0f, 1.0f).maxWidth, 64.0f);

    // the title is drawn in its colour in the title band, the subtitle band below it stays clear
    bool titleSeen = false;
    for (int y = 0; y < narrow.titleBand; ++y)
        for (int x = 0; x < narrow.image.getWidth(); ++x)
        {
            const auto c = narrow.image.getPixelAt (x, y);
            // High alpha picks pixels the glyph covers almost fully, where the colour is close to
            // the style's own. The slack of 2 on green allows for rounding in 8-bit storage, and
            // one such pixel is enough.
            titleSeen |= c.getAlpha() > 200 && c.getRed() == 255 && std::abs (c.getGreen() - 213) <= 2;
        }
    EXPECT_TRUE (titleSeen);
    // Alpha must be exactly 0, so even a faint trace of the title reaching into this band fails.
    // The assert stops at the first bad pixel instead of reporting thousands.
    for (int y = narrow.titleBand; y < narrow.image.getHeight(); ++y)
        for (int x = 0; x < narrow.image.getWidth(); ++x)
            ASSERT_EQ (narrow.image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (PlayerView, CaptionPictureReachesTheEngineUnpremultiplied)
{
    FeatureHub hub;
    PlayerView view (&hub, test::patternRegistry(), {});
    view.setBounds (0, 0, 640, 360);
    view.setCaption ("Title", "Artist");
    const auto caption = view.lastCaption();
    ASSERT_NE (caption, nullptr);
    ASSERT_TRUE (caption->usable());
    // Drawn again from the same style, texts, width and scale, to know the size and the title band
    // that the view's own picture should have.
    const auto expected = drawCaption (view.style(), "Title", "Artist", 640.0f, 1.0f);
    EXPECT_EQ (caption->width, expected.image.getWidth());
    EXPECT_EQ (caption->height, expected.image.getHeight());

    // an edge pixel of a glyph is partly covered: its colour stays the title colour, not darkened by alpha
    bool edgeSeen = false;
    // Four bytes per pixel, red first and alpha last, with no padding between rows. So i / 4 /
    // width is the row: at width 100, byte 1200 is pixel 300 in row 3.
    for (size_t i = 0; i < caption->pixels.size(); i += 4)
    {
        const int a = caption->pixels[i + 3];
        // Only partly covered pixels can tell the two pixel formats apart, since at full alpha
        // both hold the same colour. The row limit keeps the subtitle out, which need not share
        // the title's colour.
        if (a > 20 && a < 200 && (int) i / 4 / caption->width < expected.titleBand)
        {
            edgeSeen = true;
            // The title's red is 255. Multiplied by an alpha of 128 it would arrive as 128, far
            // below the limit.
            EXPECT_GE (caption->pixels[i], 250) << "red of a half-covered title pixel";
        }
    }
    // Without this the loop would also pass on a picture that has no half-covered pixel at all.
    EXPECT_TRUE (edgeSeen);
}

TEST (PlayerView, CoverPictures)
{
    struct Case
    {
        const char* name;
        juce::Image cover;
        int width, height;
    };
    // Each side is limited to 64 on its own, so proportions are not kept: 1000 x 500 becomes 64 x
    // 64 and 20 x 300 becomes 20 x 64. A picture smaller than that is not enlarged.
    const Case cases[] = {
        { "large", filledImage (1000, 500, juce::Colour (200, 40, 30)), 64, 64 },
        { "small", filledImage (40, 30, juce::Colour (30, 60, 200)), 40, 30 },
        { "tall", filledImage (20, 300, juce::Colour (30, 200, 60)), 20, 64 },
    };
    for (const auto& c : cases)
    {
        const auto reduced = reduceCover (c.cover);
        EXPECT_EQ (reduced.width, c.width) << c.name;
        EXPECT_EQ (reduced.height, c.height) << c.name;
        // Has to stop the test on failure, because the centre pixel below is read by an index
        // worked out from the expected size.
        ASSERT_EQ (reduced.pixels.size(), (size_t) c.width * c.height * 4) << c.name;
        const auto centre = c.cover.getPixelAt (c.cover.getWidth() / 2, c.cover.getHeight() / 2);
        // Row times width plus column, times four bytes: for 64 x 64 that is (32 * 64 + 32) * 4 =
        // 8320.
        const auto* p = &reduced.pixels[((size_t) (c.height / 2) * c.width + c.width / 2) * 4];
        EXPECT_EQ ((int) p[0], centre.getRed()) << c.name;
        EXPECT_EQ ((int) p[1], centre.getGreen()) << c.name;
        EXPECT_EQ ((int) p[2], centre.getBlue()) << c.name;
        EXPECT_EQ ((int) p[3], 255) << c.name;
    }

    // what the scenes are coloured with after one frame: the primary colour of the frame's palette
    FeatureHub hub;
    PlayerView view (&hub, test::patternRegistry(), {});
    auto& surface = view.surface();
    // With no fade a new palette is complete in the next frame, so a single update is enough to
    // compare colours.
    surface.setPaletteFade (0.0f);
    double t = 0.0;
    // Each call runs one more frame before reading, so a cover set just before it has been taken
    // up. The time is captured by reference and keeps growing across calls.
    auto primary = [&] {
        t += 0.05;
        surface.update (0.05f, t);
        const auto& p = surface.frameContext().palette;
        return juce::Colour::fromFloatRGBA (p[6], p[7], p[8], 1.0f);
    };
    // The untinted colour, taken before any cover is set; the later checks compare against it.
    const auto plain = primary();
    const juce::Image red = filledImage (300, 300, juce::Colour (220, 30, 40));

    view.setCoverArt (red, 1.0f);
    EXPECT_GT (view.lastCoverColours().count, 0);
    EXPECT_NE (primary(), plain) << "tinted by the cover";

    // nothing to see: no swatches, the palette stays untinted
    view.setCoverArt (juce::Image (juce::Image::ARGB, 50, 50, true), 1.0f);
    // The picture is valid but fully transparent, which is a different case from the null image
    // further down.
    EXPECT_EQ (view.lastCoverColours().count, 0);
    EXPECT_EQ (primary(), plain);

    // no picture at all clears the colours
    view.setCoverArt (red, 1.0f);
    // The tint has to be back first, otherwise the equality after clearing would hold without
    // anything having been cleared.
    ASSERT_NE (primary(), plain);
    view.setCoverArt (juce::Image(), 1.0f);
    EXPECT_EQ (view.lastCoverColours().count, 0);
    EXPECT_EQ (primary(), plain);
}

TEST (VisualView, TimerRateFollowsThePreferredRate)
{
    struct Case
    {
        int preferred, rate, intervalMs;
    };
    // The wish is held between 1 and 240, and the interval is 1000 / rate cut to whole
    // milliseconds: 60 gives 16, 144 gives 6, and 500 becomes 240 and gives 4. Zero and negative
    // wishes both end at one tick a second.
    const Case cases[] = { { 0, 1, 1000 }, { 500, 240, 4 }, { 60, 60, 16 }, { 144, 144, 6 }, { -3, 1, 1000 } };
    FeatureHub hub;
    for (const auto& c : cases)
    {
        // A new view for each case, so that no case starts from the rate the previous one left
        // behind.
        RateView view (&hub, test::patternRegistry(), {});
        EXPECT_EQ (view.timerRate(), 30); // every view starts at 33 ms
        EXPECT_EQ (view.getTimerInterval(), 33);
        view.wanted = c.preferred;
        view.timerCallback();
        EXPECT_EQ (view.timerRate(), c.rate) << c.preferred;
        EXPECT_EQ (view.getTimerInterval(), c.intervalMs) << c.preferred;
    }
}

TEST (VisualView, PictureOffStopsTheTimerAndSaysSo)
{
    FeatureHub hub;
    VisualView view (&hub, test::patternRegistry(), {});
    view.setBounds (0, 0, 320, 180);
    ASSERT_TRUE (view.isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderGpu);

    view.setPictureOn (false);
    EXPECT_FALSE (view.isTimerRunning());
    EXPECT_EQ (view.timerRate(), 0);
    EXPECT_FALSE (view.isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderHidden);

    // Paints the component into an image, so the off state can be checked without a window.
    const auto shot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (3, 3), juce::Colour (5, 5, 5));
    EXPECT_EQ (shot.getPixelAt (316, 176), juce::Colour (5, 5, 5));
    int bright = 0, brightest = 0;
    // A 120 x 40 patch around the view's centre at 160, 90. Red alone will do, as white text on
    // grey has equal channels.
    for (int y = 70; y < 110; ++y)
        for (int x = 100; x < 220; ++x)
        {
            const int r = shot.getPixelAt (x, y).getRed();
            bright += r > 40;
            brightest = std::max (brightest, r);
        }
    EXPECT_GT (bright, 20) << "the text in the middle";
    // white at alpha 89 over (5, 5, 5): at most 5 + 250 * 89 / 255
    EXPECT_LE (brightest, 5 + 250 * 89 / 255 + 2);
    // In whole numbers 250 * 89 / 255 is 87, so the brightest pixel should be near 92. This lower
    // limit of 84 shows that at least one pixel is almost fully covered by a letter.
    EXPECT_GE (brightest, 5 + 250 * 89 / 255 - 8);

    shot.getPixelAt (0, 0);
    juce::PNGImageFormat png;
    auto file = juce::File (TAVELIN_SHOT_DIR).getChildFile ("visual_view_picture_off.png");
    // A FileOutputStream continues at the end of an existing file, so without the delete a second
    // run would append its picture after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (shot, out);

    // on again: the GPU is tried again
    view.setPictureOn (true);
    EXPECT_TRUE (view.isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderGpu);
    EXPECT_TRUE (view.isTimerRunning());
    EXPECT_EQ (view.timerRate(), 30);
}

TEST (VisualView, AViewWithoutAFreeChannelRunsWithoutAudio)
{
    FeatureHub hub;
    // Takes every channel and shows that they are handed out in rising order, so the view below
    // finds none left.
    for (int i = 0; i < FeatureHub::channelCount; ++i)
        ASSERT_EQ (hub.claimChannel (4), i);
    {
        VisualView view (&hub, test::patternRegistry(), {});
        allowEveryScene (view);
        EXPECT_EQ (view.channel(), -1);
        // Two frames with growing times are run before asking which scene is current, to show that
        // drawing goes on without a channel.
        oneCpuFrame (view.surface(), 0.02);
        oneCpuFrame (view.surface(), 0.04);
        EXPECT_EQ (view.surface().scenes().current, "bands");
    }
    // a view that did claim gives its channel back
    hub.releaseChannel (2);
    {
        // Channel 2 is the only free one at this point, so the view can get no other.
        VisualView view (&hub, test::patternRegistry(), {});
        EXPECT_EQ (view.channel(), 2);
    }
    // The view above went out of scope at the brace, and its channel can be claimed again only
    // because its destruction released it.
    EXPECT_EQ (hub.claimChannel (4), 2);
}

TEST (VisualView, ADeviceThatCannotBeMadeMovesDrawingToTheProcessor)
{
    // the renderer callbacks run here on the message thread: no window is needed to see the fallback
    FeatureHub hub;
    VisualView view (&hub, test::patternRegistry(), {});
    allowEveryScene (view);
    view.setBounds (0, 0, 1920, 1080);
    // Every function lookup fails, so no device can be built whatever driver the machine has.
    view.setGlLoader ([] (void*, const char*) -> void* { return nullptr; }, nullptr);
    // Leaves a request behind that the timerCallback below carries out by detaching the context
    // and starting processor drawing.
    view.newOpenGLContextCreated();
    EXPECT_TRUE (view.isFallbackRequested());
    view.timerCallback();
    EXPECT_FALSE (view.isGlAttached());
    EXPECT_TRUE (view.isProcessorDrawing());
    EXPECT_EQ (view.surface().renderMode(), renderProcessor);
    // Brings the surface's status up to date before its code and text are read.
    view.surface().poll();
    EXPECT_EQ (view.surface().statusCode(), statusNoDevice);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the word.
    EXPECT_EQ (view.surface().statusText().rfind ("contextUnavailable", 0), 0u) << view.surface().statusText();

    // 1920 wide: a 640-wide canvas a third as high, stretched over the whole view
    const auto shot = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (view.cpuCanvas().width(), 640);
    EXPECT_EQ (view.cpuCanvas().height(), 360);
    // Sampled at x 120 and 360, half way down. On the 640-wide canvas these are x 40 and 120, so
    // the limits are loose enough for the stretching.
    const auto stripe = shot.getPixelAt (1920 / 16, 540), gap = shot.getPixelAt (3 * 1920 / 16, 540);
    EXPECT_GT (stripe.getRed(), 150) << "the first stripe";
    EXPECT_LT (gap.getRed(), 40) << "the dark gap beside it";

    // switching the picture off and on tries the GPU again
    view.setPictureOn (false);
    view.setPictureOn (true);
    EXPECT_FALSE (view.isProcessorDrawing());
    // Says that the context is attached again, not that a device works: the loader is still the
    // failing one, and no renderer callback has run since.
    EXPECT_TRUE (view.isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderGpu);
}

TEST (VisualView, ProcessorRasterizersDrawTheirFramesBeforeTheSwap)
{
    struct Case
    {
        const char* description;
        bool software;
    };
    // The word Mesa alone must not decide, as the Intel line has it too and is drawn by hardware.
    // An empty description counts as hardware.
    const Case cases[] = {
        { "Mesa / llvmpipe (LLVM 15.0.6, 256 bits) / 4.5 (Core Profile) Mesa 22.3.6", true },
        { "Mesa / softpipe / 3.3 (Core Profile) Mesa 22.3.6", true },
        { "Mesa Project / Software Rasterizer / 2.1 Mesa 10.1.3", true },
        { "Intel / Mesa Intel(R) UHD Graphics 620 (KBL GT2) / 4.6 (Core Profile) Mesa 22.3.6", false },
        { "NVIDIA Corporation / NVIDIA GeForce RTX 3060/PCIe/SSE2 / 4.6.0 NVIDIA 535.104.05", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (drawsInsideSwap (c.description), c.software) << c.description;

    // and this machine's Mesa, as its device describes itself
    std::string error;
    // Declared before the device, so it is destroyed after it and the device can still release its
    // objects in a living context.
    auto context = tavelin::test::GlTestContext::create (tavelin::test::GlTestContext::Api::desktop33, error);
    ASSERT_NE (context, nullptr) << error;
    auto device = render::createGlDevice (render::glLoader(), nullptr, error);
    ASSERT_NE (device, nullptr) << error;
    // Holds only where desktop OpenGL is drawn by the processor; on a machine with a hardware
    // driver this line fails.
    EXPECT_TRUE (drawsInsideSwap (device->caps().description)) << device->caps().description;
}

TEST (PlayerView, TheTimerKeepsTheEventRingEmpty)
{
    // 10 s of clicks at 120 BPM through the hub, frames at 240 fps, the 50 ms timer every 12 frames
    const auto clicks = tavelin::test::fixture ("view_click120.f32", { "sox", "-R", "-n", "-r", "48000", "-c", "1",
        "-e", "floating-point", "-b", "32", "{out}", "synth", "0.015", "whitenoise", "fade", "q", "0.001", "0.015",
        "0.012", "pad", "0", "0.485", "repeat", "19", "highpass", "1500", "vol", "0.5" });
    // Each click is 0.015 s of noise padded with 0.485 s of silence, and 19 repeats make 20 clicks
    // in 10 s.
    const auto bytes = tavelin::test::readBytes (clicks);
    // At least nine seconds of 4-byte samples, so a missing or cut-off file ends the test here and
    // not in a puzzling tempo result.
    ASSERT_GT (bytes.getSize(), 48000u * 4u * 9u);
    // Points into bytes, which therefore has to stay alive for the whole loop.
    const auto* samples = static_cast<const float*> (bytes.getData());
    const int total = (int) (bytes.getSize() / sizeof (float));

    // as in the player: the played sound gives frames and the play position, the decoded sound the rhythm
    FeatureHub hub;
    AudioAnalyser played, decoded;
    played.prepare (48000.0);
    played.setHub (&hub, false);
    decoded.prepare (48000.0);
    decoded.setHub (&hub, true);
    PlayerView view (&hub, test::patternRegistry(), {});
    auto& surface = view.surface();
    ASSERT_TRUE (surface.attach());

    const float dt = 1.0f / 240.0f;
    int fed = 0;
    for (int frame = 0; frame < 2400; ++frame)
    {
        // 48000 / 240 is 200 samples a frame, and 2400 frames use up the 10 s. The minimum keeps a
        // slightly shorter file from being read past its end.
        const int upTo = std::min (total, (frame + 1) * 200);
        for (auto* analyser : { &decoded, &played })
        {
            // Both analysers get the same block and are told its first sample's position before
            // the push, so their results refer to one timeline.
            analyser->setPosition ((std::uint64_t) fed);
            analyser->push (samples + fed, nullptr, upTo - fed);
        }
        fed = upTo;
        // The time is multiplied out from the frame number, so rounding errors do not add up over
        // 2400 steps.
        surface.update (dt, (frame + 1) * (double) dt);
        surface.stepScenes (nullptr, dt);
        if (frame % 12 == 11)
            view.timerCallback();
    }
    view.timerCallback();
    surface.poll();
    surface.detach();

    EXPECT_EQ (surface.lostEvents(), 0u);
    // Shows that there were events to lose; without it the zero above could mean that none were
    // made. Ten seconds hold 20 beats, which leaves 8 for finding the tempo.
    EXPECT_GE (view.discardedEvents(), 12u) << "beats at 120 BPM once the tempo is found";
    EXPECT_TRUE (surface.stats().locked);
    SurfaceEvent left;
    EXPECT_FALSE (surface.popEvent (left));
}

} // namespace vek::visual::v1
