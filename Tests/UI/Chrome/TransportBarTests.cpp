/*
 * Drives one transport bar through its setters, mouse handlers and buttons, then checks what it
 * shows, repaints and passes on. The fixture fills the bar's hooks with lambdas that append to
 * lists, so a test acts first and compares the lists afterwards. Painting is checked by drawing
 * the bar into an image and searching that for pixels of a theme colour; repainting goes through a
 * recorder that is cleared between steps. Two orders matter: the sleep plate can be clicked only
 * after a paint has placed it, and triggered button clicks arrive only once messages are pumped.
 */
#include "ChromeTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Chrome/TransportBar.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/UI/Theme/ThemeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

// Each test gets a fresh fixture, so the bar, the call lists and the drag state never carry over
// from one test to the next. The language and the theme are global and do carry over, which is why
// they are set by hand.
class TransportBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        test::resetTheme();
        bar.onPlayPause = [this] { calls.add ("play"); };
        bar.onPrevious = [this] { calls.add ("previous"); };
        bar.onNext = [this] { calls.add ("next"); };
        bar.onShuffle = [this] { calls.add ("shuffle"); };
        bar.onRepeat = [this] { calls.add ("repeat"); };
        bar.onMute = [this] { calls.add ("mute"); };
        bar.onScenes = [this] { calls.add ("scenes"); };
        bar.onFullScreen = [this] { calls.add ("fullScreen"); };
        bar.onSleepPlate = [this] { calls.add ("sleep"); };
        // Seeks and volumes keep the value passed, so a test can check both how often the hook ran
        // and with what.
        bar.onSeek = [this] (double t) { seeks.push_back (t); };
        bar.onVolume = [this] (float v) { volumes.push_back (v); };
        // The numbers in the tests follow from this size: 900 less 16 px on either side gives the
        // 868 px seek bar, whose middle is at x 450.
        bar.setBounds (0, 0, 900, 152);
    }
    // The next fixture constructs its bar before its SetUp runs, so English has to be back by
    // then. Without this, a bar built after a Russian or Spanish test would start in that
    // language.
    void TearDown() override { setLanguage ("en"); }

    /** The bar's own painting, without its buttons and slider; also where the sleep plate is placed. */
    juce::Image paintBar()
    {
        return test::drawToImage (bar.getWidth(), bar.getHeight(), [this] (juce::Graphics& g) { bar.paint (g); });
    }
    // These three call the bar's handlers directly, past the usual hit testing of child
    // components. A press at (800, 18) therefore reaches the bar although the volume slider lies
    // there, and points outside the bar can be used as well.
    void press (int x, int y) { bar.mouseDown (test::mouseEventAt (bar, x, y)); }
    void drag (int x, int y) { bar.mouseDrag (test::mouseEventAt (bar, x, y, true)); }
    void release (int x, int y) { bar.mouseUp (test::mouseEventAt (bar, x, y, true)); }

    TransportBar bar;
    juce::StringArray calls;
    std::vector<double> seeks;
    std::vector<float> volumes;
};

