/*
 * Checks the help card: which manual it loads for a language, where the text starts, how it is
 * sized, and which keys its editor leaves alone. Each test drives the card through show() and
 * reads the editor inside it. The fixture counts onClose calls and restores the language that the
 * tests change.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Cards/HelpOverlay.h"
#include "Source/UI/Theme/Theme.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
using R = juce::Rectangle<int>;

class HelpOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setLanguage ("en");
        card.onClose = [this] { ++closed; };
        card.setBounds (0, 0, 800, 600);
    }
    void TearDown() override { setLanguage ("en"); }

    HelpOverlay card;
    int closed = 0;
};

TEST_F (HelpOverlayTest, ShowsTheManualOfTheLanguage)
{
    // Leaves the language switched as a side effect, so the loop below sets it again for each
    // case.
    const auto manualOf = [] (const char* code) {
        setLanguage (code);
        return manualText();
    };
    const auto english = manualOf ("en");
    // A language without a manual of its own ("de") and an empty code both fall back to the
    // English text.
    const struct
    {
        const char* language;
        juce::String expected;
    } cases[] = { { "ru", manualOf ("ru") }, { "es", manualOf ("es") }, { "en", english }, { "de", english },
                  { "", english } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        setLanguage (c.language);
        card.show();
        // the editor keeps the lines, not their CR LF ends
        EXPECT_TRUE (card.text.getText() == c.expected.replace ("\r\n", "\n"));
        EXPECT_EQ (card.text.getCaretPosition(), 0);
    }
    // Without these two checks the loop would also pass if every language gave the English manual.
    EXPECT_NE (cases[0].expected, english);
    EXPECT_NE (cases[1].expected, english);

    // show() asks the hook again each time, and an empty answer has to clear the manual left from
    // the showing before.
    card.manual = [] { return juce::String(); }; // a manual that is not there
    card.show();
    EXPECT_TRUE (card.text.isEmpty());
}

TEST_F (HelpOverlayTest, EveryShowingStartsAtTheTop)
{
    card.show();
    juce::Viewport* viewport = nullptr; // the text editor scrolls in a viewport of its own
    for (auto* child : card.text.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;
    // An ASSERT, since the pointer is used below. It is read again after the reopening, so the
    // editor has to keep the same viewport.
    ASSERT_NE (viewport, nullptr);
    card.text.moveCaretToEnd();
    card.text.scrollEditorToPositionCaret (0, 0);
    // Proves that the text was really scrolled away; otherwise the zeros at the end would say
    // nothing.
    ASSERT_GT (card.text.getCaretPosition(), 1000);
    ASSERT_GT (viewport->getViewPositionY(), 0);
    card.close();
    card.show();
    EXPECT_EQ (card.text.getCaretPosition(), 0);
    EXPECT_EQ (viewport->getViewPositionY(), 0);
}

TEST_F (HelpOverlayTest, SizesFollowTheWindow)
{
    const struct
    {
        int w, h;
        // The card is 560 wide or the window less 24, and its height is the window's less 24: 584
        // still gives 560, 583 gives 559. The text sits 12 px in from the sides and bottom and 44
        // px from the top, so 560 x 576 leaves 536 x 520. A 6 x 16 card leaves an empty rectangle,
        // not a negative one.
        R card, text;
    } cases[] = {
        { 800, 600, { 120, 12, 560, 576 }, { 132, 56, 536, 520 } },
        { 584, 600, { 12, 12, 560, 576 }, { 24, 56, 536, 520 } },
        { 583, 600, { 12, 12, 559, 576 }, { 24, 56, 535, 520 } },
        { 400, 300, { 12, 12, 376, 276 }, { 24, 56, 352, 220 } },
        { 30, 40, { 12, 12, 6, 16 }, { 24, 56, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        card.setBounds (0, 0, c.w, c.h);
        card.show();
        EXPECT_EQ (card.cardBounds(), c.card);
        EXPECT_EQ (card.text.getBounds(), c.text);
    }
}

TEST_F (HelpOverlayTest, TextIsReadOnlyAndLeavesEscToTheCard)
{
    card.show();
    EXPECT_TRUE (card.text.isReadOnly());
    EXPECT_TRUE (card.text.isMultiLine());
    // An ARGB of 0 is fully transparent, so the card's own surface shows through the editor.
    EXPECT_EQ (card.text.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (card.text.findColour (juce::TextEditor::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (card.text.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0u);
    const auto before = card.text.getText();
    // Returning false lets a key travel on to the parent, which is how Esc reaches the card while
    // the editor has the focus.
    for (const auto& key : { juce::KeyPress ('x'), juce::KeyPress (juce::KeyPress::deleteKey),
                             juce::KeyPress (juce::KeyPress::escapeKey) })
        EXPECT_FALSE (card.text.keyPressed (key)) << key.getTextDescription();
    EXPECT_EQ (card.text.getText(), before);
    EXPECT_TRUE (card.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (card.isVisible());
    EXPECT_EQ (closed, 1);
}

} // namespace
