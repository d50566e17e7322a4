#pragma once

#include "Visual/Contract/ColourSpace.h"
#include "Visual/Contract/Palette.h"

#include <cstdint>

namespace vek::visual::v1
{

/** One dominant colour of a picture. */
struct CoverSwatch
{
    enum Tone : std::uint8_t
    {
        vivid = 0,
        muted = 1,
        dark = 2,
        light = 3
    };

    LinearColour colour;
    float salience = 0.0f; // chroma x share over the sum of that product; the saliences add up to 1
    float share = 0.0f; // part of the picture's opaque area, 0 to 1
    std::uint8_t tone = muted;
};

/** Up to eight dominant colours of a picture, most important first. */
struct CoverColours
{
    static constexpr int maxSwatches = 8;

    CoverSwatch swatches[maxSwatches];
    std::int32_t count = 0;
    bool grey = false; // the most colourful swatch has an OKLab chroma under 0.03
};

/** Moves the palette's lights towards the cover's most salient vivid colours by amount (0 to 1), keeps the deep
    shade dark and nearly neutral, holds strong reds back and keeps the highlight readable against the deep shade.
    A grey or empty cover gives the base unchanged.
*/
Palette tintPalette (const Palette& base, const CoverColours& cover, float amount) noexcept;

/** The colour for display with strong reds held back: saturation falls until red is under 78 per cent of the
    channel sum; lightness and hue stay. */
LinearColour oklabToLinearSafeRed (OklabColour c) noexcept;

} // namespace vek::visual::v1
