/*
 * Works out where the main window goes at start and on entering or leaving the mini player; both
 * paths that take a display's work area finish in fitInto, so position and size are corrected
 * together.
 */
#include "WindowGeometry.h"

namespace tavelin
{

juce::Rectangle<int> WindowGeometry::fitInto (juce::Rectangle<int> r, juce::Rectangle<int> area)
{
    // The inner jmax keeps the upper limit from falling left of the area: a rectangle wider than
    // the area starts at its left edge. With an area from 0 to 1920, a 420 wide rectangle at 1800
    // moves to 1500.
    const int x =
        juce::jmin (juce::jmax (r.getX(), area.getX()), area.getX() + juce::jmax (0, area.getWidth() - r.getWidth()));
    const int y =
        juce::jmin (juce::jmax (r.getY(), area.getY()), area.getY() + juce::jmax (0, area.getHeight() - r.getHeight()));
    return { x, y, juce::jmin (r.getWidth(), area.getWidth()), juce::jmin (r.getHeight(), area.getHeight()) };
}

juce::Rectangle<int> WindowGeometry::startBounds (juce::Rectangle<int> saved,
                                                  std::optional<juce::Rectangle<int>> displayArea,
                                                  juce::Rectangle<int> mainArea)
{
    if (saved.getWidth() > 0 && saved.getHeight() > 0 && displayArea.has_value() && ! displayArea->isEmpty()
        && displayArea->intersects (saved))
        return fitInto (saved, *displayArea);
    return juce::Rectangle<int> (defaultWidth, defaultHeight).withCentre (mainArea.getCentre());
}

juce::Rectangle<int> WindowGeometry::parseBounds (const juce::String& text)
{
    return juce::Rectangle<int>::fromString (text);
}

juce::Rectangle<int> WindowGeometry::miniPlayerBounds (juce::Rectangle<int> normal)
{
    return { normal.getRight() - miniWidth, normal.getY(), miniWidth, miniHeight };
}

juce::Rectangle<int> WindowGeometry::leaveMiniPlayerBounds (juce::Rectangle<int> mini, juce::Rectangle<int> normal,
                                                            std::optional<juce::Rectangle<int>> displayArea)
{
    // Only the size comes from normal, so a mini player dragged elsewhere stays the anchor: right
    // edge 1000 and normal width 420 give x 580.
    const juce::Rectangle<int> r (mini.getRight() - normal.getWidth(), mini.getY(), normal.getWidth(),
                                  normal.getHeight());
    return displayArea.has_value() ? fitInto (r, *displayArea) : r;
}

} // namespace tavelin
