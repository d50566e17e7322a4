
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
};

float plate(vec2 p, float n, float m)
{
    return cos(n * VEK_PI * p.x) * cos(m * VEK_PI * p.y) - cos(m * VEK_PI * p.x) * cos(n * VEK_PI * p.y);
}

// non-integer mode numbers blend between the four neighbouring integer modes
float modes(vec2 p)
{
    float n = 1.0 + 6.0 * vek_Pitch.x;
    float m = n + 1.0 + 4.0 * vek_Groups.w;
    float n0 = floor(n);
    float m0 = floor(m);
    float sn = smoothstep(0.0, 1.0, fract(n));
    float sm = smoothstep(0.0, 1.0, fract(m));
    float a = mix(plate(p, n0, m0), plate(p, n0 + 1.0, m0), sn);
    float b = mix(plate(p, n0, m0 + 1.0), plate(p, n0 + 1.0, m0 + 1.0), sn);
    return mix(a, b, sm);
}

float lines(vec2 uv, float k)
{
    float ph = vek_Time.z;
    float c = cos(ph * uA.y);
    float s = sin(ph * uA.y);
    vec2 p = vec2(c * uv.x - s * uv.y, s * uv.x + c * uv.y) * k * uA.x;
    float f = modes(p) + 0.12 * vek_Groups.z * sin(3.0 * ph);
    float w = uA.z + 0.016 * vek_Level.x + 0.012 * vek_Macro.w + 0.006 * vek_Level.y;
    float l = w / (abs(f) + 0.8 * w);
    return l * l;
}

void main()
{
    vec2 uv = vek_scenePos(vUv, 1.0);
    float split = (0.012 + 0.05 * vek_Pitch.z + 0.04 * vek_Pulse.x) * uA.w;
    vec3 c = vec3(lines(uv, 1.0 - split), lines(uv, 1.0), lines(uv, 1.0 + split));

    float r = length(uv);
    float tall = vek_tall();
    if (tall > 0.0)
    {
        // a rounded rectangle that fills the frame, corner radius 0.3
        vec2 hb = vec2(0.92, 0.93 / vek_aspect()) - 0.3;
        vec2 q = abs(uv) - hb;
        float sd = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - 0.3;
        r = mix(r, 0.92 + sd, tall);
    }
    float plateMask = 1.0 - smoothstep(0.86, 0.93, r);

    vec3 col = vek_Pal[3].rgb * c.x + vek_Pal[2].rgb * c.y * 1.2 + vek_Pal[4].rgb * c.z * 0.8;
    float rim = 0.006 / (abs(r - 0.92) + 0.006);
    col = col * plateMask + vek_Pal[2].rgb * rim * rim * (0.05 + uB.y * vek_Groups.x + uB.z * vek_Pulse.z);
    col += vek_Pal[1].rgb * plateMask * 0.04;
    col *= uB.x * (0.4 + 0.8 * vek_Misc.x) * (0.3 + vek_Level.x + 0.2 * vek_Level.y);
    vek_FragColor = vec4(col, 1.0);
}
