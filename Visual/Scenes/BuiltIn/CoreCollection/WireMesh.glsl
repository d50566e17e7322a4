
uniform sampler2D uHist;

vec4 wmSample(float xu, float age)
{
    float a = clamp(age - uS[2].y, 0.0, 125.0);
    // the newest row is the one just written; the repeat wrap brings older rows round
    float v = (uS[2].x - 0.5 - a) / 128.0;
    float du = 0.5 / 32.0;
    vec2 base = vec2(du + xu * (1.0 - 2.0 * du), v);
    return 0.5 * texture(uHist, base) + 0.25 * texture(uHist, base - vec2(du, 0.0))
         + 0.25 * texture(uHist, base + vec2(du, 0.0));
}

RibbonPt ribbonAt(int line, float u)
{
    float ph = uS[0].x;
    float rows = uS[1].w;
    float spreadX = uS[2].z * (1.0 + 0.25 * uS[1].z) * (1.0 - 0.15 * uS[0].z);
    bool crossing = float(line) >= rows;
    float xu;
    float zr;
    if (crossing)
    {
        xu = (float(line) - rows + 0.5) / uS[2].w;
        zr = u;
    }
    else
    {
        xu = u;
        zr = float(line) / max(rows - 1.0, 1.0);
    }
    // rows evenly spaced on screen, uniform in 1 / depth, so the far rows do not pile up
    float zc = 1.0 / mix(1.0 / 1.8, 1.0 / 7.8, zr);
    float z = zc - 1.8;
    float age = z / 6.0 * 124.0;
    vec4 hs = wmSample(xu, age);
    float level = max(hs.r, 0.0);

    float x = (2.0 * xu - 1.0) * spreadX;
    float hgt = (0.04 + 0.42 * pow(level, 1.5)) * (0.75 + 0.6 * uS[0].w) * (1.0 - 0.6 * uS[0].z) * uS[0].y
              * (0.35 + 0.65 * smoothstep(0.0, 0.25, 1.0 - abs(2.0 * xu - 1.0)));
    float y = hgt + 0.025 * sin(5.0 * x + 1.7 * ph + 9.0 * zr) + 0.015 * sin(11.0 * x - 2.3 * ph + 21.0 * zr);

    // eye above the front edge looking at the horizon; a tall frame narrows and stretches the mesh
    float t = vek_tall();
    vec2 p = vec2(x * 1.9 / zc * mix(1.0, 0.55 * vek_aspect(), t),
                  (y - 0.9) * 1.9 / zc * mix(1.0, 1.9, t) + mix(0.30, 0.95, t));

    float fog = exp(-0.22 * z) * (1.0 - smoothstep(0.82, 1.0, zr));
    float side = 1.0 - smoothstep(0.85, 1.0, abs(2.0 * xu - 1.0));
    float ridge = hs.g;
    RibbonPt r;
    r.p = p;
    r.a = (0.35 + 0.65 * uS[1].x) * (0.45 + 0.9 * level + uS[3].x * ridge) * fog * side * (crossing ? 0.45 : 1.0);
    r.c = rbWarm(0.04 + 0.4 * level * level + 0.4 * ridge + 0.2 * (uS[1].y - 0.4));
    r.w = 1.0 + 0.4 * ridge;
    return r;
}