/** The columns and rows of the pixels near a colour, inside a part of the picture. */
R pixelsNear (const juce::Image& image, juce::Colour colour, R part, int tolerance = 12)
{
    // The limits start inside out, so the first match sets all four. If nothing matches, x1 stays
    // at -1, which the return below turns into an empty rectangle.
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    for (int y = part.getY(); y < part.getBottom(); ++y)
        for (int x = part.getX(); x < part.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // The alpha test drops unpainted pixels, which could otherwise pass as a dark colour.
            // It also lets the part reach past the picture, as with a 300 px bar searched over 900
            // px: getPixelAt gives a transparent colour there.
            if (c.getAlpha() > 200 && std::abs (c.getRed() - colour.getRed()) <= tolerance
                && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
        }
    // The last column and row belong to the result, hence the + 1: matches from x 16 to x 20 give
    // a width of 5.
    return x1 < 0 ? R() : R (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// The width expected of a plate: the text in the 10 px caps font, rounded up, plus 14 px. A text
// of 52.3 px gives 53 + 14 = 67. It has to use the same font as the bar's painting, or the
// comparisons drift.
int plateWidth (const char* text)
{
    return (int) std::ceil (themeCapsFont (10.0f).getStringWidthFloat (text)) + 14;
}

// The five middle buttons are placed from the bar's centre at x 450: shuffle starts at 450 - 144 =
// 306, play at 450 - 40 = 410 and repeat at 450 + 84 = 534. The scenes button keeps 4 px from the
// left edge and the full screen button 4 px from the right one, 856 + 40 = 896.
TEST_F (TransportBarTest, ButtonsSliderAndTexts)
{
    const struct
    {
        IconButton* button;
        int icon, style;
        const char* text;
        R bounds;
    } expected[] = {
        { &bar.shuffleButton, 4, 0, "Shuffle", { 306, 94, 44, 44 } },
        { &bar.previousButton, 2, 0, "Previous track", { 358, 94, 44, 44 } },
        { &bar.playButton, 0, 1, "Play / pause (Space)", { 410, 84, 64, 64 } },
        { &bar.nextButton, 3, 0, "Next track", { 482, 94, 44, 44 } },
        { &bar.repeatButton, 5, 0, "Repeat: off", { 534, 94, 44, 44 } },
        { &bar.muteButton, 14, 0, "Mute", { 752, 0, 36, 36 } },
        { &bar.scenesButton, 16, 0, "Scenes", { 4, 94, 40, 44 } },
        { &bar.fullScreenButton, 17, 0, "Full screen (F)", { 856, 94, 40, 44 } },
    };
    // Counts along with the table, so the rows must stand in the order in which the bar adds its
    // children: shuffle is child 0 and full screen child 7.
    int index = 0;
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.text);
        EXPECT_EQ (e.button->icon, e.icon);
        EXPECT_EQ (e.button->style, e.style);
        EXPECT_EQ (e.button->getTooltip(), e.text);
        EXPECT_EQ (e.button->getBounds(), e.bounds);
        EXPECT_EQ (bar.getIndexOfChildComponent (e.button), index++) << "children in order";
    }
    EXPECT_EQ (bar.muteButton.iconSize, 18.0f);
    EXPECT_EQ (bar.volumeSlider.getBounds(), R (788, 8, 100, 20));
    EXPECT_EQ (bar.volumeSlider.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (bar.volumeSlider.getInterval(), 0.0);
    EXPECT_EQ (bar.volumeSlider.getTooltip(), "Volume (mouse wheel over the window)");
    EXPECT_EQ (bar.volumeSlider.getTitle(), "Volume");
    EXPECT_EQ (bar.getTooltip(), "Track position: click or drag to move");
    EXPECT_EQ (bar.seekArea(), R (16, 36, 868, 44));
    EXPECT_TRUE (calls.isEmpty());
}

// triggerClick only posts a message, so no hook has run when the loop ends. The pump waits for
// eight entries, and the joined string then proves that each button reached its own hook, once and
// in the order clicked.
TEST_F (TransportBarTest, ButtonClicksCallTheirHooks)
{
    for (auto* b : { &bar.shuffleButton, &bar.previousButton, &bar.playButton, &bar.nextButton, &bar.repeatButton,
                     &bar.muteButton, &bar.scenesButton, &bar.fullScreenButton })
        b->triggerClick();
    test::pumpUntil ([&] { return calls.size() >= 8; }, 5000);
    EXPECT_EQ (calls.joinIntoString (","), "shuffle,previous,play,next,repeat,mute,scenes,fullScreen");

    TransportBar bare; // no hooks: clicks do nothing
    bare.playButton.triggerClick();
    // The posted click must be delivered while the bare bar still exists, otherwise its handler
    // would never run here. There is no value to compare; the test passes if the missing hook does
    // no harm.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (TransportBarTest, NarrowBarOverlapsAndHidesNothing)
{
    bar.setBounds (0, 0, 200, 152);
    // The same offsets from the centre as at full width, now from x 100: 100 - 144 = -44 and 100 +
    // 84 = 184. The row is not squeezed, so shuffle leaves the bar and repeat overlaps the full
    // screen button at 156.
    EXPECT_EQ (bar.shuffleButton.getX(), -44);
    EXPECT_EQ (bar.playButton.getX(), 60);
    EXPECT_EQ (bar.repeatButton.getX(), 184);
    EXPECT_EQ (bar.scenesButton.getX(), 4);
    EXPECT_EQ (bar.fullScreenButton.getX(), 156);
    for (auto* child : bar.getChildren())
    {
        EXPECT_TRUE (child->isVisible());
        EXPECT_GT (child->getWidth(), 0);
    }

    bar.setBounds (0, 0, 20, 20); // nothing below zero
    for (auto* child : bar.getChildren())
        EXPECT_GE (child->getWidth(), 0);
    // 20 - 32 would be -12, so the width stops at 0 while the position and height stay as they
    // are.
    EXPECT_EQ (bar.seekArea(), R (16, 36, 0, 44));
}

// The first case sets all three flags and the next two drop one each, which fixes the order:
// bit-perfect before hi-res before lossless. The words cannot be read from a picture, so a plate
// is recognised by its colour and by the width its text needs.
TEST_F (TransportBarTest, FormatPlatePrecedence)
{
    struct Case
    {
        bool bitPerfect, hiRes, lossless;
        const char* plate;
    } cases[] = {
        { true, true, true, "BIT-PERFECT" },
        { false, true, true, "HI-RES" },
        { false, false, true, "LOSSLESS" },
        { false, false, false, nullptr },
    };
    const R row (0, 0, 900, 36);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.plate != nullptr ? c.plate : "none");
        bar.setFormat ("FLAC 24 bit", {}, c.lossless, c.hiRes);
        bar.setBitPerfect (c.bitPerfect);
        const auto picture = paintBar();
        // The bit-perfect plate is drawn in the focus colour and the other two in the outline
        // colour, so at most one of these searches may find something. The search stays in the top
        // 36 px, the text row.
        const auto focus = pixelsNear (picture, colourFocus, row);
        const auto outline = pixelsNear (picture, colourOutline, row, 6);
        if (c.plate == nullptr)
        {
            // The format line is still drawn in this case; only the plate is missing.
            EXPECT_TRUE (focus.isEmpty() && outline.isEmpty());
            continue;
        }
        const auto plate = c.bitPerfect ? focus : outline;
        EXPECT_TRUE ((c.bitPerfect ? outline : focus).isEmpty()) << "one plate only";
        EXPECT_EQ (plate.getX(), 16) << "at the row's left";
        EXPECT_NEAR (plate.getWidth(), plateWidth (c.plate), 1);
        EXPECT_NEAR (plate.getHeight(), 18, 1);
    }
}

TEST_F (TransportBarTest, FormatTextAndRateNote)
{
    // Gives the distance from the first to the last column of soft ink in the text row. Both plate
    // flags are off, so only the format line and its note are measured.
    const auto textWidth = [this] (const juce::String& line, const juce::String& note) {
        bar.setFormat (line, note, false, false);
        return pixelsNear (paintBar(), colourInkSoft, { 0, 0, 900, 36 }, 40).getWidth();
    };
    const int dash = textWidth ({}, {});
    // An empty line is shown as a dash, 4 to 15 px wide. The bounds are loose because the exact
    // width depends on the font.
    EXPECT_GT (dash, 3);
    EXPECT_LT (dash, 16);
    EXPECT_EQ (textWidth ({}, juce::String::fromUTF8 ("\xe2\x86\x92 48 kHz")), dash) << "a dash even with a rate note";
    const int line = textWidth ("FLAC 16 bit 44.1 kHz", {});
    EXPECT_GT (textWidth ("FLAC 16 bit 44.1 kHz", juce::String::fromUTF8 ("\xe2\x86\x92 48 kHz")), line + 30);

    // a line too long for the row ends in an ellipsis inside it
    bar.setBounds (0, 0, 300, 152);
    const int longLine = textWidth ("FLAC 24 bit 192 kHz stereo with a very long description", {});
    // The text row is the bar's width less the 32 px of margins and 150 px on the right, here 118
    // px. At 900 px the same sum gives the 718 px used for the sleep plate.
    EXPECT_LE (longLine, 300 - 32 - 150);
}

// Checks the exact rectangles, so a setter that repaints too much fails just like one that
// repaints too little. The position's area covers y 16 to 99, which is the seek area with 20 px
// more above and below.
TEST_F (TransportBarTest, PositionRepaintsOnlyTheBarAndTimes)
{
    test::RepaintRecorder repaints (bar);
    bar.setPosition (10.0, 200.0);
    ASSERT_EQ (repaints.areas(), std::vector<R> { R (16, 16, 868, 84) });
    repaints.clear();

    // Small steps are dropped, not stored: the position remains 10.0. The later 10.03 is therefore
    // measured from 10.0 and counts as 0.03 s, not as 0.01 s after 10.02. Storing the dropped
    // steps would let slow progress go unpainted for good.
    bar.setPosition (10.02, 200.0);
    bar.setPosition (10.0, 200.02);
    EXPECT_TRUE (repaints.areas().empty()) << "0.02 s or less";
    EXPECT_EQ (bar.getPosition(), 10.0);

    bar.setPosition (10.03, 200.0);
    EXPECT_EQ (repaints.areas(), std::vector<R> { R (16, 16, 868, 84) });
    repaints.clear();

    bar.setBitPerfect (false);
    bar.setSleepText ({});
    EXPECT_TRUE (repaints.areas().empty()) << "unchanged";
    bar.setBitPerfect (true);
    bar.setSleepText ("SLEEP 10:00");
    // Two equal entries, one for each setter: the recorder does not merge them, and each setter
    // asks for the whole text row.
    EXPECT_EQ (repaints.areas(), (std::vector<R> { R (0, 0, 900, 36), R (0, 0, 900, 36) }));
    repaints.clear();

    bar.setFormat ("MP3", {}, false, false);
    EXPECT_EQ (repaints.areas(), std::vector<R> { R (0, 0, 900, 152) }) << "always, the whole bar";
    repaints.clear();

    bar.setLive (false);
    EXPECT_TRUE (repaints.areas().empty());
    bar.setLive (true);
    EXPECT_EQ (repaints.areas(), std::vector<R> { R (16, 16, 868, 84) });
    repaints.clear();

    bar.setVolume (0.5f, true);
    ASSERT_FALSE (repaints.areas().empty());
    // Only the two children that show the volume may repaint; the bar's own painting does not
    // depend on it.
    for (const auto& area : repaints.areas())
        EXPECT_TRUE (area == bar.muteButton.getBounds() || area == bar.volumeSlider.getBounds());
}

// Without a length there is no fraction to place a knob at, so nothing in the accent colour may
// appear. With 100 s of 200 s the knob's centre is at 16 + 868 / 2 = 450.
TEST_F (TransportBarTest, KnobOnlyWithALength)
{
    const R knobRow (0, 44, 900, 12);
    bar.setPosition (0.0, 0.0);
    EXPECT_TRUE (pixelsNear (paintBar(), shownAccent(), knobRow).isEmpty()) << "no knob, no fill";

    bar.setPosition (100.0, 200.0);
    // the knob's top rises above the bar's glow
    const auto knob = pixelsNear (paintBar(), shownAccent(), { 0, 44, 900, 3 });
    EXPECT_NEAR (knob.getCentreX(), 16 + 434, 1) << "half way along the 868 px bar";
    EXPECT_LE (knob.getWidth(), 10);
    // timeAt turns x back into a time: (450 - 16) / 868 * 200 = 100. Points outside the bar are
    // held to its ends, so x 0 gives 0 and x 2000 gives the full 200.
    EXPECT_EQ (bar.timeAt (16 + 434), 100.0);
    EXPECT_EQ (bar.timeAt (0), 0.0);
    EXPECT_EQ (bar.timeAt (2000), 200.0);
}

TEST_F (TransportBarTest, NoDragWithoutALength)
{
    bar.setPosition (5.0, 0.0);
    // The point lies inside the seek area, so only the missing length can refuse the drag. A
    // dragTime of -1 means that no drag is running, and the drag and release that follow must then
    // do nothing.
    press (300, 50);
    EXPECT_EQ (bar.dragTime, -1.0);
    drag (500, 50);
    release (500, 50);
    EXPECT_TRUE (seeks.empty());
    EXPECT_EQ (bar.getPosition(), 5.0);
}

TEST_F (TransportBarTest, DragSeeksOnceAtTheRelease)
{
    bar.setPosition (10.0, 200.0);
    const auto xFor = [] (double fraction) { return 16 + (int) std::lround (868 * fraction); };

    struct Case
    {
        const char* name;
        int releaseX;
        double expected;
    } cases[] = {
        { "inside", xFor (0.25), 50.0 },
        { "past the left end", -40, 0.0 },
        { "past the right end", 1400, 200.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        seeks.clear();
        press (xFor (0.5), 50);
        EXPECT_NEAR (bar.dragTime, 100.0, 0.2);
        drag (xFor (0.75), 200); // below the bar: only x matters now
        EXPECT_NEAR (bar.dragTime, 150.0, 0.2);
        bar.setPosition (11.0, 200.0); // the owner's pushes do not move the knob during the drag
        EXPECT_NEAR (bar.dragTime, 150.0, 0.2);
        drag (c.releaseX, 50);
        // The release is far below the 152 px bar and must still end the drag, since the area is
        // tested only at the press.
        release (c.releaseX, 300);
        ASSERT_EQ (seeks.size(), 1u);
        EXPECT_NEAR (seeks[0], c.expected, 0.2);
        EXPECT_EQ (bar.dragTime, -1.0);
        // The bar takes over the sought time itself, without waiting for the owner's next
        // setPosition. Otherwise the knob would jump back until that call came.
        EXPECT_EQ (bar.getPosition(), seeks[0]) << "the knob stays where it was let go";
        release (c.releaseX, 50);
        EXPECT_EQ (seeks.size(), 1u) << "one seek per drag";
    }

    seeks.clear();
    press (xFor (0.5), 30); // above the seek area
    // The area spans y 36 to 79, so 80 is the first row outside it. None of these three presses
    // starts a drag, so the release has nothing to send.
    press (xFor (0.5), 80); // below it
    press (10, 50); // left of it
    release (xFor (0.5), 50);
    EXPECT_TRUE (seeks.empty());
    press (16, 36);
    release (16, 36);
    EXPECT_EQ (seeks, std::vector<double> { 0.0 }) << "the area's top left corner belongs to it";
}

TEST_F (TransportBarTest, LiveEndsADragAndKeepsItsTooltip)
{
    bar.setPosition (10.0, 200.0);
    press (300, 50);
    ASSERT_GE (bar.dragTime, 0.0);
    // Going live has to drop the drag at once: the release that follows would otherwise seek in a
    // stream that has no positions.
    bar.setLive (true);
    EXPECT_EQ (bar.dragTime, -1.0);
    release (400, 50);
    EXPECT_TRUE (seeks.empty()) << "the drag ended without a seek";
    EXPECT_EQ (bar.getTooltip(), "Live radio: no position to move");

    setLanguage ("es");
    bar.updateTexts();
    EXPECT_EQ (bar.getTooltip(), translate ("Live radio: no position to move"));
    // Without this check the line above would also pass if translate merely returned the English
    // text on both sides.
    EXPECT_NE (bar.getTooltip(), "Live radio: no position to move");
    bar.setLive (false);
    EXPECT_EQ (bar.getTooltip(), translate ("Track position: click or drag to move"));
}

// The plate's rectangle is set while painting, so a changed text needs a paintBar before the plate
// can be clicked or stops being clickable.
TEST_F (TransportBarTest, SleepPlateReactsOnlyWherePainted)
{
    press (800, 18);
    EXPECT_TRUE (calls.isEmpty()) << "nothing painted yet";

    bar.setSleepText ("SLEEP 12:00");
    paintBar();
    const int pw = plateWidth ("SLEEP 12:00");
    // The text row ends at 16 + 718 = 734 and the plate is laid against that end. Its 18 px are
    // centred in the 36 px row, hence y 9.
    EXPECT_EQ (bar.sleepPlate, R (16 + 718 - pw, 9, pw, 18)) << "at the right end of the text row";
    // The first two presses hit the plate's first and last pixel. The other two are one step past
    // its right and bottom edges, so just two calls are expected.
    press (bar.sleepPlate.getX(), bar.sleepPlate.getY());
    press (bar.sleepPlate.getRight() - 1, bar.sleepPlate.getBottom() - 1);
    press (bar.sleepPlate.getRight(), bar.sleepPlate.getY());
    press (bar.sleepPlate.getX(), bar.sleepPlate.getBottom());
    EXPECT_EQ (calls.joinIntoString (","), "sleep,sleep");
    EXPECT_EQ (pixelsNear (paintBar(), shownAccent(), { 0, 0, 900, 36 }).getRight(), bar.sleepPlate.getRight());

    calls.clear();
    const auto where = bar.sleepPlate.getCentre();
    bar.setSleepText ({});
    paintBar();
    EXPECT_TRUE (bar.sleepPlate.isEmpty());
    press (where.x, where.y);
    EXPECT_TRUE (calls.isEmpty());
}

// Mode 0 comes last, so that the button is also seen switching off after it was on. Only mode 2
// has an icon of its own; modes 0 and 1 share icon 5 and differ in the active state.
TEST_F (TransportBarTest, RepeatModesAndLanguage)
{
    const struct
    {
        int mode, icon;
        bool on;
        const char* text;
    } modes[] = { { 1, 5, true, "Repeat: the whole queue" },
                  { 2, 6, true, "Repeat: this track" },
                  { 0, 5, false, "Repeat: off" } };
    for (const auto& m : modes)
    {
        SCOPED_TRACE (m.text);
        bar.setRepeat (m.mode);
        EXPECT_EQ (bar.repeatButton.icon, m.icon);
        EXPECT_EQ (bar.repeatButton.active, m.on);
        EXPECT_EQ (bar.repeatButton.getToggleState(), m.on);
        EXPECT_EQ (bar.repeatButton.getTooltip(), m.text);

        setLanguage ("ru");
        bar.updateTexts();
        EXPECT_EQ (bar.repeatButton.icon, m.icon) << "the shown mode stays";
        EXPECT_EQ (bar.repeatButton.getTooltip(), translate (m.text));
        EXPECT_NE (bar.repeatButton.getTooltip(), m.text);
        // The next round compares English texts again, so the language goes back inside the loop.
        setLanguage ("en");
        bar.updateTexts();
        EXPECT_EQ (bar.repeatButton.getTooltip(), m.text);
    }
    EXPECT_TRUE (calls.isEmpty()) << "setting the mode calls no hook";
}

TEST_F (TransportBarTest, VolumeMuteAndPlaying)
{
    bar.setVolume (0.3f, false);
    // The slider has no interval and so does not round: it holds 0.3f widened to double, about
    // 0.30000001, which is not the double 0.3.
    EXPECT_DOUBLE_EQ (bar.volumeSlider.getValue(), 0.3f);
    EXPECT_TRUE (volumes.empty()) << "setVolume never calls onVolume";
    EXPECT_EQ (bar.muteButton.icon, 14);
    EXPECT_FALSE (bar.muteButton.active);
    bar.setVolume (0.3f, true);
    EXPECT_EQ (bar.muteButton.icon, 15);
    EXPECT_TRUE (bar.muteButton.active);

    // A double click returns the slider to 0.8. Unlike setVolume this is the user's doing, so it
    // does reach onVolume, and without any pumping.
    bar.volumeSlider.mouseDoubleClick (test::mouseEventAt (bar.volumeSlider, 20, 10, false, 2));
    ASSERT_EQ (volumes.size(), 1u);
    EXPECT_FLOAT_EQ (volumes[0], 0.8f);
    EXPECT_DOUBLE_EQ (bar.volumeSlider.getValue(), 0.8);
    bar.volumeSlider.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (volumes.back(), 0.25f);

    bar.setPlaying (true);
    EXPECT_EQ (bar.playButton.icon, 1);
    bar.setPlaying (false);
    EXPECT_EQ (bar.playButton.icon, 0);
}

// The tables are keyed by the English text. Changing an English text in the bar therefore means
// changing its key in both tables and in this list, or the count here is 0.
TEST_F (TransportBarTest, EveryTextHasRussianAndSpanish)
{
    for (const char* text :
         { "Shuffle", "Previous track", "Next track", "Play / pause (Space)", "Mute", "Scenes", "Full screen (F)",
           "Repeat: off", "Repeat: the whole queue", "Repeat: this track", "Volume (mouse wheel over the window)",
           "Volume", "Live radio: no position to move", "Track position: click or drag to move", "LIVE" })
        for (const char* language : { "ru", "es" })
        {
            SCOPED_TRACE (juce::String (text) + " " + language);
            EXPECT_EQ (translationTableFor (language).count (text), 1u);
        }
}

} // namespace

TEST_F (TransportBarTest, KnobIsRepaintedWholeAtEitherEnd)
{
    test::RepaintRecorder repaints (bar);
    // the knob's centre at 0:00 is the bar's left end (x 16) and at the end its right end (x 884)
    struct Step
    {
        double position;
        float knobX;
    } steps[] = { { 0.0, 16.0f }, { 200.0, 884.0f }, { 100.0, 450.0f }, { 0.0, 16.0f } };
    // A negative value means that no knob has been checked yet, so the first step looks only at
    // the new place.
    float lastX = -1.0f;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.position);
        repaints.clear();
        bar.setPosition (step.position, 200.0);
        juce::RectangleList<int> covered;
        for (const auto& area : repaints.areas())
            covered.add (area);
        // Both places count: the old one so that the former knob is erased, the new one so that
        // the whole knob is drawn. The knob is 10 px wide, so with its centre at x 16 it spans 11
        // to 21. Several recorded areas may cover it together.
        for (const float x : { lastX, step.knobX })
            if (x >= 0.0f)
                EXPECT_TRUE (covered.containsRectangle (
                    juce::Rectangle<float> (x - 5.0f, 45.0f, 10.0f, 10.0f).getSmallestIntegerContainer()))
                    << "the knob at x " << x << " is not repainted whole";
        lastX = step.knobX;
    }
}
