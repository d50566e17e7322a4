
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, spin angle, focal length, gain
    vec4 uB; // sway x, sway y, pattern phase, beat count
    vec4 uC; // the four beat ages
    vec4 uD; // intensity, drop, treble, build-up
    vec4 uSp[8]; // the smoothed spectrum
};

const float NC = 26.0;
const float CELL = 0.24166097;
const vec2 LAT = vec2(1.0, 1.7320508);

float specAt(float x)
{
    float f = clamp(x, 0.0, 1.0) * 31.0;
    int i = int(floor(f));
    int j = min(i + 1, 31);
    return mix(uSp[i >> 2][i & 3], uSp[j >> 2][j & 3], f - float(i));
}

// two helices of light, winding twice and three times round, the floor following the low bins
float litField(vec2 p)
{
    float ang = p.x / NC * VEK_TAU;
    float m = abs(fract(p.x / NC + 0.25) * 2.0 - 1.0);
    float spec = specAt(0.05 + 0.85 * (1.0 - m));
    float row = p.y / 0.8660254;
    float w1 = 0.5 + 0.5 * sin(0.41940262 * row - 2.4 * uB.z + 2.0 * ang);
    float w2 = 0.5 + 0.5 * sin(0.21049334 * row + 1.5 * uB.z - 3.0 * ang + 1.3);
    float lit = smoothstep(0.55, 0.98, w1 * (0.25 + 1.15 * spec))
              + (0.15 + 0.85 * uD.w) * smoothstep(0.70, 1.0, w2 * (0.35 + 0.9 * spec));
    return min(lit, 1.3);
}

void main()
{
    float F = uA.z;
    float dpi = vek_Misc.w;
    vec2 s = vek_rot2(uA.y) * vek_scenePos(vUv, 1.0);
    vec2 sd = s / F;
    vec2 e = uB.xy;

    // the ray from the eye meets the unit cylinder
    float qa = max(dot(sd, sd), 1e-6);
    float qb = 2.0 * dot(e, sd);
    float qc = dot(e, e) - 1.0;
    float z = min((-qb + sqrt(max(qb * qb - 4.0 * qa * qc, 0.0))) / (2.0 * qa), 400.0);
    vec2 q = e + z * sd;
    float a = atan(q.y, q.x);
    vec2 p = vec2(a / VEK_TAU * NC, (z + uA.x) / CELL);
    float fw = max(max(tun_fwAngle(a) / VEK_TAU * NC, fwidth(p.y)), 1e-5);
    float far = smoothstep(0.05, 0.22, fw);
    float fog = exp(-0.085 * z);

    // the hexagonal cell
    vec2 ga = mod(p, LAT) - 0.5 * LAT;
    vec2 gb = mod(p - 0.5 * LAT, LAT) - 0.5 * LAT;
    vec2 g = dot(ga, ga) < dot(gb, gb) ? ga : gb;
    vec2 c = p - g;
    vec2 ag = abs(g);
    float edge = 0.5 - max(ag.x, dot(ag, vec2(0.5, 0.8660254)));
    vec2 id = floor(vec2(mod(c.x, NC) * 2.0, c.y / 0.8660254) + 0.5);
    float h = vek_hash12(id + 7.0);

    // the cell's light, and the few near cells that flash on the two newest beats
    float lit = litField(c);
    for (int k = 0; k < 2; ++k)
    {
        float age = uC[k];
        float pick = vek_hash12(id + vec2(mod(uB.w - float(k), 4096.0) * 1.37, 51.0));
        float envelope = smoothstep(0.0, 0.18, age) * exp(-2.2 * age);
        lit += 1.6 * (pick <= 0.06 ? 1.0 : 0.0) * envelope * (1.0 - smoothstep(4.0, 12.0, z));
    }

    vec3 primary = vek_Pal[2].rgb;
    vec3 secondary = vek_Pal[3].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;
    vec3 cellColour = mix(primary, secondary, step(0.62, h) + 0.3 * uD.y);
    vec3 meanColour = mix(primary, secondary, 0.38 + 0.3 * uD.y);
    float prof = smoothstep(0.0, 0.46, edge);
    vec3 lamp = mix(cellColour, mix(cellColour, highlight, 0.55), prof * prof) * (0.18 + 1.7 * prof * prof);
    vec3 colour = mix(lamp * lit * smoothstep(0.0, 1.5 * fw, edge), meanColour * litField(p) * 0.22, far)
                * (0.75 + 0.35 * uD.x);

    // dark glossy glass mirroring the opposite wall
    float dark = 1.0 - min(lit, 1.0) * (1.0 - far);
    vec2 pr = vec2(p.x + 13.0, (3.0 * z + uA.x) / CELL);
    float fres = 0.12 + 0.6 * smoothstep(0.8, 9.0, z);
    colour += meanColour * litField(pr) * 0.45 * fres * exp(-0.11 * z) * dark;
    colour += deep * (0.010 + 0.022 * fres) * (0.6 + 0.8 * clamp(0.5 + g.y, 0.0, 1.0)) * dark;

    // a bevelled rim toward the far light
    float rim = (1.0 - smoothstep(0.0, 0.09, edge)) * max(g.y / max(length(g), 1e-6), 0.0);
    rim = mix(rim, 0.10, smoothstep(0.03, 0.12, fw));
    colour += mix(highlight, deep, 0.4) * rim * 0.16 * (1.0 - far) * dark;

    // the cell edges
    float w = 0.7 * dpi;
    float de = edge / fw / w;
    float line = mix(exp(-0.5 * de * de), min(10.0 * w * fw, 1.0), smoothstep(0.04, 0.16, fw * w));
    vec3 edgeColour = mix(0.7 * deep, 1.4 * cellColour, min(lit, 1.0));
    colour += edgeColour * line * (0.30 + 0.20 * uD.x + 0.6 * min(lit, 1.0) * (1.0 - far));

    colour *= fog;
    float r2 = dot(s, s);
    colour += mix(deep, highlight, 0.3 + 0.3 * uD.y) * 0.003 / (r2 + 0.01) * (0.10 + 0.06 * uD.x + 0.10 * uD.y);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
