/*
 * Tests the palettes and the colour arithmetic under them: lookup by key and index, the sRGB
 * curves, OKLab conversion, gamut mapping, mixing and the 256-entry ramp. Palette colours are
 * linear light; they pass through OKLab to be mixed or measured, and lowering the chroma brings
 * the result back into the displayable range. Converted values are compared with tolerances, while
 * a result that must be left alone is compared exactly.
 */
#include "Visual/Contract/Palette.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <random>
#include <set>
#include <string>

using namespace vek::visual::v1;

namespace
{
void expectColour (LinearColour actual, LinearColour expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR (actual.r, expected.r, tolerance);
    EXPECT_NEAR (actual.g, expected.g, tolerance);
    EXPECT_NEAR (actual.b, expected.b, tolerance);
}

void expectPalette (const Palette& actual, const Palette& expected, float tolerance = 1e-5f)
{
    {
        SCOPED_TRACE ("deep");
        expectColour (actual.deep, expected.deep, tolerance);
    }
    {
        SCOPED_TRACE ("background");
        expectColour (actual.background, expected.background, tolerance);
    }
    {
        SCOPED_TRACE ("primary");
        expectColour (actual.primary, expected.primary, tolerance);
    }
    {
        SCOPED_TRACE ("secondary");
        expectColour (actual.secondary, expected.secondary, tolerance);
    }
    {
        SCOPED_TRACE ("highlight");
        expectColour (actual.highlight, expected.highlight, tolerance);
    }
}

// The small slack takes up rounding in the conversion from OKLab. NaN fails both comparisons and
// so counts as outside.
bool insideUnitCube (LinearColour c)
{
    auto inside = [] (float v) { return v >= -0.0001f && v <= 1.0001f; };
    return inside (c.r) && inside (c.g) && inside (c.b);
}

// Fills an output before a lookup with values that no palette expected here has, so that a write
// to it, or the lack of one, shows.
Palette sentinel()
{
    const LinearColour odd { 0.123f, 0.456f, 0.789f };
    return { odd, odd, odd, odd, odd };
}
} // namespace

TEST (Palette, HandSetAndTablePalettes)
{
    // black_gold from its 8-bit sRGB values (5, 19, 233/184/114, 76/127/208, 255/213/154) decoded to linear light.
    const Palette blackGold { { 0.0015176f, 0.0015176f, 0.0015176f },
                              { 0.0065121f, 0.0065121f, 0.0065121f },
                              { 0.8148466f, 0.4793202f, 0.1682694f },
                              { 0.0722719f, 0.2122308f, 0.6307571f },
                              { 1.0f, 0.6653873f, 0.3231432f } };
    // 5 / 255 = 0.0196 lies below the sRGB branch edge of 0.04045, so it decodes by division:
    // 0.0196 / 12.92 = 0.0015176. The larger values take the curve.
    Palette p = sentinel();
    ASSERT_TRUE (Palette::byKey ("black_gold", p));
    expectPalette (p, blackGold);
    expectPalette (Palette::standard(), blackGold);

    // A table palette derives its deep shade (0.35 x background) and highlight (60 % towards white).
    const Palette mono { { 0.0035f, 0.0035f, 0.0035f },
                         { 0.01f, 0.01f, 0.01f },
                         { 0.75f, 0.78f, 0.82f },
                         { 1.0f, 1.0f, 1.0f },
                         { 0.9f, 0.912f, 0.928f } };
    // The primary green 0.78 gives the highlight 0.78 + 0.6 * 0.22 = 0.912, and the background
    // 0.01 gives the deep shade 0.0035. The hand-set palette does not follow this: 0.35 *
    // 0.0065121 would be 0.00228, not 0.0015176.
    ASSERT_TRUE (Palette::byKey ("mono", p));
    expectPalette (p, mono);
}

TEST (Palette, UnknownKeysLeaveTheOutputAlone)
{
    for (const char* key : { "BLACK_GOLD", "Mono", "", "gold", "mono ", "black_gold\n" })
    {
        SCOPED_TRACE (key);
        Palette p = sentinel();
        EXPECT_FALSE (Palette::byKey (key, p));
        expectPalette (p, sentinel(), 0.0f);
    }
}

