/*
 * Draws anti-aliased shapes into an image of three linear-light floats per pixel and exports it as
 * dithered 8-bit RGBA. Fills, lines and circles work out a coverage for each pixel and pass it to
 * blendPixel, while the image-drawing overload of pixels blends by itself; both apply the current
 * opacity from a small stack. Pixels are addressed without bounds checks, so each shape first
 * clips its loops to the canvas. Once a frame is drawn, limitToKept can pull it toward the frame
 * stored by the last keepFrame.
 */
#include "RasterCanvas.h"

#include "Visual/Contract/ColourSpace.h"
#include "Visual/Engine/Post/FlashDetector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
// Built on the first call; a function-local static is initialised once even if several threads
// arrive together.
const std::array<float, 256>& srgbTable()
{
    static const auto table = [] {
        std::array<float, 256> t {};
        for (int i = 0; i < 256; ++i)
            t[(size_t) i] = srgbToLinear ((float) i / 255.0f);
        return t;
    }();
    return table;
}

// The 4096 steps need 4097 entries, so that the export can read entry i + 1 for the last step too.
const std::array<float, 4097>& exportTable()
{
    static const auto table = [] {
        std::array<float, 4097> t {};
        for (int i = 0; i <= 4096; ++i)
            t[(size_t) i] = linearToSrgb ((float) i / 4096.0f);
        return t;
    }();
    return table;
}

constexpr int bayer[4][4] = { { 0, 8, 2, 10 }, { 12, 4, 14, 6 }, { 3, 11, 1, 9 }, { 15, 7, 13, 5 } };

/** Share of pixel [i, i + 1) that [from, to) covers. */
float covered (int i, float from, float to) noexcept
{
    // For a span from 2.25 to 5, pixel 2 gets 3 - 2.25 = 0.75; a pixel outside the span comes out
    // negative and is clamped to 0.
    return std::clamp (std::min ((float) i + 1.0f, to) - std::max ((float) i, from), 0.0f, 1.0f);
}
} // namespace

// Negative sizes become 0 and give an empty image, which the drawing methods check for.
RasterCanvas::RasterCanvas (int width, int height)
    : w (std::max (0, width)), h (std::max (0, height)), image ((size_t) w * (size_t) h * 3, 0.0f)
{
}

// The caller must pass a position inside the canvas. The colour is not premultiplied: its alpha is
// applied here, together with coverage and opacity.
void RasterCanvas::blendPixel (int x, int y, Colour colour, float coverage, bool additive) noexcept
{
    const float d = coverage * colour.a * currentOpacity;
    if (! (d > 0.0f))
        return;

    float* p = image.data() + ((size_t) y * (size_t) w + (size_t) x) * 3;
    if (additive)
    {
        // Additive light may rise above 1 in the float image; it is clamped only on export.
        p[0] += d * colour.r;
        p[1] += d * colour.g;
        p[2] += d * colour.b;
        return;
    }

    const float keep = 1.0f - std::clamp (d, 0.0f, 1.0f);
    p[0] = d * colour.r + keep * p[0];
    p[1] = d * colour.g + keep * p[1];
    p[2] = d * colour.b + keep * p[2];
}

void RasterCanvas::fill (Rect area, Colour colour, bool additive)
{
    if (! (area.w > 0.0f) || ! (area.h > 0.0f) || w == 0 || h == 0)
        return;

    const float x1 = area.x + area.w, y1 = area.y + area.h;
    // Rounding outward takes in the partly covered edge pixels: a span from 1.5 to 3.25 visits
    // columns 1, 2 and 3 with coverages 0.5, 1 and 0.25.
    const int c0 = std::max (0, (int) std::floor (area.x)), c1 = std::min (w, (int) std::ceil (x1));
    const int r0 = std::max (0, (int) std::floor (area.y)), r1 = std::min (h, (int) std::ceil (y1));
    for (int y = r0; y < r1; ++y)
    {
        const float fy = covered (y, area.y, y1);
        for (int x = c0; x < c1; ++x)
            blendPixel (x, y, colour, fy * covered (x, area.x, x1), additive);
    }
}

