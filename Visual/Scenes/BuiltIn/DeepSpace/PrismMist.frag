
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uE;
    vec4 uHaze;
    // per sheet i, nearest first: [2i] its colour and pulse light, [2i + 1] its rim colour
    vec4 uSheet[12];
};

const float FOCAL = 1.4;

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

vec2 mistGradient(uint h)
{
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
    // a corner's hash starts from (x * A) ^ (y * B + C), and the next corner's product is the last plus A or B
    uvec2 q = uvec2(ivec2(i));
    uint x0 = q.x * 0x9e3779b9u, x1 = x0 + 0x9e3779b9u;
    uint y0 = q.y * 0x85ebca6bu + 0x632be5abu, y1 = y0 + 0x85ebca6bu;
    float a = dot(mistGradient(x0 ^ y0), f);
    float b = dot(mistGradient(x1 ^ y0), f - vec2(1.0, 0.0));
    float c = dot(mistGradient(x0 ^ y1), f - vec2(0.0, 1.0));
    float d = dot(mistGradient(x1 ^ y1), f - vec2(1.0, 1.0));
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
                + uHaze.rgb * 0.04 * exp(-0.8 * rs);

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
        float pulse = uSheet[2 * i].w;
        vec3 c = uSheet[2 * i].rgb * lit * (1.0 + 1.3 * pulse) + core * 0.25 * pulse * exp(-0.8 * lq)
               + uSheet[2 * i + 1].rgb * 4.0 * d * (1.0 - d) * lit * 0.35;
        colour = colour * (1.0 - alpha) + c * alpha * 0.75;
    }

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
