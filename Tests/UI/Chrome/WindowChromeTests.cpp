/*
 * Checks the window chrome's rules as plain functions of numbers and rectangles, without opening a
 * window. A mode is chosen first: 0 gives the mini player, 1 the window with header and columns, 2
 * the full screen with its stage bar. The mode and the width then decide how the layout cuts up an
 * area, which it takes by reference and leaves as the remainder. The fader's opacity and the
 * header's hit test are checked separately; the fader gets its time as an argument, so no test has
 * to wait.
 */
#include "Source/UI/Chrome/WindowChrome.h"
#include "Source/UI/Chrome/WindowControls.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

// Each limit is tested on both sides: 199 and 200 for the mode, 599 and 600 or 899 and 900 for the
// width class. The second argument of chromeMode overrides the first, and outside mode 1 the width
// class is 0 however wide the window is.
TEST (WindowChrome, ModesWidthClassesAndLimits)
{
    EXPECT_EQ (chromeMode (199, false), 0);
    EXPECT_EQ (chromeMode (200, false), 1);
    EXPECT_EQ (chromeMode (50, true), 2);
    EXPECT_EQ (chromeMode (2000, true), 2);

    EXPECT_EQ (widthClass (1, 900), 2);
    EXPECT_EQ (widthClass (1, 899), 1);
    EXPECT_EQ (widthClass (1, 600), 1);
    EXPECT_EQ (widthClass (1, 599), 0);
    EXPECT_EQ (widthClass (0, 1200), 0);
    EXPECT_EQ (widthClass (2, 1200), 0);

    const auto window = windowSizeLimits (true), mini = windowSizeLimits (false);
    EXPECT_EQ (std::vector<int> ({ window.minWidth, window.minHeight, window.maxWidth, window.maxHeight }),
               std::vector<int> ({ 360, 520, 10000, 10000 }));
    EXPECT_EQ (std::vector<int> ({ mini.minWidth, mini.minHeight, mini.maxWidth, mini.maxHeight }),
               std::vector<int> ({ 320, 96, 560, 140 }));
}

// The full height is 138 when tall and 82 otherwise. The fade is held to 0 to 1 and scales it, 82
// * 0.5 = 41, and the bar never takes more than half of the area: 200 allows 100, and 101 allows
// 50. An empty or negative area gives 0.
TEST (WindowChrome, StageBarSlidesWithTheFadeAndTakesAtMostHalf)
{
    struct Case
    {
        int area;
        bool tall;
        float fade;
        int expected;
    } cases[] = {
        { 1080, true, 1.0f, 138 }, { 1080, false, 1.0f, 82 }, { 1080, false, 0.5f, 41 }, { 1080, true, 0.0f, 0 },
        { 1080, true, 2.0f, 138 }, { 1080, true, -1.0f, 0 },  { 200, true, 1.0f, 100 },  { 101, true, 1.0f, 50 },
        { 0, true, 1.0f, 0 },      { -10, false, 1.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.area) + " " + juce::String ((int) c.tall) + " " + juce::String (c.fade));
        EXPECT_EQ (stageBarHeight (c.area, c.tall, c.fade), c.expected);
    }
}

