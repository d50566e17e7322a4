
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uBlue;
    vec4 uGold;
};

const float FOCAL = 1.6;

// octaves smaller than a few pixels fade out, and the sum stops at the first that is gone
float cloudFbm(vec2 p, float fp, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float frequency = 1.0;
    for (int k = 0; k < 6; ++k)
    {
        if (k >= octaves)
            break;
        float weight = 1.0 - smoothstep(0.18, 0.5, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * vek_noise2(p);
        p = vec2(1.6 * p.x - 1.2 * p.y + 7.3, 1.2 * p.x + 1.6 * p.y + 1.9);
        a *= 0.5;
        frequency *= 2.0;
    }
    return s;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    s.y += uC.z * s.x;
    vec3 rd = normalize(vec3(s.x, s.y - 0.07, -FOCAL));
    float pixelAngle = 2.0 * vek_Res.w / vek_portraitUnit(1.0) / FOCAL;
    vec3 blue = uBlue.rgb;
    vec3 gold = uGold.rgb;
    int octaves = int(uC.x + 0.5);

    vec2 sd = (s - uB.xy) * vec2(1.0, 1.7);
    float ds = length(sd);
    float clear = uB.z * exp(-ds * ds / (uB.w * uB.w));

    vec3 colour = blue * (0.40 * exp(-9.0 * abs(rd.y)) + 0.02);
    float glow = 0.08 * exp(-2.0 * ds) + 0.45 * exp(-6.5 * ds) + 1.8 * exp(-22.0 * ds);
    colour += gold * glow * (1.0 + 0.55 * uA.w + 1.5 * clear);

    float fwd = exp(-3.2 * ds) + 0.08 * exp(-ds);
    float fronts = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        float a = vek_OnsetAge[i];
        if (a > 1.0)
            continue;
        float x = (ds - (0.05 + 0.8 * a)) / (0.025 + 0.03 * a);
        fronts += exp(-x * x) * exp(-3.5 * a);
    }
    fronts *= uC.w;

    bool below = rd.y < 0.0;
    int decks = below ? 2 : 1;
    for (int k = 0; k < 2; ++k)
    {
        if (k >= decks)
            break;
        float height = below ? (k == 0 ? 1.3 : 0.38) : 0.75;
        float scale = below ? (k == 0 ? 0.45 : 0.7) : 0.6;
        float shift = below && k == 1 ? 0.07 : 0.0;
        float layer = below ? float(k) : 1.0;
        bool ceiling = ! below;

        float ay = max(abs(rd.y), 0.0001);
        float t = height / ay;
        vec2 p = rd.xz * t;
        p.y -= uA.x;
        p = p * scale + vek_Seed.xy * 23.0 + vec2(13.1 * layer, below ? 0.0 : 41.7);
        float fp = t * pixelAngle / max(abs(rd.y), 0.015) * scale;

        float n = cloudFbm(p, fp, octaves);
        float n2 = cloudFbm(p + vec2(0.0, -0.22), fp, 2);
        float d = smoothstep(0.06 + shift - uA.y, 0.30 + shift - uA.y, n) * (1.0 - clear);
        float fog = exp(-0.045 * t);
        float lit = clamp((n - n2) * 2.5 + 0.45, 0.0, 1.0);
        float edge = 4.0 * d * (1.0 - d);

        vec3 body = blue * (0.05 + 0.30 * lit * (1.0 - d));
        if (ceiling)
            body *= 0.8;
        body = mix(blue * 0.30 + gold * glow * 0.15, body, fog);
        float alpha = d * mix(0.6, 0.97, fog);
        colour = colour * (1.0 - alpha) + body * alpha;
        colour += gold * edge * fwd * (0.25 + 0.75 * lit) * (0.35 + 0.65 * fog) * (0.75 + 0.35 * uA.w);
        colour += mix(gold, vek_Pal[4].rgb, 0.5) * edge * edge * fronts * (0.3 + fwd) * (0.4 + 0.6 * fog) * 0.8;
        if (ceiling)
            colour += gold * d * uA.z * edge * (0.005 + 0.18 * exp(-2.5 * ds)) * fog;
    }

    vek_FragColor = vec4(colour * uC.y, 1.0);
}
