#pragma once

#include "OverlayCard.h"

namespace tavelin
{

/** Asks, after a crash of an earlier run, whether to send the report. Exactly one answer per showing: closing
    the card in any way counts as "Not now". The owner does the work behind the three hooks. */
class CrashCard : public OverlayCard
{
public:
    CrashCard();

    std::function<void()> onSend;
    std::function<void()> onNotNow;
    std::function<void()> onNeverAsk;

    /** Gives the answer once per showing: hides the card (when closable), then calls the hook. */
    void answer (const std::function<void()>& hook);

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 380, 330 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

protected:
    juce::TextButton sendButton, notNowButton, neverButton;
    bool answered = false;
};

} // namespace tavelin
