/*
 * Checks how a cover picture becomes a palette. extractCoverColours reduces RGBA pixels to
 * swatches with a share, a salience and a tone, and tintPalette mixes those into a base palette
 * while holding back strong reds and keeping the deep shade dark and the highlight readable. Plain
 * pictures come from ImageMagick; those where alpha or row stride matters are built by hand.
 * Colours are compared in linear light, so 8-bit expectations go through linearOf first.
 */
#include "Visual/Scenes/CoverColours.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vek::visual::v1;

namespace
{
struct Picture
{
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;

    // The rows are packed without padding, hence a stride of four bytes per pixel.
    CoverColours colours() const { return extractCoverColours (rgba.data(), width, height, width * 4); }
};

// Raw 8-bit RGBA straight from ImageMagick, so the test does not depend on an image decoder.
Picture madeWithImageMagick (const char* name, int width, int height, std::initializer_list<const char*> picture)
{
    // The output is raw bytes without a header, so the size cannot be read back from the file:
    // width and height must agree with the size that the picture arguments produce.
    juce::StringArray command { "convert" };

    for (auto* arg : picture)
        command.add (arg);

    command.addArray (juce::StringArray { "-depth", "8", "rgba:{out}" });

    Picture p;
    p.width = width;
    p.height = height;

    const auto file = tavelin::test::fixture (name, command);
    const auto bytes = tavelin::test::readBytes (file);
    const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
    p.rgba.assign (data, data + bytes.getSize());
    // The byte count is the one check on the size given by the caller; 128 x 64 must give 32768
    // bytes.
    EXPECT_EQ (p.rgba.size(), static_cast<size_t> (width * height * 4)) << name;
    return p;
}

Picture halfBlueHalfOrange()
{
    // Two 64 x 64 squares joined side by side make the 128 x 64 picture.
    return madeWithImageMagick ("cover_blue_orange.rgba", 128, 64,
                                { "-size", "64x64", "xc:blue", "xc:orange", "+append" });
}

Picture greyGradient()
{
    return madeWithImageMagick ("cover_grey_gradient.rgba", 64, 64, { "-size", "64x64", "gradient:black-white" });
}

// The colour is a whole ImageMagick image argument such as xc:#3070c0, not a bare colour name.
Picture flat (const char* name, const char* colour)
{
    return madeWithImageMagick (name, 48, 40, { "-size", "48x40", colour });
}

// Takes 8-bit sRGB values. The ends stay 0 and 1, but the middle drops: 165 is 0.647 as a fraction
// and about 0.376 in linear light.
LinearColour linearOf (int r, int g, int b)
{
    return { srgbToLinear (static_cast<float> (r) / 255.0f), srgbToLinear (static_cast<float> (g) / 255.0f),
             srgbToLinear (static_cast<float> (b) / 255.0f) };
}

void expectColour (LinearColour actual, LinearColour expected, float tolerance)
{
    EXPECT_NEAR (actual.r, expected.r, tolerance);
    EXPECT_NEAR (actual.g, expected.g, tolerance);
    EXPECT_NEAR (actual.b, expected.b, tolerance);
}

// Compares exactly, with no tolerance, because it serves the cases where a colour must come
// through untouched and not merely close.
bool sameColour (LinearColour a, LinearColour b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

bool samePalette (const Palette& a, const Palette& b)
{
    return sameColour (a.deep, b.deep) && sameColour (a.background, b.background) && sameColour (a.primary, b.primary)
        && sameColour (a.secondary, b.secondary) && sameColour (a.highlight, b.highlight);
}

// Pure red gives 1 and a grey gives one third. Black would divide zero by zero, and comparisons
// with the resulting NaN fail.
float redShare (LinearColour c)
{
    return c.r / (c.r + c.g + c.b);
}

// The usual contrast ratio of the web accessibility guidelines, from 1 for equal luminance to 21
// for black on white. The inputs are already linear, so the weights apply directly, and the order
// of the arguments does not matter.
float contrast (LinearColour x, LinearColour y)
{
    auto luminance = [] (LinearColour c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; };
    const float a = luminance (x), b = luminance (y);
    return (std::max (a, b) + 0.05f) / (std::min (a, b) + 0.05f);
}
} // namespace

TEST (CoverColours, TwoEqualVividHalves)
{
    const auto cover = halfBlueHalfOrange().colours();

    ASSERT_EQ (cover.count, 2);
    EXPECT_FALSE (cover.grey);

    // Equal shares order by lightness: orange first.
    const auto& orange = cover.swatches[0];
    const auto& blue = cover.swatches[1];
    EXPECT_FLOAT_EQ (orange.share, 0.5f);
    EXPECT_FLOAT_EQ (blue.share, 0.5f);
    EXPECT_EQ (orange.tone, CoverSwatch::vivid);
    EXPECT_EQ (blue.tone, CoverSwatch::vivid);
    expectColour (orange.colour, linearOf (255, 165, 0), 1e-5f);
    expectColour (blue.colour, { 0.0f, 0.0f, 1.0f }, 1e-5f);

    // Blue is the more colourful of the two, so it stands out more.
    EXPECT_GT (blue.salience, orange.salience);
    // Salience is relative to the other swatches and adds up to 1, which is why a single swatch
    // has exactly 1 in the next test.
    EXPECT_NEAR (blue.salience + orange.salience, 1.0f, 1e-6f);

    // Entries past the count keep their defaults.
    EXPECT_EQ (cover.swatches[2].share, 0.0f);
    EXPECT_EQ (cover.swatches[2].tone, CoverSwatch::muted);
}

TEST (CoverColours, FlatColourIsOneSwatch)
{
    const auto cover = flat ("cover_flat.rgba", "xc:#3070c0").colours();

    ASSERT_EQ (cover.count, 1);
    EXPECT_FLOAT_EQ (cover.swatches[0].share, 1.0f);
    EXPECT_FLOAT_EQ (cover.swatches[0].salience, 1.0f);
    expectColour (cover.swatches[0].colour, linearOf (0x30, 0x70, 0xc0), 1e-5f);
    EXPECT_FALSE (cover.grey);
}

TEST (CoverColours, ToneClasses)
{
    // Each picture is one flat colour, so the tone can depend on nothing but that colour.
    const struct
    {
        const char* file;
        const char* colour;
        std::uint8_t tone;
    } cases[] = {
        { "cover_tone_vivid.rgba", "xc:#e03020", CoverSwatch::vivid },
        { "cover_tone_muted.rgba", "xc:#807060", CoverSwatch::muted },
        { "cover_tone_dark.rgba", "xc:#301010", CoverSwatch::dark },
        { "cover_tone_light.rgba", "xc:#f0e8ff", CoverSwatch::light },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.colour);
        const auto cover = flat (c.file, c.colour).colours();
        ASSERT_EQ (cover.count, 1);
        EXPECT_EQ (cover.swatches[0].tone, c.tone);
    }
}

