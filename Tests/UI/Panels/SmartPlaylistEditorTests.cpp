/*
 * Builds the smart playlist editor from a playlist, works its controls and checks what it shows or
 * hands out. Small helpers make the rules and playlists, and turn an editor row back into plain
 * field, operator and value, so the tests compare data and not widgets. Direct calls such as
 * addRule and removeRule have taken effect when they return. Triggered clicks and text changes
 * travel through the message queue instead, so a test has to pump messages before it looks at
 * their result.
 */
#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Panels/SmartPlaylistEditor.h"
#include "Tests/Support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using namespace tavelin;
namespace SmartField = core::SmartField;
namespace SmartOperator = core::SmartOperator;
using Rule = core::SmartPlaylist::Rule;

// Leaves number at the rule's own default; used here for artist, album and title, which compare
// text.
Rule textRule (int field, int op, const juce::String& text)
{
    Rule r;
    r.field = field;
    r.op = op;
    r.text = text;
    return r;
}

// Leaves text at its default; used here for year, length and file date, whose operators compare
// numbers.
Rule numberRule (int field, int op, double number)
{
    Rule r;
    r.field = field;
    r.op = op;
    r.number = number;
    return r;
}

core::SmartPlaylist named (const juce::String& name, std::vector<Rule> rules = {})
{
    core::SmartPlaylist p;
    p.name = name;
    p.rules = std::move (rules);
    return p;
}

// What a row shows, with the combo box ids already turned back into field and operator values, so
// it can be held against a Rule.
struct Line
{
    int field;
    int op;
    juce::String value;
};

// Combo box ids are the value plus one, because JUCE keeps id 0 for nothing selected. Value 0
// therefore has id 1, and a box with no selection reads back as -1. The index must name an
// existing row.
Line lineOf (const SmartPlaylistEditor& editor, int i)
{
    const auto& row = *editor.rows[(size_t) i];
    return { row.fieldBox.getSelectedId() - 1, row.operatorBox.getSelectedId() - 1, row.valueEditor.getText() };
}

// Lists the entries in box order, so a comparison also catches a wrong order or entries left over
// from another field.
std::vector<juce::String> operatorTexts (const SmartPlaylistEditor::RuleRow& row)
{
    std::vector<juce::String> texts;
    for (int i = 0; i < row.operatorBox.getNumItems(); ++i)
        texts.push_back (row.operatorBox.getItemText (i));
    return texts;
}

class SmartPlaylistEditorTest : public ::testing::Test
{
protected:
    // Runs before the test body, so the language is in place when an editor fills its boxes;
    // operator labels are compared as English text.
    void SetUp() override { setLanguage ("en"); }
};

TEST_F (SmartPlaylistEditorTest, PlaylistWithoutRulesShowsOneArtistContainsLineWithoutRemoveButton)
{
    SmartPlaylistEditor editor (named ("Calm"));
    EXPECT_EQ (editor.getWidth(), 560);
    EXPECT_EQ (editor.getHeight(), 550);
    EXPECT_EQ (editor.rulesInUse(), 1);
    const auto line = lineOf (editor, 0);
    EXPECT_EQ (line.field, SmartField::artist);
    EXPECT_EQ (line.op, SmartOperator::contains);
    EXPECT_TRUE (line.value.isEmpty());
    const auto& row = *editor.rows[0];
    EXPECT_TRUE (row.fieldBox.isVisible());
    EXPECT_TRUE (row.valueEditor.isVisible());
    EXPECT_FALSE (row.removeButton.isVisible());
    // Rows past the first exist already and are merely hidden, so the number of rules comes from
    // rulesInUse and not from rows.size().
    for (size_t i = 1; i < editor.rows.size(); ++i)
        EXPECT_FALSE (editor.rows[i]->fieldBox.isVisible()) << i;
    EXPECT_TRUE (editor.addButton.isEnabled());
}

