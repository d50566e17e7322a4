#pragma once

#include <cmath>
#include <cstdint>

/** What the two sky scenes (the Milky Way and the solar system tour) share: their cheap noise and
    a small vector type for their geometry. */
namespace vek::visual::v1::scenes
{

/** Gradient noise with one vek_hashu per lattice corner (the engine's vek_noise3 costs five), its fbm, and the
    star cells of the sky cube both star fields are hashed on. */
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

// the cell of the sky cube a direction falls in: its face, cell and hash
struct StarCell
{
    int face;
    vec2 id;
    uint hash;
};

StarCell starCell(vec3 d, float cells, float seed)
{
    vec3 a = abs(d);
    StarCell s;
    vec2 uv;
    if (a.x >= a.y && a.x >= a.z)
    {
        s.face = d.x > 0.0 ? 0 : 1;
        uv = d.yz / a.x;
    }
    else if (a.y >= a.z)
    {
        s.face = d.y > 0.0 ? 2 : 3;
        uv = d.xz / a.y;
    }
    else
    {
        s.face = d.z > 0.0 ? 4 : 5;
        uv = d.xy / a.z;
    }
    s.id = floor((uv * 0.5 + 0.5) * cells);
    s.hash = vek_hashu((uint(s.id.x + 32768.0) * 0x9e3779b9u) ^ (uint(s.id.y + 32768.0) * 0x85ebca6bu)
                       ^ (uint(float(s.face) * 131.0 + seed) * 0xc2b2ae35u));
    return s;
}

// the cell's star: where it sits in the cell (h) and its direction
vec3 starDirection(StarCell s, float cells, out vec2 h)
{
    h = vec2(float(s.hash >> 8u), float(vek_hashu(s.hash + 0x68e31da4u) >> 8u)) / 16777216.0;
    vec2 sp = (s.id + 0.25 + 0.5 * h) / cells * 2.0 - 1.0;
    float sg = (s.face & 1) == 0 ? 1.0 : -1.0;
    return normalize(s.face < 2 ? vec3(sg, sp.x, sp.y) : (s.face < 4 ? vec3(sp.x, sg, sp.y) : vec3(sp.x, sp.y, sg)));
}
)";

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
