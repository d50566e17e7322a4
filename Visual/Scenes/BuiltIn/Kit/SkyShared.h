#pragma once

#include <cmath>
#include <cstdint>

/** What the two sky scenes (the Milky Way and the solar system tour) share besides their noise (SkyNoise.glsl):
    a small vector type for their geometry. */
namespace vek::visual::v1::scenes
{

struct Vec3
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+ (Vec3 a, Vec3 b) noexcept { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline Vec3 operator- (Vec3 a, Vec3 b) noexcept { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline Vec3 operator* (Vec3 a, float s) noexcept { return { a.x * s, a.y * s, a.z * s }; }
inline Vec3 operator* (float s, Vec3 a) noexcept { return a * s; }
inline float dot (Vec3 a, Vec3 b) noexcept { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length (Vec3 a) noexcept { return std::sqrt (dot (a, a)); }

inline Vec3 cross (Vec3 a, Vec3 b) noexcept
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

/** The unit vector of a; one shorter than 1e-6 becomes (0, 0, -1) so a degenerate view still looks somewhere. */
inline Vec3 unit (Vec3 a) noexcept
{
    const float l = length (a);
    return l < 1e-6f ? Vec3 { 0.0f, 0.0f, -1.0f } : a * (1.0f / l);
}

/** v turned about the unit axis by angle radians (Rodrigues). */
inline Vec3 turnAbout (Vec3 v, Vec3 axis, float angle) noexcept
{
    const float c = std::cos (angle), s = std::sin (angle);
    return v * c + cross (axis, v) * s + axis * (dot (axis, v) * (1.0f - c));
}

} // namespace vek::visual::v1::scenes