// The header takes 44 px, then the columns are cut from the sides, and the content between them is
// split into scene, transport row and lower part. At 1000 px the left column is 28 %, 280, and the
// right one 26 %, 260. Their limits show at 2000 px, where 560 and 520 become 440 and 400, and at
// 900 px, where 252 and 234 both become 260. The right column needs its flag and at least 900 px.
TEST (WindowChrome, WindowModeLayout)
{
    // Between 600 and 899 px the single column takes 42 %, 294 of 700, but leaves the content at
    // least 360 px: at 610 px that allows only 250 instead of 256. At 1025 px the right column's
    // 266.5 becomes 266.
    struct Case
    {
        const char* name;
        // With the panel below, the scene takes 45 % of the content: 295 of 656, then 152 for the
        // transport row and 209 for the lower part. In a short content the transport row comes
        // first: of 300 px it keeps 152, the scene gets 148 and the lower part nothing. A content
        // of 150 px goes to the transport row whole.
        R area;
        bool panelBelow, rightColumn;
        // Parts without height still have a position and a width, such as { 280, 700, 460, 0 },
        // and are compared as such. A column that is left out is the default rectangle, with all
        // four values 0.
        R header, leftColumn, rightColumnRect, content, scene, transport, lower;
    } cases[] = {
        { "1000 x 700 with both columns",
          { 0, 0, 1000, 700 },
          false,
          true,
          { 0, 0, 1000, 44 },
          { 0, 44, 280, 656 },
          { 740, 44, 260, 656 },
          { 280, 44, 460, 656 },
          { 280, 44, 460, 504 },
          { 280, 548, 460, 152 },
          { 280, 700, 460, 0 } },
        { "1000 x 700 with the panel below",
          { 0, 0, 1000, 700 },
          true,
          false,
          { 0, 0, 1000, 44 },
          { 0, 44, 280, 656 },
          {},
          { 280, 44, 720, 656 },
          { 280, 44, 720, 295 },
          { 280, 339, 720, 152 },
          { 280, 491, 720, 209 } },
        { "offset area",
          { 10, 20, 1000, 700 },
          false,
          false,
          { 10, 20, 1000, 44 },
          { 10, 64, 280, 656 },
          {},
          { 290, 64, 720, 656 },
          { 290, 64, 720, 504 },
          { 290, 568, 720, 152 },
          { 290, 720, 720, 0 } },
        { "wide: the left column stops at 440",
          { 0, 0, 2000, 700 },
          false,
          true,
          { 0, 0, 2000, 44 },
          { 0, 44, 440, 656 },
          { 1600, 44, 400, 656 },
          { 440, 44, 1160, 656 },
          { 440, 44, 1160, 504 },
          { 440, 548, 1160, 152 },
          { 440, 700, 1160, 0 } },
        { "900: both columns at their least",
          { 0, 0, 900, 600 },
          false,
          true,
          { 0, 0, 900, 44 },
          { 0, 44, 260, 556 },
          { 640, 44, 260, 556 },
          { 260, 44, 380, 556 },
          { 260, 44, 380, 404 },
          { 260, 448, 380, 152 },
          { 260, 600, 380, 0 } },
        { "700: one column",
          { 0, 0, 700, 600 },
          false,
          true,
          { 0, 0, 700, 44 },
          { 0, 44, 294, 556 },
          {},
          { 294, 44, 406, 556 },
          { 294, 44, 406, 404 },
          { 294, 448, 406, 152 },
          { 294, 600, 406, 0 } },
        { "610",
          { 0, 0, 610, 600 },
          false,
          false,
          { 0, 0, 610, 44 },
          { 0, 44, 250, 556 },
          {},
          { 250, 44, 360, 556 },
          { 250, 44, 360, 404 },
          { 250, 448, 360, 152 },
          { 250, 600, 360, 0 } },
        { "620",
          { 0, 0, 620, 600 },
          false,
          false,
          { 0, 0, 620, 44 },
          { 0, 44, 260, 556 },
          {},
          { 260, 44, 360, 556 },
          { 260, 44, 360, 404 },
          { 260, 448, 360, 152 },
          { 260, 600, 360, 0 } },
        { "625: a half rounds to even",
          { 0, 0, 625, 600 },
          false,
          false,
          { 0, 0, 625, 44 },
          { 0, 44, 263, 556 },
          {},
          { 263, 44, 362, 556 },
          { 263, 44, 362, 404 },
          { 263, 448, 362, 152 },
          { 263, 600, 362, 0 } },
        { "1025: the right column's half rounds to even",
          { 0, 0, 1025, 600 },
          false,
          true,
          { 0, 0, 1025, 44 },
          { 0, 44, 287, 556 },
          { 759, 44, 266, 556 },
          { 287, 44, 472, 556 },
          { 287, 44, 472, 404 },
          { 287, 448, 472, 152 },
          { 287, 600, 472, 0 } },
        { "below 600: no column",
          { 0, 0, 599, 600 },
          false,
          true,
          { 0, 0, 599, 44 },
          {},
          {},
          { 0, 44, 599, 556 },
          { 0, 44, 599, 404 },
          { 0, 448, 599, 152 },
          { 0, 600, 599, 0 } },
        { "content 150 high: no scene",
          { 0, 0, 500, 194 },
          false,
          false,
          { 0, 0, 500, 44 },
          {},
          {},
          { 0, 44, 500, 150 },
          { 0, 44, 500, 0 },
          { 0, 44, 500, 150 },
          { 0, 194, 500, 0 } },
        { "panel below in a short column keeps the transport row",
          { 0, 0, 500, 344 },
          true,
          false,
          { 0, 0, 500, 44 },
          {},
          {},
          { 0, 44, 500, 300 },
          { 0, 44, 500, 148 },
          { 0, 192, 500, 152 },
          { 0, 344, 500, 0 } },
        { "shorter than the header",
          { 0, 0, 500, 30 },
          false,
          false,
          { 0, 0, 500, 30 },
          {},
          {},
          { 0, 30, 500, 0 },
          { 0, 30, 500, 0 },
          { 0, 30, 500, 0 },
          { 0, 30, 500, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The layout writes to the area it is given, so each case works on a copy and the table
        // stays as it is.
        auto area = c.area;
        const auto l = layoutWindowChrome (1, area, c.panelBelow, 0, c.rightColumn);
        EXPECT_EQ (l.header, c.header);
        EXPECT_EQ (l.leftColumn, c.leftColumn);
        EXPECT_EQ (l.rightColumn, c.rightColumnRect);
        EXPECT_EQ (l.content, c.content);
        EXPECT_EQ (l.scene, c.scene);
        EXPECT_EQ (l.transport, c.transport);
        EXPECT_EQ (l.lower, c.lower);
        EXPECT_EQ (area, c.lower) << "the area ends as the rest below the transport row";
        // The parts that belong to the other two modes have to stay empty.
        EXPECT_TRUE (l.miniPlayer.isEmpty() && l.stageBar.isEmpty());
    }
}

// In mode 0 the mini player gets the whole area, offset included, and the panel, stage bar and
// column arguments have no effect.
TEST (WindowChrome, MiniPlayerAndFullScreenLayouts)
{
    R area (5, 5, 360, 120);
    auto l = layoutWindowChrome (0, area, true, 80, true);
    EXPECT_EQ (l.miniPlayer, R (5, 5, 360, 120));
    EXPECT_TRUE (l.header.isEmpty() && l.scene.isEmpty() && l.transport.isEmpty() && l.content.isEmpty());

    struct Case
    {
        int stageBar;
        R stage, scene;
    } cases[] = {
        { 82, { 0, 518, 800, 82 }, { 0, 0, 800, 518 } },
        { 500, { 0, 300, 800, 300 }, { 0, 0, 800, 300 } },
        { -5, { 0, 600, 800, 0 }, { 0, 0, 800, 600 } },
    };
    // The stage bar sits at the bottom and the scene gets the rest. A height of 500 is cut to half
    // of the 600 px screen, and -5 counts as 0, so the scene's height never goes below 300 here.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stageBar);
        R screen (0, 0, 800, 600);
        l = layoutWindowChrome (2, screen, false, c.stageBar, true);
        EXPECT_EQ (l.stageBar, c.stage);
        EXPECT_EQ (l.scene, c.scene);
        EXPECT_EQ (screen, c.scene);
        EXPECT_TRUE (l.header.isEmpty() && l.transport.isEmpty() && l.leftColumn.isEmpty());
    }
}

// The arguments of update are the time in ms, whether the pointer moved, whether there was other
// activity, and whether to skip the animation. The fader must be reset first, as the three seconds
// count from there.
TEST (WindowChrome, FaderHidesThreeSecondsAfterTheLastActivity)
{
    ChromeFader fader;
    fader.reset (0.0);
    // The last tick of this loop is at 2970 ms, so the fader has to stay fully visible through all
    // of it.
    for (double t = 33.0; t < 3000.0; t += 33.0)
        ASSERT_EQ (fader.update (t, false, false, false), 1.0f) << t;
    EXPECT_TRUE (fader.visible);

    // At exactly 3000 ms the fade only starts: visible turns false and changeTime is set, but no
    // fade time has passed and the value is still 1. Half way through the 240 ms the eased
    // progress is 0.875, which leaves 0.125.
    EXPECT_FLOAT_EQ (fader.update (3000.0, false, false, false), 1.0f);
    EXPECT_FALSE (fader.visible);
    EXPECT_EQ (fader.changeTime, 3000.0);
    EXPECT_FLOAT_EQ (fader.update (3120.0, false, false, false), 0.125f);
    EXPECT_FLOAT_EQ (fader.update (3240.0, false, false, false), 0.0f);

    // on the 33 ms grid the fade starts at the first tick from 3000 ms on and ends 240 ms later
    ChromeFader grid;
    grid.reset (0.0);
    double t = 0.0;
    // The loop ends at the first tick that clears visible. 33 * 90 = 2970 is too early and 33 * 91
    // = 3003 is not, so the fade counts from 3003, not from 3000.
    while (grid.visible)
        grid.update (t += 33.0, false, false, false);
    EXPECT_EQ (grid.changeTime, 3003.0);
    EXPECT_GT (grid.update (3003.0 + 231.0, false, false, false), 0.0f);
    EXPECT_EQ (grid.update (3003.0 + 264.0, false, false, false), 0.0f);

    // a pointer move brings it back, eased in from where it was
    EXPECT_FLOAT_EQ (grid.update (4000.0, true, false, false), 0.0f);
    EXPECT_TRUE (grid.visible);
    EXPECT_FLOAT_EQ (grid.update (4120.0, false, false, false), 0.875f);
    EXPECT_EQ (grid.lastActivity, 4000.0);

    // other activity counts as well; without animation the value jumps
    ChromeFader instant;
    instant.reset (0.0);
    // 3500 ms have passed since the reset, so the first update already hides it. The activity at
    // 3600 restarts the count: 2999 ms later it is still shown, and at 6600 it is gone.
    EXPECT_EQ (instant.update (3500.0, false, false, true), 0.0f);
    EXPECT_EQ (instant.update (3600.0, false, true, true), 1.0f);
    EXPECT_EQ (instant.update (6599.0, false, false, true), 1.0f);
    EXPECT_EQ (instant.update (6600.0, false, false, true), 0.0f);
}

// The arguments are the elapsed time, the duration and whether to skip the animation. Skipping, or
// a duration of 0 or less, gives 1 at once, which also avoids a division by zero. Otherwise the
// share of the time is held to 0 to 1 and eased as a cubic: half way gives 1 - 0.5 * 0.5 * 0.5 =
// 0.875.
TEST (WindowChrome, EaseOutProgress)
{
    EXPECT_EQ (easeOutProgress (0.0, 240.0, true), 1.0f);
    EXPECT_EQ (easeOutProgress (5.0, 0.0, false), 1.0f);
    EXPECT_EQ (easeOutProgress (5.0, -1.0, false), 1.0f);
    EXPECT_EQ (easeOutProgress (240.0, 240.0, false), 1.0f);
    EXPECT_EQ (easeOutProgress (0.0, 240.0, false), 0.0f);
    EXPECT_EQ (easeOutProgress (-10.0, 240.0, false), 0.0f);
    EXPECT_FLOAT_EQ (easeOutProgress (120.0, 240.0, false), 0.875f);
}

// a 1000 x 700 window whose header holds the three 36 px window buttons, 2 px before the right edge
WindowHitMap headerMap (bool resizable)
{
    WindowHitMap m;
    m.width = 1000;
    m.height = 700;
    m.captionHeight = 44;
    m.minimiseButton = { 890, 0, 36, 44 };
    m.maximiseButton = { 926, 0, 36, 44 };
    m.closeButton = { 962, 0, 38, 44 }; // widened to the right edge, as the header reports it
    // These two rectangles lie inside the 44 px caption but must be reported as client, so that
    // they take clicks instead of moving the window.
    m.interactive = { { 742, 0, 36, 44 }, { 8, 9, 26, 26 } };
    m.resizable = resizable;
    return m;
}

// The sizing border wins over the header, but it is thinner over the close button: 1 px from the
// edge still sizes, while 3 px already closes. Below the header, 5 px from the right edge still
// sizes. Corners reach 14 px along an edge: 1000 - 14 = 986 is a corner and 985 is plain bottom
// edge.
TEST (WindowChrome, HitTestOfTheHeader)
{
    struct Case
    {
        const char* name;
        juce::Point<int> p;
        // When false, as for a maximised window, no sizing result is given. The edge pixels then
        // fall to whatever lies under them: caption, close button or client.
        bool resizable;
        WindowControl expected;
    } cases[] = {
        { "close, 3 px below the top", { 980, 3 }, true, WindowControl::close },
        { "close, 1 px below the top", { 980, 1 }, true, WindowControl::sizeTop },
        { "close, 1 px below the top within 2 px of the right", { 998, 1 }, true, WindowControl::sizeTopRight },
        { "close, 3 px from the right", { 996, 20 }, true, WindowControl::close },
        { "close, 1 px from the right", { 999, 20 }, true, WindowControl::sizeRight },
        { "top-left corner", { 13, 2 }, true, WindowControl::sizeTopLeft },
        { "the first pixel", { 0, 0 }, true, WindowControl::sizeTopLeft },
        { "bottom-left corner", { 5, 686 }, true, WindowControl::sizeBottomLeft },
        { "bottom-right corner", { 986, 699 }, true, WindowControl::sizeBottomRight },
        { "bottom edge past the corner", { 985, 699 }, true, WindowControl::sizeBottom },
        { "right edge below the header", { 995, 300 }, true, WindowControl::sizeRight },
        { "minimise", { 900, 20 }, true, WindowControl::minimise },
        { "maximise", { 940, 20 }, true, WindowControl::maximise },
        { "header button", { 750, 20 }, true, WindowControl::client },
        { "logo", { 20, 20 }, true, WindowControl::client },
        { "caption", { 400, 20 }, true, WindowControl::caption },
        { "below the caption", { 400, 44 }, true, WindowControl::client },
        { "maximised: top border is caption", { 400, 0 }, false, WindowControl::caption },
        { "maximised: the corner is the close button", { 999, 0 }, false, WindowControl::close },
        { "maximised: the right border is client", { 999, 300 }, false, WindowControl::client },
        { "maximised: the bottom corner is client", { 999, 699 }, false, WindowControl::client },
        { "outside", { 1000, 10 }, true, WindowControl::client },
        { "outside, negative", { -1, 10 }, true, WindowControl::client },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The map is built anew for each case, as only the resizable flag differs. Points just
        // outside, at x 1000 or -1, count as client.
        EXPECT_EQ (windowControlAt (headerMap (c.resizable), c.p), c.expected);
    }
}

} // namespace
