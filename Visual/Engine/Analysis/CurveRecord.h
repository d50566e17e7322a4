#pragma once

#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** A frequency curve for the curve overlay: up to 128 points in rising frequency, with the range of the values. */
struct CurveRecord
{
    static constexpr int maxPoints = 128;

    std::int32_t count = 0; // used only above 1; at most maxPoints
    std::array<float, maxPoints> frequencies {}; // Hz, rising
    std::array<float, maxPoints> values {};
    float minimum = 0.0f;
    float maximum = 0.0f;
};

/** The curve's value at the frequency, interpolated on a logarithmic frequency scale: the first value below the
    first point, the last above the last, 0 for a curve without points. */
float interpolateLogTable (const CurveRecord& curve, float frequency) noexcept;

} // namespace vek::visual::v1