TEST (CoverColours, GreyPictureSetsTheFlagAndLeavesTheTint)
{
    const auto cover = greyGradient().colours();

    // The gradient yields several swatches, so the flag stands for a lack of colour and not for a
    // lack of variety. A grey cover must then return the base exactly, whatever the amount.
    EXPECT_GT (cover.count, 1);
    EXPECT_TRUE (cover.grey);

    const auto base = Palette::standard();
    for (float amount : { 0.0f, 0.5f, 1.0f })
        EXPECT_TRUE (samePalette (tintPalette (base, cover, amount), base)) << amount;
}

TEST (CoverColours, TransparentAndEmptyPictures)
{
    // The fill sets alpha to 200 too; the loop below then starts at byte 3 and steps by 4 to lower
    // alpha alone. With no pixel left to count there are no swatches, and grey stays false: an
    // empty result is not a grey one.
    std::vector<std::uint8_t> pixels (16 * 16 * 4, 200);

    for (size_t i = 3; i < pixels.size(); i += 4)
        pixels[i] = 127; // just below the opacity that counts

    const auto cover = extractCoverColours (pixels.data(), 16, 16, 16 * 4);
    EXPECT_EQ (cover.count, 0);
    EXPECT_FALSE (cover.grey);
    EXPECT_TRUE (samePalette (tintPalette (Palette::standard(), cover, 1.0f), Palette::standard()));

    // A null pointer, a zero width and a negative height each give an empty result instead of a
    // read.
    EXPECT_EQ (extractCoverColours (nullptr, 16, 16, 64).count, 0);
    EXPECT_EQ (extractCoverColours (pixels.data(), 0, 16, 64).count, 0);
    EXPECT_EQ (extractCoverColours (pixels.data(), 16, -1, 64).count, 0);
}

