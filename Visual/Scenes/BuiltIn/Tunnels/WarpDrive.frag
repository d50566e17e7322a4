
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, roll, eased focal length, gain
    vec4 uB; // streak length, flight speed, drop, build-up
    vec4 uC; // intensity, beat flash, treble, nebula phase
};

const float LZ = 2.5;
const float ZMAX = 34.0;

vec3 starColour(float hx)
{
    vec3 primary = vek_Pal[2].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    if (hx < 0.55)
        return mix(primary, highlight, hx);
    if (hx < 0.8)
        return 1.2 * primary;
    return mix(vek_Pal[3].rgb, highlight, 0.3);
}

// the stars of one invisible cylinder of radius R, M columns round and cells of LZ along
vec3 shell(float r, float a, float pxU, float dpi, float R, float M, uint seed)
{
    float F = uA.z;
    float zp = R * F / max(r, 1e-4); // the depth at which this pixel sees the shell
    float len = uB.x;
    // cells smaller than a pixel fade out, so the centre does not flicker
    float foot = zp * zp / (R * F) / pxU;
    float vis = 1.0 - smoothstep(0.3, 0.9, foot / LZ);
    if (vis <= 0.0)
        return vec3(0.0);

    float column = a / VEK_TAU * M;
    float k0 = floor(column);
    float j0 = floor((zp + uA.x) / LZ);
    float back = floor(len / LZ + 0.99); // a streak reaches back this many cells
    float kFirst = column - k0 < 0.5 ? k0 - 1.0 : k0;
    float threshold = 0.30 + 0.20 * uC.x; // the section intensity fills the sky

    // Only the cells whose star can come within the Gaussian's reach of this pixel are visited: a star's light
    // is dropped below 0.0015, which is 3.61 widths away, and the width is at most 1.85 pixels (per dpi).
    float reach = 7.0 * dpi / pxU;
    int djLo = 2, djHi = -3;
    for (int dj = -2; dj <= 1; ++dj)
    {
        float zMin = (j0 + float(dj)) * LZ - uA.x;
        float zMax = zMin + LZ;
        float gap = zMin > zp ? r - R * F / zMin : (zMax + len < zp ? R * F / (zMax + len) - r : 0.0);
        if (float(-dj) <= back && zMax >= 0.15 && zMin <= ZMAX && gap <= reach)
        {
            djLo = min(djLo, dj);
            djHi = max(djHi, dj);
        }
    }
    // the column's star sits 0.15..0.85 of the way across it
    float reachC = reach / max(r, 1e-4) * M / VEK_TAU;
    int dkLo = column - (kFirst + 0.85) <= reachC ? 0 : 1;
    int dkHi = (kFirst + 1.15) - column <= reachC ? 1 : 0;

    // first which of those cells hold a star that reaches the pixel, by the Gaussian's exponent alone (a little
    // wider than its cut); then only the span of those cells is lit
    int hjLo = 2, hjHi = -3, hkLo = 2, hkHi = -1;
    for (int dj = djLo; dj <= djHi; ++dj)
    {
        float j = j0 + float(dj);
        for (int dk = dkLo; dk <= dkHi; ++dk)
        {
            float k = mod(kFirst + float(dk), M);
            uint u0 = vek_hashu((uint(k) * 0x9e3779b9u) ^ (uint(mod(j, 640.0)) * 0x85ebca6bu) ^ (seed * 0xc2b2ae35u));
            float hx = float(u0 >> 8u) * (1.0 / 16777216.0);
            float zs = (j + vek_rand(u0 + 0x68e31da4u)) * LZ - uA.x;
            float rh = R * F / zs;
            float rt = R * F / (zs + len);
            float dr = r > rh ? r - rh : (r < rt ? rt - r : 0.0);
            float da = abs(mod(a - (k + 0.15 + 0.7 * hx) / M * VEK_TAU + VEK_PI, VEK_TAU) - VEK_PI) * r;
            float w = (0.55 + 1.3 * clamp(1.6 / zs, 0.0, 1.0)) * dpi;
            vec2 d = vec2(dr, da) * pxU;
            if (vek_rand(u0 + 0x1b56c4e9u) <= threshold && zs >= 0.15 && zs <= ZMAX
                && 0.5 * dot(d, d) / (w * w) <= 6.6)
            {
                hjLo = min(hjLo, dj);
                hjHi = max(hjHi, dj);
                hkLo = min(hkLo, dk);
                hkHi = max(hkHi, dk);
            }
        }
    }

    vec3 sum = vec3(0.0);
    for (int dj = hjLo; dj <= hjHi; ++dj)
    {
        float j = j0 + float(dj);
        for (int dk = hkLo; dk <= hkHi; ++dk)
        {
            float k = mod(kFirst + float(dk), M);
            uint u0 = vek_hashu((uint(k) * 0x9e3779b9u) ^ (uint(mod(j, 640.0)) * 0x85ebca6bu) ^ (seed * 0xc2b2ae35u));
            if (vek_rand(u0 + 0x1b56c4e9u) > threshold)
                continue;
            vec2 h = vec2(float(u0 >> 8u) * (1.0 / 16777216.0), vek_rand(u0 + 0x68e31da4u));

            float as = (k + 0.15 + 0.7 * h.x) / M * VEK_TAU;
            float zs = (j + h.y) * LZ - uA.x;
            if (zs < 0.15 || zs > ZMAX)
                continue;
            float rh = R * F / zs;
            float rt = R * F / (zs + len);
            float dr = r > rh ? r - rh : (r < rt ? rt - r : 0.0);
            float da = abs(mod(a - as + VEK_PI, VEK_TAU) - VEK_PI) * r;
            float w = (0.55 + 1.3 * clamp(1.6 / zs, 0.0, 1.0)) * dpi;
            vec2 d = vec2(dr, da) * pxU;
            float g = exp(-0.5 * dot(d, d) / (w * w));
            if (g < 0.0015)
                continue;

            float u = clamp((zp - zs) / max(len, 1e-3), 0.0, 1.0); // 0 at the head, 1 at the tail's end
            float tail = (1.0 - u) * (1.0 - u);
            float fade = (1.0 - smoothstep(0.4 * ZMAX, ZMAX, zs)) * smoothstep(0.15, 1.2, zs);
            float tw = 0.5 + 0.5 * sin(vek_Time.x * (6.0 + 9.0 * h.x) + 40.0 * h.y);
            tw *= tw;
            tw *= tw;
            float twinkle = 1.0 + 1.5 * uC.z * (tw * tw * tw);
            float b = (0.35 + 0.9 * h.x * h.x) * fade * (0.75 * tail + 0.25 * exp(-30.0 * u)) * twinkle;
            b *= 1.0 + 0.6 * uC.y * (1.0 - smoothstep(3.0, 12.0, zs)); // a beat flashes the near stars
            float run = (rh - rt) * pxU;
            b /= 1.0 + 0.004 * run; // long streaks keep their energy in check
            b *= 0.25 + 0.75 * smoothstep(2.0, 14.0, run); // dots dim, streaks carry the light

            // a white-hot head
            sum += mix(starColour(h.x), vec3(1.0), 0.35 * exp(-8.0 * u)) * g * b * 2.2;
        }
    }
    return sum * vis * smoothstep(0.02, 0.22, r);
}

