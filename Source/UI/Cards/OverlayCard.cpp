/*
 * Shows, hides and frames one card over its siblings, and moves the keyboard focus with it. show()
 * first closes the sibling cards, remembers the focused component, then makes the card visible and
 * runs the subclass's texts and layout; close() hides it and tells the owner. Hiding ends in
 * visibilityChanged(), which hands the focus back. Painting and layout both start from
 * cardBounds(), so the frame, the Close button and the content agree on one rectangle.
 */
#include "OverlayCard.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/KeyboardFocus.h"
#include "Source/UI/Theme/Theme.h"
#include "Source/UI/Theme/ThemeFonts.h"

#include <algorithm>
#include <vector>

namespace tavelin
{

OverlayCard::OverlayCard() : closeButton (13, {}, 0)
{
    closeButton.iconSize = 16.0f;
    closeButton.setIconName (translate ("Close"));
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

namespace
{
// a card that another card's show closes may open a card from its closing callback; that one must not open
int closingForAnotherCard = 0;
} // namespace

bool OverlayCard::closeOtherCards()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return true;
    // a closing callback may reorder the parent's children, so the cards are gathered first
    std::vector<juce::Component::SafePointer<OverlayCard>> shown;
    for (auto* child : parent->getChildren())
        if (auto* other = dynamic_cast<OverlayCard*> (child); other != nullptr && other != this && other->isVisible())
            shown.emplace_back (other);
    ++closingForAnotherCard;
    bool allClosed = true;
    for (auto& other : shown)
    {
        if (other == nullptr)
            continue;
        // close() ignores a card that is not closable, which therefore stays visible and makes the
        // result false; the rest are still closed. A card deleted by a callback counts as closed.
        other->close();
        allClosed = allClosed && (other == nullptr || ! other->isVisible());
    }
    --closingForAnotherCard;
    return allClosed;
}

void OverlayCard::show()
{
    if (closingForAnotherCard > 0 || ! closeOtherCards())
        return;
    if (! isVisible())
    {
        // Read after the siblings have closed: a closing card has by then handed its focus back,
        // so this card remembers that component and not one inside the closed card. A second
        // show() of an open card keeps the first memory.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focusBefore = focused != nullptr && focused != this && ! isParentOf (focused) ? focused : nullptr;
    }
    closeButton.setVisible (closable);
    closeButton.setIconName (translate ("Close"));
    setVisible (true);
    toFront (true);
    // Texts come before the layout, and resized() is called by hand because showing a card does
    // not change its size.
    refreshTexts();
    resized();
    repaint();
    // the peer gives the focus back to what had it when the gear menu's window closes, after this
    focusWhenShown (*this, FocusHold::whileShown);
}

void OverlayCard::close()
{
    // a hidden card is closed already: its owner's close action must not run twice
    if (! closable || ! isVisible())
        return;
    // The card hides, and visibilityChanged() deals with the focus, before the owner's callback
    // runs, so the callback finds the card already hidden.
    setVisible (false);
    if (onClose)
        onClose();
}

juce::Rectangle<int> OverlayCard::cardBounds() const
{
    const auto preferred = preferredSize();
    // At least 12 px stay free on each side: in a window of 800 by 600 a card that asks for 560 by
    // 2000 gets 560 by 576 at (120, 12).
    const int w = std::min (preferred.getWidth(), getWidth() - 24);
    const int h = std::min (preferred.getHeight(), getHeight() - 24);
    return { (getWidth() - w) / 2, (getHeight() - h) / 2, w, h };
}


juce::Font OverlayCard::titleFont (const juce::String& text, int width)
{
    constexpr float largest = 11.0f, smallest = 8.0f;
    auto font = themeCapsFont (largest);
    // Goes down from 11 in steps of 0.25, so at most 12 times, and stops at the first height that
    // fits; at 8 the text may still be too wide.
    for (float height = largest; height > smallest && font.getStringWidthFloat (text) > (float) width;)
    {
        height = std::max (smallest, height - 0.25f);
        font = themeCapsFont (height);
    }
    return font;
}

void OverlayCard::drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> row,
                             juce::Justification justification)
{
    const auto font = titleFont (text, (int) row.getWidth());
    g.setFont (font);
    if (font.getStringWidthFloat (text) <= row.getWidth())
        g.drawText (text, row, justification, false);
    else
        g.drawFittedText (text, row.toNearestInt(), justification, 2, 1.0f);
}

void OverlayCard::drawTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> row,
                             juce::Justification justification)
{
    drawTitle (g, text, row.toFloat(), justification);
}

void OverlayCard::paint (juce::Graphics& g)
{
    const auto palette = shownPalette();
    g.setColour (palette.background.withAlpha ((juce::uint8) 0xB8));
    g.fillRect (backdropBounds());

    const auto card = cardBounds();
    g.setColour (palette.surface);
    g.fillRoundedRectangle (card.toFloat(), 12.0f);
    g.setColour (colourHairline);
    g.drawRoundedRectangle ((float) card.getX() + 0.5f, (float) card.getY() + 0.5f,
                            (float) std::max (card.getWidth() - 1, 0), (float) std::max (card.getHeight() - 1, 0),
                            12.0f, 1.0f);
    paintContent (g, card);
}

void OverlayCard::resized()
{
    const auto card = cardBounds();
    closeButton.setBounds (card.getRight() - 44, card.getY() + 4, 40, 40);
    layoutContent (card);
}

void OverlayCard::mouseDown (const juce::MouseEvent& event)
{
    if (! cardBounds().contains (event.getPosition()))
        close();
}

void OverlayCard::visibilityChanged()
{
    if (isVisible())
        return;
    // the framework has moved a focus the card held to its parent; what had it before the card gets it back
    auto previous = focusBefore;
    focusBefore = nullptr;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // A focus that has meanwhile moved to some unrelated component is left there.
    const bool focusLeftWithCard = focused == nullptr || focused == getParentComponent() || focused == this
        || isParentOf (focused);
    if (previous != nullptr && previous->isShowing() && focusLeftWithCard)
        previous->grabKeyboardFocus();
}

bool OverlayCard::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;
    // The key counts as handled even when close() refuses, so Esc does not reach the window behind
    // a card that must stay open.
    close();
    return true;
}

} // namespace tavelin
