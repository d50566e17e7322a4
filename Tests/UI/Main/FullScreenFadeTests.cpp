/*
 * Steps the full-screen fade with times and mouse positions the tests supply, then reads back the
 * fade value, the pointer, the bar height and the caption in the scene. FadeRig enters full screen
 * and keeps that moment, so the tables hold milliseconds since entry. The fade carries state from
 * one step to the next, which is why steps run with rising times on one rig. Tests that need
 * another starting state use LayoutRig directly, and the last two leave the fade for volume steps
 * and background painting.
 */
#include "MainLayoutRig.h"

#include "Source/Platform/DesktopAnimations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace tavelin
{
namespace
{
using test::LayoutRig;

// The layout in full screen at nowMs; the fade steps run with the times the test gives.
struct FadeRig : LayoutRig
{
    // Bound to the base's layout, which exists before this member is initialised.
    FullScreenFade& fade = layout.fade;
    double start = 0.0;

    explicit FadeRig (bool reducedMotion = false)
    {
        // Has to be set before setFullScreen: reducedMotion already holds the answer after entry,
        // before any step. A fixed answer also keeps the tests independent of the machine's
        // desktop setting.
        fade.desktopReducedMotion = [reducedMotion] { return reducedMotion; };
        size (1280, 720);
        layout.setFullScreen (true);
        start = nowMs;
    }

    // one timer step at start + ms with the mouse where the rig has it
    float step (double ms, bool buttonHeld = false)
    {
        // Keeps the rig's clock equal to the time handed to the fade.
        nowMs = start + ms;
        fade.updateFullScreenChrome (nowMs, mouse, buttonHeld);
        return fade.fadeValue;
    }
};

TEST (FullScreenFade, FadesOutAfterThreeIdleSecondsWithCubicEase)
{
    FadeRig rig;
    ASSERT_EQ (rig.layout.layoutMode(), 2);
    // The rows build on each other. With t = (ms - 3000) / 240 the value is (1 - t)^3: 3120 gives
    // t = 0.5 and 0.125, 3240 gives 0, and 9000 shows that it stays there.
    const struct
    {
        double ms;
        float value;
        bool cursorHidden;
    } steps[] = {
        { 1000.0, 1.0f, false }, { 2999.0, 1.0f, false },
        { 3000.0, 1.0f, true }, // idle: the fade starts here, the pointer goes at once
        { 3060.0, 1.0f - (1.0f - 0.421875f), true }, // t = 0.25: 1 - (1 - 0.25)^3 of the way
        { 3120.0, 0.125f, true }, { 3240.0, 0.0f, true }, { 9000.0, 0.0f, true },
    };
    for (const auto& s : steps)
    {
        EXPECT_NEAR (rig.step (s.ms), s.value, 1.0e-5f) << s.ms;
        EXPECT_EQ (rig.fade.cursorHidden, s.cursorHidden) << s.ms;
        EXPECT_NEAR (rig.fade.stageFade, s.value, 1.0e-5f) << s.ms;
    }
    EXPECT_EQ (rig.stageBar.getHeight(), 0) << "the layout follows the fade";
    EXPECT_EQ (rig.sceneArea.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));

    // a mouse move brings it back over 240 ms
    rig.mouse = { 100, 100 };
    // The step that notices the move only starts the return, so the value is still 0 while the
    // pointer is already back.
    EXPECT_NEAR (rig.step (10000.0), 0.0f, 1.0e-5f);
    EXPECT_FALSE (rig.fade.cursorHidden);
    EXPECT_EQ (rig.sceneArea.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    // Halfway through the 240 ms the same ease runs upwards: 1 - 0.5^3 = 0.875.
    EXPECT_NEAR (rig.step (10120.0), 0.875f, 1.0e-5f);
    EXPECT_NEAR (rig.step (10240.0), 1.0f, 1.0e-5f);
    EXPECT_EQ (rig.stageBar.getHeight(), 138);
}

TEST (FullScreenFade, ReducedMotionJumps)
{
    FadeRig rig (true);
    EXPECT_TRUE (rig.fade.reducedMotion);
    // The normal fade still returns 1 at this step; with reduced motion the idle limit and the end
    // of the fade coincide.
    EXPECT_FLOAT_EQ (rig.step (3000.0), 0.0f);
    rig.mouse = { 50, 60 };
    EXPECT_FLOAT_EQ (rig.step (3033.0), 1.0f);
}

TEST (FullScreenFade, ReducedMotionComesFromTheDesktopWhenFullScreenStarts)
{
    for (const bool animations : { false, true })
    {
        platform::overrideDesktopAnimations (animations);
        LayoutRig rig;
        // With no hook the fade takes its answer from the desktop query, which the override above
        // feeds.
        rig.layout.fade.desktopReducedMotion = nullptr;
        rig.size (800, 600);
        rig.layout.setFullScreen (true);
        EXPECT_EQ (rig.layout.fade.reducedMotion, ! animations);
    }
    // The override outlives the rigs, so it is dropped here; otherwise the last value would carry
    // over into later tests.
    platform::overrideDesktopAnimations (std::nullopt);
}

TEST (FullScreenFade, ActivityKeepsTheBarShown)
{
    const struct
    {
        const char* name;
        // Prepares the rig once, before the first step; null leaves it as built.
        std::function<void (FadeRig&)> during;
        bool buttonHeld;
    } cases[] = {
        { "held button", nullptr, true },
        { "open stage-bar menu", [] (FadeRig& r) { r.fade.stageMenuOpen = [] { return true; }; }, false },
        { "pointer over the stage bar",
          [] (FadeRig& r) { r.mouse = r.stageBar.getScreenBounds().getCentre(); }, false },
        { "key press", nullptr, false },
    };
    for (const auto& c : cases)
    {
        FadeRig rig;
        if (c.during)
            c.during (rig);
        // Uses up the move itself, so that afterwards only the resting place of the pointer can
        // hold the bar.
        rig.step (1.0); // the pointer may have moved into place
        // Goes well past 3 s of idling plus 240 ms of fade, so a case that failed to count as
        // activity would reach 0.
        for (double ms = 1000.0; ms <= 8000.0; ms += 1000.0)
        {
            // Raised again before each step because a step clears it.
            if (juce::String (c.name) == "key press")
                rig.fade.wakeRequested = true;
            EXPECT_FLOAT_EQ (rig.step (ms, c.buttonHeld), 1.0f) << c.name << " " << ms;
        }
        EXPECT_FALSE (rig.fade.cursorHidden) << c.name;
        EXPECT_FALSE (rig.fade.wakeRequested) << c.name;
    }
}

TEST (FullScreenFade, TitleOverTheSceneWhileTheBarIsMostlyFaded)
{
    for (const bool fullScreenTitle : { true, false })
    {
        FadeRig rig;
        rig.settings.fullScreenTitle = fullScreenTitle;
        // The caption switches somewhere between the two middle rows: at 3030 the fade is 0.875^3
        // = 0.67 and the title is still off, at 3060 it is 0.42 and the title may show.
        const struct
        {
            double ms;
            bool title;
        } steps[] = { { 3000.0, false }, { 3030.0, false }, { 3060.0, fullScreenTitle }, { 3240.0, fullScreenTitle } };
        for (const auto& s : steps)
        {
            rig.step (s.ms);
            EXPECT_EQ (rig.fade.titleShownInScene(), s.title) << s.ms << " fade " << rig.fade.stageFade;
            EXPECT_EQ (rig.sceneArea.isCaptionShown(), s.title) << s.ms;
        }
        rig.mouse = { 1, 1 };
        // Starts the return; the next step, 240 ms later, completes it.
        rig.step (4000.0);
        rig.step (4240.0);
        EXPECT_FALSE (rig.sceneArea.isCaptionShown());
    }

    // outside full screen the setting titleOverScene decides
    LayoutRig rig;
    rig.size (800, 600);
    for (const bool over : { true, false })
    {
        rig.settings.titleOverScene = over;
        // No step runs after the setting changes, so the answer has to come from the settings at
        // the time of the call.
        EXPECT_EQ (rig.layout.fade.titleShownInScene(), over);
    }
}

TEST (FullScreenFade, NothingOutsideFullScreen)
{
    LayoutRig rig;
    rig.size (800, 600);
    // Both the late time and the new mouse position would matter in full screen; here neither may
    // touch the pointer or the fade.
    rig.layout.fade.updateFullScreenChrome (99999.0, { 3, 3 }, false);
    EXPECT_FALSE (rig.layout.fade.cursorHidden);
    EXPECT_FLOAT_EQ (rig.layout.fade.stageFade, 0.0f);
}

TEST (FullScreenFade, LeavingShowsThePointerAgain)
{
    FadeRig rig;
    // every component's own cursor comes back: the buttons' hand, the window buttons' arrow
    std::vector<std::pair<juce::Component*, juce::MouseCursor>> before;
    // A std::function rather than auto, because the lambda calls itself by name.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        before.emplace_back (&c, c.getMouseCursor());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (rig.header);
    collect (rig.stageBar);
    const auto hands = std::count_if (before.begin(), before.end(), [] (const auto& b) {
        return b.second == juce::MouseCursor (juce::MouseCursor::PointingHandCursor);
    });
    // Without some hand cursors the comparison below could pass even if every component were
    // simply reset to the arrow.
    ASSERT_GE (hands, 4);

    rig.step (5000.0);
    ASSERT_TRUE (rig.fade.cursorHidden);
    // A child is checked because hiding must also reach components that set a cursor of their own.
    EXPECT_EQ (rig.header.getChildComponent (0)->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
    // No step follows, so the call itself has to restore the cursors and the fade.
    rig.layout.setFullScreen (false);
    EXPECT_FALSE (rig.fade.cursorHidden);
    EXPECT_FLOAT_EQ (rig.fade.stageFade, 0.0f);
    EXPECT_EQ (rig.header.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    for (const auto& [component, cursor] : before)
        EXPECT_EQ (component->getMouseCursor(), cursor) << component->getName();

    // entering again shows the bar at once
    rig.layout.setFullScreen (true);
    EXPECT_FLOAT_EQ (rig.fade.stageFade, 1.0f);
    EXPECT_TRUE (rig.fade.chromeActive);
}

TEST (FullScreenFade, VolumeStep)
{
    // The sum is held within 0 to 1: 0.98 + 0.05 would be 1.03 and becomes 1, 0.02 - 0.05 would be
    // -0.03 and becomes 0.
    const struct
    {
        float volume, delta, result;
    } cases[] = { { 0.98f, 0.05f, 1.0f }, { 0.02f, -0.05f, 0.0f }, { 0.5f, 0.05f, 0.55f }, { 1.0f, -0.05f, 0.95f } };
    LayoutRig rig;
    std::vector<float> told;
    rig.transport.onVolume = [&] (float v) { told.push_back (v); };
    for (const auto& c : cases)
    {
        rig.settings.volume = c.volume;
        rig.layout.fade.changeVolume (c.delta);
        ASSERT_FALSE (told.empty());
        EXPECT_FLOAT_EQ (told.back(), c.result) << c.volume << " " << c.delta;
    }
    // One callback per change, including those that hit a limit.
    EXPECT_EQ (told.size(), std::size (cases));

    // without the transport bar's volume path nothing happens
    rig.transport.onVolume = nullptr;
    rig.settings.volume = 0.5f;
    rig.layout.fade.changeVolume (0.05f);
    EXPECT_FLOAT_EQ (rig.settings.volume, 0.5f);
}

TEST (FullScreenFade, BackgroundPaintsTheTransportGlassOnGlassSkins)
{
    test::SkinGuard guard;
    juce::Component transport;
    transport.setBounds (0, 100, 200, 100);
    // Paints a fresh image and returns one pixel inside the transport's lower half and one above
    // it.
    const auto paintedAt = [&] (Skin skin, bool visible)
    {
        setSkin (skin);
        applySkinNow();
        transport.setVisible (visible);
        juce::Image image (juce::Image::ARGB, 200, 200, true);
        {
            // The Graphics ends with this scope, so the drawing is finished before pixels are
            // read.
            juce::Graphics g (image);
            paintMainBackground (g, { 0, 0, 200, 200 }, transport);
        }
        return std::pair { image.getPixelAt (100, 150), image.getPixelAt (100, 30) };
    };
    // The hidden transport gives the reference, so the test needs no fixed colours.
    const auto [plainInside, plainEdge] = paintedAt (Skin::glass, false);
    const auto [glassInside, glassEdge] = paintedAt (Skin::glass, true);
    EXPECT_NE (glassInside, plainInside) << "the glass panel over the transport bar";
    EXPECT_EQ (glassEdge, plainEdge) << "the header area above stays as it was";
    const auto [classicHidden, e1] = paintedAt (Skin::classic, false);
    const auto [classicShown, e2] = paintedAt (Skin::classic, true);
    EXPECT_EQ (classicShown, classicHidden) << "no glass on classic";
}

} // namespace
} // namespace tavelin
