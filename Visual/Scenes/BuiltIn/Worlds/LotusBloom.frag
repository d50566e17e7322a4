// The frame is drawn in parts over rectangles where a term is known to be nought (see LotusBloom.vert): 0 the
// flower's box below the horizon with everything, 1 the water with the flower's mirror image, 2 the water beside the
// flower, 3 the sky beside and above it, 4 the flower's box over the sky. Each part leaves out only what is nought
// on every pixel of its rectangles.
#ifndef LB_PART
#define LB_PART 0
#endif
#define LB_WATER (LB_PART <= 2)
#define LB_MIRROR (LB_PART <= 1)
#define LB_DIRECT (LB_PART == 0 || LB_PART == 4)

const float FOCAL = 1.6;
const float EYE = 0.9; // metres above the water
const float FLOWER_Z = -4.2; // the flower's plane
const vec2 FOOT = vec2(0.0, -4.2);

// premultiplied: the layer c with coverage a over what lies behind
vec4 lb_over(vec4 acc, vec3 c, float a)
{
    return vec4(acc.rgb * (1.0 - a) + c * a, acc.a + a * (1.0 - acc.a));
}

float lb_fbm3(vec2 p)
{
    float sum = 0.0;
    float amplitude = 0.55;
    for (int i = 0; i < 3; ++i)
    {
        sum += amplitude * vek_noise2(p);
        p = mat2(1.6, -1.2, 1.2, 1.6) * p + vec2(3.1, 7.7);
        amplitude *= 0.5;
    }
    return sum;
}

// sin(pi u) for 0 < u < 1 by its series about 0 on the nearer half, which needs no range reduction: the
// reduction is most of the cost of a sine on a software rasteriser
float lb_sinPi(float u)
{
    float x = VEK_PI * min(u, 1.0 - u);
    float z = x * x;
    return x * (1.0 + z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0 + z * (1.0 / 362880.0)))));
}

// petal i of the block's list (the frame's angles, sizes and bends are worked out once on the processor)
vec4 lb_petal(vec4 acc, vec2 q, vec2 base, int i, float shade, float vis, float pixm)
{
    vec4 P = uPetals[i];
    float L = P.z, W = P.w;
    vec2 d = q - base;
    float u = dot(d, P.xy) / L;
    if (u <= 0.0 || u >= 1.0)
        return acc;
    float px = dot(d, vec2(P.y, -P.x)) - uBends[i / 4][i % 4] * u * u;
    float w = max(W * pow(lb_sinPi(u), 0.6) * (1.0 - 0.3 * u), 1e-4);
    float a = abs(px) / w;
    float inside = smoothstep(1.0 + pixm / w, 1.0 - pixm / w, a);
    if (inside <= 0.0)
        return acc;
    vec3 colour = mix(uInner.rgb, uPetal.rgb, smoothstep(0.0, 0.65, 0.8 * u + 0.5 * a))
                * ((1.0 - 0.6 * a * a) * (0.45 + 0.75 * exp(-2.4 * u)) * (0.8 + 0.5 * uA.z) * (0.88 + 0.12 * seaSinCos(10.0 * a + 2.0 * u).y)
                   + 0.45 * smoothstep(0.55, 1.0, a))
                * shade;
    return lb_over(acc, colour, 0.9 * inside * vis);
}

// petals from to to - 1 over acc, looping over just the range a pixel reaches: the software rasteriser skips the
// turns no pixel of a block needs, not the work past an early return. A petal reaches a pixel only where
// 0 < u < 1 and |px| < w + pixm, and w never exceeds W (1 - 0.3 u).
vec4 lb_petals(vec4 acc, vec2 q, vec2 base, int from, int to, float shade, float vis, float pixm)
{
    int first = to, last = from - 1;
    vec2 d = q - base;
    for (int i = from; i < to; ++i)
    {
        vec4 P = uPetals[i];
        float u = dot(d, P.xy) / P.z;
        float px = dot(d, vec2(P.y, -P.x)) - uBends[i / 4][i % 4] * u * u;
        bool reached = u > 0.0 && u < 1.0 && abs(px) < 1.01 * max(P.w * (1.0 - 0.3 * u), 1e-4) + pixm;
        first = reached ? min(first, i) : first;
        last = reached ? i : last;
    }
    for (int i = first; i <= last; ++i)
        acc = lb_petal(acc, q, base, i, shade, vis, pixm);
    return acc;
}

