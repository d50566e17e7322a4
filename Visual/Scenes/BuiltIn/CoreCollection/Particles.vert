
layout(location = 0) in vec2 aCorner;
layout(location = 4) in vec4 aSeed;
layout(std140) uniform VekScene
{
    vec4 uP;
    vec4 uQ;
};
out vec2 vCorner;
out float vHeat;
out float vAlpha;

void main()
{
    float t = vek_Time.z;
    float bass = vek_Groups.x;
    float mid = vek_Groups.y;
    float treble = vek_Groups.z;
    float onset = vek_Pulse.x;
    float note = vek_Pulse.y;

    float theta = VEK_TAU * aSeed.x + t * (0.15 + 0.35 * aSeed.w);
    float phi = acos(2.0 * aSeed.y - 1.0);
    float r = 0.18 + 0.42 * sqrt(aSeed.z);
    r *= 1.0 + uP.y * bass + 0.35 * onset * aSeed.z + 0.25 * note * aSeed.w + 0.25 * vek_Pulse.w * aSeed.z;
    vec3 p = r * vec3(sin(phi) * cos(theta), 0.8 * cos(phi), sin(phi) * sin(theta));

    float flow = (0.12 + 0.25 * mid + 0.2 * vek_Macro.y) * uP.z;
    p += flow * vec3(sin(3.1 * p.y + 0.9 * t + VEK_TAU * aSeed.w),
                     sin(2.7 * p.z - 0.7 * t + VEK_TAU * aSeed.x),
                     sin(3.3 * p.x + 0.8 * t));
    p.x *= 1.0 + 0.6 * vek_Pitch.z;
    p.xz = vek_rot2(t * uP.w) * p.xz;
    p.yz = vek_rot2(0.35) * p.yz;

    float z = p.z + 2.4;
    vec2 s = p.xy * 2.2 / z;
    float w6 = pow(aSeed.w, 6.0);
    float size = uP.x * (0.5 + 2.0 * w6) * (1.0 + 1.5 * treble * aSeed.z + 0.8 * onset) * 2.4 / z;
    s *= uQ.xy;
    size *= uQ.z;
    gl_Position = vec4((s + aCorner * size) * vec2(vek_Res.y / max(vek_Res.x, 1.0), 1.0), 0.0, 1.0);

    vHeat = clamp(0.7 * aSeed.w + 0.5 * treble + 0.4 * onset * aSeed.z, 0.0, 1.0);
    vAlpha = (0.15 + 0.85 * vek_Level.x) * (0.5 + 0.5 * vek_Misc.x) * clamp(3.2 - z, 0.25, 1.0);
    vCorner = aCorner;
}
