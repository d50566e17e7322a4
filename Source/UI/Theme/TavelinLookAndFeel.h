#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavelin
{

/** The program's one look and feel: Inter fonts, the theme's colours, rounded corners of 8, and focus rings only
    once the keyboard has been used. The owner installs it with juce::LookAndFeel::setDefaultLookAndFeel right
    after making it and calls applyThemeColours whenever the shown palette changes. */
class TavelinLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TavelinLookAndFeel();
    ~TavelinLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                               bool down) override;
    /** The theme's face, made smaller, or set for two lines, when the button's text would not fit its width. */
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    /** The face of a toggle's text: the framework's, made smaller when the text would not fit its row. */
    juce::Font getToggleButtonFont (juce::ToggleButton&);
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

/** Writes the shown palette and the current skin into the look and feel's colours. */
void applyThemeColours (juce::LookAndFeel_V4& lookAndFeel);

} // namespace tavelin
