
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uE[3];
};

const float FLOORY = -0.42;
const vec2 GC = vec2(0.0, 0.08);
const vec2 GH = vec2(0.34, 0.50);
const float SIGNY = 0.75;
const float CELLW = 0.062;
const float ROWH = 0.03;

float sdBox(vec2 p, vec2 h, float r)
{
    vec2 q = abs(p) - h + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float eq(int i)
{
    return uE[i / 4][i % 4];
}

vec3 gate(vec2 p, float px, float blur)
{
    vec3 cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float sd = sdBox(p - GC, GH, 0.03);
    float d1 = abs(sd);
    float d2 = abs(sdBox(p - GC, GH - 0.035, 0.02));
    float w = uB.w * px + blur;
    float glow = uA.x;
    vec3 c = cyan * (1.3 * exp(-d1 * d1 / (w * w)) + 0.10 * exp(-d1 / (0.015 + blur))) * (0.6 + 0.5 * glow)
           + magenta * (1.1 * exp(-d2 * d2 / (w * w)) + 0.08 * exp(-d2 / (0.015 + blur))) * (0.5 + 0.5 * glow);
    float inside = smoothstep(0.0, -0.06 - blur, sd);
    vec2 q = (p - GC) / GH - vec2(0.0, -0.35);
    float v = clamp((p.y - (GC.y - GH.y)) / (2.0 * GH.y), 0.0, 1.0);
    vec3 light = mix(cyan, amber, 0.1) * (0.03 + 0.30 * exp(-2.2 * dot(q, q))) + magenta * 0.09 * v * v;
    c += light * inside * (0.8 + 0.6 * glow + 1.6 * uA.w);
    return c;
}

vec3 signBar(vec2 p, float px, float blur)
{
    vec3 magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    vec2 q = p - vec2(0.0, SIGNY);
    float fd = abs(sdBox(q, vec2(6.0 * CELLW + 0.025, 2.0 * ROWH + 0.025), 0.02));
    float fw = 0.8 * uB.w * px + blur;
    vec3 frame = magenta * (0.55 * exp(-fd * fd / (fw * fw)) + 0.04 * exp(-fd / (0.012 + blur))) * (0.6 + 0.4 * uA.x);
    float fx = q.x / CELLW + 6.0;
    float column = floor(fx);
    if (column < 0.0 || column > 11.0 || abs(q.y) > 2.0 * ROWH + 0.012)
        return frame;
    int i = int(column);
    float lx = (fract(fx) - 0.5) * CELLW;
    float r = clamp(floor(q.y / ROWH + 1.5 + 0.5), 0.0, 3.0);
    float ly = q.y - (r - 1.5) * ROWH;
    float d = length(vec2(max(abs(lx) - 0.28 * CELLW, 0.0), ly));
    float w = 0.9 * uB.w * px + blur;
    float th = (r + 0.5) / 4.0;
    float lit = smoothstep(th - 0.12, th, eq(i));
    vec3 colour = mix(amber, mix(amber, magenta, 0.6), r / 3.0);
    return frame + colour * (exp(-d * d / (w * w)) * (0.06 + 1.1 * lit) + 0.05 * lit * exp(-d / (0.01 + blur)));
}

void main()
{
    vec3 deep = vek_Pal[1].rgb, cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float k = mix(1.0, 1.85, vek_tall());
    vec2 s = vek_scenePos(vUv, 1.0) / k;
    float px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) / k;
    float sdG = sdBox(s - GC, GH, 0.03);
    float outside = max(sdG, 0.0);
    vec3 col = deep * 0.25 * exp(-2.2 * outside);
    vec2 drift = vec2(0.11, 0.035) * uB.x;

    if (s.y >= FLOORY)
    {
        col += gate(s, px, 0.0) + signBar(s, px, 0.0);
        float n = 0.5 * vek_fbm2(s * vec2(2.2, 3.2) + drift, 3) + 0.5;
        float fine = 0.5 * vek_noise2(14.0 * s + vec2(1.7, -0.9) * uB.x) + 0.5;
        float lit = exp(-outside * (2.6 - 1.5 * uA.w));
        float fog = 1.6 * n * n * n * (0.55 + 0.45 * smoothstep(FLOORY + 0.5, FLOORY, s.y));
        fog *= 1.0 + 1.4 * uA.y * (fine - 0.4);
        vec2 rel = s - GC;
        float rn = 0.5 * vek_noise2(1.4 * rel / max(length(rel), 0.0001) + vec2(0.15 * uB.x, 0.0)) + 0.5;
        float rays = rn * rn * rn * 2.0 * exp(-outside * (3.2 - 2.0 * uA.w)) * smoothstep(0.0, 0.05, outside);
        vec3 fogCol = mix(mix(cyan, magenta, n), amber, 0.12);
        col += fogCol * (fog * lit * (0.22 + 0.10 * uA.x + 0.35 * uA.w) + rays * (0.3 + fog) * (0.15 + 0.25 * uA.w));
    }
    else
    {
        float dz = FLOORY - s.y;
        float persp = 1.0 / (dz + 0.04);
        vec2 fp = vec2(0.25 * s.x * persp, persp);
        float wet = smoothstep(-0.2, 0.5, vek_fbm2(fp * vec2(2.0, 0.35) + 3.7, 3));
        float age = uA.z;
        float er = length(vec2(s.x, 4.0 * dz));
        float front = 0.05 + 1.3 * age;
        float xr = (er - front) / (0.05 + 0.06 * age);
        float ring = exp(-xr * xr) * exp(-3.0 * age);
        float wob = 0.004 * sin(9.0 * persp - 2.2 * uB.x + 3.0 * s.x) + 0.03 * ring * sin(70.0 * er - 30.0 * age);
        vec2 rp = vec2(s.x + wob * (0.4 + dz), 2.0 * FLOORY - s.y);
        float blur = 0.004 + 0.06 * dz;
        vec3 refl = gate(rp, px, blur) + signBar(rp, px, 1.5 * blur);
        col += refl * (0.35 + 0.35 * wet) * exp(-1.6 * dz);
        col += mix(cyan, magenta, 0.5) * ring * 0.05 * exp(-2.0 * dz);
        float lines = abs(fract(0.9 * s.x * persp) - 0.5);
        col += deep * 0.10 * smoothstep(0.47, 0.5, lines) * exp(-0.8 * dz);
        col += deep * 0.10 * exp(-3.0 * dz);
        float pool = exp(-s.x * s.x / 0.22 - 14.0 * dz * dz);
        col += mix(cyan, amber, 0.25) * pool * (0.05 + 0.04 * uA.x + 0.10 * uA.w) * (0.6 + 0.4 * wet);
    }

    float dl = (s.y - FLOORY) / px;
    col += mix(cyan, magenta, 0.5) * 0.15 * exp(-abs(dl) / 3.0) * exp(-3.0 * abs(s.x)) * (0.6 + 0.4 * uA.x);
    vek_FragColor = vec4(col * uB.y, 1.0);
}
