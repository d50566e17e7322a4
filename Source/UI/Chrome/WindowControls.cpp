/*
 * Tells which part of a self-drawn window frame a point lies on. The first match wins, in the
 * order resize border, window buttons, interactive areas, caption, so changing the order of the
 * tests changes what a click does where these overlap.
 */
#include "WindowControls.h"

#include <algorithm>

namespace tavelin
{

WindowControl windowControlAt (const WindowHitMap& m, juce::Point<int> p)
{
    const int w = m.width, h = m.height;
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= h)
        return WindowControl::client;

    const bool inButton = m.minimiseButton.contains (p) || m.maximiseButton.contains (p) || m.closeButton.contains (p);

    if (m.resizable)
    {
        // over a button only a thin strip resizes, so the close button in the corner stays easy to hit
        const int e = inButton ? std::min (m.edgeNearButtons, m.edge) : m.edge;
        const int f = inButton ? e : m.corner;
        // Corners count only within the border strip. With the default sizes (10, 3) resizes from
        // the top left, while (10, 10) is already inside.
        if (p.x < e || p.x >= w - e || p.y < e || p.y >= h - e)
        {
            if (p.y < f && p.x < f)
                return WindowControl::sizeTopLeft;
            if (p.y < f && p.x >= w - f)
                return WindowControl::sizeTopRight;
            if (p.y >= h - f && p.x < f)
                return WindowControl::sizeBottomLeft;
            if (p.y >= h - f && p.x >= w - f)
                return WindowControl::sizeBottomRight;
            if (p.y < e)
                return WindowControl::sizeTop;
            // The top strip is dealt with, so a point above the bottom strip can only be at the
            // left or right side.
            if (p.y < h - e)
                return p.x >= e ? WindowControl::sizeRight : WindowControl::sizeLeft;
            return WindowControl::sizeBottom;
        }
    }

    if (m.minimiseButton.contains (p))
        return WindowControl::minimise;
    if (m.maximiseButton.contains (p))
        return WindowControl::maximise;
    if (m.closeButton.contains (p))
        return WindowControl::close;
    for (const auto& r : m.interactive)
        if (r.contains (p))
            return WindowControl::client;
    return p.y < m.captionHeight ? WindowControl::caption : WindowControl::client;
}

} // namespace tavelin
