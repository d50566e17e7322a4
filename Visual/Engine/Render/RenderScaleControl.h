#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** Moves the render scale inside its range from measured GPU frame times.

    The scale falls in steps of 1/8 (or in proportion to the overload in fast mode) when frames take longer
    than the budget, and rises slowly only while the GPU has half of its budget to spare.
    Render thread only.
*/
struct RenderScaleControl
{
    float minScale = 0.5f;
    float maxScale = 1.0f;
    float budgetMs = 1000.0f / 60.0f;
    float averageMs = 0.0f; // 0 until the first measurement
    float scale = 1.0f;
    std::int32_t hold = 0; // measurements to wait before the next change
    bool fast = false;

    /** Sets the range (min clamped to 0.1..1, max to min..1) and returns the scale clamped into it. */
    float setRange (float newMinScale, float newMaxScale) noexcept;

    /** Takes one GPU frame time in milliseconds and returns the new scale. */
    float update (float measuredMs) noexcept;
};

} // namespace vek::visual::v1
