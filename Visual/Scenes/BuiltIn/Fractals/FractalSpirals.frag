
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // centre (re, im), view radius, rotation
    vec4 uB; // flow phase, beat x "beat", treble, gain
    vec4 uC; // density, glow, hue, iteration limit
};

void main()
{
    vec2 s = vek_rot2(uA.w) * vek_scenePos(vUv, 1.0);
    vec2 c = uA.xy + s * uA.z;
    float pxc = 2.0 * vek_Res.w / vek_portraitUnit(1.0) * uA.z;
    int limit = int(min(uC.w, 600.0));

    vec2 z = vec2(0.0);
    vec2 dz = vec2(0.0);
    int n = 0;
    bool escaped = false;
    // a derivative that large only stands right at the set: it stops growing before it overflows
    bool steep = false;
    for (int i = 0; i < 600; ++i)
    {
        if (i >= limit)
            break;
        if (! steep)
        {
            dz = 2.0 * vec2(z.x * dz.x - z.y * dz.y, z.x * dz.y + z.y * dz.x) + vec2(1.0, 0.0);
            steep = dot(dz, dz) > 1e30;
        }
        z = vec2(z.x * z.x - z.y * z.y, 2.0 * z.x * z.y) + c;
        n = i + 1;
        if (dot(z, z) > 1e6)
        {
            escaped = true;
            break;
        }
    }

    vec3 colour = vec3(0.0);
    if (escaped)
    {
        float z2 = dot(z, z);
        float sn = float(n) - log2(log2(z2) * 0.5);
        float de = steep ? 0.0 : 0.5 * sqrt(z2) * log(z2) * 0.5 / max(length(dz), 1e-20);
        float dp = de / pxc;
        vec3 base = fr_pal(uC.z + 0.045 * sn * uC.x - uB.x);
        float fil = exp(-0.35 * dp);
        float far = smoothstep(0.0, 30.0, dp);
        colour = base * (0.012 + 0.60 * (1.0 - far) + fil * uC.y * (0.9 + 0.6 * uB.y))
               + fr_pal(uC.z + 0.1 * sn + 0.5) * fil * fil * 0.3 * uB.z;
    }
    vek_FragColor = vec4(colour * uB.w * vek_Misc.x, 1.0);
}
