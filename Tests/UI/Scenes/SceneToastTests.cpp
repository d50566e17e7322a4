/*
 * Checks the size, place, fade and end of the short note shown over a window. The timed tests
 * don't wait: they read the start time the note recorded in show and hand later times to tick,
 * which sets the alpha and decides when the note ends. An anchor that is not on screen is enough
 * to test layout and timer, while the other tests put a real window on the desktop. Every show
 * starts the sequence anew, so start times have to be read again after it.
 */
#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Scenes/SceneToast.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tavelin
{
namespace
{
// A top-level window standing in for the main component.
struct Anchor : juce::Component
{
    // With false the anchor has bounds but no window, so it never counts as showing. With true it
    // becomes a desktop window without a title bar.
    explicit Anchor (bool onScreen)
    {
        setBounds (60, 60, 640, 400);
        if (onScreen)
        {
            platform::prepareWindowSystem(); // the test display may have no window manager
            addToDesktop (0);
            setVisible (true);
        }
    }
    ~Anchor() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::grey); }
};

// The wider of the two lines in their own fonts, rounded up to whole pixels. An empty second line
// measures 0, so the title then decides.
int contentWidth (const juce::String& title, const juce::String& text)
{
    return (int) std::ceil (std::max (themeFont (11.5f, ThemeFont::regular).getStringWidthFloat (text),
                                      themeFont (15.0f, ThemeFont::semiBold).getStringWidthFloat (title)));
}

TEST (SceneToast, ANoteIsCentredFourteenBelowTheAreaTopAndAsWideAsItsLongerLine)
{
    const juce::String longTitle = juce::String::repeatedString ("Scene name ", 20);
    struct Case
    {
        const char* name;
        juce::Rectangle<int> area;
        juce::String title, text;
        int width, height; // width -1: the content width + 36
    };
    const Case cases[] = {
        { "one line", { 0, 0, 600, 300 }, "Galaxy", {}, -1, 34 },
        { "two lines", { 20, 40, 600, 300 }, "Galaxy", "Space collection", -1, 50 },
        { "too long for the area", { 0, 0, 600, 300 }, longTitle, "x", 576, 50 },
        { "an area of 103 px", { 10, 0, 103, 300 }, longTitle, {}, 80, 34 },
        { "an area of 30 px", { 10, 0, 30, 300 }, longTitle, {}, 80, 34 },
        { "an odd area", { 0, 0, 601, 300 }, "Galaxy", {}, -1, 34 },
    };
    for (const auto& c : cases)
    {
        Anchor anchor (false);
        SceneToast toast;
        toast.show (anchor, c.area, c.title, c.text);
        const auto p = toast.placement();
        const int width = c.width >= 0 ? c.width : contentWidth (c.title, c.text) + 36;
        EXPECT_EQ (p.getWidth(), width) << c.name;
        EXPECT_EQ (p.getHeight(), c.height) << c.name;
        // Both halves are whole-number divisions, so the odd area counts 601 / 2 = 300. In the 30
        // px area the left edge is 10 + 15 - 40 = -15: the note stays centred and sticks out on
        // both sides.
        EXPECT_EQ (p.getX(), c.area.getX() + c.area.getWidth() / 2 - width / 2) << c.name;
        EXPECT_EQ (p.getY(), c.area.getY() + 14) << c.name;
        EXPECT_EQ (toast.getWidth(), width) << c.name;
    }
}

TEST (SceneToast, AlphaRisesHoldsAndFallsByNineteenHundredMilliseconds)
{
    struct Case
    {
        double ms;
        float alpha;
    };
    // The alpha rises over 120 ms, so 60 ms gives 0.5. It holds until 1500 and falls over 400 ms:
    // at 1600 it is 1 - 100 / 400 = 0.75, at 1800 it is 0.25. Times before the start and after the
    // end give 0.
    for (const auto& c : { Case { -5, 0 }, Case { 0, 0 }, Case { 60, 0.5f }, Case { 120, 1 }, Case { 900, 1 },
                           Case { 1499, 1 }, Case { 1600, 0.75f }, Case { 1800, 0.25f }, Case { 1900, 0 },
                           Case { 5000, 0 } })
        EXPECT_NEAR (SceneToast::alphaAt (c.ms), c.alpha, 1e-6) << c.ms << " ms";
}

TEST (SceneToast, ANoteForAHiddenAnchorNeverAppearsAndItsTimerEndsAtNineteenHundred)
{
    Anchor anchor (false);
    SceneToast toast;
    toast.show (anchor, anchor.getLocalBounds(), "Sleep timer", "Off");
    EXPECT_TRUE (toast.isShown());
    EXPECT_TRUE (toast.isTicking());
    EXPECT_FALSE (toast.isOnDesktop());

    const double start = toast.startedAt();
    // The last value is one millisecond before the end, so together with the tick at 1900 it pins
    // the limit itself.
    for (double ms : { 33.0, 500.0, 1899.0 })
    {
        toast.tick (start + ms);
        EXPECT_TRUE (toast.isTicking()) << ms;
        EXPECT_FALSE (toast.isOnDesktop()) << ms;
        EXPECT_FALSE (toast.isOnScreen()) << ms;
    }
    toast.tick (start + 1900.0);
    EXPECT_FALSE (toast.isTicking());
    EXPECT_FALSE (toast.isShown());
}