TEST_F (SmartPlaylistEditorTest, EightRulesDisableAddingUntilOneIsRemoved)
{
    // Eight rules fill the form. The values a0 to a7 tell the rows apart once one of them is
    // removed.
    std::vector<Rule> rules;
    for (int i = 0; i < 8; ++i)
        rules.push_back (textRule (SmartField::album, SmartOperator::is, "a" + juce::String (i)));
    SmartPlaylistEditor editor (named ("Full", rules));
    EXPECT_EQ (editor.rulesInUse(), 8);
    EXPECT_FALSE (editor.addButton.isEnabled());
    for (const auto& row : editor.rows)
        EXPECT_TRUE (row->removeButton.isVisible());

    // triggerClick posts the click as a message, so nothing is removed yet when it returns. If the
    // count never gets to 7, the check after the pump is what fails.
    editor.rows[3]->removeButton.triggerClick();
    test::pumpUntil ([&] { return editor.rulesInUse() == 7; }, 5000);
    EXPECT_EQ (editor.rulesInUse(), 7);
    EXPECT_TRUE (editor.addButton.isEnabled());
    // The rules behind the removed one move up by a row: a4 is now in row 3, and row 7 is free and
    // hidden.
    EXPECT_EQ (lineOf (editor, 3).value, "a4");
    EXPECT_FALSE (editor.rows[7]->fieldBox.isVisible());

    // Row 7 showed a7 before the removal, so taking it into use again tells whether old content
    // comes back with it.
    editor.addRule();
    const auto added = lineOf (editor, 7);
    EXPECT_EQ (added.field, SmartField::artist);
    EXPECT_EQ (added.op, SmartOperator::contains);
    EXPECT_TRUE (added.value.isEmpty()) << "a reused line starts empty";
}

TEST_F (SmartPlaylistEditorTest, RemovingTheSecondOfThreeKeepsTheThirdIntact)
{
    SmartPlaylistEditor editor (named ("Mix", { textRule (SmartField::artist, SmartOperator::contains, "nova"),
                                                textRule (SmartField::title, SmartOperator::isNot, "intro"),
                                                numberRule (SmartField::length, SmartOperator::less, 2.5) }));
    editor.removeRule (*editor.rows[1]);
    ASSERT_EQ (editor.rulesInUse(), 2);
    const auto first = lineOf (editor, 0), second = lineOf (editor, 1);
    EXPECT_EQ (first.field, SmartField::artist);
    EXPECT_EQ (first.value, "nova");
    EXPECT_EQ (second.field, SmartField::length);
    EXPECT_EQ (second.op, SmartOperator::less);
    EXPECT_EQ (second.value, "2.5");
    // Row 1 offered the operators of a title before. Its list has to be rebuilt for length when
    // the rule moves up, or the selection would come from the wrong set.
    EXPECT_EQ (operatorTexts (*editor.rows[1]), (std::vector<juce::String> { "longer than", "shorter than" }));
    EXPECT_FALSE (editor.rows[2]->fieldBox.isVisible());
}

TEST_F (SmartPlaylistEditorTest, LoadedRulesShowTheirOperatorsAndNumbers)
{
    SmartPlaylistEditor editor (named ("Old", { numberRule (SmartField::year, SmartOperator::less, 1999),
                                                numberRule (SmartField::length, SmartOperator::greater, 2.5),
                                                numberRule (SmartField::fileDate, SmartOperator::olderThanDays, 30) }));
    // The wording depends on the field: a year offers after and before where a length offers
    // longer and shorter.
    EXPECT_EQ (operatorTexts (*editor.rows[0]), (std::vector<juce::String> { "is", "after", "before" }));
    // A whole number is shown without a decimal point, while 2.5 in the next row keeps its
    // fraction.
    EXPECT_EQ (lineOf (editor, 0).value, "1999");
    EXPECT_EQ (lineOf (editor, 0).op, SmartOperator::less);
    EXPECT_EQ (lineOf (editor, 1).value, "2.5");
    EXPECT_EQ (lineOf (editor, 1).op, SmartOperator::greater);
    EXPECT_EQ (operatorTexts (*editor.rows[2]), (std::vector<juce::String> { "newer than", "older than" }));
    EXPECT_EQ (lineOf (editor, 2).op, SmartOperator::olderThanDays);
}

