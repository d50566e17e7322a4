
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uD;
};

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    vec2 p = vec2(uC.x * s.x + uC.y * s.y, -uC.y * s.x + uC.x * s.y);
    float acc = 0.0;
    float tint = 0.0;
    for (int i = 0; i < 2; ++i)
    {
        float fi = float(i);
        float f = fract(uD.x + 0.5 * fi);
        float scale = 0.9 * exp2(-f);
        float w = sin(VEK_PI * f);
        vec2 q = p * scale * 1.6 + vek_Seed.xy * 20.0 + 7.3 * fi + floor(uD.x + 0.5 * fi) * 3.1;
        float n = 0.65 * vek_noise2(q) + 0.35 * vek_noise2(2.1 * q + 4.7);
        float m = max(n + 0.15, 0.0);
        acc += w * m * m;
        tint += w * (0.5 + 0.5 * vek_noise2(0.7 * q + 9.1));
    }
    float vignette = 0.55 + 0.45 * smoothstep(0.1, 1.2, length(p));
    vec3 colour = mix(vek_Pal[3].rgb, vek_Pal[2].rgb, clamp(tint * tint / 2.0, 0.0, 1.0)) * vec3(0.7, 0.85, 1.15);
    float g = acc * acc * vignette * (0.045 + 0.03 * vek_Level.w + 0.02 * vek_Groups.x);
    vek_FragColor = vec4(colour * g * uB.w * 2.0, 1.0);
}
