#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/OverlayCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

struct PlainCard : OverlayCard
{
    void paintContent (juce::Graphics&, juce::Rectangle<int> card) override { painted = card; }
    void layoutContent (juce::Rectangle<int> card) override { laidOut = card; }
    void refreshTexts() override { ++refreshes; }

    juce::Rectangle<int> painted, laidOut;
    int refreshes = 0;
    IconButton& closeControl() { return closeButton; }
};

void press (OverlayCard& card, int x, int y)
{
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                  juce::ModifierKeys::leftButtonModifier, 1.0f, 0, 0, 0, 0, &card, &card,
                                  juce::Time::getCurrentTime(), { (float) x, (float) y }, juce::Time::getCurrentTime(),
                                  1, false);
    card.mouseDown (event);
}

class OverlayCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        applySkinNow();
        card.onClose = [this] { ++closes; };
    }
    void TearDown() override { setLanguage ("en"); }

    PlainCard card;
    int closes = 0;
};

TEST_F (OverlayCardTest, StartsHiddenAndShowLaysOut)
{
    EXPECT_FALSE (card.isVisible());
    EXPECT_TRUE (card.getWantsKeyboardFocus());
    card.setBounds (0, 0, 800, 600);
    card.show();
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (card.refreshes, 1);
    EXPECT_EQ (card.laidOut, juce::Rectangle<int> (210, 90, 380, 420));
    EXPECT_EQ (card.closeControl().getBounds(), juce::Rectangle<int> (546, 94, 40, 40));
    EXPECT_EQ (card.closeControl().iconSize, 16.0f);
    EXPECT_EQ (card.closeControl().icon, 13);
}

TEST_F (OverlayCardTest, CardShrinksToTheWindowLessMargin)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> expected;
    };
    const Case cases[] = {
        { 800, 600, { 210, 90, 380, 420 } }, { 404, 444, { 12, 12, 380, 420 } },  { 403, 600, { 12, 90, 379, 420 } },
        { 300, 200, { 12, 12, 276, 176 } },  { 801, 601, { 210, 90, 380, 420 } },
    };
    for (const auto& c : cases)
    {
        card.setBounds (0, 0, c.w, c.h);
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        EXPECT_EQ (card.cardBounds(), c.expected);
        EXPECT_EQ (card.closeControl().getBounds(),
                   juce::Rectangle<int> (c.expected.getRight() - 44, c.expected.getY() + 4, 40, 40));
        EXPECT_EQ (card.backdropBounds(), card.getLocalBounds());
    }
}

TEST_F (OverlayCardTest, PressesOutsideCloseOnlyOutsideTheCard)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    // corners, edges and title band of the card at (210, 90, 380, 420)
    for (auto [x, y] : { std::pair { 210, 90 }, { 589, 509 }, { 400, 100 }, { 215, 300 }, { 585, 505 } })
    {
        press (card, x, y);
        EXPECT_TRUE (card.isVisible()) << x << "," << y;
    }
    EXPECT_EQ (closes, 0);
    press (card, 590, 300); // the first column right of the card
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, EscapeWithoutModifiersCloses)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    for (auto mods :
         { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        EXPECT_FALSE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, mods, 0)));
    EXPECT_FALSE (card.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (card.isVisible());
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, NotClosableSwallowsEscAndKeepsOpen)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    EXPECT_TRUE (card.closeControl().isVisible());
    card.closable = false;
    card.show();
    EXPECT_FALSE (card.closeControl().isVisible());
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    press (card, 5, 5);
    card.close();
    card.closeControl().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (closes, 0);

    card.closable = true;
    card.show();
    EXPECT_TRUE (card.closeControl().isVisible());
    card.closeControl().triggerClick();
    EXPECT_TRUE (test::pumpUntil ([this] { return ! card.isVisible(); }, 5000));
    EXPECT_EQ (closes, 1);
}

TEST_F (OverlayCardTest, CloseTooltipFollowsTheLanguageAtTheNextShow)
{
    card.setBounds (0, 0, 800, 600);
    card.show();
    EXPECT_EQ (card.closeControl().getTooltip(), "Close");
    setLanguage ("ru");
    card.show();
    EXPECT_EQ (card.closeControl().getTooltip(), juce::String::fromUTF8 ("Закрыть"));
    setLanguage ("es");
    card.show();
    EXPECT_EQ (card.closeControl().getTooltip(), "Cerrar");
}

TEST_F (OverlayCardTest, PaintsBackdropCardAndHairline)
{
    card.setBounds (0, 0, 420, 460);
    juce::Image image (juce::Image::ARGB, 420, 460, true);
    {
        juce::Graphics g (image);
        card.paint (g);
    }
    const auto palette = shownPalette();
    const auto backdrop = image.getPixelAt (3, 3);
    EXPECT_EQ (backdrop.getAlpha(), 0xB8);
    EXPECT_NEAR (backdrop.getRed(), palette.background.getRed(), 2);
    EXPECT_EQ (image.getPixelAt (210, 230), palette.surface);
    EXPECT_EQ (image.getPixelAt (210, 20), colourHairline); // top edge of the card at y 20
    EXPECT_EQ (card.painted, juce::Rectangle<int> (20, 20, 380, 420));
}
} // namespace
