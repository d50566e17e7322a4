#pragma once

#include "OverlayCard.h"

#include <functional>

namespace tavelin
{

/** The card that presents the program: the logo mark drawing itself in at every showing (unless the desktop has
    animations off), the word mark, tagline, version, the credits of the outside libraries and a button that opens
    the notices file beside the executable. */
class AboutOverlay : public OverlayCard, private juce::Timer
{
public:
    AboutOverlay();

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 380, 586 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    /** Starts the logo animation. */
    void refreshTexts() override;

    /** Opens the notices file with the desktop's handler when it exists and is a file. */
    void openNotices();
    /** One animation step; also what the timer calls. */
    void step() { timerCallback(); }
    bool isAnimating() const { return isTimerRunning(); }

    /** Milliseconds on a monotonic clock; tests replace it. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** "THIRD_PARTY_NOTICES.txt" beside the executable. */
    juce::File noticesFile;

    double startTime = 0.0;
    float logoProgress = 1.0f;
    juce::TextButton noticesButton;

    /** The credits block for the card rectangle, in whole pixels. */
    static juce::Rectangle<int> creditsArea (juce::Rectangle<int> card);

private:
    void timerCallback() override;
};

} // namespace tavelin
