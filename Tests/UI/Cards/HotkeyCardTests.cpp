/*
 * Checks the card on which the user picks a global hotkey. A key press or a button becomes a
 * combination text, choose() passes it to onChoose, and the pair that comes back fills works and
 * taken, which decide the sentence and the colours. The fixture plays the program's side: it
 * records each text in chosen and replies with answer, so a test sets answer before it chooses.
 * Button clicks are posted and need the message loop, while key presses and choose() act at once.
 */
#include "CardTestSupport.h"
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/HotkeyCard.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;

// Makes the inherited members public by using-declarations, so the tests read the card's real
// state and not a copy.
struct OpenHotkeyCard : HotkeyCard
{
    using HotkeyCard::closeTextButton;
    using HotkeyCard::current;
    using HotkeyCard::defaultButton;
    using HotkeyCard::offButton;
    using HotkeyCard::statusText;
    using HotkeyCard::taken;
    using HotkeyCard::works;
};

class HotkeyCardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        // The colours are applied before any drawing, since the picture tests compare pixels with
        // the theme's colours.
        applySkinNow();
        card.onChoose = [this] (const juce::String& text) {
            chosen.add (text);
            return answer;
        };
        card.onClose = [this] { ++closes; };
        card.setBounds (0, 0, 800, 600);
        card.showWith ("Ctrl+Shift+M", true, false);
    }
    void TearDown() override { setLanguage ("en"); }

    // the card at (214, 155, 372, 290) in the 800 x 600 window
    static juce::Rectangle<int> keyBox() { return { 238, 241, 324, 46 }; }
    // Both areas are 24 px in from the card's sides, 372 - 48 = 324 wide. They are fixed numbers,
    // so they hold only for the 800 x 600 window.
    static juce::Rectangle<int> statusRow() { return { 238, 329, 324, 48 }; }

    OpenHotkeyCard card;
    juce::StringArray chosen;
    // The reply to the next choice: first goes to works, second to taken.
    std::pair<bool, bool> answer { true, false };
    int closes = 0;
};

TEST_F (HotkeyCardTest, KeysBecomeCombinationsOrPassOn)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;
    // Plain ints, so that the flags can be joined with | and passed to KeyPress.
    const int ctrl = M::ctrlModifier, alt = M::altModifier, shift = M::shiftModifier;
    struct Case
    {
        const char* name;
        K key;
        // What keyPressed() returns: true keeps the key in the card, false lets it go on to
        // others.
        bool used;
        const char* chosen; // nullptr: no choice made
    };
    // Ctrl or Alt makes the card take the key. A letter, digit or F1 to F12 then becomes a choice,
    // written in the order Ctrl, Alt, Shift; another key, such as Space or F13, is swallowed
    // without a choice. Without Ctrl or Alt the key passes on, Shift or not.
    const Case cases[] = {
        { "ctrl+m", K ('m', ctrl, 0), true, "Ctrl+M" },
        { "ctrl+M (upper-case code)", K ('M', ctrl, 0), true, "Ctrl+M" },
        { "alt+7", K ('7', alt, 0), true, "Alt+7" },
        { "ctrl+alt+shift+F12", K (K::F12Key, ctrl | alt | shift, 0), true, "Ctrl+Alt+Shift+F12" },
        { "ctrl+F1", K (K::F1Key, ctrl, 0), true, "Ctrl+F1" },
        { "alt+shift+z", K ('Z', alt | shift, 0), true, "Alt+Shift+Z" },
        { "F5", K (K::F5Key), false, nullptr },
        { "a letter", K ('q'), false, nullptr },
        { "shift+letter", K ('Q', shift, 0), false, nullptr },
        { "shift+digit", K ('4', shift, 0), false, nullptr },
        { "ctrl+space", K (K::spaceKey, ctrl, 0), true, nullptr },
        { "alt+Return", K (K::returnKey, alt, 0), true, nullptr },
        { "ctrl+Left", K (K::leftKey, ctrl, 0), true, nullptr },
        { "ctrl+Escape", K (K::escapeKey, ctrl, 0), true, nullptr },
        { "alt+F13", K (K::F13Key, alt, 0), true, nullptr },
        { "shift+Escape", K (K::escapeKey, shift, 0), false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts each case from the same combination, so a key that makes no choice shows as an
        // unchanged current.
        card.showWith ("Ctrl+Shift+M", true, false);
        chosen.clear();
        EXPECT_EQ (card.keyPressed (c.key), c.used);
        EXPECT_TRUE (card.isVisible());
        EXPECT_EQ (card.current, c.chosen != nullptr ? juce::String (c.chosen) : juce::String ("Ctrl+Shift+M"));
        EXPECT_EQ (chosen.size(), c.chosen != nullptr ? 1 : 0);
    }
    EXPECT_EQ (closes, 0);

    // Esc without modifiers is the exception to the passing on: it closes the card and counts as
    // used.
    EXPECT_TRUE (card.keyPressed (K (K::escapeKey)));
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (card.current, "Ctrl+Shift+M") << "closing keeps the last choice";
}

