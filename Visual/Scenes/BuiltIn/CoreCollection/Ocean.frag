
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16];
    vec4 uS;
    vec4 uC;
    vec4 uM;
    vec4 uSea;
    vec4 uGold;
};

const float FOCAL = 1.8;

float swellArc(vec2 p, float shift) { return p.y - uS.y + 0.0015 * p.x * p.x - shift; }

void seaHeight(vec2 p, float lod, out float h, out vec2 g)
{
    h = 0.0;
    g = vec2(0.0);
    for (int i = 0; i < 16; ++i)
    {
        float k = uW[i].z;
        // trains shorter than a few pixels fade out instead of shimmering
        float a = uW[i].w * smoothstep(2.0 * lod, 6.0 * lod, VEK_TAU / k);
        if (a <= 0.0)
            continue;
        vec2 dir = uW[i].xy;
        float phase = k * dot(dir, p) - sqrt(9.81 * k) * uS.x + 2.39 * float(i);
        float u = 0.5 + 0.5 * sin(phase);
        h += 2.0 * a * u * u;
        g += 2.0 * a * u * cos(phase) * k * dir;
    }
    float x = swellArc(p, 0.0) / 6.5;
    float e = exp(-x * x) * uS.z;
    h += e;
    g.y += e * (-2.0 * x / 6.5);
}

vec3 sky(vec3 d, float sharpness)
{
    float up = max(d.y, 0.0);
    vec3 colour = uSea.rgb * (0.65 * exp(-11.0 * up) + 0.035);
    float m = dot(d, uM.xyz);
    float disk = sharpness > 0.0 ? smoothstep(0.99955 - sharpness, 0.99955, m) : step(0.99955, m);
    vec3 moon = mix(vek_Pal[4].rgb, uGold.rgb, 0.25);
    colour += moon * (2.4 * disk + exp((m - 1.0) * 220.0) * (0.10 + 0.05 * uC.w) + 0.03 * exp((m - 1.0) * 18.0));
    return colour;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    s.y += uM.w * s.x;
    float hor = mix(0.26, 0.5, vek_tall());
    vec3 rd = normalize(vec3(s.x, s.y - hor, -FOCAL));
    float pixelAngle = 2.0 * vek_Res.w / FOCAL / vek_portraitUnit(1.0);
    vec3 gold = uGold.rgb;
    float moonSlope = uM.x / -uM.z;
    vec3 colour;

    if (rd.y >= -0.0005)
    {
        colour = sky(rd, 0.00012);
        vec2 cell = floor(s * 70.0);
        vec2 hs = vek_hash22(cell + 17.0);
        if (hs.x < 0.05)
        {
            vec2 place = (cell + 0.25 + 0.5 * vek_hash22(cell + 3.0)) / 70.0;
            float d = length(s - place) / (2.0 * vek_Res.w / vek_portraitUnit(1.0));
            float twinkle = 0.6 + 0.4 * sin(vek_Time.x * (0.6 + 2.0 * hs.y) + 40.0 * hs.y);
            colour += mix(6.0 * uSea.rgb, vek_Pal[4].rgb, hs.y) * 0.25 * hs.y * twinkle * exp(-1.2 * d * d)
                    * smoothstep(0.0, 0.08, rd.y);
        }
    }
    else
    {
        float down = max(-rd.y, 1e-4);
        float t = uC.x / down;
        // the drop swell is the only wave tall enough to need a better hit
        for (int k = 0; k < 2; ++k)
        {
            float x = swellArc(rd.xz * t, 0.0) / 6.5;
            t = max(uC.x - exp(-x * x) * uS.z, 0.02) / down;
        }
        vec2 p = rd.xz * t;
        float lod = t * pixelAngle / sqrt(max(-rd.y, 0.03));
        float h;
        vec2 g;
        seaHeight(p, lod, h, g);
        vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
        float f = 0.02 + 0.98 * pow(1.0 - max(dot(n, -rd), 0.0), 5.0);
        vec3 refl = reflect(rd, n);
        refl.y = abs(refl.y);
        vec3 reflection = sky(refl, 0.0);

        float m = max(dot(refl, uM.xyz), 0.0);
        float shin = mix(700.0, 260.0, smoothstep(4.0, 70.0, t));
        float glit = pow(m, shin) * (1.0 + 2.0 * uC.z) + 0.035 * pow(m, 0.06 * shin);
        float lit = max(dot(n, normalize(vec3(uM.x, 0.35, uM.z))), 0.0);
        vec3 body = uSea.rgb * (0.08 + 0.30 * clamp(0.7 * h, 0.0, 1.0)) * (0.25 + 9.0 * lit * lit * lit);
        colour = mix(body, reflection, f) + gold * glit * uC.y * (0.4 + 0.6 * min(8.0 * f, 1.5));

        float cx = (rd.x / -rd.z - moonSlope) / (0.10 + 0.25 * -rd.y);
        float column = exp(-cx * cx);
        vec2 cell = floor(p / 0.9);
        vec2 hs = vek_hash22(cell);
        if (hs.x < 0.18)
        {
            vec2 place = (cell + 0.2 + 0.6 * vek_hash22(cell + 5.0)) * 0.9;
            float dpx = length(p - place) / max(lod, 1e-4);
            colour += mix(gold, vek_Pal[4].rgb, 0.5) * exp(-0.7 * dpx * dpx) * uC.z * column
                    * smoothstep(0.90, 0.995, m) * (0.8 + 1.5 * hs.y);
        }

        float cz = swellArc(p, 2.0) / max(0.4, 2.5 * lod);
        colour += gold * exp(-cz * cz) * uS.z * 0.10 * (0.15 + 0.85 * column);
        colour += vek_Pal[4].rgb * smoothstep(0.55, 1.1, h) * uS.w * 0.012;
        colour = mix(colour, 0.5 * uSea.rgb, 0.7 * (1.0 - exp(-0.010 * t)));
    }

    float hl = exp(-260.0 * abs(rd.y));
    float um = (rd.x / -rd.z - moonSlope) * 2.2;
    float underMoon = exp(-um * um);
    colour += mix(8.0 * uSea.rgb, gold, 0.6 * underMoon) * hl * (0.05 + 0.12 * underMoon);

    vek_FragColor = vec4(colour * vek_Misc.x * 1.25, 1.0);
}
