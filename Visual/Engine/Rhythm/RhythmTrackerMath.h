#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// Small numeric helpers shared by the rhythm tracker's files.
namespace vek::visual::v1::rhythm
{

// Flux answers a little after the sound: beats sit 1.3 frames ahead of the frame that saw them.
constexpr double beatLead = 1.3;
constexpr std::int64_t saturate = 1 << 30;
constexpr int maxIntake = 4096;
constexpr double agreement = 0.04;

inline std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
{
    auto q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline std::int64_t floorMod (std::int64_t a, std::int64_t b) noexcept
{
    return a - floorDiv (a, b) * b;
}

inline double parabolaOffset (double a, double b, double c, double curvatureLimit) noexcept
{
    const double curvature = a - 2.0 * b + c;
    if (curvature >= curvatureLimit)
        return 0.0;
    return std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
}

inline double slope (const std::array<float, 128>& ring, int stored, int c) noexcept
{
    // least squares over the last c entries, x = 0 .. c - 1
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < c; ++i)
    {
        const double y = ring[static_cast<std::size_t> ((stored - c + i) & 127)];
        sx += i;
        sy += y;
        sxx += double (i) * i;
        sxy += i * y;
    }
    const double d = c * sxx - sx * sx;
    return d > 0.0 ? (c * sxy - sx * sy) / d : 0.0;
}

inline double meanOf (const std::array<float, 128>& ring, int first, int n) noexcept
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += ring[static_cast<std::size_t> ((first + i) & 127)];
    return n > 0 ? s / n : 0.0;
}

} // namespace vek::visual::v1::rhythm
