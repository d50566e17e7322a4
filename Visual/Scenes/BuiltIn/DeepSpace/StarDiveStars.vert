
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aStar;
layout(location = 5) in vec4 aInfo;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uD;
};
out vec2 vLocal;
out float vSegment;
out vec3 vColour;

void main()
{
    float t = vek_Time.x;
    float rnd = aInfo.z;
    float rnd2 = aInfo.w;
    float z = mod(aStar.z - uA.x, uA.y) + 0.6;
    vec2 p = vec2(uC.x * aStar.x - uC.y * aStar.y, uC.y * aStar.x + uC.x * aStar.y);
    vec2 s = p * uA.z / z;

    float fade = (1.0 - smoothstep(0.62 * uA.y, uA.y, z)) * smoothstep(0.6, 2.2, z);
    float bright = aInfo.y * fade * clamp(2.4 / z, 0.12, 1.6);

    float boost = 0.0;
    float near = 1.0 - smoothstep(4.0, 10.0, z);
    for (int i = 0; i < 4; ++i)
    {
        float a = vek_OnsetAge[i];
        if (a > 1.5)
            continue;
        uint slot = uint(max(floor((t - a) * 8.0 + 0.5), 0.0));
        float pick = vek_rand(slot * 2654435761u + uint(gl_InstanceID));
        if (pick <= 0.25)
            boost += 2.2 * exp(-3.5 * a) * near;
    }
    if (rnd2 >= 0.6)
    {
        float sp = pow(0.5 + 0.5 * sin(t * (5.0 + 13.0 * rnd) + 77.0 * rnd), 20.0);
        boost += 2.4 * vek_Groups.z * sp;
    }
    boost += 0.35 * vek_Pulse.z * (1.0 - smoothstep(3.0, 8.0, z));
    float tw = 0.86 + 0.14 * sin(t * (0.6 + 1.1 * rnd) + 31.0 * rnd);

    float vis = 1.0 - smoothstep(uA.w - 0.08, uA.w, (float(gl_InstanceID) + 0.5) / uC.z);

    float base = aStar.w * uB.z * (1.0 + 1.3 / z);
    float rPx = max(base, 0.8);
    float energy = min(base / rPx, 1.0);
    rPx *= 1.0 + 0.25 * min(boost, 3.0);
    float r = rPx * 2.0 / vek_Res.y;

    float ls = length(s);
    float len = ls * uC.w / z * uB.x;
    vec2 dir = ls > 0.0 ? s / ls : vec2(1.0, 0.0);
    vec2 across = vec2(-dir.y, dir.x);
    float halfLength = len / 2.0 + 2.5 * r;
    float halfWidth = 2.5 * r;
    vec2 centre = s - dir * len / 2.0;
    vec2 point = centre + dir * aCorner.x * halfLength + across * aCorner.y * halfWidth;
    float stretch = r / (r + 0.55 * len);

    vec3 colour = aInfo.x < 0.5 ? mix(vek_Pal[2].rgb, vek_Pal[4].rgb, 1.2 * aInfo.x)
                                : mix(vek_Pal[3].rgb, vek_Pal[4].rgb, 0.7 * (aInfo.x - 0.5));
    colour = mix(colour, vek_Pal[4].rgb, clamp(0.3 * boost, 0.0, 0.6));
    vColour = colour * bright * (tw + boost) * vis * energy * energy * stretch * uB.w;
    vLocal = aCorner * vec2(halfLength, halfWidth) / r;
    vSegment = len / (2.0 * r);
    gl_Position = vec4(point * vec2(vek_Res.y / max(vek_Res.x, 1.0), 1.0), 0.0, 1.0);
}
