/*
 * Tests of a compact player component, driven without a real mouse or window for most checks. The
 * fixture's hooks append to two logs, one of button names and one of seek times, so a test acts on
 * the component and then reads what came out. Mouse handlers are called directly with made-up
 * events, and painting goes into an image that is compared with reference drawings or single
 * pixels. Language and skin are global state, so the fixture sets them up before a test and puts
 * them back afterwards.
 */
#include "ChromeTestSupport.h"

#include "Source/Core/Format/FormatTexts.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/Platform/WindowHelpers.h"
#include "Source/UI/Chrome/MiniPlayer.h"
#include "Source/UI/Theme/PanelPainters.h"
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

/** Whether two pictures agree inside the area, within a few levels a channel. */
bool sameIn (const juce::Image& a, const juce::Image& b, R area)
{
    // Both loops are half open, so an empty area counts as equal. Alpha is not compared.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The channels are bytes that promote to int before the subtraction, so a negative
            // difference survives until std::abs. Levels 10 and 13 still agree, 10 and 14 do not.
            if (std::abs (p.getRed() - q.getRed()) > 3 || std::abs (p.getGreen() - q.getGreen()) > 3
                || std::abs (p.getBlue() - q.getBlue()) > 3)
                return false;
        }
    return true;
}

// GoogleTest builds a new fixture for each test, so the logs start empty and the player starts
// from its constructed state.
class MiniPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The player is a member and is already built when SetUp runs, so its constructor sees
        // whatever language the test before left behind. That is why TearDown goes back to English
        // as well.
        setLanguage ("en");
        test::resetTheme();
        mini.onPlayPause = [this] { calls.add ("play"); };
        mini.onPrevious = [this] { calls.add ("previous"); };
        mini.onNext = [this] { calls.add ("next"); };
        mini.onExpand = [this] { calls.add ("expand"); };
        mini.onClose = [this] { calls.add ("close"); };
        mini.onSeek = [this] (double t) { seeks.push_back (t); };
        // This is the size most pixel numbers below rest on: it puts the cover at (16, 16, 88, 88)
        // and the text column at (116, 8, 236, 104).
        mini.setBounds (0, 0, 360, 120);
    }
    void TearDown() override
    {
        // The skin outlives the fixture, so a test that ends in glass, or fails halfway, must not
        // pass it on to the next one.
        setSkin (Skin::classic);
        applySkinNow();
        setLanguage ("en");
    }

    // Calls paint() directly, which draws the component's own content without its children. The
    // buttons and the slider are therefore absent from the picture and cannot disturb pixel
    // checks.
    juce::Image paintAlone()
    {
        return test::drawToImage (mini.getWidth(), mini.getHeight(), [this] (juce::Graphics& g) { mini.paint (g); });
    }
    // These three go straight to the slider's handlers, in the order press, drag, release. The x
    // is relative to the slider, not to the player.
    void pressSlider (int x) { mini.positionSlider.mouseDown (test::mouseEventAt (mini.positionSlider, x, 6)); }
    void dragSlider (int x) { mini.positionSlider.mouseDrag (test::mouseEventAt (mini.positionSlider, x, 6, true)); }
    void releaseSlider (int x) { mini.positionSlider.mouseUp (test::mouseEventAt (mini.positionSlider, x, 6, true)); }

    MiniPlayer mini;
    juce::StringArray calls;
    std::vector<double> seeks;
};

