/*
 * Paints the app's recurring surfaces and picks an accent colour from a cover image.
 * paintPanelBackground chooses between a flat fill and drawGlassPanel, which ends either in
 * drawEmeraldBevel or in a bright top edge with an accent ring. The painters ask for the skin and
 * palette on every call, so a repaint is enough to show a changed theme. Rectangles are moved by
 * half pixels throughout, because a 1 px stroke is centred on its outline and would otherwise blur
 * over two pixel rows.
 */
#include "PanelPainters.h"

#include "Theme.h"
#include "ThemeFonts.h"

#include "Visual/Scenes/CoverColours.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavelin
{

namespace
{
// Rounds to the nearest step and clamps, so 0.46 becomes 117 and an opacity above 1 stays at 255
// instead of wrapping round.
juce::uint8 alphaOf (float opacity)
{
    return static_cast<juce::uint8> (std::clamp (static_cast<int> (std::lround (opacity * 255.0f)), 0, 255));
}

// Moves every edge out by half a pixel, so that a 1 px stroke along the result lies just outside
// r.
juce::Rectangle<float> grownByHalf (juce::Rectangle<float> r)
{
    return { r.getX() - 0.5f, r.getY() - 0.5f, std::max (r.getWidth() + 1.0f, 0.0f),
             std::max (r.getHeight() + 1.0f, 0.0f) };
}

// The size stops at 0 when the inset is more than half of it: 10 px wide inset by 6 gives 0, not
// -2. The origin still moves by the full inset.
juce::Rectangle<float> insetNonNegative (juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max (r.getWidth() - 2.0f * by, 0.0f),
             std::max (r.getHeight() - 2.0f * by, 0.0f) };
}

juce::Path quad (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c, juce::Point<float> d)
{
    juce::Path p;
    p.startNewSubPath (a);
    p.lineTo (b);
    p.lineTo (c);
    p.lineTo (d);
    p.closeSubPath();
    return p;
}

// Moves each channel 37.5 % of the way to white and truncates: 200 becomes 220, 0 becomes 95 and
// 255 stays. The alpha is kept.
juce::Colour lightenedForLogo (juce::Colour c)
{
    const auto up = [] (juce::uint8 v) { return static_cast<juce::uint8> (255.0 - (255.0 - v) * 0.625); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

// Scales each channel down by the same factor, so the hue holds: 255 becomes 188 and 100 becomes
// 74.
juce::Colour darkenedForLogo (juce::Colour c)
{
    const auto down = [] (juce::uint8 v) { return static_cast<juce::uint8> (v * 0.7407407); };
    return juce::Colour (down (c.getRed()), down (c.getGreen()), down (c.getBlue()), c.getAlpha());
}

// Adds up the straight pieces the curve is broken into. drawLogoMark needs this length to turn its
// progress into a distance along the loop.
float flattenedLength (const juce::Path& path)
{
    float length = 0.0f;
    juce::PathFlatteningIterator i (path);
    while (i.next())
        length += juce::Line<float> (i.x1, i.y1, i.x2, i.y2).getLength();
    return length;
}
} // namespace

float glassPanelInset()
{
    return isEmeraldSkin() && glassDeckActive() ? 2.0f : 6.0f;
}

float emeraldBevelWidth()
{
    return isEmeraldSkin() ? 10.0f : 0.0f;
}

FrostedLook frostedLook()
{
    switch (currentSkin())
    {
        case Skin::glass: return { 10.0f, juce::Colours::white.withAlpha (static_cast<juce::uint8> (5)), 1.25f };
        case Skin::emerald: return { 16.0f, juce::Colours::white.withAlpha (static_cast<juce::uint8> (10)), 1.35f };
        default: break;
    }
    // Every skin without a case of its own gets the accent as tint, at alpha 13 (0.05 of 255,
    // rounded).
    return { 18.0f, shownAccent().withAlpha (alphaOf (0.05f)), 1.4f };
}

void drawGlassPanel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, bool light)
{
    // Opacities of the gradient's top and bottom. An active glass deck decides first, so light
    // counts only while the deck is inactive.
    float top = 0.46f, bottom = 0.62f;
    if (glassDeckActive() && glassDeckHasPicture())
    {
        // the frosted scene shows through, so the panel can be thin
        top = currentSkin() == Skin::glass ? 0.16f : 0.24f;
        bottom = currentSkin() == Skin::glass ? 0.28f : 0.34f;
    }
    else if (glassDeckActive())
    {
        // With the deck active but no picture, the panel is at its most opaque.
        top = 0.55f;
        bottom = 0.70f;
    }
    else if (light)
    {
        top = 0.22f;
        bottom = 0.36f;
    }

    const auto background = shownBackground();
    // The top is mixed 6 % towards white, which gives a faint sheen from above. Both gradient
    // points share x = 0, so the blend is purely vertical.
    const auto topColour = background.interpolatedWith (juce::Colours::white, 0.06f).withAlpha (alphaOf (top));
    g.setGradientFill (juce::ColourGradient (topColour, 0.0f, r.getY(), background.withAlpha (alphaOf (bottom)), 0.0f,
                                             r.getBottom(), false));
    g.fillRoundedRectangle (r, cornerRadius);

    if (isEmeraldSkin())
    {
        // The bevel replaces the white outline and top highlight below, so this branch draws its
        // own accent ring and leaves.
        drawEmeraldBevel (g, r, cornerRadius, 10.0f);
        g.setColour (shownAccent().withAlpha (static_cast<juce::uint8> (41)));
        g.drawRoundedRectangle (grownByHalf (r), cornerRadius + 0.5f, 1.0f);
        return;
    }

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (41)));
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                            std::max (r.getHeight() - 1.0f, 0.0f), cornerRadius, 1.0f);

    // only the top edge of this shape shows: a bright line that follows the rounded corners
    juce::Path highlight;
    // Twice the corner radius is just high enough for the full curve of the top corners; the clip
    // below hides the rest of the shape.
    highlight.addRoundedRectangle (r.getX() + 1.0f, r.getY() + 1.0f, std::max (r.getWidth() - 2.0f, 0.0f),
                                   std::max (2.0f * cornerRadius, 0.0f), cornerRadius);
    {
        // The saved state ends with this block. Without it the two-pixel clip would also cut away
        // the accent ring drawn afterwards.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::roundToInt (r.getX()), juce::roundToInt (r.getY() + 0.5f),
                            juce::roundToInt (r.getWidth()), 2);
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (71)));
        g.strokePath (highlight,
                      juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    g.setColour (shownAccent().withAlpha (static_cast<juce::uint8> (46)));
    g.drawRoundedRectangle (grownByHalf (r), cornerRadius + 0.5f, 1.0f);
}

