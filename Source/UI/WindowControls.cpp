/*
 * Sorts a point of a self-drawn window into one control kind by testing in a fixed order: outside,
 * resize borders, window buttons, clickable areas, caption. The first match wins, so the order
 * decides wherever areas overlap.
 */
#include "WindowControls.h"

namespace tavelin
{

WindowControl windowControlAt (const WindowControlLayout& layout, juce::Point<int> p)
{
    const int w = layout.width, h = layout.height;
    // The right and bottom limits are exclusive: at width 800 the last column inside is 799.
    if (w <= 0 || h <= 0 || p.x < 0 || p.y < 0 || p.x >= w || p.y >= h)
        return WindowControl::client;

    const bool inButton = layout.minimise.contains (p) || layout.maximise.contains (p) || layout.close.contains (p);

    if (layout.resizable)
    {
        // over a button only a thin strip resizes, so the close button in the corner stays easy to hit
        const int edge = inButton ? layout.buttonEdge : layout.edge;
        const bool left = p.x < edge, right = p.x >= w - edge, top = p.y < edge, bottom = p.y >= h - edge;
        if (left || right || top || bottom)
        {
            // A corner needs the point on a border and within the corner's reach both ways. With
            // edge 6 and corner 14, (10, 3) gives the top left corner, (20, 3) the top border, and
            // (10, 10) no resizing.
            const int c = layout.corner;
            const bool nearLeft = p.x < c, nearRight = p.x >= w - c, nearTop = p.y < c, nearBottom = p.y >= h - c;
            if ((top || left) && nearTop && nearLeft)
                return WindowControl::sizeTopLeft;
            if ((top || right) && nearTop && nearRight)
                return WindowControl::sizeTopRight;
            if ((bottom || left) && nearBottom && nearLeft)
                return WindowControl::sizeBottomLeft;
            if ((bottom || right) && nearBottom && nearRight)
                return WindowControl::sizeBottomRight;
            if (top)
                return WindowControl::sizeTop;
            if (left)
                return WindowControl::sizeLeft;
            if (right)
                return WindowControl::sizeRight;
            return WindowControl::sizeBottom;
        }
    }

    if (layout.minimise.contains (p))
        return WindowControl::minimise;
    if (layout.maximise.contains (p))
        return WindowControl::maximise;
    if (layout.close.contains (p))
        return WindowControl::close;
    // Tested before the caption, which would otherwise claim these areas.
    for (const auto& r : layout.clickable)
        if (r.contains (p))
            return WindowControl::client;
    return p.y < layout.captionHeight ? WindowControl::caption : WindowControl::client;
}

} // namespace tavelin
