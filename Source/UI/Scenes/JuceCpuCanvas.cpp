/*
 * Draws shapes and pixel blocks into a software image with juce::Graphics and lets the result be
 * measured and held near an earlier frame. begin() comes first: it sets up the frame, graphics and
 * opacity state that the drawing calls share, and without graphics those calls draw nothing. Shape
 * colours pass through convert(), which applies the current opacity. keepFrame() stores a copy of
 * the frame in kept, and limitToKept() can later blend a new frame of the same size towards that
 * copy.
 */
#include "JuceCpuCanvas.h"

#include "Visual/Contract/ColourSpace.h"
#include "Visual/Engine/Post/FlashDetector.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

JuceCpuCanvas::~JuceCpuCanvas()
{
    graphics.reset();
}

void JuceCpuCanvas::begin (int w, int h)
{
    // Sizes of 1 or less, negative ones included, become 1, so the image can be created.
    if (w < 2)
        w = 1;
    if (h < 2)
        h = 1;

    graphics.reset();
    // An image of the right size is reused with its old pixels; only a new one starts transparent.
    // kept is dropped along with the old size, as it no longer matches.
    if (! frame.isValid() || frame.getWidth() != w || frame.getHeight() != h)
    {
        frame = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        kept = {};
    }
    graphics = std::make_unique<juce::Graphics> (frame);
    // Pushes left without a pop in the last frame must not dim this one.
    currentOpacity = 1.0f;
    savedCount = 0;
}

int JuceCpuCanvas::width() const
{
    return frame.isValid() ? frame.getWidth() : 0;
}

int JuceCpuCanvas::height() const
{
    return frame.isValid() ? frame.getHeight() : 0;
}

juce::Colour JuceCpuCanvas::convert (Colour c) const noexcept
{
    // Only the colour channels go through linearToSrgb; alpha does not, so 0.8 at a current
    // opacity of 0.5 gives 0.4. NaN and infinity become 0.
    auto channel = [] (float v) { return linearToSrgb (std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f); };
    const float a = std::isfinite (c.a) ? std::clamp (c.a * currentOpacity, 0.0f, 1.0f) : 0.0f;
    return juce::Colour::fromFloatRGBA (channel (c.r), channel (c.g), channel (c.b), a);
}

void JuceCpuCanvas::fill (Rect area, Colour colour, bool)
{
    if (graphics == nullptr)
        return;
    graphics->setColour (convert (colour));
    graphics->fillRect (juce::Rectangle<float> (area.x, area.y, area.w, area.h));
}

void JuceCpuCanvas::stroke (const float* points, int count, float thickness, Colour colour)
{
    // points holds x, y pairs, 2 * count floats. Written as a negated comparison, the thickness
    // test also refuses NaN.
    if (graphics == nullptr || points == nullptr || count < 2 || ! (thickness > 0.0f))
        return;

    path.clear();
    path.startNewSubPath (points[0], points[1]);
    for (int i = 1; i < count; ++i)
        path.lineTo (points[2 * i], points[2 * i + 1]);

    if (graphics->getClipBounds().isEmpty() || path.isEmpty())
        return;

    graphics->setColour (convert (colour));
    graphics->strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
}

void JuceCpuCanvas::polyline (const float* points, int count, float thickness, Colour colour, bool)
{
    stroke (points, count, thickness, colour);
}

void JuceCpuCanvas::circle (float x, float y, float radius, Colour colour, bool filled, float ringThickness, bool)
{
    if (graphics == nullptr || ! (radius > 0.0f))
        return;
    graphics->setColour (convert (colour));
    const juce::Rectangle<float> box (x - radius, y - radius, 2.0f * radius, 2.0f * radius);
    if (filled)
        graphics->fillEllipse (box);
    else if (ringThickness > 0.0f)
        graphics->drawEllipse (box, ringThickness);
}

void JuceCpuCanvas::glow (const float* points, int count, float thickness, Colour colour)
{
    // Three strokes lie on top of each other, widest and faintest first: thickness 4 gives 8, 5.2
    // and 2.6. Where all three overlap at full alpha, coverage is 1 - 0.9 * 0.8 * 0.65, about
    // 0.53.
    static constexpr float widths[3] = { 2.0f, 1.3f, 0.65f };
    static constexpr float alphas[3] = { 0.1f, 0.2f, 0.35f };
    for (int i = 0; i < 3; ++i)
    {
        auto c = colour;
        c.a = colour.a * alphas[i];
        stroke (points, count, thickness * widths[i], c);
    }
}