// Shades each pixel by the distance of its centre from the segment. A flag for each end decides
// whether pixels beyond it form a round cap or are skipped, and k scales the coverage of lines
// thinner than a pixel.
void RasterCanvas::segment (float ax, float ay, float bx, float by, float half, bool startCap, bool endCap, float k,
                            Colour colour, bool additive) noexcept
{
    // The distance at which coverage reaches 0. With half = 2 it is 2.5, so a pixel centre 1.5
    // away is fully covered and one 2 away is half covered.
    const float reach = std::max (0.5f, half) + 0.5f;
    const int c0 = std::max (0, (int) std::floor (std::min (ax, bx) - reach));
    const int c1 = std::min (w - 1, (int) std::ceil (std::max (ax, bx) + reach));
    const int r0 = std::max (0, (int) std::floor (std::min (ay, by) - reach));
    const int r1 = std::min (h - 1, (int) std::ceil (std::max (ay, by) + reach));
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    const float length = std::sqrt (length2);
    const float reach2 = reach * reach;

    for (int y = r0; y <= r1; ++y)
    {
        const float py = (float) y + 0.5f;
        int x0 = c0, x1 = c1;
        // every covered pixel lies within the reach of the segment's line: on a slanted segment that bounds
        // the row to a short span (caps included, as they are no farther from the line than from the end)
        if (std::abs (dy) > 1e-6f)
        {
            // The x where the segment's line crosses this row's centre. The reach, measured at
            // right angles to the line, is stretched by length / |dy| along the row, which is 1.41
            // times at 45 degrees; the 0.5 below turns pixel centres into indexes.
            const float base = ax + (py - ay) * dx / dy;
            const float half = reach * length / std::abs (dy);
            x0 = std::max (x0, (int) std::floor (base - half - 0.5f));
            x1 = std::min (x1, (int) std::ceil (base + half - 0.5f));
        }
        for (int x = x0; x <= x1; ++x)
        {
            const float px = (float) x + 0.5f;
            // The position along the segment, 0 at the start and 1 at the end. A segment without
            // length keeps t = 0 and so draws a dot around its point.
            float t = length2 > 0.0f ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0f;
            if (t < 0.0f)
            {
                if (! startCap)
                    continue;
                t = 0.0f;
            }
            if (t > 1.0f)
            {
                if (! endCap)
                    continue;
                t = 1.0f;
            }
            const float ex = px - (ax + t * dx), ey = py - (ay + t * dy);
            const float distance2 = ex * ex + ey * ey;
            if (distance2 >= reach2)
                continue;
            blendPixel (x, y, colour, std::clamp (reach - std::sqrt (distance2), 0.0f, 1.0f) * k, additive);
        }
    }
}

void RasterCanvas::polyline (const float* points, int count, float thickness, Colour colour, bool additive)
{
    if (points == nullptr || count <= 0 || ! (thickness > 0.0f) || w == 0 || h == 0)
        return;

    // A line thinner than one pixel is drawn one pixel wide and fainter instead: a thickness of
    // 0.25 gives a quarter of the coverage.
    const float half = thickness / 2.0f, k = std::min (thickness, 1.0f);
    if (count == 1)
    {
        segment (points[0], points[1], points[0], points[1], half, true, true, k, colour, additive);
        return;
    }

    // Only the two outer ends of the line get caps, so at inner points no round cap is blended
    // over the neighbouring segment.
    for (int i = 0; i + 1 < count; ++i)
        segment (points[2 * i], points[2 * i + 1], points[2 * i + 2], points[2 * i + 3], half, i == 0,
                 i + 2 == count, k, colour, additive);
}

