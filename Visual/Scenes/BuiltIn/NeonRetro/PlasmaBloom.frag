
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uG[3];
};

float sectorGain(int i)
{
    return uG[i >> 2][i & 3];
}

// the light of spark cell (fu, v) of layer L at the pixel's cell coordinates (cu, cv); beyond the sector's edge a cell
// mirrors back into it, and so does its spark; radiusTone is the share of the pixel's radius in the spark's tone
vec3 cellLight(int L, int mc, float dv, float z, float cu, float cv, float fu, int v, float radiusTone, float pxU,
               float density, float fCount, uint sd)
{
    bool mirrored = v < 0 || v >= mc;
    int vm = v < 0 ? -v - 1 : (v >= mc ? 2 * mc - 1 - v : v);
    uint id = (uint(mod(fu, 64.0) + 0.5) & 63u) * 7919u + uint(vm) * 104729u + uint(L) * 1299721u + sd;
    float h67 = vek_rand(id + 67u);
    float present = 1.0 - smoothstep(density - 0.12, density, h67);
    vec3 light = vec3(0.0);
    if (present > 0.0)
    {
        float h0 = vek_rand(id);
        float h11 = vek_rand(id + 11u);
        float h23 = vek_rand(id + 23u);
        float inCell = 0.2 + 0.6 * h11;
        vec2 centre = vec2(fu + 0.2 + 0.6 * h0, float(v) + (mirrored ? 1.0 - inCell : inCell));
        float size = 0.10 + 0.10 * h23;
        float lr = (fu + 0.2 + 0.6 * h0) * dv + z;
        vec2 delta = vec2(cu, cv) - centre;
        float d2 = dot(delta, delta);
        float reach = 3.0 * size * (1.0 + 0.45 * fCount);
        if (d2 <= reach * reach)
        {
            float flare = 0.0;
            for (int j = 0; j < 4; ++j)
            {
                float age = vek_OnsetAge[j];
                if (age <= 1.6)
                {
                    float x = (lr - (-2.2 + 2.6 * age)) / 0.32;
                    flare += exp(-1.3 * age - x * x);
                }
            }
            float sz = size * (1.0 + 0.45 * flare);
            if (d2 <= 9.0 * sz * sz)
            {
                // sparks below a pixel fade out instead of shimmering
                float sizePx = sz * dv * exp(lr) * pxU;
                float aa = smoothstep(0.45, 1.6, sizePx);
                float h37 = vek_rand(id + 37u);
                float h41 = vek_rand(id + 41u);
                float h53 = vek_rand(id + 53u);
                float tw = 0.5 + 0.5 * sin(vek_Time.x * (0.7 + 2.3 * h37) + VEK_TAU * h41);
                tw = 0.30 + 0.70 * tw * tw;
                float shape = exp(-d2 / (sz * sz)) + 0.6 * exp(-d2 / (0.12 * sz * sz));
                float hot = h53 <= 0.06 ? 1.0 : 0.0;
                float tone = 0.6 * h41 + 0.4 * h37 + radiusTone;
                vec3 c = mix(vek_Pal[2].rgb, vek_Pal[3].rgb, smoothstep(0.25, 0.75, tone));
                c = mix(c, 1.5 * vek_Pal[4].rgb, 0.85 * hot);
                light = c * shape * (0.55 + 0.9 * hot) * tw * (1.0 + 2.2 * flare) * present * aa;
            }
        }
    }
    return light;
}

// Whether cell (fu, v) of layer L has a spark cellLight can light the pixel with: present, the pixel within three
// of its sizes at the largest its flare can make it, and not below the size at which it fades out. flareMost bounds
// the flare of every spark the pixel looks at, sizeMost the pixels a unit of the spark's size spans at most.
bool sparkReaches(int L, int mc, float cu, float cv, float fu, int v, float density, float flareMost, float sizeMost,
                  uint sd)
{
    bool mirrored = v < 0 || v >= mc;
    int vm = v < 0 ? -v - 1 : (v >= mc ? 2 * mc - 1 - v : v);
    uint id = (uint(mod(fu, 64.0) + 0.5) & 63u) * 7919u + uint(vm) * 104729u + uint(L) * 1299721u + sd;
    float present = 1.0 - smoothstep(density - 0.12, density, vek_rand(id + 67u));
    float inCell = 0.2 + 0.6 * vek_rand(id + 11u);
    vec2 centre = vec2(fu + 0.2 + 0.6 * vek_rand(id), float(v) + (mirrored ? 1.0 - inCell : inCell));
    float sz = (0.10 + 0.10 * vek_rand(id + 23u)) * (1.0 + 0.45 * flareMost);
    vec2 delta = vec2(cu, cv) - centre;
    return present > 0.0 && dot(delta, delta) <= 9.0 * sz * sz && sz * sizeMost >= 0.449;
}