void drawEmeraldBevel (juce::Graphics& g, juce::Rectangle<float> r, float cornerRadius, float w)
{
    // A bevel 10 wide needs at least 30 px both ways; a panel 29 px high gets none.
    if (w <= 0.0f || 3.0f * w > r.getWidth() || 3.0f * w > r.getHeight())
        return;

    // Keeps the innermost outline's radius, R - w, at 2 or more: a corner radius of 8 with w = 10
    // gives R = 12.
    const float R = std::max (w + 2.0f, cornerRadius);
    // Half the shorter side, so the four regions below meet along 45 degree mitres and leave no
    // gap. In a 200 x 60 panel c is 30: the top region narrows to a line from x + 30 to x + 170,
    // and the left one is a triangle.
    const float c = std::min (r.getWidth(), r.getHeight()) / 2.0f;
    const float x = r.getX(), y = r.getY(), right = r.getRight(), bottom = r.getBottom();

    struct Side
    {
        juce::Path region;
        // Above 0 the side is lightened, below 0 darkened. The values place the light at the top
        // left.
        float light;
    };
    const Side sides[] = {
        { quad ({ x, y }, { right, y }, { right - c, y + c }, { x + c, y + c }), 0.95f },
        { quad ({ x, y }, { x, bottom }, { x + c, bottom - c }, { x + c, y + c }), 0.55f },
        { quad ({ right, y }, { right, bottom }, { right - c, bottom - c }, { right - c, y + c }), -0.25f },
        { quad ({ x, bottom }, { right, bottom }, { right - c, bottom - c }, { x + c, bottom - c }), -0.65f },
    };
    const float bandLight[] = { 1.0f, 0.6f, 0.3f };

    for (int k = 0; k < 3; ++k)
    {
        // Each band is a third of the width; with w = 10 the second runs from 3.33 to 6.67 px
        // inside the edge.
        const float outer = k * w / 3.0f, inner = (k + 1) * w / 3.0f;
        juce::Path ring;
        ring.addRoundedRectangle (insetNonNegative (r, outer), R - outer);
        ring.addRoundedRectangle (insetNonNegative (r, inner), R - inner);
        // Even-odd filling leaves the inner outline open. Both outlines run the same way, so
        // non-zero winding would fill the whole panel.
        ring.setUsingNonZeroWinding (false);

        g.setColour (shownAccent().withAlpha (static_cast<juce::uint8> (13)));
        g.fillPath (ring);
        for (const auto& side : sides)
        {
            // The clip must be undone after each side, as clips only ever shrink: the next side
            // would be cut to its overlap with this one.
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (side.region);
            // For the outermost band the top side gets white at 0.24 * 0.95 + 0.04 = 0.268, and
            // the bottom side black at 0.3 * 0.65 = 0.195.
            const float L = bandLight[k] * side.light;
            if (L > 0.0f)
                g.setColour (juce::Colours::white.withAlpha (0.24f * L + 0.04f));
            else
                g.setColour (juce::Colours::black.withAlpha (0.3f * -L));
            g.fillPath (ring);
        }
    }

    const float lineOpacity[] = { 0.34f, 0.2f, 0.2f, 0.14f };
    // Four lines bound the three bands, so i = 3 is the inner edge of the last band, and the
    // radius shrinks with the inset to stay concentric.
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (juce::Colours::white.withAlpha (lineOpacity[i]));
        g.drawRoundedRectangle (insetNonNegative (r, i * w / 3.0f + 0.5f), R - i * w / 3.0f, 1.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (66)));
    // Centre of each corner's arc and the direction from it out to the corner.
    const struct
    {
        float cx, cy, dx, dy;
    } mitres[] = { { x + R, y + R, -1, -1 },
                   { right - R, y + R, 1, -1 },
                   { x + R, bottom - R, -1, 1 },
                   { right - R, bottom - R, 1, 1 } };
    constexpr float diagonal = 0.70710677f;
    // Crosses the bevel from radius R - w to R. With R = 14 and w = 10 the line starts 2.8 px from
    // the centre on each axis and ends at 9.9 px.
    for (const auto& m : mitres)
        g.drawLine (m.cx + m.dx * diagonal * (R - w), m.cy + m.dy * diagonal * (R - w), m.cx + m.dx * diagonal * R,
                    m.cy + m.dy * diagonal * R, 1.0f);

    // A gloss along the top edge that holds its full strength up to x + R and then fades. In a
    // panel 200 wide with R = 14 it is gone at x + 90, before the strip ends at x + 98.4, so no
    // hard end shows.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (140)), x + R, y,
                                             juce::Colours::white.withAlpha (static_cast<juce::uint8> (0)),
                                             x + 0.45f * r.getWidth(), y, false));
    g.fillRect (juce::Rectangle<float> (x + 0.6f * R, y + 0.5f, 0.45f * r.getWidth(), 1.5f));
}

