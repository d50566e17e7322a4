#pragma once

#include "OverlayCard.h"

namespace tavelin
{

/** The built-in manual of the current interface language in one read-only text area, reloaded and scrolled to
    its top at every showing. */
class HelpOverlay : public OverlayCard
{
public:
    HelpOverlay();

    // as tall as the window allows: the card rule cuts it to the window less 24 px
    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 560, 2000 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

    juce::TextEditor text;
    /** Where the manual comes from: the current language's (tests replace it). */
    std::function<juce::String()> manual;
};

} // namespace tavelin
