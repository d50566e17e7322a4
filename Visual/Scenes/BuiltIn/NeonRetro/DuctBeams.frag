
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
};

const float NB = 5.0;

// 1 in the openings between the blades, 0 on a blade and on the hub; the blades sweep back with the radius
float bladeOpen(float a, float rho, float e)
{
    float ph = fract((a - uA.x) * NB / VEK_TAU + 0.22 * rho);
    float bw = 0.40 + 0.18 * rho;
    float blade = smoothstep(0.0, e, ph) * (1.0 - smoothstep(bw - e, bw, ph));
    float hub = smoothstep(0.17, 0.21, rho);
    return (1.0 - blade) * hub;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    vec2 FC = vec2(0.0, 0.10);
    float FR = 0.60;
    vec2 hall = vec2(1.05, 0.78);
    float px = 2.0 * vek_Res.w;
    vec2 pipeRange = vec2(1.05, 1.4);
    float t = vek_tall();
    if (t > 0.0)
    {
        float pu = vek_portraitUnit(1.0);
        FC = vec2(0.0, mix(0.10, 0.34, t));
        FR = mix(0.60, 0.80, t);
        hall = vec2(0.80, 0.78 / pu * 0.92);
        px = 2.0 * vek_Res.w / pu;
        pipeRange = vec2(0.7, 0.95);
    }
    vec2 lightOffset = vec2(-0.34, 0.30) * FR;
    vec2 sp = FC + lightOffset;
    vec3 cyan = vek_Pal[2].rgb;
    vec3 magenta = vek_Pal[3].rgb;
    vec3 deep = vek_Pal[1].rgb;
    vec3 ambient = vek_Pal[4].rgb;
    float glow = uA.y;

    // the beam colour: the sweep runs once round the fan as its progress goes from 0 to 1.2
    vec2 rel = s - FC;
    float r = length(rel);
    float angle = atan(rel.y, rel.x);
    float a01 = fract(angle / VEK_TAU + 0.25);
    float ct = mix(uB.x, uB.y, smoothstep(a01 - 0.12, a01, uB.z) * smoothstep(0.0, 0.04, a01));
    vec3 beamCol = mix(cyan, magenta, ct);

    // the hall: ribs, corner edges and pipes receding towards the fan
    vec3 colour = deep * 0.10 * (0.5 + 0.5 * (1.0 - smoothstep(0.2, 1.6, abs(s.x))));
    vec2 arel = abs(rel);
    float ribs = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float fk = float(k);
        float sc = 1.0 + 0.55 * fk * (1.0 + 0.25 * fk);
        vec2 q = arel - hall * sc;
        ribs += vek_lineGlow(abs(max(q.x, q.y)) / px, 1.0 + 0.5 * fk) * (0.8 - 0.15 * fk);
    }
    vec2 av = arel / hall;
    ribs += vek_lineGlow(abs(av.x - av.y) / length(1.0 / hall) / px, 1.0) * 0.5
          * smoothstep(1.0, 1.15, max(av.x, av.y));
    float pipes = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        float sl = 0.45 + 0.09 * float(k);
        float d = (rel.y - sl * arel.x) / sqrt(1.0 + sl * sl) / px;
        pipes += vek_lineGlow(d, 1.2 + 0.4 * float(k)) * smoothstep(pipeRange.x, pipeRange.y, arel.x);
    }
    colour += mix(3.0 * deep, beamCol, 0.3) * (0.06 * ribs + 0.05 * pipes);

    if (r < FR)
    {
        // the fan face: light through the openings, blade rims, the guard grille and the hub ring
        float rho = r / FR;
        float o = bladeOpen(angle, rho, 0.035);
        vec2 toLight = rel - lightOffset;
        float core = exp(-5.0 * dot(toLight, toLight));
        colour += mix(beamCol, ambient, 0.35 * core) * o * (0.10 + 0.95 * core) * glow;
        colour += mix(beamCol, ambient, 0.2) * o * (1.0 - o) * 0.48 * (0.5 + core);
        colour += beamCol * (1.0 - o) * 0.02;
        float ring = abs(fract(6.0 * rho) - 0.5) / 6.0 * FR / px;
        float spoke = abs(fract(12.0 * angle / VEK_TAU) - 0.5) / 12.0 * VEK_TAU * r / px;
        colour += mix(4.0 * deep, beamCol, 0.5)
                * (vek_lineGlow(ring, 0.7) + vek_lineGlow(spoke, 0.7) * step(0.21, rho)) * 0.10 * (0.4 + core);
        colour += beamCol * vek_lineGlow((r - 0.19 * FR) / px, 1.0) * 0.4;
    }
    else
    {
        // the beams: the ray from the light point leaves the fan where it decides whether light passes
        vec2 u = normalize(s - sp);
        float b = dot(sp - FC, u);
        float c = dot(sp - FC, sp - FC) - FR * FR;
        vec2 f = sp + u * (-b + sqrt(max(b * b - c, 0.0)));
        vec2 fr = f - FC;
        float o = bladeOpen(atan(fr.y, fr.x), 0.97, 0.10);
        float dist = length(s - f);
        vec2 across = vec2(-u.y, u.x);
        vec2 hp = vec2(1.2 * dot(s, u), 3.5 * dot(s, across));
        float n = 0.5 + 0.5 * vek_fbm2(hp + vec2(-0.25 * uA.w, 0.05 * uA.w), 3);
        float n2 = 0.5 + 0.5 * vek_noise2(vec2(2.5 * dist - 0.6 * uA.w, 9.0 * dot(s, across)));
        float haze = 0.12 + 1.9 * n * n * (0.6 + 0.6 * n2);
        float fall = exp(-1.5 * dist) * (0.25 + 0.75 * smoothstep(-0.3, 0.9, dot(u, normalize(vec2(0.55, -1.0)))));
        float beam = o * haze * fall;
        vec3 other = mix(cyan, magenta, 1.0 - ct);
        vec3 bc = mix(mix(beamCol, other, 0.22 * smoothstep(0.2, 1.2, dist)), mix(beamCol, ambient, 0.35),
                      exp(-4.0 * dist));
        colour += bc * beam * (0.07 + 0.20 * glow);

        // dust motes: one in some cells of a fine grid, twinkling, glittering on onsets
        vec2 dc = 26.0 * s + vec2(0.4 * uA.w, -0.7 * uA.w);
        vec2 cell = floor(dc);
        vec2 h = vek_hash22(cell + 11.0);
        if (h.x < 0.22)
        {
            vec2 mote = cell + 0.2 + 0.6 * vek_hash22(cell + 3.0);
            float d = length(dc - mote) / (26.0 * px);
            float tw = 0.5 + 0.5 * sin(vek_Time.x * (2.0 + 5.0 * h.y) + 40.0 * h.y);
            colour += mix(beamCol, ambient, 0.5) * exp(-0.8 * d * d) * o * fall * (0.25 + 2.2 * uA.z) * tw * h.y;
        }
    }

    // the housing rings at the rim and a faint halo outside it
    float dr = (r - FR) / px;
    colour += beamCol * (0.55 * vek_lineGlow(dr - 1.5, uC.x) + 0.30 * vek_lineGlow(dr - 9.0, uC.x))
            * (0.6 + 0.4 * glow);
    colour += mix(beamCol, ambient, 0.3) * exp(-max(dr, 0.0) / 10.0) * step(0.0, dr) * 0.05 * glow;

    vek_FragColor = vec4(colour * uB.w, 1.0);
}
