/*
 * Supplies GLSL text for distance shapes, their combinations and ray marching over them. The first
 * text sets SDF_STEPS from VEK_DETAIL and the second reads it, so the first has to come earlier in
 * the program. The include brings the extern declarations; without them these constants would have
 * internal linkage and other source files could not link to them.
 */
#include "SceneKitTexts.h"

namespace vek::visual::v1::kits
{
// Exact or bound distances; p relative to the shape's middle.
const std::string_view sdfKit = R"glsl(// sdf kit
#if VEK_DETAIL == 0
const int SDF_STEPS = 48;
#elif VEK_DETAIL == 1
const int SDF_STEPS = 96;
#else
const int SDF_STEPS = 160;
#endif
float sdf_sphere(vec3 p, float r) { return length(p) - r; }
float sdf_box(vec3 p, vec3 b)
{
    vec3 q = abs(p) - b;
    return length(max(q, 0.0)) + min(max(q.x, max(q.y, q.z)), 0.0);
}
float sdf_roundBox(vec3 p, vec3 b, float r) { return sdf_box(p, b - r) - r; }
float sdf_torus(vec3 p, float R, float r) { return length(vec2(length(p.xz) - R, p.y)) - r; }
float sdf_capsule(vec3 p, vec3 a, vec3 b, float r)
{
    vec3 pa = p - a;
    vec3 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * h) - r;
}
float sdf_cylinder(vec3 p, float h, float r)
{
    vec2 d = abs(vec2(length(p.xz), p.y)) - vec2(r, h);
    return min(max(d.x, d.y), 0.0) + length(max(d, 0.0));
}
float sdf_plane(vec3 p, vec3 n, float h) { return dot(p, n) + h; }
float sdf_octahedron(vec3 p, float s)
{
    p = abs(p);
    return (p.x + p.y + p.z - s) * 0.57735027;
}
float sdf_union(float a, float b) { return min(a, b); }
float sdf_subtract(float a, float b) { return max(a, -b); }
float sdf_intersect(float a, float b) { return max(a, b); }
float sdf_smin(float a, float b, float k)
{
    float h = clamp(0.5 + 0.5 * (b - a) / max(k, 0.00001), 0.0, 1.0);
    return mix(b, a, h) - k * h * (1.0 - h);
}
float sdf_smax(float a, float b, float k) { return -sdf_smin(-a, -b, k); }
mat2 sdf_rot(float a)
{
    float c = cos(a);
    float s = sin(a);
    return mat2(c, -s, s, c);
}
vec3 sdf_repeat(vec3 p, vec3 c) { return p - c * floor(p / c + 0.5); }
vec3 sdf_mirrorX(vec3 p) { return vec3(abs(p.x), p.y, p.z); }
)glsl";

// sdf_march advances by the mapped distance, so an sdf_map that overestimates can step through a
// surface. The hit threshold grows along the ray, from 0.0005 at the start to 0.005 at t = 9;
// passing tMax or running out of steps gives false with t at tMax. sdf_shadow starts at 0.02 to
// clear the surface it leaves, and its step limits mean 32 steps cover about 8 units at most.
// sdf_ao compares five probes, 0.03 to 0.15 out, with the mapped distance; over an open plane they
// agree and the result is 1.
const std::string_view sdfMapBlock = R"glsl(// sdf kit: marching the scene's sdf_map
float sdf_map(vec3 p);
bool sdf_march(vec3 ro, vec3 rd, float tMax, out float t)
{
    t = 0.0;
    for (int i = 0; i < SDF_STEPS; ++i)
    {
        float h = sdf_map(ro + t * rd);
        if (h < 0.0005 * (1.0 + t))
            return true;
        t += h;
        if (t > tMax)
            break;
    }
    t = tMax;
    return false;
}
// The four-sample tetrahedral gradient.
vec3 sdf_normal(vec3 p)
{
    const float e = 0.0007;
    const vec2 k = vec2(1.0, -1.0);
    return normalize(k.xyy * sdf_map(p + k.xyy * e) + k.yyx * sdf_map(p + k.yyx * e) + k.yxy * sdf_map(p + k.yxy * e)
                     + k.xxx * sdf_map(p + k.xxx * e));
}
float sdf_shadow(vec3 p, vec3 ld, float tMax, float k)
{
    float res = 1.0;
    float t = 0.02;
    for (int i = 0; i < 32; ++i)
    {
        float h = sdf_map(p + ld * t);
        res = min(res, k * h / t);
        t += clamp(h, 0.01, 0.25);
        if (res < 0.002 || t > tMax)
            break;
    }
    float r = clamp(res, 0.0, 1.0);
    return r * r * (3.0 - 2.0 * r);
}
float sdf_ao(vec3 p, vec3 n)
{
    float occ = 0.0;
    float w = 1.0;
    for (int i = 1; i <= 5; ++i)
    {
        float h = 0.03 * float(i);
        occ += (h - sdf_map(p + n * h)) * w;
        w *= 0.7;
    }
    return clamp(1.0 - 3.0 * occ, 0.0, 1.0);
}
)glsl";
} // namespace vek::visual::v1::kits
