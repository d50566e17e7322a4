
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, sway x, focal length, gain
    vec4 uB; // beat clock, intensity, drop, build-up
    vec4 uC; // level, treble, ripple phase, sway y
};

const float W = 1.75;
const float HF = 0.8;
const float HC = 1.35;
const float SP = 1.6;
const float FW = 1.35;
const float FT = 1.05;
const float RAD = 0.14;
const float THICK = 0.032;

float sdRoundBox(vec2 p, vec2 b, float r)
{
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

vec3 groupColour(float g)
{
    return g < 0.5 ? vek_Pal[2].rgb : (g < 1.5 ? vek_Pal[3].rgb : (g < 2.5 ? vek_Pal[4].rgb : mix(vek_Pal[2].rgb, vek_Pal[3].rgb, 0.5)));
}

// group g lights when the beat clock passes 3 - g modulo 4
float groupLight(float g)
{
    float ph = fract((uB.x - (3.0 - g)) / 4.0) * 4.0;
    float envelope = smoothstep(0.0, 0.35, ph) * exp(-1.2 * ph);
    return (0.35 + 0.25 * uB.w + 0.75 * envelope) * (1.0 + 0.8 * uB.z);
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float F = uA.z;
    float dpi = vek_Misc.w;
    float pxU = 0.5 * vek_Res.y * vek_portraitUnit(1.0);
    vec2 e = vec2(uA.y, uC.w);
    vec3 primary = vek_Pal[2].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;

    // the surface the ray meets: a wall, the floor or the ceiling
    float zW = (W - sign(s.x) * e.x) * F / max(abs(s.x), 1e-4);
    float zF = s.y < 0.0 ? (HF + e.y) * F / -s.y : 1e4;
    float zC = s.y > 0.0 ? (HC - e.y) * F / s.y : 1e4;
    float zh = min(zW, min(zF, zC));
    bool onFloor = zF <= zW && s.y < 0.0;
    bool onCeiling = ! onFloor && zC <= zW && s.y > 0.0;
    float surfaceFactor = onFloor ? 0.55 : (onCeiling ? 0.35 : 0.6);

    // the floor's ripples bend its mirror image
    vec2 fp = vec2(s.x * zF / F + e.x, zF + uA.x);
    float rip = tun_pnoise2(2.0 * fp + vec2(0.0, uC.z), vec2(64.0, 3200.0));
    vec2 sr = s + vec2(rip * (0.0025 + 0.004 * uC.y) * min(F / max(zF, 0.5), 1.0), 0.0);

    vec3 colour = vec3(0.0);
    vec3 spill = vec3(0.0);
    vec3 refl = vec3(0.0);
    float first = floor(uA.x / SP);
    // The frames lie ever deeper, and the deep ones stop adding light: a frame behind the surface shows no
    // outline (vis is 0 there), its pool on the surface is below the output's rounding 6 units past it, and its
    // mirror image leaves the floor's view once the ray below the floor is past the mirrored frame and its halo.
    float dpiFar = 0.8 * dpi * (24.0 * SP) / (F * pxU); // the pixel floor of the farthest frame, in its units
    float reachM = max(1.8, 7.0 * (1.8 * max(THICK, dpiFar) + 0.75 * dpiFar));
    float zMirror = onFloor ? F * (FT + HF + HF + e.y + reachM) / -s.y : 0.0;
    float zLast = max(zh + 6.0, zMirror);
    for (int i = 0; i < 24; ++i)
    {
        float j = first + float(i);
        float zj = j * SP - uA.x;
        if (zj > zLast)
            break;
        if (zj < 0.12)
            continue;
        float g = mod(j, 4.0);
        // near frames fade before they sweep past
        float em = groupLight(g) * smoothstep(1.0, 3.6, zj);
        if (em < 0.002)
            continue;
        vec3 fc = groupColour(g);
        float sc = F / zj;
        vec2 c = (vec2(0.0, 0.5 * (FT - HF)) - e) * sc;
        vec2 hb = vec2(FW, 0.5 * (FT + HF)) * sc;
        float wWorld = THICK * sc * pxU;
        float wc = max(wWorld, 0.8 * dpi);
        float thin = min(1.0, wWorld / (0.8 * dpi));
        float fog = exp(-0.045 * zj);
        float vis = smoothstep(-0.03, 0.03, (zh - zj) / zj);
        float d = abs(sdRoundBox(s - c, hb, RAD * sc)) * pxU;
        if (d < max(7.0 * wc, 1.8 * sc * pxU))
        {
            float solid = clamp((0.7 * wc - d) / dpi + 0.5, 0.0, 1.0);
            float core = mix(exp(-0.5 * d * d / (wc * wc)), 0.55 * solid + 0.45 * exp(-0.5 * d * d / (0.09 * wc * wc)),
                             smoothstep(1.5, 4.0, wWorld)) * thin;
            float halo = 0.16 * exp(-d / (0.12 * sc * pxU)) + 0.02 * exp(-d / (0.45 * sc * pxU));
            colour += fc * (2.4 * core + halo) * em * fog * vis + vec3(1.0) * core * em * fog * vis * 0.35;
        }
        spill += fc * em * fog * exp(-2.4 * abs(zh - zj));
        if (onFloor)
        {
            vec2 cm = vec2(-e.x, -HF - e.y - 0.5 * (FT + HF)) * sc;
            float dm = abs(sdRoundBox(sr - cm, hb, RAD * sc)) * pxU;
            float wr = 1.8 * wc + 0.6 * dpi;
            if (dm < max(7.0 * wr, 1.8 * sc * pxU))
                refl += fc * em * fog * (1.1 * exp(-0.5 * dm * dm / (wr * wr)) * thin + 0.25 * exp(-dm / (0.22 * sc * pxU)));
        }
    }

    // the surfaces, lit by the frames' pools, with their tile and panel seams (derivatives outside the branches)
    float fogS = exp(-0.045 * zh);
    vec3 surface = (spill * (0.26 + 0.14 * uB.y) + 0.05 * deep) * surfaceFactor * smoothstep(0.4, 2.2, zh);
    float w = 0.6 * dpi;
    vec2 tileF = vec2(fp.x / 0.8 + 0.5, fp.y / 0.8);
    vec2 fwF = max(fwidth(tileF), vec2(1e-6));
    float tileC = (zC + uA.x) / 0.8;
    float fwC = max(fwidth(tileC), 1e-6);
    vec2 wallP = vec2(s.y * zW / F + e.y, zW + uA.x) / 0.8;
    vec2 fwW = max(fwidth(wallP), vec2(1e-6));
    float seamFloor = tun_lines(tileF.x, fwF.x, w) + tun_lines(tileF.y, fwF.y, w);
    float seamCeiling = 0.6 * tun_lines(tileC, fwC, w);
    float seamWall = 0.8 * tun_lines(wallP.y, fwW.y, w) + 0.5 * tun_lines(wallP.x + 0.25, fwW.x, w);
    float seam = onFloor ? seamFloor : (onCeiling ? seamCeiling : seamWall);
    if (onFloor)
        surface += refl * 0.5 * (0.25 + 0.6 * smoothstep(1.0, 12.0, zF));
    surface += (0.25 * spill + 0.06 * deep) * seam * smoothstep(0.4, 2.2, zh);
    colour += surface * fogS;

    // the far end fades into a dim haze instead of black
    colour += mix(deep, primary, 0.35) * (1.0 - fogS) * (0.05 + 0.04 * uB.y);

    // guide strips where the floor meets each wall, with dashes running toward the viewer
    for (int k = 0; k < 2; ++k)
    {
        float sx = k == 0 ? -1.0 : 1.0;
        vec2 dir = normalize(vec2(sx * W - e.x, -HF - e.y));
        float along = dot(s, dir);
        float dl = abs(s.x * dir.y - s.y * dir.x) * pxU;
        float zl = (W - sx * e.x) * F / max(abs(along * dir.x), 1e-4);
        float wide = 0.010 * F / zl * pxU;
        float wl = max(wide, 0.7 * dpi);
        float strip = exp(-0.5 * dl * dl / (wl * wl)) * min(1.0, wide / (0.7 * dpi)) * (along >= 0.0 ? 1.0 : 0.0);
        float dash = mix(pow(0.5 + 0.5 * cos(VEK_TAU * (zl + 1.6 * uA.x + 1.2 * uB.x) / 2.4), 8.0), 0.27,
                         smoothstep(0.12, 0.4, fwidth(zl) / 2.4 + 1e-4));
        colour += mix(highlight, primary, 0.3) * strip * (0.12 + 1.3 * dash) * exp(-0.045 * zl) * smoothstep(0.5, 2.0, zl);
    }

    colour += mix(primary, highlight, 0.5) * 0.002 / (dot(s, s) + 0.008) * (0.08 + 0.06 * uB.y);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