TEST_F (HotkeyCardTest, ButtonsChooseWithoutTakingTheFocus)
{
    for (auto* b : { &card.offButton, &card.defaultButton, &card.closeTextButton })
    {
        // A button that took the focus on a click would draw the following key presses away from
        // the card.
        EXPECT_FALSE (b->getWantsKeyboardFocus());
        EXPECT_TRUE (b->isVisible());
    }
    card.offButton.triggerClick();
    // Waits for the first click to arrive before posting the second, which fixes the order in
    // chosen.
    test::pumpUntil ([&] { return chosen.size() >= 1; }, 5000);
    card.defaultButton.triggerClick();
    test::pumpUntil ([&] { return chosen.size() >= 2; }, 5000);
    // Off is reported as an empty text. Default reports the same text the card was opened with, so
    // the list tells the click and current alone would not.
    EXPECT_EQ (chosen, juce::StringArray ({ "", "Ctrl+Shift+M" }));
    EXPECT_TRUE (card.isVisible());
    card.closeTextButton.triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! card.isVisible(); }, 5000));
    EXPECT_EQ (closes, 1);
}

TEST_F (HotkeyCardTest, StatusFollowsTheAnswer)
{
    struct Case
    {
        const char* choice;
        std::pair<bool, bool> answer;
        const char* status;
    };
    // The sentence is picked in this order: an empty choice is off whatever the answer, then taken
    // wins even over works, then works, and the tray sentence is left for neither.
    const Case cases[] = {
        { "", { true, true }, "The hotkey is off." },
        { "", { false, false }, "The hotkey is off." },
        { "Alt+7",
          { false, true },
          "Another program uses this combination. TAVELIN works without it: choose another one." },
        { "Alt+7",
          { true, true },
          "Another program uses this combination. TAVELIN works without it: choose another one." },
        { "Alt+8", { true, false }, "The hotkey works." },
        { "Alt+9", { false, false }, "It works while \"Minimize to tray\" or \"Close to tray\" is on." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.choice) + " " + juce::String ((int) c.answer.first)
                      + juce::String ((int) c.answer.second));
        answer = c.answer;
        card.choose (c.choice);
        EXPECT_EQ (card.works, c.answer.first);
        EXPECT_EQ (card.taken, c.answer.second);
        EXPECT_EQ (card.statusText(), c.status);
    }

    // without a hook the answer of the last choice stays
    card.onChoose = nullptr;
    // The last case answered { false, false }, so both flags are still false while current takes
    // the new text.
    card.choose ("Ctrl+Q");
    EXPECT_EQ (card.current, "Ctrl+Q");
    EXPECT_FALSE (card.works);
    EXPECT_FALSE (card.taken);

    // Opening with an empty combination follows the same rule as choosing one: the flags do not
    // matter.
    card.showWith ("", true, true);
    EXPECT_EQ (card.statusText(), "The hotkey is off.");
}

TEST_F (HotkeyCardTest, TakenDrawsAmberUntilAChoiceWorks)
{
    // Counts the gold pixels in one area, so the key box and the status row can be judged apart.
    const auto goldIn = [] (const juce::Image& image, juce::Rectangle<int> area) {
        return test::countColour (image, area, colourGold, 12);
    };
    answer = { true, false };
    card.choose ("Ctrl+Shift+M");
    auto image = test::paintCard (card);
    EXPECT_EQ (goldIn (image, keyBox()), 0);
    // A one-pixel line around 324 x 46 holds about 736 pixels, so 200 asks for a real outline and
    // leaves room for blended corners.
    EXPECT_GT (test::countColour (image, keyBox(), colourFocus, 12), 200) << "the outline is blue while free";
    EXPECT_EQ (goldIn (image, statusRow()), 0);

    answer = { false, true };
    card.choose ("Alt+7");
    image = test::paintCard (card);
    EXPECT_GT (goldIn (image, keyBox()), 200);
    // The gold outline replaces the blue one and is not drawn over part of it.
    EXPECT_EQ (test::countColour (image, keyBox(), colourFocus, 12), 0);
    EXPECT_GT (goldIn (image, statusRow()), 20);

    // a choice that fails for another reason keeps nothing amber
    answer = { false, false };
    card.choose ("Alt+8");
    image = test::paintCard (card);
    EXPECT_EQ (goldIn (image, keyBox()), 0);
    EXPECT_EQ (goldIn (image, statusRow()), 0);
}

