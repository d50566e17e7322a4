
// One program per pass, chosen by SOLAR_PASS: 0 the sky, 1 the Sun's wide glow, 2 the Sun's disc and streamers, 3
// a planet of the types in the bit mask SOLAR_TYPES, 5 the band's map (once, when the programs are made). A software rasteriser runs every branch of a program for every
// pixel, so each pass holds only its own surfaces and covers only the pixels it can change.
#define SOLAR_HAS(t) ((SOLAR_TYPES >> (t)) & 1)

in vec2 vUv;
#if SOLAR_PASS >= 1 && SOLAR_PASS <= 3
// the body's entries of the block and what follows from them alone, worked out once by the vertex stage
flat in vec4 vC, vI, vX;
flat in vec4 vE1, vE2; // the local frame of toLocal, with the cosine and sine of the spin
flat in vec4 vL; // the unit direction to the Sun, and the angular radius
flat in vec3 vLl; // the direction to the Sun in the local frame
#endif

// smoothstep that also takes falling edges (GLSL leaves edge0 >= edge1 undefined)
float sstep(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec2 mg2(uint h)
{
    return vec2(float(h & 65535u), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

float mnoise2(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    ivec2 c = ivec2(i) + 32768;
    uint x0 = uint(c.x) * 0x9e3779b9u, x1 = uint(c.x + 1) * 0x9e3779b9u;
    uint y0 = uint(c.y) * 0x85ebca6bu + 0x632be5abu, y1 = uint(c.y + 1) * 0x85ebca6bu + 0x632be5abu;
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n00 = dot(mg2(vek_hashu(x0 ^ y0)), f);
    float n10 = dot(mg2(vek_hashu(x1 ^ y0)), f - vec2(1.0, 0.0));
    float n01 = dot(mg2(vek_hashu(x0 ^ y1)), f - vec2(0.0, 1.0));
    float n11 = dot(mg2(vek_hashu(x1 ^ y1)), f - vec2(1.0, 1.0));
    return 1.4 * mix(mix(n00, n10, u.x), mix(n01, n11, u.x), u.y);
}

vec3 starLayer(vec3 d, float cells, float seed, float prob, float pixAng, float sigPx, float gain, vec3 tdir, float k)
{
    StarCell cell = starCell(d, cells, seed);
    int face = cell.face;
    vec2 id = cell.id;
    uint u0 = cell.hash;
    if (float(vek_hashu(u0 + 0x1b56c4e9u) >> 8u) / 16777216.0 > prob)
        return vec3(0.0);
    vec2 h;
    vec3 sd = starDirection(cell, cells, h);
    vec3 off = d - sd;
    float par = dot(off, tdir);
    vec3 perp = off - tdir * par;
    float r2 = (dot(perp, perp) + par * par / ((1.0 + k) * (1.0 + k))) / (pixAng * pixAng);
    if (r2 > 60.0 * sigPx * sigPx)
        return vec3(0.0);
    float hb = vek_hash12(id * 1.37 + vec2(float(face) * 17.0 + seed, seed));
    float b = gain * (0.15 + 0.85 * hb * hb * hb) / sqrt(1.0 + k);
    float tc = fract(hb * 7.31 + h.x);
    vec3 c = tc < 0.25 ? vec3(1.0, 0.72, 0.48) : (tc < 0.7 ? vec3(1.0, 0.95, 0.88) : vec3(0.72, 0.82, 1.0));
    c = mix(c, uCool.rgb * 4.0, 0.12);
    return c * b * exp(-0.5 * r2 / (sigPx * sigPx));
}

// The faint Milky Way band's own shape: glow times its fade at the zone's edge, with no colour. It depends on the
// direction alone, so pass 5 stores it once in a map of the sky cube's six faces that the sky reads.
float bandShape(vec3 rd)
{
    vec3 N = normalize(vec3(0.42, 0.85, -0.32));
    float b = dot(rd, N);
    float band = exp(-b * b / 0.045);
    if (band <= 0.06)
        return 0.0;
    vec3 core = normalize(cross(N, vec3(0.0, 0.0, 1.0)));
    float cl = dot(rd, core);
    float n = mfbm3(5.0 * rd, 3);
    float dust = b * b < 0.03 ? smoothstep(0.0, 0.45, mfbm3(8.0 * rd + 3.0, 2)) * exp(-b * b / 0.006) : 0.0;
    float glowB = band * (0.35 + 0.65 * smoothstep(-0.35, 0.5, n)) * (1.0 - 0.75 * dust)
                * (1.0 + 1.6 * smoothstep(0.3, 1.0, cl));
    return glowB * smoothstep(0.06, 0.1, band);
}

#if SOLAR_PASS == 0
uniform sampler2D uBandMap;

// the band's shape between the four nearest texels of its face in the map
float bandMapAt(vec3 d)
{
    vec3 a = abs(d);
    int face;
    vec2 uv;
    if (a.x >= a.y && a.x >= a.z)
    {
        face = d.x > 0.0 ? 0 : 1;
        uv = d.yz / a.x;
    }
    else if (a.y >= a.z)
    {
        face = d.y > 0.0 ? 2 : 3;
        uv = d.xz / a.y;
    }
    else
    {
        face = d.z > 0.0 ? 4 : 5;
        uv = d.xy / a.z;
    }
    vec2 t = (uv * 0.5 + 0.5) * float(SOLAR_BAND_FACE) - 0.5;
    vec2 i0 = floor(t);
    vec2 f = t - i0;
    ivec2 o = ivec2(face % 3, face / 3) * SOLAR_BAND_FACE;
    ivec2 p0 = clamp(ivec2(i0), ivec2(0), ivec2(SOLAR_BAND_FACE - 1));
    ivec2 p1 = clamp(ivec2(i0) + 1, ivec2(0), ivec2(SOLAR_BAND_FACE - 1));
    float v00 = texelFetch(uBandMap, o + p0, 0).r;
    float v10 = texelFetch(uBandMap, o + ivec2(p1.x, p0.y), 0).r;
    float v01 = texelFetch(uBandMap, o + ivec2(p0.x, p1.y), 0).r;
    float v11 = texelFetch(uBandMap, o + p1, 0).r;
    return mix(mix(v00, v10, f.x), mix(v01, v11, f.x), f.y);
}

vec3 background(vec3 rd, float pixAng)
{
    vec3 col = vek_Pal[0].rgb * 0.35;
    if (uB.y > 0.0)
    {
        vec3 N = normalize(vec3(0.42, 0.85, -0.32));
        vec3 core = normalize(cross(N, vec3(0.0, 0.0, 1.0)));
        float cl = dot(rd, core);
        vec3 mw = mix(uCool.rgb * 6.0 + 0.06, uWarm.rgb * 0.35 + vec3(0.07, 0.065, 0.06), smoothstep(0.2, 1.0, cl));
        col += mw * bandMapAt(rd) * 0.06 * uB.y;
    }
    float dens = uB.x;
    if (dens > 0.0)
    {
        vec3 f = uFwd.xyz;
        vec3 t = rd * dot(rd, f) - f;
        float tl = length(t);
        vec3 tdir = tl > 0.0001 ? t / tl : vec3(1.0, 0.0, 0.0);
        float k = uA.w * smoothstep(0.02, 0.4, tl);
        float g0 = 0.16 * smoothstep(4.0, 7.0, 2.0 / 140.0 / pixAng);
        if (g0 > 0.0)
            col += starLayer(rd, 140.0, 3.0, 0.22 * min(dens, 2.5), pixAng, 0.65, g0, tdir, k);
        col += starLayer(rd, 60.0, 11.0, 0.24 * min(dens, 2.5), pixAng, 0.7, 0.45, tdir, k);
        col += starLayer(rd, 22.0, 29.0, 0.30 * min(dens, 2.5), pixAng, 0.85, 1.6, tdir, k);
    }
    return col;
}
#endif

vec3 toLocal(vec3 v, vec3 ax, float spin)
{
    vec3 e1 = normalize(cross(ax, abs(ax.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0)));
    vec3 e2 = cross(e1, ax);
    vec3 l = vec3(dot(v, e1), dot(v, ax), dot(v, e2));
    float c = cos(spin), s = sin(spin);
    return vec3(c * l.x - s * l.z, l.y, s * l.x + c * l.z);
}

void crater(vec3 p, float scale, float seed, float fade, inout float h, inout vec3 grad)
{
    if (fade <= 0.0)
        return;
    vec3 g = p * scale;
    vec3 id = floor(g);
    vec3 hh = vek_hash33(id + seed);
    if (hh.x > 0.5)
        return;
    vec3 c = id + 0.3 + 0.4 * vek_hash33(id + seed + 7.0);
    float R = 0.10 + 0.16 * hh.y;
    vec3 dv = g - c;
    float dl = length(dv);
    float r = dl / R;
    if (r > 1.6)
        return;
    float x = (r - 1.0) / 0.25;
    float rim = 0.22 * exp(-x * x);
    float bowl = r < 1.0 ? 0.55 * (r * r - 1.0) : 0.0;
    float dh = (r < 1.0 ? 1.1 * r : 0.0) + rim * (-2.0 * x / 0.25);
    h += (bowl + rim) * fade;
    grad += dh * dv / max(dl * R, 0.00001) * fade;
}

float lambert(vec3 n, vec3 L)
{
    return clamp((dot(n, L) + 0.04) / 1.04, 0.0, 1.0);
}

float ringBand(float rho, float a, float b, float w)
{
    return smoothstep(a - w, a + w, rho) * (1.0 - smoothstep(b - w, b + w, rho));
}

float ringProfile(float rho, float aa)
{
    float w = max(aa, 0.006);
    float v = 0.22 * ringBand(rho, 1.24, 1.52, w) + 0.85 * ringBand(rho, 1.52, 1.95, w)
            + 0.10 * ringBand(rho, 1.95, 2.03, w) + 0.62 * ringBand(rho, 2.03, 2.27, w);
    v *= 1.0 - 0.75 * (1.0 - smoothstep(0.004, 0.004 + w, abs(rho - 2.215)));
    float ringlets = 0.82 + 0.10 * sin(83.0 * rho) + 0.08 * sin(211.0 * rho + 1.0);
    v *= mix(ringlets, 0.82, smoothstep(0.15, 0.6, 211.0 * aa));
    return clamp(v, 0.0, 1.0);
}

vec3 atmoCol(int type)
{
    if (type == 3) return vec3(0.25, 0.50, 1.00);
    if (type == 2) return vec3(0.80, 0.72, 0.45);
    if (type == 5) return vec3(0.60, 0.45, 0.35);
    if (type == 8) return vec3(0.45, 0.80, 0.85);
    if (type == 9) return vec3(0.30, 0.50, 1.00);
    return vec3(0.75, 0.68, 0.52);
}

vec3 surface(int type, vec3 p, vec3 Ll, vec3 Vl, float rpx, float clock, float ringSh, float glint)
{
    int oct = int(clamp(log2(max(rpx, 1.0)) - 1.0, 1.0, 5.0));
    float fadeHi = smoothstep(30.0, 120.0, rpx);
    vec3 sun = uSunCol.rgb;
    vec3 n = p;
#if SOLAR_HAS(1) || SOLAR_HAS(4)
    if (type == 1 || type == 4)
    {
        float h = 0.0;
        vec3 grad = vec3(0.0);
        crater(p, 4.0, 3.0, smoothstep(6.0, 20.0, rpx), h, grad);
        crater(p, 9.0, 17.0, smoothstep(14.0, 40.0, rpx), h, grad);
        crater(p, 21.0, 41.0, fadeHi, h, grad);
        n = normalize(p - 0.09 * (grad - p * dot(grad, p)));
        float tone = 0.5 + 0.18 * mfbm3(3.0 * p + 5.0, oct);
        vec3 albedo = (type == 1 ? vec3(0.30, 0.285, 0.27) : vec3(0.33, 0.32, 0.30)) * tone;
        if (type == 4)
            albedo *= 1.0 - 0.45 * smoothstep(0.05, 0.3, mfbm3(1.6 * p + 2.0, 3));
        albedo *= 1.0 + 0.6 * max(h, 0.0);
        return albedo * sun * lambert(n, Ll) * 1.7;
    }
#endif
#if SOLAR_HAS(2)
    if (type == 2)
    {
        float sw = mfbm3(vec3(1.5 * p.x, 4.0 * p.y + 1.2 * abs(p.x), 1.5 * p.z) + vec3(0.02 * clock, 0.0, 0.0), min(oct, 4));
        vec3 albedo = mix(vec3(0.80, 0.70, 0.46), vec3(0.92, 0.86, 0.66), 0.5 + 0.6 * sw);
        return albedo * sun * lambert(n, Ll) * 0.95;
    }
#endif
#if SOLAR_HAS(3)
    if (type == 3)
    {
        float cont = mfbm3(2.1 * p + vec3(3.1, 1.7, 0.4), oct) + 0.04;
        float aaL = 2.0 / max(rpx, 1.0);
        float land = smoothstep(-aaL, aaL + 0.02, cont);
        float lat = abs(p.y);
        float dry = smoothstep(0.2, 0.5, mnoise3(3.0 * p + 9.0) + 0.45 - 3.5 * abs(lat - 0.4));
        vec3 landCol = mix(vec3(0.04, 0.095, 0.03), vec3(0.22, 0.165, 0.09), 0.85 * dry);
        landCol = mix(landCol, vec3(0.13, 0.11, 0.07), 0.6 * smoothstep(0.15, 0.45, cont));
        vec3 sea = mix(vec3(0.004, 0.018, 0.075), vec3(0.01, 0.06, 0.13), smoothstep(-0.12, 0.0, cont));
        float ice = smoothstep(0.80, 0.86, lat + 0.06 * mnoise3(5.0 * p));
        vec3 albedo = mix(mix(sea, landCol, land), vec3(0.75, 0.80, 0.85), ice);
        vec3 q = p + 0.25 * vec3(mnoise3(1.8 * p + vec3(0.01 * clock, 0.0, 0.0)), mnoise3(1.8 * p + 4.0),
                                 mnoise3(1.8 * p + 8.0));
        float cl = smoothstep(0.08, 0.5, mfbm3(vec3(3.6 * q.x, 6.0 * q.y, 3.6 * q.z) + vec3(0.0, 0.0, 0.006 * clock), oct));
        float lam = lambert(n, Ll);
        vec3 c = albedo * sun * lam * 1.6;
        vec3 hv = normalize(Ll + Vl);
        float day = step(0.0, dot(n, Ll));
        c += sun * pow(max(dot(n, hv), 0.0), 140.0) * (1.0 - land) * (1.0 - ice) * 0.45 * day;
        c += sun * ice * pow(max(dot(n, hv), 0.0), 30.0) * 0.8 * glint;
        c = mix(c, vec3(0.86, 0.88, 0.92) * sun * lam * 1.7, 0.92 * cl);
        c += uWarm.rgb * 0.05 * smoothstep(0.55, 0.9, mnoise3(40.0 * p)) * smoothstep(0.1, 0.4, mnoise3(6.0 * p + 2.0))
           * land * (1.0 - ice) * (1.0 - cl) * sstep(0.05, -0.15, dot(n, Ll)) * fadeHi;
        return c;
    }
#endif
#if SOLAR_HAS(5)
    if (type == 5)
    {
        float h = 0.0;
        vec3 grad = vec3(0.0);
        crater(p, 6.0, 5.0, smoothstep(14.0, 40.0, rpx), h, grad);
        n = normalize(p - 0.05 * (grad - p * dot(grad, p)));
        vec3 albedo = mix(vec3(0.34, 0.14, 0.06), vec3(0.46, 0.25, 0.11), smoothstep(-0.3, 0.3, mnoise3(4.0 * p + 6.0)));
        albedo = mix(albedo, vec3(0.12, 0.065, 0.04), 0.85 * smoothstep(-0.05, 0.3, mfbm3(2.2 * p + 1.3, oct)));
        float cap = smoothstep(0.86, 0.9, p.y + 0.03 * mnoise3(8.0 * p));
        albedo = mix(albedo, vec3(0.85, 0.85, 0.86), cap);
        return albedo * sun * lambert(n, Ll) * 1.6 + sun * cap * pow(max(dot(n, normalize(Ll + Vl)), 0.0), 30.0) * 0.8 * glint;
    }
#endif
#if SOLAR_HAS(6) || SOLAR_HAS(7)
    if (type == 6 || type == 7)
    {
        float tb = mfbm3(vec3(2.0 * p.x, 9.0 * p.y, 2.0 * p.z) + vec3(0.015 * clock, 0.0, 0.0), min(oct, 5));
        float y = p.y + tb * (type == 6 ? 0.05 : 0.015);
        float bands = 0.5 + 0.28 * sin(23.0 * y) + 0.16 * sin(51.0 * y + 1.3) + 0.14 * sin(9.0 * y + 0.4);
        bands = mix(bands, 0.5, smoothstep(0.4, 1.5, 102.0 / max(rpx, 1.0)));
        vec3 albedo;
#if SOLAR_HAS(6)
        if (type == 6)
        {
            albedo = mix(vec3(0.30, 0.19, 0.11), vec3(0.86, 0.79, 0.66), smoothstep(0.15, 0.85, bands));
            albedo = mix(albedo, vec3(0.62, 0.42, 0.24), 0.35 * smoothstep(0.3, 0.7, mnoise3(vec3(3.0 * p.x, 30.0 * y, 3.0 * p.z))));
            float lon = atan(p.z, p.x);
            float dlon = mod(lon - 0.9 + 3.14159265, 6.2831853) - 3.14159265;
            vec2 e = vec2(dlon * sqrt(max(1.0 - p.y * p.y, 0.0)) / 0.20, (p.y + 0.36) / 0.10);
            float er = length(e);
            float swirl = 0.5 + 0.5 * sin(9.0 * er - 2.0 * atan(e.y, e.x) + 0.2 * clock);
            albedo = mix(albedo, mix(vec3(0.55, 0.27, 0.13), vec3(0.68, 0.40, 0.20), 0.6 * swirl), sstep(1.05, 0.85, er));
            albedo = mix(albedo, vec3(0.86, 0.80, 0.68), 0.6 * sstep(1.35, 1.12, er) * smoothstep(0.95, 1.12, er));
        }
        else
#endif
        {
            albedo = mix(vec3(0.62, 0.52, 0.34), vec3(0.86, 0.78, 0.58), 0.8 * bands + 0.1);
            albedo = mix(albedo, vec3(0.52, 0.58, 0.60), 0.5 * smoothstep(0.75, 0.95, abs(p.y)));
        }
        return albedo * sun * lambert(n, Ll) * (0.75 + 0.25 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.5 * (1.0 - 0.85 * ringSh);
    }
#endif
#if SOLAR_HAS(8)
    if (type == 8)
    {
        float y = p.y + 0.02 * mnoise3(3.0 * p + 0.01 * clock);
        vec3 albedo = vec3(0.50, 0.74, 0.78) * (0.92 + 0.06 * sin(18.0 * y));
        return albedo * sun * lambert(n, Ll) * (0.7 + 0.3 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.4;
    }
#endif
#if ! SOLAR_HAS(9)
    return vec3(0.0);
#else
    float y = p.y + 0.03 * mfbm3(3.0 * p + vec3(0.02 * clock, 0.0, 0.0), min(oct, 4));
    vec3 albedo = vec3(0.10, 0.22, 0.62) * (0.9 + 0.12 * sin(14.0 * y));
    albedo *= 1.0 - 0.45 * sstep(1.0, 0.6, length(vec2((atan(p.z, p.x) - 2.0) / 0.35, (p.y + 0.3) / 0.12)));
    albedo = mix(albedo, vec3(0.80, 0.86, 0.95),
                 0.5 * smoothstep(0.35, 0.7, mnoise3(vec3(2.0 * p.x, 18.0 * p.y, 2.0 * p.z) + 3.0)) * smoothstep(0.1, 0.5, abs(p.y)));
    return albedo * sun * lambert(n, Ll) * (0.7 + 0.3 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.5;
#endif
}

#if SOLAR_PASS >= 1 && SOLAR_PASS <= 3
// A body changes the colour behind it as col * keep + add: the pass draws add with the alpha 1 - keep, blended
// premultiplied, so the passes in draw order give what one pass over all bodies would.
struct BodyView
{
    vec3 c;
    float R;
    int type;
    float atmo;
    vec3 axis;
    float dist, tca, d;
};

// toLocal in the body's own frame
vec3 toBody(vec3 v)
{
    vec3 l = vec3(dot(v, vE1.xyz), dot(v, vX.xyz), dot(v, vE2.xyz));
    float c = vE1.w, s = vE2.w;
    return vec3(c * l.x - s * l.z, l.y, s * l.x + c * l.z);
}

BodyView bodyView(vec3 rd)
{
    BodyView b;
    b.c = vC.xyz;
    b.R = vC.w;
    b.type = int(vI.x + 0.5);
    b.atmo = vI.z;
    b.axis = vX.xyz;
    b.dist = length(b.c);
    b.tca = dot(b.c, rd);
    b.d = length(b.c - rd * b.tca);
    return b;
}
#endif

#if SOLAR_PASS == 1
// the part of the Sun's corona that reaches over the whole sky
void sunWide(BodyView b, vec3 rd, float pixAng, inout float keep, inout vec3 add)
{
    float angR = vL.w;
    float ang = atan(b.d, b.tca);
    float x = ang / max(angR, 0.0001);
    float br = 1.0 + 0.35 * uA.y;
    if (x > 1.0)
    {
        float wide = 0.025 / (1.0 + 0.08 * (x - 1.0) * (x - 1.0));
        add += uSunCol.rgb * (0.10 * exp(-0.9 * (x - 1.0)) * br + wide) * uB.z;
    }
}
#endif

#if SOLAR_PASS == 2
// the streamers within 4 radii and the disc
void sunNear(BodyView b, vec3 rd, float pixAng, inout float keep, inout vec3 add)
{
    vec3 c = b.c;
    float R = b.R;
    vec3 axis = b.axis;
    float tca = b.tca, d = b.d;
    float angR = vL.w;
    float ang = atan(d, tca);
    float edgePx = (ang - angR) / pixAng;
    float rpx = angR / pixAng;
    float clock = uB.w;
    float x = ang / max(angR, 0.0001);
    vec3 sc = uSunCol.rgb;
    float br = 1.0 + 0.35 * uA.y;
    if (x > 1.0 && x <= 4.0)
    {
        vec3 cn = normalize(c);
        vec3 lv = normalize(rd - cn * dot(rd, cn));
        float pa = atan(dot(lv, cross(axis, cn)), dot(lv, axis));
        float streamers = 0.6 + 0.4 * mnoise2(vec2(3.0 * pa, 0.05 * clock)) + 0.25 * mnoise2(vec2(9.0 * pa, 4.0 + 0.08 * clock));
        add += sc * (0.55 * exp(-5.0 * (x - 1.0)) * streamers * br) * uB.z;
    }
    float cov = clamp(0.5 - edgePx, 0.0, 1.0);
    if (cov > 0.0)
    {
        float mu = sqrt(max(1.0 - min(x, 1.0) * min(x, 1.0), 0.0));
        vec3 hp = normalize(rd * (tca - sqrt(max(R * R - d * d, 0.0))) - c);
        vec3 lp = toBody(hp);
        float gran = 0.92 + 0.08 * mnoise3(40.0 * lp) * smoothstep(40.0, 120.0, rpx) + 0.06 * mnoise3(6.0 * lp + 0.03 * clock);
        vec3 disc = sc * mix(vec3(1.0, 0.75, 0.5), vec3(1.0), 0.4 + 0.6 * mu) * (0.35 + 0.65 * pow(mu, 0.6)) * gran * 7.0;
        keep *= 1.0 - cov;
        add = mix(add, disc, cov);
    }
}
#endif

#if SOLAR_PASS == 3
void planet(BodyView b, vec3 rd, float pixAng, inout float keep, inout vec3 add)
{
    vec3 c = b.c;
    float R = b.R;
    int type = b.type;
    float atmo = b.atmo;
    vec3 axis = b.axis;
    float dist = b.dist, tca = b.tca, d = b.d;
    float reach = type == 7 ? 2.4 : (type == 8 ? 2.1 : (atmo > 0.0 ? 1.6 : 1.0));
    if (d > max(R * reach, R + 2.0 * dist * pixAng))
        return;
    float angR = vL.w;
    float ang = atan(d, tca);
    float edgePx = (ang - angR) / pixAng;
    float rpx = angR / pixAng;
    vec3 L = vL.xyz;
    float clock = uB.w;

    float tHit = tca - sqrt(max(R * R - d * d, 0.0));
    float ringA = 0.0;
    vec3 ringC = vec3(0.0);
    bool ringBehind = false;
#if SOLAR_HAS(7) || SOLAR_HAS(8)
    if (type == 7 || type == 8)
    {
        float den = dot(rd, axis);
        float tr = abs(den) > 0.00001 ? dot(c, axis) / den : -1.0;
        if (tr > 0.0)
        {
            vec3 rp = rd * tr - c;
            float rho = length(rp) / R;
            float aa = pixAng * tr / (R * max(abs(den), 0.04));
            float edgeOn = sstep(0.35, 0.08, aa);
            aa = min(aa, 0.05);
            if (type == 7)
                ringA = ringProfile(rho, aa) * edgeOn;
            else
            {
                float w = max(aa, 0.01);
                ringA = 0.12 * exp(-(rho - 1.95) * (rho - 1.95) / (w * w)) * edgeOn * 0.01 / w;
            }
            if (ringA > 0.001)
            {
                float b = dot(rp, L);
                float sh = b < 0.0 ? smoothstep(-0.03, 0.03, (b * b - (dot(rp, rp) - R * R)) / (R * R)) : 0.0;
                float lit = abs(dot(axis, L));
                float side = dot(axis, L) * dot(axis, -rd) > 0.0 ? 1.0 : 0.35;
                vec3 albedo = type == 7 ? mix(vec3(0.70, 0.60, 0.44), vec3(0.86, 0.80, 0.66), smoothstep(1.5, 2.2, rho))
                                        : vec3(0.6, 0.7, 0.75);
                ringC = albedo * uSunCol.rgb * (0.15 + 1.4 * lit) * side * (1.0 - 0.92 * sh);
                ringC += uSunCol.rgb * pow(vek_hash12(vec2(320.0 * rho, 700.0 * atan(rp.z, rp.x)) + floor(4.0 * clock) * 17.0), 40.0)
                       * uA.z * 3.0 * (1.0 - sh) * smoothstep(0.4, 1.0, 1.0 / max(320.0 * aa, 0.001));
            }
            ringBehind = tr > tHit || edgePx > 0.5;
        }
    }
#endif
    if (ringA > 0.001 && ringBehind)
    {
        keep *= 1.0 - ringA;
        add = mix(add, ringC, ringA);
    }

    float cov = clamp(0.5 - edgePx, 0.0, 1.0);
    float energy = 1.0;
    if (rpx < 0.8)
    {
        // a distant planet stays a point whose light follows its true size
        cov = clamp(0.5 - (ang - 0.8 * pixAng) / pixAng, 0.0, 1.0);
        energy = min(4.0 * rpx * rpx / 0.64, 1.0);
    }
    if (cov > 0.0)
    {
        vec3 hp = d < R ? rd * tHit - c : rd * tca - c;
        vec3 V = -rd;
        vec3 nw = normalize(hp);
        // a point has no resolved surface: shade it by the halfway normal, so its light does not depend on
        // whether a ray happens to hit the true disc (which would flicker as the planet drifts)
        if (rpx < 0.8)
            nw = dot(V + L, V + L) > 1e-6 ? normalize(V + L) : V;
        float rsh = 0.0;
#if SOLAR_HAS(7)
        if (type == 7)
        {
            float den2 = dot(L, axis);
            float t2 = abs(den2) > 0.0001 ? -dot(hp, axis) / den2 : -1.0;
            if (t2 > 0.0)
                rsh = ringProfile(length(hp + L * t2) / R, 0.01);
        }
#endif
        vec3 sc = surface(type, toBody(nw), vLl, toBody(V), rpx, clock, rsh, uA.z);
        float mu = clamp(dot(nw, V), 0.0, 1.0);
        sc += atmoCol(type) * atmo * (1.0 - mu) * (1.0 - mu) * (1.0 - mu) * smoothstep(-0.3, 0.4, dot(nw, L)) * 0.5 * (1.0 + 0.6 * uA.y);
        keep *= 1.0 - cov;
        add = mix(add, sc * energy, cov);
    }
    if (atmo > 0.0 && tca > 0.0 && edgePx > -1.0 && rpx > 2.0)
    {
        vec3 rimN = normalize(rd * tca - c);
        float hgt = max(ang - angR, 0.0) * dist / (R * (type == 3 ? 0.035 : 0.05));
        float halo = exp(-1.5 * hgt) * smoothstep(-0.35, 0.35, dot(rimN, L));
        add += atmoCol(type) * atmo * halo * 0.35 * (1.0 + 0.6 * uA.y) * uSunCol.rgb;
    }
    if (ringA > 0.001 && ! ringBehind)
    {
        keep *= 1.0 - ringA;
        add = mix(add, ringC, ringA);
    }
}
#endif

void main()
{
#if SOLAR_PASS == 5
    // texel (x, y) of the 3 x 2 faces: the direction through its centre
    ivec2 xy = ivec2(gl_FragCoord.xy);
    int face = xy.x / SOLAR_BAND_FACE + 3 * (xy.y / SOLAR_BAND_FACE);
    vec2 uv = (vec2(xy % SOLAR_BAND_FACE) + 0.5) / float(SOLAR_BAND_FACE) * 2.0 - 1.0;
    float sg = (face & 1) == 0 ? 1.0 : -1.0;
    vec3 d = face < 2 ? vec3(sg, uv.x, uv.y) : (face < 4 ? vec3(uv.x, sg, uv.y) : vec3(uv.x, uv.y, sg));
    vek_FragColor = vec4(bandShape(normalize(d)), 0.0, 0.0, 1.0);
#else
    vec2 s = vek_scenePos(vUv, PFIT);
    float focal = uRight.w;
    vec3 rd = normalize(uRight.xyz * s.x + uUp.xyz * s.y + uFwd.xyz * focal);
    float pixAng = 2.0 * vek_Res.w / PPU / focal;
#if SOLAR_PASS == 0
    vek_FragColor = vec4(background(rd, pixAng) * uA.x * vek_Misc.x, 1.0);
#else
    float keep = 1.0;
    vec3 add = vec3(0.0);
#if SOLAR_PASS == 1
    sunWide(bodyView(rd), rd, pixAng, keep, add);
#elif SOLAR_PASS == 2
    sunNear(bodyView(rd), rd, pixAng, keep, add);
#else
    planet(bodyView(rd), rd, pixAng, keep, add);
#endif
    vek_FragColor = vec4(add * uA.x * vek_Misc.x, 1.0 - keep);
#endif
#endif
}
