#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** A plain text button in upper-case caps lettering, used for the panel tabs and the library's section tabs. It
    takes the keyboard focus from the Tab key but never from a click. The framework's Button is already a settable
    tooltip client, so that base comes with it. */
class TextTab : public juce::Button
{
public:
    TextTab();

    /** Text (also the accessible title) and tooltip (also the accessible description), both already translated. */
    void setTextAndTooltip (const juce::String& text, const juce::String& tooltip);

    /** The width the text needs in the tab font, rounded up, plus 4. */
    int textWidth() const;

    /** The tab stands for the panel that is shown. */
    bool selected = false;

protected:
    void paintButton (juce::Graphics& g, bool over, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextTab)
};

} // namespace tavelin