TEST_F (HotkeyCardTest, OffShowsTheDimOffWhateverTheAnswer)
{
    for (const auto reply : { std::pair { true, true }, { true, false }, { false, false }, { false, true } })
    {
        SCOPED_TRACE (juce::String ((int) reply.first) + juce::String ((int) reply.second));
        answer = reply;
        // Makes current non-empty first; otherwise the wait below would end before the click had
        // arrived.
        card.choose ("Ctrl+Q");
        card.offButton.triggerClick();
        test::pumpUntil ([&] { return card.current.isEmpty(); }, 5000);
        const auto image = test::paintCard (card);
        const auto box = keyBox().toFloat();
        // Compares the box 4 px inside its edge, (242, 245, 316, 38), so the outline's colour
        // plays no part, while the text is still centred in the full box.
        EXPECT_TRUE (test::areaLooksLike (image, keyBox().reduced (4), colourWell, [&] (juce::Graphics& g) {
            g.setFont (themeFont (18.0f, ThemeFont::medium));
            g.setColour (colourInkMuted);
            g.drawText ("Off", box, juce::Justification::centred, true);
        }));
        // the sentence is the off one; its colour still tells a (nonsensical) "taken" answer
        EXPECT_TRUE (test::areaLooksLike (image, statusRow(), shownSurface(), [&] (juce::Graphics& g) {
            g.setFont (themeFont (13.0f, ThemeFont::regular));
            g.setColour (reply.second ? colourGold : colourInkSoft);
            g.drawFittedText ("The hotkey is off.", statusRow(), juce::Justification::topLeft, 3);
        }));
    }
}

TEST_F (HotkeyCardTest, ButtonRow)
{
    struct Case
    {
        int windowWidth;
        juce::Rectangle<int> off, byDefault, close;
    };
    // the card's inner row is 24 px in from both sides and 18 px up from its bottom
    const Case cases[] = {
        { 800, { 238, 395, 84, 32 }, { 330, 395, 118, 32 }, { 466, 395, 96, 32 } },
        { 340, { 36, 395, 84, 32 }, { 128, 395, 80, 32 }, { 208, 395, 96, 32 } }, // card 316 wide: Default shrinks
        { 250, { 36, 395, 82, 32 }, { 118, 395, 0, 32 }, { 118, 395, 96, 32 } },
        { 150, { 36, 395, 0, 32 }, { 36, 395, 0, 32 }, { 36, 395, 78, 32 } }, // card 126 wide: Close takes all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windowWidth);
        // The card is already open here, so setBounds() alone has to move the buttons.
        card.setBounds (0, 0, c.windowWidth, 600);
        EXPECT_EQ (card.offButton.getBounds(), c.off);
        EXPECT_EQ (card.defaultButton.getBounds(), c.byDefault);
        EXPECT_EQ (card.closeTextButton.getBounds(), c.close);
    }
}

TEST_F (HotkeyCardTest, TextsFollowTheLanguage)
{
    EXPECT_EQ (card.defaultButton.getButtonText(), "Default");
    EXPECT_EQ (card.getTitle(), "Global hotkey");
    setLanguage ("es");
    // The texts are fetched by show(), so a language change reaches an open card when it is shown
    // again.
    card.show();
    EXPECT_EQ (card.offButton.getButtonText(), "Inactivo");
    EXPECT_EQ (card.defaultButton.getButtonText(), "Predeterminado");
    EXPECT_EQ (card.closeTextButton.getButtonText(), "Cerrar");
    setLanguage ("ru");
    card.show();
    // The literal holds UTF-8 bytes, which juce::String's plain constructor does not decode.
    EXPECT_EQ (card.getTitle(), juce::String::fromUTF8 ("Глобальная горячая клавиша"));
}
} // namespace
