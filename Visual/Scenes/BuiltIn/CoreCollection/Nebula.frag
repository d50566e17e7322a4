
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uN;
    vec4 uB;
};

vec2 cornerGradient(uint h)
{
    return vec2(float(h & 0xffffu), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

// the quintic gradient noise of vek_noise2 with one integer hash per corner: the same look at about half the cost
float mnoise2(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    uvec2 c = uvec2(ivec2(i) + ivec2(32768));
    uint x0 = c.x * 0x9e3779b9u;
    uint x1 = (c.x + 1u) * 0x9e3779b9u;
    uint y0 = c.y * 0x85ebca6bu + 0x632be5abu;
    uint y1 = (c.y + 1u) * 0x85ebca6bu + 0x632be5abu;
    float a = dot(cornerGradient(vek_hashu(x0 ^ y0)), f);
    float b = dot(cornerGradient(vek_hashu(x1 ^ y0)), f - vec2(1.0, 0.0));
    float d = dot(cornerGradient(vek_hashu(x0 ^ y1)), f - vec2(0.0, 1.0));
    float e = dot(cornerGradient(vek_hashu(x1 ^ y1)), f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(d, e, u.x), u.y) * 1.4;
}

float mfbm2(vec2 p, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 8; ++k)
    {
        if (k >= octaves)
            break;
        s += a * mnoise2(p);
        p = vek_rot2(0.6) * p * 2.03 + 17.1;
        a *= 0.5;
    }
    return s;
}

float nfbm(vec2 p, int n) { return 0.5 + 0.6 * mfbm2(p, n); }

void main()
{
    float level = vek_Level.x;
    float bass = vek_Groups.x;
    vec2 uv = vek_scenePos(vUv, 1.0) * 0.5;
    // the finest octave is invisible after the warp and the threshold
    int n = int(2.0 + 3.0 * vek_Misc.z) - 1;
    vec2 p = uv * (uN.y + 0.6 * vek_Macro.y);
    float t = vek_Time.z * 0.12 * uN.x;

    vec2 q = vec2(nfbm(p + vec2(t, -0.7 * t), n), nfbm(p + vec2(-0.6 * t, 0.9 * t) + 5.2, n));
    vec2 r = vec2(nfbm(p + 3.2 * q + vec2(1.7, 9.2) + 0.4 * bass, n), nfbm(p + 3.2 * q + vec2(8.3, 2.8) - t, n));
    float d = nfbm(p + 2.6 * r, n);

    float density = smoothstep(0.45, 1.0, d)
                  * (0.30 + 0.8 * vek_Level.y + uN.w * bass + 0.25 * vek_Pulse.z + 0.3 * vek_Level.w);
    vec3 c = mix(3.0 * vek_Pal[1].rgb, vek_Pal[2].rgb, clamp(1.2 * d, 0.0, 1.0));
    // the gas keeps its lightness but only 15 % of its colour
    c = mix(vec3(dot(c, vec3(0.2126, 0.7152, 0.0722))), c, 0.15);
    c = mix(c, vek_Pal[3].rgb, clamp(length(r) * 0.6 * (0.4 + vek_Groups.w), 0.0, 1.0));
    vec3 colour = c * density;

    float onset = vek_Pulse.x;
    colour += vek_Pal[4].rgb * exp(-12.0 * abs(length(uv) - (1.0 - onset) * 0.9)) * onset * 0.5;

    vec2 cell = floor(uv * 140.0);
    if (vek_hash12(cell) >= uN.z)
    {
        float star = (0.3 + 1.5 * vek_Groups.z) * (0.6 + 0.4 * sin(3.0 * vek_Time.x + 30.0 * vek_hash12(cell + 7.0)));
        colour += vek_Pal[4].rgb * star * 0.8;
    }
    vek_FragColor = vec4(colour * 0.20 * (0.4 + 0.8 * vek_Misc.x) * (0.35 + level) * uB.x, 1.0);
}