TEST (CoverColours, TallPictureIsReadAsSixtyFourCellsWithItsRowStride)
{
    // 1 x 1000 pixels: 10 red rows on top, the rest blue. Rows are 16 bytes apart; the padding is opaque junk that
    // must never be read.
    constexpr int height = 1000, stride = 16;
    // Of the 16 bytes in a row 4 belong to the pixel. The filler also gives an alpha of 171, high
    // enough to count, so reading padding would add a colour with red in it and upset the checks
    // below.
    std::vector<std::uint8_t> pixels (static_cast<size_t> (height * stride), 0xab);

    for (int y = 0; y < height; ++y)
    {
        auto* px = pixels.data() + y * stride;
        px[0] = y < 10 ? 255 : 0;
        px[1] = 0;
        px[2] = y < 10 ? 0 : 255;
        px[3] = 255;
    }

    const auto cover = extractCoverColours (pixels.data(), 1, height, stride);
    ASSERT_GT (cover.count, 1);

    // The first cell holds rows 0 to 14, so the red appears only mixed with blue, as one sample of 15 pixels.
    int mixed = 0;
    // The pure blue may be spread over several swatches, so their shares are added up. The first
    // cell takes 15 of the 1000 rows and leaves 985.
    float blueShare = 0.0f;

    for (int i = 0; i < cover.count; ++i)
    {
        const auto& s = cover.swatches[i];

        if (s.colour.r > 0.0f)
        {
            ++mixed;
            EXPECT_FLOAT_EQ (s.share, 15.0f / 1000.0f);
            // 1000 rows over 64 cells is 15.6 each, so the first cell has 10 red and 5 blue rows.
            // The mean is expected in linear light: two thirds red, one third blue.
            expectColour (s.colour, { 10.0f / 15.0f, 0.0f, 5.0f / 15.0f }, 1e-5f);
        }
        else
        {
            expectColour (s.colour, { 0.0f, 0.0f, 1.0f }, 1e-6f);
            blueShare += s.share;
        }
    }

    EXPECT_EQ (mixed, 1);
    EXPECT_NEAR (blueShare, 985.0f / 1000.0f, 1e-5f);
}

TEST (CoverColours, TintTakesTheMostSalientVividColours)
{
    const auto cover = halfBlueHalfOrange().colours();
    const auto base = Palette::standard();

    const auto full = tintPalette (base, cover, 1.0f);
    // Blue becomes the primary although orange is the first swatch, because salience decides here
    // and not the order by share. The background is left out of the tint.
    expectColour (full.primary, { 0.0f, 0.0f, 1.0f }, 1e-3f);
    expectColour (full.secondary, linearOf (255, 165, 0), 1e-3f);
    EXPECT_TRUE (sameColour (full.background, base.background));

    // Amount 0 keeps the base lights (black_gold's are not red enough to be held back); above 1 counts as 1.
    const auto none = tintPalette (base, cover, 0.0f);
    expectColour (none.primary, base.primary, 1e-3f);
    expectColour (none.secondary, base.secondary, 1e-3f);

    const auto over = tintPalette (base, cover, 7.0f);
    // The tolerance is zero, so an amount of 7 has to give exactly the primary of amount 1.
    expectColour (over.primary, full.primary, 0.0f);
}

TEST (CoverColours, TintHoldsStrongRedsBack)
{
    // A red cover: the tinted primary keeps the red's lightness but not its full saturation.
    const auto red = flat ("cover_red.rgba", "xc:#ff0000").colours();
    ASSERT_EQ (red.count, 1);
    ASSERT_EQ (red.swatches[0].tone, CoverSwatch::vivid);

    const auto tinted = tintPalette (Palette::standard(), red, 1.0f);
    EXPECT_LT (redShare (tinted.primary), 0.78f);
    EXPECT_LT (redShare (tinted.secondary), 0.78f); // no second vivid swatch: the best one again

    // A cover without vivid colours still tames a red base light, and leaves others alone.
    const auto muted = flat ("cover_tone_muted.rgba", "xc:#807060").colours();
    ASSERT_EQ (muted.count, 1);
    // The cover must be muted but not grey, since a grey one returns the base unchanged and the
    // red would never be held back.
    ASSERT_EQ (muted.swatches[0].tone, CoverSwatch::muted);
    ASSERT_FALSE (muted.grey);

    auto base = Palette::standard();
    // The red share is 1 / 1.2, about 0.83, and so over the limit of 0.78. The secondary is not,
    // and must come back exactly.
    base.primary = { 1.0f, 0.1f, 0.1f };
    const auto calmer = tintPalette (base, muted, 1.0f);
    EXPECT_LT (redShare (calmer.primary), 0.78f);
    EXPECT_TRUE (sameColour (calmer.secondary, base.secondary));
}