void RasterCanvas::circle (float cx, float cy, float radius, Colour colour, bool filled, float ringThickness,
                           bool additive)
{
    if (! (radius > 0.0f) || w == 0 || h == 0)
        return;

    const float half = std::max (0.5f, std::max (ringThickness, 0.0f) / 2.0f);
    const float outer = filled ? radius + 0.5f : radius + half + 0.5f;
    // Lies one pixel further in than the radius where the ring's coverage reaches 0, so skipping
    // the hole cannot cut its soft edge. The negative value for a filled circle turns the skipping
    // off.
    const float hole = filled ? -1.0f : radius - half - 1.5f;
    const float k = filled ? 1.0f : std::min (ringThickness, 1.0f);
    const int r0 = std::max (0, (int) std::floor (cy - outer)), r1 = std::min (h - 1, (int) std::ceil (cy + outer));

    for (int y = r0; y <= r1; ++y)
    {
        const float py = (float) y + 0.5f - cy;
        const float spanOuter2 = outer * outer - py * py;
        // The row misses the circle; going on would take the root of a negative number.
        if (spanOuter2 < 0.0f)
            continue;
        const float spanOuter = std::sqrt (spanOuter2);
        // inside the hole the row is split in two spans
        const float spanHole = hole > 0.0f && hole * hole > py * py ? std::sqrt (hole * hole - py * py) : -1.0f;
        const int c0 = std::max (0, (int) std::floor (cx - spanOuter - 1.0f));
        const int c1 = std::min (w - 1, (int) std::ceil (cx + spanOuter + 1.0f));

        for (int x = c0; x <= c1; ++x)
        {
            const float px = (float) x + 0.5f - cx;
            if (spanHole > 0.0f && std::abs (px) < spanHole)
            {
                // Jumps to the far side of the hole instead of testing each pixel. With cx = 100
                // and a hole span of 40, x becomes 139 and the loop goes on at 140. The maximum
                // keeps x from moving backwards, which would loop forever.
                x = std::max (x, (int) std::floor (cx + spanHole) - 1);
                continue;
            }
            const float d = std::hypot (px, py);
            const float coverage = filled ? std::clamp (radius + 0.5f - d, 0.0f, 1.0f)
                                          : std::clamp (half + 0.5f - std::abs (d - radius), 0.0f, 1.0f) * k;
            blendPixel (x, y, colour, coverage, additive);
        }
    }
}

void RasterCanvas::glow (const float* points, int count, float thickness, Colour colour)
{
    // Three additive passes, from wide and faint to narrow and strong. Where all three cover a
    // pixel fully, they add up to 0.65 of the colour's alpha.
    static constexpr float widths[3] = { 2.0f, 1.3f, 0.65f };
    static constexpr float alphas[3] = { 0.1f, 0.2f, 0.35f };
    for (int i = 0; i < 3; ++i)
    {
        auto c = colour;
        c.a = colour.a * alphas[i];
        polyline (points, count, thickness * widths[i], c, true);
    }
}

