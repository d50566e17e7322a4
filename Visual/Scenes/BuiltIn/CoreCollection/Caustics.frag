
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
};

void main()
{
    float level = vek_Level.x;
    float beat = vek_Pulse.z;
    vec2 uv = vek_scenePos(vUv, 1.0) * 0.5;
    float ph = vek_Time.z * uA.y;
    float k = (11.0 + 10.0 * max(vek_Groups.w, vek_Synth.x) + 4.0 * vek_Macro.y) * uA.x;
    float split = (0.02 + 0.06 * vek_Pitch.z + 0.05 * vek_Pulse.x) * uA.w;
    float turn = vek_Grid.y * 0.15;

    vec3 s = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        float fi = float(i);
        float a = 0.785 * fi + 0.3 * sin(0.05 * ph + fi) + turn;
        float d = dot(uv, vec2(cos(a), sin(a))) * k;
        float t = ph * (0.9 + 0.25 * fi);
        s += vec3(sin(d * (1.0 - split) + t), sin(d + t), sin(d * (1.0 + split) + t));
    }
    float w = uA.z + 0.05 * level + 0.03 * vek_Macro.w;
    vec3 c = w / (abs(s) + w);
    c *= c;

    vec3 tint = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, 0.35 + 0.4 * vek_Groups.z);
    vec3 col = c.y * tint + max(c.x - c.y, 0.0) * vek_Pal[3].rgb * 0.7 + max(c.z - c.y, 0.0) * vek_Pal[4].rgb * 0.5;

    float r = length(uv);
    float vignette = 1.0 - smoothstep(0.2, 1.1, r);
    // as the beat pulse decays from 1 to 0 the ring travels from the centre out to radius 0.8
    float rr = (r - (1.0 - beat) * 0.8) * 5.0;
    col += vek_Pal[4].rgb * c.y * exp(-rr * rr) * beat * uB.y;

    col *= vignette * uB.x * (0.4 + 0.8 * vek_Misc.x) * (0.25 + level + 0.3 * vek_Level.y);
    col += vek_Pal[1].rgb * vignette * 0.03;
    vek_FragColor = vec4(col, 1.0);
}
