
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

in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uRight;
    vec4 uUp;
    vec4 uFwd;
    vec4 uA;
    vec4 uB;
    vec4 uSunCol;
    vec4 uCool;
    vec4 uWarm;
    vec4 uSunPos;
    vec4 uBody[10];
    vec4 uInfo[10];
    vec4 uAxis[10];
};

const float PFIT = 0.8;
#define PPU vek_portraitUnit(PFIT)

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

vec3 background(vec3 rd, float pixAng)
{
    vec3 col = vek_Pal[0].rgb * 0.35;
    vec3 N = normalize(vec3(0.42, 0.85, -0.32));
    float b = dot(rd, N);
    float band = exp(-b * b / 0.045);
    if (band > 0.06 && uB.y > 0.0)
    {
        vec3 core = normalize(cross(N, vec3(0.0, 0.0, 1.0)));
        float cl = dot(rd, core);
        float n = mfbm3(5.0 * rd, 3);
        float dust = b * b < 0.03 ? smoothstep(0.0, 0.45, mfbm3(8.0 * rd + 3.0, 2)) * exp(-b * b / 0.006) : 0.0;
        float glowB = band * (0.35 + 0.65 * smoothstep(-0.35, 0.5, n)) * (1.0 - 0.75 * dust)
                    * (1.0 + 1.6 * smoothstep(0.3, 1.0, cl));
        vec3 mw = mix(uCool.rgb * 6.0 + 0.06, uWarm.rgb * 0.35 + vec3(0.07, 0.065, 0.06), smoothstep(0.2, 1.0, cl));
        col += mw * glowB * 0.06 * uB.y * smoothstep(0.06, 0.1, band);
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
    if (type == 2)
    {
        float sw = mfbm3(vec3(1.5 * p.x, 4.0 * p.y + 1.2 * abs(p.x), 1.5 * p.z) + vec3(0.02 * clock, 0.0, 0.0), min(oct, 4));
        vec3 albedo = mix(vec3(0.80, 0.70, 0.46), vec3(0.92, 0.86, 0.66), 0.5 + 0.6 * sw);
        return albedo * sun * lambert(n, Ll) * 0.95;
    }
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
    if (type == 6 || type == 7)
    {
        float tb = mfbm3(vec3(2.0 * p.x, 9.0 * p.y, 2.0 * p.z) + vec3(0.015 * clock, 0.0, 0.0), min(oct, 5));
        float y = p.y + tb * (type == 6 ? 0.05 : 0.015);
        float bands = 0.5 + 0.28 * sin(23.0 * y) + 0.16 * sin(51.0 * y + 1.3) + 0.14 * sin(9.0 * y + 0.4);
        bands = mix(bands, 0.5, smoothstep(0.4, 1.5, 102.0 / max(rpx, 1.0)));
        vec3 albedo;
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
        {
            albedo = mix(vec3(0.62, 0.52, 0.34), vec3(0.86, 0.78, 0.58), 0.8 * bands + 0.1);
            albedo = mix(albedo, vec3(0.52, 0.58, 0.60), 0.5 * smoothstep(0.75, 0.95, abs(p.y)));
        }
        return albedo * sun * lambert(n, Ll) * (0.75 + 0.25 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.5 * (1.0 - 0.85 * ringSh);
    }
    if (type == 8)
    {
        float y = p.y + 0.02 * mnoise3(3.0 * p + 0.01 * clock);
        vec3 albedo = vec3(0.50, 0.74, 0.78) * (0.92 + 0.06 * sin(18.0 * y));
        return albedo * sun * lambert(n, Ll) * (0.7 + 0.3 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.4;
    }
    float y = p.y + 0.03 * mfbm3(3.0 * p + vec3(0.02 * clock, 0.0, 0.0), min(oct, 4));
    vec3 albedo = vec3(0.10, 0.22, 0.62) * (0.9 + 0.12 * sin(14.0 * y));
    albedo *= 1.0 - 0.45 * sstep(1.0, 0.6, length(vec2((atan(p.z, p.x) - 2.0) / 0.35, (p.y + 0.3) / 0.12)));
    albedo = mix(albedo, vec3(0.80, 0.86, 0.95),
                 0.5 * smoothstep(0.35, 0.7, mnoise3(vec3(2.0 * p.x, 18.0 * p.y, 2.0 * p.z) + 3.0)) * smoothstep(0.1, 0.5, abs(p.y)));
    return albedo * sun * lambert(n, Ll) * (0.7 + 0.3 * clamp(dot(n, Vl), 0.0, 1.0)) * 1.5;
}

void body(int i, vec3 rd, float pixAng, inout vec3 col)
{
    vec3 c = uBody[i].xyz;
    float R = uBody[i].w;
    int type = int(uInfo[i].x + 0.5);
    float atmo = uInfo[i].z;
    vec3 axis = uAxis[i].xyz;
    float dist = length(c);
    float tca = dot(c, rd);
    float d = length(c - rd * tca);
    if (type != 0)
    {
        float reach = type == 7 ? 2.4 : (type == 8 ? 2.1 : (atmo > 0.0 ? 1.6 : 1.0));
        if (d > max(R * reach, R + 2.0 * dist * pixAng))
            return;
    }
    float angR = asin(min(R / dist, 0.9999));
    float ang = atan(d, tca);
    float edgePx = (ang - angR) / pixAng;
    float rpx = angR / pixAng;
    vec3 L = type == 0 ? vec3(0.0, 1.0, 0.0) : normalize(uSunPos.xyz - c);
    float clock = uB.w;

    if (type == 0)
    {
        float x = ang / max(angR, 0.0001);
        vec3 sc = uSunCol.rgb;
        float br = 1.0 + 0.35 * uA.y;
        if (x > 1.0)
        {
            float streamers = 0.0;
            if (x <= 4.0)
            {
                vec3 cn = normalize(c);
                vec3 lv = normalize(rd - cn * dot(rd, cn));
                float pa = atan(dot(lv, cross(axis, cn)), dot(lv, axis));
                streamers = 0.6 + 0.4 * mnoise2(vec2(3.0 * pa, 0.05 * clock)) + 0.25 * mnoise2(vec2(9.0 * pa, 4.0 + 0.08 * clock));
            }
            float corona = (0.55 * exp(-5.0 * (x - 1.0)) * streamers + 0.10 * exp(-0.9 * (x - 1.0))) * br;
            float wide = 0.025 / (1.0 + 0.08 * (x - 1.0) * (x - 1.0));
            col += sc * (corona + wide) * uB.z;
        }
        float cov = clamp(0.5 - edgePx, 0.0, 1.0);
        if (cov > 0.0)
        {
            float mu = sqrt(max(1.0 - min(x, 1.0) * min(x, 1.0), 0.0));
            vec3 hp = normalize(rd * (tca - sqrt(max(R * R - d * d, 0.0))) - c);
            vec3 lp = toLocal(hp, axis, uInfo[i].y);
            float gran = 0.92 + 0.08 * mnoise3(40.0 * lp) * smoothstep(40.0, 120.0, rpx) + 0.06 * mnoise3(6.0 * lp + 0.03 * clock);
            vec3 disc = sc * mix(vec3(1.0, 0.75, 0.5), vec3(1.0), 0.4 + 0.6 * mu) * (0.35 + 0.65 * pow(mu, 0.6)) * gran * 7.0;
            col = mix(col, disc, cov);
        }
        return;
    }

    float tHit = tca - sqrt(max(R * R - d * d, 0.0));
    float ringA = 0.0;
    vec3 ringC = vec3(0.0);
    bool ringBehind = false;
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
    if (ringA > 0.001 && ringBehind)
        col = mix(col, ringC, ringA);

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
        float spin = uInfo[i].y;
        float rsh = 0.0;
        if (type == 7)
        {
            float den2 = dot(L, axis);
            float t2 = abs(den2) > 0.0001 ? -dot(hp, axis) / den2 : -1.0;
            if (t2 > 0.0)
                rsh = ringProfile(length(hp + L * t2) / R, 0.01);
        }
        vec3 sc = surface(type, toLocal(nw, axis, spin), toLocal(L, axis, spin), toLocal(V, axis, spin), rpx, clock, rsh, uA.z);
        float mu = clamp(dot(nw, V), 0.0, 1.0);
        sc += atmoCol(type) * atmo * (1.0 - mu) * (1.0 - mu) * (1.0 - mu) * smoothstep(-0.3, 0.4, dot(nw, L)) * 0.5 * (1.0 + 0.6 * uA.y);
        col = mix(col, sc * energy, cov);
    }
    if (atmo > 0.0 && tca > 0.0 && edgePx > -1.0 && rpx > 2.0)
    {
        vec3 rimN = normalize(rd * tca - c);
        float hgt = max(ang - angR, 0.0) * dist / (R * (type == 3 ? 0.035 : 0.05));
        float halo = exp(-1.5 * hgt) * smoothstep(-0.35, 0.35, dot(rimN, L));
        col += atmoCol(type) * atmo * halo * 0.35 * (1.0 + 0.6 * uA.y) * uSunCol.rgb;
    }
    if (ringA > 0.001 && ! ringBehind)
        col = mix(col, ringC, ringA);
}

void main()
{
    vec2 s = vek_scenePos(vUv, PFIT);
    float focal = uRight.w;
    vec3 rd = normalize(uRight.xyz * s.x + uUp.xyz * s.y + uFwd.xyz * focal);
    float pixAng = 2.0 * vek_Res.w / PPU / focal;
    vec3 col = background(rd, pixAng);
    int n = int(uFwd.w + 0.5);
    for (int i = 0; i < 10; ++i)
    {
        if (i >= n)
            break;
        body(i, rd, pixAng, col);
    }
    vek_FragColor = vec4(col * uA.x * vek_Misc.x, 1.0);
}