TEST_F (MiniPlayerTest, LayoutByHeight)
{
    // cover c = H - 16 within 48..88, content at most 104 px high and centred
    const struct
    {
        int w, h;
        R cover, text, slider;
    } cases[] = {
        { 360, 40, { -4, -4, 48, 48 }, { 56, 4, 296, 32 }, { 56, 4, 292, 0 } },
        { 360, 63, { 7, 7, 48, 48 }, { 67, 4, 285, 55 }, { 67, 4, 281, 11 } },
        { 360, 64, { 8, 8, 48, 48 }, { 68, 4, 284, 56 }, { 68, 4, 280, 12 } },
        { 360, 80, { 8, 8, 64, 64 }, { 84, 4, 268, 72 }, { 84, 20, 264, 12 } },
        { 360, 104, { 8, 8, 88, 88 }, { 108, 4, 244, 96 }, { 108, 44, 240, 12 } },
        { 360, 120, { 16, 16, 88, 88 }, { 116, 8, 236, 104 }, { 116, 52, 232, 16 } },
        { 360, 199, { 16, 55, 88, 88 }, { 116, 47, 236, 104 }, { 116, 91, 232, 16 } },
        { 100, 120, { 16, 16, 88, 88 }, { 116, 8, 0, 104 }, { 116, 52, 0, 16 } },
    };
    // The slider sits on top of the 44 px button row and loses height when room runs out. At
    // height 63 the text ends at 59, the buttons start at 15, and from the text's top at 4 only 11
    // px remain; at height 40 nothing remains. At width 100 the text column would be 100 - 116 - 8
    // = -24 wide and is held at 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        mini.setSize (c.w, c.h);
        EXPECT_EQ (mini.coverArea(), c.cover);
        EXPECT_EQ (mini.textArea(), c.text);
        EXPECT_EQ (mini.positionArea(), c.slider);
        EXPECT_EQ (mini.positionSlider.getBounds(), c.slider);
        EXPECT_LE (mini.textArea().getHeight(), 104);
        // Integer division rounds an odd remainder down: at height 199 the content is 104 high and
        // starts at 95 / 2 = 47.
        EXPECT_EQ (mini.textArea().getY(), (c.h - mini.textArea().getHeight()) / 2) << "content centred";
        for (auto* child : mini.getChildren())
            EXPECT_GE (child->getWidth(), 0);
    }

    // the buttons along the content's bottom, the top-right buttons 36 px square
    mini.setSize (360, 120);
    // The row's top is the content's bottom less the button height, 112 - 44 = 68.
    EXPECT_EQ (mini.previousButton.getBounds(), R (116, 68, 44, 44));
    EXPECT_EQ (mini.playButton.getBounds(), R (160, 68, 44, 44));
    EXPECT_EQ (mini.nextButton.getBounds(), R (204, 68, 44, 44));
    EXPECT_EQ (mini.expandButton.getBounds(), R (320, 6, 36, 36));
    // The close button takes the corner and pushes the expand button 36 px to the left, from 320
    // to 284.
    mini.setWindowButtons (true);
    EXPECT_TRUE (mini.closeButton.isVisible());
    EXPECT_EQ (mini.closeButton.getBounds(), R (320, 6, 36, 36));
    EXPECT_EQ (mini.expandButton.getBounds(), R (284, 6, 36, 36));
    mini.setWindowButtons (false);
    EXPECT_FALSE (mini.closeButton.isVisible());
}

