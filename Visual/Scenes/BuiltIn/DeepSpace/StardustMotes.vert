
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aMote;
layout(location = 5) in vec4 aInfo;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uL[2];
    vec4 uPale;
    vec4 uGold;
};
out vec2 vLocal;
out float vSharp;
out vec3 vColour;

void main()
{
    float z = mod(aMote.z - uA.z, 6.0) + 0.4;
    vec2 xy = mod(aMote.xy - uA.xy + 3.2, 6.4) - 3.2;
    vec2 s = xy * 1.5 / z;
    float fade = (1.0 - smoothstep(3.6, 6.0, z)) * smoothstep(0.4, 1.0, z);
    float vis = 1.0 - smoothstep(uA.w - 0.06, uA.w, (float(gl_InstanceID) + 0.5) / uB.w);
    float res = vek_Res.y / 1080.0;
    float base = aMote.w * (1.0 + 0.8 / z) * res;
    float coc = abs(1.0 / z - 1.0 / 2.2) * 9.0 * res;
    float rPx = max(sqrt(base * base + coc * coc), 0.8);
    float energy = min(base * base / (rPx * rPx), 1.0);
    float spark = 1.0;
    if (aInfo.w >= 0.7)
    {
        float sp = pow(0.5 + 0.5 * sin(vek_Time.x * (4.0 + 9.0 * aInfo.z) + 50.0 * aInfo.w), 16.0);
        spark = 1.0 + 3.0 * uB.y * sp;
    }
    vec2 point = s + aCorner * 2.5 * rPx * 2.0 / vek_Res.y;
    vLocal = aCorner * 2.5;
    vSharp = clamp(base / rPx, 0.0, 1.0);
    vColour = mix(5.0 * uPale.rgb, uGold.rgb, aInfo.x) * aInfo.y * fade * vis * energy * spark * uB.z * 1.2;
    gl_Position = vec4(point * vec2(vek_Res.y / max(vek_Res.x, 1.0), 1.0), 0.0, 1.0);
}