void main()
{
    float F = uA.z;
    float dpi = vek_Misc.w;
    vec2 s = vek_rot2(-uA.y) * vek_scenePos(vUv, 1.0);
    float pxU = 0.5 * vek_Res.y * vek_portraitUnit(1.0); // pixels per scene unit
    float r = length(s);
    float a = atan(s.y, s.x);

    vec3 primary = vek_Pal[2].rgb;
    vec3 secondary = vek_Pal[3].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;

    vec3 colour = shell(r, a, pxU, dpi, 0.45, 48.0, 1u) + shell(r, a, pxU, dpi, 0.8, 56.0, 2u)
                + shell(r, a, pxU, dpi, 1.35, 64.0, 3u) + shell(r, a, pxU, dpi, 2.2, 72.0, 4u);

    // a streaky tunnel of light on the outermost wall, periodic with the star field
    float zw = 3.2 * F / max(r, 1e-3);
    vec2 np = vec2(a / VEK_TAU * 18.0, (zw + uA.x) * 0.06);
    float n = tun_pnoise2(np, vec2(18.0, 96.0)) + 0.5 * tun_pnoise2(2.0 * np + 3.1, vec2(36.0, 192.0));
    float streak = max(n, 0.0);
    colour += mix(2.5 * deep, secondary, 0.35) * streak * streak * smoothstep(0.05, 0.5, r) * exp(-0.02 * zw)
            * (0.03 + 0.04 * uC.x + 0.08 * uB.z);

    // the nebula at the vanishing point
    vec2 nq = vek_rot2(0.6 * uC.w) * (2.6 * s);
    float neb = 1.14 * vek_fbm2(nq + vec2(uC.w, -0.7 * uC.w), 2);
    colour += mix(secondary, primary, clamp(0.5 + neb, 0.0, 1.0)) * exp(-2.4 * r) * (0.06 + 0.22 * max(neb + 0.3, 0.0))
            * (0.7 + 0.5 * uC.x + 0.4 * uB.z);

    colour += mix(primary, highlight, 0.6) * 0.004 / (r * r + 0.006) * (0.14 + 0.06 * uC.x + 0.10 * uB.z);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
