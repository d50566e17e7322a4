#pragma once

#include "OverlayCard.h"

#include <array>

namespace tavelin
{

/** The photosensitivity notice in two modes: before the MilkDrop-compatible presets (answered with "Start" or
    "Not now") and about the scenes (closed in any way, reporting "Don't show again"). The card changes no
    setting; the owner stores the answers it gets through the two hooks. */
class FlashWarningCard : public OverlayCard
{
public:
    enum Mode : int
    {
        presetsWarning = 0,
        scenesNotice = 1
    };

    FlashWarningCard();

    /** "Start" in the presets mode, after the card has closed. */
    std::function<void()> onStart;
    /** Every closing in the scenes mode, with the state of "Don't show again". */
    std::function<void (bool)> onDismiss;

    /** The mode, the toggle off, then shown. */
    void showFor (Mode newMode);

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 360, 280 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

    int mode = presetsWarning;
    juce::TextButton primaryButton;
    juce::TextButton notNowButton;
    juce::ToggleButton dontShowAgainToggle;

    /** The title, heading and body rows for the card rectangle, top to bottom. */
    static std::array<juce::Rectangle<int>, 3> rows (juce::Rectangle<int> card);
};

} // namespace tavelin
