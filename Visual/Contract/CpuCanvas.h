#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** Where the engine object and scenes draw when there is no GPU frame.

    Coordinates are pixels with the origin at the top left; a colour is four floats: red, green and blue in linear
    light, alpha 0..1. The virtual slots are declared in the order the engine relies on.
*/
class CpuCanvas
{
public:
    struct Colour
    {
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        float a = 1.0f;
    };

    struct Rect
    {
        float x = 0.0f;
        float y = 0.0f;
        float w = 0.0f;
        float h = 0.0f;
    };

    /** 64 luminances then 64 red shares, row by row, as the flash detector records them. */
    using Grid = std::array<float, 128>;
    using Weights = std::array<float, 64>;

    virtual ~CpuCanvas() = default;

    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void fill (Rect area, Colour colour, bool additive) = 0;

    /** Points are x, y pairs; count is the number of points. */
    virtual void polyline (const float* points, int count, float thickness, Colour colour, bool additive) = 0;

    virtual void circle (float x, float y, float radius, Colour colour, bool filled, float ringThickness,
                         bool additive) = 0;

    /** The polyline three times, wide and faint to narrow and bright. */
    virtual void glow (const float* points, int count, float thickness, Colour colour) = 0;

    /** 8-bit sRGB RGBA with straight alpha, scaled into the rectangle. */
    virtual void pixels (const std::uint8_t* rgba, int width, int height, Rect destination, float opacity) = 0;

    /** Multiplies the current opacity; up to 16 values are saved. */
    virtual void pushOpacity (float value) = 0;
    virtual void popOpacity() = 0;

    /** The picture's 8 x 8 cell statistics; false when there is no picture to measure. */
    virtual bool measureGrid (Grid& grid) = 0;

    /** Pulls the picture toward the kept one by the per-cell weights (1 keeps the picture as it is). */
    virtual void limitToKept (const Weights& weights) = 0;

    /** Keeps the picture as it is now for the next limitToKept. */
    virtual void keepFrame() = 0;

    /** The per-cell weights read bilinearly at pixel (x, y) of a width x height picture, between cell centres. */
    static float weightAt (const Weights& weights, int x, int y, int width, int height) noexcept
    {
        const auto cell = [] (int i, int size, int& c0, int& c1)
        {
            const float c = std::clamp (((float) i + 0.5f) * 8.0f / (float) size - 0.5f, 0.0f, 7.0f);
            c0 = (int) c;
            c1 = std::min (c0 + 1, 7);
            return c - (float) c0;
        };
        int a0, a1, b0, b1;
        const float ta = cell (y, height, a0, a1);
        const float tb = cell (x, width, b0, b1);
        const float top = weights[(size_t) (a0 * 8 + b0)] * (1 - tb) + weights[(size_t) (a0 * 8 + b1)] * tb;
        const float bottom = weights[(size_t) (a1 * 8 + b0)] * (1 - tb) + weights[(size_t) (a1 * 8 + b1)] * tb;
        return top * (1 - ta) + bottom * ta;
    }
};

} // namespace vek::visual::v1
