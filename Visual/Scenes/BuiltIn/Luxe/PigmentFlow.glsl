
// Pigment Flow: folded liquid paint in jewel colours with a fine grain that moves with it and white crests.

vec3 pigment_colour(int i)
{
    i = i - 4 * (i / 4);
    if (i == 0)
        return vec3(0.95, 0.10, 0.55);
    if (i == 1)
        return vec3(0.04, 0.72, 0.68);
    if (i == 2)
        return vec3(0.90, 0.58, 0.08);
    return vec3(0.60, 0.84, 1.0);
}

vec3 lux_scene(vec2 s, float px)
{
    float folds = uS[0].x;
    float flow = uS[0].y;
    float grain = uS[0].z;
    float crests = uS[0].w;
    float scale = uS[1].x;
    float progress = uS[1].y;
    float angle = uS[1].z;
    float T = L_CLOCK;

    vec2 p = 0.6 * scale * s;
    vec2 wq = lux_warp(p, T, flow);
    float f = vek_fbm2(0.9 * wq + lux_orbit(T, 9.0, 1.0), 3);

    // 1 on a fold's crest, 0 in its deep
    float st = 0.5 + 0.5 * cos(f * 6.28318 * 1.6 * folds);
    float fw = max(length(vec2(dFdx(st), dFdy(st))), 0.0001);
    float lo = 0.60 - 0.10 * L_BASS;
    float body = lux_sq(smoothstep(lo - fw, lo + 0.36 + fw, st));

    // grain that moves with the paint; each octave fades to its mean where a grain would be below 1.5 pixels
    vec2 gq = p + 0.2 * (wq - p);
    float dw = length(vec2(dFdx(gq.x), dFdy(gq.x))) + length(vec2(dFdx(gq.y), dFdy(gq.y)));
    float a1 = 1.0 - smoothstep(0.40, 0.75, 90.0 * dw);
    float a2 = 1.0 - smoothstep(0.40, 0.75, 210.0 * dw);
    float g = 0.62 * a1 * vek_noise2(90.0 * gq + 4.0) + 0.38 * a2 * vek_noise2(210.0 * gq + 11.0);
    float h = smoothstep(0.05, 0.95, 0.5 + 1.7 * g);
    float gr = mix(1.0, 0.3 + 2.2 * h * h, min(grain, 1.0));

    float t = fract(3.2 * f + 0.5 * (wq.x - p.x) + 0.3 * p.y + L_HUE);
    float x = 4.0 * t;
    int i = int(floor(x));
    vec3 col = mix(pigment_colour(i), pigment_colour(i + 1), smoothstep(0.0, 1.0, fract(x)));
    vec3 c = col * body * gr * 0.72;

    // crests lit by a travelling beat
    float crest = smoothstep(0.90 - fw, 0.985 + fw, st);
    float run = progress < 1.0
        ? exp(-lux_sq(2.4 * (dot(s, vec2(cos(angle), sin(angle))) - (-2.3 + 4.6 * progress))))
        : 0.0;
    float cg = mix(1.0, 0.3 + 1.4 * h, 0.7 * grain);
    c += mix(col, vec3(1.0), 0.8) * crest * cg * crests * (0.38 + 1.8 * run) + col * body * run * 0.5;

    c += mix(col, vec3(1.0), 0.6) * body * smoothstep(0.86, 1.0, h) * grain * L_TREBLE * 1.5;
    return c;
}
