#pragma once

#include "Source/Core/Library/SmartPlaylist.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tavelin
{

/** The form in which the user writes a smart playlist: its name, all or any of its rules, up to eight rules (field,
    operator, value), the limit and the order. It never touches the stored list or a file: Save hands the edited
    playlist to onSave. Inside a DialogWindow, Save and Cancel end that window's modal state with 1 and 0.
    Message thread. */
class SmartPlaylistEditor : public juce::Component
{
public:
    /** One rule line; its four components are direct children of the editor. */
    struct RuleRow
    {
        juce::ComboBox fieldBox;
        juce::ComboBox operatorBox;
        juce::TextEditor valueEditor;
        juce::TextButton removeButton;
    };

    static constexpr int editorWidth = 560;
    static constexpr int editorHeight = 550;

    explicit SmartPlaylistEditor (const core::SmartPlaylist& playlist);
    ~SmartPlaylistEditor() override;

    /** Called once with the edited playlist when the user saves; may be empty. */
    std::function<void (core::SmartPlaylist)> onSave;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void addRule();
    void removeRule (RuleRow& row);
    /** The user picked another field in the line. */
    void fieldChanged (RuleRow& row);
    /** Fills the line's operators for its field and selects `op` when allowed, else the field's first. */
    void fillOperators (RuleRow& row, int op);
    void updateRows();
    core::SmartPlaylist collect() const;
    /** Ends the modal state of the first DialogWindow above the editor. */
    void closeDialog (int result);
    /** The click of Save. */
    void save();

    /** Texts of the tables; empty outside them. */
    static juce::String fieldLabel (int field);
    static juce::String operatorLabel (int field, int op);
    static juce::String orderLabel (int order);

    int rulesInUse() const noexcept { return visibleRules; }
    /** The name field, where the keyboard starts. */
    juce::TextEditor& nameField() noexcept { return nameEditor; }

    //==============================================================================
    juce::Label nameCaption, matchCaption, limitCaption, orderCaption;
    juce::TextEditor nameEditor, limitEditor;
    juce::ComboBox matchBox, orderBox;
    juce::TextButton addButton, saveButton, cancelButton;
    std::vector<std::unique_ptr<RuleRow>> rows;

private:
    static int selectedField (const RuleRow& row);
    void updateSaveButton();

    int visibleRules = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmartPlaylistEditor)
};

} // namespace tavelin
