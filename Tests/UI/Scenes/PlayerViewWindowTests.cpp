/*
 * Puts views on the desktop and judges them by screenshots, with the message loop running between
 * the steps. One test follows a scene, its caption and a transition on the GPU. The other two
 * force processor drawing, once through a device that cannot be built and once through a context
 * that draws no frame. Most waits are for a state with a deadline, because rendering and the
 * view's timer run at their own pace. A warm-up view runs before the tests, so the slow first
 * context does not count against the three-second limit.
 */
#include "WindowTestSupport.h"
#include "Source/UI/Scenes/PlayerView.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/UI/Scenes/ViewTestScenes.h"
#include "Visual/Engine/Analysis/FeatureHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace vek::visual::v1
{
namespace
{
using tavelin::test::pumpUntil;
using tavelin::test::pumpFor;
using tavelin::test::screenshot;

struct Luminance
{
    // Both on a scale from 0 for black to 1 for white, which is why the tests write their limits
    // as fractions of 255.
    double mean = 0.0, deviation = 0.0;
};

// The area should lie inside the image: getPixelAt answers transparent black outside it, which
// would count as dark picture.
Luminance luminanceOf (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0, squares = 0.0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The weights add up to 1, so white gives 1. They are applied to the stored values
            // without undoing the gamma curve, which is enough to tell a picture from a flat area.
            const double l = (0.2126 * c.getRed() + 0.7152 * c.getGreen() + 0.0722 * c.getBlue()) / 255.0;
            sum += l;
            squares += l * l;
            ++n;
        }
    const double mean = sum / std::max (n, 1);
    // Mean of squares minus square of the mean: half black and half white gives 0.5 - 0.25, so a
    // deviation of 0.5. Rounding can push a flat area just below zero, and the inner maximum keeps
    // the root from giving NaN. An empty area yields 0 for both values.
    return { mean, std::sqrt (std::max (0.0, squares / std::max (n, 1) - mean * mean)) };
}

// pixels close to the caption's title colour
int titlePixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Wide margins, since the text is blended with the scene behind it. White still does
            // not count, as its blue of 255 is too far from 154.
            n += c.getRed() > 200 && std::abs (c.getGreen() - 213) < 40 && std::abs (c.getBlue() - 154) < 50;
        }
    return n;
}

std::shared_ptr<const CapabilityProfile> fullProfile()
{
    return std::make_shared<const CapabilityProfile> (CapabilityProfile::full());
}

// A view whose context is attached but never renders.
struct StarvedView : VisualView
{
    using VisualView::VisualView;
    // Once the base destructor runs, the object is no longer a StarvedView and a late render call
    // would reach the base's own renderOpenGL.
    ~StarvedView() override { setPictureOn (false); } // the render thread stops before this class goes
    void renderOpenGL() override {}
};

// The default lookup without glFinish.
void* withoutFinish (void*, const char* name)
{
    // Every other name resolves as usual, so this one function is all that building the device can
    // fail on.
    if (juce::String (name) == "glFinish")
        return nullptr;
    return render::defaultGlProc (nullptr, name);
}

// Puts the component on screen; answers the time just before it became visible.
double show (juce::Component& c, int w, int h)
{
    // Each axis is decided alone: 640 x 360 opens at 40, 40, while 1920 x 1080 opens at 0, 0 so
    // that it fits a screen of that size.
    c.setBounds (w >= 1920 ? 0 : 40, h >= 1080 ? 0 : 40, w, h);
    c.addToDesktop (0);
    // Read before setVisible, so whatever that call starts falls inside the time measured from
    // here.
    const double shownAt = juce::Time::getMillisecondCounterHiRes();
    c.setVisible (true);
    c.toFront (false);
    return shownAt;
}

// The first OpenGL context of the process (llvmpipe starting, programs compiled under the sanitizers) may take
// longer than the 3 s watchdog: one view draws a few frames before the tests.
class FirstContextWarmUp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        FeatureHub hub;
        PlayerView view (&hub, test::patternRegistry(), {});
        view.setScene ("bands", SceneTransition { 0 });
        show (view, 320, 180);
        pumpUntil ([&] { return view.visualView().lastGpuFrameTime() > 0.0; }, 30000);
        const double first = view.visualView().lastGpuFrameTime();
        // Waits for a second, later frame. Neither wait is checked, so a slow machine goes on to
        // the tests, which report their own failures.
        pumpUntil ([&] { return view.visualView().lastGpuFrameTime() > first; }, 10000);
    }
};

// Registered while globals are initialised, before any test runs. GoogleTest owns the object from
// then on and deletes it.
[[maybe_unused]] auto* const warmUp = ::testing::AddGlobalTestEnvironment (new FirstContextWarmUp);
} // namespace

