
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uCore[3];
    vec4 uBlue;
    vec4 uGold;
};

// noises that hash each lattice corner once; not named noise2 and noise3, which desktop GLSL declares with other
// return types (stricter compilers refuse such an overload)
vec2 grad2(vec2 c)
{
    uvec2 q = uvec2(ivec2(c));
    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu));
    return vec2(float(h & 0xffffu), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

float veilNoise2(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = dot(grad2(i), f);
    float b = dot(grad2(i + vec2(1.0, 0.0)), f - vec2(1.0, 0.0));
    float c = dot(grad2(i + vec2(0.0, 1.0)), f - vec2(0.0, 1.0));
    float d = dot(grad2(i + vec2(1.0, 1.0)), f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

vec3 grad3(vec3 c)
{
    uvec3 q = uvec3(ivec3(c));
    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu) ^ (q.z * 0xc2b2ae35u + 0x27d4eb2fu));
    return vec3(float(h & 0x3ffu), float((h >> 10u) & 0x3ffu), float((h >> 20u) & 0x3ffu)) * (2.0 / 1023.0) - 1.0;
}

float veilNoise3(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(grad3(i), f);
    float n100 = dot(grad3(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));
    float n010 = dot(grad3(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));
    float n110 = dot(grad3(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));
    float n001 = dot(grad3(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));
    float n101 = dot(grad3(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));
    float n011 = dot(grad3(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));
    float n111 = dot(grad3(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));
    float x0 = mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y);
    float x1 = mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y);
    return mix(x0, x1, u.z) * 1.2;
}

float warpFbm(vec3 p)
{
    float s = 0.0;
    float a = 0.5;
    for (int k = 0; k < 3; ++k)
    {
        s += a * veilNoise3(p);
        a *= 0.5;
        p = 2.07 * p + vec3(3.1, 7.7, 1.3);
    }
    return s;
}

float ridged(vec2 p, int octaves, float fp)
{
    float sum = 0.0;
    float prev = 1.0;
    float a = 0.6;
    float f = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        if (k >= octaves)
            break;
        float v = 1.0 - abs(veilNoise2(p));
        v *= v;
        v *= v;
        v *= v;
        sum += a * v * prev * (1.0 - smoothstep(0.2, 0.5, fp * f));
        prev = clamp(1.6 * v, 0.0, 1.0);
        a *= 0.55;
        f *= 2.0;
        p = vec2(1.62 * p.x - 1.18 * p.y + 4.7, 1.18 * p.x + 1.62 * p.y + 2.3);
    }
    return sum;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    vec2 p = s * uA.w + uA.xy + vek_Seed.xy * 19.0;
    float fp = 2.0 * vek_Res.w / vek_portraitUnit(1.0) * uA.w * 1.4;

    vec3 w3 = vec3(0.55 * p, uA.z);
    vec2 q = vec2(warpFbm(w3), warpFbm(w3 + vec3(5.2, 1.3, 2.8)));
    vec2 pw = p + 1.35 * q;

    float fil = ridged(1.3 * pw, int(uB.w + 0.5), 1.3 * fp);
    float body = max(0.5 + 0.5 * q.x + 0.35 * q.y, 0.0);

    float light = 0.0;
    float coreLight = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        vec2 c = uCore[i].xy;
        if (vek_tall() > 0.0)
            c.y /= vek_aspect();
        vec2 d = s - c;
        float d2 = dot(d, d);
        float size = uCore[i].z;
        light += uCore[i].w / (1.0 + d2 / (9.0 * size * size));
        coreLight += uCore[i].w * (1.2 * exp(-d2 / (size * size)) + 0.25 * exp(-d2 / (6.0 * size * size)));
    }
    light += 0.05;

    vec3 gold = uGold.rgb;
    vec3 blue = uBlue.rgb;
    vec3 highlight = vek_Pal[4].rgb;
    float t = smoothstep(0.0, 1.0, 0.5 + 1.1 * (q.y - q.x) + uB.x);
    vec3 filament = mix(gold, blue, t);
    vec3 colour = filament * 2.2 * fil * fil * light * 0.55 + mix(blue, gold, 0.3) * body * body * light * 0.02
                + mix(gold, highlight, 0.6) * coreLight * uB.y;

    vec2 cellPos = s * 34.0;
    vec2 cell = floor(cellPos);
    vec2 point = cell + 0.2 + 0.6 * vek_hash22(cell + 71.0);
    float spark = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        float a = vek_OnsetAge[i];
        if (a > 0.8)
            continue;
        uint slot = uint(max(floor((vek_Time.x - a) * 8.0 + 0.5), 0.0));
        uint id = uint(int(cell.x) * 157 + int(cell.y) * 9 + 4096);
        if (vek_rand(slot * 2654435761u + id) <= 0.025)
            spark += exp(-5.0 * a);
    }
    if (spark > 0.0)
    {
        vec2 dp = (cellPos - point) / 34.0 * vek_portraitUnit(1.0) * vek_Res.y * 0.5;
        float r2 = dot(dp, dp);
        colour += mix(highlight, filament, 0.3) * spark * smoothstep(0.35, 0.7, fil)
                * (1.6 * exp(-0.35 * r2) + 0.15 * exp(-0.04 * r2));
    }

    vek_FragColor = vec4(colour * uB.z, 1.0);
}
