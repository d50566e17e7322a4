/*
 * Checks the three-step quick start card through its keys, buttons, action hooks and layout. The
 * fixture's hooks append to one string, which records what was called, in which order, and whether
 * the card was still open at that moment. Showing the card goes back to the first step, so a test
 * that needs another one calls goTo after show. Button clicks are posted and need the message loop
 * to run, while key presses are handed to the card directly and act at once.
 */
#include "CardTestSupport.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/QuickStartCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;
using K = juce::KeyPress;

// The language is global to the process. It is set before each test and put back afterwards,
// because one of the tests switches to Russian and a failure there must not change the captions in
// the next.
class QuickStartCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        // Builds a hook that notes its name and whether the card was visible when it ran. That
        // tells an action which runs after the card has closed from one which runs while it is
        // open.
        const auto hook = [this] (const char* name) {
            return [this, name] {
                calls += std::string (name) + (card.isVisible() ? "(open)" : "(closed)");
            };
        };
        card.onAddFolder = hook ("folder");
        card.onShowScenes = hook ("scenes");
        card.onOpenEqualizer = hook ("eq");
        card.onClose = [this] { calls += "close"; };
        // The card is centred: (800 - 380) / 2 = 210 and (600 - 448) / 2 = 76.
        card.setBounds (0, 0, 800, 600); // the card at (210, 76, 380, 448)
        card.show();
    }
    void TearDown() override { setLanguage ("en"); }

    QuickStartCard card;
    std::string calls;
};

TEST_F (QuickStartCardTest, KeysMoveBetweenTheSteps)
{
    // The arrow keys count only without modifiers. With Shift or Ctrl the card must return false,
    // so that the key stays free for others.
    const K shiftRight (K::rightKey, juce::ModifierKeys::shiftModifier, 0);
    const K ctrlLeft (K::leftKey, juce::ModifierKeys::ctrlModifier, 0);
    const struct
    {
        const char* name;
        int from;
        K key;
        bool used;
        int step;
        bool open;
    } cases[] = {
        { "Left on the first step", 0, K (K::leftKey), true, 0, true },
        { "Right", 0, K (K::rightKey), true, 1, true },
        { "Return", 1, K (K::returnKey), true, 2, true },
        { "Left", 2, K (K::leftKey), true, 1, true },
        { "Right on the last step", 2, K (K::rightKey), true, 2, false },
        { "Return on the last step", 2, K (K::returnKey), true, 2, false },
        { "Shift+Right", 0, shiftRight, false, 0, true },
        { "Ctrl+Left", 1, ctrlLeft, false, 1, true },
        { "Esc", 1, K (K::escapeKey), true, 1, false },
        { "a letter", 1, K ('s'), false, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts clean: the record is emptied, show reopens a card that the case before
        // may have closed, and goTo picks the step.
        calls.clear();
        card.show();
        card.goTo (c.from);
        EXPECT_EQ (card.keyPressed (c.key), c.used);
        EXPECT_EQ (card.step, c.step);
        EXPECT_EQ (card.isVisible(), c.open);
        // Closing must be reported exactly once, and moving between the steps not at all.
        EXPECT_EQ (calls, c.open ? "" : "close");
    }
}

TEST_F (QuickStartCardTest, ButtonsFollowTheStep)
{
    const struct
    {
        int step;
        bool back, skip;
        const char *next, *action;
    } steps[] = {
        { 0, false, true, "Next", "Add a folder to the library..." },
        { 1, true, true, "Next", "Show the scenes" },
        { 2, true, false, "Start listening", "Open the equalizer" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.step);
        card.goTo (s.step);
        EXPECT_EQ (card.backButton.isVisible(), s.back);
        EXPECT_EQ (card.skipButton.isVisible(), s.skip);
        EXPECT_EQ (card.nextButton.getButtonText(), s.next);
        EXPECT_EQ (card.actionButton.getButtonText(), s.action);
    }
    EXPECT_EQ (card.getTitle(), "Quick start");
    // Steps out of range are clamped to 0 and 2. The second call also leaves the card on step 0,
    // where the clicks below have to start.
    card.goTo (7);
    EXPECT_EQ (card.step, 2);
    card.goTo (-3);
    EXPECT_EQ (card.step, 0);

    // clicks: Next, Back, Next, Next, then Next closes; Skip closes
    const std::pair<juce::Button*, int> clicks[] = {
        { &card.nextButton, 1 }, { &card.backButton, 0 }, { &card.nextButton, 1 }, { &card.nextButton, 2 }
    };
    // Each expected step differs from the one before it, so a wait cannot end before its click has
    // been handled.
    for (const auto& [button, step] : clicks)
    {
        button->triggerClick();
        test::pumpUntil ([&] { return card.step == step; }, 5000);
    }
    EXPECT_EQ (card.step, 2);
    card.nextButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! card.isVisible(); }, 5000));
    card.show();
    EXPECT_EQ (card.step, 0) << "a new showing starts at the first step";
    card.skipButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! card.isVisible(); }, 5000));
    // One close from Next on the last step and one from Skip; the clicks in between added nothing.
    EXPECT_EQ (calls, "closeclose");

    setLanguage ("ru");
    card.show();
    EXPECT_EQ (card.nextButton.getButtonText(), translate ("Next"));
    // Needed beside the line above, which would also hold if the translation simply returned the
    // English word.
    EXPECT_NE (card.nextButton.getButtonText(), "Next");
}