void main()
{
    vec2 s;
    float pxU;
    if (vek_tall() > 0.0)
    {
        s = vek_scenePos(vUv, 1.0) / 1.08;
        pxU = 0.5 * vek_Res.y * vek_portraitUnit(1.0) / 1.08;
    }
    else
    {
        s = (vUv - 0.5) * 2.0 * vec2(vek_aspect(), 1.0) / 1.08;
        pxU = 0.5 * vek_Res.y / 1.08;
    }
    float r = max(length(s), 0.001);
    float N = max(uA.y, 1.0);
    int n = int(N + 0.5);
    float sec = VEK_TAU / N;
    float th = atan(s.y, s.x) - uA.x;
    float kk = floor(th / sec);
    // kk mod N wraps once at most, here without an integer division per pixel
    int ki = int(mod(kk, N) + 0.5);
    ki = ki >= n ? ki - n : ki;
    float fold = abs(th - kk * sec - sec * 0.5);
    float gain = sectorGain(min(ki, n - 1 - ki));
    float logr = log(r);
    uint sd = uint(uB.w * 65535.0);
    float density = uA.z;

    float fCount = 0.0;
    for (int j = 0; j < 4; ++j)
        fCount += vek_OnsetAge[j] < 1.6 ? 1.0 : 0.0;

    // A spark's flare is the onset rings at its log radius, and every spark this pixel looks at lies within two of
    // the widest cells of the pixel's: the rings' largest over that span bounds them all, far below the count of
    // rings away from a ring. The margin covers the rounding of the exponentials.
    float span = 2.0 * sec * 0.25;
    float flareMost = 0.0;
    for (int j = 0; j < 4; ++j)
    {
        float age = vek_OnsetAge[j];
        float x = max(abs(logr - (-2.2 + 2.6 * age)) - span, 0.0) / 0.32;
        flareMost += age <= 1.6 ? exp(-1.3 * age - x * x) : 0.0;
    }
    flareMost = flareMost * 1.001 + 0.001;

    // The cells with a spark that reaches this pixel, a bit each: their light in a loop of a turn each rather than
    // under the ifs of every cell, as the rasteriser runs an if's body for every pixel. Inside r = 0.045 the sparks
    // are faded out to nothing.
    int lit = 0;
    for (int L = 0; L < 3; ++L)
    {
        int mc = 2 + L;
        float dv = sec * 0.5 / float(mc);
        float z = L == 0 ? uB.x : (L == 1 ? uB.y : uB.z);
        float cu = (logr - z) / dv;
        float cv = fold / dv;
        // a spark's log radius is within two of this layer's cells of the pixel's
        float sizeMost = dv * r * exp(2.0 * dv) * pxU * 1.001;
        // the two nearest cells each way: the pixel's own and the one on its side of the cell centre
        float u0 = floor(cu);
        float u1 = u0 + (fract(cu) < 0.5 ? -1.0 : 1.0);
        int v0 = int(floor(cv));
        int v1 = v0 + (fract(cv) < 0.5 ? -1 : 1);
        for (int c = 0; c < 4; ++c)
        {
            float fu = c < 2 ? u0 : u1;
            int v = (c & 1) == 0 ? v0 : v1;
            if (sparkReaches(L, mc, cu, cv, fu, v, density, flareMost, sizeMost, sd))
                lit += 1 << (4 * L + c);
        }
    }
    if (r <= 0.045)
        lit = 0;
    float toneOfRadius = 0.3 * sin(1.7 * logr);
    vec3 colour = vec3(0.0);
    for (int left = lit; left != 0; )
    {
        int b = int(floatBitsToUint(float(left & -left)) >> 23u) - 127;
        left &= ~(1 << b);
        int L = b / 4, c = b - 4 * L;
        int mc = 2 + L;
        float dv = sec * 0.5 / float(mc);
        float z = L == 0 ? uB.x : (L == 1 ? uB.y : uB.z);
        float weight = L == 0 ? 1.0 : (L == 1 ? 0.85 : 0.7);
        float cu = (logr - z) / dv;
        float cv = fold / dv;
        float u0 = floor(cu);
        float u1 = u0 + (fract(cu) < 0.5 ? -1.0 : 1.0);
        int v0 = int(floor(cv));
        int v1 = v0 + (fract(cv) < 0.5 ? -1 : 1);
        colour += cellLight(L, mc, dv, z, cu, cv, c < 2 ? u0 : u1, (c & 1) == 0 ? v0 : v1, toneOfRadius, pxU, density, fCount, sd)
            * weight;
    }

    colour *= gain * smoothstep(0.045, 0.22, r) / (1.0 + 1.6 * r * r);
    colour += vek_Pal[1].rgb * 0.8 * exp(-5.0 * r) + vek_Pal[4].rgb * 0.10 * (0.6 + vek_Groups.x) * exp(-11.0 * r);
    vek_FragColor = vec4(colour * uA.w, 1.0);
}
