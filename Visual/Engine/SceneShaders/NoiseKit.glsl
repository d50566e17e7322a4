// noise kit
float nz_mod289(float x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec2 nz_mod289(vec2 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec3 nz_mod289(vec3 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
vec4 nz_mod289(vec4 x) { return x - floor(x * (1.0 / 289.0)) * 289.0; }
float nz_permute(float x) { return nz_mod289((x * 34.0 + 10.0) * x); }
vec2 nz_permute(vec2 x) { return nz_mod289((x * 34.0 + 10.0) * x); }
vec3 nz_permute(vec3 x) { return nz_mod289((x * 34.0 + 10.0) * x); }
vec4 nz_permute(vec4 x) { return nz_mod289((x * 34.0 + 10.0) * x); }
vec4 nz_taylorInvSqrt(vec4 r) { return 1.79284291400159 - 0.85373472095314 * r; }
float nz_snoise2(vec2 v)
{
    const vec4 C = vec4(0.211324865405187, 0.366025403784439, -0.577350269189626, 0.024390243902439);
    vec2 i = floor(v + dot(v, C.yy));
    vec2 x0 = v - i + dot(i, C.xx);
    vec2 i1 = (x0.x > x0.y) ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec4 x12 = x0.xyxy + C.xxzz;
    x12.xy -= i1;
    i = nz_mod289(i);
    vec3 p = nz_permute(nz_permute(i.y + vec3(0.0, i1.y, 1.0)) + i.x + vec3(0.0, i1.x, 1.0));
    vec3 m = max(0.5 - vec3(dot(x0, x0), dot(x12.xy, x12.xy), dot(x12.zw, x12.zw)), 0.0);
    m = m * m;
    m = m * m;
    vec3 x = 2.0 * fract(p * C.www) - 1.0;
    vec3 h = abs(x) - 0.5;
    vec3 ox = floor(x + 0.5);
    vec3 a0 = x - ox;
    m *= 1.79284291400159 - 0.85373472095314 * (a0 * a0 + h * h);
    vec3 g;
    g.x = a0.x * x0.x + h.x * x0.y;
    g.yz = a0.yz * x12.xz + h.yz * x12.yw;
    return 130.0 * dot(m, g);
}
float nz_snoise3g(vec3 v, out vec3 gradient)
{
    const vec2 C = vec2(1.0 / 6.0, 1.0 / 3.0);
    const vec4 D = vec4(0.0, 0.5, 1.0, 2.0);
    vec3 i = floor(v + dot(v, C.yyy));
    vec3 x0 = v - i + dot(i, C.xxx);
    vec3 g = step(x0.yzx, x0.xyz);
    vec3 l = 1.0 - g;
    vec3 i1 = min(g.xyz, l.zxy);
    vec3 i2 = max(g.xyz, l.zxy);
    vec3 x1 = x0 - i1 + C.xxx;
    vec3 x2 = x0 - i2 + C.yyy;
    vec3 x3 = x0 - D.yyy;
    i = nz_mod289(i);
    vec4 p = nz_permute(nz_permute(nz_permute(i.z + vec4(0.0, i1.z, i2.z, 1.0)) + i.y + vec4(0.0, i1.y, i2.y, 1.0))
                        + i.x + vec4(0.0, i1.x, i2.x, 1.0));
    float n_ = 0.142857142857;
    vec3 ns = n_ * D.wyz - D.xzx;
    vec4 j = p - 49.0 * floor(p * ns.z * ns.z);
    vec4 x_ = floor(j * ns.z);
    vec4 y_ = floor(j - 7.0 * x_);
    vec4 x = x_ * ns.x + ns.yyyy;
    vec4 y = y_ * ns.x + ns.yyyy;
    vec4 h = 1.0 - abs(x) - abs(y);
    vec4 b0 = vec4(x.xy, y.xy);
    vec4 b1 = vec4(x.zw, y.zw);
    vec4 s0 = floor(b0) * 2.0 + 1.0;
    vec4 s1 = floor(b1) * 2.0 + 1.0;
    vec4 sh = -step(h, vec4(0.0));
    vec4 a0 = b0.xzyw + s0.xzyw * sh.xxyy;
    vec4 a1 = b1.xzyw + s1.xzyw * sh.zzww;
    vec3 p0 = vec3(a0.xy, h.x);
    vec3 p1 = vec3(a0.zw, h.y);
    vec3 p2 = vec3(a1.xy, h.z);
    vec3 p3 = vec3(a1.zw, h.w);
    vec4 norm = nz_taylorInvSqrt(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 *= norm.x;
    p1 *= norm.y;
    p2 *= norm.z;
    p3 *= norm.w;
    vec4 m = max(0.5 - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3)), 0.0);
    vec4 m2 = m * m;
    vec4 m4 = m2 * m2;
    vec4 pdotx = vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3));
    vec4 temp = m2 * m * pdotx;
    gradient = -8.0 * (temp.x * x0 + temp.y * x1 + temp.z * x2 + temp.w * x3);
    gradient += m4.x * p0 + m4.y * p1 + m4.z * p2 + m4.w * p3;
    gradient *= 105.0;
    return 105.0 * dot(m4, pdotx);
}
float nz_snoise3(vec3 v)
{
    vec3 g;
    return nz_snoise3g(v, g);
}
vec3 nz_mod7(vec3 x) { return x - floor(x * (1.0 / 7.0)) * 7.0; }
// (F1, F2): distances to the nearest and second-nearest feature point.
vec2 nz_cellular2(vec2 P)
{
    const float K = 0.142857142857;
    const float Ko = 0.428571428571;
    const float jitter = 1.0;
    vec2 Pi = nz_mod289(floor(P));
    vec2 Pf = fract(P);
    vec3 oi = vec3(-1.0, 0.0, 1.0);
    vec3 of = vec3(-0.5, 0.5, 1.5);
    vec3 px = nz_permute(Pi.x + oi);
    vec3 p = nz_permute(px.x + Pi.y + oi);
    vec3 ox = fract(p * K) - Ko;
    vec3 oy = nz_mod7(floor(p * K)) * K - Ko;
    vec3 dx = Pf.x + 0.5 + jitter * ox;
    vec3 dy = Pf.y - of + jitter * oy;
    vec3 d1 = dx * dx + dy * dy;
    p = nz_permute(px.y + Pi.y + oi);
    ox = fract(p * K) - Ko;
    oy = nz_mod7(floor(p * K)) * K - Ko;
    dx = Pf.x - 0.5 + jitter * ox;
    dy = Pf.y - of + jitter * oy;
    vec3 d2 = dx * dx + dy * dy;
    p = nz_permute(px.z + Pi.y + oi);
    ox = fract(p * K) - Ko;
    oy = nz_mod7(floor(p * K)) * K - Ko;
    dx = Pf.x - 1.5 + jitter * ox;
    dy = Pf.y - of + jitter * oy;
    vec3 d3 = dx * dx + dy * dy;
    vec3 d1a = min(d1, d2);
    d2 = max(d1, d2);
    d2 = min(d2, d3);
    d1 = min(d1a, d2);
    d2 = max(d1a, d2);
    d1.xy = (d1.x < d1.y) ? d1.xy : d1.yx;
    d1.xz = (d1.x < d1.z) ? d1.xz : d1.zx;
    d1.yz = min(d1.yz, d2.yz);
    d1.y = min(d1.y, d1.z);
    d1.y = min(d1.y, d2.x);
    return sqrt(d1.xy);
}
// A gradient that turns with rot: shifting the hash before wrapping it to an angle.
vec2 nz_rgrad2(vec2 p, float rot)
{
    float u = nz_permute(nz_permute(p.x) + p.y) * 0.0243902439 + rot;
    u = fract(u) * 6.28318530718;
    return vec2(cos(u), sin(u));
}
// Non-tiling simplex noise with rotating gradients: (value, d/dx, d/dy).
vec3 nz_srdnoise2(vec2 P, float rot)
{
    const float F2 = 0.366025403;
    const float G2 = 0.211324865;
    vec2 Ps = P + dot(P, vec2(F2));
    vec2 Pi = floor(Ps);
    vec2 P0 = Pi - dot(Pi, vec2(G2));
    vec2 v0 = P - P0;
    vec2 i1 = (v0.x > v0.y) ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    vec2 v1 = v0 - i1 + G2;
    vec2 v2 = v0 - 1.0 + 2.0 * G2;
    Pi = nz_mod289(Pi);
    vec3 t = max(0.5 - vec3(dot(v0, v0), dot(v1, v1), dot(v2, v2)), 0.0);
    vec3 t2 = t * t;
    vec3 t4 = t2 * t2;
    vec2 g0 = nz_rgrad2(Pi, rot);
    vec2 g1 = nz_rgrad2(Pi + i1, rot);
    vec2 g2 = nz_rgrad2(Pi + 1.0, rot);
    vec3 gv = vec3(dot(g0, v0), dot(g1, v1), dot(g2, v2));
    vec3 n = t4 * gv;
    vec3 temp = t2 * t * gv;
    vec3 gradx = temp * vec3(v0.x, v1.x, v2.x);
    vec3 grady = temp * vec3(v0.y, v1.y, v2.y);
    vec2 grad;
    grad.x = -8.0 * (gradx.x + gradx.y + gradx.z);
    grad.y = -8.0 * (grady.x + grady.y + grady.z);
    grad.x += dot(t4, vec3(g0.x, g1.x, g2.x));
    grad.y += dot(t4, vec3(g0.y, g1.y, g2.y));
    grad *= 40.0;
    return vec3(40.0 * (n.x + n.y + n.z), grad);
}
int nz_oct(int n)
{
#if VEK_DETAIL == 0
    return max(2, (n + 1) / 2);
#elif VEK_DETAIL >= 2
    return min(n + 1, 8);
#else
    return n;
#endif
}
float nz_fbm2(vec2 p, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float total = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        if (k >= octaves)
            break;
        s += a * nz_snoise2(p);
        total += a;
        p = mat2(1.6, 1.2, -1.2, 1.6) * p + vec2(17.13, 3.71);
        a *= 0.5;
    }
    return total > 0.0 ? s / total : 0.0;
}
float nz_fbm3(vec3 p, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float total = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        if (k >= octaves)
            break;
        s += a * nz_snoise3(p);
        total += a;
        p = 2.03 * p + vec3(13.7, 5.3, 9.1);
        a *= 0.5;
    }
    return total > 0.0 ? s / total : 0.0;
}
// Each octave's ridge weights the next, so ridges branch from ridges.
float nz_ridged2(vec2 p, int octaves, float sharp)
{
    float s = 0.0;
    float a = 0.5;
    float total = 0.0;
    float w = 1.0;
    for (int k = 0; k < 8; ++k)
    {
        if (k >= octaves)
            break;
        float r = pow(clamp(1.0 - abs(nz_snoise2(p)), 0.0, 1.0), max(sharp, 0.0)) * w;
        w = clamp(1.5 * r, 0.0, 1.0);
        s += a * r;
        total += a;
        p = p * 2.0 + vec2(5.2, 1.3);
        a *= 0.5;
    }
    return total > 0.0 ? clamp(s / total, 0.0, 1.0) : 0.0;
}
vec2 nz_warp2(vec2 p, float amount, float t)
{
    return p + amount * vec2(nz_fbm2(p + vec2(0.0, 0.1 * t), 4), nz_fbm2(p + vec2(5.2, 1.3 - 0.1 * t), 4));
}
vec2 nz_curl2(vec2 p, float rot)
{
    vec2 g = nz_srdnoise2(p, rot).yz + 0.5 * nz_srdnoise2(2.07 * p + vec2(3.1, 7.7), 1.7 * rot).yz;
    return vec2(g.y, -g.x);
}
// Flow noise: each octave is pushed along the gradients of the ones before it.
float nz_flow2(vec2 p, float t, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float total = 0.0;
    vec2 g = vec2(0.0);
    for (int k = 0; k < 6; ++k)
    {
        if (k >= octaves)
            break;
        vec3 n = nz_srdnoise2(p + 0.13 * g, t * (1.0 + 0.6 * float(k)));
        s += a * n.x;
        g += a * n.yz;
        total += a;
        p = 2.0 * p + vec2(1.7, 9.2);
        a *= 0.5;
    }
    return total > 0.0 ? s / total : 0.0;
}
vec2 nz_advect(vec2 uv, vec2 flow, float stepPx, vec2 renderSize)
{
    return uv - flow * stepPx / max(renderSize, vec2(1.0));
}
float nz_billow2(vec2 p, int octaves)
{
    float s = 0.0;
    float a = 0.55;
    for (int k = 0; k < 6; ++k)
    {
        if (k >= octaves)
            break;
        float dome = 1.0 - smoothstep(0.0, 1.05, nz_cellular2(p).x);
        s += a * dome * dome;
        p = mat2(1.7, 1.1, -1.1, 1.7) * p + vec2(1.3, 7.1);
        a *= 0.5;
    }
    return s;
}