TEST_F (SmartPlaylistEditorTest, PickingAFieldResetsOperatorAndValue)
{
    SmartPlaylistEditor editor (named ("Mix", { textRule (SmartField::artist, SmartOperator::contains, "nova") }));
    auto& row = *editor.rows[0];

    // the user's pick goes through the box's change callback
    row.fieldBox.setSelectedId (SmartField::year + 1, juce::sendNotificationSync);
    // The row was loaded with contains and nova. Neither is carried over to the new field, which
    // starts with its own operator and an empty value.
    EXPECT_EQ (lineOf (editor, 0).op, SmartOperator::is);
    EXPECT_TRUE (lineOf (editor, 0).value.isEmpty());
    EXPECT_TRUE (row.valueEditor.isVisible());

    // A favourite rule has no value to type, so the value editor goes away while the operator box
    // stays to hold the choice.
    row.fieldBox.setSelectedId (SmartField::favourite + 1, juce::sendNotificationSync);
    EXPECT_EQ (lineOf (editor, 0).op, SmartOperator::yes);
    EXPECT_FALSE (row.valueEditor.isVisible());
    EXPECT_TRUE (row.operatorBox.isVisible());
}

TEST_F (SmartPlaylistEditorTest, CollectReadsTheForm)
{
    SmartPlaylistEditor editor (named ("  Evening  ", { textRule (SmartField::artist, SmartOperator::contains, "") }));
    // No notification is needed, because collect reads the controls themselves. Id 2 is the choice
    // that makes all false.
    editor.matchBox.setSelectedId (2, juce::dontSendNotification);
    editor.limitEditor.setText ("99999", false);
    editor.orderBox.setSelectedId (core::SmartOrder::random + 1, juce::dontSendNotification);
    // The form ends up with row 0 empty, row 1 as year with 19x7, row 2 as favourite without a
    // value, and row 3 on the default artist line with jazz between spaces.
    editor.addRule();
    editor.rows[1]->fieldBox.setSelectedId (SmartField::year + 1, juce::sendNotificationSync);
    editor.rows[1]->valueEditor.setText ("19x7", false);
    editor.addRule();
    editor.rows[2]->fieldBox.setSelectedId (SmartField::favourite + 1, juce::sendNotificationSync);
    editor.addRule();
    editor.rows[3]->valueEditor.setText ("  jazz ", false);

    const auto p = editor.collect();
    EXPECT_EQ (p.name, "Evening");
    EXPECT_FALSE (p.all);
    // 99999 is cut down to the upper bound.
    EXPECT_EQ (p.limit, 20000);
    EXPECT_EQ (p.order, core::SmartOrder::random);
    ASSERT_EQ (p.rules.size(), 3u) << "the empty Artist contains line is dropped";
    // With row 0 dropped the others close up, so form rows 1, 2 and 3 become rules 0, 1 and 2.
    EXPECT_EQ (p.rules[0].field, SmartField::year);
    // 19x7 counts as 19: the part from the first non-digit on is ignored, and the rule is kept.
    EXPECT_EQ (p.rules[0].number, 19.0);
    EXPECT_EQ (p.rules[1].field, SmartField::favourite);
    // An empty text drops an artist rule but not this one, which has no text to give.
    EXPECT_TRUE (p.rules[1].text.isEmpty());
    EXPECT_EQ (p.rules[2].text, "jazz");

    // An emptied limit field reads as 0, not as the limit collected before.
    editor.limitEditor.setText ({}, false);
    EXPECT_EQ (editor.collect().limit, 0);
}

TEST_F (SmartPlaylistEditorTest, OnlyAnEmptyArtistContainsGivesNoRules)
{
    SmartPlaylistEditor editor (named ("Anything"));
    EXPECT_TRUE (editor.collect().rules.empty());
}

TEST_F (SmartPlaylistEditorTest, SaveNeedsANameAndCancelNeverSaves)
{
    // Declared before the editor because onSave holds a reference to it, so it has to live longer.
    std::vector<core::SmartPlaylist> saved;
    SmartPlaylistEditor editor (named ("   "));
    editor.onSave = [&] (core::SmartPlaylist p) { saved.push_back (p); };
    EXPECT_FALSE (editor.saveButton.isEnabled());
    // Goes round the disabled button, so save itself has to refuse a name made of spaces.
    editor.save();
    EXPECT_TRUE (saved.empty());

    // Passing true asks for a change message. JUCE posts it, so the button becomes enabled during
    // the pump and not on return.
    editor.nameEditor.setText ("Night", true);
    test::pumpUntil ([&] { return editor.saveButton.isEnabled(); }, 5000);
    EXPECT_TRUE (editor.saveButton.isEnabled());
    editor.cancelButton.triggerClick();
    // A save that must not happen gives no condition to wait for, so messages are run for a fixed
    // 50 ms instead.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (saved.empty());

    // Outside a dialog the editor lives on after Cancel, so the same object can still save.
    editor.saveButton.triggerClick();
    test::pumpUntil ([&] { return ! saved.empty(); }, 5000);
    ASSERT_EQ (saved.size(), 1u);
    EXPECT_EQ (saved[0].name, "Night");
}