TEST_F (QuickStartCardTest, ActionsOpenWhatTheyName)
{
    // The first action leaves the card open. The other two close it first and then call their
    // hook, so "close" comes before the name and the hook already sees a closed card.
    const char* expected[] = { "folder(open)", "closescenes(closed)", "closeeq(closed)" };
    for (int step = 0; step < 3; ++step)
    {
        SCOPED_TRACE (step);
        calls.clear();
        card.show();
        card.goTo (step);
        card.actionButton.triggerClick();
        test::pumpUntil ([&] { return calls == expected[step]; }, 5000);
        EXPECT_EQ (calls, expected[step]);
        EXPECT_EQ (card.isVisible(), step == 0);
        EXPECT_EQ (card.step, step);
    }
    QuickStartCard bare; // hooks not set: the actions only close
    bare.setBounds (0, 0, 800, 600);
    bare.show();
    bare.goTo (1);
    bare.actionButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! bare.isVisible(); }, 5000));
}

TEST_F (QuickStartCardTest, LayoutAndASqueezedCard)
{
    const auto c = card.cardBounds();
    // The button positions follow from this box, which ends at x 590 and y 524. Next ends 24 px
    // from the right and 18 px from the bottom, Back ends 8 px before Next, and the action button
    // ends 12 px above that row.
    ASSERT_EQ (c, R (210, 76, 380, 448));
    EXPECT_EQ (card.nextButton.getBounds(), R (436, 472, 130, 34));
    EXPECT_EQ (card.backButton.getBounds(), R (348, 472, 80, 34));
    EXPECT_EQ (card.skipButton.getBounds(), R (234, 472, 80, 34));
    EXPECT_EQ (card.actionButton.getBounds(), R (234, 426, 250, 34));
    EXPECT_EQ (QuickStartCard::textArea (c), R (234, 244, 332, 172));

    // the text shrinks to nothing first; the two button rows keep their 34 px until then
    const struct
    {
        // Everything but the text takes 448 - 172 = 276 px, so a card of 300 leaves 24 px for it
        // and one of 276 leaves none.
        int height, text, buttonRows;
    } cases[] = { { 448, 172, 34 }, { 300, 24, 34 }, { 276, 0, 34 }, { 200, 0, 34 }, { 100, 0, 34 }, { 60, 0, 24 } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.height);
        // The card keeps 12 px free above and below, so the window is made 24 px higher than the
        // card height under test.
        card.setBounds (0, 0, 800, k.height + 24);
        EXPECT_EQ (card.cardBounds().getHeight(), k.height);
        EXPECT_EQ (QuickStartCard::textArea (card.cardBounds()).getHeight(), k.text);
        EXPECT_EQ (card.nextButton.getHeight(), k.buttonRows);
        // The action button's full height is checked only while there is text left. Below that it
        // may shrink, but it must not overlap the row under it or get a negative height.
        if (k.text > 0)
            EXPECT_EQ (card.actionButton.getHeight(), 34);
        EXPECT_LE (card.actionButton.getBottom(), card.nextButton.getY());
        EXPECT_GE (card.actionButton.getHeight(), 0);
    }
}

} // namespace
