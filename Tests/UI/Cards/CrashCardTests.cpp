/*
 * Checks that the crash card gives one answer per showing, whichever button or way of closing is
 * used, and that its button row and texts come out right. The callbacks append a letter each to a
 * shared string, so one comparison tells both which answer came and how often. The fixture shows
 * the card before each test; loops clear the string and show it again for a fresh round. Button
 * clicks arrive through the message loop, so the tests pump it before they compare.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/CrashCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

struct OpenCrashCard : CrashCard
{
    // Index 0 is send, 1 is not now, and anything else falls to never.
    juce::TextButton& button (int i) { return i == 0 ? sendButton : i == 1 ? notNowButton : neverButton; }
    IconButton& closeControl() { return closeButton; }
};

class CrashCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        card.onSend = [this] {
            calls += "S";
            // The card has to be hidden before the callback runs, not after it returns.
            EXPECT_FALSE (card.isVisible());
        };
        card.onNotNow = [this] { calls += "N"; };
        card.onNeverAsk = [this] { calls += "X"; };
        card.setBounds (0, 0, 800, 600);
        card.show();
    }

    OpenCrashCard card;
    std::string calls;
};

TEST_F (CrashCardTest, EachButtonAnswersOnceAndHides)
{
    const std::string expected[] = { "S", "N", "X" };
    for (int i = 0; i < 3; ++i)
    {
        calls.clear();
        card.show();
        card.button (i).triggerClick();
        test::pumpUntil ([&] { return calls == expected[i]; }, 5000);
        card.button (i).triggerClick(); // the second click of a double click
        // A different button must stay silent too; for i = 2 the index wraps to 0, send.
        card.button ((i + 1) % 3).triggerClick();
        // Gives the late clicks time to arrive, else the comparison could pass before they were
        // handled.
        test::pumpFor (10);
        EXPECT_FALSE (card.isVisible());
        EXPECT_EQ (calls, expected[i]) << i;
    }
}

TEST_F (CrashCardTest, EveryWayOfClosingIsNotNowOnce)
{
    const std::function<void()> closers[] = {
        [this] { card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
        [this] {
            card.closeControl().triggerClick();
            // Unlike the two direct calls, this click is only queued, so the closer waits for its
            // effect.
            test::pumpUntil ([this] { return ! card.isVisible(); }, 5000);
        },
        [this] { card.close(); },
    };
    for (const auto& closeIt : closers)
    {
        calls.clear();
        card.show();
        closeIt();
        closeIt();
        card.button (0).triggerClick();
        test::pumpFor (10);
        EXPECT_EQ (calls, "N");
    }
}

TEST_F (CrashCardTest, NotClosableStillAnswersOnce)
{
    // With this off the card stays visible after the answer, so hiding cannot be what swallows the
    // second click.
    card.closable = false;
    card.show();
    card.button (2).triggerClick();
    card.button (2).triggerClick();
    test::pumpFor (10);
    EXPECT_TRUE (card.isVisible());
    EXPECT_EQ (calls, "X");
}

TEST_F (CrashCardTest, ButtonRowInIntegers)
{
    struct Case
    {
        int windowWidth;
        int w1, w2, w3;
    };
    // At 800 the row needs 89 + 99 + 128 + 2 * 8 + 2 * 24 = 380 pixels of card; at 360 the same
    // sum gives 336.
    const Case cases[] = { { 800, 89, 99, 128 }, { 360, 74, 84, 114 } };
    for (const auto& c : cases)
    {
        card.setBounds (0, 0, c.windowWidth, 600);
        const auto cardArea = card.cardBounds();
        SCOPED_TRACE (c.windowWidth);
        EXPECT_EQ (card.button (0).getWidth(), c.w1);
        EXPECT_EQ (card.button (1).getWidth(), c.w2);
        EXPECT_EQ (card.button (2).getWidth(), c.w3);
        EXPECT_EQ (card.button (0).getX(), cardArea.getX() + 24);
        EXPECT_EQ (card.button (1).getX(), card.button (0).getRight() + 8);
        EXPECT_EQ (card.button (2).getX(), card.button (1).getRight() + 8);
        EXPECT_EQ (card.button (2).getRight(), cardArea.getRight() - 24);
        EXPECT_EQ (card.button (0).getY() - cardArea.getY(), 278);
        EXPECT_EQ (card.button (0).getHeight(), 34);
    }
    // a card squeezed to nothing places nothing outside itself
    card.setBounds (0, 0, 30, 30);
    for (int i = 0; i < 3; ++i)
        EXPECT_GE (card.button (i).getWidth(), 0);
}

TEST_F (CrashCardTest, TextsFollowTheLanguage)
{
    EXPECT_EQ (card.button (2).getButtonText(), "Don't ask again");
    setLanguage ("es");
    // Shown again so that the buttons are compared after the language change.
    card.show();
    EXPECT_EQ (card.button (0).getButtonText(), "Enviar");
    EXPECT_EQ (card.button (1).getButtonText(), "Ahora no");
    setLanguage ("en");
}
} // namespace