TEST (CoverColours, SafeRedKeepsLightnessAndHue)
{
    const auto lab = linearToOklab ({ 1.0f, 0.0f, 0.0f });
    const auto safe = oklabToLinearSafeRed (lab);
    const auto safeLab = linearToOklab (safe);

    EXPECT_LT (redShare (safe), 0.78f);
    // The lower bound catches a conversion that takes out far more colour than the limit needs.
    EXPECT_GT (redShare (safe), 0.74f); // it stops as soon as red is under the limit
    EXPECT_NEAR (safeLab.L, lab.L, 2e-3f);
    // Hue is the angle of a and b. For red it is about half a radian, far from the jump at pi, so
    // the two angles can be compared directly.
    EXPECT_NEAR (std::atan2 (safeLab.b, safeLab.a), std::atan2 (lab.b, lab.a), 1e-2f);
    EXPECT_LT (oklabChroma (safeLab), oklabChroma (lab));

    // A colour that is not strongly red comes through unchanged.
    const LinearColour teal { 0.1f, 0.6f, 0.5f };
    expectColour (oklabToLinearSafeRed (linearToOklab (teal)), teal, 1e-4f);
}

TEST (CoverColours, TintKeepsTheDeepShadeDarkAndTheHighlightReadable)
{
    const auto cover = halfBlueHalfOrange().colours();

    const struct
    {
        const char* label;
        LinearColour deep;
        float expectedLightness; // negative: the deep shade must stay as it is
    } deepCases[] = {
        { "mid grey is darkened", { 0.2f, 0.2f, 0.2f }, 0.16f },
        { "dark enough stays", { 0.002f, 0.002f, 0.002f }, -1.0f },
    };

    // The Oklab lightness of a grey is the cube root of its linear value. 0.2 gives about 0.58 and
    // is pulled down to 0.16, even at half the amount; 0.002 gives about 0.13, is already below
    // that and must stay exactly as it was.
    for (const auto& c : deepCases)
    {
        SCOPED_TRACE (c.label);
        auto base = Palette::standard();
        base.deep = c.deep;
        const auto tinted = tintPalette (base, cover, 0.5f);

        if (c.expectedLightness < 0.0f)
            EXPECT_TRUE (sameColour (tinted.deep, c.deep));
        else
            EXPECT_NEAR (linearToOklab (tinted.deep).L, c.expectedLightness, 1e-3f);
    }

    // A colourful dark shade loses chroma down to 0.04.
    auto purple = Palette::standard();
    purple.deep = { 0.03f, 0.0f, 0.06f };
    // Makes sure that the shade starts above 0.04, so that ending there is a real reduction.
    ASSERT_GT (oklabChroma (linearToOklab (purple.deep)), 0.04f);
    EXPECT_NEAR (oklabChroma (linearToOklab (tintPalette (purple, cover, 1.0f).deep)), 0.04f, 1e-3f);

    // A highlight darker than the deep shade is lifted until it reads against it.
    auto dim = Palette::standard();
    dim.deep = { 0.01f, 0.01f, 0.01f };
    dim.highlight = { 0.004f, 0.003f, 0.002f };
    // The contrast starts at about 1.1, so reaching 4.5 needs a real lift.
    ASSERT_LT (contrast (dim.highlight, dim.deep), 4.5f);

    const auto lifted = tintPalette (dim, cover, 1.0f);
    // Both colours are taken after the tint, because the deep shade may have been darkened as
    // well. At lightness 0.16 it is about 0.004 linear, which asks for a highlight luminance of
    // about 0.19.
    EXPECT_GE (contrast (lifted.highlight, lifted.deep), 4.5f);
    EXPECT_GT (linearToOklab (lifted.highlight).L, linearToOklab (dim.highlight).L);
}
