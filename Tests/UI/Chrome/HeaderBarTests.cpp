/*
 * Checks the header bar's layout, painting, clicks and texts against exact pixel positions. The
 * buttons are laid out from the right edge inwards, and buttonsLeft, where they end, decides both
 * how far the logo's click area reaches and whether the word mark is drawn. Showing the window
 * buttons narrows the others from 44 to 36 and limits logo clicks to the left end. Hooks only add
 * a name to a list, so a test reads from it which ones ran and in what order.
 */
#include "ChromeTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Chrome/HeaderBar.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"
#include "Tests/UI/Theme/ThemeTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

// Every hook of the header is set to record its name in `calls`, so an unexpected call shows up as
// well as a missing one.
class HeaderBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        test::resetTheme();
        header.onQueue = [this] { calls.add ("queue"); };
        header.onEqualizer = [this] { calls.add ("equalizer"); };
        header.onSettings = [this] { calls.add ("settings"); };
        header.onLogo = [this] { calls.add ("logo"); };
        header.onMiniPlayer = [this] { calls.add ("mini"); };
        header.onMinimise = [this] { calls.add ("minimise"); };
        header.onMaximise = [this] { calls.add ("maximise"); };
        header.onClose = [this] { calls.add ("close"); };
    }
    void TearDown() override { setLanguage ("en"); }

    // Calls the header's own mouseUp() directly, so the buttons never take the click, even at an x
    // inside one of them. The header has to decide by position alone.
    void click (int x, bool dragged = false) { header.mouseUp (test::mouseEventAt (header, x, 20, dragged)); }

    std::vector<IconButton*> rightButtons()
    {
        return { &header.queueButton, &header.equalizerButton, &header.settingsButton, &header.miniPlayerButton };
    }
    std::vector<IconButton*> windowButtons()
    {
        return { &header.minimiseButton, &header.maximiseButton, &header.closeButton };
    }

    HeaderBar header;
    juce::StringArray calls;
};

