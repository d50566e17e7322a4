
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uE;
};

const float FOCAL = 1.4;

vec3 hue(float x)
{
    float t = 3.0 * fract(x);
    vec3 a = vek_Pal[2].rgb;
    vec3 b = vek_Pal[3].rgb;
    vec3 c = 2.5 * vek_Pal[1].rgb + 0.15 * vek_Pal[3].rgb;
    if (t < 1.0)
        return mix(a, b, smoothstep(0.0, 1.0, t));
    if (t < 2.0)
        return mix(b, c, smoothstep(1.0, 2.0, t));
    return mix(c, a, smoothstep(2.0, 3.0, t));
}

// gradient noise whose lattice wraps by the period on each axis: no seam where the angle wraps
float periodicNoise(vec2 p, vec2 period)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = dot(vek_hash22(mod(i, period)) * 2.0 - 1.0, f);
    float b = dot(vek_hash22(mod(i + vec2(1.0, 0.0), period)) * 2.0 - 1.0, f - vec2(1.0, 0.0));
    float c = dot(vek_hash22(mod(i + vec2(0.0, 1.0), period)) * 2.0 - 1.0, f - vec2(0.0, 1.0));
    float d = dot(vek_hash22(mod(i + vec2(1.0, 1.0), period)) * 2.0 - 1.0, f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

vec2 mistGradient(vec2 c)
{
    uvec2 q = uvec2(ivec2(c));
    uint h = (q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu);
    h ^= h >> 15u;
    h *= 0x2c1b3c6du;
    h ^= h >> 13u;
    return vec2(float(h & 0xffffu), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

float mistNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = dot(mistGradient(i), f);
    float b = dot(mistGradient(i + vec2(1.0, 0.0)), f - vec2(1.0, 0.0));
    float c = dot(mistGradient(i + vec2(0.0, 1.0)), f - vec2(0.0, 1.0));
    float d = dot(mistGradient(i + vec2(1.0, 1.0)), f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

float mistFbm(vec2 p, float fp)
{
    float s = 0.0;
    float a = 0.55;
    float frequency = 1.0;
    for (int k = 0; k < 3; ++k)
    {
        float weight = 1.0 - smoothstep(0.2, 0.55, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * mistNoise(p);
        p = vec2(1.62 * p.x - 1.18 * p.y + 5.3, 1.18 * p.x + 1.62 * p.y + 2.9);
        a *= 0.42;
        frequency *= 2.0;
    }
    return s;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(1.0);
    float rs = length(s);

    vec3 core = mix(vek_Pal[4].rgb, vec3(1.0), 0.35);
    vec3 colour = core * (0.9 * exp(-rs / uB.w) + 0.30 * exp(-rs / (5.0 * uB.w))) * (1.0 + 0.8 * uB.y)
                + hue(uA.z + 0.5) * 0.04 * exp(-0.8 * rs);

    float a = atan(s.y, s.x);
    float shafts = 0.5 + 0.5 * periodicNoise(vec2((a + VEK_PI) / VEK_TAU * 14.0, 0.6 * uA.z), vec2(14.0, 4096.0));
    colour += core * 0.10 * shafts * shafts * exp(-1.3 * rs) * smoothstep(0.02, 0.15, rs) * (1.0 + uB.y);

    for (int i = 5; i >= 0; --i)
    {
        float z = float(i) + 1.0 - uA.x;
        float fade = (1.0 - smoothstep(4.5, 6.0, z)) * smoothstep(0.15, 1.1, z);
        if (fade < 0.003)
            continue;
        float id = mod(uA.y + float(i), 256.0);
        float turn = 0.9 * id + 0.15 * uA.z * (mod(id, 2.0) >= 1.0 ? 1.0 : -1.0);
        vec2 q = vek_rot2(turn) * (s * z / FOCAL);
        float fp = z * pix / FOCAL * 0.85;
        float n = mistFbm(0.85 * q + vec2(7.31 * id, 3.17 * id), fp);
        float d = smoothstep(-0.02 - 0.15 * uB.x * exp(-rs), 0.38, n);
        float alpha = 0.62 * d * fade;
        if (alpha < 0.003)
            continue;
        float lq = length(q);
        float lit = 0.03 + 1.3 * exp(-1.5 * lq) + 0.22 * exp(-0.45 * lq);
        float pulse = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            float g = uE[k];
            if (g > 2.5)
                continue;
            float x = (z - (5.5 - 2.6 * g)) / 0.9;
            pulse += exp(-x * x) * exp(-0.9 * g) * smoothstep(0.0, 0.12, g);
        }
        vec3 c = hue(0.137 * id + uA.z) * lit * (1.0 + 1.3 * pulse) + core * 0.25 * pulse * exp(-0.8 * lq)
               + hue(0.137 * id + uA.z + 0.25) * 4.0 * d * (1.0 - d) * lit * 0.35;
        colour = colour * (1.0 - alpha) + c * alpha * 0.75;
    }

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