TEST (PlayerViewWindow, ShowsTheSceneWithItsCaptionAndAGlassTransition)
{
    FeatureHub hub;
    PlayerView view (&hub, test::patternRegistry(), {});
    view.setScene ("bands", SceneTransition { 0 });
    show (view, 640, 360);
    view.setCaption ("Night Drive", "The Test Band");
    pumpFor (3000);

    ASSERT_TRUE (view.visualView().isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderGpu) << view.surface().statusText();
    EXPECT_EQ (view.surface().scenes().current, "bands");
    const auto shot = screenshot (view, "player_view_scene");
    ASSERT_TRUE (shot.isValid());
    ASSERT_EQ (shot.getWidth(), 640);
    // Only the rows above the caption, so its text cannot supply the contrast that the scene
    // should show.
    const auto scene = luminanceOf (shot, { 0, 0, 640, 200 });
    // A window of a single colour has a deviation of 0, so this fails when nothing was drawn.
    EXPECT_GT (scene.deviation, 5.0 / 255.0) << "mean " << scene.mean;
    // the caption card sits centred above the lower sixth
    EXPECT_GT (titlePixels (shot, { 120, 200, 400, 110 }), 30);

    SceneTransition glass;
    glass.style = 9;
    // Long enough for a capture: at progress 0.3 about 1.2 s have passed and 2.8 s remain.
    glass.seconds = 4.0f;
    view.setScene ("rings", glass);
    ASSERT_TRUE (pumpUntil ([&] { return view.surface().scenes().transitionActive
                                         && view.surface().scenes().progress >= 0.3f; },
                            30000));
    // The state is read on both sides of the screenshot. If the transition is still active
    // afterwards, the whole capture fell inside it.
    const auto during = view.surface().scenes();
    const auto mid = screenshot (view, "player_view_glass_midway");
    const auto after = view.surface().scenes();
    EXPECT_EQ (during.style, 9);
    EXPECT_EQ (during.incoming, "rings");
    EXPECT_TRUE (after.transitionActive) << "the capture was taken mid-way";
    ASSERT_TRUE (mid.isValid());
    EXPECT_GT (luminanceOf (mid, { 0, 0, 640, 360 }).deviation, 5.0 / 255.0);

    ASSERT_TRUE (pumpUntil ([&] { return ! view.surface().scenes().transitionActive; }, 30000));
    EXPECT_EQ (view.surface().scenes().current, "rings");
    screenshot (view, "player_view_second_scene");
}

TEST (PlayerViewWindow, ADeviceWithoutGlFinishFallsBackToTheProcessor)
{
    FeatureHub hub;
    VisualView view (&hub, test::patternRegistry(), {});
    view.surface().setCapabilities (fullProfile());
    view.setGlLoader (&withoutFinish, nullptr);
    show (view, 1920, 1080);
    // Nothing is called by hand here: the renderer meets the missing function and the view
    // switches over while messages are pumped.
    ASSERT_TRUE (pumpUntil ([&] { return view.isProcessorDrawing(); }, 10000));
    EXPECT_FALSE (view.isGlAttached());
    EXPECT_EQ (view.surface().renderMode(), renderProcessor);
    // Gives the view time to pass the status on and to paint its first processor picture before
    // both are read.
    pumpFor (300);
    EXPECT_EQ (view.surface().statusCode(), statusNoDevice);
    EXPECT_NE (view.surface().statusText().find ("glFinish"), std::string::npos) << view.surface().statusText();

    // the 1920-wide view draws a 640 x 360 canvas stretched over it
    EXPECT_EQ (view.cpuCanvas().width(), 640);
    EXPECT_EQ (view.cpuCanvas().height(), 360);
    const auto shot = screenshot (view, "visual_view_processor_1920");
    ASSERT_TRUE (shot.isValid());
    // The same two points as in the test without a window, x 120 on a bright stripe and x 360 in a
    // dark gap.
    EXPECT_GT (shot.getPixelAt (1920 / 16, 540).getRed(), 150);
    EXPECT_LT (shot.getPixelAt (3 * 1920 / 16, 540).getRed(), 40);
}

TEST (PlayerViewWindow, AContextThatNeverRendersFallsBackAfterThreeSeconds)
{
    FeatureHub hub;
    StarvedView view (&hub, test::patternRegistry(), {});
    view.surface().setCapabilities (fullProfile());
    // the failure is stamped by a watcher thread: detaching the context afterwards takes a while of its own
    std::atomic<double> failedAt { 0.0 };
    // Tells the watcher to stop even if the failure never shows up; without it the join below
    // could wait for ever.
    std::atomic<bool> watching { true };
    std::thread watcher ([&] {
        // Ends at the first sighting, so the stamp is not overwritten by later rounds.
        while (watching && failedAt.load() == 0.0)
        {
            if (view.surface().statusCode() == statusNoFrames)
                failedAt = juce::Time::getMillisecondCounterHiRes();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    // The watcher is already running when the view appears, so it cannot miss the change of
    // status.
    const double shownAt = show (view, 320, 180);
    const bool fellBack = pumpUntil ([&] { return view.isProcessorDrawing(); }, 8000);
    watching = false;
    // Joined before the assert, because an assert returns from the test, and destroying a thread
    // that is still joinable ends the whole process. It also keeps the watcher from using the view
    // after its destruction.
    watcher.join();
    ASSERT_TRUE (fellBack);
    const double after = failedAt.load() - shownAt;
    // If the watcher never saw the failure, failedAt is still 0 and the difference is negative, so
    // this check fails as it should.
    EXPECT_GE (after, 3000.0);
    // Half a second of slack for the check that notices the missing frames and for a busy machine.
    EXPECT_LE (after, 3500.0);
    view.surface().poll();
    EXPECT_EQ (view.surface().statusCode(), statusNoFrames);
    EXPECT_EQ (view.surface().statusText(), "no GPU frame within 3 s");
    pumpFor (300);
    const auto shot = screenshot (view, "visual_view_no_gpu_frame");
    ASSERT_TRUE (shot.isValid());
    // 20 is a sixteenth of 320, so this is the same bright stripe as in the 1920-wide view.
    EXPECT_GT (shot.getPixelAt (20, 90).getRed(), 150) << "the processor picture";
}

} // namespace vek::visual::v1
