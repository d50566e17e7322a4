
in float vKind;
in float vZ;
in float vAcross;
in float vH;
in float vHw;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uR[4];
};

const float FOCAL = 1.5;

void main()
{
    vec3 cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float fade = exp(-0.035 * vZ) * smoothstep(0.3, 0.9, vZ);
    float t = vek_tall();
    float camh = t > 0.0 ? mix(0.55, 1.3, t) : 0.55;
    // lines closer than a few pixels to their neighbours would only shimmer
    float spacing = vKind < 0.5 ? camh * FOCAL / (vZ * vZ) : FOCAL / vZ;
    float pixels = spacing * vek_Res.y * 0.5 * (t > 0.0 ? vek_portraitUnit(1.0) : 1.0);
    fade *= smoothstep(1.2, 4.5, pixels);
    if (fade <= 0.0)
        discard;
    float prof = vek_lineGlow(vAcross, vHw) + 0.16 * exp(-abs(vAcross) / (2.5 * vHw));
    vec3 col = mix(magenta, cyan, clamp(1.6 * vH, 0.0, 1.0));
    float age = uA.w;
    float zf = 0.8 + 75.0 * age * age;
    float xf = (vZ - zf) / (0.2 + 0.07 * zf);
    float front = exp(-xf * xf) * exp(-2.5 * age);
    vec3 c = col * uA.z * 0.75 + mix(cyan, amber, 0.3) * front * 1.6;
    vek_FragColor = vec4(c * prof * fade * uC.x, 1.0);
}
