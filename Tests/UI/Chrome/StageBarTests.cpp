/*
 * Tests of the full-screen control bar: its geometry with and without the title block, its
 * buttons, its fading and the seeking on a track it draws and handles itself. As hooks write
 * button names and seek times into logs, a test feeds in positions and mouse events and reads the
 * logs, the bar's state or a painted picture. At a width of 800 the track runs from x 40 to 760,
 * and the seek and picture checks derive their numbers from that. A negative dragPosition stands
 * for no drag throughout.
 */
#include "ChromeTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Chrome/StageBar.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/UI/Cards/CardTestSupport.h"
#include "Tests/UI/Theme/ThemeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

class StageBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        test::resetTheme();
        bar.onPlayPause = [this] { calls.add ("play"); };
        bar.onPrevious = [this] { calls.add ("previous"); };
        bar.onNext = [this] { calls.add ("next"); };
        bar.onNextScene = [this] { calls.add ("scene"); };
        bar.onTitle = [this] { calls.add ("title"); };
        bar.onLeaveFullScreen = [this] { calls.add ("leave"); };
        bar.onSeek = [this] (double t) { seeks.push_back (t); };
        bar.setBounds (0, 0, 800, 138);
        // A new bar starts with its buttons hidden and paints neither knob nor time at fade 0, so
        // the tests need it faded in first.
        bar.setFade (1.0f);
    }
    void TearDown() override { setLanguage ("en"); }

    // The coordinates are relative to the bar, as it handles presses on the track itself instead
    // of using a slider child.
    void press (int x, int y) { bar.mouseDown (test::mouseEventAt (bar, x, y)); }
    void drag (int x, int y) { bar.mouseDrag (test::mouseEventAt (bar, x, y, true)); }
    void release (int x, int y) { bar.mouseUp (test::mouseEventAt (bar, x, y, true)); }

    StageBar bar;
    juce::StringArray calls;
    std::vector<double> seeks;
};

TEST_F (StageBarTest, MarginFollowsTheWidth)
{
    const struct
    {
        // The margin is 5 % of the width, at least 12, with halves rounded to the even number: 100
        // gives 5 and is raised to 12, 250 gives 12.5 and becomes 12, 270 gives 13.5 and becomes
        // 14.
        int width, margin;
    } cases[] = { { 100, 12 }, { 240, 12 }, { 250, 12 }, { 251, 13 }, { 270, 14 }, { 800, 40 }, { 1921, 96 } };
    for (const auto& c : cases)
    {
        bar.setSize (c.width, 138);
        EXPECT_EQ (bar.margin(), c.margin) << c.width;
        // The top at 64 belongs to the layout with the title, which is in force when setMode has
        // not been called.
        EXPECT_EQ (bar.barArea(), R (c.margin, 64, c.width - 2 * c.margin, 10)) << c.width;
    }
}

TEST_F (StageBarTest, ButtonsTextsAndTheTwoLayouts)
{
    const struct
    {
        IconButton* button;
        int icon, style;
        const char* text;
        int x;
    } expected[] = {
        { &bar.previousButton, 2, 0, "Previous track", 32 },
        { &bar.playButton, 0, 1, "Play / pause (Space)", 76 },
        { &bar.nextButton, 3, 0, "Next track", 120 },
        { &bar.nextSceneButton, 16, 0, "Next scene (S)", 636 },
        { &bar.titleButton, 27, 0, "Title on / off (I)", 680 },
        { &bar.leaveButton, 26, 0, "Leave full screen (Esc)", 724 },
    };
    EXPECT_EQ (bar.getTitle(), "Full screen (F)");
    EXPECT_EQ (bar.playButton.iconSize, 18.0f);
    const struct
    {
        bool title;
        int track, buttons, time;
    } modes[] = { { false, 12, 28, 18 }, { true, 68, 84, 74 } };
    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.title);
        bar.setMode (mode.title);
        EXPECT_EQ (bar.trackCentre(), mode.track);
        EXPECT_EQ (bar.barArea().getY() + 4, mode.track) << "the line runs through the 10 px bar";
        EXPECT_EQ (bar.timeArea(), R (184, mode.time, 140, 64));
        EXPECT_EQ (bar.timeArea().getCentreY(), mode.buttons + 22) << "the time sits in the button row";
        EXPECT_EQ (bar.titleButton.active, mode.title);
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.text);
            EXPECT_EQ (e.button->icon, e.icon);
            EXPECT_EQ (e.button->style, e.style);
            EXPECT_EQ (e.button->getTooltip(), e.text);
            EXPECT_EQ (e.button->getBounds(), R (e.x, mode.buttons, 44, 44));
        }
    }

    {
        setLanguage ("ru");
        bar.updateTexts();
        // Checked against translate() so the Russian wording may change; the next line makes sure
        // that the text was translated at all.
        EXPECT_EQ (bar.nextSceneButton.getTooltip(), translate ("Next scene (S)"));
        EXPECT_NE (bar.nextSceneButton.getTooltip(), "Next scene (S)");
        EXPECT_EQ (bar.getTitle(), translate ("Full screen (F)"));
    }

    // a narrow bar: the right group takes what the left leaves, nothing below zero
    bar.setSize (150, 138);
    // At width 150 the margin is 12, so the left group runs from 4 to 136 and the right one must
    // end at 146. That leaves 10 px, which go to the outermost button, while the title button
    // shrinks to 0.
    EXPECT_EQ (bar.nextButton.getRight(), 4 + 132);
    EXPECT_EQ (bar.leaveButton.getWidth(), 10);
    EXPECT_EQ (bar.titleButton.getWidth(), 0);
    for (auto* child : bar.getChildren())
        EXPECT_GE (child->getWidth(), 0);
}

