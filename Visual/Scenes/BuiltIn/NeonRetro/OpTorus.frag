
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uD;
};

const float RING = 2.2;

// inside the tube: the exact distance to its wall
float wall(vec3 p)
{
    return 1.0 - length(vec2(length(p.xz) - RING, p.y));
}

void main()
{
    vec2 s = vek_tall() > 0.0 ? vek_scenePos(vUv, 0.9) : (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0);
    s = vek_rot2(uA.y) * s;

    float a = uA.x;
    vec3 radial = vec3(cos(a), 0.0, sin(a));
    vec3 tangent = vec3(-sin(a), 0.0, cos(a));
    vec3 eye = radial * 2.52 + vec3(0.0, 0.22, 0.0);
    vec3 forward = normalize(tangent - 0.5 * radial - vec3(0.0, 0.1, 0.0));
    vec3 right = normalize(cross(vec3(0.0, 1.0, 0.0), forward));
    vec3 up = cross(forward, right);
    vec3 ray = normalize(s.x * right + s.y * up + uA.z * forward);

    float t = 0.0;
    for (int i = 0; i < 56; ++i)
    {
        float d = wall(eye + ray * t);
        if (d < 0.0015 * t + 0.0005)
            break;
        t += d;
    }
    vec3 p = eye + ray * t;

    // the ring angle seen from the camera, so that the seam lies behind it
    float du = atan(p.z, p.x) - a;
    du = mod(du + VEK_PI, VEK_TAU) - VEK_PI;
    float v = atan(p.y, length(p.xz) - RING) + uD.x;
    float v2 = mod(v, VEK_TAU);
    float tw = uC.y * du;
    float ph = uB.z + uB.x * du / VEK_TAU + uB.y * (v + tw) / VEK_TAU - uB.w;
    float ph2 = uB.z + uB.x * du / VEK_TAU + uB.y * (v2 + tw) / VEK_TAU - uB.w;
    float q = min(fwidth(ph), fwidth(ph2));

    float c = abs(fract(ph + 0.5) - 0.5);
    float ew = max(0.75 * q, 0.025);
    float w = smoothstep(-ew, ew, 0.5 * uC.x - c);
    // stripes narrower than a few pixels melt to their mean instead of aliasing
    w = mix(w, uC.x, smoothstep(0.14, 0.32, q));

    vec2 outward = normalize(p.xz + vec2(1e-6, 0.0));
    vec3 centre = vec3(outward.x, 0.0, outward.y) * RING;
    vec3 n = normalize(centre - p);
    float lamp = 0.42 + 0.58 * max(dot(n, -ray), 0.0);
    float fog = exp(-0.30 * t);
    vec3 dark = mix(vec3(0.02), 0.6 * vek_Pal[1].rgb + 0.01, uC.w);
    vec3 light = mix(vec3(0.70, 0.69, 0.66), 0.9 * mix(vek_Pal[4].rgb, vek_Pal[2].rgb, 0.35), uC.w);
    vec3 colour = mix(dark, light, w) * lamp * (0.85 + 0.15 * uC.z);
    colour = colour * fog + mix(dark, light, 0.5 * uC.x) * 0.12 * (1.0 - fog);
    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
