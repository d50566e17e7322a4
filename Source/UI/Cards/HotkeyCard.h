#pragma once

#include "OverlayCard.h"

#include <utility>

namespace tavelin
{

/** Lets the user choose the global hotkey by pressing it, or switch it off or back to the default. The card
    registers nothing: every choice goes to onChoose, whose answer (works, taken) the card shows. Message thread
    only. */
class HotkeyCard : public OverlayCard
{
public:
    HotkeyCard();

    /** Gets "" (off), "Ctrl+Shift+M" or a hotkeyText; answers (registered and working, held by another program). */
    std::function<std::pair<bool, bool> (const juce::String&)> onChoose;

    /** Stores what the owner knows, then shows the card. */
    void showWith (const juce::String& combination, bool works, bool taken);
    /** Makes the text current and hands it to onChoose; without the hook works and taken stay as they were. */
    void choose (const juce::String& combination);

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 372, 290 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    /** The status sentence for the stored state, in English (painted translated). */
    juce::String statusText() const;

    juce::String current;
    bool works = false;
    bool taken = false;
    juce::TextButton offButton, defaultButton, closeTextButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotkeyCard)
};

} // namespace tavelin
