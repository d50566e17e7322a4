/*
 * Fills a form from a smart playlist and hands the edited result back through onSave. The
 * constructor creates the full set of rule rows once; after that visibleRules says how many of
 * them, counted from the front, are in use, and adding or removing a rule changes that count and
 * the rows' contents instead of creating or destroying components. Such a change ends in
 * updateRows(), which shows, hides and lays out. Combo box ids are the stored numbers plus 1,
 * because JUCE reserves id 0 for no selection. On Save, collect() reads the widgets back into a
 * playlist.
 */
#include "Source/UI/Panels/SmartPlaylistEditor.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/Theme.h"

namespace tavelin
{

namespace
{
const juce::Colour captionColour { 0xFFB4C0D6 };
const juce::Colour hintColour { 0xFF8497B8 };
constexpr int lineHeight = 32;
constexpr int captionWidth = 120;
} // namespace

// The field number is the index into the table, so the entries must stay in the numeric order of
// core::SmartField.
juce::String SmartPlaylistEditor::fieldLabel (int field)
{
    static const char* const labels[] = { "Artist", "Album", "Title", "Genre", "Format (file type)", "Year",
                                          "Length (minutes)", "File date (days)", "Favourite" };
    return (field >= 0 && field < (int) std::size (labels)) ? translate (labels[field]) : juce::String();
}

juce::String SmartPlaylistEditor::operatorLabel (int field, int op)
{
    // year and length compare numbers under words of their own
    if (field == core::SmartField::length && op == core::SmartOperator::greater)
        return translate ("longer than");
    if (field == core::SmartField::length && op == core::SmartOperator::less)
        return translate ("shorter than");
    static const char* const labels[] = { "contains", "does not contain", "is", "is not", "after", "before",
                                          "newer than", "older than", "is a favourite", "is not a favourite" };
    return (op >= 0 && op < (int) std::size (labels)) ? translate (labels[op]) : juce::String();
}

SmartPlaylistEditor::SmartPlaylistEditor (const core::SmartPlaylist& playlist)
{
    // setSize() calls resized() at once, while rows is still empty; the updateRows() that ends the
    // constructor, directly or through addRule(), lays the form out again with the rows in place.
    setSize (editorWidth, editorHeight);

    const std::pair<juce::Label*, const char*> captions[] = {
        { &nameCaption, "Name" }, { &matchCaption, "Match" }, { &limitCaption, "Limit (0 = all)" }, { &orderCaption, "Order" }
    };
    for (const auto& [label, text] : captions)
    {
        label->setText (translate (text), juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, captionColour);
        addAndMakeVisible (*label);
    }

    nameEditor.setText (playlist.name, false);
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setTextToShowWhenEmpty (translate ("Name of the playlist"), hintColour);
    nameEditor.onTextChange = [this] { updateSaveButton(); };
    addAndMakeVisible (nameEditor);

    matchBox.addItem (translate ("all of the rules"), 1);
    matchBox.addItem (translate ("any of the rules"), 2);
    matchBox.setSelectedId (playlist.all ? 1 : 2, juce::dontSendNotification);
    addAndMakeVisible (matchBox);

    limitEditor.setText (juce::String (playlist.limit), false);
    limitEditor.setInputRestrictions (5, "0123456789");
    addAndMakeVisible (limitEditor);

    for (int order = 0; order <= core::SmartOrder::random; ++order)
        if (const auto label = orderLabel (order); label.isNotEmpty())
            orderBox.addItem (label, order + 1);
    orderBox.setSelectedId (playlist.order + 1, juce::dontSendNotification);
    addAndMakeVisible (orderBox);

    addButton.setButtonText (translate ("Add a rule"));
    addButton.onClick = [this] { addRule(); };
    addAndMakeVisible (addButton);

    saveButton.setButtonText (translate ("Save"));
    saveButton.onClick = [this] { save(); };
    // The name was set without a change message, so the button's first state has to be worked out
    // here; an empty name starts with Save disabled.
    updateSaveButton();
    cancelButton.setButtonText (translate ("Cancel"));
    cancelButton.onClick = [this] { closeDialog (0); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);

    for (int i = 0; i < core::SmartPlaylist::maxRules; ++i)
    {
        // A unique_ptr keeps the row at the same address when the vector grows, so the pointer r
        // captured by the callbacks below stays valid as long as the editor holds its rows.
        auto row = std::make_unique<RuleRow>();
        for (int field = 0; field <= core::SmartField::favourite; ++field)
            if (const auto label = fieldLabel (field); label.isNotEmpty())
                row->fieldBox.addItem (label, field + 1);
        row->fieldBox.setSelectedId (1, juce::dontSendNotification);
        row->valueEditor.setMultiLine (false);
        row->valueEditor.setSelectAllWhenFocused (true);
        row->removeButton.setButtonText ("x");
        row->removeButton.setTooltip (translate ("Remove this rule"));
        auto* r = row.get();
        row->fieldBox.onChange = [this, r] { fieldChanged (*r); };
        row->removeButton.onClick = [this, r] { removeRule (*r); };
        for (juce::Component* c : { (juce::Component*) &r->fieldBox, (juce::Component*) &r->operatorBox,
                                    (juce::Component*) &r->valueEditor, (juce::Component*) &r->removeButton })
            addChildComponent (c);
        rows.push_back (std::move (row));
    }

    for (const auto& rule : playlist.rules)
    {
        if (visibleRules >= core::SmartPlaylist::maxRules)
            break;
        auto& row = *rows[(size_t) visibleRules++];
        // The field goes in first, because fillOperators() reads it from the row to learn which
        // operators are allowed.
        row.fieldBox.setSelectedId (rule.field + 1, juce::dontSendNotification);
        fillOperators (row, rule.op);
        // Text fields are one unbroken number range from artist to format. collect() uses the same
        // test, and the two must agree, or a value would be shown from one member and saved to the
        // other.
        const bool textField = rule.field >= core::SmartField::artist && rule.field <= core::SmartField::format;
        row.valueEditor.setText (textField ? rule.text : juce::String (rule.number), false);
    }
    if (visibleRules > 0)
        updateRows();
    else
        addRule();
}

SmartPlaylistEditor::~SmartPlaylistEditor() = default;

juce::String SmartPlaylistEditor::orderLabel (int order)
{
    static const char* const labels[] = { "As in the library",
                                          "Title",
                                          "Artist",
                                          "Album",
                                          "Year, newest first",
                                          "Year, oldest first",
                                          "File date, newest first",
                                          "File date, oldest first",
                                          "Shortest first",
                                          "Longest first",
                                          "Random" };
    return (order >= 0 && order < (int) std::size (labels)) ? translate (labels[order]) : juce::String();
}

// Undoes the plus 1 of the menu ids; with nothing selected the id is 0 and the result is -1.
int SmartPlaylistEditor::selectedField (const RuleRow& row)
{
    return row.fieldBox.getSelectedId() - 1;
}

// Trims as collect() does, so a name of spaces alone, which would be saved as empty, keeps Save
// disabled.
void SmartPlaylistEditor::updateSaveButton()
{
    saveButton.setEnabled (nameEditor.getText().trim().isNotEmpty());
}

void SmartPlaylistEditor::fillOperators (RuleRow& row, int op)
{
    row.operatorBox.clear (juce::dontSendNotification);
    const auto allowed = core::allowedOperators (selectedField (row));
    for (const int o : allowed)
        row.operatorBox.addItem (operatorLabel (selectedField (row), o), o + 1);
    // An operator that the field lacks falls back to the first allowed one, which lets
    // fieldChanged() pass contains whatever field was picked.
    const bool known = std::find (allowed.begin(), allowed.end(), op) != allowed.end();
    if (known)
        row.operatorBox.setSelectedId (op + 1, juce::dontSendNotification);
    else if (! allowed.empty())
        row.operatorBox.setSelectedId (allowed.front() + 1, juce::dontSendNotification);
}

void SmartPlaylistEditor::addRule()
{
    if (visibleRules >= core::SmartPlaylist::maxRules)
        return;
    // visibleRules is also the index of the first unused row: with 2 in use, rows[2] is taken and
    // the count becomes 3. That row may still hold a removed rule, so its inputs are set anew.
    auto& row = *rows[(size_t) visibleRules++];
    row.fieldBox.setSelectedId (core::SmartField::artist + 1, juce::dontSendNotification);
    fillOperators (row, core::SmartOperator::contains);
    row.valueEditor.clear();
    updateRows();
}

void SmartPlaylistEditor::fieldChanged (RuleRow& row)
{
    fillOperators (row, core::SmartOperator::contains);
    // What was typed for the old field would otherwise be read as a value of the new one, such as
    // an artist name as a year.
    row.valueEditor.clear();
    updateRows();
}

// Shifts contents, not components: with three rules in use, removing the first copies row 1 into
// row 0 and row 2 into row 1, then lowers the count to 2. The rows stay alive, so the remove
// button whose click runs this is not destroyed during its own callback.
void SmartPlaylistEditor::removeRule (RuleRow& row)
{
    int place = -1;
    for (int i = 0; i < visibleRules; ++i)
        if (rows[(size_t) i].get() == &row)
            place = i;
    if (place < 0)
        return;
    for (int i = place; i + 1 < visibleRules; ++i)
    {
        auto& to = *rows[(size_t) i];
        const auto& from = *rows[(size_t) i + 1];
        to.fieldBox.setSelectedId (from.fieldBox.getSelectedId(), juce::dontSendNotification);
        // Needs the field copied just before, since the operator list is built from it; the minus
        // 1 turns the menu id back into an operator number.
        fillOperators (to, from.operatorBox.getSelectedId() - 1);
        to.valueEditor.setText (from.valueEditor.getText(), false);
    }
    --visibleRules;
    updateRows();
}

void SmartPlaylistEditor::updateRows()
{
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        auto& row = *rows[(size_t) i];
        const bool inUse = i < visibleRules;
        row.fieldBox.setVisible (inUse);
        row.operatorBox.setVisible (inUse);
        row.removeButton.setVisible (inUse && visibleRules > 1);
        // A favourite rule is complete with its operator and takes no value.
        row.valueEditor.setVisible (inUse && selectedField (row) != core::SmartField::favourite);
    }
    addButton.setEnabled (visibleRules < core::SmartPlaylist::maxRules);
    resized();
}

