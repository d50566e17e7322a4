
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA; // distance, spin angle, focal length, gain
    vec4 uB; // tube radius, flow phase, caustic phase, intensity
    vec4 uC; // drop, treble, level
};

const float AMPH = 0.24;

float pw5(float x) { float x2 = x * x; return x2 * x2 * x; }
float pw6(float x) { float x3 = x * x * x; return x3 * x3; }
float pw10(float x) { float x5 = pw5(x); return x5 * x5; }
float pw18(float x) { float x6 = pw6(x); return x6 * x6 * x6; }

uint fh(uint h)
{
    h ^= h >> 15u;
    h *= 0x2c1b3c6du;
    h ^= h >> 13u;
    return h;
}

vec2 pnGradient(uint x, uint y)
{
    uint h = fh(x ^ y);
    return vec2(float(h & 0xffffu), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

// gradient noise on a periodic lattice, one short hash per corner
float pn(vec2 p, vec2 per)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * f * (f * (6.0 * f - 15.0) + 10.0);
    uvec2 q0 = uvec2(mod(i, per));
    uvec2 q1 = q0 + 1u;
    uvec2 period = uvec2(per);
    q1 = uvec2(q1.x >= period.x ? 0u : q1.x, q1.y >= period.y ? 0u : q1.y);
    uint x0 = q0.x * 0x9e3779b9u;
    uint x1 = q1.x * 0x9e3779b9u;
    uint y0 = q0.y * 0x85ebca6bu + 0x632be5abu;
    uint y1 = q1.y * 0x85ebca6bu + 0x632be5abu;
    float a = dot(pnGradient(x0, y0), f);
    float b = dot(pnGradient(x1, y0), f - vec2(1.0, 0.0));
    float c = dot(pnGradient(x0, y1), f - vec2(0.0, 1.0));
    float d = dot(pnGradient(x1, y1), f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

// the wall's folds on the unrolled cylinder, with less detail far away
float shape(float a, float z)
{
    vec2 p = vec2(a / VEK_TAU * 6.0, z + uA.x);
    float o2 = 0.3 * (1.0 - smoothstep(8.0, 14.0, z));
    float wk = 1.3 * (1.0 - smoothstep(14.0, 24.0, z));
    vec2 q = p;
    if (wk > 0.0)
        q = p + wk * vec2(pn(0.5 * p + vec2(0.0, uB.y), vec2(3.0, 128.0)),
                          pn(0.5 * p + vec2(5.2, 1.3 - 0.7 * uB.y), vec2(3.0, 128.0)));
    float h = 0.7 * pn(q, vec2(6.0, 256.0));
    if (o2 > 0.0)
        h += o2 * pn(2.0 * q + vec2(0.0, 0.5 * uB.y), vec2(12.0, 512.0));
    return h;
}

float wallRadius(float a, float z)
{
    return uB.x * (1.0 + AMPH * (1.0 - 0.7 * smoothstep(4.0, 16.0, z)) * shape(a, z));
}

float ripple(float a, float z, float k)
{
    return k * pn(vec2(a / VEK_TAU * 24.0, (z + uA.x) * 4.0 + 0.6 * uB.y), vec2(24.0, 1024.0));
}

void main()
{
    vec2 s = vek_rot2(uA.y) * vek_scenePos(vUv, 1.0);
    float F = uA.z;
    float r = max(length(s), 1e-4);
    float a = atan(s.y, s.x);

    // march out to the wall, then one step of regula falsi when the march started inside
    float z = 0.76 * uB.x * F / r;
    float gap = r * z / F - wallRadius(a, z);
    if (gap < 0.0)
    {
        float zp = z;
        float gp = gap;
        for (int i = 0; i < 16 && gap < 0.0; ++i)
        {
            zp = z;
            gp = gap;
            z = z + max(0.23, 0.18 * z);
            gap = r * z / F - wallRadius(a, z);
        }
        if (gap >= 0.0 && gap != gp)
        {
            z = zp - gp * (z - zp) / (gap - gp);
            gap = r * z / F - wallRadius(a, z);
        }
    }
    float R = r * z / F - gap;

    vec3 primary = vek_Pal[2].rgb;
    vec3 highlight = vek_Pal[4].rgb;
    vec3 deep = vek_Pal[1].rgb;

    // the normal from the screen derivatives of the surface, with the fine ripples added
    float foot = z / (F * 0.5 * vek_Res.y * vek_portraitUnit(1.0));
    float rk = 0.010 * uB.x * (1.0 - smoothstep(0.08, 0.25, 4.0 * foot));
    float rp = rk > 0.0 ? ripple(a, z, rk) : 0.0;
    vec3 Pb = vec3((R + rp) * s / r, z);
    vec3 N = normalize(cross(dFdx(Pb), dFdy(Pb)));
    vec3 P = vec3(R * s / r, z);
    if (dot(N, vec3(P.xy, 0.0)) > 0.0)
        N = -N;
    vec3 V = normalize(P);
    float cosT = max(dot(N, -V), 0.0);
    float fresnel = 0.03 + 0.97 * pw5(1.0 - cosT);
    vec3 Rf = reflect(V, N);
    float far = smoothstep(3.0, 26.0, z);

    // the bright far end mirrored in the wet wall
    float fz = max(Rf.z, 0.0);
    vec3 env = highlight * pw18(fz) * (0.9 + 0.6 * uB.w) + primary * pw6(fz) * 0.06 + 0.012 * deep;

    // the liquid body lit by a lamp travelling with the camera
    float hgt = (R / uB.x - 1.0) / AMPH;
    vec3 body = mix(0.06 * deep, 0.16 * primary, smoothstep(-0.1, 0.9, -hgt));
    vec3 L = normalize(vec3(0.25, 0.45, 0.0) - P);
    float lamb = max(dot(N, L), 0.0);
    vec3 colour = body * (0.15 + 0.85 * lamb) * (0.35 + 0.65 * smoothstep(0.0, 1.5, 1.0 - hgt));
    float shininess = mix(60.0, 12.0, far);
    float spec = pow(max(dot(N, normalize(L - V)), 0.0), shininess) * (shininess + 8.0) / 60.0;
    colour += mix(highlight, primary, 0.3) * spec * 0.10 * (1.0 - 0.7 * far);
    colour = mix(colour, env * (1.0 - 0.6 * far), fresnel);

    // caustic nets of light
    vec2 cp = vec2(a / VEK_TAU * 10.0, (z + uA.x) * 1.5);
    float cw = (1.0 - smoothstep(0.08, 0.35, max(fwidth(cp.y), tun_fwAngle(a) / VEK_TAU * 10.0))) * (1.0 - far);
    if (cw > 0.0)
    {
        float n1 = pn(cp + vec2(0.3 * uB.z, uB.z), vec2(10.0, 384.0));
        float n2 = pn(cp * vec2(1.2, 1.25) + vec2(4.1 - 0.4 * uB.z, -0.8 * uB.z), vec2(12.0, 480.0));
        float net = pw10(max(1.0 - abs(n1), 0.0)) + 0.7 * pw10(max(1.0 - abs(n2), 0.0));
        colour += mix(primary, highlight, 0.5) * net * cw * (0.006 + 0.035 * uC.y + 0.01 * uC.z) * lamb;
    }

    colour = mix(0.04 * deep, colour, exp(-0.15 * z));
    colour += mix(primary, highlight, 0.6) * 0.003 / (r * r + 0.01) * (0.10 + 0.08 * uB.w + 0.08 * uC.x);

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
