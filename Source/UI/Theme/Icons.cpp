/*
 * Builds the icons numbered 0 to 38 as vector paths on a 20 x 20 grid with y pointing down, and
 * draws them at whatever size is asked for. The small helpers append sub-paths to a path they are
 * given, so one icon can combine several of them with strokes of its own. makeIconPath also
 * reports whether the shape is meant to be filled, and drawIcon uses that to choose between
 * filling and stroking after fitting the grid into the target area.
 */
#include "Icons.h"

#include <cmath>
#include <initializer_list>

namespace tavelin
{

namespace
{
using P = juce::Point<float>;

// Starts a sub-path of its own, so earlier strokes in the same path are not connected to it. An
// open line gets caps at its ends, a closed one a join.
void polyline (juce::Path& p, std::initializer_list<P> points, bool closed = false)
{
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
}

// two strokes of 2.5 back from the tip, one to each side of the direction
void arrowHead (juce::Path& p, P tip, P d)
{
    const P n { -d.y, d.x };
    polyline (p, { tip - d * 2.5f - n * 2.5f, tip, tip - d * 2.5f + n * 2.5f });
}

void speaker (juce::Path& p)
{
    // Stays within x 3 to 10, which leaves the right half for the waves of icon 14 or the cross of
    // icon 15.
    polyline (p, { { 3, 8 }, { 6, 8 }, { 10, 4.5f }, { 10, 15.5f }, { 6, 12 }, { 3, 12 } }, true);
}

void repeatArrows (juce::Path& p)
{
    p.startNewSubPath (4, 11);
    p.lineTo (4, 8);
    p.quadraticTo (4, 6, 6, 6);
    p.lineTo (16, 6);
    arrowHead (p, { 16, 6 }, { 1, 0 });
    // The second arrow is the first turned by half a turn about 10, 10, so 4, 11 becomes 16, 9; a
    // change to one needs the same change in the other. The middle stays free for the extra stroke
    // of icon 6.
    p.startNewSubPath (16, 9);
    p.lineTo (16, 12);
    p.quadraticTo (16, 14, 14, 14);
    p.lineTo (4, 14);
    arrowHead (p, { 4, 14 }, { -1, 0 });
}

void star (juce::Path& p)
{
    // Ten corners 36 degrees apart, by turns on the radius 7.5 and 3.2, beginning with the upper
    // tip at 10, 3. The centre is at y 10.5 because the lower tips reach only 7.5 * cos 36° = 6.07
    // down, to 16.57; the star then spans 3 to 16.57 and sits near the middle of the grid.
    for (int i = 0; i < 10; ++i)
    {
        const float a = static_cast<float> (i) * juce::MathConstants<float>::pi / 5.0f;
        const float r = i % 2 == 0 ? 7.5f : 3.2f;
        const P pt { 10.0f + r * std::sin (a), 10.5f - r * std::cos (a) };
        if (i == 0)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
    }
    p.closeSubPath();
}

void gear (juce::Path& p)
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const auto at = [] (float angle, float r) {
        return P { 10.0f + r * std::cos (angle), 10.0f + r * std::sin (angle) };
    };
    for (int i = 0; i < 8; ++i)
    {
        const float a = static_cast<float> (i) * pi / 4.0f;
        // A tooth is root, tip, tip, root. Half its angle is 11.25 + 3.6 = 14.85 degrees at radius
        // 6.4 and 11.25 - 1.8 = 9.45 degrees at 8.4, so it narrows outwards. The line to the next
        // tooth's first point closes the gap between them.
        const P tooth[] = { at (a - pi / 16 - pi / 50, 6.4f), at (a - pi / 16 + pi / 100, 8.4f),
                            at (a + pi / 16 - pi / 100, 8.4f), at (a + pi / 16 + pi / 50, 6.4f) };
        for (int k = 0; k < 4; ++k)
        {
            // Only the very first corner starts the sub-path; the eight teeth have to form one
            // outline to be filled as one body.
            if (i == 0 && k == 0)
                p.startNewSubPath (tooth[k]);
            else
                p.lineTo (tooth[k]);
        }
    }
    p.closeSubPath();
    p.addEllipse (7.2f, 7.2f, 5.6f, 5.6f);
    // With the even-odd rule the circle inside the outline becomes a hole, whichever way the two
    // shapes run. Under non-zero winding it could be filled over.
    p.setUsingNonZeroWinding (false);
}
} // namespace