void paintPanelBackground (juce::Graphics& g, juce::Rectangle<float> r)
{
    if (isGlassSkin())
    {
        drawGlassPanel (g, insetNonNegative (r, glassPanelInset()), 14.0f, glassDeckHasPicture());
        return;
    }
    g.setColour (shownSurface());
    g.fillRect (r);
    // withAlpha replaces the hairline's own alpha, here with 60 %.
    g.setColour (isOledSkin() ? colourHairline.withAlpha (static_cast<juce::uint8> (0x99)) : colourHairline);
    g.fillRect (juce::Rectangle<float> (r.getX(), r.getY(), r.getWidth(), 1.0f));
}

void paintHeaderBackground (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour (shownBackground());
    g.fillRect (r);
    if (! isGlassSkin())
        return;

    const auto soft = shownAccentSoft();
    // The first glow runs diagonally from the top left corner to the bottom centre.
    g.setGradientFill (juce::ColourGradient (soft.withAlpha (static_cast<juce::uint8> (41)), r.getX(), r.getY(),
                                             soft.withAlpha (static_cast<juce::uint8> (0)),
                                             r.getX() + r.getWidth() / 2.0f, r.getBottom(), false));
    g.fillRect (r);
    const auto accent = shownAccent();
    const float cx = r.getX() + r.getWidth() / 2.0f;
    // The radial gradient's second point sets its radius, 0.6 of the height: 30 px in a strip 50
    // px high.
    g.setGradientFill (juce::ColourGradient (accent.withAlpha (static_cast<juce::uint8> (26)), cx, r.getY(),
                                             accent.withAlpha (static_cast<juce::uint8> (0)), cx,
                                             r.getY() + 0.6f * r.getHeight(), true));
    g.fillRect (r);
}

