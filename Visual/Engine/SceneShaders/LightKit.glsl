// light kit
#if VEK_DETAIL == 0
const int LT_SHADOW_STEPS = 16;
#elif VEK_DETAIL == 1
const int LT_SHADOW_STEPS = 32;
#else
const int LT_SHADOW_STEPS = 64;
#endif
vec3 lt_pos[8];
vec3 lt_col[8];
float lt_range[8];
int lt_count = 0;
// Smooth windowed inverse square: 0 from the range on, finite at d = 0 thanks to size.
float lt_falloff(float d, float range, float size)
{
    float x = d / max(range, 0.0001);
    float w = clamp(1.0 - x * x * x * x, 0.0, 1.0);
    return w * w / (d * d + size * size);
}
vec3 lt_pointRad(vec3 p, vec3 lpos, vec3 col, float range)
{
    return col * lt_falloff(length(lpos - p), range, 0.05);
}
vec3 lt_point(vec3 p, vec3 n, vec3 lpos, vec3 col, float range)
{
    vec3 l = lpos - p;
    float d = length(l);
    return col * lt_falloff(d, range, 0.05) * max(dot(n, l / max(d, 0.000001)), 0.0);
}
float lt_cone(vec3 p, vec3 lpos, vec3 ldir, float cosInner, float cosOuter)
{
    return smoothstep(cosOuter, cosInner, dot(normalize(p - lpos), ldir));
}
vec3 lt_spotRad(vec3 p, vec3 lpos, vec3 col, float range, vec3 ldir, float cosInner, float cosOuter)
{
    return lt_pointRad(p, lpos, col, range) * lt_cone(p, lpos, ldir, cosInner, cosOuter);
}
vec3 lt_spot(vec3 p, vec3 n, vec3 lpos, vec3 col, float range, vec3 ldir, float cosInner, float cosOuter)
{
    return lt_point(p, n, lpos, col, range) * lt_cone(p, lpos, ldir, cosInner, cosOuter);
}
vec3 lt_dir(vec3 n, vec3 dir, vec3 col)
{
    return col * max(dot(n, dir), 0.0);
}
// Normalised Blinn-Phong.
float lt_spec(vec3 n, vec3 v, vec3 l, float gloss)
{
    vec3 h = normalize(v + l);
    return (gloss + 8.0) / 25.1327 * pow(max(dot(n, h), 0.0), gloss);
}
void lt_clear()
{
    lt_count = 0;
}
void lt_add(vec3 pos, vec3 col, float range)
{
    if (lt_count >= 8)
        return;
    lt_pos[lt_count] = pos;
    lt_col[lt_count] = col;
    lt_range[lt_count] = range;
    lt_count += 1;
}
vec3 lt_sum(vec3 p, vec3 n)
{
    vec3 s = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= lt_count)
            break;
        s += lt_point(p, n, lt_pos[i], lt_col[i], lt_range[i]);
    }
    return s;
}
vec3 lt_sumSpec(vec3 p, vec3 n, vec3 v, vec3 albedo, float ks, float gloss)
{
    vec3 s = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= lt_count)
            break;
        vec3 l = normalize(lt_pos[i] - p);
        s += lt_point(p, n, lt_pos[i], lt_col[i], lt_range[i]) * (albedo + ks * lt_spec(n, v, l, gloss));
    }
    return s;
}
// The exact integral of 1 / (r^2 + size^2) along the ray from 0 to tMax.
float lt_glowRay(vec3 ro, vec3 rd, vec3 lpos, float tMax, float size)
{
    vec3 o = lpos - ro;
    float tc = dot(o, rd);
    float h = sqrt(max(dot(o, o) - tc * tc, 0.0) + size * size);
    h = max(h, 0.000001);
    return (atan((tMax - tc) / h) - atan(-tc / h)) / h;
}
vec3 lt_sumGlow(vec3 ro, vec3 rd, float tMax, float size, float haze)
{
    vec3 s = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= lt_count)
            break;
        s += lt_col[i] * lt_glowRay(ro, rd, lt_pos[i], tMax, size);
    }
    return haze * s;
}
float lt_emissive(float d, float width)
{
    float x = max(d, 0.0) / max(width, 0.00001);
    return 1.0 / (1.0 + x * x);
}
vec3 lt_emissiveCol(float d, float width, vec3 col, float core)
{
    float x = max(d, 0.0) / max(width, 0.00001);
    return col * (1.0 / (1.0 + x * x) + core * exp(-6.0 * x));
}
// One step of the closest-miss soft shadow; a march starts with res 1 and ph 1e10.
float lt_shadowStep(inout float res, inout float ph, float h, float t, float k)
{
    float y = h * h / (2.0 * ph);
    float d = sqrt(max(h * h - y * y, 0.0));
    res = min(res, k * d / max(t - y, 0.0001));
    ph = h;
    return clamp(h, 0.01, 0.5);
}