core::SmartPlaylist SmartPlaylistEditor::collect() const
{
    core::SmartPlaylist p;
    p.name = nameEditor.getText().trim();
    p.all = matchBox.getSelectedId() != 2;
    // Parsed as 64 bits and clamped before the cast to int; an empty box reads as 0, which the
    // caption explains as all.
    p.limit = (int) juce::jlimit ((juce::int64) 0, (juce::int64) core::SmartPlaylist::maxLimit,
                                  limitEditor.getText().getLargeIntValue());
    p.order = juce::jmax (0, orderBox.getSelectedId() - 1);
    for (int i = 0; i < visibleRules; ++i)
    {
        const auto& row = *rows[(size_t) i];
        core::SmartPlaylist::Rule rule;
        rule.field = selectedField (row);
        rule.op = row.operatorBox.getSelectedId() - 1;
        if (rule.field >= core::SmartField::artist && rule.field <= core::SmartField::format)
        {
            rule.text = row.valueEditor.getText().trim();
            // A text rule with a blank value is dropped here, so the saved playlist can hold fewer
            // rules than the form shows.
            if (rule.text.isEmpty())
                continue;
        }
        else if (rule.field != core::SmartField::favourite)
        {
            rule.number = row.valueEditor.getText().getDoubleValue();
        }
        p.rules.push_back (rule);
    }
    return p;
}

