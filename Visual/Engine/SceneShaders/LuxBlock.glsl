// lux block
#define L_CLOCK uD0.x
#define L_BASS uD0.y
#define L_BEAT uD0.z
#define L_TREBLE uD0.w
#define L_DROP uD1.x
#define L_SECTION uD1.y
#define L_HUE uD1.z
// The red rule: a saturated red turns toward coral.
vec3 lux_safe(vec3 c)
{
    c.g = max(c.g, 0.39 * c.r - c.b);
    return c;
}
vec3 lux_safeVideo(vec3 c)
{
    c.g = max(c.g, 0.27 * c.r - c.b);
    return c;
}
vec3 lux_pal(int k, float t)
{
    t = fract(t);
    vec3 a = vec3(0.62, 0.38, 0.75);
    vec3 b = vec3(0.38, 0.30, 0.30);
    vec3 d = vec3(0.10, 0.65, 0.85);
    if (k == 0)
    {
        a = vec3(0.80, 0.52, 0.20);
        b = vec3(0.30, 0.26, 0.16);
        d = vec3(0.00, 0.03, 0.10);
    }
    else if (k == 1)
    {
        a = vec3(0.78, 0.74, 0.82);
        b = vec3(0.22, 0.24, 0.20);
        d = vec3(0.00, 0.30, 0.62);
    }
    else if (k == 2)
    {
        a = vec3(0.20, 0.62, 0.62);
        b = vec3(0.30, 0.40, 0.36);
        d = vec3(0.55, 0.20, 0.80);
    }
    else if (k == 3)
    {
        a = vec3(0.30, 0.50, 0.85);
        b = vec3(0.35, 0.40, 0.25);
        d = vec3(0.70, 0.15, 0.95);
    }
    return lux_safe(max(a + b * cos(6.28318530718 * (vec3(t) + d)), 0.0));
}
const vec3 lux_jewels[6] = vec3[6](vec3(0.00, 0.78, 0.30), vec3(0.00, 0.80, 0.85), vec3(0.04, 0.22, 1.00),
                                   vec3(0.55, 0.06, 0.95), vec3(1.00, 0.16, 0.28), vec3(1.00, 0.60, 0.04));
vec3 lux_jewel(float t)
{
    float x = fract(t) * 6.0;
    int i = min(int(floor(x)), 5);
    return lux_safe(mix(lux_jewels[i], lux_jewels[(i + 1) % 6], x - float(i)));
}
float lux_sq(float x) { return x * x; }
float lux_isoDist(float f, float level, float px)
{
    return (f - level) / max(length(vec2(dFdx(f), dFdy(f))), 0.000001) * px;
}
vec3 lux_metalTint(float h)
{
    h = fract(h) * 3.0;
    vec3 gold = vec3(1.00, 0.71, 0.29);
    vec3 rose = vec3(0.97, 0.56, 0.45);
    vec3 platinum = vec3(0.86, 0.87, 0.90);
    if (h < 1.0)
        return mix(gold, rose, h);
    if (h < 2.0)
        return mix(rose, platinum, h - 1.0);
    return mix(platinum, gold, h - 2.0);
}
vec3 lux_fresnel(vec3 f0, float cosV)
{
    return f0 + (1.0 - f0) * pow(1.0 - clamp(cosV, 0.0, 1.0), 5.0);
}
vec3 lux_thinfilm(float d)
{
    vec3 c = 0.5 + 0.5 * cos(6.28318530718 * (d * vec3(1.00, 1.22, 1.46) * 2.2 + vec3(0.00, 0.12, 0.27)));
    return lux_safe(1.2 * c * c);
}
float lux_line(float d, float px, float w)
{
    float x = abs(d) / px;
    w = max(w, 0.75);
    return exp(-x * x / (w * w)) + 0.22 * exp(-x / (5.0 * w));
}
float lux_lineHalo(float d, float px, float w, float halo)
{
    float x = abs(d) / px;
    w = max(w, 0.75);
    float reach = (5.0 + 3.0 * clamp(halo, 0.0, 1.0)) * w;
    return exp(-x * x / (w * w)) + max(halo, 0.0) * exp(-x / reach);
}
vec2 lux_segDistT(vec2 p, vec2 a, vec2 b)
{
    vec2 pa = p - a;
    vec2 ba = b - a;
    float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return vec2(length(pa - ba * h), h);
}
float lux_segDist(vec2 p, vec2 a, vec2 b) { return lux_segDistT(p, a, b).x; }
float lux_glint(vec2 p, float cells, float t, float px, float amount)
{
    vec2 g = p * cells;
    vec2 id = floor(g);
    vec2 h = vek_hash22(id);
    if (h.x > amount)
        return 0.0;
    vec2 o = g - (id + 0.5 + (h - 0.5) * 0.6);
    float tw = pow(0.5 + 0.5 * sin(t * (1.5 + 3.0 * h.y) + 40.0 * h.x), 6.0);
    float pr = max(px * cells, 0.000001);
    float core = exp(-dot(o, o) / (2.5 * pr * pr));
    float flare = exp(-abs(o.x) / (0.9 * pr)) * exp(-9.0 * abs(o.y)) + exp(-abs(o.y) / (0.9 * pr)) * exp(-9.0 * abs(o.x));
    return tw * (2.0 * core + 0.5 * flare * tw);
}
vec2 lux_orbit(float t, float r, float k)
{
    float a = 0.01 * k * t;
    return r * vec2(cos(a), sin(a));
}
vec2 lux_warp(vec2 p, float t, float amount)
{
    vec2 q = vec2(vek_fbm2(p + lux_orbit(t, 6.0, 1.0), 3), vek_fbm2(p + vec2(5.2, 1.3) - lux_orbit(t, 5.0, 2.0), 3));
    vec2 r = vec2(vek_fbm2(p + 2.4 * q + vec2(1.7, 9.2) + lux_orbit(t, 4.0, 3.0), 2),
                  vek_fbm2(p + 2.4 * q + vec2(8.3, 2.8), 2));
    return p + 1.6 * amount * r;
}
// Studio light for metal and glass: a key box, a turning strip, a little fill from above.
float lux_studio(vec3 r, float a)
{
    float key = 2.6 * pow(max(dot(r, normalize(vec3(-0.5, 0.6, 0.6))), 0.0), 18.0);
    float strip = exp(-lux_sq(3.2 * dot(r.xy, vec2(cos(a), sin(a))))) * smoothstep(-0.2, 0.6, r.z) * 0.9;
    return key + strip + 0.06 + 0.10 * r.y;
}
