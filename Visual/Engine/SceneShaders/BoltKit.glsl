// bolt kit
#if VEK_DETAIL == 0
const int BOLT_OCTAVES = 3;
const int BOLT_BRANCHES = 4;
const int BOLT_TWIGS = 1;
#elif VEK_DETAIL == 1
const int BOLT_OCTAVES = 5;
const int BOLT_BRANCHES = 8;
const int BOLT_TWIGS = 2;
#else
const int BOLT_OCTAVES = 6;
const int BOLT_BRANCHES = 8;
const int BOLT_TWIGS = 2;
#endif
uint bolt_hashu(uint x)
{
    x ^= x >> 16u;
    x *= 0x7feb352du;
    x ^= x >> 15u;
    x *= 0x846ca68bu;
    x ^= x >> 16u;
    return x;
}
float bolt_hash(float a, float b)
{
    uint h = uint(int(floor(a))) * 1664525u + bolt_hashu(uint(int(floor(997.0 * b))));
    return float(bolt_hashu(h) & 0xffffffu) / 16777215.0;
}
float bolt_kink(float x, float seed)
{
    float i = floor(x);
    return mix(bolt_hash(i, seed), bolt_hash(i + 1.0, seed), x - i) * 2.0 - 1.0;
}
float bolt_offset(float x, float seed, float rough, float bothEnds)
{
    float s = 0.0;
    float f = 4.0;
    float a = 0.5;
    for (int k = 0; k < BOLT_OCTAVES; ++k)
    {
        s += a * bolt_kink(x * f, seed + 7.31 * float(k));
        f *= 2.3;
        a *= 0.5;
    }
    float envelope = bothEnds > 0.5 ? sin(3.14159265 * clamp(x, 0.0, 1.0)) : clamp(3.0 * x, 0.0, 1.0);
    return s * rough * envelope;
}
vec2 bolt_pointAt(vec2 a, vec2 b, float x, float seed, float rough, float bothEnds)
{
    vec2 ab = b - a;
    vec2 n = vec2(-ab.y, ab.x);
    return a + ab * x + n * bolt_offset(x, seed, rough, bothEnds);
}
// Offsets are in units of the channel's length; the distance is divided by the slope so the line keeps its width.
float bolt_channel(vec2 p, vec2 a, vec2 b, float seed, float rough, float bothEnds, float reach, out float x)
{
    vec2 ab = b - a;
    float len = max(length(ab), 0.000001);
    vec2 dir = ab / len;
    vec2 n = vec2(-dir.y, dir.x);
    vec2 q = p - a;
    float s = dot(q, dir) / len;
    float grown = clamp(reach, 0.0, 1.0);
    x = clamp(s, 0.0, grown);
    float o = bolt_offset(x, seed, rough, bothEnds);
    float e = 0.002;
    float slope = (bolt_offset(x + e, seed, rough, bothEnds) - o) / e;
    float across = (dot(q, n) / len - o) * len / sqrt(1.0 + slope * slope);
    float along = (s - x) * len;
    return length(vec2(along, across));
}
float bolt_tree(vec2 p, vec2 a, vec2 b, float seed, float rough, float branches, float reach)
{
    float x;
    float best = bolt_channel(p, a, b, seed, rough, 1.0, reach, x);
    vec2 ab = b - a;
    float len = length(ab);
    for (int i = 0; i < BOLT_BRANCHES; ++i)
    {
        if (float(i) >= branches)
            break;
        float fi = float(i) + 1.0;
        float t0 = 0.12 + 0.72 * bolt_hash(fi, seed + 0.13);
        if (t0 >= reach)
            continue;
        float side = bolt_hash(fi, seed + 0.29) < 0.5 ? -1.0 : 1.0;
        float angle = side * (0.35 + 0.55 * bolt_hash(fi, seed + 0.41));
        float blen = len * (0.18 + 0.30 * bolt_hash(fi, seed + 0.57)) * (1.0 - t0 / 2.0);
        vec2 start = bolt_pointAt(a, b, t0, seed, rough, 1.0);
        vec2 end = start + vek_rot2(angle) * (ab / max(len, 0.000001)) * blen;
        float breach = clamp((reach - t0) / max(1.0 - t0, 0.000001), 0.0, 1.0);
        float bx;
        float bseed = seed + 3.7 * fi;
        float d = bolt_channel(p, start, end, bseed, rough, 0.0, breach, bx);
        best = min(best, d / (0.55 * (1.0 - 0.6 * bx)));
        for (int j = 0; j < BOLT_TWIGS; ++j)
        {
            float fj = float(j) + 1.0;
            float u0 = 0.25 + 0.5 * bolt_hash(fj, bseed + 0.71);
            if (u0 >= breach)
                continue;
            float tside = bolt_hash(fj, bseed + 0.83) < 0.5 ? -1.0 : 1.0;
            float tangle = angle + tside * (0.35 + 0.55 * bolt_hash(fj, bseed + 0.97));
            vec2 tstart = bolt_pointAt(start, end, u0, bseed, rough, 0.0);
            vec2 tend = tstart + vek_rot2(tangle) * (ab / max(len, 0.000001)) * blen * (0.3 + 0.25 * bolt_hash(fj, bseed + 1.1));
            float tx;
            float td = bolt_channel(p, tstart, tend, bseed + 1.9 * fj, rough, 0.0, clamp((breach - u0) / (1.0 - u0), 0.0, 1.0), tx);
            best = min(best, td / (0.3 * (1.0 - 0.6 * tx)));
        }
    }
    return best;
}
vec3 bolt_light(float dn, float px, float width, vec3 col)
{
    float x = dn / max(px * width * 0.5, 0.000001);
    float core = 2.2 * exp(-0.8 * x * x);
    float channel = 0.9 * exp(-0.08 * x * x);
    float halo = 0.10 * (1.0 - exp(-6.0 / (x + 0.5)));
    return min(mix(col, vec3(1.0), 0.85) * core + col * (channel + halo), vec3(4.0));
}
// Leader, return stroke and one or two re-strikes; reach says how far the leader has grown.
float bolt_flash(float age, float seed, out float reach)
{
    reach = clamp(age / 0.08, 0.0, 1.0);
    if (age < 0.0 || age > 0.9)
        return 0.0;
    float v = age < 0.08 ? 0.35 : exp(-7.0 * (age - 0.08));
    int strikes = bolt_hash(seed, 0.61) < 0.5 ? 1 : 2;
    for (int k = 1; k <= 2; ++k)
    {
        if (k > strikes)
            break;
        float start = 0.08 + 0.17 * float(k) + 0.05 * bolt_hash(float(k), seed);
        float u = age - start;
        if (u >= 0.0)
            v = max(v, (0.6 - 0.2 * float(k)) * exp(-9.0 * u));
    }
    return clamp(v, 0.0, 1.0);
}
float bolt_skyFlash(float age)
{
    if (age < 0.05 || age > 0.9)
        return 0.0;
    float u = age - 0.05;
    return (1.0 - exp(-30.0 * u)) * exp(-4.5 * u);
}
float bolt_skyLight(vec2 p, vec2 a, vec2 b, float flash)
{
    float d = length(p - mix(a, b, 0.35)) / max(length(b - a), 0.000001);
    return flash * (0.42 * exp(-2.5 * d * d) + 0.05);
}
vec3 bolt_strike(vec2 p, vec2 a, vec2 b, float seed, float age, float rough, float branches, float px, float width, vec3 col)
{
    float reach;
    float f = bolt_flash(age, seed, reach);
    if (f <= 0.0)
        return vec3(0.0);
    return bolt_light(bolt_tree(p, a, b, seed, rough, branches, reach), px, width, col) * f;
}
vec3 bolt_arc(vec2 p, vec2 a, vec2 b, float t, float rate, float rough, float px, float width, vec3 col)
{
    float k = floor(t * max(rate, 0.001));
    float x;
    float d1 = bolt_channel(p, a, b, k * 1.37, rough, 1.0, 1.0, x);
    float d2 = bolt_channel(p, a, b, k * 1.37 + 5.1, 0.8 * rough, 1.0, 1.0, x);
    float flicker = 0.75 + 0.25 * bolt_hash(k, 2.7);
    return min((bolt_light(d1, px, width, col) + 0.5 * bolt_light(d2, px, width, col)) * flicker, vec3(4.0));
}
