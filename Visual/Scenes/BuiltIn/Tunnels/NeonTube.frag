
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, roll, focal length, gain
    vec4 uB; // the four path phases
    vec4 uC; // depth of each beat wave
    vec4 uD; // strength of each beat wave
    vec4 uE; // bass, treble, intensity, drop
    vec4 uF; // the path's four amplitudes
};

const vec4 WN = vec4(0.075, 0.16, 0.095, 0.19);

// the tube's centre line minus its tangent at the eye, so the tube always starts straight ahead
vec2 tubePath(float z)
{
    vec4 d = (sin(uB + WN * z) - sin(uB) - WN * z * cos(uB)) * uF;
    return vec2(d.x + d.y, d.z + d.w);
}

float tubeGap(vec2 s, float z, float F)
{
    return length(s * z / F - tubePath(z)) - 1.0;
}

vec3 ringColour(float i)
{
    float h = vek_hash12(vec2(i, 3.0));
    return h < 0.45 ? vek_Pal[2].rgb : (h < 0.88 ? vek_Pal[3].rgb : vek_Pal[4].rgb);
}

void main()
{
    float F = uA.z;
    float dpi = vek_Misc.w;
    vec2 s = vek_rot2(uA.y) * vek_scenePos(vUv, 1.0);

    // first hit with the tube of radius 1: a geometric march, then regula falsi between the last two depths
    float za = 0.2;
    // The march's first steps are taken without the path where it surely cannot reach the wall yet: a part of the
    // path, sin(b + x) - sin(b) - x cos(b) = sin(b) (cos(x) - 1) + cos(b) (sin(x) - x) times its amplitude, is at
    // most |amplitude| * min(|sin b| x * x / 2 + |cos b| x * x * x / 6, 2 + x) off the axis, x its wave number times
    // the depth.
    int i = 0;
    float sr = length(s) / F;
    vec4 sinB = abs(sin(uB)) * 0.5;
    vec4 cosB = abs(cos(uB)) / 6.0;
    for (; i < 34; ++i)
    {
        float zn = za * 1.2;
        vec4 x = WN * zn;
        vec4 off = abs(uF) * min((sinB + cosB * x) * x * x, 2.0 + x);
        if (sr * zn + length(vec2(off.x + off.y, off.z + off.w)) >= 0.99)
            break;
        za = zn;
    }
    float ga = tubeGap(s, za, F);
    float zb = za;
    float gb = ga;
    bool hit = false;
    for (; i < 34; ++i)
    {
        zb = za * 1.2;
        gb = tubeGap(s, zb, F);
        if (gb > 0.0)
        {
            hit = true;
            break;
        }
        za = zb;
        ga = gb;
    }
    float z = zb;
    if (hit)
    {
        for (int i = 0; i < 5; ++i)
        {
            z = za - ga * (zb - za) / (gb - ga);
            float g = tubeGap(s, z, F);
            if (g > 0.0)
            {
                zb = z;
                gb = g;
            }
            else
            {
                za = z;
                ga = g;
            }
        }
    }

    vec2 q = s * z / F - tubePath(z);
    float a = atan(q.y, q.x);
    float v = (z + uA.x) / 0.55;
    float fwv = max(fwidth(v), 1e-5);
    float fog = exp(-0.05 * z);
    float far = smoothstep(0.08, 0.40, fwv);
    float near = smoothstep(0.4, 4.0, z);

    vec3 primary = vek_Pal[2].rgb;
    vec3 secondary = vek_Pal[3].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;
    vec3 cm = 0.45 * primary + 0.43 * secondary + 0.12 * highlight;
    float i0 = floor(v);
    float d = v - i0;
    vec3 c0 = ringColour(i0);
    vec3 c1 = ringColour(i0 + 1.0);
    vec3 rc = mix(d < 0.5 ? c0 : c1, cm, far);

    vec4 dz = (vec4(z) - uC) / 2.2;
    float wave = dot(uD, exp(-dz * dz));
    float rb = ((0.50 + 0.55 * uE.x + 0.30 * uE.z) * (1.0 + 0.25 * uE.w) + 1.3 * wave) * (0.35 + 0.65 * near);

    // rings 0.010 units thick, at least 0.85 pixel, with a thinner twin 0.22 cells behind each
    float wRing = 0.010 / 0.55 / fwv;
    float wPx = max(wRing, 0.85 * dpi);
    float thin = min(1.0, wRing / (0.85 * dpi));
    float core = tun_lines(v, fwv, wPx) * thin;
    float twin = tun_lines(v - 0.22, fwv, max(0.5 * wPx, 0.75 * dpi)) * thin * 0.5;
    vec3 glow = mix(c0 * exp(-13.0 * d) + c1 * exp(-13.0 * (1.0 - d)), 0.15 * cm, far) * 0.26
              + mix(c0 * exp(-3.0 * d) + c1 * exp(-3.0 * (1.0 - d)), 0.63 * cm, far) * 0.09;
    vec3 colour = (mix(rc, vec3(1.0), 0.45 * (1.0 - far)) * (2.2 * core + 0.9 * twin) + glow * near) * rb;

    // sixteen lines along the tube with their light pulses
    float u = a / VEK_TAU * 16.0;
    float fwu = tun_fwAngle(a) / VEK_TAU * 16.0;
    float li = mod(floor(u + 0.5), 16.0);
    float hl = vek_hash12(vec2(li, 11.0));
    float pp = fract(0.033 * v + vek_Time.x * (0.18 + 0.20 * hl) + 7.0 * hl) - 0.5;
    float pulse = exp(-900.0 * pp * pp * (1.0 - far)) * (1.0 - far);
    float lines = tun_lines(u, fwu, 0.75 * dpi) * (1.0 - 0.8 * smoothstep(0.1, 0.5, fwu));
    vec3 lc = mix(1.6 * deep, primary, 0.25);
    colour += lines * (lc * (0.30 + 0.15 * uE.z) + highlight * pulse * (0.4 + 2.2 * uE.y))
            + 0.05 * lc * tun_halo(u, fwu, 6.0);

    // the glossy wall
    colour += deep * (0.012 + 0.03 * smoothstep(2.0, 18.0, z));

    colour *= fog;
    vec2 sf = tubePath(60.0) * F / 60.0;
    vec2 e = s - sf;
    colour += mix(secondary, highlight, 0.4) * 0.004 / (dot(e, e) + 0.02) * (0.08 + 0.05 * uE.z + 0.08 * uE.w)
            * (1.0 - 0.6 * fog);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
