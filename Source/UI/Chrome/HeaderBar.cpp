/*
 * Lays out and paints the main window's top strip and passes clicks on to the owner's hooks.
 * resized() works inwards from the right edge and leaves what remains in buttonsLeft, which
 * paint() uses to decide on the word mark and mouseUp() to bound the logo click. windowButtons
 * switches between two geometries, so its setter runs the layout again. captionArea() reads the
 * bounds that layout produced, so its result holds until the next layout or move.
 */
#include "HeaderBar.h"
#include "BarBasics.h"

#include "Source/Core/Settings/Translation.h"
#include "Source/UI/Theme/PanelPainters.h"
#include "Source/UI/Theme/Theme.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

namespace
{
using bars::callIfSet;
constexpr int logoSide = 26;
constexpr int logoX = 8;
constexpr int wordMarkX = 40; // right of the logo
constexpr float wordMarkHeight = 14.0f;
constexpr int logoClickLimit = 38; // with its own title bar the rest of the header is the window's caption

} // namespace

HeaderBar::HeaderBar()
{
    for (auto* b : { &queueButton, &equalizerButton, &settingsButton, &miniPlayerButton })
        addAndMakeVisible (b);
    // Added hidden, in step with windowButtons, which starts false; setWindowButtons() changes
    // both together.
    for (auto* b : { &minimiseButton, &maximiseButton, &closeButton })
    {
        b->iconSize = 18.0f;
        b->repaint();
        b->setMouseCursor (juce::MouseCursor::NormalCursor);
        addChildComponent (b);
    }

    queueButton.onClick = [this] { callIfSet (onQueue); };
    equalizerButton.onClick = [this] { callIfSet (onEqualizer); };
    settingsButton.onClick = [this] { callIfSet (onSettings); };
    miniPlayerButton.onClick = [this] { callIfSet (onMiniPlayer); };
    minimiseButton.onClick = [this] { callIfSet (onMinimise); };
    maximiseButton.onClick = [this] { callIfSet (onMaximise); };
    closeButton.onClick = [this] { callIfSet (onClose); };

    updateTexts();
}

// The translated names are stored in the buttons, so a language change needs another call.
void HeaderBar::updateTexts()
{
    queueButton.setIconName (translate ("Queue: show or hide the play list"));
    equalizerButton.setIconName (translate ("Equalizer"));
    settingsButton.setIconName (translate ("Settings and help"));
    miniPlayerButton.setIconName (translate ("Mini player"));
    minimiseButton.setIconName (translate ("Minimise"));
    maximiseButton.setIconName (maximised ? translate ("Restore the window size") : translate ("Maximise"));
    closeButton.setIconName (translate ("Close"));
    setTitle ("TAVELIN");
}

void HeaderBar::setMaximised (bool isMaximised)
{
    if (isMaximised == maximised)
        return;
    // updateTexts() reads this flag too, so a later language change keeps the wording that fits
    // the icon.
    maximised = isMaximised;
    maximiseButton.icon = 22 + (maximised ? 1 : 0);
    maximiseButton.repaint();
    maximiseButton.setIconName (maximised ? translate ("Restore the window size") : translate ("Maximise"));
}

void HeaderBar::setWindowButtons (bool shown)
{
    windowButtons = shown;
    for (auto* b : { &minimiseButton, &maximiseButton, &closeButton })
        b->setVisible (shown);
    // Showing a child leaves this component's bounds as they are, so the layout is run by hand:
    // the other four buttons move and change between 44 and 36 px in width.
    resized();
    repaint();
}

juce::Rectangle<int> HeaderBar::logoArea() const
{
    return { logoX, (getHeight() - logoSide) / 2, logoSide, logoSide };
}

// Appends to interactive without clearing it and leaves the window button rectangles alone while
// those buttons are hidden, so a reused map would keep old entries.
void HeaderBar::captionArea (WindowHitMap& map) const
{
    const auto origin = getPosition();
    const int w = getWidth();
    map.captionHeight = getY() + getHeight();
    if (windowButtons)
    {
        map.minimiseButton = minimiseButton.getBounds() + origin;
        map.maximiseButton = maximiseButton.getBounds() + origin;
        // the close button reaches the window's corner, so a press in the margin beside it still closes
        const auto close = closeButton.getBounds();
        // In a 1000 px wide header the button spans 962 to 998, and this rectangle 962 to 1000.
        map.closeButton = juce::Rectangle<int> (std::min (w, close.getX()), close.getY(),
                                                std::max (0, w - close.getX()), close.getHeight())
            + origin;
    }
    for (const auto* b : { &queueButton, &equalizerButton, &settingsButton, &miniPlayerButton })
        map.interactive.push_back (b->getBounds() + origin);
    map.interactive.push_back (logoArea() + origin);
}

void HeaderBar::resized()
{
    const int h = getHeight();
    // At 1000 px with window buttons, close starts at 962, maximise at 926 and minimise at 890;
    // after the 4 px gap the other four end with the queue at 742, which becomes buttonsLeft.
    // Without them the queue starts at 996 - 4 * 44 = 820.
    int right = std::max (0, getWidth() - (windowButtons ? 2 : 4));
    const auto place = [&] (IconButton& b, int width) {
        // In a narrow header the buttons placed last shrink, down to 0, and right never goes below
        // 0.
        const int bw = std::min (right, width);
        b.setBounds (right - bw, 0, bw, h);
        right -= bw;
    };
    if (windowButtons)
    {
        for (auto* b : { &closeButton, &maximiseButton, &minimiseButton })
            place (*b, 36);
        right -= std::min (right, 4);
    }
    for (auto* b : { &miniPlayerButton, &settingsButton, &equalizerButton, &queueButton })
        place (*b, windowButtons ? 36 : 44);
    buttonsLeft = right;
}

void HeaderBar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    drawLogoMark (g, logoArea().toFloat(), false, 1.0f);

    // the word mark shows whole or not at all
    const int x0 = std::min (buttonsLeft, wordMarkX);
    const int free = std::max (buttonsLeft - wordMarkX, 0);
    const int markWidth =
        static_cast<int> (std::ceil (wordMarkFont (wordMarkHeight).getStringWidthFloat ("TAVELIN"))) + 2;
    if (free >= markWidth)
        drawWordMark (g, juce::Rectangle<int> (x0, 0, markWidth, h).toFloat(), wordMarkHeight);

    g.setColour (colourHairline);
    g.fillRect (0, h - 1, w, 1);
}

void HeaderBar::mouseUp (const juce::MouseEvent& event)
{
    // With window buttons the limit lies 4 px past the logo's right edge at 34.
    const int limit = windowButtons ? logoClickLimit : buttonsLeft;
    if (event.x < limit && ! event.mouseWasDraggedSinceMouseDown())
        callIfSet (onLogo);
}

} // namespace tavelin