TEST_F (MiniPlayerTest, ButtonsAndTexts)
{
    const struct
    {
        IconButton* button;
        int icon, style;
        const char* text;
    } expected[] = {
        { &mini.previousButton, 2, 0, "Previous track" },  { &mini.playButton, 0, 1, "Play / pause (Space)" },
        { &mini.nextButton, 3, 0, "Next track" },          { &mini.expandButton, 25, 0, "Back to the full window" },
        { &mini.closeButton, 13, 0, "Close" },
    };
    // The close button is hidden here, yet its click is still delivered: triggerClick does not
    // depend on visibility.
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.text);
        EXPECT_EQ (e.button->icon, e.icon);
        EXPECT_EQ (e.button->style, e.style);
        EXPECT_EQ (e.button->getTooltip(), e.text);
        EXPECT_EQ (e.button->isVisible(), e.button != &mini.closeButton);
        e.button->triggerClick();
    }
    // triggerClick posts a message instead of calling the hook, so the message loop has to run
    // before the log can be read. Messages arrive in posting order, which is why the joined log
    // matches the table.
    test::pumpUntil ([&] { return calls.size() >= 5; }, 5000);
    EXPECT_EQ (calls.joinIntoString (","), "previous,play,next,expand,close");
    EXPECT_EQ (mini.playButton.iconSize, 16.0f);
    EXPECT_EQ (mini.playButton.discDiameter, 38.0f);
    EXPECT_EQ (mini.expandButton.iconSize, 18.0f);
    EXPECT_EQ (mini.closeButton.iconSize, 18.0f);
    EXPECT_EQ (mini.positionSlider.getTooltip(), "Track position: click or drag to move");
    EXPECT_EQ (mini.positionSlider.getTitle(), "Track position");
    EXPECT_EQ (mini.getTitle(), "Mini player");
    // Without a length there is nothing to seek in, so the slider starts disabled and the first
    // position with a length enables it.
    EXPECT_FALSE (mini.positionSlider.isEnabled());
    mini.setPosition (1.0, 100.0);
    EXPECT_TRUE (mini.positionSlider.getWantsKeyboardFocus()) << "once enabled";
    mini.setPlaying (true);
    EXPECT_EQ (mini.playButton.icon, 1);

    setLanguage ("es");
    mini.updateTexts();
    // Comparing with translate() keeps the test independent of the Spanish wording. The second
    // check proves that a translation exists, since an untranslated text would pass the first one.
    EXPECT_EQ (mini.expandButton.getTooltip(), translate ("Back to the full window"));
    EXPECT_NE (mini.expandButton.getTooltip(), "Back to the full window");

    mini.mouseDoubleClick (test::mouseEventAt (mini, 40, 60, false, 2));
    EXPECT_EQ (calls.joinIntoString (","), "previous,play,next,expand,close,expand") << "a double click expands";
}

// An update counts when position or length moves by more than a small tolerance: 0.02 is ignored,
// 0.03 is taken.
TEST_F (MiniPlayerTest, SmallPositionChangesDoNothing)
{
    mini.setPosition (10.0, 100.0);
    test::RepaintRecorder repaints (mini);
    const struct
    {
        double position, length;
        // Steps without a third value get false, because aggregate initialisation zeroes what is
        // left out. The comparison is with the last accepted update, not the last one offered:
        // 10.05 is ignored because 10.03 was accepted just before, although it is 0.05 away from
        // the start.
        bool changed;
    } steps[] = { { 10.02, 100.0 }, { 10.0, 100.02 }, { 10.03, 100.0, true }, { 10.05, 100.0 },
                  { 10.06, 100.03, true } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.position);
        repaints.clear();
        const double before = mini.positionSlider.getValue();
        mini.setPosition (s.position, s.length);
        EXPECT_EQ (! repaints.areas().empty(), s.changed);
        // An ignored update must leave the slider at its old value as well, not just skip the
        // repaint.
        EXPECT_EQ (mini.positionSlider.getValue(), s.changed ? s.position : before);
    }
    EXPECT_TRUE (seeks.empty()) << "the owner's updates never seek";
}

