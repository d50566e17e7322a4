#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** A button that draws one of the numbered icons: style 0 is a flat toolbar button, style 1 a round accent disc.
    Owners change the public members directly and repaint. The framework's Button is already a settable tooltip
    client, so that base comes with it. */
class IconButton : public juce::Button
{
public:
    IconButton (int icon, const juce::String& name, int style);

    /** Tooltip, accessible title and accessible description, all the same (already translated) text. */
    void setIconName (const juce::String& text);
    /** The toggle look and the icon; each repaints the button only when it changes. */
    void setActive (bool on);
    void setIcon (int number);

    int icon;
    int style;
    bool active = false;
    float iconSize;
    float discDiameter = 0.0f; // 0 or less: 56
    juce::String badge;

protected:
    void paintButton (juce::Graphics& g, bool over, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};

} // namespace tavelin
