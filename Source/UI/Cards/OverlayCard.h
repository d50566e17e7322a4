#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** A full-window overlay that dims what lies behind it and shows one rounded card in its middle, closed by its
    Close button, Esc or a press outside the card. Concrete cards supply size, painting, layout and texts. The
    owner keeps the card sized to the area it covers. Message thread only. */
class OverlayCard : public juce::Component
{
public:
    OverlayCard();
    ~OverlayCard() override = default;

    /** While false, Esc and presses outside do nothing and show() hides the Close button. */
    bool closable = true;
    /** Called after the card has hidden itself (user or close()). */
    std::function<void()> onClose;

    void show();
    /** Hides the card and calls onClose, when closable and showing. */
    void close();

    virtual juce::Rectangle<int> preferredSize() const { return { 0, 0, 380, 420 }; }
    virtual void paintContent (juce::Graphics& g, juce::Rectangle<int> card) = 0;
    virtual void layoutContent (juce::Rectangle<int> card) = 0;
    virtual void refreshTexts() {}
    virtual juce::Rectangle<int> cardBounds() const;
    virtual juce::Rectangle<int> backdropBounds() const { return getLocalBounds(); }

    /** Draws a card's title row in the caps face: the face shrinks (to 8 px at the least) until the title fits the
        row's width, and a title still too wide wraps onto a second line, so that a translation never loses letters. */
    static void drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> row,
                           juce::Justification justification = juce::Justification::centredLeft);
    static void drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row,
                           juce::Justification justification = juce::Justification::centredLeft);
    /** The caps face drawTitle uses for `text` in a row `width` pixels wide: 11 px when it fits. */
    static juce::Font titleFont (const juce::String& text, int width);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

protected:
    IconButton closeButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayCard)
};

} // namespace tavelin