TEST_F (StageBarTest, ButtonClicksCallTheirHooks)
{
    for (auto* b : { &bar.previousButton, &bar.playButton, &bar.nextButton, &bar.nextSceneButton, &bar.titleButton,
                     &bar.leaveButton })
        b->triggerClick();
    // The clicks are posted as messages, so the hooks run here and not in the loop above.
    test::pumpUntil ([&] { return calls.size() >= 6; }, 5000);
    EXPECT_EQ (calls.joinIntoString (","), "previous,play,next,scene,title,leave");
    bar.setPlaying (true);
    EXPECT_EQ (bar.playButton.icon, 1);
    bar.setPlaying (false);
    EXPECT_EQ (bar.playButton.icon, 0);

    StageBar bare; // no hooks: clicks do nothing
    bare.playButton.triggerClick();
    // Delivers the posted click while the bar still exists; otherwise its empty hook would never
    // be put to the test.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (StageBarTest, FadeClampsAndHidesTheButtonsAtZero)
{
    // At 0.001 the alpha rounds down to 0 in its 256 steps, yet the buttons are expected to be
    // visible: the fade value decides, not the alpha derived from it.
    const struct
    {
        float value, fade;
        bool buttons;
    } cases[] = { { -0.5f, 0.0f, false }, { 0.0f, 0.0f, false }, { 0.001f, 0.001f, true },
                  { 0.5f, 0.5f, true },   { 1.0f, 1.0f, true },   { 3.0f, 1.0f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        bar.setFade (c.value);
        EXPECT_FLOAT_EQ (bar.getFade(), c.fade);
        EXPECT_NEAR (bar.getAlpha(), c.fade, 1.0 / 255.0) << "the component's alpha, in 256 steps";
        for (auto* child : bar.getChildren())
            EXPECT_EQ (child->isVisible(), c.buttons);
    }
    StageBar fresh;
    for (auto* child : fresh.getChildren())
        EXPECT_FALSE (child->isVisible()) << "hidden until the first fade";
}

// A press inside the band starts a drag, moves update it wherever the pointer goes, and the
// release sends one seek.
TEST_F (StageBarTest, SeekingOnTheTrackBand)
{
    // 800 px: the track runs from 40 to 760; with the title the band is rows 58 to 79
    bar.setPosition (30.0, 200.0);
    struct Case
    {
        const char* name;
        int pressX, pressY, releaseX;
        // Seconds follow from (x - 40) / 720 * 200, so x 400 gives 100. Releases outside the track
        // are held to its ends, 0 and 200. An empty list means that the press must not start a
        // drag.
        std::vector<double> seeks;
    } cases[] = {
        { "released in the middle", 100, 60, 400, { 100.0 } },
        { "released left of the track", 400, 68, -50, { 0.0 } },
        { "released right of the track", 400, 68, 900, { 200.0 } },
        { "band's top row", 400, 58, 400, { 100.0 } },
        { "above the band", 400, 57, 400, {} },
        { "band's bottom row", 400, 79, 400, { 100.0 } },
        { "below the band", 400, 80, 400, {} },
        { "left edge inclusive", 40, 68, 40, { 0.0 } },
        { "right edge exclusive", 760, 68, 760, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        seeks.clear();
        press (c.pressX, c.pressY);
        drag (c.releaseX, c.pressY + 40); // the pointer may leave the band
        // The drag moves 40 px down, out of the band, and must still follow x: where a drag starts
        // is restricted, where it goes is not.
        if (! c.seeks.empty())
            EXPECT_DOUBLE_EQ (bar.dragPosition, bar.positionAt (c.releaseX));
        release (c.releaseX, c.pressY + 40);
        // The first release has already ended the drag, so this one finds nothing to send.
        release (c.releaseX, c.pressY + 40); // a second release sends nothing
        ASSERT_EQ (seeks.size(), c.seeks.size());
        if (! seeks.empty())
        {
            EXPECT_DOUBLE_EQ (seeks[0], c.seeks[0]);
            EXPECT_DOUBLE_EQ (bar.getPosition(), c.seeks[0]) << "the seek shows at once";
        }
        EXPECT_LT (bar.dragPosition, 0.0);
    }

    // Both the track and its band move up by 56 px, from row 58 to row 2.
    bar.setMode (false); // without the title the band is rows 2 to 23
    seeks.clear();
    press (400, 2);
    release (400, 2);
    EXPECT_EQ (seeks.size(), 1u);
}

// A drag needs a length to turn pixels into seconds, and a change of the live state drops a drag
// in progress.
TEST_F (StageBarTest, NoLengthOrALiveSwitchSendsNothing)
{
    bar.setPosition (0.0, 0.0);
    press (400, 68);
    EXPECT_LT (bar.dragPosition, 0.0) << "no length: no drag";
    release (400, 68);
    EXPECT_TRUE (seeks.empty());

    // Covers both directions. In the second round the press happens while live and still starts a
    // drag, as a length is known; it is the switch that cancels it, not the live state.
    for (const bool toLive : { true, false })
    {
        SCOPED_TRACE (toLive);
        bar.setLive (! toLive);
        bar.setPosition (50.0, 200.0);
        press (400, 68);
        ASSERT_GE (bar.dragPosition, 0.0);
        bar.setLive (toLive);
        EXPECT_LT (bar.dragPosition, 0.0);
        release (500, 68);
        // The log is not cleared between the rounds, so a seek from either one would show up here.
        EXPECT_TRUE (seeks.empty());
        bar.setPosition (60.0, 200.0);
    }

    // an unchanged live state keeps the drag
    bar.setLive (false);
    press (400, 68);
    bar.setLive (false);
    release (400, 68);
    EXPECT_EQ (seeks.size(), 1u);
}

// Position and length have the same tolerance: 0.02 is ignored, 0.03 is taken, measured from the
// last accepted values.
TEST_F (StageBarTest, SmallPositionChangesRepaintNothing)
{
    bar.setPosition (100.0, 200.0);
    test::RepaintRecorder repaints (bar);
    const struct
    {
        double position, length;
        bool repainted;
    } steps[] = { { 100.02, 200.0 }, { 100.0, 200.02 }, { 100.03, 200.0, true }, { 100.03, 200.05, true },
                  { 100.04, 200.05 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.position);
        repaints.clear();
        bar.setPosition (s.position, s.length);
        EXPECT_EQ (! repaints.areas().empty(), s.repainted);
    }
    // The last step offered 100.04 and was ignored, so the stored position is still that of the
    // last accepted one.
    EXPECT_DOUBLE_EQ (bar.getPosition(), 100.03);

    // hidden: stored without a repaint
    bar.setVisible (false);
    repaints.clear();
    // The position has to be kept even while hidden, so that the bar is up to date when it is
    // shown again.
    bar.setPosition (150.0, 200.0);
    EXPECT_TRUE (repaints.areas().empty());
    EXPECT_DOUBLE_EQ (bar.getPosition(), 150.0);
}

TEST_F (StageBarTest, FormatLineTakesAtMostAThird)
{
    // 800 px: the title block is 720 px wide, a third is 240
    const auto font = themeFont (13.0f, ThemeFont::regular).withExtraKerningFactor (0.02f);
    const struct
    {
        const char* line;
        // The width is the text's length rounded up plus 8 px, at most 240. An empty line
        // therefore still takes 8.
        int width;
    } cases[] = {
        { "", 8 },
        { "FLAC", (int) std::ceil (font.getStringWidthFloat ("FLAC")) + 8 },
        { "FLAC 24 bit 192 kHz stereo, 4608 kbit/s, with a very long note that goes on", 240 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        bar.setTrack ("Title", "Artist", c.line);
        EXPECT_EQ (bar.formatWidth(), c.width);
    }

    // the picture: the cut line ends at the block's right edge, the title stops 240 px before it
    bar.setTrack (juce::String::repeatedString ("Title ", 40), "Artist", cases[2].line);
    const auto picture = test::drawToImage (800, 138, [this] (juce::Graphics& g) { bar.paint (g); });
    int titleRight = 0, formatLeft = 800;
    for (int y = 8; y < 34; ++y)
        for (int x = 0; x < 800; ++x)
            if (picture.getPixelAt (x, y).getBrightness() > 0.7f)
                titleRight = std::max (titleRight, x);
    // The scan starts at x 500, so text further left in these rows does not count.
    for (int y = 40; y < 58; ++y)
        for (int x = 500; x < 800; ++x)
            if (picture.getPixelAt (x, y).getRed() > 0x60)
                formatLeft = std::min (formatLeft, x);
    EXPECT_LE (titleRight, 760 - 240);
    // Without this lower limit a title that is missing or cut far too early would pass as well;
    // its end must lie between 481 and 520.
    EXPECT_GT (titleRight, 760 - 240 - 40);
    EXPECT_LT (formatLeft, 760 - 240 + 40) << "the line is drawn whole from where its third starts, not shortened";
}

TEST_F (StageBarTest, TimeTextAndKnob)
{
    // below row 74 the bar's background is flat: the time compared with the text drawn alone on it
    const auto timeShown = [this] (const juce::String& text) {
        const auto picture = test::drawToImage (800, 138, [this] (juce::Graphics& g) { bar.paint (g); });
        const auto area = bar.timeArea();
        return test::areaLooksLike (picture, area, shownBackground(), [&] (juce::Graphics& g) {
            g.setColour (colourInkMuted);
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (themeFont (13.0f, ThemeFont::regular).withExtraKerningFactor (0.02f), text, 0, 0);
            glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) area.getX(), (float) area.getY(),
                                  (float) area.getWidth(), (float) area.getHeight(), juce::Justification::centredLeft);
            glyphs.draw (g);
        });
    };
    bar.setPosition (65.0, 200.0);
    EXPECT_TRUE (timeShown ("1:05 / 3:20"));
    // Proves that the comparison is fine enough to notice a single wrong digit.
    EXPECT_FALSE (timeShown ("1:06 / 3:20"));
    bar.setPosition (65.0, 0.0);
    EXPECT_TRUE (timeShown ("1:05 / -:--"));
    bar.setLive (true);
    EXPECT_TRUE (timeShown ("LIVE"));
    setLanguage ("ru");
    // The bar translates this text while painting, so it follows the language without a call to
    // updateTexts().
    EXPECT_TRUE (timeShown (translate ("LIVE")));
    setLanguage ("en");
    bar.setLive (false);

    // during a drag the knob and the time follow the pointer, not the owner
    bar.setPosition (20.0, 200.0);
    press (400, 68);
    bar.setPosition (150.0, 200.0);
    // x 400 stands for 100 s, shown as 1:40. The owner's 150 s would read 2:30 and put the knob at
    // x 580.
    EXPECT_TRUE (timeShown ("1:40 / 3:20"));
    const auto picture = test::drawToImage (800, 138, [this] (juce::Graphics& g) { bar.paint (g); });
    EXPECT_EQ (picture.getPixelAt (400, 68), shownAccent()) << "the knob under the pointer";
    release (400, 68);

    // at fade 0 no knob and no time
    bar.setFade (0.0f);
    const auto faded = test::drawToImage (800, 138, [this] (juce::Graphics& g) { bar.paint (g); });
    EXPECT_NE (faded.getPixelAt (400, 64), shownAccent());
    int ink = 0;
    for (int y = bar.timeArea().getY(); y < bar.timeArea().getBottom(); ++y)
        for (int x = bar.timeArea().getX(); x < bar.timeArea().getRight(); ++x)
            ink += faded.getPixelAt (x, y).getRed() > 0x60 ? 1 : 0;
    EXPECT_EQ (ink, 0) << "no time at fade 0";
}

} // namespace
