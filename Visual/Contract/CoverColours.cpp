/*
 * Tints a palette with the dominant colours of a cover picture while keeping it usable on screen.
 * The two most salient vivid swatches pull the primary and secondary lights, which then pass
 * through the red limiter. The deep shade is bounded next, and the highlight is adjusted last
 * because its contrast is measured against the finished deep shade. The background is left as the
 * base has it.
 */
#include "CoverColours.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
float relativeLuminance (LinearColour c) noexcept
{
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// The order of the arguments does not matter. White against black gives 1.05 / 0.05 = 21, the
// largest ratio for colours within 0 to 1.
float contrast (LinearColour x, LinearColour y) noexcept
{
    const float lx = relativeLuminance (x), ly = relativeLuminance (y);
    return (std::max (lx, ly) + 0.05f) / (std::min (lx, ly) + 0.05f);
}

OklabColour lerpLab (OklabColour a, OklabColour b, float t) noexcept
{
    return { a.L + (b.L - a.L) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t };
}

// The floor on the sum avoids dividing by zero, so black has a red share of 0.
float redShare (LinearColour c) noexcept
{
    return c.r / std::max (c.r + c.g + c.b, 0.000001f);
}
} // namespace

LinearColour oklabToLinearSafeRed (OklabColour c) noexcept
{
    // Strong reds dominate a scene and are the colours flash-sensitive viewers react to most.
    constexpr float redLimit = 0.78f;
    constexpr float chromaStep = 0.97f;
    constexpr int maxSteps = 400;

    auto colour = clampColour (oklabToLinear (gamutMapOklab (c)));

    // The share is measured on the clamped display colour, so it is recomputed after every step.
    // Scaling a and b together keeps the hue, and 400 steps of 0.97 leave almost no chroma, where
    // red is near a third of the sum.
    for (int i = 0; i < maxSteps && redShare (colour) >= redLimit; ++i)
    {
        c.a *= chromaStep;
        c.b *= chromaStep;
        colour = clampColour (oklabToLinear (gamutMapOklab (c)));
    }

    return colour;
}

Palette tintPalette (const Palette& base, const CoverColours& cover, float amount) noexcept
{
    if (cover.grey || cover.count <= 0)
        return base;

    amount = std::isnan (amount) ? 0.0f : std::clamp (amount, 0.0f, 1.0f);
    const int count = std::min (cover.count, static_cast<std::int32_t> (CoverColours::maxSwatches));

    int best = -1, second = -1;

    // Finds the two most salient vivid swatches in one pass; ties keep the earlier one. Saliences
    // 0.2, 0.5, 0.3 make the second swatch best and the first one runner-up, which the third then
    // replaces.
    for (int i = 0; i < count; ++i)
    {
        const auto& s = cover.swatches[i];

        if (s.tone != CoverSwatch::vivid)
            continue;

        if (best < 0 || s.salience > cover.swatches[best].salience)
        {
            second = best;
            best = i;
        }
        else if (second < 0 || s.salience > cover.swatches[second].salience)
        {
            second = i;
        }
    }

    Palette p = base;

    // With no vivid swatch the base lights stay, unless red alone makes up at least 0.8 of a
    // light. A primary of 1.0, 0.42, 0.1 has a share of about 0.66 and is left alone.
    if (best < 0)
    {
        constexpr float redDominance = 0.8f;

        for (auto* light : { &p.primary, &p.secondary })
        {
            const float sum = light->r + light->g + light->b;

            if (sum > 0.000001f && light->r / sum >= redDominance)
                *light = oklabToLinearSafeRed (linearToOklab (*light));
        }
    }
    else
    {
        const auto bestLab = linearToOklab (cover.swatches[best].colour);
        // A single vivid swatch pulls both lights.
        const auto secondLab = second >= 0 ? linearToOklab (cover.swatches[second].colour) : bestLab;

        p.primary = oklabToLinearSafeRed (lerpLab (linearToOklab (base.primary), bestLab, amount));
        p.secondary = oklabToLinearSafeRed (lerpLab (linearToOklab (base.secondary), secondLab, amount));
    }

    // The deep shade stays dark and close to neutral whatever the cover.
    constexpr float deepMaxLightness = 0.16f;
    constexpr float deepMaxChroma = 0.04f;

    auto deep = linearToOklab (base.deep);
    bool deepChanged = false;

    if (deep.L > deepMaxLightness)
    {
        deep.L = deepMaxLightness;
        deepChanged = true;
    }

    if (const float chroma = oklabChroma (deep); chroma > deepMaxChroma)
    {
        // One factor for both axes keeps the hue: a chroma of 0.08 is halved to 0.04.
        deep.a *= deepMaxChroma / chroma;
        deep.b *= deepMaxChroma / chroma;
        deepChanged = true;
    }

    // An untouched deep shade skips the conversion, so it keeps its exact base value.
    if (deepChanged)
        p.deep = clampColour (oklabToLinear (gamutMapOklab (deep)));

    // Readable accent: the highlight is lightened until it stands out against the deep shade (WCAG 4.5:1).
    constexpr float minContrast = 4.5f;
    constexpr float lightnessStep = 0.01f;
    constexpr int maxSteps = 100;

    // The loop can reach its goal: a neutral deep shade at lightness 0.16 has a luminance of about
    // 0.004, so white would stand at roughly 19:1. A hundred steps of 0.01 span the whole
    // lightness range.
    for (int i = 0; i < maxSteps && contrast (p.highlight, p.deep) < minContrast; ++i)
    {
        auto h = linearToOklab (p.highlight);
        h.L = std::min (1.0f, h.L + lightnessStep);
        p.highlight = clampColour (oklabToLinear (gamutMapOklab (h)));
    }

    return p;
}

} // namespace vek::visual::v1
