// neon kit
vec3 neon_tube(float d, float px, float w, vec3 col)
{
    float x = abs(d) / px;
    w = max(w, 0.75);
    float core = exp(-x * x / max(0.12 * w * w, 0.15));
    float glass = exp(-x * x / max(0.9 * w * w, 0.5));
    float halo = 0.40 * exp(-x / (2.5 * w + 2.0)) + 0.14 * exp(-x / (10.0 * w + 10.0));
    return min(col * (1.25 * glass + halo) + mix(col, vec3(1.0), 0.7) * 1.5 * core, vec3(3.999));
}
// A faulty tube: now and then a short dip; amount 0 keeps it exactly 1.
float neon_flicker(float t, float seed, float amount)
{
    float h = vek_hash12(vec2(floor(11.0 * t), seed));
    float dip = h >= 0.94 ? 0.55 + 0.45 * sin(70.0 * t + seed) : 0.0;
    return 1.0 - clamp(amount, 0.0, 1.0) * dip * 0.6;
}
float neon_seg(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-8), 0.0, 1.0);
    return length(pa - ba * h);
}
float neon_ring(vec2 p, vec2 c, float r) { return abs(length(p - c) - r); }
float neon_box(vec2 p, vec2 c, vec2 halfSize, float corner)
{
    vec2 q = abs(p - c) - halfSize + corner;
    return abs(length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - corner);
}
float neon_boxAlong(vec2 p, vec2 c, vec2 halfSize)
{
    vec2 q = p - c;
    return fract(0.375 - atan(q.y * halfSize.x, q.x * halfSize.y) / 6.28318530718);
}
vec3 neon_trail(float d, float along, float head, float len, float px, float w, vec3 col)
{
    float behind = fract(head - along);
    float k = 1.0 - clamp(behind / max(len, 0.000001), 0.0, 1.0);
    return neon_tube(d, px, w, col) * k * k;
}
vec3 neon_spill(vec2 p, vec2 at, float radius, vec3 col)
{
    float x = length(p - at) / max(radius, 0.000001);
    return col * 0.18 * exp(-x * x);
}
const vec3 neon_signs[6] = vec3[6](vec3(1.0, 0.16, 0.62), vec3(0.12, 0.45, 1.0), vec3(0.45, 1.0, 0.18),
                                   vec3(1.0, 0.62, 0.10), vec3(0.62, 0.22, 1.0), vec3(0.82, 0.92, 1.0));
vec3 neon_palette(float k)
{
    float x = fract(k) * 6.0;
    int i = min(int(floor(x)), 5);
    float f = x - float(i);
    return mix(neon_signs[i], neon_signs[(i + 1) % 6], smoothstep(0.8, 1.0, f));
}
