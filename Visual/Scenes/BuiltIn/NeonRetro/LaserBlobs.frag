
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uP[8];
    vec4 uA;
    vec4 uB;
    vec4 uM;
};

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float pxU = 0.5 * vek_Res.y;
    if (vek_tall() > 0.0)
        pxU *= vek_portraitUnit(1.0);

    float mw = min(uM.w, 1.0);
    vec3 cA = mix(vek_Pal[2].rgb, uM.rgb, mw);
    vec3 cB = mix(vek_Pal[3].rgb, 0.55 * uM.rgb, mw);
    vec3 cH = mix(vek_Pal[4].rgb, mix(uM.rgb, vec3(1.0), 0.30), mw);
    bool rgb3 = uM.w > 1.5;

    // the metaball field, its gradient and the blobs' colours weighted by their share of it
    int n = clamp(int(uA.x + 0.5), 0, 8);
    float F = 0.0;
    vec2 G = vec2(0.0);
    vec3 weighted = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= n)
            break;
        vec2 d = s - uP[i].xy;
        float q = dot(d, d) + 0.004;
        float w = uP[i].z / q;
        F += w;
        G -= (2.0 * w / q) * d;
        float tone = uP[i].w;
        vec3 c = mix(cA, cB, tone);
        if (rgb3)
            c = tone < 0.25 ? vec3(1.00, 0.15, 0.12) : (tone < 0.75 ? vec3(0.04, 1.00, 0.10) : vec3(0.03, 0.28, 1.00));
        weighted += w * c;
    }
    F = max(F, 1e-4);
    vec3 base = weighted / F;

    float lf = log2(F);
    float gl = max(length(G) / (F * 0.693147), 0.02);
    float hw = uB.x;
    float merge = uB.y;

    // a soft banded fill, brighter where the blobs melt together
    float fill = smoothstep(-0.6, 0.5, lf) * (0.60 + 0.40 * cos(4.2 * lf));
    vec3 colour = base * (0.24 * fill + 0.06 * min(F, 3.0))
                + mix(base, cH, 0.4) * 0.10 * smoothstep(1.2, 3.0, lf) * (1.0 + merge);

    // iso-lines outside the blobs, on their surface and two inside
    colour += base * vek_lineGlow(abs(lf + 1.4) / gl * pxU, hw) * 0.30;
    colour += mix(base, cH, 0.10) * vek_lineGlow(abs(lf) / gl * pxU, hw) * 1.05;
    colour += mix(base, cH, 0.45) * vek_lineGlow(abs(lf - 1.5) / gl * pxU, hw) * (0.65 + 0.7 * merge);
    colour += mix(base, cH, 0.75) * vek_lineGlow(abs(lf - 3.0) / gl * pxU, hw) * (0.5 + 0.9 * merge);

    // the beat ring slides outwards as the beat runs
    float Lr = 0.6 - 3.4 * uA.y;
    float d = abs(lf - Lr) / gl * pxU;
    colour += mix(base, cB, 0.5) * vek_lineGlow(d, 1.4 * hw) * uA.z + base * exp(-0.12 * d) * 0.05 * uA.z;

    vek_FragColor = vec4(colour * uA.w, 1.0);
}