TEST_F (SmartPlaylistEditorTest, InADialogSaveAndCancelEndItsModalState)
{
    for (const bool saving : { true, false })
    {
        int saves = 0;
        // setContentOwned hands the editor to the window, which deletes it. It must not be deleted
        // here or used once the window is gone.
        auto* editor = new SmartPlaylistEditor (named ("Night"));
        editor->onSave = [&] (core::SmartPlaylist) { ++saves; };
        juce::DialogWindow window ("Smart playlist", juce::Colours::black, true, false);
        window.setContentOwned (editor, true);
        // Stands for no answer yet, which works because the dialog answers with 1 or 0.
        int result = -1;
        // JUCE takes ownership of the callback object. The last false keeps it from deleting the
        // window, which lives on the stack.
        window.enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), false);
        (saving ? editor->saveButton : editor->cancelButton).triggerClick();
        // the modal state's answer comes after the click's own work
        test::pumpUntil ([&] { return result != -1; }, 5000);
        EXPECT_EQ (result, saving ? 1 : 0);
        EXPECT_EQ (saves, saving ? 1 : 0);
    }
}

TEST_F (SmartPlaylistEditorTest, LayoutAt560By550)
{
    SmartPlaylistEditor editor (named ("Night"));
    // Hidden rows are laid out too. Across, 16 + 170 + 6 = 192 starts the operator box, and the
    // remove button ends at 512 + 32 = 544, leaving a margin of 16. Down, a height of 32 and a gap
    // of 6 make the step of 38.
    for (int i = 0; i < 8; ++i)
    {
        const auto& row = *editor.rows[(size_t) i];
        EXPECT_EQ (row.fieldBox.getBounds(), juce::Rectangle<int> (16, 96 + 38 * i, 170, 32)) << i;
        EXPECT_EQ (row.operatorBox.getBounds(), juce::Rectangle<int> (192, 96 + 38 * i, 150, 32)) << i;
        EXPECT_EQ (row.valueEditor.getBounds(), juce::Rectangle<int> (348, 96 + 38 * i, 158, 32)) << i;
        EXPECT_EQ (row.removeButton.getBounds(), juce::Rectangle<int> (512, 96 + 38 * i, 32, 32)) << i;
    }
    EXPECT_EQ (editor.nameEditor.getBounds(), juce::Rectangle<int> (136, 16, 408, 32));
    EXPECT_EQ (editor.matchBox.getBounds(), juce::Rectangle<int> (136, 54, 220, 32));
    // The last row ends at 96 + 38 x 7 + 32 = 394, and a gap of 6 leads to 400.
    EXPECT_EQ (editor.addButton.getBounds(), juce::Rectangle<int> (16, 400, 150, 32));
    EXPECT_EQ (editor.limitEditor.getBounds(), juce::Rectangle<int> (136, 442, 80, 32));
    EXPECT_EQ (editor.orderBox.getBounds(), juce::Rectangle<int> (292, 442, 252, 32));
    // The buttons end at 498 + 36 = 534, which leaves the same margin of 16 below.
    EXPECT_EQ (editor.saveButton.getBounds(), juce::Rectangle<int> (316, 498, 110, 36));
    EXPECT_EQ (editor.cancelButton.getBounds(), juce::Rectangle<int> (434, 498, 110, 36));

    // smaller than usual: pieces are cut to what is left, nothing goes outside
    editor.setSize (300, 200);
    // At a height of 200, row 3 would start at 96 + 114 = 210, beyond the edge. Such a piece may
    // come out empty, and an empty rectangle passes wherever it lies.
    for (auto* c : editor.getChildren())
        EXPECT_TRUE (editor.getLocalBounds().contains (c->getBounds()) || c->getBounds().isEmpty());
}
} // namespace