// an ellipse's coverage and its normalised radius d
float lb_ellipse(vec2 q, vec2 centre, vec2 size, float pixm, out float d)
{
    d = length((q - centre) / size);
    float aa = pixm / size.y;
    return smoothstep(1.0 + aa, 1.0 - aa, d);
}

// the cloud and the flower in the flower's plane (metres, y = 0 the water), premultiplied
vec4 lb_flower(vec2 q, float pixm)
{
    vec4 acc = vec4(0.0);
    if (abs(q.x) > 2.4 || q.y < -0.05 || q.y > 2.3)
        return acc;
    float m = uA.x;
    float o = uA.y;
    float glow = 0.8 + 0.4 * uA.z;
    float n = lb_fbm3(1.7 * q + vec2(0.0, -0.1 * uA.w));

    float cloudVis = 1.0 - smoothstep(0.35, 0.95, m);
    if (cloudVis > 0.0)
    {
        float cr = length((q - vec2(0.0, 0.85)) / vec2(1.25, 0.78)) + 0.38 * n;
        float density = smoothstep(1.0, 0.25, cr);
        float core = clamp(1.0 - cr, 0.0, 1.0);
        vec3 colour = mix(0.9 * uPetal.rgb + 0.3 * uGlow.rgb, uInner.rgb, 0.7 * core * core) * (0.30 + 0.9 * core * core) * glow;
        acc = lb_over(acc, colour, 0.75 * density * cloudVis);
    }

    // the flower dissolves in through the cloud's noise
    float vis = clamp(2.0 * (m - 0.18) + 0.6 * n, 0.0, 1.0);
    if (vis <= 0.0)
        return acc;
    float d;
    acc = lb_over(acc, uInner.rgb * (0.5 + 0.5 * uA.z), lb_ellipse(q, vec2(0.0, 0.03), vec2(0.34, 0.11), pixm, d) * vis);
    acc = lb_petals(acc, q, vec2(0.0, 0.08), 0, 5, 0.62, vis, pixm);
    for (int j = 0; j < 2; ++j)
    {
        float side = j == 0 ? -1.0 : 1.0;
        acc = lb_petal(acc, q, vec2(0.05 * side, 0.03), 5 + j, 0.80, vis, pixm);
    }
    float seed = lb_ellipse(q, vec2(0.0, 0.42 + 0.12 * o), vec2(0.24, 0.10), pixm, d) * smoothstep(0.15, 0.6, o);
    if (seed > 0.0)
    {
        vec3 inner = uInner.rgb;
        vec3 colour = mix(inner, vec3(1.0, 0.82, 0.40) * dot(inner, vec3(1.0 / 3.0)), 0.6) * (0.6 + 0.6 * (1.0 - d * d)) * glow;
        acc = lb_over(acc, colour, seed * vis);
    }
    acc = lb_petals(acc, q, vec2(0.0, -0.02), 7, 10, 1.0, vis, pixm);
    return acc;
}

