// sdf kit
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
