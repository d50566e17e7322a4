
const float FOCAL = 1.6;

float al_vnoise1(float x, float seed)
{
    float i = floor(x);
    float f = fract(x);
    float u = f * f * (3.0 - 2.0 * f);
    return mix(vek_hash12(vec2(i, seed)), vek_hash12(vec2(i + 1.0, seed)), u);
}

// al_vnoise1 with its seed's half of the hash given: a loop over a list of curtains cannot fold it from a constant
uint al_seedKey(float seed) { return vek_hashu(uint(int(floor(seed)) + 32768) + 0x632be5abu); }
float al_vnoiseKeyed(float x, uint key)
{
    float i = floor(x);
    float f = fract(x);
    float u = f * f * (3.0 - 2.0 * f);
    uint q = uint(int(i) + 32768);
    return mix(vek_rand((q * 0x9e3779b9u) ^ key), vek_rand(((q + 1u) * 0x9e3779b9u) ^ key), u);
}

// the far shore's height above the horizon: hills and a ragged tree line
float al_shore(float x, float pix)
{
    float h = 0.018 + 0.030 * al_vnoise1(1.3 * x + 3.0, 1.0) + 0.018 * al_vnoise1(3.7 * x, 2.0)
            + 0.006 * al_vnoise1(11.0 * x, 3.0) + 0.045 * smoothstep(0.55, 1.0, al_vnoise1(0.55 * x + 9.0, 4.0));
    float cell = floor(x / 0.0065);
    float fx = x / 0.0065 - cell;
    float treeHeight = 0.004 + 0.010 * vek_hash12(vec2(cell, 5.0));
    float tree = treeHeight * max(1.0 - 2.2 * abs(fx - 0.5), 0.0);
    tree = mix(tree, 0.45 * treeHeight, smoothstep(0.25, 0.7, pix / 0.0065)); // trees under a pixel: their mean
    return h + tree * smoothstep(0.35, 0.6, al_vnoise1(2.1 * x + 1.0, 6.0));
}

// sin x within 6e-7: x brought to [-pi, pi], then one odd polynomial, cheaper on llvmpipe than its own sine with its
// octant selection; the curtains' lower edges take four a curtain
float al_sin(float x)
{
    float q = floor(x * 0.15915494 + 0.5);
    float r = (x - q * 6.28125) - q * 1.9353071795864769e-3;
    float z = r * r;
    return r * (0.99999994 + z * (-0.16666621 + z * (8.3327880e-3 + z * (-1.9817545e-4 + z * (2.7087317e-6
               + z * -2.0694110e-8)))));
}

// the four curtains at sky position a (x across, y elevation); glow, their light on the low sky
vec3 al_aurora(vec2 a, float pix, out float glow)
{
    float t = uA.x;
    float spec = vek_spectrumAt(clamp(0.5 + 0.28 * a.x, 0.0, 1.0)); // low bins on the left
    float dx = a.x - uA.z;
    float sweep = 1.0 + 2.2 * uA.w * exp(-4.0 * dx * dx);
    vec3 sum = vec3(0.0);
    glow = 0.0;
    float rimK = 1.0 / (0.0002 + 4.0 * pix * pix);
    // llvmpipe skips only the loop turns that no pixel of a block needs: list the curtains that can light this
    // pixel (inside their envelope, and not surely more than 0.08 below their lower edge, which stays within
    // 1.7 x its wave and 0.035 of its height), then go through just those, in order
    vec4 envs;
    uvec4 rayKeys, fineKeys;
    int list = 0, count = 0;
    for (int k = 0; k < 4; ++k)
    {
        vec4 C = uCur[k];
        envs[k] = smoothstep(0.30, 0.70, al_vnoise1(0.45 * a.x + 3.0 * C.w + 0.015 * t, 30.0 + float(k)));
        rayKeys[k] = al_seedKey(10.0 + float(k));
        fineKeys[k] = al_seedKey(20.0 + float(k));
        float lowest = C.x - 1.7 * abs(C.y) - 0.036;
        if (envs[k] > 0.0 && a.y - lowest >= -0.081)
        {
            list |= k << (2 * count);
            ++count;
        }
    }
    for (int j = 0; j < count; ++j)
    {
        int k = (list >> (2 * j)) & 3;
        vec4 C = uCur[k];
        float fk = float(k);
        float x = a.x * (0.75 + 0.12 * fk) + C.w;
        float ph1 = 1.35 * x + t * (0.19 + 0.03 * fk) + C.w;
        float ph2 = 2.9 * x - t * (0.31 + 0.05 * fk) + 1.7 * C.w;
        vec2 sc1 = seaSinCos(ph1), sc2 = seaSinCos(ph2);
        float f1 = 0.42 + 0.22 * C.z;
        float w = x + f1 * sc1.x + 0.22 * sc2.x;
        float dw = 1.0 + 1.35 * f1 * sc1.y + 0.638 * sc2.y;
        float fold = min(1.0 / max(abs(dw), 0.22), 3.2); // brighter where the curtain folds toward the view

        float yb = C.x + C.y * al_sin(0.8 * w + 0.11 * t + 2.0 * C.w) + 0.7 * C.y * al_sin(0.33 * w - 0.05 * t + C.w)
                 + 0.025 * al_sin(3.3 * w - 0.27 * t) + 0.010 * al_sin(9.0 * w + 0.45 * t + C.w);
        float v = a.y - yb;
        if (v < -0.08)
            continue;
        float env = envs[k];
        if (env <= 0.0)
            continue;

        float r1 = al_vnoiseKeyed(16.0 * w + uA.y * (0.5 + 0.1 * fk), rayKeys[k]);
        float r2 = al_vnoiseKeyed(47.0 * w - 0.8 * uA.y + 6.0 * v, fineKeys[k]);
        r2 = mix(r2, 0.5, smoothstep(0.2, 0.5, 47.0 * pix * max(abs(dw), 0.3)));
        float rays = 0.12 + 0.95 * r1 * r1 + 0.45 * r2 * r2;
        float H = (0.12 + 0.30 * r1 * r1) * (0.75 + 0.35 * C.z);
        float vp = max(v, 0.0);
        float lower = smoothstep(-0.010 - pix, 0.006 + pix, v);
        float profile = lower * exp(-vp / H) * (0.65 + 0.35 * exp(-9.0 * vp));
        float rim = exp(-v * v * rimK);

        float b = env * C.z * (0.55 + 0.75 * spec * uB.y + 0.25 * (1.0 - uB.y)) * sweep;
        float I = (profile * rays + 0.45 * rim * r1 * r1) * fold * b;
        float hue = smoothstep(0.08, 0.40, vp + 0.06 * r1);
        vec3 colour = mix(uGreen.rgb, uViolet.rgb, 0.85 * hue); // green low, violet high
        colour = mix(colour, vec3(0.55, 1.0, 0.75) * uGreen.g, 0.35 * rim);
        sum += colour * I * smoothstep(-0.02, 0.10, a.y); // far curtains fade into the horizon haze
        glow += 0.25 * env * C.z * fold * sweep;
    }
    return sum * uB.x;
}

