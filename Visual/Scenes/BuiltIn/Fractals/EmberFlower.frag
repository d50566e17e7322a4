
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // drive clock x speed, bass, since the beat, treble
    vec4 uB; // drop, section, hue, gain
    vec4 uC; // petals, open, veins, rim
    vec4 uD; // beat, sparks, spark clock
};

// copper to gold to magenta and back
vec3 em_pal(float t)
{
    float x = 3.0 * fract(t);
    vec3 copper = vec3(1.0, 0.42, 0.07);
    vec3 gold = vec3(1.0, 0.80, 0.22);
    vec3 magenta = vec3(0.92, 0.10, 0.62);
    vec3 c = x < 1.0 ? mix(copper, gold, x) : (x < 2.0 ? mix(gold, magenta, x - 1.0) : mix(magenta, copper, x - 2.0));
    return fr_safe(c);
}

// turned about the grey axis by a whole turn times h
vec3 em_hue(vec3 c, float h)
{
    vec3 k = vec3(0.57735);
    float a = 6.28318 * h;
    float co = cos(a);
    c = c * co + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - co);
    return fr_safe(max(c, vec3(0.0)));
}

vec3 em_col(float t)
{
    return em_hue(em_pal(t), uB.z);
}

void main()
{
    float zp = mix(1.0, 1.05, vek_tall());
    vec2 s = vek_scenePos(vUv, 1.0) * zp;
    float px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) * zp;
    float r = max(length(s), 0.0001);
    float a = atan(s.y, s.x);
    float sector = VEK_TAU / uC.x;
    float bass = uA.y;
    float sinceBeat = uA.z;
    float treble = uA.w;
    float drop = uB.x;

    float open = 0.07 * bass * uC.y + 0.18 * drop;
    float wave = uD.x * exp(-2.0 * sinceBeat);

    vec3 colour = vec3(0.0);
    for (int L = 4; L >= 0; --L)
    {
        float fl = float(L);
        bool odd = (L & 1) == 1;
        float ang = a + (odd ? 1.0 : -1.0) * uA.x * 0.03 * (1.0 + 0.2 * fl) + (odd ? 0.5 * sector : 0.0);
        float u = ang - sector * floor(ang / sector + 0.5);
        float r0 = 0.07 + 0.01 * fl;
        float len = 0.26 + 0.10 * fl + open * (0.6 + 0.35 * fl);
        float t = (r - r0) / len;
        float tc = clamp(t, 0.0, 1.0);
        // derivatives before the skip: all pixels of a quad take them together
        float v = 9.0 * t - 8.0 * abs(u) / sector;
        float fw = max(fwidth(v), 0.0001);
        // widest near a third of the length, a needle tip
        float w = 0.5 * sector * (0.55 + 0.1 * fl + 1.2 * open) * pow(max(sin(VEK_PI * pow(tc, 0.75)), 0.0001), 0.9)
                * (1.0 - 0.35 * tc);
        float d = max((abs(u) - w) * r, max(-t, t - 1.0) * len);
        if (d > 0.09)
            continue;

        float inside = clamp(0.5 - d / px, 0.0, 1.0);
        vec3 base = em_col(0.08 + 0.10 * fl + 0.10 * tc + 0.02 * sin(0.2 * uA.x + fl));

        float vl = abs(fract(v) - 0.5);
        float vein = clamp(1.0 - vl / (0.9 * fw + 0.06), 0.0, 1.0);
        vein = mix(vein, 0.25, smoothstep(0.25, 0.7, fw)); // finer than a pixel: the mean
        float spine = exp(-abs(u) * r / (1.6 * px));
        vec3 fill = base * (0.05 + 0.20 * vein * uC.z + 0.20 * spine * (1.0 - 0.5 * tc)) * (1.0 - 0.4 * tc);

        float rim = vek_lineGlow(d / px, 1.2) + 0.2 * exp(-abs(d) / (5.0 * px)) * (1.0 - smoothstep(0.035, 0.09, d));
        // the pulse runs from the tip towards the base in about 0.6 s
        float q = (t - (1.0 - 1.7 * sinceBeat)) / 0.18;
        float pass = exp(-q * q) * wave;
        vec3 rimColour = mix(base, vec3(1.0, 0.9, 0.7), 0.10) * rim * uC.w
                       * (0.65 + 0.6 * wave + 0.8 * pass + 0.35 * drop);

        colour += 0.9 * fill * inside + 0.85 * rimColour;
    }

    // the golden centre and its ring of fourteen stamens
    vec3 gold = em_hue(vec3(1.0, 0.80, 0.25), uB.z);
    colour += gold * (0.9 * exp(-24.0 * r) + 0.05 * exp(-8.0 * r)) * (1.0 + 0.5 * bass + 0.5 * wave + 1.2 * drop);
    float stamenSector = VEK_TAU / 14.0;
    float sa = a + 0.02 * uA.x;
    float index = floor(sa / stamenSector + 0.5);
    float su = sa - index * stamenSector;
    float rs = 0.085 + 0.01 * sin(uA.x + 1.7 * mod(index, 14.0)) + 0.02 * drop;
    float along = r * cos(su);
    float off = r * abs(sin(su));
    vec2 toDot = vec2(along - rs, off) / 0.012;
    float stamenDot = exp(-dot(toDot, toDot));
    float filament = exp(-off / (1.2 * px)) * smoothstep(0.018, 0.022, along)
                   * (1.0 - smoothstep(rs - 0.03, rs + 0.004, along));
    colour += gold * (1.2 * stamenDot + 0.25 * filament) * (0.8 + 0.4 * treble);

    // sparks on two hashed grids, the pattern rising with the spark clock
    float spark = 0.0;
    for (int g = 0; g < 2; ++g)
    {
        float fg = float(g);
        float cells = g == 0 ? 4.0 : 7.5;
        vec2 p = s * cells + vec2(7.3 * fg, -uD.z * (0.22 + 0.12 * fg));
        vec2 cell = floor(p);
        vec2 h = vek_hash22(cell + 11.0 * fg);
        if (h.y < 0.45)
            continue;
        vec2 offset = (h - 0.5) * 0.5;
        offset.x += 0.12 * sin(0.7 * uD.z + 6.28 * h.y);
        float life = 0.5 + 0.5 * sin(0.5 * uD.z + 40.0 * h.x);
        float twinkle = 1.0 + 1.6 * treble * (0.5 + 0.5 * sin(7.0 * uA.x + 50.0 * h.y));
        vec2 k = (fract(p) - 0.5 - offset) / (g == 0 ? 0.075 : 0.05);
        spark += exp(-dot(k, k)) * life * life * twinkle * (g == 0 ? 0.8 : 1.1);
    }
    spark *= smoothstep(0.13, 0.4, r) * (1.0 - smoothstep(0.7, 1.7, r)) * uD.y * (0.5 + 0.5 * (uB.y + wave));
    colour += em_col(0.1 + 0.1 * r) * 1.1 * spark + vec3(1.0, 0.85, 0.6) * 0.25 * spark;

    vek_FragColor = vec4(colour * uB.w * vek_Misc.x, 1.0);
}