vec3 lb_sky(vec3 d, float stars)
{
    float z = max(-d.z, 0.05);
    float ax = d.x / z * FOCAL;
    float el = max(d.y / z * FOCAL, 0.0);
    vec3 top = uTop.rgb;
    vec3 glow = uGlow.rgb;
    float sun = exp(-2.2 * length(vec2((ax - 0.95) * 0.55, 2.2 * el)));
    vec3 c = top * (0.15 + 1.1 * exp(-3.5 * el)) + glow * (0.40 * exp(-7.0 * el) + 1.1 * sun * exp(-2.5 * el)) * (0.85 + 0.3 * uB.z);

    float streak = 0.0;
    if (el > 0.03 && el < 0.75)
    {
        float n = vek_noise2(vec2(0.8 * ax + 3.0, 9.0 * el + 0.004 * uA.w)) + 0.5 * vek_noise2(vec2(2.1 * ax, 21.0 * el - 4.0));
        streak = smoothstep(0.15, 0.75, n) * smoothstep(0.03, 0.08, el) * (1.0 - smoothstep(0.6, 0.75, el));
        c = mix(c, glow * (0.10 + 0.55 * sun) + 0.4 * top, 0.7 * streak);
    }

    if (el > 0.35 && stars > 0.0)
    {
        vec2 g = vec2(ax, el) * 50.0;
        vec2 cell = floor(g);
        vec2 h = vek_hash22(cell + 17.0);
        if (h.x < 0.06)
        {
            float pix = 2.0 * vek_Res.w / vek_portraitUnit(0.7);
            vec2 star = cell + 0.2 + 0.6 * vek_hash22(cell + 5.0);
            float dpx = length(g - star) / 50.0 / pix;
            c += vec3(0.9, 0.9, 1.0) * 0.35 * h.y * exp(-dpx * dpx) * smoothstep(0.35, 0.8, el) * (1.0 - streak) * stars;
        }
    }
    return c;
}

vec3 lb_motes(vec2 q, float pixm)
{
    vec3 sum = vec3(0.0);
    float width = max(2.0 * pixm, 0.008);
    for (int i = 0; i < 7; ++i)
    {
        float fi = float(i);
        float phase = fract(uA.w * (0.025 + 0.01 * fract(0.37 * fi)) + 0.143 * fi);
        vec2 at = vec2(sin(2.4 * fi + 0.13 * uA.w) * (0.7 + 0.15 * fi), mix(0.1, 2.1, phase));
        vec2 d = (q - at) / width;
        sum += exp(-dot(d, d)) * sin(VEK_PI * phase);
    }
    return mix(uInner.rgb, uGlow.rgb, 0.4) * sum * (0.25 + 1.2 * uB.y) * uA.y;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 0.7);
    vec3 rd = normalize(vec3(s.x, s.y - 0.06, -FOCAL));
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(0.7);
    float pixAng = pix / FOCAL;
    float pixm = pix * 4.2 / FOCAL; // one pixel in metres at the flower
    vec3 top = uTop.rgb;
    vec3 glow = uGlow.rgb;
    vec3 inner = uInner.rgb;
    float m = uA.x;

    // the sky is seen once, directly or in the water: on a software rasteriser both sides of a branch run for a
    // block of pixels, so the one sky call stands outside it
    bool above = rd.y >= 0.0;
    vec3 skyRay = rd;
    float stars = 1.0;
    vec3 colour = vec3(0.0);
    float reflectance = 0.0, footDistance = 0.0, lod = 0.0;
    vec2 p = vec2(0.0);
    vec3 r = vec3(0.0);
#if LB_WATER
    if (! above)
    {
        float t = EYE / -rd.y;
        p = t * rd.xz;
        lod = t * pixAng / sqrt(max(-rd.y, 0.03));
        float h;
        vec2 g;
        seaHeight(p, lod, h, g);
        // the beat rings around the flower's foot
        vec2 fromFoot = p - FOOT;
        footDistance = length(fromFoot);
        vec2 outward = fromFoot / max(footDistance, 1e-4);
        // the ages come youngest first, so past the first ring gone every later one is gone too, and the loop ends
        // for every pixel at once
        for (int i = 0; i < 4; ++i)
        {
            float age = uE[i];
            if (age > 4.0)
                break;
            float x = (footDistance - (0.5 + 0.9 * age)) / 0.18;
            float bump = 0.05 * exp(-0.8 * age) * smoothstep(0.0, 0.2, age) * exp(-x * x);
            g += bump * (-2.0 * x / 0.18) * outward;
        }
        vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
        r = reflect(rd, n);
        r.y = max(r.y, 0.0005);
        float fresnel = 0.02 + 0.98 * pow(1.0 - max(dot(n, -rd), 0.0), 5.0);
        reflectance = mix(0.35, 1.0, fresnel);
        skyRay = r;
        stars = 0.7;
    }