vec3 al_sky(vec3 d, float pix, float stars)
{
    vec2 a = d.xy / max(-d.z, 0.05) * FOCAL;
    float el = a.y;
    vec3 night = uNight.rgb;
    float glow;
    vec3 aurora = 1.25 * al_aurora(a, pix, glow);
    vec3 c = night * (0.10 + 0.9 * exp(-2.2 * max(el, 0.0))) + uGreen.rgb * glow * 0.020 * exp(-4.0 * max(el, 0.0));

    vec2 g = a * 60.0;
    vec2 cell = floor(g);
    vec2 h = vek_hash22(cell + 31.0);
    if (h.x < 0.10)
    {
        vec2 star = cell + 0.2 + 0.6 * vek_hash22(cell + 7.0);
        float dpx = length(g - star) / 60.0 / pix;
        float twinkle = 0.65 + 0.35 * al_sin(vek_Time.x * (0.8 + 2.5 * h.y) + 50.0 * h.y);
        c += mix(12.0 * night, vec3(1.0), 0.6) * exp(-0.9 * dpx * dpx) * 0.55 * h.y * h.y * twinkle
           * smoothstep(0.0, 0.12, el) * stars;
    }
    c += aurora;

    // the shore stands at most 0.131 above the horizon: the sky above it needs no shore
    if (el > 0.135 + pix)
        return c;
    float top = al_shore(a.x, pix);
    float hill = 1.0 - smoothstep(top - pix, top + pix, el);
    return mix(c, 0.05 * night + 0.004 * uGreen.rgb * glow, hill);
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(1.0);
    vec3 rd = normalize(vec3(s.x, s.y + 0.16, -FOCAL)); // the horizon 0.16 below the centre
    vec3 night = uNight.rgb;
    // the sky is seen once, directly or in the lake: on a software rasteriser both sides of a branch run for a
    // block of pixels, so the one sky call stands outside it
    bool above = rd.y >= 0.0;
    vec3 skyRay = rd;
    float skyPix = pix, stars = 1.0, fresnel = 0.0;
    if (! above)
    {
        // the lake, seen from 1 m above it
        float t = 1.0 / -rd.y;
        vec2 p = t * rd.xz;
        float lod = t * (pix / FOCAL) / sqrt(max(-rd.y, 0.03));
        float h;
        vec2 g;
        seaHeight(p, lod, h, g);
        vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
        vec3 r = reflect(rd, n);
        r.y = max(r.y, 0.0005);
        float m = 1.0 - max(dot(n, -rd), 0.0);
        float m2 = m * m;
        fresnel = 0.02 + 0.98 * m2 * m2 * m; // pow(m, 5) by products: llvmpipe's pow is a log and an exp
        // the ripples blur the mirror more far away
        skyRay = r;
        skyPix = pix * (1.0 + 2.0 * smoothstep(5.0, 60.0, t));
        stars = 0.8;
    }
    vec3 colour = al_sky(skyRay, skyPix, stars);
    if (! above)
        colour = 0.04 * night + 0.92 * colour * mix(0.30, 1.0, fresnel);
    colour += 0.35 * night * exp(-140.0 * abs(rd.y)); // a faint mist over the far shore and the water
    vek_FragColor = vec4(colour * vek_Misc.x, 1.0);
}
