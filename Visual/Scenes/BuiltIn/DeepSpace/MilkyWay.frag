// MW_PART is the part of the frame this program draws (MilkyWay.vert): 0 everything, 1 the band without the
// ground's silhouette, 2 the silhouette without the band, 3 neither, 4 solid ground
// MW_LEAN leaves out the meteors and the finest stars, for frames without a meteor too small for those stars
#ifndef MW_PART
#define MW_PART 0
#endif
#ifndef MW_LEAN
#define MW_LEAN 0
#endif
in vec2 vUv;

const float PFIT = 1.0;
const float TALL_YAW = 0.75;
const float TALL_ZOOM = 0.85;
#define PPU vek_portraitUnit(PFIT)

vec3 gE;
vec3 gN;
float gPH;
float gPV;

vec3 dir(float az, float el)
{
    return vec3(sin(az) * cos(el), sin(el), -cos(az) * cos(el));
}

float silhouette(float az, float pix, int type)
{
    // the mountains and the hills each take three noises: only the kind shown is worked
    bool peaks = type == 2;
    float n1 = vek_noise2(peaks ? vec2(1.6 * az, 0.5) : vec2(2.2 * az, 0.5));
    float n2 = vek_noise2(peaks ? vec2(4.1 * az, 3.5) : vec2(7.0 * az, 2.5));
    float n3 = vek_noise2(peaks ? vec2(40.0 * az, 1.0) : vec2(31.0 * az, 4.5));
    if (peaks)
    {
        float r1 = 1.0 - abs(n1);
        float r2 = 1.0 - abs(n2);
        return 0.02 + 0.13 * r1 * r1 + 0.035 * r2 * r2 + 0.004 * n3;
    }
    float hills = 0.03 + 0.07 * (0.5 + 0.5 * n1) + 0.012 * n2 + 0.003 * n3;
    return type == 1 ? 0.6 * hills : hills;
}

vec3 starLayer(vec3 d, float cells, float seed, float prob, float pixAng, float sigPx, float gain, float flareOn)
{
    StarCell cell = starCell(d, cells, seed);
    int face = cell.face;
    vec2 id = cell.id;
    uint u0 = cell.hash;
    float hz = float(vek_hashu(u0 + 0x1b56c4e9u) >> 8u) / 16777216.0;
    float present = smoothstep(hz - 0.04, hz, prob);
    if (present <= 0.0)
        return vec3(0.0);
    vec2 h;
    vec3 sd = starDirection(cell, cells, h);
    vec3 off = d - sd;
    float ex = dot(off, gE) / gPH;
    float ny = dot(off, gN) / gPV;
    float r2 = ex * ex + ny * ny;
    if (gain <= 2.0 && flareOn <= 0.0 && r2 > 49.0 * sigPx * sigPx)
        return vec3(0.0);
    float hb = vek_hash12(id * 1.37 + vec2(float(face) * 17.0 + seed, seed));
    float b = gain * (0.12 + 0.88 * hb * hb * hb) * present;
    float tc = fract(hb * 7.31 + h.x);
    vec3 c = tc < 0.22 ? vec3(1.0, 0.70, 0.45)
           : (tc < 0.45 ? vec3(1.0, 0.88, 0.72) : (tc < 0.75 ? vec3(0.96, 0.96, 1.0) : vec3(0.68, 0.78, 1.0)));
    c = mix(c, uCool.rgb * 5.0, 0.1);
    float sigma = sigPx;
    if (flareOn > 0.0)
    {
        float fl = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            float age = vek_OnsetAge[k];
            if (age <= 1.2)
            {
                float pick = vek_hash12(0.731 * id + vec2(floor(uFl.x) - float(k) + seed, float(face)));
                fl += step(pick, 0.2) * exp(-4.5 * age);
            }
        }
        float pb = vek_hash12(0.517 * id + vec2(floor(uFl.y) + 3.0 * seed, float(face) + 9.0));
        fl += step(pb, 0.12) * uFl.z;
        float sc = 1.0 + 0.5 * uB.w * sin(vek_Time.x * (9.0 + 11.0 * h.y) + 40.0 * hb);
        float boost = uA.w * fl * flareOn;
        b *= sc * (1.0 + 2.5 * boost);
        sigma = sigPx * (1.0 + 0.35 * min(boost, 2.0));
    }
    float e = exp(-0.5 * r2 / (sigma * sigma));
    if (gain > 2.0)
        e += 0.04 * exp(-0.5 * r2 / (16.0 * sigma * sigma));
    return c * b * e;
}