void drawLogoMark (juce::Graphics& g, juce::Rectangle<float> area, bool flat, float progress)
{
    const float cx = area.getX() + area.getWidth() / 2.0f, cy = area.getY() + area.getHeight() / 2.0f;
    // Both radii come from the width, so the mark keeps its shape whatever the area's height is.
    const float rx = area.getWidth() / 2.0f, ry = area.getWidth() / 4.0f;
    const float s = std::max (area.getWidth() * (flat ? 0.11f : 0.085f), 1.5f);
    const juce::PathStrokeType stroke (s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    for (int k = 0; k < 2; ++k)
    {
        const float d = k == 0 ? -1.0f : 1.0f;
        const auto colour = k == 0 ? colourBlue : colourCopper;

        // The left loop takes the first half of the progress and the right loop the second. At
        // 0.25 the left is at 0.5, eased to 0.25; at 0.75 the right is at 0.5, eased to 0.75. Both
        // curves have the same slope where they meet, so the pen does not jerk at the centre.
        float t = std::clamp (2.0f * progress - static_cast<float> (k), 0.0f, 1.0f);
        t = k == 0 ? t * t : 1.0f - (1.0f - t) * (1.0f - t); // the left loop eases in, the right one out
        if (t <= 0.0f)
            continue;

        juce::Path loop;
        loop.startNewSubPath (cx, cy);
        // Each loop starts and ends at the centre; d mirrors it to the left or right.
        loop.cubicTo (cx + 0.35f * d * rx, cy - 1.05f * ry, cx + 1.02f * d * rx, cy - 1.05f * ry, cx + d * rx, cy);
        loop.cubicTo (cx + 1.02f * d * rx, cy + 1.05f * ry, cx + 0.35f * d * rx, cy + 1.05f * ry, cx, cy);

        if (flat)
            g.setColour (colour);
        else
            g.setGradientFill (juce::ColourGradient (lightenedForLogo (colour), 0.0f, cy - ry, darkenedForLogo (colour),
                                                     0.0f, cy + ry, false));

        if (t >= 1.0f)
        {
            g.strokePath (loop, stroke);
            continue;
        }

        const float length = flattenedLength (loop);
        const float drawn = t * length;
        // The gap is longer than the whole loop, so no second dash can begin.
        const float dashes[] = { drawn, 2.0f * length };
        juce::Path partial;
        stroke.createDashedStroke (partial, loop, dashes, 2);
        g.fillPath (partial);

        const auto tip = loop.getPointAlongPath (drawn);
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (230)));
        g.fillEllipse (juce::Rectangle<float> (1.1f * s, 1.1f * s).withCentre (tip));
    }

    // Covers the point where the loops join, and waits until both are complete.
    if (! flat && progress >= 1.0f)
    {
        g.setColour (colourInk.withAlpha (static_cast<juce::uint8> (217)));
        g.fillEllipse (juce::Rectangle<float> (0.9f * s, 0.9f * s).withCentre ({ cx, cy }));
    }
}