// The window buttons exist from the start as children of the header but stay hidden until
// setWindowButtons (true). Each text serves as both tooltip and title.
TEST_F (HeaderBarTest, ButtonsInOrderWithTheirIconsAndTexts)
{
    EXPECT_EQ (header.getTitle(), "TAVELIN");
    const struct
    {
        IconButton* button;
        int icon;
        float size;
        const char* text;
        bool visible;
    } expected[] = {
        { &header.queueButton, 10, 20.0f, "Queue: show or hide the play list", true },
        { &header.equalizerButton, 7, 20.0f, "Equalizer", true },
        { &header.settingsButton, 9, 20.0f, "Settings and help", true },
        { &header.miniPlayerButton, 24, 20.0f, "Mini player", true },
        { &header.minimiseButton, 21, 18.0f, "Minimise", false },
        { &header.maximiseButton, 22, 18.0f, "Maximise", false },
        { &header.closeButton, 13, 18.0f, "Close", false },
    };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.text);
        EXPECT_EQ (e.button->icon, e.icon);
        EXPECT_EQ (e.button->style, 0);
        EXPECT_EQ (e.button->iconSize, e.size);
        EXPECT_EQ (e.button->getTooltip(), e.text);
        EXPECT_EQ (e.button->getTitle(), e.text);
        EXPECT_EQ (e.button->isVisible(), e.visible);
        EXPECT_EQ (e.button->getParentComponent(), &header);
    }
    EXPECT_EQ (header.closeButton.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (header.queueButton.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

// At a width of 900 the first button starts at 900 - 4 - 44 = 852, and three more steps of 44 lead
// to 720. With window buttons the close button starts at 900 - 2 - 36 = 862, the mini player at
// 790 - 4 - 36 = 750, and buttonsLeft becomes 750 - 3 * 36 = 642.
TEST_F (HeaderBarTest, LayoutWithAndWithoutWindowButtons)
{
    header.setBounds (0, 0, 900, 44);
    EXPECT_EQ (header.miniPlayerButton.getBounds(), R (852, 0, 44, 44)) << "4 px before the right edge";
    EXPECT_EQ (header.settingsButton.getBounds(), R (808, 0, 44, 44));
    EXPECT_EQ (header.equalizerButton.getBounds(), R (764, 0, 44, 44));
    EXPECT_EQ (header.queueButton.getBounds(), R (720, 0, 44, 44));
    EXPECT_EQ (header.buttonsLeft, 720);

    header.setWindowButtons (true);
    EXPECT_TRUE (header.windowButtons);
    for (auto* b : windowButtons())
        EXPECT_TRUE (b->isVisible());
    EXPECT_EQ (header.closeButton.getBounds(), R (862, 0, 36, 44)) << "2 px before the right edge";
    EXPECT_EQ (header.maximiseButton.getBounds(), R (826, 0, 36, 44));
    EXPECT_EQ (header.minimiseButton.getBounds(), R (790, 0, 36, 44));
    EXPECT_EQ (header.miniPlayerButton.getBounds(), R (750, 0, 36, 44)) << "4 px before minimise";
    EXPECT_EQ (header.queueButton.getBounds(), R (642, 0, 36, 44));
    EXPECT_EQ (header.buttonsLeft, 642);

    header.setWindowButtons (false);
    for (auto* b : windowButtons())
        EXPECT_FALSE (b->isVisible());
    EXPECT_EQ (header.buttonsLeft, 720);
}

// When space runs out the buttons give way from the left. At a width of 100 two fit whole, the
// equalizer gets the 8 pixels that remain, and the queue button has a width of 0. No position goes
// below 0, even at a width of 1, where the margin alone is larger than the header.
TEST_F (HeaderBarTest, NarrowHeaderKeepsTheRightmostButtonsWhole)
{
    header.setBounds (0, 0, 100, 44);
    EXPECT_EQ (header.miniPlayerButton.getBounds(), R (52, 0, 44, 44));
    EXPECT_EQ (header.settingsButton.getBounds(), R (8, 0, 44, 44));
    EXPECT_EQ (header.equalizerButton.getBounds(), R (0, 0, 8, 44));
    EXPECT_EQ (header.queueButton.getBounds(), R (0, 0, 0, 44));
    EXPECT_EQ (header.buttonsLeft, 0);

    click (5);
    EXPECT_TRUE (calls.isEmpty()) << "no room left of the buttons: no logo click";

    // the logo still shows at x 8, the word mark not at all (the header's own painting, without its buttons)
    const auto picture = test::drawToImage (100, 44, [&] (juce::Graphics& g) { header.paint (g); });
    // The last row is cut off because the hairline would otherwise widen the painted bounds to the
    // full width.
    const auto marks = test::paintedBounds (picture.getClippedImage ({ 0, 0, 100, 43 }));
    EXPECT_NEAR (marks.getCentreX(), 21, 1) << "the logo's square at x 8, 26 wide; its strokes reach a little over";
    EXPECT_LE (marks.getRight(), 37);

    header.setWindowButtons (true);
    EXPECT_EQ (header.closeButton.getBounds(), R (62, 0, 36, 44));
    EXPECT_EQ (header.maximiseButton.getBounds(), R (26, 0, 36, 44));
    EXPECT_EQ (header.minimiseButton.getBounds(), R (0, 0, 26, 44));
    EXPECT_EQ (header.miniPlayerButton.getBounds(), R (0, 0, 0, 44));
    EXPECT_EQ (header.buttonsLeft, 0);

    header.setBounds (0, 0, 1, 44);
    EXPECT_EQ (header.closeButton.getBounds(), R (0, 0, 0, 44));
}

TEST_F (HeaderBarTest, WordMarkShowsWholeOrNotAtAll)
{
    // The word mark starts at x 40 and needs its text width rounded up plus 2. The 180 used below
    // is what the four buttons take: 4 * 44 + 4.
    const int markWidth = (int) std::ceil (wordMarkFont (14.0f).getStringWidthFloat ("TAVELIN")) + 2;
    // Counts clearly opaque gold pixels from x 40 on, past the logo, so that the logo's own
    // colours cannot be taken for the word mark.
    const auto gold = [] (const juce::Image& image) {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 40; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getAlpha() > 128 && c.getRed() > 200 && c.getBlue() < 190 && c.getGreen() > 170 ? 1 : 0;
            }
        return n;
    };
    // without window buttons buttonsLeft is the width less 180
    header.setBounds (0, 0, 180 + 40 + markWidth, 44);
    ASSERT_EQ (header.buttonsLeft, 40 + markWidth);
    EXPECT_GT (gold (test::snapshot (header)), 10) << "it just fits";
    header.setBounds (0, 0, 180 + 40 + markWidth - 1, 44);
    EXPECT_EQ (gold (test::snapshot (header)), 0) << "one pixel short: left out, not clipped";
}

TEST_F (HeaderBarTest, PaintsLogoAndHairline)
{
    header.setBounds (0, 0, 900, 44);
    const auto picture = test::snapshot (header);
    for (int x : { 0, 450, 899 })
        EXPECT_EQ (picture.getPixelAt (x, 43), colourHairline);
    EXPECT_EQ (picture.getPixelAt (450, 20).getAlpha(), 0) << "no background of its own";
    // The crop ends before the word mark at x 40 and above the hairline in row 43. The logo's
    // square is 26 wide at (8, 9), so its centre lies at (21, 22).
    const auto logo = test::paintedBounds (picture.getClippedImage ({ 0, 0, 38, 43 }));
    EXPECT_NEAR (logo.getCentreX(), 21, 1);
    EXPECT_NEAR (logo.getCentreY(), 22, 1);
}

// Without window buttons the click area ends just before buttonsLeft: 719 counts and 720 does not.
// With them it ends at 38, so 37 counts, while 38 and 300 belong to the caption by which the
// window is moved.
TEST_F (HeaderBarTest, LogoClicks)
{
    header.setBounds (0, 0, 900, 44);
    click (300);
    EXPECT_EQ (calls.joinIntoString (","), "logo") << "with the system title bar all left of the buttons is the logo";
    calls.clear();
    click (719);
    click (720);
    click (20, true);
    EXPECT_EQ (calls.joinIntoString (","), "logo") << "not at the buttons and not after a drag";
    calls.clear();

    header.setWindowButtons (true);
    click (37);
    click (38);
    click (300);
    EXPECT_EQ (calls.joinIntoString (","), "logo") << "with its own title bar only the logo's end";

    header.onLogo = nullptr;
    click (10); // an empty hook does nothing
}

TEST_F (HeaderBarTest, ButtonClicksCallTheirHooksOnlyWhenSet)
{
    header.setBounds (0, 0, 900, 44);
    header.setWindowButtons (true);
    for (auto* b : rightButtons())
        b->triggerClick();
    for (auto* b : windowButtons())
        b->triggerClick();
    // Clicks from triggerClick() arrive through the message loop. The result of the wait is not
    // tested, because after a timeout the list below would be incomplete and fail.
    test::pumpUntil ([&] { return calls.size() >= 7; }, 5000);
    EXPECT_EQ (calls.joinIntoString (","), "queue,equalizer,settings,mini,minimise,maximise,close");

    HeaderBar bare;
    for (auto* b : { &bare.queueButton, &bare.closeButton, &bare.maximiseButton })
        b->triggerClick();
    // Gives the posted clicks time to reach a header with no hooks set; `bare` has to live until
    // then.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

TEST_F (HeaderBarTest, MaximisedStateAndLanguage)
{
    header.setBounds (0, 0, 900, 44);
    header.setWindowButtons (true);
    // Created after the layout is done, so that only repaints caused by setMaximised() are
    // recorded.
    test::RepaintRecorder repaints (header);

    header.setMaximised (false);
    EXPECT_TRUE (repaints.areas().empty()) << "unchanged: nothing repainted";

    header.setMaximised (true);
    EXPECT_EQ (header.maximiseButton.icon, 23);
    EXPECT_EQ (header.maximiseButton.getTooltip(), "Restore the window size");
    ASSERT_FALSE (repaints.areas().empty());
    for (const auto& area : repaints.areas())
        EXPECT_EQ (area, header.maximiseButton.getBounds()) << "only the button repaints";
    repaints.clear();
    header.setMaximised (true);
    EXPECT_TRUE (repaints.areas().empty());

    setLanguage ("ru");
    // Button texts do not follow a change of language until updateTexts() is called. It keeps the
    // maximised state, so the button still offers to restore the size.
    header.updateTexts();
    EXPECT_EQ (header.maximiseButton.getTooltip(), translate ("Restore the window size"));
    // Comparing with translate() alone would also pass if the text came back untranslated, so it
    // must differ from the English too.
    EXPECT_NE (header.maximiseButton.getTooltip(), "Restore the window size");
    EXPECT_EQ (header.settingsButton.getTooltip(), translate ("Settings and help"));
    EXPECT_NE (header.settingsButton.getTooltip(), "Settings and help");
    EXPECT_EQ (header.getTitle(), "TAVELIN") << "the product name is not translated";

    header.setMaximised (false);
    EXPECT_EQ (header.maximiseButton.icon, 22);
    EXPECT_EQ (header.maximiseButton.getTooltip(), translate ("Maximise"));
}

// The tables are keyed by the English text, so a changed wording in the header needs its new key
// in both languages.
TEST_F (HeaderBarTest, EveryTextHasRussianAndSpanish)
{
    for (const char* text : { "Queue: show or hide the play list", "Equalizer", "Settings and help", "Mini player",
                              "Minimise", "Maximise", "Restore the window size", "Close" })
        for (const char* language : { "ru", "es" })
        {
            SCOPED_TRACE (juce::String (text) + " " + language);
            EXPECT_TRUE (translationTableFor (language).count (text) == 1);
        }
}

// The header sits at (10, 5) in its parent, so each area is its own position plus that offset: the
// queue button at 720 + 10 = 730, the logo at (18, 14), and the caption down to 5 + 44 = 49.
// Window buttons have fields of their own and are not listed as interactive.
TEST_F (HeaderBarTest, CaptionAreaInTheParentsCoordinates)
{
    header.setBounds (10, 5, 900, 44);
    WindowHitMap map;
    header.captionArea (map);
    EXPECT_EQ (map.captionHeight, 49);
    EXPECT_TRUE (map.minimiseButton.isEmpty() && map.maximiseButton.isEmpty() && map.closeButton.isEmpty());
    EXPECT_EQ (
        map.interactive,
        (std::vector<R> {
            { 730, 5, 44, 44 }, { 774, 5, 44, 44 }, { 818, 5, 44, 44 }, { 862, 5, 44, 44 }, { 18, 14, 26, 26 } }));

    header.setWindowButtons (true);
    map = {};
    header.captionArea (map);
    EXPECT_EQ (map.minimiseButton, R (800, 5, 36, 44));
    EXPECT_EQ (map.maximiseButton, R (836, 5, 36, 44));
    // The button itself is 36 wide and stops 2 short of the edge. The reported area adds those 2,
    // so it spans 872 to 910 and a pointer at the very edge still hits it.
    EXPECT_EQ (map.closeButton, R (872, 5, 38, 44)) << "the close button reaches the right edge";
    EXPECT_EQ (map.interactive.size(), 5u);
    EXPECT_EQ (map.interactive.front(), R (652, 5, 36, 44));

    // and the window's hit test reads it that way
    map.width = 920;
    map.height = 700;
    // 909 is the last column of the close area, (300, 20) lies on no control and so drags the
    // window, and (20, 20) is inside the logo, whose clicks have to reach the header.
    EXPECT_EQ (windowControlAt (map, { 909, 20 }), WindowControl::close);
    EXPECT_EQ (windowControlAt (map, { 300, 20 }), WindowControl::caption);
    EXPECT_EQ (windowControlAt (map, { 20, 20 }), WindowControl::client);
    EXPECT_EQ (header.logoArea(), R (8, 9, 26, 26));
}

} // namespace