TEST_F (MiniPlayerTest, LengthZeroAndLive)
{
    mini.setPosition (65.0, 0.0);
    EXPECT_FALSE (mini.positionSlider.isEnabled());
    // With length 0 the slider gets a stand-by range of 0 to 1, since a range without extent would
    // be useless to it. The time text reads the stored position instead of the clamped slider, so
    // it still shows 65 s as 1:05.
    EXPECT_EQ (mini.positionSlider.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (mini.positionSlider.getValue(), 1.0) << "clamped to the range";
    EXPECT_EQ (mini.timeText(), "1:05 / -:--");

    mini.setPosition (30.0, 200.0);
    EXPECT_TRUE (mini.positionSlider.isEnabled());
    EXPECT_EQ (mini.positionSlider.getRange(), juce::Range<double> (0.0, 200.0));
    EXPECT_EQ (mini.timeText(), "0:30 / 3:20");

    mini.setLive (true);
    EXPECT_FALSE (mini.positionSlider.isEnabled());
    EXPECT_EQ (mini.timeText(), "LIVE");
    setLanguage ("ru");
    // No updateTexts() is needed here, because the time text is translated when it is asked for.
    EXPECT_EQ (mini.timeText(), translate ("LIVE"));
    EXPECT_NE (mini.timeText(), "LIVE");

    mini.setLive (false);
    EXPECT_FALSE (mini.positionSlider.isEnabled()) << "leaving live enables nothing by itself";
    // The position stored before going live was 30.0, so 30.01 falls within the tolerance and
    // returns before the slider's state is touched. The slider comes back with the next update
    // that counts and has a length.
    mini.setPosition (30.01, 200.0);
    EXPECT_FALSE (mini.positionSlider.isEnabled()) << "an update within 0.02 s does nothing";
    mini.setPosition (31.0, 0.0);
    EXPECT_FALSE (mini.positionSlider.isEnabled()) << "no length yet";
    mini.setPosition (32.0, 200.0);
    EXPECT_TRUE (mini.positionSlider.isEnabled());
}

// While the slider is held, the user's value and the owner's position are kept apart; the release
// turns the user's value into one seek.
TEST_F (MiniPlayerTest, HeldSliderSeeksOnceAtTheEnd)
{
    mini.setVisible (true);
    mini.setPosition (50.0, 200.0);
    const int width = mini.positionSlider.getWidth();
    pressSlider (width / 4);
    ASSERT_TRUE (mini.sliderHeld());
    // The value is read back instead of computed, since the mapping from pixels to seconds belongs
    // to the slider.
    const double pressed = mini.positionSlider.getValue();
    EXPECT_NE (pressed, 50.0) << "the press moved the knob";
    mini.setPosition (80.0, 200.0);
    EXPECT_EQ (mini.getPosition(), 80.0) << "stored";
    EXPECT_EQ (mini.positionSlider.getValue(), pressed) << "the slider stays under the pointer";
    dragSlider (width * 3 / 4);
    const double dragged = mini.positionSlider.getValue();
    EXPECT_GT (dragged, pressed);
    EXPECT_EQ (mini.timeText(), core::formatDuration (dragged) + " / 3:20") << "the time shows the slider";
    EXPECT_TRUE (seeks.empty()) << "nothing while held";
    // Released at the same x as the last drag, so the seek must equal the value read after that
    // drag.
    releaseSlider (width * 3 / 4);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (seeks[0], dragged);
    EXPECT_FALSE (mini.sliderHeld());

    // a value change with no button down (keys, wheel) seeks at once
    seeks.clear();
    // The synchronous notification runs the hook before setValue returns, so no message loop is
    // needed.
    mini.positionSlider.setValue (120.0, juce::sendNotificationSync);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_DOUBLE_EQ (seeks[0], 120.0);

    // the owner's next update moves the slider again
    mini.setPosition (90.0, 200.0);
    EXPECT_EQ (mini.positionSlider.getValue(), 90.0);
    // Still the one seek from above: moving the slider for the owner must not report back as a
    // seek, or playback and slider would feed each other.
    EXPECT_EQ (seeks.size(), 1u);
}

TEST_F (MiniPlayerTest, CoverSquareAndBackdrop)
{
    const auto square = mini.coverArea(); // (16, 16, 88, 88)
    // A sample at (22, 60), clear of the outline at x 16 and left of the logo, which starts at 16
    // + 0.22 * 88 = 35.36. It shows the well without a cover and the picture with one.
    const auto well = [&] (const juce::Image& p) { return p.getPixelAt (square.getX() + 6, square.getCentreY()); };

    auto picture = paintAlone();
    EXPECT_EQ (well (picture), colourWell) << "no cover: the well";
    // the flat logo mark at 56 %: ink only inside (0.22 c .. 0.78 c)
    const auto logo = test::paintedBounds (test::drawToImage (360, 120, [&] (juce::Graphics& g) {
        drawLogoMark (g, { 16 + 0.22f * 88, 16 + 0.22f * 88, 0.56f * 88, 0.56f * 88 }, true, 1.0f);
    }));
    int differs = 0, outside = 0;
    // inside the rounded corners and the hairline
    for (int y = square.getY() + 8; y < square.getBottom() - 8; ++y)
        for (int x = square.getX() + 8; x < square.getRight() - 8; ++x)
            if (picture.getPixelAt (x, y) != colourWell)
                (logo.contains (x, y) ? differs : outside) += 1;
    // The first count proves that a logo was drawn at all; the second, that nothing was drawn
    // beside it.
    EXPECT_GT (differs, 100);
    EXPECT_EQ (outside, 0);

    juce::Image red (juce::Image::RGB, 300, 200, true);
    // One flat colour makes the 3:2 picture look the same however it is cropped or scaled into the
    // square.
    red.clear (red.getBounds(), juce::Colours::red);
    mini.setCover (red);
    // The backdrop is a 12 px square whatever the shape of the cover.
    EXPECT_EQ (mini.backdrop.getWidth(), 12);
    EXPECT_EQ (mini.backdrop.getHeight(), 12);
    picture = paintAlone();
    EXPECT_EQ (well (picture), juce::Colour (juce::Colours::red));
    EXPECT_EQ (picture.getPixelAt (square.getCentreX(), square.getCentreY()), juce::Colour (juce::Colours::red));
    EXPECT_EQ (picture.getPixelAt (square.getX(), square.getY()), shownBackground()) << "rounded corners";

    juce::Image tiny (juce::Image::ARGB, 12, 12, true);
    mini.setCover (tiny);
    // juce::Image compares by shared pixel data, not by content, so this holds only if the cover
    // was taken over without a scaled copy.
    EXPECT_TRUE (mini.backdrop == tiny) << "a 12 x 12 cover is its own backdrop";
    mini.setCover ({});
    EXPECT_FALSE (mini.backdrop.isValid());
}

TEST_F (MiniPlayerTest, GlassBackgrounds)
{
    setSkin (Skin::glass);
    // setSkin alone is not relied on: applySkinNow follows it before anything is painted or any
    // colour is read.
    applySkinNow();
    // away from the cover, the texts and the glass panel's edge
    const R spot (290, 100, 50, 10);
    const auto plain = paintAlone();
    const auto header = test::drawToImage (360, 120, [] (juce::Graphics& g) {
        g.fillAll (shownBackground());
        paintHeaderBackground (g, { 0, 0, 360, 120 });
        // The panel is inset by 4 px on all sides, hence 352 x 112 in a 360 x 120 picture.
        drawGlassPanel (g, { 4, 4, 352, 112 }, 12.0f, true);
    });
    EXPECT_TRUE (sameIn (plain, header, spot)) << "without a backdrop: the header background";

    juce::Image red (juce::Image::RGB, 64, 64, true);
    red.clear (red.getBounds(), juce::Colours::red);
    mini.setCover (red);
    const auto tinted = paintAlone();
    EXPECT_GT (tinted.getPixelAt (300, 105).getRed(), plain.getPixelAt (300, 105).getRed() + 60) << "the cover shows";

    setSkin (Skin::classic);
    applySkinNow();
    // The red cover is still set at this point, so the check also shows that the classic skin
    // leaves the backdrop out.
    EXPECT_EQ (paintAlone().getPixelAt (300, 105), shownBackground()) << "classic: a flat background";
}

TEST_F (MiniPlayerTest, TitleColumnAndEmptyTitle)
{
    // at 360 x 120 the column is (116, 8, 236, 104) and the title the top 24 px of its text rows
    const R titleRow (116, 8, 236, 24);
    // Draws the text alone with the expected font and width and compares it with the title row of
    // a fresh picture. The last drawText argument allows an ellipsis, so for a long text the width
    // decides where it is cut.
    const auto shows = [&] (const juce::String& text, int width) {
        return test::areaLooksLike (paintAlone(), titleRow, shownBackground(), [&] (juce::Graphics& g) {
            g.setColour (colourInk);
            g.setFont (themeFont (15.0f, ThemeFont::semiBold));
            g.drawText (text, R (116, 8, width, 24), juce::Justification::centredLeft, true);
        });
    };
    mini.setTrack ({}, "Artist");
    EXPECT_TRUE (shows ("TAVELIN", 196));
    mini.setTrack ("Song", {});
    EXPECT_TRUE (shows ("Song", 196));
    EXPECT_FALSE (shows ("TAVELIN", 196));

    // the title leaves room for the top-right buttons: 36 px more without the close button
    const auto longTitle = juce::String::repeatedString ("Long title ", 20);
    mini.setTrack (longTitle, {});
    // The title ends at 116 + 196 = 312, 8 px before the expand button at 320. With the close
    // button it ends at 276, again 8 px before the expand button, now at 284. The title has to be
    // long, as a short one would look the same at both widths.
    EXPECT_TRUE (shows (longTitle, 236 - 40));
    EXPECT_FALSE (shows (longTitle, 236 - 76));
    mini.setWindowButtons (true);
    EXPECT_TRUE (shows (longTitle, 236 - 76));
    EXPECT_FALSE (shows (longTitle, 236 - 40));
}

// Dragging needs both conditions at once: the player's own window buttons and a top-level
// component on the desktop. The test adds them one by one and then takes the buttons away again.
TEST_F (MiniPlayerTest, PressesDragOnlyAWindowWithOwnButtons)
{
    // a component on no desktop, or without window buttons, never drags
    juce::Component parent;
    parent.addAndMakeVisible (mini);
    mini.mouseDown (test::mouseEventAt (mini, 200, 30));
    EXPECT_FALSE (mini.isDragging());
    mini.setWindowButtons (true);
    mini.mouseDown (test::mouseEventAt (mini, 200, 30));
    EXPECT_FALSE (mini.isDragging()) << "the top level is not a window";
    mini.mouseUp (test::mouseEventAt (mini, 200, 30));

    parent.setBounds (100, 100, 360, 120);
    platform::prepareWindowSystem(); // a display without a window manager
    parent.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    mini.mouseDown (test::mouseEventAt (mini, 200, 30));
    EXPECT_TRUE (mini.isDragging());
    mini.mouseUp (test::mouseEventAt (mini, 200, 30));
    EXPECT_FALSE (mini.isDragging());
    mini.setWindowButtons (false);
    mini.mouseDown (test::mouseEventAt (mini, 200, 30));
    EXPECT_FALSE (mini.isDragging()) << "with the system title bar presses do not drag";
    parent.removeFromDesktop();
    // The parent is a local and the player a fixture member, so the two are separated before the
    // parent goes out of scope.
    parent.removeChildComponent (&mini);

    // JUCE keeps at least this many pixels of a window on screen at each edge. A number larger
    // than the window itself means that no part of it may leave the screen.
    for (const auto side : { 0, 1, 2, 3 })
        EXPECT_EQ ((std::array<int, 4> { mini.constrainer.getMinimumWhenOffTheTop(),
                                         mini.constrainer.getMinimumWhenOffTheLeft(),
                                         mini.constrainer.getMinimumWhenOffTheBottom(),
                                         mini.constrainer.getMinimumWhenOffTheRight() }[(size_t) side]),
                   0xFFFFFF);
}

} // namespace
