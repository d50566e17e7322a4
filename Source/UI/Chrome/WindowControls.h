#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tavelin
{

/** The window-control kinds of a point, numbered as the native hit test numbers them. */
enum class WindowControl
{
    client = 0,
    caption = 1,
    minimise = 2,
    maximise = 3,
    close = 4,
    sizeTop = 5,
    sizeLeft = 6,
    sizeRight = 7,
    sizeBottom = 8,
    sizeTopLeft = 9,
    sizeTopRight = 10,
    sizeBottomLeft = 11,
    sizeBottomRight = 12
};

/** What the hit test of a window that draws its own title bar is given: the content's size, the caption band,
    the window buttons, the controls inside the caption where a click belongs to the content, and the resize
    borders. The main window fills the size and the borders, the header bar the rest. */
struct WindowHitMap
{
    int width = 0;
    int height = 0;
    int captionHeight = 0;
    juce::Rectangle<int> minimiseButton, maximiseButton, closeButton;
    std::vector<juce::Rectangle<int>> interactive;
    bool resizable = false;
    int edge = 6; ///< width of the resize border
    int corner = 14; ///< size of the corner squares that resize diagonally
    int edgeNearButtons = 2; ///< the thinner border where the point lies on a window button
};

/** The control under a point in content coordinates: client outside the content; a resize corner or border when
    resizing is allowed and the point lies within the border (the thinner one over a window button); else a
    window button, an interactive area (client), the caption, or client below it. Pure. */
WindowControl windowControlAt (const WindowHitMap& map, juce::Point<int> point);

} // namespace tavelin
