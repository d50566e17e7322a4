#pragma once

#include "OverlayCard.h"
#include "Source/Core/Remote/QrCode.h"

namespace tavelin
{

/** Switches the phone remote on and off and shows its link as a QR code with the remote's state. The card holds
    no logic of the remote: the owner pushes the state with setStatus and answers the three hooks. Message thread
    only. */
class RemoteCard : public OverlayCard
{
public:
    RemoteCard();

    std::function<void (bool)> onEnabledChanged;
    std::function<void()> onNewCode;
    std::function<void()> onNextAddress;

    /** The owner's state: the code is rebuilt only when the link text changes. */
    void setStatus (bool enabled, const juce::String& link, int addressCount, int state);

    /** Where painting and layout put things, from the card rectangle. */
    struct Areas
    {
        juce::Rectangle<int> buttons;
        juce::Rectangle<float> title, description, toggle, code, link, state, note;
    };
    static Areas areas (juce::Rectangle<int> card);

    juce::Rectangle<int> preferredSize() const override { return { 0, 0, 384, 600 }; }
    void paintContent (juce::Graphics& g, juce::Rectangle<int> card) override;
    void layoutContent (juce::Rectangle<int> card) override;
    void refreshTexts() override;

protected:
    /** The state line's English text and colour; an unknown code gives an empty text. */
    static juce::String stateText (int state);
    static juce::Colour stateColour (int state);
    void paintCode (juce::Graphics& g, juce::Rectangle<float> box) const;

    bool enabled = false;
    int addressCount = 0;
    juce::String link;
    int state = 0;
    core::remote::QrCode qrCode;
    int codeBuilds = 0;
    juce::ToggleButton enableToggle;
    juce::TextButton newCodeButton, nextAddressButton, closeTextButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteCard)
};

} // namespace tavelin
