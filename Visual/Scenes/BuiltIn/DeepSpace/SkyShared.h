#pragma once

#include "Visual/Engine/Render/RenderDevice.h"

#include <cmath>
#include <cstdint>

/** What the two sky scenes (the Milky Way and the solar system tour) share: their cheap noise, their release and
    a small vector type for their geometry. */
namespace vek::visual::v1::scenes
{

/** Gradient noise with one vek_hashu per lattice corner (the engine's vek_noise3 costs five), and its fbm. */
inline constexpr const char* skyNoiseText = R"(
vec3 mg3(uint h)
{
    return vec3(float(h & 1023u), float((h >> 10u) & 1023u), float((h >> 20u) & 1023u)) * (2.0 / 1023.0) - 1.0;
}

float mnoise3(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = p - i;
    ivec3 c = ivec3(i) + 32768;
    uint x0 = uint(c.x) * 0x9e3779b9u, x1 = uint(c.x + 1) * 0x9e3779b9u;
    uint y0 = uint(c.y) * 0x85ebca6bu + 0x632be5abu, y1 = uint(c.y + 1) * 0x85ebca6bu + 0x632be5abu;
    uint z0 = uint(c.z) * 0xc2b2ae35u + 0x27d4eb2fu, z1 = uint(c.z + 1) * 0xc2b2ae35u + 0x27d4eb2fu;
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(mg3(vek_hashu(x0 ^ y0 ^ z0)), f);
    float n100 = dot(mg3(vek_hashu(x1 ^ y0 ^ z0)), f - vec3(1.0, 0.0, 0.0));
    float n010 = dot(mg3(vek_hashu(x0 ^ y1 ^ z0)), f - vec3(0.0, 1.0, 0.0));
    float n110 = dot(mg3(vek_hashu(x1 ^ y1 ^ z0)), f - vec3(1.0, 1.0, 0.0));
    float n001 = dot(mg3(vek_hashu(x0 ^ y0 ^ z1)), f - vec3(0.0, 0.0, 1.0));
    float n101 = dot(mg3(vek_hashu(x1 ^ y0 ^ z1)), f - vec3(1.0, 0.0, 1.0));
    float n011 = dot(mg3(vek_hashu(x0 ^ y1 ^ z1)), f - vec3(0.0, 1.0, 1.0));
    float n111 = dot(mg3(vek_hashu(x1 ^ y1 ^ z1)), f - vec3(1.0, 1.0, 1.0));
    return 1.2 * mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y),
                     mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z);
}

float mfbm3(vec3 p, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    for (int i = 0; i < 8; ++i)
    {
        if (i >= octaves)
            break;
        s += a * mnoise3(p);
        p = p * 2.02 + vec3(11.3, 5.7, 3.1);
        a *= 0.5;
    }
    return s;
}
)";

/** Destroys the scene's one program and forgets its handle; a second call does nothing. */
inline void releaseSkyProgram (render::RenderDevice& device, std::uint32_t& program)
{
    if (program != 0)
        device.destroyProgram (program);
    program = 0;
}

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
