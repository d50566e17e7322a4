
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16];
    vec4 uS;
    vec4 uC;
    vec4 uL;
    vec4 uL2;
    vec4 uSkyLo;
    vec4 uSkyHi;
    vec4 uBody;
    vec4 uWater;
    vec4 uBeacon;
    vec4 uWin[4];
};

const float FOCAL = 1.8;

// per layer, back to front
const float CELL[3] = float[3](0.075, 0.12, 0.19);
const float LEAST[3] = float[3](0.13, 0.075, 0.032);
const float RANGE[3] = float[3](0.16, 0.13, 0.075);
const float EXTRA[3] = float[3](0.25, 0.22, 0.10);
const float TOWERS[3] = float[3](0.22, 0.18, 0.06);
const float PITCH[3] = float[3](0.0085, 0.0115, 0.016);
const float HAZE[3] = float[3](0.50, 0.25, 0.06);
const float DIM[3] = float[3](0.60, 0.82, 1.0);

// the style is the program's own (the scene builds one per style): a branch on it would run both styles' work for
// every pixel on a software rasteriser
#ifdef SKYLINE_NEON
const bool neon = true;
#else
const bool neon = false;
#endif

// a centred box of the given fill that becomes its average when it gets tiny
float boxAA(float f, float fill, float aa)
{
    return mix(smoothstep(-aa, aa, fill / 2.0 - abs(f - 0.5)), fill, clamp((aa - 0.2) * 2.5, 0.0, 1.0));
}

float cityEnv(float x)
{
    float a = (x - 0.25) / 0.85;
    float b = (x + 1.15) / 0.35;
    return 0.69 + 0.63 * exp(-a * a) + 0.25 * exp(-b * b);
}

vec3 skyCol(float x, float y)
{
    y = max(y, 0.0);
    return 0.5 * vek_Pal[0].rgb + uSkyHi.rgb * exp(-y * uSkyHi.w) + uSkyLo.rgb * exp(-y * uSkyLo.w) * (0.45 + 0.40 * cityEnv(x));
}

float sweep(float x)
{
    float a = (x - uL.y) / 0.30;
    float b = (x - uL.w) / 0.55;
    return uL.z * exp(-a * a) + uL2.x * exp(-b * b);
}

vec3 windowColour(float k)
{
    int i = clamp(int(k), 0, 3);
    return uWin[i].rgb;
}

float swellAt(vec2 p)
{
    float x = (p.y - uS.y + 0.0015 * p.x * p.x) / 6.5;
    return exp(-x * x) * uS.z;
}

// sin and cos of x from one range reduction, as in the sea kit's wave sum: the reduction is most of the cost of each
// on a software rasteriser
vec2 seaSinCos(float x)
{
    float q = floor(x * 0.63661977 + 0.5);
    float r = ((x - q * 1.5703125) - q * 4.8375129699707031e-4) - q * 7.5497899548918821e-8;
    float z = r * r;
    float s = r + r * z * (-1.6666654611e-1 + z * (8.3321608736e-3 + z * -1.9515295891e-4));
    float c = 1.0 - 0.5 * z + z * z * (4.166664568298827e-2 + z * (-1.388731625493765e-3 + z * 2.443315711809948e-5));
    int n = int(q) & 3;
    vec2 sc = (n & 1) != 0 ? vec2(c, -s) : vec2(s, c);
    return n >= 2 ? -sc : sc;
}

// height and gradient of the water at p (x, z); waves a few pixels long fade out
vec3 sea(vec2 p, float lod)
{
    float height = 0.0;
    vec2 grad = vec2(0.0);
    for (int i = 0; i < 16; ++i)
    {
        vec2 d = uW[i].xy;
        float k = uW[i].z;
        float l = 6.2831853 / k;
        // the trains come longest first: past the first one too short to show, none shows
        if (l <= 2.0 * lod)
            break;
        float a = uW[i].w * smoothstep(2.0 * lod, 6.0 * lod, l);
        float phase = k * dot(d, p) - sqrt(9.81 * k) * uS.x + 2.39 * float(i);
        vec2 sc = seaSinCos(phase);
        float u = 0.5 + 0.5 * sc.x;
        height += 2.0 * a * u * u;
        grad += 2.0 * a * u * sc.y * k * d;
    }
    float x = (p.y - uS.y + 0.0015 * p.x * p.x) / 6.5;
    float e = exp(-x * x) * uS.z;
    height += e;
    grad.y -= 2.0 * e * x / 6.5;
    return vec3(height, grad);
}