// Returns the shape in grid units, not yet scaled. `filled` is written for each number, also an
// unknown one, so the caller's old value never matters.
juce::Path makeIconPath (int icon, bool& filled)
{
    // These icons are solid shapes; the rest are strokes. A new solid icon has to be added here as
    // well as to the switch, or it is drawn as an outline.
    filled = icon == 0 || icon == 1 || icon == 9 || icon == 18 || icon == 30;
    juce::Path p;
    switch (icon)
    {
        case 0: polyline (p, { { 6, 4 }, { 6, 16 }, { 16, 10 } }, true); break;
        case 1:
            p.addRoundedRectangle (5, 4, 3.5f, 12, 1);
            p.addRoundedRectangle (11.5f, 4, 3.5f, 12, 1);
            break;
        case 2:
            polyline (p, { { 5, 5 }, { 5, 15 } });
            polyline (p, { { 15, 5 }, { 8, 10 }, { 15, 15 } }, true);
            break;
        // Icon 2 mirrored about x = 10: 5 becomes 15 and 8 becomes 12.
        case 3:
            polyline (p, { { 15, 5 }, { 15, 15 } });
            polyline (p, { { 5, 5 }, { 12, 10 }, { 5, 15 } }, true);
            break;
        case 4:
            p.startNewSubPath (3, 6);
            // The last control point is level with the end point, so the curve arrives
            // horizontally and the arrow heads pointing right fit it.
            p.cubicTo (9, 6, 10, 14, 17, 14);
            p.startNewSubPath (3, 14);
            p.cubicTo (9, 14, 10, 6, 17, 6);
            arrowHead (p, { 17, 6 }, { 1, 0 });
            arrowHead (p, { 17, 14 }, { 1, 0 });
            break;
        case 5: repeatArrows (p); break;
        case 6:
            repeatArrows (p);
            polyline (p, { { 10, 8.5f }, { 10, 11.5f } });
            break;
        case 7:
        {
            // The heights of the three knobs. The track stops 1.8 above and below the centre, the
            // circle's radius, so no line runs through the open knob: at 7 it goes from 3 to 5.2
            // and from 8.8 to 17.
            const float knobs[] = { 7, 12, 9 };
            for (int i = 0; i < 3; ++i)
            {
                const float x = 5.0f + 5.0f * static_cast<float> (i);
                const float k = knobs[i];
                polyline (p, { { x, 3 }, { x, k - 1.8f } });
                polyline (p, { { x, k + 1.8f }, { x, 17 } });
                p.addEllipse (x - 1.8f, k - 1.8f, 3.6f, 3.6f);
            }
            break;
        }
        case 8:
            p.addEllipse (2.5f, 2.5f, 15, 15);
            polyline (p, { { 10, 9 }, { 10, 14 } });
            // A stroke this short shows as a dot, made by the rounded caps. Icon 20 does the same.
            polyline (p, { { 10, 6.2f }, { 10, 6.3f } });
            break;
        case 9: gear (p); break;
        case 10:
            polyline (p, { { 4, 6 }, { 16, 6 } });
            polyline (p, { { 4, 10 }, { 16, 10 } });
            polyline (p, { { 4, 14 }, { 11, 14 } });
            break;
        case 11:
            polyline (p, { { 11, 3 }, { 5, 3 }, { 5, 17 }, { 15, 17 }, { 15, 7 }, { 11, 3 } });
            polyline (p, { { 10, 9 }, { 10, 14 } });
            polyline (p, { { 7.5f, 11.5f }, { 12.5f, 11.5f } });
            break;
        case 12:
            polyline (p, { { 3, 15 }, { 3, 5 }, { 8, 5 }, { 9.5f, 7 }, { 17, 7 }, { 17, 15 } }, true);
            polyline (p, { { 10, 9 }, { 10, 13.5f } });
            polyline (p, { { 7.75f, 11.25f }, { 12.25f, 11.25f } });
            break;
        case 13:
            polyline (p, { { 5, 5 }, { 15, 15 } });
            polyline (p, { { 15, 5 }, { 5, 15 } });
            break;
        case 14:
            speaker (p);
            p.startNewSubPath (13, 7.5f);
            p.quadraticTo (14.5f, 10, 13, 12.5f);
            p.startNewSubPath (15, 5.5f);
            p.quadraticTo (18, 10, 15, 14.5f);
            break;
        case 15:
            speaker (p);
            polyline (p, { { 13, 8 }, { 17, 12 } });
            polyline (p, { { 17, 8 }, { 13, 12 } });
            break;
        case 16:
            p.addRoundedRectangle (3, 4, 14, 12, 2);
            p.startNewSubPath (3.5f, 13);
            p.cubicTo (7, 7, 10, 15, 16.5f, 8);
            break;
        case 17:
            polyline (p, { { 3, 7 }, { 3, 3 }, { 7, 3 } });
            polyline (p, { { 13, 3 }, { 17, 3 }, { 17, 7 } });
            polyline (p, { { 17, 13 }, { 17, 17 }, { 13, 17 } });
            polyline (p, { { 7, 17 }, { 3, 17 }, { 3, 13 } });
            break;
        case 18:
            // Dots 2 wide with their centres at y 5, 10 and 15, even about the middle of the grid.
            for (int i = 0; i < 3; ++i)
                p.addEllipse (9, 4.0f + 5.0f * static_cast<float> (i), 2, 2);
            break;
        case 19:
            polyline (p, { { 4, 6 }, { 16, 6 } });
            polyline (p, { { 8, 6 }, { 8, 4 }, { 12, 4 }, { 12, 6 } });
            polyline (p, { { 5.5f, 6 }, { 6.5f, 16.5f }, { 13.5f, 16.5f }, { 14.5f, 6 } });
            break;
        case 20:
            p.addEllipse (2.5f, 2.5f, 15, 15);
            p.startNewSubPath (7.5f, 8);
            p.cubicTo (7.5f, 5, 12.5f, 5, 12.5f, 8);
            p.cubicTo (12.5f, 10, 10, 10, 10, 12);
            polyline (p, { { 10, 14.6f }, { 10, 14.7f } });
            break;
        case 21: polyline (p, { { 5, 10.5f }, { 15, 10.5f } }); break;
        case 22: p.addRoundedRectangle (5, 5, 10, 10, 1.5f); break;
        case 23:
            p.addRoundedRectangle (4.5f, 7, 8.5f, 8.5f, 1.5f);
            // The rear square is drawn only where it shows, from the front one's upper edge round
            // to its right edge. Strokes hide nothing beneath them, so a whole square would show
            // through.
            p.startNewSubPath (7.5f, 7);
            p.lineTo (7.5f, 5.5f);
            p.quadraticTo (7.5f, 4.5f, 8.5f, 4.5f);
            p.lineTo (14.5f, 4.5f);
            p.quadraticTo (15.5f, 4.5f, 15.5f, 5.5f);
            p.lineTo (15.5f, 11.5f);
            p.quadraticTo (15.5f, 12.5f, 14.5f, 12.5f);
            p.lineTo (13, 12.5f);
            break;
        case 24:
            p.addRoundedRectangle (3, 4, 14, 12, 2);
            p.addRoundedRectangle (9.5f, 10, 5, 3.5f, 1);
            break;
        case 25:
            polyline (p, { { 11, 4 }, { 16, 4 }, { 16, 9 } });
            polyline (p, { { 16, 4 }, { 10, 10 } });
            // The frame is left open at the upper right, from 8, 5 to 15, 12, to make room for the
            // arrow.
            polyline (p, { { 8, 5 }, { 4, 5 }, { 4, 16 }, { 15, 16 }, { 15, 12 } });
            break;
        case 26:
            // The corners of icon 17 turned inwards: the bends lie at 7 and 13 here, at 3 and 17
            // there.
            polyline (p, { { 3, 7 }, { 7, 7 }, { 7, 3 } });
            polyline (p, { { 13, 3 }, { 13, 7 }, { 17, 7 } });
            polyline (p, { { 17, 13 }, { 13, 13 }, { 13, 17 } });
            polyline (p, { { 7, 17 }, { 7, 13 }, { 3, 13 } });
            break;
        case 27:
            polyline (p, { { 4, 7 }, { 16, 7 } });
            polyline (p, { { 4, 12 }, { 11, 12 } });
            p.addRoundedRectangle (2, 3, 16, 13, 2);
            break;
        case 28:
            polyline (p, { { 10, 4.5f }, { 10, 15.5f } });
            polyline (p, { { 4.5f, 10 }, { 15.5f, 10 } });
            break;
        case 29:
        // Both numbers give the same path; only 30 is in the filled list, so 29 is the outline.
        case 30: star (p); break;
        case 31: polyline (p, { { 12, 4.5f }, { 6.5f, 10 }, { 12, 15.5f } }); break;
        case 32:
            polyline (p, { { 3, 6 }, { 3, 15 }, { 17, 15 }, { 17, 7.5f }, { 10, 7.5f }, { 8.5f, 5 }, { 4, 5 } }, true);
            break;
        case 33:
            for (float y : { 5.5f, 10.0f, 14.5f })
            {
                polyline (p, { { 3.5f, y }, { 4.5f, y } });
                polyline (p, { { 8, y }, { 16.5f, y } });
            }
            break;
        case 34:
            for (float y : { 3.5f, 8.5f, 13.5f })
                for (float x : { 3.5f, 8.5f, 13.5f })
                    p.addRoundedRectangle (x, y, 3, 3, 0.8f);
            break;
        case 35:
            // Two cells of 5.5 at a step of 7.5 span 3.5 to 16.5, the same as the three cells of 3
            // at a step of 5 in icon 34, so both grids look equally large.
            for (float y : { 3.5f, 11.0f })
                for (float x : { 3.5f, 11.0f })
                    p.addRoundedRectangle (x, y, 5.5f, 5.5f, 1.2f);
            break;
        case 36:
            p.addRoundedRectangle (2.5f, 7.5f, 15, 9, 2);
            p.addEllipse (11, 9.5f, 4, 4);
            polyline (p, { { 5, 10.5f }, { 8.5f, 10.5f } });
            polyline (p, { { 5, 13.5f }, { 8.5f, 13.5f } });
            polyline (p, { { 6, 7.5f }, { 14, 3.5f } });
            break;
        case 37:
            // The corner radius is half the width, which makes both ends half circles.
            p.addRoundedRectangle (7.5f, 2.5f, 5, 9, 2.5f);
            p.startNewSubPath (4.5f, 9.5f);
            p.cubicTo (4.5f, 15, 15.5f, 15, 15.5f, 9.5f);
            polyline (p, { { 10, 14 }, { 10, 17.5f } });
            polyline (p, { { 7, 17.5f }, { 13, 17.5f } });
            break;
        case 38:
            p.startNewSubPath (6, 15.5f);
            p.cubicTo (2, 15.5f, 2, 9.5f, 6.5f, 9.5f);
            p.cubicTo (6.8f, 5, 13.5f, 5, 14, 9.5f);
            p.cubicTo (18.5f, 9.5f, 18.5f, 15.5f, 14, 15.5f);
            // Closing draws the flat lower edge from 14, 15.5 back to 6, 15.5.
            p.closeSubPath();
            break;
        default: break;
    }
    return p;
}

void drawIcon (juce::Graphics& g, int icon, juce::Rectangle<float> area, juce::Colour colour)
{
    bool filled = false;
    auto path = makeIconPath (icon, filled);
    // An unknown number gives an empty path and draws nothing.
    if (path.isEmpty())
        return;

    // The shorter side sets the scale, and the grid's middle goes to the area's middle. An area of
    // 40 x 20 at 0, 0 gives s = 1 and a shift of 10, 0, so the icon covers x 10 to 30.
    const float s = std::min (area.getWidth(), area.getHeight()) / 20.0f;
    const auto transform =
        juce::AffineTransform::scale (s).translated (area.getCentreX() - 10.0f * s, area.getCentreY() - 10.0f * s);
    g.setColour (colour);
    if (filled)
    {
        g.fillPath (path, transform);
        return;
    }
    // The path is scaled before stroking so that the line width can be chosen apart from it. Below
    // 20 units the line stays 1.5 thick and remains visible; at 30 it is 1.5 * 1.5 = 2.25.
    path.applyTransform (transform);
    g.strokePath (
        path,
        juce::PathStrokeType (1.5f * std::max (s, 1.0f), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tavelin
