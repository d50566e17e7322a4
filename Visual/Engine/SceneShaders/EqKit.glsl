// eq kit
float eq_lv(int i)
{
    i = clamp(i, 0, 31);
    return uE[i / 4][i % 4];
}
float eq_pk(int i)
{
    i = clamp(i, 0, 31);
    return uE[8 + i / 4][i % 4];
}
float eq_at(float x)
{
    float f = clamp(x, 0.0, 1.0) * 31.0;
    float i = floor(f);
    return mix(eq_lv(int(i)), eq_lv(int(i) + 1), smoothstep(0.0, 1.0, f - i));
}
float eq_pkAt(float x)
{
    float f = clamp(x, 0.0, 1.0) * 31.0;
    float i = floor(f);
    return mix(eq_pk(int(i)), eq_pk(int(i) + 1), smoothstep(0.0, 1.0, f - i));
}
float eq_bar(int k, int n)
{
    float fk = float(k);
    float j = vek_hash12(vec2(fk, 7.31)) * 2.0 - 1.0;
    float v = eq_at((fk + 0.5) / float(max(n, 1))) * (1.0 + 0.18 * j * sin(3.1 * L_CLOCK + 1.7 * fk));
    return clamp(v, 0.0, 1.0);
}
float eq_barPeak(int k, int n)
{
    return eq_pkAt((float(k) + 0.5) / float(max(n, 1)));
}
vec3 eq_rainbow(float t)
{
    vec3 c = 0.5 + 0.5 * cos(6.28318530718 * (fract(t) + vec3(0.0, 0.33, 0.67)));
    c = 1.15 * pow(c, vec3(1.6));
    c.g = max(c.g, 0.35 * c.r);
    return c;
}
vec3 eq_duo(vec3 a, vec3 b, float t)
{
    return mix(a, b, smoothstep(0.0, 1.0, clamp(t, 0.0, 1.0)));
}
float eq_rbox(vec2 p, vec2 b, float r)
{
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}
vec3 eq_neon(vec3 col, float d, float px, float w)
{
    float inside = 1.0 - smoothstep(w - px, w + px, d);
    float out_ = max(d - w, 0.0);
    return col * (1.4 * inside + 0.55 * exp(-out_ / (9.0 * px)) + 0.18 * exp(-out_ / (40.0 * px)));
}
// LED segments: n a unit, gap g of a segment, edges one pixel soft.
float eq_seg(float y, float n, float g, float px)
{
    float f = fract(y * n);
    float e = max(px * n, 0.000001);
    return smoothstep(0.0, e, f - g / 2.0) * smoothstep(0.0, e, 1.0 - g / 2.0 - f);
}
vec2 eq_mirror(float y, float h, float fade)
{
    if (y >= h)
        return vec2(y, 1.0);
    return vec2(2.0 * h - y, 0.45 * exp(-(h - y) * fade));
}
vec2 eq_polar(vec2 p, vec2 c)
{
    vec2 d = p - c;
    return vec2(fract(atan(d.x, d.y) / 6.28318 + 1.0), length(d));
}
vec3 eq_floor(vec2 s, float h, float camH)
{
    float dy = h - s.y;
    if (dy <= 0.0)
        return vec3(0.0, 0.0, -1.0);
    float z = camH / dy;
    return vec3(s.x * z, z, 1.0);
}
