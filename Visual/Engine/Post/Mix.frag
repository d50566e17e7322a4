layout(std140) uniform VekScene { vec4 uMix; vec4 uGlass; vec4 uGlass2; };
in vec2 vUv;
uniform sampler2D uFrom;
uniform sampler2D uTo;

vec3 fromAt(vec2 x) { return texture(uFrom, x).rgb; }
vec3 toAt(vec2 x) { return texture(uTo, x).rgb; }
// smoothstep written out, so reversed edges are defined on every driver
float sstep(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec2 holeCentre(int hole, float seed)
{
    return vec2(0.25 + 0.5 * vek_hash12(vec2(float(hole), seed + 3.0)),
                0.25 + 0.5 * vek_hash12(vec2(float(hole), seed + 7.0)));
}

vec2 gSite(int i, int variant, float seed, vec2 impact, float aspect)
{
    float fi = float(i);
    vec2 h = vec2(vek_hash12(vec2(fi, seed)), vek_hash12(vec2(fi + 17.0, seed)));
    if (variant == 1 || variant == 2)
        return h;
    if (variant == 3)
    {
        float row = floor(fi / 8.0);
        float col = fi - 8.0 * row;
        return vec2((col + 0.5 + 0.5 * mod(row, 2.0)) / 8.0, (row + 0.5) / 5.0) + (h - 0.5) * 0.02;
    }
    if (variant == 4)
    {
        float t = fi / 40.0;
        float r = 0.04 + 0.85 * t;
        float a = 12.0 * t + seed;
        return impact + vec2(cos(a) * r / aspect, sin(a) * r) + (h - 0.5) * 0.03;
    }
    if (variant == 5)
    {
        float ray = mod(fi, 8.0);
        float k = floor(fi / 8.0);
        float a = ray / 8.0 * VEK_TAU + seed + (h.x - 0.5) * 0.2;
        float r = 0.06 + pow((k + 0.5) / 5.0, 1.3) * 0.9;
        return impact + vec2(cos(a) * r / aspect, sin(a) * r);
    }
    if (variant == 6)
    {
        if (i >= 24)
            return h;
        int hole = i / 6;
        float a = float(i - 6 * hole) / 6.0 * VEK_TAU + h.x;
        return holeCentre(hole, seed) + vec2(cos(a) / aspect, sin(a)) * (0.03 + 0.04 * h.y);
    }
    float ring = floor(sqrt(0.9 * fi));
    float inRing = fi - ring * ring / 0.9;
    float r = 0.05 + 0.13 * ring + (h.y - 0.5) * 0.04;
    float a = (inRing + h.x) / max(1.0, 2.2 * ring + 3.0) * VEK_TAU + seed;
    return impact + vec2(cos(a) * r / aspect, sin(a) * r);
}

vec2 sites[40];

// The nearest of the first n sites (the first on ties); edge is the distance to the crack beside it.
int gNearest(vec2 x, int n, float aspect, out float edge)
{
    float best = 1e9;
    float second = 1e9;
    int index = 0;
    for (int i = 0; i < 40; ++i)
    {
        if (i >= n)
            break;
        float d = length((x - sites[i]) * vec2(aspect, 1.0));
        if (d < best)
        {
            second = best;
            best = d;
            index = i;
        }
        else if (d < second)
        {
            second = d;
        }
    }
    edge = (second - best) * 0.5;
    return index;
}

vec3 glassShatter(float p, float aspect)
{
    int variant = int(uGlass.x + 0.5);
    vec2 impact = uGlass.yz;
    float seed = uGlass.w;
    int n = variant == 2 ? 14 : 40;
    float crackTime = clamp(uGlass2.y, 0.05, 0.8);
    vec2 asp = vec2(aspect, 1.0);
    for (int i = 0; i < 40; ++i)
        sites[i] = gSite(i, variant, seed, impact, aspect);

    float holes = 0.0, ring = 0.0, reach = -1.0, flash = 0.0;
    if (variant == 6)
    {
        for (int k = 0; k < 4; ++k)
        {
            float tk = crackTime * (0.15 + 0.22 * float(k));
            if (p < tk)
                continue;
            vec2 centre = holeCentre(k, seed);
            float d = length((vUv - centre) * asp);
            float age = (p - tk) / crackTime;
            holes = max(holes, sstep(0.026, 0.016, d));
            ring = max(ring, sstep(0.05, 0.028, d) * smoothstep(0.016, 0.028, d) * 0.8);
            reach = max(reach, 0.06 + 0.5 * age - d);
            float angle = atan(vUv.y - centre.y, (vUv.x - centre.x) * aspect);
            float spokes = pow(abs(sin(5.0 * angle + seed + float(k))), 60.0) * sstep(0.05 + 0.45 * age, 0.0, d);
            ring = max(ring, spokes * smoothstep(0.02, 0.03, d));
            flash = max(flash, exp(-30.0 * age) * sstep(0.08, 0.0, d));
        }
    }

    if (p < crackTime)
    {
        vec3 c = fromAt(vUv);
        float edge;
        gNearest(vUv, n, aspect, edge);
        float grow = p / crackTime;
        float limit = (variant == 6 ? 0.3 : 1.3) * grow;
        float dImpact = length((vUv - impact) * asp);
        float reached = variant == 6 ? (reach >= 0.0 ? 1.0 : 0.0) : (dImpact <= limit ? 1.0 : 0.0);
        float crack = sstep(0.0025, 0.0, edge) * reached;
        c = mix(c, vec3(1.1), 0.7 * crack);
        c = mix(c, vec3(0.02), holes);
        return c + 0.9 * ring + 1.2 * flash;
    }

    float t = (p - crackTime) / (1.0 - crackTime);
    vec3 result = toAt(vUv);
    float bestDepth = -1.0;
    for (int k = 0; k < 40; ++k)
    {
        if (k >= n)
            break;
        vec2 s = sites[k];
        float rnd = vek_hash12(vec2(float(k), seed + 11.0));
        float delay = clamp(0.35 * length((s - impact) * asp), 0.0, 0.5); // pieces near the impact go first
        float tt = clamp((t - delay) / (1.0 - delay), 0.0, 1.0);
        vec2 dir = normalize((s - impact) * asp + vec2(0.001, 0.0002));
        float z = tt * (0.6 + 1.4 * rnd);
        float sc = 1.0 + 0.7 * z * z;
        float angle = (rnd - 0.5) * 5.0 * tt;
        vec2 offset = vec2(dir.x / aspect, dir.y) * tt * (0.45 + 0.7 * rnd) + vec2(0.0, -1.1 * tt * tt);
        vec2 q = vUv - s - offset;
        q.x *= aspect;
        q = vek_rot2(angle) * q / sc;
        q.x /= aspect;
        vec2 x = s + q;
        if (any(lessThan(x, vec2(0.0))) || any(greaterThan(x, vec2(1.0))))
            continue;
        float edge;
        if (gNearest(x, n, aspect, edge) != k || z <= bestDepth)
            continue;
        bestDepth = z;
        vec3 c = fromAt(x);
        float tilt = abs(sin(1.7 * angle + 6.0 * rnd));
        c = c * (0.8 + 0.25 * (1.0 - tilt)) + vec3(0.85, 0.92, 1.0) * pow(tilt, 10.0) * 0.35; // a glint as it turns
        c += 0.45 * sstep(0.003 * sc, 0.0, edge);
        // a far-flown piece fades into the incoming picture
        result = mix(toAt(vUv), c, 1.0 - smoothstep(0.75, 1.0, tt));
    }
    return result + vec3(1.0, 0.98, 0.95) * exp(-28.0 * t) * uGlass2.z * 0.35;
}

void main()
{
    float p = clamp(uMix.x, 0.0, 1.0);
    int style = int(floor(uMix.y + 0.5));
    float aspect = uMix.z;
    float time = uMix.w;
    vec3 a;
    vec3 b;
    float m;
    if (style == 2)
    {
        vec2 n = vec2(vek_noise2(4.0 * vUv + 0.2 * time), vek_noise2(4.0 * vUv + 31.0)) * 0.06;
        a = fromAt(vUv + n * p);
        b = toAt(vUv - n * (1.0 - p));
        m = smoothstep(0.0, 1.0, p);
    }
    else if (style == 3)
    {
        a = fromAt(vUv);
        b = toAt(vUv);
        vec2 d = (vUv - 0.5) * vec2(aspect, 1.0);
        float r = length(d) / (0.5 * length(vec2(aspect, 1.0)));
        m = 1.0 - smoothstep(1.15 * p - 0.15, 1.15 * p, r); // a soft circle grows from the centre
    }
    else if (style == 4)
    {
        float f = 1.0 - abs(2.0 * p - 1.0);
        a = mix(fromAt(vUv), vec3(1.6), f * f);
        b = mix(toAt(vUv), vec3(1.6), f * f);
        m = step(0.5, p);
    }
    else if (style == 5)
    {
        // hashes, not gradient noise: noise is zero on whole-number points, so bands and blocks would never move
        float g = 1.0 - abs(2.0 * p - 1.0);
        float band = floor(24.0 * vUv.y);
        float j = (vek_hash12(vec2(band, floor(18.0 * time))) - 0.5) * 0.12 * g;
        vec2 q = vec2(vUv.x + j, vUv.y);
        vec2 o = vec2(0.006 * g, 0.0);
        a = vec3(fromAt(q + o).r, fromAt(q).g, fromAt(q - o).b);
        b = vec3(toAt(q + o).r, toAt(q).g, toAt(q - o).b);
        float blk = step(vek_hash12(floor(vUv * vec2(16.0, 9.0)) + floor(12.0 * time)), p);
        m = clamp(mix(blk, p, 0.3), 0.0, 1.0);
    }
    else if (style == 6)
    {
        float x = vUv.x + 0.3 * (vUv.y - 0.5);
        float front = 1.6 * p - 0.3;
        float burn = exp(-pow(4.0 * (x - front), 2.0)) * (1.0 - abs(2.0 * p - 1.0));
        m = sstep(front + 0.15, front - 0.15, x);
        vec3 warm = vec3(1.0, 0.55, 0.2) * 1.2 * burn; // a warm burn sweeps in from the left
        a = fromAt(vUv) + warm;
        b = toAt(vUv) + warm;
    }
    else if (style == 7)
    {
        a = fromAt((vUv - 0.5) / (1.0 + 1.5 * p * p) + 0.5);
        b = toAt((vUv - 0.5) / (1.0 + 0.4 * (1.0 - p)) + 0.5);
        m = smoothstep(0.35, 0.65, p);
    }
    else if (style == 8)
    {
        float e = p * p * (3.0 - 2.0 * p);
        a = fromAt(vUv + vec2(e, 0.0));
        b = toAt(vUv - vec2(1.0 - e, 0.0));
        m = step(1.0 - e, vUv.x); // the new picture pushes the old one out to the left
    }
    else if (style == 9)
    {
        a = glassShatter(p, aspect);
        b = vec3(0.0);
        m = 0.0;
    }
    else
    {
        a = fromAt(vUv);
        b = toAt(vUv);
        m = p;
    }
    vek_FragColor = vec4(mix(vek_finite(a), vek_finite(b), m), 1.0);
}
