
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // spin, bass, since the beat, treble
    vec4 uB; // drop, section, hue offset, gain
    vec4 uC; // arms, twist, threads, warp
    vec4 uD; // beat
};

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float r = max(length(s), 0.0001);
    float a = atan(s.y, s.x);
    float lr = log(r);
    float t = uA.x;
    float bass = uA.y;
    float sinceBeat = uA.z;
    float drop = uB.x;
    // the noise is read on the circle, never on the angle, so no seam shows where the angle wraps
    vec2 ring = vec2(cos(a), sin(a));
    float a2 = atan(-s.y, -s.x);

    float funnel = smoothstep(0.0, 0.25 + 0.1 * drop, r);

    vec3 colour = vec3(0.0);
    for (int v = 0; v < 4; ++v)
    {
        float fv = float(v);
        float tw = uC.y * (0.7 + 0.25 * fv) * (1.0 + 0.25 * bass);
        float w = vek_noise2(0.9 * ring + vec2(1.3 * lr - 0.11 * t + 3.7 * fv, fv)) * 1.6 * uC.w;
        float u = a * uC.x + 6.0 * lr * tw - t * (0.35 + 0.12 * fv) * ((v & 1) == 0 ? -1.0 : 1.0) + w;
        float veil = pow(0.5 + 0.5 * sin(u), 3.0);

        float q = 9.0 * u + 2.0 * vek_noise2(2.2 * ring + vec2(4.0 * lr + fv, -fv));
        float thr = abs(sin(q));
        // the angle jumps where it wraps: of two angles that wrap in opposite places, one is smooth
        float fw = max(min(fwidth(q), fwidth(q + 9.0 * uC.x * (a2 - a))), 0.0001);
        float line = clamp(1.0 - thr / (1.6 * fw), 0.0, 1.0) * exp(-thr / (6.0 * fw));
        line = mix(line, 0.12, smoothstep(0.6, 2.0, fw)); // finer than a pixel: the mean

        colour += fr_pal(uB.z + 0.25 * fv + 0.12 * lr - 0.01 * t) * veil
                * (0.10 + 0.9 * line * uC.z * (0.8 + 0.6 * uA.w)) * (0.45 + 0.35 * bass);
    }

    float ringRadius = 1.2 * exp(-2.5 * sinceBeat);
    float k = (r - ringRadius) / 0.07;
    colour *= 1.0 + 1.5 * uD.x * exp(-k * k) * exp(-1.5 * sinceBeat);

    colour = colour * funnel + fr_pal(uB.z + 0.5) * exp(-9.0 * r) * (0.6 + 0.6 * bass);
    colour *= 0.3 + 0.7 * (1.0 - smoothstep(0.5, 1.9, r));
    vek_FragColor = vec4(colour * uB.w * vek_Misc.x, 1.0);
}
