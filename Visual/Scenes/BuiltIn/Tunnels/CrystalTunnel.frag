
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, spin angle, focal length, gain
    vec4 uB; // gold light angle, blue light angle, intensity, drop
    vec4 uC; // the four beat ages
    vec4 uD; // beat count, treble, beat swell
};

const float NF = 10.0;
const float HALFW = 0.3249197;
const float ROW = 0.55;

void main()
{
    float F = uA.z;
    float dpi = vek_Misc.w;
    vec2 s = vek_scenePos(vUv, 1.0);
    mat2 crystal = vek_rot2(-uA.y);
    vec2 sd = crystal * s / F;

    // the face of the ten-sided prism of apothem 1 that the ray meets
    float k = floor(atan(sd.y, sd.x) / (VEK_TAU / NF) + 0.5);
    float ak = VEK_TAU * k / NF;
    vec2 nrm = vec2(cos(ak), sin(ak));
    vec2 tangent = vec2(-nrm.y, nrm.x);
    float z = min(1.0 / max(dot(nrm, sd), 1e-4), 300.0);
    vec2 q = sd * z;
    float x = dot(q, tangent);
    float y = (z + uA.x) / ROW;

    // diamond facets, each a shallow pyramid
    vec2 cc = vec2(x / HALFW, y);
    vec2 uv = vec2(cc.x + cc.y, cc.y - cc.x);
    vec2 fu = fwidth(uv);
    float fw = max(max(fu.x, fu.y), 1e-5);
    vec2 cell = floor(uv);
    vec2 f = fract(uv) - 0.5;
    vec3 hc = vek_hash33(vec3(cell, k + 3.0));
    vec2 slope = abs(f.x) > abs(f.y) ? sign(f.x) * vec2(1.0, 1.0) : sign(f.y) * vec2(-1.0, 1.0);
    slope = normalize(slope / vec2(HALFW, ROW));
    vec3 tiltDir = slope.x * vec3(tangent, 0.0) + slope.y * vec3(0.0, 0.0, 1.0);
    float flatK = smoothstep(0.12, 0.45, fw);
    float tilt = (0.22 + 0.38 * hc.x) * (1.0 - flatK);
    vec3 inward = vec3(-nrm, 0.0);
    vec3 N = normalize(inward + tilt * tiltDir);
    vec3 N2 = normalize(inward + 1.18 * tilt * tiltDir);
    vec3 V = normalize(vec3(q, z));
    vec3 R1 = reflect(V, N);
    vec3 R2 = reflect(V, N2);

    vec3 primary = vek_Pal[2].rgb;
    vec3 secondary = vek_Pal[3].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;

    // two lights fixed to the camera, so the crystal turns under them
    vec3 Lgold = normalize(vec3(0.75 * (crystal * vec2(cos(uB.x), sin(uB.x))), 1.0));
    vec3 Lblue = normalize(vec3(0.75 * (crystal * vec2(cos(uB.y), sin(uB.y))), 1.0));
    float sw = 1.0 + 0.35 * uD.z;
    float far = smoothstep(4.0, 30.0, z);
    float shininess = mix(48.0, 10.0, max(flatK, far));
    vec3 gold = mix(primary, highlight, 0.25 + 0.3 * uB.w);
    vec3 blue = secondary;
    vec3 colour = (gold * pow(max(dot(R1, Lgold), 0.0), shininess) * (1.0 + 0.6 * uB.w)
                   + blue * pow(max(dot(R2, Lblue), 0.0), shininess) * 1.2)
                * sw * (0.9 + 0.5 * hc.y);

    // the far end mirrored, and the dark glassy body
    colour += highlight * pow(max(R1.z, 0.0), 40.0) * 0.25;
    float rim = max(1.0 - abs(dot(N, V)), 0.0);
    colour += mix(1.5 * deep, 0.10 * blue, hc.z) * (0.06 + 0.10 * rim * rim * rim);

    // seams, pyramid ridges and the prism's long edges
    float w = 0.75 * dpi;
    float seams = tun_lines(uv.x, fu.x, w) + tun_lines(uv.y, fu.y, w);
    float rd = (abs(f.x) - abs(f.y)) / (1.4 * fw * w);
    float ridges = exp(-0.5 * rd * rd) * (1.0 - flatK);
    float fx = max(fwidth(x), 1e-5);
    float ed = (HALFW - abs(x)) / fx / dpi;
    float e = mix(exp(-0.5 * ed * ed), min(2.5 * dpi * fx / (2.0 * HALFW), 1.0), smoothstep(0.05, 0.2, fx / (2.0 * HALFW)));
    colour += gold * seams * (0.10 + 0.08 * uB.z) + blue * ridges * 0.06 + mix(gold, highlight, 0.4) * e * (0.45 + 0.35 * uB.z) * sw;

    // four-pointed stars at a few facet corners near the viewer, a new choice for each of the three newest beats
    vec2 cr = floor(uv + 0.5);
    vec2 dpx = (uv - cr) / max(fu, vec2(1e-5));
    float spark = 0.0;
    for (int b = 0; b < 3; ++b)
    {
        float age = uC[b];
        float pick = vek_hash12(cr * vec2(1.0, 1.7) + vec2(31.0 * k, mod(uD.x - float(b), 4096.0) * 2.3));
        spark += (pick <= 0.035 ? 1.0 : 0.0) * min(age / 0.05, 1.0) * exp(-3.0 * age);
    }
    vec2 ap = abs(dpx) / dpi;
    float star = exp(-dot(dpx, dpx) / (2.0 * 2.2 * 2.2 * dpi * dpi)) + 0.6 * exp(-0.22 * ap.x - 2.0 * ap.y)
               + 0.6 * exp(-0.22 * ap.y - 2.0 * ap.x);
    colour += mix(highlight, vec3(1.0), 0.3) * star * spark * (1.2 + 1.5 * uD.y) * (1.0 - smoothstep(4.0, 14.0, z))
            * (1.0 - flatK);

    colour *= exp(-0.06 * z);
    colour += mix(gold, highlight, 0.5) * 0.003 / (dot(s, s) + 0.01) * (0.10 + 0.08 * uB.z + 0.08 * uB.w);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
