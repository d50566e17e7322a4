
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uL[3];
    vec4 uO[4];
};

float rayLength(int i)
{
    return uL[i >> 2][i & 3];
}

// curve 0 inner, 1 outer: eight samples over half a sector, read linearly at u 0..1
float curveAt(int c, float u)
{
    float x = clamp(u, 0.0, 1.0) * 7.0;
    int i = min(int(x), 6);
    int a = c * 8 + i;
    int b = a + 1;
    return mix(uO[a >> 2][a & 3], uO[b >> 2][b & 3], x - float(i));
}

// a two-colour neon tube: a core in the primary colour, a halo in the secondary
vec3 neon(float d, float w, float gain)
{
    float core = vek_lineGlow(d, w);
    float halo = exp(-abs(d) / max(2.5 * w, 1e-3)) * (1.0 - core);
    return (vek_Pal[2].rgb * core * 1.4 + vek_Pal[3].rgb * halo * 0.45) * gain;
}

float innerRadius(float u, float tight)
{
    return (0.25 + 0.30 * curveAt(0, u) * (1.0 - 0.6 * u * u)) * (1.0 - 0.2 * tight);
}

float outerRadius(float u, float tight)
{
    return (0.46 + 0.36 * curveAt(1, u) * (0.3 + 0.7 * u * u)) * (1.0 - 0.15 * tight);
}

void main()
{
    vec2 s;
    float px;
    float t = vek_tall();
    if (t > 0.0)
    {
        float zt = mix(1.0, 1.55, t);
        s = vek_scenePos(vUv, 1.0) / (1.15 * zt);
        px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) / (1.15 * zt);
    }
    else
    {
        s = (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0) / 1.15;
        px = 2.0 * vek_Res.w / 1.15;
    }
    float N = max(uA.y, 1.0);
    float sector = VEK_TAU / N;
    float r = length(s);
    float th = atan(s.y, s.x) - uA.x;
    float k = floor(th / sector + 0.5);
    float tl = th - k * sector;
    int n = int(N + 0.5);
    int ki = int(mod(k, N) + 0.5) % n;
    float hw = uB.z;
    float tight = uA.w;
    float drop = uB.x;
    vec2 p = r * vec2(cos(tl), sin(tl));
    vec3 colour = vec3(0.0);

    // the long ray of this sector, tapering outwards, with a bright tip
    float L = mix(rayLength(ki) * (1.0 - 0.35 * tight), 2.4, drop);
    float r0 = 0.17;
    float dRay = length(p - vec2(clamp(r, r0, max(L, r0)), 0.0)) / px;
    float taper = mix(1.0, 0.45, clamp((r - r0) / max(L - r0, 0.01), 0.0, 1.0)) * (1.0 - 0.35 * tight)
                * (1.0 - 0.45 * drop);
    colour += neon(dRay, hw * taper, 0.9);
    float tip = length(p - vec2(L, 0.0)) / px;
    colour += vek_Pal[4].rgb * exp(-tip * tip / max(6.0 * hw * hw, 1e-6)) * 0.9 * (1.0 - drop);

    // the short ray on the sector's border, as long as the ray on that side allows
    int side = (tl > 0.0 ? ki + 1 : ki) % n;
    float Ls = (0.30 + 0.25 * rayLength(side)) * (1.0 - 0.5 * tight);
    vec2 border = vec2(cos(sector * 0.5), sin(sector * 0.5));
    vec2 pm = r * vec2(cos(abs(tl)), sin(abs(tl)));
    float along = clamp(dot(pm, border), 0.24, max(Ls, 0.24));
    colour += neon(length(pm - border * along) / px, 0.7 * hw, 0.5);

    // the two outline curves, mirrored in each sector; the slope keeps their width even
    float u = abs(tl) / (sector * 0.5);
    float ri = innerRadius(u, tight);
    float ro = outerRadius(u, tight);
    float arc = r * 0.02 * sector * 0.5;
    float si = length(vec2(innerRadius(u + 0.02, tight) - ri, arc)) / max(arc, 1e-5);
    float so = length(vec2(outerRadius(u + 0.02, tight) - ro, arc)) / max(arc, 1e-5);
    vec3 pal3 = vek_Pal[3].rgb;
    colour += neon((r - ri) / si / px, 0.8 * hw, 0.55);
    colour += neon((r - ro) / so / px, 0.8 * hw, 0.45) * mix(vec3(1.0), pal3 / max(max(pal3.r, pal3.g), 0.05), 0.35);

    // the central ring, pulsing with the bass
    float ring = uA.z;
    colour += neon((r - (0.11 + 0.025 * ring)) / px, 1.1 * hw, 0.5 + 0.6 * ring);
    colour += vek_Pal[1].rgb * 0.5 * exp(-6.0 * r);

    // sparks of the last four onsets, each burst keeping its pattern as it flies out
    uint count = uint(uB.w + 0.5);
    // the recent onsets, a bit each: their bursts in a loop of a turn each rather than an if per onset, as the
    // rasteriser runs an if's body for every pixel
    int recent = 0;
    for (int j = 0; j < 4; ++j)
        if (vek_OnsetAge[j] <= 1.2)
            recent += 1 << j;
    for (int left = recent; left != 0; )
    {
        int j = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : (left & 4) != 0 ? 2 : 3;
        left &= ~(1 << j);
        float age = vek_OnsetAge[j];
        uint id = count - uint(j) + 4096u;
        for (int m = 0; m < 3; ++m)
        {
            float h1 = vek_rand(id * 2654435761u + uint(3 * m + 1));
            float h2 = vek_rand(id * 2246822519u + uint(5 * m + 2));
            float sa = abs(h1 - 0.5) * sector * 0.9;
            vec2 spark = (0.15 + age * (0.7 + 0.8 * h2)) * vec2(cos(sa), sin(sa));
            float d = length(pm - spark) / px;
            colour += mix(vek_Pal[4].rgb, vek_Pal[2].rgb, h2) * exp(-d * d / max(3.0 * hw * hw, 1e-6))
                    * exp(-3.0 * age) * 1.2;
        }
    }

    vek_FragColor = vec4(colour * uB.y * 0.38, 1.0);
}
