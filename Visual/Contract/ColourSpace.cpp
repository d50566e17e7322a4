/*
 * Converts colours between sRGB encoding, linear light and OKLab, and keeps the results
 * displayable. Mixing shows the usual path: linear colours go to OKLab, are interpolated there,
 * have their chroma reduced until they fit the gamut, and return to linear light for a final
 * clamp. The functions share no state, so they can be called in any order.
 */
#include "ColourSpace.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{
namespace
{
// Tolerance of the gamut test, so that colours converted back and forth still count as inside.
constexpr double gamutSlack = 0.0001;

// Halvings of the chroma search; 24 steps resolve the scale far below what 8-bit output shows.
constexpr int gamutSearchSteps = 24;

// A NaN channel fails both comparisons and so counts as outside.
bool inGamut (OklabColour c) noexcept
{
    const auto rgb = oklabToLinear (c);

    auto inside = [] (float v) { return v >= -gamutSlack && v <= 1.0 + gamutSlack; };
    return inside (rgb.r) && inside (rgb.g) && inside (rgb.b);
}
} // namespace

float srgbToLinear (float x) noexcept
{
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (! (x > 0.0f))
        return 0.0f;

    if (x >= 1.0f)
        return 1.0f;

    // The straight part near black meets the power curve here: 0.04045 / 12.92 is about 0.0031308,
    // the threshold at which linearToSrgb switches.
    if (x <= 0.04045f)
        return x / 12.92f;

    return static_cast<float> (std::pow ((x + 0.055) / 1.055, 2.4));
}

float linearToSrgb (float x) noexcept
{
    if (! (x > 0.0f))
        return 0.0f;

    if (x >= 1.0f)
        return 1.0f;

    if (x <= 0.0031308f)
        return 12.92f * x;

    return static_cast<float> (1.055 * std::pow (static_cast<double> (x), 1.0 / 2.4) - 0.055);
}

// The matrices are those of the published OKLab definition (linear sRGB -> LMS -> cube root -> Lab).
OklabColour linearToOklab (LinearColour c) noexcept
{
    const double r = c.r, g = c.g, b = c.b;

    // cbrt accepts negative sums, which out-of-gamut input can produce; pow with a fractional
    // exponent would return NaN for them.
    const double l = std::cbrt (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);

    return { static_cast<float> (0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
             static_cast<float> (1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
             static_cast<float> (0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s) };
}

LinearColour oklabToLinear (OklabColour c) noexcept
{
    const double L = c.L, a = c.a, b = c.b;

    const double l = L + 0.3963377774 * a + 0.2158037573 * b;
    const double m = L - 0.1055613458 * a - 0.0638541728 * b;
    const double s = L - 0.0894841775 * a - 1.2914855480 * b;

    // Cubing undoes the cube root of linearToOklab and keeps the sign, so out-of-gamut colours
    // come through unclamped.
    const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;

    return { static_cast<float> (4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
             static_cast<float> (-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
             static_cast<float> (-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3) };
}

OklabColour gamutMapOklab (OklabColour c) noexcept
{
    // NaN lightness would make every test below fail and come back unchanged; treat it as black.
    const float L = std::isnan (c.L) ? 0.0f : std::clamp (c.L, 0.0f, 1.0f);

    // At the two ends of lightness only black and white fit, so the chroma is dropped without a
    // search.
    if (L <= 0.0f || L >= 1.0f)
        return { L, 0.0f, 0.0f };

    const OklabColour start { L, c.a, c.b };

    if (inGamut (start))
        return start;

    // Bisects the chroma scale: lo is a scale that fits (0 is a plain grey) and hi one that does
    // not. If 0.6 were the limit, 0.5 fits and raises lo, then 0.75 and 0.625 fail and lower hi.
    // Returning lo keeps the result on the fitting side.
    float lo = 0.0f, hi = 1.0f;

    for (int i = 0; i < gamutSearchSteps; ++i)
    {
        const float mid = 0.5f * (lo + hi);

        if (inGamut ({ L, c.a * mid, c.b * mid }))
            lo = mid;
        else
            hi = mid;
    }

    return { L, c.a * lo, c.b * lo };
}

LinearColour clampColour (LinearColour c) noexcept
{
    // NaN needs its own test because clamp would pass it through.
    auto unit = [] (float v) { return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f); };
    return { unit (c.r), unit (c.g), unit (c.b) };
}

LinearColour mixOklab (LinearColour a, LinearColour b, float t) noexcept
{
    const auto la = linearToOklab (a);
    const auto lb = linearToOklab (b);

    const OklabColour mixed { la.L + (lb.L - la.L) * t, la.a + (lb.a - la.a) * t, la.b + (lb.b - la.b) * t };
    // Gamut mapping comes before the clamp, which then trims only the small overshoot that
    // gamutSlack lets through; clamping alone could shift the hue.
    return clampColour (oklabToLinear (gamutMapOklab (mixed)));
}

float oklabChroma (OklabColour c) noexcept
{
    return std::sqrt (c.a * c.a + c.b * c.b);
}

float oklabDistance (LinearColour a, LinearColour b) noexcept
{
    const auto la = linearToOklab (a);
    const auto lb = linearToOklab (b);

    const float dL = la.L - lb.L, da = la.a - lb.a, db = la.b - lb.b;
    return std::sqrt (dL * dL + da * da + db * db);
}

} // namespace vek::visual::v1