// the city at screen point (x, y above the quay); streak 1 draws it as the water mirrors it
vec3 city(float x, float y, float pix, float streak, vec3 extraSky)
{
    vec3 sky = skyCol(x, y);
    vec3 colour = sky + extraSky;
    float vs = streak > 0.5 ? 7.0 : 1.0;
    for (int L = 0; L < 3; ++L)
    {
        float fl = float(L);
        float cell = CELL[L];
        float sx = x / cell + 37.0 * fl + uC.w;
        float c = floor(sx);
        float f = sx - c;
        vec2 h = vek_hash22(vec2(c, 11.0 + 7.0 * fl));
        float id = 2.0 * c, lo = 0.0, hi = 1.0;
        if (h.x < 0.45)
        {
            float sp = 0.35 + 0.3 * h.y;
            if (f < sp)
                hi = sp;
            else
            {
                id += 1.0;
                lo = sp;
            }
        }
        vec2 r = vek_hash22(vec2(id, 53.0 + 13.0 * fl));
        vec2 q = vek_hash22(vec2(id, 91.0 + 5.0 * fl));
        float left = lo + (0.03 + 0.10 * q.x) * (hi - lo);
        float right = hi - (0.03 + 0.10 * q.y) * (hi - lo);
        float w = (right - left) * cell;
        float lx = (f - (left + right) / 2.0) * cell; // from the building's middle
        float centreX = x - lx;
        bool tower = r.y >= 1.0 - TOWERS[L];
        float hg = (LEAST[L] + RANGE[L] * r.x * r.x + (tower ? EXTRA[L] * (0.55 + 0.45 * q.x) : 0.0)) * cityEnv(centreX);
        float kind = floor(fract(7.13 * r.y + 3.1 * q.y) * 3.0);

        float dc = abs(lx);
        float top = hg;
        if (kind > 0.5)
        {
            float setback = min(0.055 * hg, 0.30 * w);
            top -= setback * (step(0.17 * w, dc) + step(0.33 * w, dc));
        }
        float inX = smoothstep(-0.5 * pix, 0.5 * pix, 0.5 * w - dc);
        float cover = inX * smoothstep(-0.5 * pix, 0.5 * pix, top - y);
        float tip = top;
        if (tower && kind > 1.5)
        {
            tip = hg * 1.11 + (0.035 + 0.06 * q.y) * hg + 0.01;
            float half_ = max(0.0012, 0.45 * pix) * (1.0 - 0.8 * clamp((y - hg) / (tip - hg), 0.0, 1.0));
            cover = max(cover, smoothstep(-0.5 * pix, 0.5 * pix, half_ - dc) * smoothstep(-0.5 * pix, 0.5 * pix, tip - y)
                                   * step(hg - pix, y));
        }
        colour = mix(colour, mix(uBody.rgb, 0.8 * sky, HAZE[L]), cover);

        // windows
        float pitch = PITCH[L];
        float columns = max(floor((w - 0.6 * pitch) / pitch), 1.0);
        float cu = lx / pitch + columns / 2.0;
        float rowPitch = 1.3 * pitch;
        float rowBase = 0.012 + 0.002 * fl;
        float rv = (y - rowBase) / rowPitch;
        if (cu >= 0.0 && cu < columns && rv >= 0.0 && y <= hg - 0.6 * rowPitch && cover > 0.0)
        {
            float ci = floor(cu);
            float ri = floor(rv);
            float hw = vek_hash12(vec2(ci + 61.0 * id, ri + 977.0 * fl));
            float ff = vek_hash12(vec2(3.0 * id + 7.0, ri + 401.0 * fl));
            float probability = uL.x * (0.30 + 1.1 * q.x) + 0.30 * (ff - 0.5) + sweep(x);
            float lit = smoothstep(hw - 0.05, hw + 0.05, probability);
            float rowShape = streak > 0.5 ? 0.85 : boxAA(fract(rv), 0.50, pix / rowPitch);
            float shape = boxAA(fract(cu), 0.56, pix / pitch) * rowShape;
            float k = min(floor(4.0 * fract(13.7 * hw)), 3.0);
            if (neon && fract(hw * 7.77) < 0.8)
                k = min(floor(4.0 * q.y), 3.0);
            float brightness = (0.55 + 0.45 * fract(31.1 * hw)) * DIM[L];
            colour += windowColour(k) * brightness * lit * shape * uL2.y * (streak > 0.5 ? 0.85 : 1.0) * cover;
        }

        if (tower)
        {
            vec3 tc = neon ? windowColour(floor(4.0 * q.y)) : uWin[1].rgb;
            float crown = step(hg - (0.06 * hg + 0.012), y) * step(y, hg) * inX;
            colour += tc * (0.10 + 0.10 * uC.z) * uL2.y * crown;
            if (neon)
            {
                float side = (0.5 * w - dc) / pix;
                colour += tc * vek_lineGlow(side, 0.8) * step(0.2 * hg, y) * step(y, hg) * 0.55;
                colour += tc * vek_lineGlow((y - hg) / pix, 0.8) * inX * 0.75;
            }
            bool even = fract(5.3 * q.x) < 0.5;
            float pulse = 0.25 + 0.75 * (even ? uL2.z : uL2.w);
            vec3 bc = neon ? (fract(9.1 * q.x) < 0.5 ? uWin[0].rgb : uWin[1].rgb) : uBeacon.rgb;
            vec2 d2 = vec2(lx / pix, (y - (tip + 0.004)) / (pix * vs));
            float d = length(d2);
            colour += bc * (1.4 * exp(-0.30 * d * d) + 0.06 * exp(-0.22 * d)) * pulse * uL2.y;
        }
    }

    // the quay and its lamps
    colour = mix(colour, 0.7 * uBody.rgb, smoothstep(0.009 + 0.5 * pix, 0.009 - 0.5 * pix, y));
    // the lamps' light is gone some 30 pixels from the quay
    float slot = floor(x / 0.05);
    for (int o = -1; o <= 1 && y - 0.011 < 30.0 * pix * vs; ++o)
    {
        float k = slot + float(o);
        vec2 h = vek_hash22(vec2(k, 313.0));
        if (h.x >= 0.7)
            continue;
        vec2 lamp = vec2((k + 0.5 + 0.5 * (h.y - 0.5)) * 0.05, 0.011);
        vec2 d2 = vec2((x - lamp.x) / pix, (y - lamp.y) / (pix * vs));
        float d = length(d2);
        colour += mix(uWin[0].rgb, uWin[3].rgb, h.y) * (0.9 * exp(-0.45 * d * d) + 0.04 * exp(-0.3 * d)) * uL2.y;
    }
    return colour;
}

