
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uD;
    vec4 uE;
};

// one family at phase phi (cycles) and f cycles per scene unit, bent by the lens scale m: the distance to its
// nearest line in pixels, the weight that fades lines closer than a few pixels, and its band wave
vec3 family(float phi, float f, float m, float pxU)
{
    float frac = abs(fract(phi + 0.5) - 0.5);
    float cpp = max(f * m / pxU, 1e-4);
    float P = 1.0 / cpp;
    float aa = smoothstep(3.2, 6.5, P);
    float c = 0.5 + 0.5 * cos(VEK_TAU * phi);
    return vec3(frac / cpp, aa, c * c * c * smoothstep(4.5, 9.0, P));
}

void main()
{
    vec2 p;
    float pxU = 0.5 * vek_Res.y;
    if (vek_tall() > 0.0)
    {
        p = vek_scenePos(vUv, 1.0);
        pxU *= vek_portraitUnit(1.0);
    }
    else
        p = (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0);

    // the moving lens magnifies round its centre
    vec2 q = p - uA.xy;
    float rho2 = dot(q, q);
    float sigma2 = max(uA.w * uA.w, 1e-6);
    float e = exp(-rho2 / sigma2);
    float k = uA.z;
    vec2 pl = uA.xy + q * (1.0 + k * e);
    float m = sqrt(max(1.0 + k * e * (1.0 - 2.0 * rho2 / sigma2), 0.25) * (1.0 + k * e));

    vec3 A = family(uB.x * length(pl - uE.xy) - uC.x, uB.x, m, pxU);
    vec3 B = family(uB.y * length(pl - uD.xy) - uC.y, uB.y, m, pxU);
    vec3 C = family(uB.z * dot(pl, vec2(cos(uD.z), sin(uD.z))) - uC.z, uB.z, m, pxU);

    vec3 cyan = vek_Pal[2].rgb;
    vec3 magenta = vek_Pal[3].rgb;
    vec3 amber = vek_Pal[4].rgb;
    vec3 violet = mix(cyan, magenta, 0.5);
    float hw = uC.w;
    float b = uD.w;

    vec3 colour = cyan * vek_lineGlow(A.x, hw) * A.y * 0.80 * b
                + magenta * vek_lineGlow(B.x, hw) * B.y * 0.80 * b
                + violet * vek_lineGlow(C.x, hw) * C.y * 0.55 * b;
    colour += cyan * exp(-A.x / (3.0 * hw)) * A.y * 0.10
            + magenta * exp(-B.x / (3.0 * hw)) * B.y * 0.10
            + violet * exp(-C.x / (3.0 * hw)) * C.y * 0.07;
    colour += amber * A.z * B.z * 0.55 * b + mix(cyan, violet, 0.5) * A.z * C.z * 0.30
            + mix(magenta, violet, 0.5) * B.z * C.z * 0.30;

    // rings of the last two onsets, running out from the middle of the bent space
    for (int j = 0; j < 2; ++j)
    {
        float age = vek_OnsetAge[j];
        if (age > 1.8)
            continue;
        float dr = abs(length(pl) - (0.10 + 1.25 * age)) / m * pxU;
        float fade = exp(-1.6 * age) * smoothstep(0.0, 0.05, age);
        colour += mix(amber, cyan, 0.35) * (vek_lineGlow(dr, 1.6 * hw) + 0.12 * exp(-0.05 * dr)) * fade * 0.9;
    }

    float v = 1.0 - 0.45 * smoothstep(0.7, 2.0, length(p));
    vek_FragColor = vec4(colour * v * uB.w, 1.0);
}
