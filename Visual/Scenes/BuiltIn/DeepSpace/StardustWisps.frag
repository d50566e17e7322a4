
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uL[2];
    vec4 uPale;
    vec4 uGold;
};

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float light = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        vec2 at = uL[i].xy;
        if (vek_tall() > 0.0)
            at = vec2(at.x * vek_aspect(), at.y / vek_aspect());
        vec2 d = s - at;
        light += uL[i].z * exp(-dot(d, d) / (uL[i].w * uL[i].w));
    }
    vec3 colour = vec3(0.0);
    float cover = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        float fi = float(i);
        float parallax = 0.35 + 0.45 * fi;
        float scale = 1.7 - 0.35 * fi;
        vec2 p = s * scale + uA.xy * parallax * scale + vec2(17.3 * fi, 5.1 * fi) + vek_Seed.zw * 11.0;
        p = vec2(0.42 * p.x + 0.22 * p.y, 1.5 * p.y);
        p += 0.35 * vec2(vek_noise2(0.7 * p + 3.1 + 0.05 * uA.z), vek_noise2(0.7 * p + 7.7 - 0.04 * uA.z));
        float n = 0.5 * vek_noise2(p);
        p = vec2(1.6 * p.x - 1.2 * p.y, 1.2 * p.x + 1.6 * p.y) + vec2(3.3, 8.1);
        n += 0.25 * vek_noise2(p);
        p = vec2(1.6 * p.x - 1.2 * p.y, 1.2 * p.x + 1.6 * p.y) + vec2(5.9, 1.7);
        n += 0.125 * vek_noise2(p);
        float d = smoothstep(0.02, 0.5, n);
        d *= d;
        float edge = smoothstep(0.0, 0.1, n) * (1.0 - smoothstep(0.1, 0.24, n));
        colour += uPale.rgb * d * (0.55 + 0.25 * fi) * uB.x * 1.6 * (1.0 - 0.5 * cover);
        colour += uGold.rgb * light * (0.45 * edge + 0.10 * d) * (1.0 - 0.4 * fi);
        cover = max(cover, d);
    }
    colour += uGold.rgb * light * 0.04 * (1.0 - cover);
    vek_FragColor = vec4(colour * uB.z, 1.0);
}
