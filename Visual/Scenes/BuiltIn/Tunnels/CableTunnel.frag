
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // 0, spin angle, focal length, gain
    vec4 uB; // eased bass twist, intensity, drop, bass
    vec4 uC; // where each beat's pulse is along the cables
    vec4 uD; // the strength of each pulse
    vec4 uE; // the identities of the four pulses
    vec4 uP; // twist, thickness, wobble, core
    vec4 uQ; // gloss, the two wobble phases
    vec4 uF; // the four layer phases
    vec4 uT[33]; // each cable's colour, the layers one after the other
    vec4 uW[33]; // each cable's share of the four pulses: the pulse's strength where it carries it, else 0
};

// the layers from the inside out: radius, cables, turn rate, width
const float LR[4] = float[4](0.62, 0.86, 1.12, 1.42);
const float LN[4] = float[4](5.0, 7.0, 9.0, 12.0);
const float LK[4] = float[4](0.50, -0.40, 0.30, -0.20);
const float LW[4] = float[4](0.075, 0.085, 0.095, 0.11);
const int LFIRST[4] = int[4](0, 5, 12, 21); // the layer's first cable in the tables
// the cosine and sine of 1.71 (n - 1), the wobble phase's step back round each layer
const float WRAPC[4] = float[4](0.84894280, -0.67101307, 0.44140776, 0.99921777);
const float WRAPS[4] = float[4](0.52848474, -0.74144552, 0.89730663, -0.03954561);
const float WALL = 1.80;
const float ZMAX = 70.0;

// the cable's distance from the axis at depth z
float ct_radius(int L, float j, float z)
{
    return LR[L] + 0.055 * uP.z * sin(0.45 * z + uQ.z + 2.17 * j + 1.3 * float(L));
}

// the cable's angle at depth z, and its slope along z
float ct_angle(int L, float j, float z, out float slope)
{
    float k = LK[L] * uP.x;
    float w = 0.16 * uP.z;
    float ph = 0.31 * z + uQ.y + 1.71 * j + 0.9 * float(L);
    // the bass swell grows with depth and stays bounded: the far end never spins
    float sg = sign(LK[L]);
    float e = exp2(-0.17312340 * z); // exp(-0.12 z)
    float sw = uB.x * sg * (1.0 - e);
    slope = k + 0.31 * w * cos(ph) + 0.12 * uB.x * sg * e;
    return VEK_TAU * j / LN[L] + k * z + uF[L] + w * sin(ph) + sw;
}

// cable j of layer L in the tables
int ct_cable(int L, float j)
{
    return LFIRST[L] + clamp(int(j), 0, int(LN[L]) - 1);
}

// the light of the pulses on this cable at depth z
float ct_pulse(int L, float j, float z)
{
    vec4 d = z - uC;
    return dot(uW[ct_cable(L, j)], exp2(-0.56355274 * d * d)); // exp(-(d / 1.6)^2)
}

// cable jn of the layer (its number taken round the layer) as this pixel sees it: where the two meet and how much
// of the pixel the cable covers
float ct_cover(int L, float jn, float w, float F, float pxU, float rho, float a, out float j, out float z, out float r,
               out float angle, out float slope, out float hs, out float u, out float wPx)
{
    float n = LN[L];
    j = mod(jn, n);
    // the depth at which this pixel meets the cable, by two fixed-point steps
    z = min(F * LR[L] / rho, ZMAX);
    z = min(F * ct_radius(L, j, z) / rho, ZMAX);
    z = min(F * ct_radius(L, j, z) / rho, ZMAX);
    r = ct_radius(L, j, z);
    angle = ct_angle(L, j, z, slope);
    float d = mod(a - angle + VEK_PI, VEK_TAU) - VEK_PI;
    hs = sqrt(1.0 + r * r * slope * slope);
    u = r * d / hs / w; // -1..1 across the cable

    // narrowed where the helix runs slanted on the screen, so far spirals fade to their mean
    wPx = w * F * pxU / z * hs / sqrt(1.0 + slope * slope * z * z);
    return clamp((1.0 - abs(u)) * wPx + 0.5, 0.0, 1.0) * min(1.0, 1.1 * wPx);
}

