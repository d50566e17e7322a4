
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // slice fraction, spacing, focal length, gain
    vec4 uB; // gyroid frequency, gyroid phase, solid level, passage radius
    vec4 uC; // the three path phases, spin angle
    vec4 uD; // depth of each beat front
    vec4 uE; // strength of each beat front
    vec4 uF; // intensity, treble, drop, edge brightness
    vec4 uG; // light angle, breathing amount, sheet counter, laser colours (1) or gold (0)
};

const int SHEETS = 48;

// the path's centre at depth dz ahead of the camera; its phases move with the distance flown, so it stays put
// in the world
vec2 gf_path(float dz)
{
    return vec2(0.35 * sin(uC.x + 0.13 * dz) + 0.18 * sin(uC.y + 0.29 * dz + 1.0), 0.30 * sin(uC.z + 0.11 * dz + 2.0));
}

vec3 gf_laser(float id)
{
    return id < 0.5 ? vec3(1.00, 0.15, 0.12) : (id < 1.5 ? vec3(0.04, 1.00, 0.10) : vec3(0.03, 0.28, 1.00));
}

void main()
{
    vec2 s = vek_rot2(uC.w) * vek_scenePos(vUv, 1.0);
    float F = uA.z;
    float pxU = 0.5 * vek_Res.y * vek_portraitUnit(1.0);
    float pixA = 1.0 / (F * pxU);

    // the camera on the path, looking at the path a little ahead
    vec3 cam = vec3(gf_path(0.0), 0.0);
    vec3 forward = normalize(vec3(gf_path(1.6), 1.6) - cam);
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), forward));
    vec3 up = cross(forward, right);
    vec3 rd = normalize(s.x * right + s.y * up + F * forward);

    vec3 highlight = vek_Pal[4].rgb;
    vec3 gold = mix(highlight, vec3(1.0, 0.62, 0.18), 0.65);
    vec3 hazeColour = mix(gold, vec3(0.42, 0.50, 0.80), uG.w);
    vec3 face = 0.07 * vek_Pal[1].rgb + 0.006 * hazeColour;
    vec2 light = vec2(cos(uG.x), sin(uG.x));
    vec2 sf = (gf_path(9.0) - cam.xy) * F / 9.0;
    vec3 haze = hazeColour * (0.018 + 0.05 * exp(-2.5 * length(s - sf)) * (0.7 + 0.3 * uF.x));

    float sc = uB.x;
    vec3 colour = vec3(0.0);
    float T = 1.0;
    for (int i = 0; i < SHEETS; ++i)
    {
        float dz = (float(i) + 1.0 - uA.x + uG.y) * uA.y;
        float t = dz / max(rd.z, 1e-3);
        vec3 P = cam + rd * t;

        // the gyroid cut at the solid level on this sheet, and the passage round the path
        float X = sc * P.x;
        float Y = sc * P.y;
        float Z = sc * dz + uB.y;
        float G = sin(X) * cos(Y) + sin(Y) * cos(Z) + sin(Z) * cos(X);
        vec2 gG = sc * vec2(cos(X) * cos(Y) - sin(Z) * sin(X), cos(Y) * cos(Z) - sin(X) * sin(Y));
        float gl = length(gG);
        float e1 = (G - uB.z) / max(gl, 0.45 * sc);
        vec2 fromPath = P.xy - gf_path(dz);
        float pl = length(fromPath);
        float e2 = pl - uB.w;
        float f = min(e1, e2);

        // a sheet passing the camera fades out rather than flashing
        float fp = t * pixA;
        float cov = clamp(f / fp + 0.5, 0.0, 1.0) * smoothstep(0.10, 0.65, dz);
        if (cov < 0.002)
            continue;

        // the lit cut edge, its normal pointing out of the material
        vec2 n2 = e1 < e2 ? -gG / max(gl, 1e-6) : -fromPath / max(pl, 1e-6);
        float ew = max(0.007, 1.1 * fp);
        float fm = max(f, 0.0);
        float rim = exp(-fm / ew) + 0.08 * exp(-fm / (5.0 * ew));
        float facing = 0.35 + 0.65 * max(dot(n2, light), 0.0);
        vec4 front = (dz - uD) / 0.55;
        float wave = dot(uE, exp(-front * front));
        float glint = 1.0 + 0.5 * uF.y * smoothstep(0.5, 0.9, facing);
        vec3 ec = mix(gold, gf_laser(floor(mod(float(i) + uG.z, 3.0) + 0.5)), uG.w);
        // an edge thinner than the pixel keeps only its mean
        vec3 edge = ec * rim * facing * (0.75 + 0.30 * uF.x + 3.0 * wave) * glint * uF.w
                  * min(1.0, ew / max(1.1 * fp, 1e-5));

        vec3 c = face * (0.6 + 0.4 * facing) + edge + 0.05 * ec * wave;
        float fog = exp(-0.28 * dz);
        c = c * fog + haze * (1.0 - fog);
        colour += T * cov * c;
        T *= 1.0 - cov;
        if (T < 0.01)
            break;
    }
    // darkness with a soft glow along the path far ahead
    colour += T * haze;

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
