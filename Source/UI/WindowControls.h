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

/** What the hit test of a window that draws its own title bar needs to know: its size, the caption, the window
    buttons, the areas inside the caption that stay clickable, and the resize borders. */
struct WindowControlLayout
{
    int width = 0;
    int height = 0;
    int captionHeight = 0;
    juce::Rectangle<int> minimise, maximise, close;
    std::vector<juce::Rectangle<int>> clickable;
    bool resizable = false;
    int edge = 6; ///< width of the resize borders
    int corner = 14; ///< how far a corner reaches along both borders
    int buttonEdge = 2; ///< the thinner border where a window button touches the edge
};

/** The control under a point given relative to the window: client outside the window; a resize border or corner
    when resizing is allowed and the point lies within the border width (the thinner one over a window button);
    else a window button, a clickable area (client), the caption, or client below it. Pure. */
WindowControl windowControlAt (const WindowControlLayout& layout, juce::Point<int> point);

} // namespace tavelin