void SmartPlaylistEditor::save()
{
    auto playlist = collect();
    if (playlist.name.isEmpty())
        return;
    if (onSave)
        onSave (playlist);
    closeDialog (1);
}

void SmartPlaylistEditor::closeDialog (int result)
{
    // Outside a DialogWindow the search returns null and nothing is closed.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void SmartPlaylistEditor::paint (juce::Graphics& g)
{
    g.fillAll (shownSurface());
}

void SmartPlaylistEditor::resized()
{
    auto area = getLocalBounds().reduced (16);

    auto line = area.removeFromTop (lineHeight);
    nameCaption.setBounds (line.removeFromLeft (captionWidth));
    nameEditor.setBounds (line);
    area.removeFromTop (6);

    line = area.removeFromTop (lineHeight);
    matchCaption.setBounds (line.removeFromLeft (captionWidth));
    matchBox.setBounds (line.removeFromLeft (220));
    area.removeFromTop (10);

    // Hidden rows take their 32 + 6 pixels too, so the controls below keep their place as rules
    // come and go. At editorWidth the line is 560 - 2 * 16 = 528 wide, which leaves the value 528
    // - 176 - 156 - 38 = 158.
    for (auto& row : rows)
    {
        line = area.removeFromTop (lineHeight);
        area.removeFromTop (6);
        row->fieldBox.setBounds (line.removeFromLeft (170));
        line.removeFromLeft (6);
        row->operatorBox.setBounds (line.removeFromLeft (150));
        line.removeFromLeft (6);
        row->removeButton.setBounds (line.removeFromRight (32));
        line.removeFromRight (6);
        row->valueEditor.setBounds (line);
    }

    addButton.setBounds (area.removeFromTop (lineHeight).removeFromLeft (150));
    area.removeFromTop (10);

    line = area.removeFromTop (lineHeight);
    limitCaption.setBounds (line.removeFromLeft (captionWidth));
    limitEditor.setBounds (line.removeFromLeft (80));
    line.removeFromLeft (16);
    orderCaption.setBounds (line.removeFromLeft (60));
    orderBox.setBounds (line);

    auto strip = area.removeFromBottom (36);
    cancelButton.setBounds (strip.removeFromRight (110));
    strip.removeFromRight (8);
    saveButton.setBounds (strip.removeFromRight (110));
}

} // namespace tavelin
