
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // drive clock x speed, bass, since the beat, treble
    vec4 uB; // drop, section, hue, gain
    vec4 uC; // feathers, curl, push, barbs
    vec4 uD; // 0.8 x beat, core
};

// teal to blue to violet, then a soft blend into the gold tips
vec3 pe_pal(float t)
{
    t = clamp(t, 0.0, 1.0) * 3.0;
    vec3 teal = vec3(0.04, 0.80, 0.70);
    vec3 blue = vec3(0.10, 0.38, 1.00);
    vec3 violet = vec3(0.58, 0.22, 0.95);
    vec3 gold = vec3(1.00, 0.78, 0.22);
    if (t < 1.0)
        return mix(teal, blue, t);
    if (t < 2.0)
        return mix(blue, violet, t - 1.0);
    return mix(violet, gold, smoothstep(0.0, 1.0, t - 2.0));
}

// turned about the grey axis by a whole turn times h
vec3 pe_hue(vec3 c, float h)
{
    vec3 k = vec3(0.57735);
    float a = 6.28318 * h;
    float co = cos(a);
    c = c * co + cross(k, c) * sin(a) + k * dot(k, c) * (1.0 - co);
    return fr_safe(max(c, vec3(0.0)));
}

void main()
{
    float zp = mix(1.0, 1.45, vek_tall());
    vec2 s = vek_scenePos(vUv, 1.0) * zp;
    float px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) * zp;
    float r = max(length(s), 0.0001);
    float a = atan(s.y, s.x);
    float N = uC.x;
    float bass = uA.y;
    float sinceBeat = uA.z;
    float drop = uB.x;
    float hue = uB.z;

    // the bass pushes the pattern outward
    float rr = r / (1.0 + 0.10 * uC.z * bass + 0.15 * drop);
    float flare = 1.0 + 1.6 * drop;
    float pulseRadius = 0.15 + 1.5 * min(sinceBeat, 1.0);
    // a 60 ms rise: a swell, not a flash
    float pulse = uD.x * smoothstep(0.0, 0.06, sinceBeat) * exp(-1.6 * sinceBeat);

    vec3 colour = vec3(0.0);
    for (int L = 0; L < 2; ++L)
    {
        float fl = float(L);
        float turn = L == 0 ? 1.0 : -1.0;
        float ang = a + turn * (uC.y * (1.1 * pow(rr, 0.8) + 0.25 * sin(3.0 * rr + 0.3 * uA.x)) + 0.03 * uA.x)
                  + fl * VEK_PI / N;
        float v = ang * N / VEK_TAU;
        float ax = abs(fract(v) - 0.5); // 0 on the shaft, 0.5 on the seam between feathers
        float k = mod(floor(v + 0.5), N);
        float fw = max(fwidth(ax), 0.0001);

        float h = fract(sin(12.9898 * k + 7.1 * fl) * 43758.5);
        vec3 base = pe_hue(pe_pal(clamp(rr / 1.45, 0.0, 1.0) + 0.06 * h - 0.03), hue);
        float grow = smoothstep(0.10, 0.22, rr); // the feathers start out of the core
        float body = 0.04 + 0.08 * (1.0 - 2.0 * ax);

        float q = 36.0 * rr - 9.0 * ax + 3.0 * h;
        float thr = abs(sin(VEK_PI * q));
        float fq = max(VEK_PI * fwidth(q), 0.0001);
        float barb = clamp(1.0 - thr / (1.3 * fq + 0.12), 0.0, 1.0);
        barb = mix(barb, 0.28, smoothstep(0.5, 1.6, fq)); // finer than a pixel: the mean
        // kept from going below 0: loud treble must not subtract light
        float shimmer = max(1.0 + 1.2 * uA.w * sin(40.0 * rr - 5.0 * uA.x + 2.3 * k), 0.0);

        float shaft = exp(-ax / (1.6 * fw));
        float seam = vek_lineGlow((0.5 - ax) / fw, 1.0);
        float p = (rr - pulseRadius) / 0.16;
        float along = 0.9 + 0.6 * pulse * exp(-p * p);
        float envelope = (1.0 - smoothstep(0.9, 1.55, rr)) * grow * (1.0 - 0.15 * fl)
                       * (1.0 + 0.3 * smoothstep(0.6, 1.1, rr));

        colour += (base * (body + (0.75 - 0.45 * fl) * barb * uC.w * shimmer + 0.9 * shaft)
                   + mix(base, vec3(1.0, 0.9, 0.7), 0.4) * 0.35 * seam)
                * along * envelope * (0.65 + 0.2 * bass);
    }

    // the eye: cyan centre, dark ring, gold rings, a blue halo
    float cr = 0.075 * uD.y * (1.0 + 0.5 * drop);
    colour *= mix(0.25, 1.0, smoothstep(cr, 2.8 * cr, r));
    float e = r / max(cr, 0.001);
    colour += pe_hue(vec3(0.10, 0.90, 1.0), hue) * exp(-e * e) * 1.3 * flare;
    vec3 gold = pe_hue(vec3(1.0, 0.62, 0.10), hue);
    float g1 = (r - 1.55 * cr) / (0.22 * cr + px);
    colour += gold * exp(-g1 * g1) * 1.1 * flare;
    float g2 = (r - 2.3 * cr) / (0.35 * cr + px);
    colour += mix(gold, vec3(1.0, 0.9, 0.5), 0.5) * exp(-g2 * g2) * 0.5 * flare;
    colour += pe_hue(vec3(0.20, 0.6, 1.0), hue) * exp(-7.0 * r) * 0.12 * flare;

    vek_FragColor = vec4(colour * uB.w * vek_Misc.x, 1.0);
}
