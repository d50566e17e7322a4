/*
 * Finds the two curve points around a frequency by binary search and blends their values linearly
 * in the logarithm of frequency.
 */
#include "CurveRecord.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

float interpolateLogTable (const CurveRecord& curve, float frequency) noexcept
{
    const int n = std::clamp (curve.count, 0, CurveRecord::maxPoints);
    if (n <= 0)
        return 0.0f;

    const auto& f = curve.frequencies;
    const auto& v = curve.values;
    // Written as a negated comparison so that a NaN frequency also gets the first value.
    if (n == 1 || ! (frequency > f[0]))
        return v[0];
    if (frequency >= f[(size_t) n - 1])
        return v[(size_t) n - 1];

    const auto upper = static_cast<size_t> (std::upper_bound (f.begin(), f.begin() + n, frequency) - f.begin());
    const auto lower = upper - 1;
    const float f0 = f[lower], f1 = f[upper];
    if (! (f0 > 0.0f) || ! (f1 > f0))
        return v[lower];

    // Between points at 100 and 400 Hz, 200 Hz gives t = log 2 / log 4 = 0.5.
    const float t = std::log (frequency / f0) / std::log (f1 / f0);
    return v[lower] + (v[upper] - v[lower]) * std::clamp (t, 0.0f, 1.0f);
}

} // namespace vek::visual::v1