void main()
{
    vec2 s = vek_scenePos(vUv, PFIT);
    float zk = 1.0;
    float tl = vek_tall();
    float az = uRight.x + s.x * uRight.z;
    float el = uRight.y + s.y * uRight.w;
    if (tl > 0.0)
    {
        zk = mix(1.0, TALL_ZOOM, tl);
        az = uRight.x + TALL_YAW * tl + s.x * uRight.z * zk;
        el = uRight.y + s.y * uRight.w * zk;
    }
    vec3 rd = dir(az, el);
    vec3 east = vec3(cos(az), 0.0, sin(az));
    vec3 north = vec3(-sin(az) * sin(el), cos(el), cos(az) * sin(el));
    gPV = 2.0 * vek_Res.w / PPU * uRight.w * zk;
    gPH = 2.0 * vek_Res.w / PPU * uRight.z * zk * max(cos(el), 0.05);
    float pixAng = gPV;
    int type = int(uS0.w + 0.5);

#if MW_PART == 4
    float ground = 1.0;
#else
    float ground = 0.0;
#endif
#if MW_PART == 0 || MW_PART == 2
    if (el < 0.3)
    {
        float hz = silhouette(az, pixAng, type);
        ground = smoothstep(-pixAng, pixAng, hz - el);
        if (type == 1)
        {
            const float cw = 0.034;
            float ci = floor(az / cw);
            bool near = fract(az / cw) < 0.5;
            for (int k = 0; k < 2; ++k)
            {
                float cell = near ? ci + float(k) - 1.0 : ci + float(k);
                vec2 hh = vek_hash22(vec2(cell, 7.0));
                if (hh.x > 0.88)
                    continue;
                float cx = (cell + 0.5 + 0.3 * (hh.y - 0.5)) * cw;
                float th = 0.03 + 0.05 * hh.y * hh.y + 0.02 * vek_hash12(vec2(cell, 3.0));
                float y = (el - (hz - 0.004)) / th;
                if (y > 0.0 && y < 1.0)
                {
                    float tier = 0.7 + 0.3 * fract(6.0 * y);
                    float w = 0.62 * cw * (1.0 - y) * tier + (y <= 0.97 ? 0.002 : 0.0);
                    ground = max(ground, smoothstep(-pixAng, pixAng, w - abs(az - cx)));
                }
            }
        }
    }
#endif
    vec3 gcol = vek_Pal[0].rgb * 0.25 + vec3(0.004, 0.006, 0.004) * exp(-max(-el, 0.0) / 0.05);
    if (ground > 0.999)
    {
        vek_FragColor = vec4(gcol * uA.x * vek_Misc.x, 1.0);
        return;
    }

    vec3 q = vec3(dot(uS0.xyz, rd), dot(uS1.xyz, rd), dot(uS2.xyz, rd));
    gE = vec3(dot(uS0.xyz, east), dot(uS1.xyz, east), dot(uS2.xyz, east));
    gN = vec3(dot(uS0.xyz, north), dot(uS1.xyz, north), dot(uS2.xyz, north));
    float up = max(el, 0.0);

    vec3 col = vek_Pal[0].rgb * 0.5 + uCool.rgb * 0.25 * (1.0 - smoothstep(0.0, 1.2, up));
    col += mix(vec3(0.05, 0.085, 0.035), uWarm.rgb * 0.08, 0.35) * 0.35 * exp(-up / 0.12);
    col += uWarm.rgb * 0.035 * exp(-up / 0.07) * exp(-(az + 0.6) * (az + 0.6) / 0.35);
    float ext = smoothstep(-0.01, 0.3, el);

    vec3 E2 = cross(uN.xyz, uCore.xyz);
    float b = dot(q, uN.xyz);
    float l = atan(dot(q, E2), dot(q, uCore.xyz));
    float growth = uA.y;
    float w = 0.085 + 0.03 * vek_noise2(vec2(2.0 * l, 1.3)) + 0.05 * exp(-l * l / 0.4);
    float band = exp(-b * b / (w * w));
    float bulge = exp(-l * l / 0.14 - b * b / 0.018);
    float warm = clamp(1.8 * bulge + 0.1 * exp(-l * l / 0.8), 0.0, 1.0);
    vec3 mwCol = mix(uCool.rgb * 5.0 + vec3(0.30, 0.33, 0.38), uWarm.rgb * 0.75 + vec3(0.32, 0.27, 0.20), warm);
    float mwLum = 0.0;
#if MW_PART <= 1
    if (band + bulge > 0.06)
    {
        int oct = int(clamp(2.5 + 1.5 * vek_Misc.z, 3.0, 5.0));
        vec3 gq = vec3(3.0 * cos(l), 3.0 * sin(l), 9.0 * b);
        int octN = band < 0.3 && bulge < 0.03 ? oct - 2 : oct - 1;
        float n = 0.6 * mfbm3(6.0 * q + 2.0, octN) + 0.6 * mfbm3(2.0 * gq + 4.0, octN);
        float clouds = smoothstep(-0.25, 0.6, n);
        clouds = clouds * clouds * (3.0 - 2.0 * clouds);
        clouds = mix(0.55, clouds, 0.55 + 0.45 * growth);
        float fine = mfbm3(16.0 * q + 5.0, 2);
        float blane = 0.025 * sin(2.3 * l + 0.5) - 0.01;
        float rm = exp(-(b - blane) * (b - blane) / 0.0022);
        float rift = rm > 0.001
                   ? smoothstep(-0.08, 0.3, mfbm3(vec3(2.4 * gq.x, 2.4 * gq.y, 3.0 * gq.z) + vec3(3.0, 1.0, 7.0), oct - 1)
                                               + 0.25 * mfbm3(14.0 * q, 3)) * rm
                   : 0.0;
        float patches = band > 0.02
                      ? 0.5 * smoothstep(0.15, 0.5, mfbm3(vec3(2.5 * gq.x, 2.5 * gq.y, 1.5 * gq.z) + 9.0, 3))
                      : 0.0;
        float absorb = 1.0 - clamp(uB.y * (0.85 * rift + patches * band), 0.0, 0.94);
        mwLum = (band * (0.15 + 0.85 * clouds) * (0.75 + (0.35 + 0.35 * growth) * fine)
                 + bulge * (0.7 + 0.6 * clouds) * (2.0 + 2.0 * uA.z)) * absorb;
        mwCol = mix(mwCol, mwCol * vec3(1.05, 0.85, 0.7), 0.6 * (1.0 - absorb));
        col += mwCol * mwLum * uB.x * (0.55 + 0.35 * growth) * 0.15 * ext;
    }
#endif

    float dens = uB.z;
    float c300 = 2.0 / 300.0 / pixAng, c200 = 2.0 / 200.0 / pixAng, c120 = 2.0 / 120.0 / pixAng;
    vec3 stars = vec3(0.0);
    float g300 = 0.16 * smoothstep(4.5, 7.0, c300);
    float g200 = 0.30 * smoothstep(4.5, 7.0, c200);
    float g120 = 0.18 * smoothstep(4.5, 7.0, c120);
#if !MW_LEAN
    if (g300 > 0.0)
        stars += starLayer(q, 300.0, 5.0, clamp(mwLum * (1.0 + 0.8 * growth), 0.0, 0.9) * dens, pixAng, 0.6, g300, 0.0);
#endif
    if (g200 > 0.0)
        stars += starLayer(q, 200.0, 7.0, clamp(1.6 * mwLum, 0.0, 0.92) * dens, pixAng, 0.6, g200, 0.0);
    if (g120 > 0.0)
        stars += starLayer(q, 120.0, 13.0, (0.30 + 0.25 * growth) * dens, pixAng, 0.62, g120, 0.0);
    stars += starLayer(q, 55.0, 23.0, 0.40 * dens, pixAng, 0.66, 0.45, 0.0);
    stars += starLayer(q, 22.0, 37.0, 0.40 * min(dens, 1.5), pixAng, 0.70, 0.95, 1.0);
    stars += starLayer(q, 9.0, 51.0, 0.28, pixAng, 0.8, 2.6, 1.0);
    col += stars * ext;
    col += mwCol * 0.004 * (1.0 - smoothstep(4.5, 7.0, c300)) * mwLum * ext;

#if !MW_LEAN
    for (int k = 0; k < 2; ++k)
    {
        if (uMB[k].w < 0.5)
            continue;
        float a = uMB[k].x;
        vec2 dv = uM[k].zw;
        vec2 head = uM[k].xy + dv * uMB[k].y * a;
        float tail = uMB[k].y * (0.15 + 0.35 * a);
        vec2 rel = s - head;
        float along = dot(rel, -dv);
        float across = dot(rel, vec2(-dv.y, dv.x));
        float t = clamp(along / tail, 0.0, 1.0);
        float dPx = length(vec2(along - t * tail, across)) / (2.0 * vek_Res.w / PPU);
        float wPx = 0.7 + 0.5 * (1.0 - t);
        float env = sin(3.14159265 * a) * uMB[k].z;
        col += mix(vec3(1.0, 0.96, 0.9), uCool.rgb * 6.0 + 0.4, 0.3) * env * exp(-0.5 * dPx * dPx / (wPx * wPx))
             * (1.0 - t) * (1.0 - t) * 1.1;
    }

#endif
    col = mix(col, gcol, ground);
    vek_FragColor = vec4(col * uA.x * vek_Misc.x, 1.0);
}