TEST (Palette, IndexedPalettes)
{
    // An index outside the list is clamped to the nearer end, so INT_MIN gives the first key and 9
    // and 100 the last.
    const struct
    {
        int index;
        const char* key;
    } cases[] = {
        { INT_MIN, "aether" }, { -1, "aether" },    { 0, "aether" },     { 1, "ember" },        { 5, "mono" },
        { 6, "black_gold" },   { 8, "neon_synth" }, { 9, "neon_synth" }, { 100, "neon_synth" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        EXPECT_EQ (paletteKeyAt (c.index), c.key);
    }

    // Every index names its own palette, and each of them can be looked up.
    std::set<std::string> keys;

    for (int i = 0; i < paletteCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto key = paletteKeyAt (i);
        keys.insert (std::string (key));

        Palette byKey = sentinel();
        ASSERT_TRUE (Palette::byKey (key, byKey));
        expectPalette (paletteAt (i), byKey, 0.0f);
    }

    // Equal keys would collapse in the set. A new palette changes this count, and one added at the
    // end also changes the rows for 9 and 100 above.
    EXPECT_EQ (keys.size(), 9u);
}

TEST (ColourSpace, SrgbTransfer)
{
    // Both directions have a straight part near black, and the edge rows sit where it meets the
    // curve. The two curve rows undo each other, 0.5 to 0.2140411 and back. Input outside 0 to 1
    // is clamped, and NaN encodes as 0.
    const struct
    {
        const char* label;
        float (*function) (float);
        float input, expected;
    } cases[] = {
        { "decode below zero", srgbToLinear, -0.5f, 0.0f },
        { "decode linear branch edge", srgbToLinear, 0.04045f, 0.04045f / 12.92f },
        { "decode curve", srgbToLinear, 0.5f, 0.2140411f },
        { "decode above one", srgbToLinear, 1.2f, 1.0f },
        { "encode below zero", linearToSrgb, -0.5f, 0.0f },
        { "encode linear branch edge", linearToSrgb, 0.0031308f, 0.0031308f * 12.92f },
        { "encode curve", linearToSrgb, 0.2140411f, 0.5f },
        { "encode above one", linearToSrgb, 3.0f, 1.0f },
        { "encode nan", linearToSrgb, std::nanf (""), 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (c.function (c.input), c.expected, 1e-6f);
    }
}

TEST (ColourSpace, OklabMatchesThePublishedValues)
{
    // Reference values of the OKLab definition for the sRGB primaries and white.
    const struct
    {
        LinearColour rgb;
        OklabColour lab;
    } cases[] = {
        { { 1, 1, 1 }, { 1.0f, 0.0f, 0.0f } },
        { { 1, 0, 0 }, { 0.627955f, 0.224863f, 0.125846f } },
        { { 0, 1, 0 }, { 0.866440f, -0.233888f, 0.179498f } },
        { { 0, 0, 1 }, { 0.452014f, -0.032457f, -0.311528f } },
    };

    for (const auto& c : cases)
    {
        const auto lab = linearToOklab (c.rgb);
        EXPECT_NEAR (lab.L, c.lab.L, 1e-4f);
        EXPECT_NEAR (lab.a, c.lab.a, 1e-4f);
        EXPECT_NEAR (lab.b, c.lab.b, 1e-4f);
        expectColour (oklabToLinear (lab), c.rgb, 1e-4f);
    }

    // Chroma is the length of (a, b): sqrt (0.09 + 0.16) = 0.5. The distance takes linear colours
    // but measures in OKLab, where black and white differ by lightness 1 alone.
    EXPECT_NEAR (oklabChroma ({ 0.5f, 0.3f, -0.4f }), 0.5f, 1e-6f);
    EXPECT_NEAR (oklabDistance ({ 0, 0, 0 }, { 1, 1, 1 }), 1.0f, 1e-4f);
    EXPECT_EQ (oklabDistance ({ 0.2f, 0.3f, 0.4f }, { 0.2f, 0.3f, 0.4f }), 0.0f);
}

TEST (ColourSpace, GamutMappingKeepsLightnessAndHue)
{
    // At lightness 1 only white can be shown and at 0 only black, so beyond either end the
    // lightness is clamped and the chroma dropped.
    const auto bright = gamutMapOklab ({ 1.3f, 0.2f, 0.1f });
    EXPECT_EQ (bright.L, 1.0f);
    EXPECT_EQ (bright.a, 0.0f);
    EXPECT_EQ (bright.b, 0.0f);

    const auto dark = gamutMapOklab ({ -0.2f, 0.2f, 0.1f });
    EXPECT_EQ (dark.L, 0.0f);
    EXPECT_EQ (dark.a, 0.0f);

    const OklabColour inside { 0.6f, 0.05f, -0.04f };
    const auto unchanged = gamutMapOklab (inside);
    EXPECT_EQ (unchanged.L, inside.L);
    EXPECT_EQ (unchanged.a, inside.a);
    EXPECT_EQ (unchanged.b, inside.b);

    // This chroma is too strong for lightness 0.7, so a shrinks while L keeps its exact value and
    // b stays 0. The last check adds 1 % to the result and must leave the cube, which limits how
    // early the search may stop.
    const auto reduced = gamutMapOklab ({ 0.7f, 0.4f, 0.0f });
    EXPECT_EQ (reduced.L, 0.7f);
    EXPECT_EQ (reduced.b, 0.0f);
    EXPECT_GT (reduced.a, 0.0f);
    EXPECT_LT (reduced.a, 0.4f);
    EXPECT_TRUE (insideUnitCube (oklabToLinear (reduced)));
    // The bisection stops close to the gamut's edge rather than anywhere inside it.
    EXPECT_FALSE (insideUnitCube (oklabToLinear ({ 0.7f, reduced.a * 1.01f, 0.0f })));
}

TEST (ColourSpace, GamutMappingStaysInsideTheUnitCube)
{
    std::mt19937 random (19);
    std::uniform_real_distribution<float> lightness (-0.2f, 1.2f), axis (-0.5f, 0.5f);

    for (int i = 0; i < 2000; ++i)
    {
        const OklabColour input { lightness (random), axis (random), axis (random) };
        const auto mapped = gamutMapOklab (input);
        SCOPED_TRACE (testing::Message() << "L " << input.L << " a " << input.a << " b " << input.b);

        ASSERT_TRUE (insideUnitCube (oklabToLinear (mapped)));
        ASSERT_GE (mapped.L, 0.0f);
        ASSERT_LE (mapped.L, 1.0f);

        // At the two ends no chroma is left, so there is no hue to compare. Elsewhere the cross
        // products must agree: (0.4, 0.2) shrunk to (0.2, 0.1) gives 0.2 * 0.2 = 0.1 * 0.4. This
        // needs no division, so an axis of zero works too.
        if (mapped.L > 0.0f && mapped.L < 1.0f)
        {
            // Only the chroma shrinks: both axes by the same factor, so the hue stays.
            ASSERT_NEAR (mapped.a * input.b, mapped.b * input.a, 1e-5f);
            ASSERT_LE (oklabChroma (mapped), oklabChroma (input) + 1e-6f);
        }
    }
}

TEST (ColourSpace, MixingInOklab)
{
    const LinearColour a { 0.8f, 0.1f, 0.05f }, b { 0.05f, 0.3f, 0.9f };

    expectColour (mixOklab (a, b, 0.0f), a, 1e-4f);
    expectColour (mixOklab (a, b, 1.0f), b, 1e-4f);

    // An amount above 1 goes past b instead of stopping there, as the distance shows, and the
    // result is still brought into the cube.
    const auto beyond = mixOklab (a, b, 2.0f);
    EXPECT_TRUE (insideUnitCube (beyond));
    EXPECT_GT (oklabDistance (beyond, b), 0.01f);

    // Half way from black to white is OKLab lightness 0.5, which is far darker than half in linear light.
    const auto grey = mixOklab ({ 0, 0, 0 }, { 1, 1, 1 }, 0.5f);
    EXPECT_NEAR (linearToOklab (grey).L, 0.5f, 1e-4f);
    // For a grey, OKLab lightness is the cube root of the linear value, so 0.5 cubed gives 0.125.
    EXPECT_NEAR (grey.g, 0.125f, 1e-3f);

    const auto blackGold = Palette::standard();
    Palette neon;
    ASSERT_TRUE (Palette::byKey ("neon_synth", neon));
    expectPalette (mixPalettes (blackGold, neon, 0.0f), blackGold, 1e-4f);
    expectPalette (mixPalettes (blackGold, neon, 1.0f), neon, 1e-4f);
}

TEST (Palette, RampRunsFromPrimaryThroughHighlightToSecondary)
{
    std::array<std::uint8_t, 1024> ramp {};
    paletteRamp (Palette::standard(), ramp);

    auto entry = [&] (int i) {
        return std::array<int, 4> { ramp[i * 4], ramp[i * 4 + 1], ramp[i * 4 + 2], ramp[i * 4 + 3] };
    };

    // The ends are the primary and secondary as 8-bit sRGB, so the ramp is encoded rather than
    // linear: the linear green of 0.479 would give 122, not 184.
    EXPECT_EQ (entry (0), (std::array<int, 4> { 233, 184, 114, 255 }));
    EXPECT_EQ (entry (255), (std::array<int, 4> { 76, 127, 208, 255 }));

    // The middle of 0 to 255 is 127.5, between two entries, so neither has to hold the highlight
    // exactly and both get a tolerance of 2.
    for (int i : { 127, 128 })
    {
        SCOPED_TRACE (i);
        const auto e = entry (i);
        EXPECT_NEAR (e[0], 255, 2);
        EXPECT_NEAR (e[1], 213, 2);
        EXPECT_NEAR (e[2], 154, 2);
    }

    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (ramp[static_cast<size_t> (i * 4 + 3)], 255);
}
