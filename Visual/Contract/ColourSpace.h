#pragma once

namespace vek::visual::v1
{

/** A colour in linear sRGB (the sRGB primaries without the transfer curve), normally 0 to 1 per channel. */
struct LinearColour
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

/** A colour in OKLab: lightness L (0 to 1) and the two opponent axes a and b. */
struct OklabColour
{
    float L = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
};

// Pure functions, safe on any thread.

/** sRGB decoding of one channel, clamped to 0..1. */
float srgbToLinear (float x) noexcept;

/** sRGB encoding of one channel, clamped to 0..1. */
float linearToSrgb (float x) noexcept;

OklabColour linearToOklab (LinearColour c) noexcept;

/** Not clamped: the result may lie outside 0..1. */
LinearColour oklabToLinear (OklabColour c) noexcept;

/** Brings the colour into the sRGB gamut by lowering its chroma only; lightness and hue stay. */
OklabColour gamutMapOklab (OklabColour c) noexcept;

/** Interpolates in OKLab at t (not clamped, so it may extrapolate), gamut-maps, and clamps each channel. */
LinearColour mixOklab (LinearColour a, LinearColour b, float t) noexcept;

float oklabChroma (OklabColour c) noexcept;

/** Euclidean distance of the two colours in OKLab. */
float oklabDistance (LinearColour a, LinearColour b) noexcept;

/** Each channel clamped to 0..1. */
LinearColour clampColour (LinearColour c) noexcept;

} // namespace vek::visual::v1
