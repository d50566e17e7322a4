#pragma once

#include "Visual/Contract/CpuCanvas.h"

#include <cstdint>
#include <vector>

namespace vek::visual::v1
{

/** The engine's own processor canvas: a picture of linear-light floats (three per pixel, black when made) that the
    video export turns into dithered 8-bit RGBA when it renders without a GPU.

    Shapes are anti-aliased by their covered area and visit only their bounding boxes clipped to the canvas.
    One thread at a time.
*/
class RasterCanvas final : public CpuCanvas
{
public:
    RasterCanvas (int width, int height);

    int width() const override { return w; }
    int height() const override { return h; }

    void fill (Rect area, Colour colour, bool additive) override;
    void polyline (const float* points, int count, float thickness, Colour colour, bool additive) override;
    void circle (float x, float y, float radius, Colour colour, bool filled, float ringThickness,
                 bool additive) override;
    void glow (const float* points, int count, float thickness, Colour colour) override;
    void pixels (const std::uint8_t* rgba, int width, int height, Rect destination, float opacity) override;
    void pushOpacity (float value) override;
    void popOpacity() override;
    bool measureGrid (Grid& grid) override;
    void limitToKept (const Weights& weights) override;
    void keepFrame() override;

    /** The picture as sRGB bytes for the export: width x height x 4, ordered dither, alpha 255. */
    void pixels (std::uint8_t* rgbaOut) const;

    float opacity() const noexcept { return currentOpacity; }
    const std::vector<float>& picture() const noexcept { return image; }
    std::vector<float>& picture() noexcept { return image; }

private:
    void blendPixel (int x, int y, Colour colour, float coverage, bool additive) noexcept;
    void segment (float ax, float ay, float bx, float by, float half, bool startCap, bool endCap, float k,
                  Colour colour, bool additive) noexcept;

    int w = 0;
    int h = 0;
    std::vector<float> image;
    std::vector<float> kept;
    float saved[16] {};
    int savedCount = 0;
    float currentOpacity = 1.0f;
};

} // namespace vek::visual::v1