void main()
{
    vec2 s = vek_rot2(uA.y) * vek_scenePos(vUv, 1.0);
    float F = uA.z;
    float pxU = 0.5 * vek_Res.y * vek_portraitUnit(1.0);
    float rho = max(length(s), 1e-4);
    float a = atan(s.y, s.x);
    // cos(a) and sin(a) without the sines; a pixel right on the axis keeps atan's angle 0
    float ca = rho > 1e-4 ? s.x / rho : 1.0;
    float sa = rho > 1e-4 ? s.y / rho : 0.0;
    vec3 deep = vek_Pal[1].rgb;
    vec3 coreC = mix(vek_Pal[4].rgb, vec3(1.0, 0.92, 0.80), 0.35);
    float coreL = (0.55 + 0.30 * uB.y + 0.35 * uB.z) * uP.w;
    vec3 rd = normalize(vec3(s, F));
    vec3 V = -rd;
    vec3 colour = vec3(0.0);
    float T = 1.0;

    for (int L = 0; L < 4; ++L)
    {
        float w = LW[L] * uP.y;
        float n = LN[L];
        float z0 = min(F * LR[L] / rho, ZMAX);
        float slope;
        float j0 = floor((a - ct_angle(L, 0.0, z0, slope)) / VEK_TAU * n + 0.5);
        // Only the cables that can cover this pixel are met and lit. Where the pixel meets cable j its depth
        // lies within the radius wobble's span round z0, over which the cable's angle turns at most
        // |k| + 0.31 |w| + 0.12 |bass| per unit; the cable covers the pixel only within (1 + 0.5 / wPx) half
        // widths of its centre line.
        float A = abs(0.055 * uP.z);
        float zLo = min(F * (LR[L] - A) / rho, ZMAX);
        float zHi = min(F * (LR[L] + A) / rho, ZMAX);
        float sMax = abs(LK[L] * uP.x) + 0.31 * abs(0.16 * uP.z) + 0.12 * abs(uB.x);
        float rLo = LR[L] - A;
        float rHi = LR[L] + A;
        float reach = sMax * max(zHi - z0, z0 - zLo) + sqrt(1.0 + rHi * rHi * sMax * sMax) * w / rLo
                    + 0.5 * zHi * sqrt(1.0 + sMax * sMax * zHi * zHi) / (rLo * F * pxU);
        reach = 1.05 * reach + 1e-3;
        // The three neighbours' wobbles from one sine and cosine: their phases step by 1.71 a cable, or by
        // 1.71 (n - 1) back where the number wraps round the layer. The reach's margin covers the rounding.
        float jw = mod(j0, n);
        float ph = 0.31 * z0 + uQ.y + 1.71 * jw + 0.9 * float(L);
        float ps = sin(ph), pc = cos(ph);
        float wob = 0.16 * uP.z;
        float along = LK[L] * uP.x * z0 + uF[L] + uB.x * sign(LK[L]) * (1.0 - exp2(-0.17312340 * z0));
        int lo = 2, hi = -2;
        for (int dj = -1; dj <= 1; ++dj)
        {
            float jd = jw + float(dj);
            bool wraps = jd < 0.0 || jd >= n;
            float stepC = dj == 0 ? 1.0 : (wraps ? WRAPC[L] : -0.13875453);
            float stepS = float(dj) * (wraps ? -WRAPS[L] : 0.99032681);
            float wobble = wob * (ps * stepC + pc * stepS);
            float off = a - (VEK_TAU * mod(jd, n) / n + along + wobble);
            if (abs(mod(off + VEK_PI, VEK_TAU) - VEK_PI) <= reach)
            {
                lo = min(lo, dj);
                hi = max(hi, dj);
            }
        }
        for (int dj = lo; dj <= hi; ++dj)
        {
            float j, z, r, angle, hs, u, wPx;
            float cov = ct_cover(L, j0 + float(dj), w, F, pxU, rho, a, j, z, r, angle, slope, hs, u, wPx);
            if (cov < 0.002)
                continue;

            // a round cross-section: the normal turns from inward to across the cable
            float uc = clamp(u, -1.0, 1.0);
            float cz = sqrt(1.0 - uc * uc);
            vec3 inward = vec3(-ca, -sa, 0.0);
            vec3 across = (vec3(-sa, ca, 0.0) - vec3(0.0, 0.0, r * slope)) / hs;
            vec3 nrm = inward * cz + across * uc; // of unit length already: inward and across are unit and square
            vec3 P = rd * z / rd.z;
            vec3 Lc = normalize(vec3(0.0, 0.0, ZMAX) - P);

            vec3 base = uT[ct_cable(L, j)].rgb;
            float nv = max(dot(nrm, V), 0.0);
            float ao = 0.30 + 0.70 * cz; // the edges darken
            float diffuse = 0.50 * max(dot(nrm, Lc), 0.0) + 0.16 * nv * nv;
            // the powers by products, cheaper than pow on the rasteriser
            float h1 = max(dot(nrm, normalize(Lc + V)), 0.0);
            float h4 = h1 * h1;
            h4 *= h4;
            float h12 = h4 * h4 * h4;
            float h60 = h12 * h12;
            h60 *= h60 * h12; // 12 + 24 + 24
            float spec = h60;
            float n8 = nv * nv;
            n8 *= n8;
            n8 *= n8;
            float n40 = n8 * n8;
            n40 *= n40 * n8; // 8 + 16 + 16
            float spl = n40;
            float m1 = 1.0 - nv;
            float m2 = m1 * m1;
            float fresnel = 0.04 + 0.96 * (m2 * m2 * m1);
            float gk = uQ.x * smoothstep(0.8, 3.0, wPx); // no highlights where the cable is thin
            vec3 c = base * diffuse * ao * (0.35 + 0.65 * coreL)
                   + (coreC * spec * 1.3 * coreL * (1.0 + 0.6 * uB.w) + mix(base, vec3(1.0), 0.6) * spl * 0.30
                      + coreC * fresnel * 0.12 * coreL)
                         * gk;
            c += base * ct_pulse(L, j, z) * (0.5 + 0.5 * cz) * 1.6;

            // far cables melt into the core light
            float fog = exp2(-0.072134752 * z); // exp(-0.05 z)
            c = c * fog + coreC * coreL * 0.10 * (1.0 - fog);

            colour += T * cov * c;
            T *= 1.0 - cov;
        }
        if (T < 0.01)
            break;
    }

    if (T >= 0.01)
    {
        float zw = min(F * WALL / rho, ZMAX);
        float fogW = exp(-0.05 * zw);
        colour += T * (deep * (0.03 + 0.10 * exp(-0.15 * zw)) * fogW + coreC * coreL * 0.10 * (1.0 - fogW));
    }

    colour += coreC * coreL * (0.010 / (rho * rho + 0.006) + 0.04 * exp(-3.0 * rho));

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
