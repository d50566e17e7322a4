#pragma once

namespace vek::visual::v1
{

/** The bounds of one quality mode: the render-scale range and the scenes' detail setting (0..1). */
struct QualityPreset
{
    float maxScale = 1.0f;
    float minScale = 0.5f;
    float detail = 1.0f;
};

/** The preset of a quality mode; any mode other than 0 and 1 gives the highest row. */
QualityPreset qualityPreset (int mode) noexcept;

} // namespace vek::visual::v1
