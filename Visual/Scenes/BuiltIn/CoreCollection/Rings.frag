
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uK;
    vec4 uK2;
};

void main()
{
    float level = vek_Level.x;
    float bass = vek_Groups.x;
    float beat = vek_Pulse.z;
    // a portrait frame fits halfway, so the tunnel fills more of the width
    vec2 uv = vek_scenePos(vUv, 0.5) * 0.5;
    float r = length(uv);
    vec2 ru = vek_rot2(vek_Time.z * uK2.x + 0.15 * sin(VEK_TAU * vek_Grid.y)) * uv;
    float a = atan(ru.y, ru.x);

    float z = 0.3 / (r + 0.03);
    float f = fract(z - vek_Time.z * uK.x);
    float rings = pow(1.0 - abs(2.0 * f - 1.0), 18.0);

    float segF = (a / VEK_TAU + 0.5) * 16.0;
    float fs = fract(segF);
    float gap = smoothstep(0.0, 0.08, fs) * (1.0 - smoothstep(0.92, 1.0, fs));
    float b = vek_band(int(mod(floor(segF), 8.0)));
    // a ring rushing past the screen edge would fill a quarter of the screen at once: dimmed there
    float depthFade = smoothstep(0.07, 0.45, r) * (1.0 - 0.45 * smoothstep(0.45, 0.95, r));
    vec3 colour = mix(vek_Pal[2].rgb, vek_Pal[4].rgb, clamp(1.2 * b, 0.0, 1.0)) * rings * (0.12 + uK2.y * b) * gap
                * depthFade;

    for (int i = 0; i < 4; ++i)
    {
        float age = vek_OnsetAge[i];
        float rr = age * (0.6 + 0.9 * vek_Macro.y);
        colour += vek_Pal[4].rgb * exp(-90.0 * abs(r - rr)) * exp(-2.5 * age) * min(age / 0.08, 1.0) * uK.z;
    }
    colour += vek_Pal[1].rgb * 0.01 / (r + 0.03) * (0.3 + level + bass + 0.8 * beat) * uK.w;
    vek_FragColor = vec4(colour * 0.45 * uK.y * (0.4 + 0.8 * vek_Misc.x) * (0.3 + level), 1.0);
}
