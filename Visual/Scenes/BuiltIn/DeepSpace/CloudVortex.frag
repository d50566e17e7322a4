
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uBlue;
    vec4 uGold;
};

// a cheap 3-D gradient noise on a short integer hash: the wall is sampled ten times per pixel
vec3 wallGradient(vec3 c)
{
    uvec3 q = uvec3(ivec3(c));
    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu) ^ (q.z * 0xc2b2ae35u + 0x27d4eb2fu));
    return vec3(float(h & 1023u), float((h >> 10u) & 1023u), float((h >> 20u) & 1023u)) * (2.0 / 1023.0) - 1.0;
}

float wallNoise(vec3 p)
{
    vec3 i = floor(p);
    vec3 f = fract(p);
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(wallGradient(i), f);
    float n100 = dot(wallGradient(i + vec3(1.0, 0.0, 0.0)), f - vec3(1.0, 0.0, 0.0));
    float n010 = dot(wallGradient(i + vec3(0.0, 1.0, 0.0)), f - vec3(0.0, 1.0, 0.0));
    float n110 = dot(wallGradient(i + vec3(1.0, 1.0, 0.0)), f - vec3(1.0, 1.0, 0.0));
    float n001 = dot(wallGradient(i + vec3(0.0, 0.0, 1.0)), f - vec3(0.0, 0.0, 1.0));
    float n101 = dot(wallGradient(i + vec3(1.0, 0.0, 1.0)), f - vec3(1.0, 0.0, 1.0));
    float n011 = dot(wallGradient(i + vec3(0.0, 1.0, 1.0)), f - vec3(0.0, 1.0, 1.0));
    float n111 = dot(wallGradient(i + vec3(1.0, 1.0, 1.0)), f - vec3(1.0, 1.0, 1.0));
    return mix(mix(mix(n000, n100, u.x), mix(n010, n110, u.x), u.y),
               mix(mix(n001, n101, u.x), mix(n011, n111, u.x), u.y), u.z) * 1.2;
}

float wallFbm(vec3 p, float fp, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float frequency = 1.0;
    for (int k = 0; k < 5; ++k)
    {
        if (k >= octaves)
            break;
        float weight = 1.0 - smoothstep(0.25, 0.6, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * wallNoise(p);
        p = p * 2.03 + vec3(5.1, 1.7, 9.3);
        a *= 0.5;
        frequency *= 2.03;
    }
    return s;
}

void main()
{
    vec3 blue = uBlue.rgb;
    vec3 gold = uGold.rgb;
    vec2 s = vek_scenePos(vUv, 1.0) - uC.yz;
    float len = length(s);
    // the depth stays finite at the very centre, where the end light covers everything
    float r = max(len, 0.001);
    float angle = len > 0.0 ? atan(s.y, s.x) : 0.0;
    float z = uA.w * 1.2 / r;
    float w = log(z);
    float fp = 1.6 * 2.0 * vek_Res.w / vek_portraitUnit(1.0) / r;
    float far = 1.0 - exp(-0.075 * z);
    float er = r / uA.w;

    float endGlow = (0.9 * exp(-14.0 * er) + 0.16 * exp(-4.5 * er)) * (1.0 + 0.35 * uB.x);
    float b = er / max(uB.z, 0.001);
    endGlow += uB.y * (1.4 * exp(-b * b) + 0.3 * exp(-1.5 * b));
    vec3 colour = gold * endGlow + blue * 0.25 * exp(-1.5 * er);

    float ring = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float a = vek_OnsetAge[k];
        if (a > 1.6)
            continue;
        float x = (w - (-0.2 + 1.9 * a)) / (0.06 + 0.04 * a);
        ring += exp(-x * x) * exp(-2.4 * a) * smoothstep(0.0, 0.2, a);
    }
    vec3 ringColour = mix(gold, vek_Pal[4].rgb, 0.4) * ring * (0.25 + far);

    int octaves = int(uB.w + 0.5);
    for (int i = 0; i < 2; ++i)
    {
        float fi = float(i);
        float turned = angle + uA.y * w * (1.0 + 0.4 * fi) + uA.z * (1.0 - 0.35 * fi);
        float wl = (w - uA.x * (1.0 + 0.55 * fi)) * 1.6 * (1.0 + 0.3 * fi);
        float c = 1.6 * (1.0 + 0.3 * fi);
        vec3 p = vec3(cos(turned) * c, sin(turned) * c, wl) + vek_Seed.xyz * 17.0 + vec3(0.0, 31.7 * fi, 0.0);
        float footprint = fp * (1.0 + 0.3 * fi);
        float n = wallFbm(p, footprint, octaves - i);
        float lit = i == 0 ? clamp((n - wallFbm(p + vec3(0.0, 0.0, 0.35), footprint, 2)) * 2.5 + 0.45, 0.0, 1.0) : 0.5;
        float d = smoothstep(0.02 + 0.16 * fi, 0.34 + 0.12 * fi, n);
        float edge = 4.0 * d * (1.0 - d);
        vec3 body = blue * (0.6 + 0.8 * (1.0 - d)) * (0.10 + 0.90 * far)
                  + gold * (far * far * (0.12 + 0.70 * lit * (1.0 - 0.5 * d)) + endGlow * (0.75 + 0.35 * (1.0 - d)));
        float alpha = d * (i == 0 ? 0.9 : 0.6) * (1.0 - smoothstep(0.7, 0.97, far));
        colour = colour * (1.0 - alpha) + body * alpha;
        colour += gold * edge * lit * (0.02 + 0.50 * far * far) * (1.0 - 0.4 * fi);
        colour += ringColour * (0.02 + 0.8 * d * (1.0 - 0.5 * d)) * (i == 0 ? 0.45 : 0.3) * (0.5 + lit);
    }

    vek_FragColor = vec4(colour * uC.x, 1.0);
}