TEST (SceneToast, ANoteOverAShownAnchorIsATopWindowThatEndsItself)
{
    Anchor anchor (true);
    SceneToast toast;
    // The area is in the anchor's own coordinates; the screen position is worked out from the
    // anchor, as checked below.
    toast.show (anchor, { 0, 0, 640, 400 }, "Galaxy", {});
    ASSERT_TRUE (toast.isOnDesktop());
    EXPECT_TRUE (toast.isOnScreen());
    EXPECT_TRUE (toast.isAlwaysOnTop());
    EXPECT_FALSE (toast.getWantsKeyboardFocus());
    // The window is on the desktop before its first tick but still fully transparent, so it cannot
    // flash up at full strength.
    EXPECT_EQ (toast.getAlpha(), 0.0f);
    EXPECT_EQ (toast.getScreenBounds(), anchor.localAreaToGlobal (toast.placement()));

    const double start = toast.startedAt();
    toast.tick (start + 60.0);
    EXPECT_NEAR (toast.getAlpha(), 0.5f, 0.01f);
    toast.tick (start + 700.0);
    EXPECT_NEAR (toast.getAlpha(), 1.0f, 0.01f);
    // Ticks rarely land on 1900 exactly, so one that comes 50 ms late must end the note too.
    toast.tick (start + 1950.0);
    EXPECT_FALSE (toast.isOnDesktop());
    EXPECT_FALSE (toast.isTicking());

    // hide ends a note at once
    toast.show (anchor, { 0, 0, 640, 400 }, "Galaxy", {});
    ASSERT_TRUE (toast.isOnDesktop());
    toast.hide();
    EXPECT_FALSE (toast.isOnDesktop());
    EXPECT_FALSE (toast.isTicking());
}

TEST (SceneToast, DeletingOrHidingTheAnchorRemovesTheNoteAtTheNextTick)
{
    // In the first round the anchor no longer exists when the next tick comes, so the note has to
    // notice that without using it. In the second it exists but is not showing.
    for (bool deleteIt : { true, false })
    {
        SCOPED_TRACE (deleteIt ? "deleted" : "hidden");
        // Held by a pointer so that the test can delete it while the note is still up.
        auto anchor = std::make_unique<Anchor> (true);
        SceneToast toast;
        toast.show (*anchor, { 0, 0, 640, 400 }, "Galaxy", "Space");
        ASSERT_TRUE (toast.isOnDesktop());
        const double start = toast.startedAt();
        toast.tick (start + 200.0);
        EXPECT_TRUE (toast.isOnDesktop());

        if (deleteIt)
            anchor.reset();
        else
            anchor->setVisible (false);
        EXPECT_TRUE (toast.isOnDesktop()) << "only the tick looks";
        // Only 233 ms in, far from the 1900 ms end, so the note can only have gone because of the
        // anchor.
        toast.tick (start + 233.0);
        EXPECT_FALSE (toast.isOnDesktop());
        EXPECT_FALSE (toast.isOnScreen());
        EXPECT_FALSE (toast.isTicking());
        EXPECT_FALSE (toast.isShown());
    }
}

TEST (SceneToast, ASecondNoteDuringTheFadeOutStartsAgainFromAlphaZero)
{
    Anchor anchor (true);
    SceneToast toast;
    toast.show (anchor, { 0, 0, 640, 400 }, "First", {});
    const double first = toast.startedAt();
    // In the middle of the fall: 1 - 200 / 400 = 0.5.
    toast.tick (first + 1700.0);
    EXPECT_NEAR (toast.getAlpha(), 0.5f, 0.01f);

    toast.show (anchor, { 0, 0, 640, 400 }, "Second", "with a line");
    // The new note must not take over the 0.5 left by the first; it fades in from the beginning.
    EXPECT_EQ (toast.getAlpha(), 0.0f);
    EXPECT_EQ (toast.titleText(), "Second");
    EXPECT_EQ (toast.placement().getHeight(), 50);
    EXPECT_EQ (toast.getHeight(), 50);
    const double second = toast.startedAt();
    // Equality is allowed because both times may come from the same reading of the clock.
    EXPECT_GE (second, first);
    toast.tick (second + 60.0);
    EXPECT_NEAR (toast.getAlpha(), 0.5f, 0.01f);
    // 100 ms before the end of the second note, counted from its own start.
    toast.tick (second + 1800.0);
    EXPECT_TRUE (toast.isOnDesktop()) << "the second note runs its own 1900 ms";
}

} // namespace
} // namespace tavelin
