
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // drive clock x speed, bass, since the beat, treble
    vec4 uB; // drop, section, hue offset, gain
    vec4 uC; // sectors, open, scales, rim
    vec4 uD; // beat
};

void main()
{
    float zp = mix(1.0, 1.3, vek_tall());
    vec2 s = vek_scenePos(vUv, 1.0) * zp;
    float px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) * zp;
    float r = length(s);
    float a = atan(s.y, s.x);
    float sector = VEK_TAU / uC.x;
    float bass = uA.y;
    float sinceBeat = uA.z;
    float drop = uB.x;
    float hueOffset = uB.z;

    float open = 0.10 * bass * uC.y + 0.22 * drop;
    float ringRadius = 1.3 * sinceBeat;
    float wave = uD.x * exp(-2.2 * sinceBeat);

    vec3 colour = fr_pal(hueOffset + 0.55 + 0.3 * r) * 0.035 * exp(-0.8 * r);

    // inner rings lie over outer ones
    for (int L = 4; L >= 0; --L)
    {
        float fl = float(L);
        bool odd = (L & 1) == 1;
        float ang = a + (odd ? 1.0 : -1.0) * uA.x * 0.035 * (1.0 + 0.25 * fl) + (odd ? 0.5 * sector : 0.0);
        float u = ang - sector * floor(ang / sector + 0.5);
        float r0 = 0.02 + fl * (0.13 + 0.6 * open);
        float len = 0.30 + 0.07 * fl + 0.5 * open;
        float t = (r - r0) / len;
        float tc = clamp(t, 0.0, 1.0);
        // derivatives before the skip: all pixels of a quad take them together
        float v = 7.0 * t - 9.0 * abs(u) / sector;
        float fw = 2.0 * fwidth(v);
        float w = 0.5 * sector * 0.94 * pow(max(sin(VEK_PI * tc), 0.0), 0.75) * (1.0 - 0.30 * tc);
        float d = max((abs(u) - w) * r, max(-t, t - 1.0) * len);
        if (d > 0.08)
            continue;

        float inside = clamp(0.5 - d / px, 0.0, 1.0);
        vec3 base = fr_pal(hueOffset + 0.13 * fl + 0.22 * tc - 0.02 * uA.x);

        float sc1 = abs(fract(v) - 0.5);
        float sc2 = abs(fract(2.0 * v + 0.5) - 0.5);
        float cells = smoothstep(0.02, 0.10 + fw, sc1) * mix(1.0, smoothstep(0.02, 0.12 + fw, sc2), 0.5);
        cells = mix(cells, 0.7, smoothstep(0.15, 0.4, fw)); // too fine for the pixel: its mean
        float spine = exp(-abs(u) * r / (2.5 * px));
        vec3 fill = base * (0.10 + 0.55 * cells * uC.z * (0.75 + 0.5 * uA.w)) * (1.0 - 0.45 * tc) + 0.25 * base * spine;

        // the halo reaches 0 before the cut at 0.08, so no edge shows at low render scales
        float rim = vek_lineGlow(d / px, 1.3) + 0.25 * exp(-abs(d) / (6.0 * px)) * (1.0 - smoothstep(0.03, 0.08, d));
        float q = (r - ringRadius) / 0.06;
        float pass = exp(-q * q) * wave;
        vec3 rimColour = mix(base, vec3(1.0), 0.3) * rim * uC.w * (0.8 + 1.8 * pass + 0.4 * drop);

        colour = mix(colour, fill, 0.92 * inside) + rimColour;
    }

    colour += fr_pal(hueOffset + 0.12) * (1.4 * exp(-22.0 * r) + 0.15 * exp(-6.0 * r))
            * (1.0 + 0.6 * bass + 0.5 * wave);
    vek_FragColor = vec4(colour * uB.w * vek_Misc.x, 1.0);
}