#endif
    colour = lb_sky(skyRay, stars);

    // the flower's mirror image and the flower itself, where the ray meets its plane above the water, from one call
    // of the flower's program: a ray that sees the flower above the water meets the water behind the flower, where
    // nothing mirrors it, so both show only along the water line just below the flower, where a second turn draws
    // the flower itself
    bool mirrored = ! above && r.z < 0.0 && p.y > FLOWER_Z;
    float k = FLOWER_Z / rd.z;
    vec2 q = vec2(k * rd.x, EYE + k * rd.y);
#if LB_DIRECT
    bool direct = q.y > -0.02;
#else
    const bool direct = false;
#endif
    float km = (FLOWER_Z - p.y) / r.z;
    vec4 mirrorFlower = vec4(0.0), flower = vec4(0.0);
#if LB_MIRROR || LB_DIRECT
    for (int i = 0; i < 2; ++i)
    {
        bool mirrorTurn = i == 0 && mirrored;
        vec4 f = lb_flower(mirrorTurn ? vec2(p.x + km * r.x, km * r.y) : q, mirrorTurn ? 1.5 * pixm : pixm);
        if (mirrorTurn)
            mirrorFlower = f;
        else
            flower = f;
        if (! mirrorTurn || ! direct)
            break;
    }
#endif

#if LB_WATER
    if (! above)
    {
        colour = 0.05 * top + colour * reflectance;
        colour += inner * 0.10 * (0.3 + 0.7 * m) * (0.8 + 0.4 * uA.z) * exp(-1.2 * footDistance);

        // the flower's mirror image
        if (mirrored)
        {
            vec4 f = mirrorFlower;
            colour = colour * (1.0 - 0.85 * reflectance * f.a) + f.rgb * reflectance * 0.85;
        }

        // the lily pads: centre x, z and radius
        const vec3 pads[6] = vec3[6](vec3(-1.9, -3.2, 0.38), vec3(1.6, -2.7, 0.33), vec3(2.7, -5.2, 0.42),
                                     vec3(-3.0, -6.1, 0.40), vec3(1.1, -7.2, 0.36), vec3(-1.1, -2.1, 0.30));
        // only the range of pads a pixel reaches, in their order: the software rasteriser skips the turns no pixel
        // of a block needs, not the ones past a continue
        int first = 6, last = -1;
        for (int i = 0; i < 6; ++i)
        {
            bool reached = length(p - pads[i].xy) <= pads[i].z + 2.0 * lod;
            first = reached ? min(first, i) : first;
            last = reached ? i : last;
        }
        for (int i = first; i <= last; ++i)
        {
            vec2 d = p - pads[i].xy;
            float R = pads[i].z;
            float dist = length(d);
            if (dist > R + 2.0 * lod)
                continue;
            float angle = atan(d.y, d.x);
            float fr = dist / R;
            float off = abs(mod(angle - float(i) + VEK_PI, VEK_TAU) - VEK_PI);
            float notch = smoothstep(0.0, 0.04, off - mix(0.10, 0.18, fr));
            float cover = smoothstep(R + lod, R - lod, dist) * notch;
            vec3 pad = uPad.rgb * (0.7 + 0.3 * cos(14.0 * angle) * (1.0 - fr)) + 0.06 * glow * smoothstep(0.75, 1.0, fr)
                     + 0.05 * inner * uA.y * exp(-0.6 * length(pads[i].xy - FOOT));
            colour = mix(colour, pad, cover);
        }
    }
#endif

#if LB_DIRECT
    if (direct)
    {
        vec4 f = flower;
        colour = colour * (1.0 - f.a) + f.rgb + lb_motes(q, pixm);
    }
#endif
    colour += 0.06 * glow * exp(-160.0 * abs(rd.y)); // a faint haze line
    vek_FragColor = vec4(colour * uB.x * vek_Misc.x, 1.0);
}
