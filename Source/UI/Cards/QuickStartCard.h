#pragma once

#include "OverlayCard.h"

#include <array>

namespace tavelin
{

/** The three-step introduction: add music, pick a scene, shape the sound. Each step offers one action through its
    hook; Back, Next, Skip and the arrow keys move between the steps. Every showing starts at the first step. */
class QuickStartCard : public OverlayCard
{
public:
    QuickStartCard();

    std::function<void()> onAddFolder;
    std::function<void()> onShowScenes;
    std::function<void()> onOpenEqualizer;

    static constexpr int lastStep = 2;

    /** The step clamped to 0 .. lastStep, with its buttons and layout. */
    void goTo (int newStep);
    void updateButtons();

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 380, 448 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    /** Back to the first step. */
    void refreshTexts() override;
    bool keyPressed (const juce::KeyPress& key) override;

    /** The step's text rectangle for the card rectangle: what the rows above and the 88 px of buttons leave. */
    static juce::Rectangle<int> textArea (juce::Rectangle<int> card);

    int step = 0;
    juce::TextButton backButton;
    juce::TextButton nextButton;
    juce::TextButton skipButton;
    juce::TextButton actionButton;

private:
    void next();
    void act();
};

} // namespace tavelin
