/*
 * Builds the short closing card as NV12 frames on the processor. The name picture is rendered once
 * up front, and a frame then depends only on that picture, the frame index, the frame rate and the
 * copied last video frame, so nothing is carried from one frame to the next. During the first 0.3
 * s the bytes of the last frame are faded directly; later frames are painted as ARGB and converted
 * in 2 x 2 blocks.
 */
#include "EndCard.h"

#include "Source/UI/Theme/PanelPainters.h"
#include "TitlePlate.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{
namespace
{
float smoothstep (float v)
{
    return (3.0f - 2.0f * v) * v * v;
}
} // namespace

int endCardFrameCount (int framesPerSecond)
{
    // 60 frames per second give 96 frames and 24 give 38 (38.4 rounded); a negative rate counts as
    // 0 and gives none.
    return (int) std::lround (std::max (framesPerSecond, 0) * 1.6);
}

EndCard makeEndCardNameImage (int width, int height)
{
    EndCard card;
    card.width = width;
    card.height = height;
    const float size = (float) std::min (width, height) * 0.055f;
    // The name stays an invalid image here, which drawEndCard checks before drawing it.
    if (size <= 0.0f)
        return card;
    const float textWidth = wordMarkFont (size).getStringWidthFloat ("TAVELIN");
    const int pictureWidth = (int) std::ceil (textWidth) + 8;
    const int pictureHeight = std::max (1, (int) std::ceil (size * 1.6f));
    card.name = juce::Image (juce::Image::ARGB, pictureWidth, pictureHeight, true, juce::SoftwareImageType());
    juce::Graphics g (card.name);
    drawWordMark (g, card.name.getBounds().toFloat(), size);
    return card;
}

void drawEndCard (const EndCard& card, int frameIndex, int framesPerSecond, const std::vector<std::uint8_t>& lastFrame,
                  std::vector<std::uint8_t>& out)
{
    const int w = card.width, h = card.height;
    const auto lumaBytes = (size_t) w * (size_t) h;
    const auto frameBytes = lumaBytes * 3 / 2;
    out.resize (frameBytes);
    if (w < 2 || h < 2 || w % 2 != 0 || h % 2 != 0)
    {
        std::fill (out.begin(), out.end(), (std::uint8_t) 16);
        return;
    }
    const double t = (double) frameIndex / (double) std::max (framesPerSecond, 1);

    if (t < 0.3)
    {
        if (lastFrame.size() < frameBytes)
        {
            std::fill (out.begin(), out.begin() + (std::ptrdiff_t) lumaBytes, (std::uint8_t) 16);
            std::fill (out.begin() + (std::ptrdiff_t) lumaBytes, out.end(), (std::uint8_t) 128);
            return;
        }
        const double f = std::clamp (t / 0.3, 0.0, 1.0);
        // The gain falls along a smoothstep: at t = 0.15, f and g are both 0.5, so a luma byte of
        // 216 becomes (216 - 16) * 0.5 + 16 = 116.
        const double g = 1.0 - (3.0 - 2.0 * f) * f * f;
        for (size_t i = 0; i < frameBytes; ++i)
        {
            // Limited-range black is luma 16 with chroma 128, so each plane shrinks towards its
            // own zero.
            const double zero = i < lumaBytes ? 16.0 : 128.0;
            out[i] = (std::uint8_t) std::clamp<long> (std::lround ((lastFrame[i] - zero) * g + zero), 0, 255);
        }
        return;
    }

    juce::Image picture (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Graphics g (picture);
        // The image is created without clearing its memory, so this fill has to come first.
        g.fillAll (juce::Colours::black);
        const float l = (float) std::min (w, h) * 0.26f;
        const juce::Rectangle<float> mark ((float) w / 2.0f - l / 2.0f, (float) h * 0.46f - l * 0.33f, l, l * 0.66f);
        // The mark is drawn from 0.3 s to 1.25 s and the name fades in from 1.05 s to 1.4 s, which
        // leaves the finished card standing for the last 0.2 s.
        drawLogoMark (g, mark, false, (float) std::clamp ((t - 0.3) / 0.95, 0.0, 1.0));
        const float a = smoothstep ((float) std::clamp ((t - 1.05) / 0.35, 0.0, 1.0));
        if (a > 0.0f && card.name.isValid())
        {
            g.setOpacity (a);
            g.drawImageAt (card.name, (int) std::lround ((float) w / 2.0f - (float) card.name.getWidth() / 2.0f),
                           (int) std::lround (mark.getBottom() + l * 0.08f));
        }
    }

    const juce::Image::BitmapData bits (picture, juce::Image::BitmapData::readOnly);
    auto* chroma = out.data() + lumaBytes;
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2)
        {
            float cb = 0.0f, cr = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                const int px = std::min (x + k % 2, w - 1), py = std::min (y + k / 2, h - 1);
                const auto p = straightPixel (bits, px, py);
                out[(size_t) py * (size_t) w + (size_t) px] = limitedLuma (p.r, p.g, p.b);
                cb += limitedCb (p.r, p.g, p.b);
                cr += limitedCr (p.r, p.g, p.b);
            }
            // A chroma row is w bytes long and covers two picture rows; as x is even, the pair for
            // columns x and x + 1 sits at exactly those two offsets.
            auto* block = chroma + (size_t) (y / 2) * (size_t) w + (size_t) x;
            block[0] = (std::uint8_t) std::clamp<long> (std::lround (cb / 4.0f + 128.0f), 16, 240);
            block[1] = (std::uint8_t) std::clamp<long> (std::lround (cr / 4.0f + 128.0f), 16, 240);
        }
}

} // namespace tavelin
