
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // flow phase, turn phase, breath, gain
    vec4 uB; // swell, bead angle, spectrum, fine streamer phase
    vec4 uP[4]; // prominences: angle, age, size, strength
    vec4 uHot;
    vec4 uWarm;
    vec4 uCool;
};

float cr_noise(vec2 p, vec2 period)
{
    return clamp(0.5 + 0.5 * tun_pnoise2(p, period), 0.0, 1.0);
}

// the angle wrapped into -pi .. pi
float cr_wrap(float a)
{
    return a - VEK_TAU * floor(a / VEK_TAU + 0.5);
}

void main()
{
    vec2 s = vek_scenePos(vUv, 0.65);
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(0.65);
    const float R = 0.34;
    vec2 c = s - vec2(0.0, 0.02);
    float r = length(c);
    float angle = atan(c.y, c.x);
    float u = (angle + VEK_PI) / VEK_TAU;
    float x = (r - R) / R;
    float breath = uA.z;
    float swell = uB.x;
    vec3 hot = uHot.rgb;
    vec3 warm = uWarm.rgb;
    vec3 cool = uCool.rgb;

    vec3 colour = vec3(0.0);

    // stars
    vec2 g = s * 55.0;
    vec2 cell = floor(g);
    vec2 h = vek_hash22(cell + 5.0);
    if (h.x < 0.05)
    {
        vec2 star = cell + 0.2 + 0.6 * vek_hash22(cell + 23.0);
        float d = length(g - star) / 55.0 / pix;
        float twinkle = 0.7 + 0.3 * sin(vek_Time.x * (0.7 + 2.0 * h.y) + 40.0 * h.y);
        colour += mix(3.0 * cool, vec3(1.0), 0.5) * exp(-d * d) * 0.5 * h.y * h.y * twinkle * smoothstep(0.0, 0.6, x);
    }

    if (x > -0.02)
    {
        float xp = max(x, 0.0);
        float st = cr_noise(vec2(u * 7.0 + uA.y, 3.7), vec2(7.0, 64.0));
        float st2 = cr_noise(vec2(u * 16.0 - uB.w, 8.1), vec2(16.0, 64.0));
        float L = (0.07 + 1.2 * st * st * st + 0.12 * st2) * (1.0 + 0.45 * breath + 0.6 * swell);

        float f1 = cr_noise(vec2(u * 96.0, 2.2 * xp - 0.08 * uA.x), vec2(96.0, 4096.0));
        float f2 = cr_noise(vec2(u * 230.0, 4.0 * xp - 0.13 * uA.x + 7.0), vec2(230.0, 4096.0));
        f2 = mix(f2, 0.5, smoothstep(0.25, 0.6, 230.0 * pix / (VEK_TAU * max(r, 0.05)))); // finer than a pixel
        float fil = 0.25 + 0.9 * f1 * f1 + 0.55 * f2 * f2;
        // the spectrum around the disc: the lowest bins at the top, the same on both sides
        fil *= 1.0 + uB.z * (1.4 * vek_spectrumAt(abs(atan(c.x, c.y)) / VEK_PI) - 0.4);

        float cut = smoothstep(R - 0.004 - pix, R + 0.004 + pix, r);
        float corona = exp(-xp / L) / (1.0 + 4.5 * xp) * fil * (0.9 + 0.5 * breath + 0.8 * swell) * cut;
        vec3 tint = mix(mix(hot, warm, smoothstep(0.0, 0.18, xp)), cool, smoothstep(0.15, 0.9, xp));
        colour += tint * corona * 0.9;
        colour += warm * 0.06 * exp(-2.5 * xp) * (1.0 + breath) * cut;

        float ch = x * R / (0.0025 + pix);
        colour += mix(hot, warm, 0.4) * exp(-ch * ch) * (0.6 + 0.4 * f1) * (1.0 + 0.5 * breath);

        for (int k = 0; k < 4; ++k)
        {
            vec4 P = uP[k];
            if (P.w <= 0.0)
                continue;
            float uu = cr_wrap(angle - P.x) / (0.07 + 0.10 * P.z);
            if (abs(uu) > 1.2)
                continue;
            float grow = 1.0 - exp(-1.4 * P.y);
            float H = (0.05 + 0.12 * P.z) * grow;
            float profile = sqrt(max(1.0 - uu * uu, 0.0));
            float arch = R + H * profile;
            float w = (0.005 + 0.010 * grow) * (0.6 + 0.4 * profile) + pix;
            float e = (r - arch) / w;
            float light = exp(-e * e) + 0.30 * exp(-abs(r - arch) / (3.0 * w));
            if (abs(uu) <= 1.0)
                light += (1.0 - smoothstep(arch - 2.0 * w, arch, r)) * smoothstep(R, R + 0.004, r)
                       * (0.18 + 0.12 * sin((r - R) / max(H, 0.001) * 9.0 + 3.0 * uu + 1.5 * P.y));
            float fade = smoothstep(0.0, 0.3, P.y) * exp(-P.y / 1.6) * P.w * (1.0 - smoothstep(0.85, 1.2, abs(uu)));
            colour += mix(hot, warm, 0.7) * light * fade * 1.2;
        }

        // the diamond ring
        vec2 q = vec2(cr_wrap(angle - uB.y) * R, x * R);
        colour += hot * (3.0 * exp(-dot(q, q) / 0.00012) + 0.6 * exp(-14.0 * length(q))) * swell;
    }

    // the disc, with a faint ashen limb
    float inside = 1.0 - smoothstep(R - pix, R + pix, r);
    colour = mix(colour, cool * 0.004 * (1.0 + 2.0 * smoothstep(0.7 * R, R, r)), inside);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
