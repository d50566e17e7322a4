#pragma once

#include "ColourSpace.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vek::visual::v1
{

/** The five linear colours every scene is coloured from, in this order. */
struct Palette
{
    LinearColour deep; // darkest shade, the deepest background
    LinearColour background;
    LinearColour primary; // main light colour
    LinearColour secondary; // second light colour
    LinearColour highlight; // brightest accent

    /** Fills out with the palette of one of the nine keys (exact match); false leaves out untouched. */
    static bool byKey (std::string_view key, Palette& out) noexcept;

    /** The "black_gold" palette, the default of every descriptor and engine object. */
    static Palette standard() noexcept;
};

/** Number of named palettes; paletteKeyAt clamps its index to 0 .. paletteCount - 1. */
inline constexpr int paletteCount = 9;

std::string_view paletteKeyAt (int index) noexcept;

Palette paletteAt (int index) noexcept;

/** Colour by colour mixOklab at t. */
Palette mixPalettes (const Palette& a, const Palette& b, float t) noexcept;

/** 256 RGBA entries (sRGB bytes) running from the primary through the highlight to the secondary. */
void paletteRamp (const Palette& palette, std::span<std::uint8_t, 256 * 4> rgba) noexcept;

} // namespace vek::visual::v1
