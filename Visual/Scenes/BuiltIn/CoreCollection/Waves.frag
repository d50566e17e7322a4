
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uK;
    vec4 uK2;
    vec4 uK3;
};

void main()
{
    float aspect = vek_aspect();
    vec2 uv = (vUv - 0.5) * vec2(aspect, 1.0);
    float ds = 1.0;
    if (aspect < 1.0)
    {
        // the landscape picture turned on its side; distances across a line stay in screen units
        float k = 1.0 / aspect;
        uv = vec2(-uv.y, uv.x) * k;
        aspect = k;
        ds = 1.0 / k;
    }
    float level = vek_Level.x;
    float treble = vek_Groups.z;
    float onset = vek_Pulse.x;
    float beat = vek_Pulse.z;
    float halfW = 0.5 * aspect;
    float t = vek_Time.z * uK3.y;
    float freq = 2.0 + 7.0 * mix(0.3, vek_Pitch.x, vek_Pitch.y);
    float breathe = 0.5 + 0.5 * sin(VEK_TAU * vek_Grid.y);
    float thick = uK2.x + uK2.y * onset + 0.002 * vek_Macro.w + 0.0008 * beat;

    vec3 colour = vec3(0.0);
    for (int i = 0; i < 6; ++i)
    {
        float fi = float(i) / 5.0;
        float amp = 0.03 + 0.22 * vek_band(i + 1) * (0.6 + 0.8 * vek_Misc.x);
        float env = 0.55 + 0.45 * sin(1.7 * uv.x + 0.35 * t + 4.0 * fi + 0.6 * breathe);
        float y = amp * env * sin(uv.x * freq * (1.0 + 0.15 * fi) * 3.14159 + t * (1.2 + 0.5 * fi) + 2.1 * fi);
        y += uK.y * amp * treble * sin(5.3 * freq * uv.x - 2.7 * t + 7.0 * fi);
        y += (fi - 0.5) * (uK.z + uK3.x * vek_Pitch.z) * (1.0 - 0.4 * level);

        float d = abs(uv.y - y) * ds;
        // the soft 1/d shape dies out by about 0.25, so six lines leave the black between them black
        float glow = thick / (d + 0.6 * thick) * exp(-d / 0.08);
        float core = 1.0 - smoothstep(0.0, 1.5 * thick, d);
        vec3 c = mix(vek_Pal[2].rgb, vek_Pal[4].rgb, clamp(0.7 * fi + 0.3 * onset, 0.0, 1.0));
        c = mix(c, vek_Pal[3].rgb, 0.25 * fi);
        colour += c * (glow * uK2.z + core) * (0.18 + 0.9 * level + uK2.w * beat);
    }
    float edge = 1.0 - smoothstep(0.55 * halfW, halfW, abs(uv.x));
    vek_FragColor = vec4(colour * edge * 0.38 * uK.w, 1.0);
}
