// water kit
#if VEK_DETAIL == 0
const int WT_WAVES = 6;
const int WT_STEPS = 5;
const int WT_MARCH = 18;
const int WT_TRACE = 10;
const int WT_SPRAY = 0;
#elif VEK_DETAIL == 1
const int WT_WAVES = 12;
const int WT_STEPS = 9;
const int WT_MARCH = 18;
const int WT_TRACE = 18;
const int WT_SPRAY = 6;
#else
const int WT_WAVES = 12;
const int WT_STEPS = 12;
const int WT_MARCH = 28;
const int WT_TRACE = 28;
const int WT_SPRAY = 12;
#endif
int wt_nWaves = WT_WAVES;
int wt_nMarch = WT_MARCH;
int wt_nSteps = WT_STEPS;
int wt_cloudOct = 5;
int wt_foamOct = 4;
bool wt_ripple2 = true;
void wt_setLevel(float q)
{
    float k = clamp(q, 0.3, 1.0);
    wt_nWaves = min(WT_WAVES, max(5, int(round(float(WT_WAVES) * k))));
    wt_nMarch = min(WT_MARCH, max(8, int(round(float(WT_MARCH) * k))));
    wt_nSteps = min(WT_STEPS, max(4, int(round(float(WT_STEPS) * k))));
    wt_cloudOct = k >= 0.8 ? 5 : 3;
    wt_foamOct = k >= 0.8 ? 4 : 2;
    wt_ripple2 = k >= 0.8;
}
// Trochoidal (Gerstner) waves as a height field: the phase is found where the moving surface point sits above
// xz, which gives the sharp crests and long flat troughs.
float wt_waves(vec2 xz, float t, float size, float steep, vec2 wind, out vec2 g, out float fold)
{
    vec2 w = dot(wind, wind) > 1e-10 ? normalize(wind) : vec2(1.0, 0.0);
    float base = atan(w.y, w.x);
    float lambda = 18.0 * max(size, 0.001);
    float h = 0.0;
    float crest = 0.0;
    g = vec2(0.0);
    for (int i = 0; i < WT_WAVES; ++i)
    {
        if (i >= wt_nWaves)
            break;
        vec2 r = vek_hash22(vec2(float(i), 7.0));
        float spread = i < 3 ? 0.175 : 0.95;
        float ang = base + (r.x * 2.0 - 1.0) * spread;
        vec2 d = vec2(cos(ang), sin(ang));
        float k = 6.28318530718 / lambda;
        float c = sqrt(9.81 / k);
        float a = steep / (2.0 * k) * (i < 3 ? 1.0 : 0.55);
        float q = clamp(k * a, 0.0, 0.9);
        float ph = k * (dot(d, xz) - c * t) + 6.28318530718 * r.y;
        float th = ph;
        th = ph + q * sin(th);
        th = ph + q * sin(th);
        th = ph + q * sin(th);
        float ct = cos(th);
        h += a * ct;
        g += -a * sin(th) * k / max(1.0 - q * ct, 0.1) * d;
        crest += q * max(ct, 0.0);
        lambda *= 0.74;
    }
    fold = smoothstep(0.35, 0.9, crest);
    return h;
}
float wt_height(vec2 xz, float t, float size, float steep, vec2 wind)
{
    vec2 g;
    float fold;
    return wt_waves(xz, t, size, steep, wind, g, fold);
}
vec2 wt_ripples(vec2 xz, float t, float scale)
{
    vec3 g1;
    nz_snoise3g(vec3(xz * scale, 0.6 * t), g1);
    vec2 tilt = 0.6 * g1.xy * scale;
    if (wt_ripple2)
    {
        vec3 g2;
        nz_snoise3g(vec3(xz * scale * 2.3 + vec2(3.1, 1.7), 0.9 * t), g2);
        tilt += 0.35 * g2.xy * scale * 2.3;
    }
    return tilt * 0.05;
}
float wt_bound(float size, float steep)
{
    float lambda = 18.0 * max(size, 0.001);
    float s = 0.0;
    for (int i = 0; i < WT_WAVES; ++i)
    {
        if (i >= wt_nWaves)
            break;
        float k = 6.28318530718 / lambda;
        s += steep / (2.0 * k) * (i < 3 ? 1.0 : 0.55);
        lambda *= 0.74;
    }
    return abs(s);
}
// Distance along the ray to the surface, -1 for a ray that never comes down to it.
float wt_trace(vec3 ro, vec3 rd, float t, float size, float steep, vec2 wind)
{
    float bound = wt_bound(size, steep);
    if (ro.y > bound && rd.y >= 0.0)
        return -1.0;
    float tTop = ro.y > bound ? (ro.y - bound) / -rd.y : 0.0;
    float tBottom = rd.y < 0.0 ? (ro.y + bound) / -rd.y : 3000.0;
    tBottom = min(tBottom, 3000.0);
    int steps = min(WT_TRACE, wt_nMarch);
    float tPrev = tTop;
    float tHit = -1.0;
    for (int i = 1; i <= WT_TRACE; ++i)
    {
        if (i > steps)
            break;
        float f = float(i) / float(steps);
        float tc = mix(tTop, tBottom, f * f);
        vec3 q = ro + rd * tc;
        if (q.y <= wt_height(q.xz, t, size, steep, wind))
        {
            tHit = tc;
            break;
        }
        tPrev = tc;
    }
    if (tHit < 0.0)
        return tBottom;
    float lo = tPrev;
    float hi = tHit;
    for (int i = 0; i < WT_STEPS; ++i)
    {
        if (i >= wt_nSteps)
            break;
        float mid = 0.5 * (lo + hi);
        vec3 q = ro + rd * mid;
        if (q.y <= wt_height(q.xz, t, size, steep, wind))
            hi = mid;
        else
            lo = mid;
    }
    return 0.5 * (lo + hi);
}
vec3 wt_sky(vec3 rd, vec3 sunDir, vec3 zenith, vec3 horizon, vec3 sunCol)
{
    vec3 s = normalize(sunDir);
    float up = max(rd.y, 0.0);
    vec3 col = mix(horizon, zenith, pow(up, 0.45));
    if (rd.y < 0.0)
        col = horizon * (0.6 + 0.4 * exp(8.0 * rd.y));
    float mu = max(dot(normalize(rd), s), 0.0);
    col += sunCol * 0.30 * pow(mu, 6.0) * (1.0 - up);
    col += sunCol * 0.5 * pow(mu, 180.0);
    col += sunCol * 3.0 * smoothstep(0.9994, 0.9997, mu);
    return min(col, vec3(4.0));
}
vec3 wt_skyEx(vec3 rd, vec3 sunDir, vec3 zenith, vec3 horizon, vec3 sunCol, float clouds, float dark, vec3 flashCol, float t)
{
    vec3 col = wt_sky(rd, sunDir, zenith, horizon, sunCol);
    col *= 1.0 - 0.8 * clamp(dark, 0.0, 1.0);
    if (rd.y > 0.01 && clouds > 0.0)
    {
        vec2 uv = rd.xz / rd.y * 0.6 + vec2(0.02 * t, 0.0);
        float c = clamp(nz_fbm2(uv, wt_cloudOct) * 0.9 + 0.55 * clamp(clouds, 0.0, 2.0) - 0.5, 0.0, 1.0);
        c *= smoothstep(0.01, 0.2, rd.y);
        float mu = max(dot(normalize(rd), normalize(sunDir)), 0.0);
        vec3 lit = mix(horizon * 1.1, sunCol * 1.3, pow(mu, 4.0)) * (1.0 - 0.7 * clamp(dark, 0.0, 1.0));
        col = mix(col, lit, c);
        col += flashCol * (0.3 + c);
    }
    else
        col += flashCol * 0.3;
    return min(col, vec3(4.0));
}
float wt_spray(vec3 ro, vec3 rd, float tHit, float t, float size, float steep, vec2 wind)
{
    float s = 0.0;
    float tEnd = tHit > 0.0 ? tHit : 200.0;
    for (int i = 0; i < WT_SPRAY; ++i)
    {
        float tc = tEnd * (float(i) + 0.5) / float(WT_SPRAY);
        vec3 q = ro + rd * tc;
        vec2 g;
        float fold;
        float h = wt_waves(q.xz, t, size, steep, wind, g, fold);
        float above = q.y - h;
        float mist = fold * exp(-max(above, 0.0) * 2.5 / max(size, 0.01)) * (0.5 + 0.5 * nz_snoise3(q * 1.7 + vec3(0.0, -0.8 * t, 0.0)));
        s += mist * step(0.0, above);
    }
    return clamp(s * 6.0 / max(float(WT_SPRAY), 1.0) * 0.35, 0.0, 1.0);
}
float wt_fresnel(float cosT)
{
    return 0.02 + 0.98 * pow(1.0 - clamp(cosT, 0.0, 1.0), 5.0);
}
// GGX (Trowbridge-Reitz) highlight of the sun.
float wt_glitter(vec3 n, vec3 v, vec3 l, float rough)
{
    float a = clamp(rough, 0.02, 0.3);
    float a2 = a * a;
    vec3 h = normalize(v + l);
    float nh = max(dot(n, h), 0.0);
    float d = nh * nh * (a2 - 1.0) + 1.0;
    float D = a2 / (3.14159265 * d * d);
    return min(D * max(dot(n, l), 0.0) * 0.25, 16.0);
}
// v points from the surface toward the eye.
vec3 wt_shade(vec3 p, vec3 n, vec3 v, vec3 sunDir, vec3 zenith, vec3 horizon, vec3 sunCol, vec3 deep, vec3 shallow, float height, float fold, float foam, float rough, float t)
{
    vec3 s = normalize(sunDir);
    vec3 r = reflect(-v, n);
    r.y = abs(r.y);
    vec3 sky = wt_sky(r, s, zenith, horizon, sunCol);
    float F = wt_fresnel(dot(n, v));
    vec3 body = deep * (0.35 + 0.65 * max(s.y, 0.0));
    float thin = clamp(height * 0.6 + 0.35, 0.0, 1.0);
    float toward = pow(clamp(dot(-v, s) * 0.5 + 0.5, 0.0, 1.0), 4.0);
    body += shallow * thin * (0.25 + toward) * max(s.y + 0.2, 0.0);
    vec3 col = mix(body, sky, F);
    col += sunCol * wt_glitter(n, v, s, rough);
    float foamy = clamp(foam * fold * (0.6 + 0.8 * nz_fbm2(p.xz * 0.7 + vec2(0.3 * t, 0.0), wt_foamOct)), 0.0, 1.0);
    col = mix(col, vec3(0.85) * (0.35 + 0.65 * max(s.y, 0.0)) + sky * 0.15, foamy);
    return min(col, vec3(4.0));
}
vec3 wt_shadeEx(vec3 p, vec3 n, vec3 v, vec3 sunDir, vec3 zenith, vec3 horizon, vec3 sunCol, vec3 deep, vec3 shallow, float height, float fold, float foam, float rough, float t, float clouds, float dark, vec3 flashCol, float glitter)
{
    vec3 s = normalize(sunDir);
    vec3 r = reflect(-v, n);
    r.y = abs(r.y);
    vec3 sky = wt_skyEx(r, s, zenith, horizon, sunCol, clouds, dark, flashCol, t);
    float F = wt_fresnel(dot(n, v));
    float light = 1.0 - 0.75 * clamp(dark, 0.0, 1.0);
    vec3 body = deep * (0.35 + 0.65 * max(s.y, 0.0)) * light + flashCol * 0.05;
    float thin = clamp(height * 0.6 + 0.35, 0.0, 1.0);
    float toward = pow(clamp(dot(-v, s) * 0.5 + 0.5, 0.0, 1.0), 4.0);
    body += shallow * thin * (0.25 + toward) * max(s.y + 0.2, 0.0) * light;
    vec3 col = mix(body, sky, F);
    col += sunCol * wt_glitter(n, v, s, rough) * max(glitter, 0.0) * light;
    float foamy = clamp(foam * fold * (0.6 + 0.8 * nz_fbm2(p.xz * 0.7 + vec2(0.3 * t, 0.0), wt_foamOct)), 0.0, 1.0);
    col = mix(col, (vec3(0.85) * (0.35 + 0.65 * max(s.y, 0.0)) + sky * 0.15) * light + flashCol * 0.2, foamy);
    return min(col, vec3(4.0));
}
// Bright lines where drifting cells meet, two layers.
float wt_caustics(vec2 xz, float t, float scale)
{
    vec2 c1 = nz_cellular2(xz * scale + vec2(0.31 * t, 0.17 * t));
    vec2 c2 = nz_cellular2(xz * scale * 1.7 + vec2(-0.23 * t, 0.29 * t) + 4.1);
    float e1 = exp(-8.0 * (c1.y - c1.x));
    float e2 = exp(-8.0 * (c2.y - c2.x));
    return 0.9 * e1 + 0.6 * e2;
}