void main()
{
    float tall = vek_tall();
    float pk = 1.0, zk = 1.0, hz = -0.10;
    vec2 s;
    if (tall > 0.0)
    {
        pk = vek_portraitUnit(1.0);
        zk = mix(1.0, 0.75, tall);
        hz = mix(-0.10, -0.50, tall);
        s = vek_scenePos(vUv, 1.0);
    }
    else
        s = (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0);
    float pix = 2.0 * vek_Res.w / pk;
    float yh = s.y - hz;
    vec3 ray = normalize(vec3(s.x, yh, -FOCAL));
    vec3 horizonSky = skyCol(s.x * zk, 0.0);
    // the sky and the water each see the city once, upright or mirrored: on a software rasteriser both sides of a
    // branch run for a block of pixels, so the one city call stands outside it
    bool above = yh >= 0.0;
    vec2 at;
    float cityPix, streak;
    vec3 stars = vec3(0.0);
    vec3 water = vec3(0.0);
    float mirror = 0.0, t = 0.0;
    if (above)
    {
        vec2 g = vec2(s.x, yh) * 60.0;
        vec2 cell = floor(g);
        vec2 h = vek_hash22(cell + 23.0);
        if (h.x < 0.03)
        {
            vec2 place = (cell + 0.25 + 0.5 * vek_hash22(cell + 3.0)) / 60.0;
            float d = length(vec2(s.x, yh) - place) / pix;
            stars = vek_Pal[4].rgb * exp(-1.3 * d * d) * 0.16 * h.y * (0.6 + 0.4 * sin(vek_Time.x * (0.5 + 1.5 * h.y) + 40.0 * h.y))
                    * smoothstep(0.15, 0.6, yh);
        }
        at = vec2(s.x, yh) * zk;
        cityPix = pix * zk;
        streak = 0.0;
    }
    else
    {
        float down = max(-ray.y, 1e-4);
        t = uC.x / down;
        vec2 p = t * ray.xz;
        for (int i = 0; i < 2; ++i)
        {
            t = (uC.x - swellAt(p)) / down;
            p = t * ray.xz;
        }
        float lod = t * (pix / FOCAL) / sqrt(max(-ray.y, 0.03));
        vec3 hg = sea(p, 2.5 * lod);
        vec3 n = normalize(vec3(-hg.y, 1.0, -hg.z));
        float fm = 1.0 - max(dot(n, -ray), 0.0), fm2 = fm * fm;
        float fresnel = 0.02 + 0.98 * fm2 * fm2 * fm; // pow(fm, 5) by products: llvmpipe's pow is a log and an exp
        vec3 r = reflect(ray, n);
        r.y = abs(r.y);
        float iz = FOCAL / max(-r.z, 0.2);
        float xr = s.x + (r.x * iz - s.x) * 0.35;
        float blur = pix * (1.5 + 3.0 * clamp(-yh, 0.0, 1.0));
        at = vec2(xr, r.y * iz * 0.5) * zk;
        cityPix = blur * zk;
        streak = 1.0;
        water = uWater.rgb * (0.5 + 0.8 * clamp(0.8 * hg.x, 0.0, 1.0));
        mirror = uC.y * (0.30 + 0.70 * fresnel) * mix(1.0, 0.55, clamp(-yh / 0.9, 0.0, 1.0));
    }
    vec3 seen = city(at.x, at.y, cityPix, streak, stars);
    vec3 colour = seen;
    if (! above)
    {
        colour = water + seen * mirror;
        colour = mix(colour, 0.45 * horizonSky, 0.5 * (1.0 - exp(-0.012 * t)));
    }
    colour += horizonSky * exp(-300.0 * abs(yh)) * 0.25;

    vek_FragColor = vec4(colour * vek_Misc.x * 1.25, 1.0);
}
