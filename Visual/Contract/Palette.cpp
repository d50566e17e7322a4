/*
 * Supplies the built-in colour palettes by key or by index, blends two palettes, and bakes one
 * into a colour ramp. Palettes are stored compactly in two tables, one in linear light and one in
 * 8-bit sRGB, and expanded to five linear colours on each lookup. An index is first turned into a
 * key and then looked up by that key, so a new palette needs an entry in its table and in the key
 * list, and paletteCount must agree.
 */
#include "Palette.h"

#include <array>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
struct TablePalette
{
    std::string_view key;
    LinearColour background, primary, secondary;
};

// Given in linear light; the deep shade and the highlight are derived (see makeTablePalette).
constexpr TablePalette tablePalettes[] = {
    { "aether", { 0.02f, 0.02f, 0.08f }, { 0.3f, 0.55f, 1.0f }, { 0.95f, 0.45f, 1.0f } },
    { "ember", { 0.06f, 0.01f, 0.01f }, { 1.0f, 0.42f, 0.1f }, { 1.0f, 0.85f, 0.35f } },
    { "ice", { 0.0f, 0.03f, 0.06f }, { 0.25f, 0.9f, 1.0f }, { 0.85f, 1.0f, 1.0f } },
    { "acid", { 0.01f, 0.04f, 0.01f }, { 0.45f, 1.0f, 0.2f }, { 1.0f, 1.0f, 0.3f } },
    { "rose", { 0.05f, 0.0f, 0.04f }, { 1.0f, 0.3f, 0.55f }, { 1.0f, 0.75f, 0.85f } },
    { "mono", { 0.01f, 0.01f, 0.01f }, { 0.75f, 0.78f, 0.82f }, { 1.0f, 1.0f, 1.0f } },
};

struct Srgb8
{
    int r, g, b;
};

struct HandSetPalette
{
    std::string_view key;
    Srgb8 deep, background, primary, secondary, highlight;
};

// Chosen by eye as 8-bit sRGB values and converted to linear light when used.
constexpr HandSetPalette handSetPalettes[] = {
    { "black_gold", { 5, 5, 5 }, { 19, 19, 19 }, { 233, 184, 114 }, { 76, 127, 208 }, { 255, 213, 154 } },
    { "night_gold", { 5, 10, 24 }, { 63, 111, 168 }, { 76, 201, 240 }, { 238, 162, 74 }, { 255, 213, 154 } },
    { "neon_synth", { 7, 4, 26 }, { 42, 14, 92 }, { 41, 216, 242 }, { 214, 91, 232 }, { 255, 196, 107 } },
};

// The index order of paletteKeyAt: the table palettes, then the hand-set ones.
constexpr std::array<std::string_view, paletteCount> paletteKeys = {
    "aether", "ember", "ice", "acid", "rose", "mono", "black_gold", "night_gold", "neon_synth",
};

// For "aether" the deep blue is 0.35 x 0.08 = 0.028, and the highlight red is 0.3 + 0.6 x 0.7 =
// 0.72.
Palette makeTablePalette (const TablePalette& t) noexcept
{
    // Deep is a darker background; the highlight lies 60 per cent of the way from the primary to white.
    constexpr float deepShare = 0.35f;
    constexpr float towardsWhite = 0.6f;

    Palette p;
    p.deep = { deepShare * t.background.r, deepShare * t.background.g, deepShare * t.background.b };
    p.background = t.background;
    p.primary = t.primary;
    p.secondary = t.secondary;
    p.highlight = { t.primary.r + towardsWhite * (1.0f - t.primary.r),
                    t.primary.g + towardsWhite * (1.0f - t.primary.g),
                    t.primary.b + towardsWhite * (1.0f - t.primary.b) };
    return p;
}

LinearColour fromSrgb8 (Srgb8 c) noexcept
{
    // Scaled to 0..1 before decoding, since srgbToLinear returns 1 for anything from 1 upwards.
    return { srgbToLinear (static_cast<float> (c.r) / 255.0f), srgbToLinear (static_cast<float> (c.g) / 255.0f),
             srgbToLinear (static_cast<float> (c.b) / 255.0f) };
}

Palette makeHandSetPalette (const HandSetPalette& h) noexcept
{
    // Filled by position, so the order here must follow the member order of Palette.
    return { fromSrgb8 (h.deep), fromSrgb8 (h.background), fromSrgb8 (h.primary), fromSrgb8 (h.secondary),
             fromSrgb8 (h.highlight) };
}

std::uint8_t toByte (float linear) noexcept
{
    // lround rounds halves away from zero; the encoded value is already within 0..1.
    return static_cast<std::uint8_t> (std::lround (linearToSrgb (linear) * 255.0f));
}
} // namespace

// Exact, case-sensitive match. On a miss it returns false and leaves out untouched, which
// paletteAt relies on.
bool Palette::byKey (std::string_view key, Palette& out) noexcept
{
    for (const auto& t : tablePalettes)
    {
        if (t.key == key)
        {
            out = makeTablePalette (t);
            return true;
        }
    }

    for (const auto& h : handSetPalettes)
    {
        if (h.key == key)
        {
            out = makeHandSetPalette (h);
            return true;
        }
    }

    return false;
}

Palette Palette::standard() noexcept
{
    // Tied to the first entry of the hand-set table, now "black_gold"; reordering that table
    // changes the standard palette.
    return makeHandSetPalette (handSetPalettes[0]);
}

std::string_view paletteKeyAt (int index) noexcept
{
    // Out-of-range indices are pulled to the nearest end, so -1 gives "aether" and anything past
    // the last gives "neon_synth".
    if (index < 0)
        index = 0;

    if (index >= paletteCount)
        index = paletteCount - 1;

    return paletteKeys[static_cast<size_t> (index)];
}

Palette paletteAt (int index) noexcept
{
    // Starting from the standard palette means that a listed key with no table entry still yields
    // usable colours, since the result of byKey is not checked.
    auto p = Palette::standard();
    Palette::byKey (paletteKeyAt (index), p);
    return p;
}

// Each of the five roles is blended only with its counterpart. Since mixOklab does not clamp t,
// values outside 0 to 1 extrapolate.
Palette mixPalettes (const Palette& a, const Palette& b, float t) noexcept
{
    return { mixOklab (a.deep, b.deep, t), mixOklab (a.background, b.background, t), mixOklab (a.primary, b.primary, t),
             mixOklab (a.secondary, b.secondary, t), mixOklab (a.highlight, b.highlight, t) };
}

void paletteRamp (const Palette& palette, std::span<std::uint8_t, 256 * 4> rgba) noexcept
{
    for (int i = 0; i < 256; ++i)
    {
        // Dividing by 255 puts t at exactly 0 and 1 on the first and last entries, so the ramp
        // runs from the primary to the secondary.
        const float t = static_cast<float> (i) / 255.0f;
        // Each half stretches its part of t to 0..1. The pure highlight falls between two entries:
        // entry 127 is about 99.6 per cent of the way to it, and entry 128 about 0.4 per cent past
        // it.
        const auto c = t < 0.5f ? mixOklab (palette.primary, palette.highlight, 2.0f * t)
                                : mixOklab (palette.highlight, palette.secondary, 2.0f * (t - 0.5f));

        auto* entry = rgba.data() + i * 4;
        // The bytes are sRGB-encoded although the mixing gives linear light, so whoever samples
        // the ramp must decode them to get linear values back.
        entry[0] = toByte (c.r);
        entry[1] = toByte (c.g);
        entry[2] = toByte (c.b);
        entry[3] = 255;
    }
}

} // namespace vek::visual::v1