juce::Font wordMarkFont (float height)
{
    auto font = themeFont (height, ThemeFont::medium);
    font.setExtraKerningFactor (0.2f);
    return font;
}

void drawWordMark (juce::Graphics& g, juce::Rectangle<float> area, float height)
{
    const auto font = wordMarkFont (height);
    const juce::String first ("TAV"), rest ("ELIN");
    g.setFont (font);
    g.setColour (colourInk);
    g.drawText (first, area, juce::Justification::centredLeft, false);

    // The measured width includes the extra kerning, so the second part starts with the same
    // letter spacing.
    const float firstWidth = font.getStringWidthFloat (first);
    g.setColour (colourDefaultAccent); // the product's own colour, whatever the skin
    g.drawText (rest,
                juce::Rectangle<float> (area.getX() + firstWidth, area.getY(),
                                        std::max (area.getWidth() - firstWidth, 0.0f), area.getHeight()),
                juce::Justification::centredLeft, false);
}

juce::Colour coverAccentColour (const juce::Image& image)
{
    if (! image.isValid())
        return juce::Colour (0u);

    constexpr int side = 48;
    // A software image keeps its pixels in plain memory, where BitmapData can read them directly.
    juce::Image small (juce::Image::ARGB, side, side, true, juce::SoftwareImageType());
    {
        // The block ends the drawing context before the pixels are read.
        juce::Graphics g (small);
        g.drawImage (image, juce::Rectangle<float> (side, side), juce::RectanglePlacement::stretchToFit);
    }

    std::vector<std::uint8_t> rgba (static_cast<size_t> (side * side * 4));
    const juce::Image::BitmapData data (small, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const auto c = data.getPixelColour (x, y);
            // Copied channel by channel, so the buffer is in RGBA order whatever the image's own
            // pixel layout is.
            auto* p = rgba.data() + (y * side + x) * 4;
            p[0] = c.getRed();
            p[1] = c.getGreen();
            p[2] = c.getBlue();
            p[3] = c.getAlpha();
        }

    namespace vv = vek::visual::v1;
    const auto colours = vv::extractCoverColours (rgba.data(), side, side, side * 4);
    if (colours.grey || colours.count <= 0)
        return juce::Colour (0u);

    const vv::CoverSwatch* best = &colours.swatches[0];
    // The count is capped at the size of the array before it is used as an index.
    for (int i = 1; i < std::min<int> (colours.count, vv::CoverColours::maxSwatches); ++i)
    {
        const auto& s = colours.swatches[i];
        // A vivid swatch replaces one of another tone whatever their salience; within one tone the
        // higher salience wins. Between two different tones that are not vivid, the earlier stays.
        if (s.tone == best->tone ? s.salience > best->salience : s.tone == vv::CoverSwatch::vivid)
            best = &s;
    }
    // The swatches are linear floats, so they are limited to 0 .. 1 before the conversion.
    const auto unit = [] (float v) { return std::clamp (v, 0.0f, 1.0f); };
    return colourFromLinear ({ unit (best->colour.r), unit (best->colour.g), unit (best->colour.b) });
}

} // namespace tavelin