void JuceCpuCanvas::pixels (const std::uint8_t* rgba, int w, int h, Rect destination, float opacity)
{
    if (graphics == nullptr || rgba == nullptr || w < 1 || h < 1)
        return;

    // The new image is not cleared, because the loop below writes each of its pixels.
    if (! scratch.isValid() || scratch.getWidth() != w || scratch.getHeight() != h)
        scratch = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    {
        // the framework's ARGB images hold premultiplied pixels: straight alpha is premultiplied on the way in
        juce::Image::BitmapData data (scratch, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const std::uint8_t* s = rgba + ((size_t) y * (size_t) w + (size_t) x) * 4;
                auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
                p->setARGB (s[3], s[0], s[1], s[2]);
                p->premultiply();
            }
    }

    const float a = std::isfinite (opacity) ? std::clamp (opacity * currentOpacity, 0.0f, 1.0f) : 0.0f;
    graphics->setOpacity (a);
    graphics->drawImage (scratch, juce::Rectangle<float> (destination.x, destination.y, destination.w, destination.h),
                         juce::RectanglePlacement::stretchToFit);
    graphics->setOpacity (1.0f);
}

void JuceCpuCanvas::pushOpacity (float value)
{
    if (savedCount < 16)
        saved[savedCount++] = currentOpacity;
    // Nested values multiply: 0.5 inside 0.5 draws at 0.25.
    currentOpacity *= std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : 0.0f;
}

void JuceCpuCanvas::popOpacity()
{
    // Restoring the saved value instead of dividing also works after a push of 0.
    if (savedCount > 0)
        currentOpacity = saved[--savedCount];
}

bool JuceCpuCanvas::measureGrid (Grid& grid)
{
    if (! frame.isValid())
        return false;

    const int width = frame.getWidth(), height = frame.getHeight();
    const juce::Image::BitmapData data (frame, juce::Image::BitmapData::readOnly);
    for (int row = 0; row < 8; ++row)
    {
        // Edges computed from the full size leave no gaps between cells. At 1920 x 1080 a cell is
        // 240 x 135, so sx is 15 and sy is 8, and 16 x 17 samples are read.
        const int y0 = row * height / 8, y1 = (row + 1) * height / 8;
        const int sy = std::max (1, (y1 - y0) / 16);
        for (int col = 0; col < 8; ++col)
        {
            const int x0 = col * width / 8, x1 = (col + 1) * width / 8;
            const int sx = std::max (1, (x1 - x0) / 16);
            double r = 0.0, g = 0.0, b = 0.0;
            int samples = 0;
            for (int y = y0 + sy / 2; y < y1; y += sy)
                for (int x = x0 + sx / 2; x < x1; x += sx)
                {
                    const auto c = data.getPixelColour (x, y);
                    r += srgbToLinear (c.getFloatRed());
                    g += srgbToLinear (c.getFloatGreen());
                    b += srgbToLinear (c.getFloatBlue());
                    ++samples;
                }
            cellStats (r, g, b, samples, grid, row * 8 + col);
        }
    }
    return true;
}

void JuceCpuCanvas::limitToKept (const Weights& weights)
{
    if (! frame.isValid() || ! kept.isValid() || kept.getBounds() != frame.getBounds())
        return;

    const int width = frame.getWidth(), height = frame.getHeight();
    juce::Image::BitmapData now (frame, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData before (kept, juce::Image::BitmapData::readOnly);
    for (int i = 0; i < height; ++i)
    {
        for (int j = 0; j < width; ++j)
        {
            const float weight = weightAt (weights, j, i, width, height);
            if (! (weight < 1.0f))
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (now.getPixelPointer (j, i));
            auto result = *reinterpret_cast<const juce::PixelARGB*> (before.getPixelPointer (j, i));
            // tween() moves from the kept pixel towards the new one in 256ths: weight 0.25 gives
            // 64, a quarter of the way.
            result.tween (*p, (juce::uint32) std::lround (std::clamp (weight, 0.0f, 1.0f) * 256.0f));
            *p = result;
        }
    }
}

void JuceCpuCanvas::keepFrame()
{
    if (! frame.isValid())
        return;
    // Copies of a juce::Image share their pixels, so kept needs an image of its own. It is cleared
    // before reuse because drawing blends: older content would otherwise show through transparent
    // parts of the frame.
    if (! kept.isValid() || kept.getBounds() != frame.getBounds())
        kept = juce::Image (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true, juce::SoftwareImageType());
    else
        kept.clear (kept.getBounds());

    juce::Graphics g (kept);
    g.drawImageAt (frame, 0, 0);
}

} // namespace vek::visual::v1