void RasterCanvas::pixels (const std::uint8_t* rgba, int sw, int sh, Rect dst, float opacity)
{
    if (rgba == nullptr || sw <= 0 || sh <= 0 || ! (dst.w > 0.0f) || ! (dst.h > 0.0f) || w == 0 || h == 0)
        return;

    const auto& lin = srgbTable();
    const float base = std::clamp (opacity, 0.0f, 1.0f) * currentOpacity;
    if (! (base > 0.0f))
        return;

    const float x1 = dst.x + dst.w, y1 = dst.y + dst.h;
    const int c0 = std::max (0, (int) std::floor (dst.x)), c1 = std::min (w, (int) std::ceil (x1));
    const int r0 = std::max (0, (int) std::floor (dst.y)), r1 = std::min (h, (int) std::ceil (y1));
    auto at = [&] (int sx, int sy) {
        // Clamping repeats the border texels, so the bilinear lookup may ask for positions just
        // outside the source.
        return rgba + ((size_t) std::clamp (sy, 0, sh - 1) * (size_t) sw + (size_t) std::clamp (sx, 0, sw - 1)) * 4;
    };

    for (int y = r0; y < r1; ++y)
    {
        const float fy = covered (y, dst.y, y1);
        // Maps pixel centres to texel centres. With 2 source rows on 4 canvas rows, the first row
        // gives -0.25: iy = -1 and ty = 0.75, and both lookups clamp to row 0.
        const float sy = ((float) y + 0.5f - dst.y) * (float) sh / dst.h - 0.5f;
        const int iy = (int) std::floor (sy);
        const float ty = sy - (float) iy;
        for (int x = c0; x < c1; ++x)
        {
            const float f = fy * covered (x, dst.x, x1) * base;
            if (! (f > 0.0f))
                continue;

            const float sx = ((float) x + 0.5f - dst.x) * (float) sw / dst.w - 0.5f;
            const int ix = (int) std::floor (sx);
            const float tx = sx - (float) ix;
            const std::uint8_t* q[4] = { at (ix, iy), at (ix + 1, iy), at (ix, iy + 1), at (ix + 1, iy + 1) };
            const float bw[4] = { (1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty };
            float a = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
            for (int n = 0; n < 4; ++n)
            {
                // Weighting the colours by alpha keeps the hidden colour of transparent texels
                // from bleeding into the edges. The sums are therefore premultiplied, and the
                // blend below scales them by f alone.
                const float wgt = bw[n] * (float) q[n][3] / 255.0f;
                a += wgt;
                r += wgt * lin[q[n][0]];
                g += wgt * lin[q[n][1]];
                b += wgt * lin[q[n][2]];
            }
            if (! (a > 0.0f))
                continue;

            float* p = image.data() + ((size_t) y * (size_t) w + (size_t) x) * 3;
            const float keep = 1.0f - f * a;
            p[0] = keep * p[0] + f * r;
            p[1] = keep * p[1] + f * g;
            p[2] = keep * p[2] + f * b;
        }
    }
}

void RasterCanvas::pushOpacity (float value)
{
    if (savedCount >= 16)
        return;
    saved[savedCount++] = currentOpacity;
    // Nested values multiply: 0.5 inside 0.5 draws at 0.25.
    currentOpacity *= std::clamp (value, 0.0f, 1.0f);
}

void RasterCanvas::popOpacity()
{
    if (savedCount > 0)
        currentOpacity = saved[--savedCount];
}

bool RasterCanvas::measureGrid (Grid& grid)
{
    if (image.empty())
        return false;
    averageGrid (image.data(), w, h, grid);
    return true;
}

void RasterCanvas::limitToKept (const Weights& weights)
{
    // Until the first keepFrame the sizes differ, and the frame is left as drawn.
    if (kept.size() != image.size() || image.empty())
        return;

    for (int i = 0; i < h; ++i)
    {
        for (int j = 0; j < w; ++j)
        {
            const float weight = weightAt (weights, j, i, w, h);
            // A weight of 1 or more keeps the new pixel. Lower weights move it toward the kept
            // one: with 0.25, a kept 0.2 and a new 1.0 give 0.4.
            if (! (weight < 1.0f))
                continue;

            const size_t o = ((size_t) i * (size_t) w + (size_t) j) * 3;
            for (size_t c = 0; c < 3; ++c)
                image[o + c] = kept[o + c] + (image[o + c] - kept[o + c]) * weight;
        }
    }
}

void RasterCanvas::keepFrame()
{
    // A copy, not a swap, so the current image stays available for export and further drawing.
    kept = image;
}

void RasterCanvas::pixels (std::uint8_t* out) const
{
    if (out == nullptr)
        return;

    const auto& table = exportTable();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float* p = image.data() + ((size_t) y * (size_t) w + (size_t) x) * 3;
            std::uint8_t* q = out + ((size_t) y * (size_t) w + (size_t) x) * 4;
            // Runs from -0.47 to 0.47 over each 4 by 4 block. A value of 100.25 becomes 101 on 4
            // of the 16 pixels and 100 on the others, so the block keeps its average.
            const float offset = ((float) bayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
            for (int c = 0; c < 3; ++c)
            {
                // Infinities and NaN export as black, since converting them to int would be
                // undefined.
                const float v = std::isfinite (p[c]) ? std::clamp (p[c], 0.0f, 1.0f) * 4096.0f : 0.0f;
                // Full white gives v = 4096; held at step 4095 with a fraction of 1, it reads
                // exactly the last entry.
                const int i = std::min ((int) v, 4095);
                const float s = table[(size_t) i] + (table[(size_t) i + 1] - table[(size_t) i]) * (v - (float) i);
                // dithered rounding to the nearest level: a plain floor after the centred offset would lose
                // half a level on average and turn full white into 254 on half the pixels
                q[c] = (std::uint8_t) std::clamp ((int) std::floor (s * 255.0f + offset + 0.5f), 0, 255);
            }
            q[3] = 255;
        }
}

} // namespace vek::visual::v1
