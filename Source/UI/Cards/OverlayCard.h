#pragma once

#include "Source/UI/Theme/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tavelin
{

/** A full-window overlay that dims what lies behind it and shows one rounded card in its middle, closed by its
    Close button, Esc or a press outside the card. Concrete cards supply size, painting, layout and texts. The
    owner keeps the card sized to the area it covers. One card shows at a time among its siblings: showing one
    closes the card that is open, and while that card cannot close (its work must not be cut short) the new one
    stays hidden. A shown card takes the keyboard focus, and gives it back to where it was when it hides.
    Message thread only. */
class OverlayCard : public juce::Component
{
public:
    OverlayCard();
    ~OverlayCard() override = default;

    /** While false, Esc and presses outside do nothing and show() hides the Close button. */
    bool closable = true;
    /** Called after the card has hidden itself (user or close()). */
    std::function<void()> onClose;

    /** Closes the sibling card that is open, then shows this one; nothing while that card cannot close. */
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
    void visibilityChanged() override;

protected:
    IconButton closeButton;

private:
    /** Closes every other shown card of the same parent; false when one of them stays open. */
    bool closeOtherCards();

    juce::Component::SafePointer<juce::Component> focusBefore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayCard)
};

} // namespace tavelin
