// weather kit
#if VEK_DETAIL == 0
const int WX_GLASS_LAYERS = 1;
const int WX_LAYERS = 2;
#else
const int WX_GLASS_LAYERS = 2;
const int WX_LAYERS = 4;
#endif
vec2 wx_hash2(vec2 c, float seed)
{
    uvec2 q = uvec2(ivec2(floor(c)) + ivec2(32768));
    uint h = vek_hashu((q.x * 0x9e3779b9u) ^ vek_hashu(q.y + vek_hashu(floatBitsToUint(seed))));
    return vec2(float(h & 0xffffu), float(h >> 16u)) / 65535.0;
}
// One drop per cell, well inside it; x coverage, yz the uv bend of a small lens.
vec3 wx_glassDrops(vec2 uv, float aspect, float t, float density, float seed)
{
    vec3 sum = vec3(0.0);
    for (int layer = 0; layer < WX_GLASS_LAYERS; ++layer)
    {
        float cells = 14.0 + 12.0 * float(layer);
        vec2 g = uv * vec2(aspect, 1.0) * cells;
        vec2 id = floor(g);
        vec2 h = wx_hash2(id, seed + 17.0 * float(layer));
        vec2 h2 = wx_hash2(id + 91.0, seed + 3.0);
        if (h.x > clamp(density, 0.0, 2.0) * 0.5)
            continue;
        float life = smoothstep(0.15, 0.6, 0.5 + 0.5 * sin(t * (0.15 + 0.2 * h2.x) + 6.2831853 * h.y));
        float r = (0.12 + 0.22 * h2.y) * life;
        vec2 q = g - (id + 0.5 + (h - 0.5) * 0.3);
        float d = length(q) / max(r, 0.0001);
        if (d < 1.0 && r > 0.0)
        {
            float cover = 1.0 - smoothstep(0.8, 1.0, d);
            vec2 bend = -q / max(length(q), 0.0001) * sqrt(max(1.0 - d * d, 0.0)) * r / cells;
            sum += vec3(cover, bend * cover * vec2(1.0 / aspect, 1.0) * 2.0);
        }
    }
    return vec3(clamp(sum.x, 0.0, 1.0), sum.yz);
}
vec3 wx_runningDrops(vec2 uv, float aspect, float t, float density, float seed)
{
    vec3 sum = vec3(0.0);
    for (int layer = 0; layer < WX_GLASS_LAYERS; ++layer)
    {
        float columns = 9.0 + 6.0 * float(layer);
        float x = uv.x * aspect * columns;
        float col = floor(x);
        vec2 h = wx_hash2(vec2(col, 3.0), seed + 11.0 * float(layer));
        if (h.x > clamp(density, 0.0, 2.0) * 0.5)
            continue;
        float speed = 0.06 + 0.12 * h.y;
        float y = 1.15 - fract(t * speed + h.x * 7.0) * 1.3;
        float wiggle = 0.12 * sin(uv.y * 23.0 + h.y * 9.0) * sin(uv.y * 7.0 + h.x * 5.0);
        vec2 q = vec2((fract(x) - 0.5 - wiggle) / columns / aspect * aspect, uv.y - y);
        float r = (0.18 + 0.1 * h.x) / columns;
        vec2 e = q / vec2(r, r * 1.3);
        float d = length(e);
        if (d < 1.0)
        {
            float cover = 1.0 - smoothstep(0.75, 1.0, d);
            sum += vec3(cover, -e * sqrt(max(1.0 - d * d, 0.0)) * r * cover * 0.8);
        }
        // the trail: small drops left behind above the drop
        float behind = uv.y - y;
        if (behind > 0.0 && behind < 0.35)
        {
            float cell = floor(uv.y * 60.0);
            vec2 th = wx_hash2(vec2(col, cell), seed + 5.0);
            float ty = (cell + 0.5) / 60.0;
            vec2 tq = vec2(q.x - (th.x - 0.5) * 0.3 * r, uv.y - ty);
            float tr = r * 0.28 * th.y * (1.0 - behind / 0.35);
            float td = length(tq) / max(tr, 0.00001);
            if (td < 1.0 && th.y > 0.35)
            {
                float cover = 1.0 - smoothstep(0.7, 1.0, td);
                sum += vec3(cover, -tq / max(tr, 0.00001) * tr * cover * 0.8);
            }
        }
    }
    return vec3(clamp(sum.x, 0.0, 1.0), sum.yz);
}
// Slanted streaks in layers; far layers are thinner and slower.
float wx_rain(vec2 s, float t, float amount, float wind, float px)
{
    float sum = 0.0;
    for (int i = 0; i < WX_LAYERS; ++i)
    {
        float depth = 1.0 + float(i);
        vec2 q = s;
        q.x += q.y * 0.35 * clamp(wind, -1.0, 1.0);
        float cols = 14.0 * depth;
        q.y += t * (4.5 / sqrt(depth)) + float(i) * 1.7;
        float cx = floor(q.x * cols);
        vec2 h = wx_hash2(vec2(cx, float(i)), 7.0);
        float lane = (fract(q.x * cols) - 0.5 - (h.x - 0.5) * 0.6) / cols;
        float len = 0.22 / depth;
        float y = fract(q.y / (len * 4.0) + h.y) * len * 4.0;
        float head = smoothstep(len, 0.0, y) * step(0.0, y);
        float w = px * (1.2 / depth + 0.3);
        float streak = exp(-lane * lane / (w * w)) * head * step(h.y, clamp(amount, 0.0, 1.0) * 0.9 + 0.05);
        sum += streak * (1.0 / depth);
    }
    return clamp(sum, 0.0, 1.0);
}
float wx_snow(vec2 s, float t, float amount, float wind, float px)
{
    float sum = 0.0;
    for (int i = 0; i < WX_LAYERS; ++i)
    {
        float depth = 1.0 + 0.8 * float(i);
        float cells = 5.0 * depth;
        vec2 q = s * cells + vec2(clamp(wind, -1.0, 1.0) * t * 0.6, t * (1.2 / depth) * cells * 0.25);
        vec2 id = floor(q);
        vec2 h = wx_hash2(id, 13.0 + float(i));
        if (h.x > clamp(amount, 0.0, 1.0))
            continue;
        vec2 centre = id + 0.5 + vec2(0.3 * sin(t * (0.7 + h.y) + h.x * 6.28), (h.y - 0.5) * 0.4);
        float r = (0.06 + 0.08 * h.y) + px * cells;
        float d = length(q - centre);
        sum += (1.0 - smoothstep(r * 0.3, r, d)) * (1.2 / depth);
    }
    return clamp(sum, 0.0, 1.0);
}
float wx_fog(vec2 s, float t, float height, float thick)
{
    float n = 0.5 + 0.5 * nz_fbm2(s * vec2(0.9, 1.6) + vec2(0.08 * t, 0.0), 4);
    float low = 1.0 - smoothstep(height - 0.4, height + 0.4, s.y + 0.25 * (n - 0.5));
    return clamp(low * (0.45 + 0.75 * n) * clamp(thick, 0.0, 1.0), 0.0, 1.0);
}
// Frost grows in from the edges; ice-cell lines from cellular noise.
vec3 wx_frost(vec2 uv, float aspect, float amount)
{
    vec2 a = uv * vec2(aspect, 1.0);
    float edge = min(min(uv.x, 1.0 - uv.x) * aspect, min(uv.y, 1.0 - uv.y));
    float front = clamp(amount, 0.0, 1.0) * 0.45 * (0.75 + 0.5 * nz_snoise2(a * 5.0));
    float cover = 1.0 - smoothstep(front * 0.4, front + 0.0001, edge);
    vec2 c = nz_cellular2(a * 22.0);
    float lines = 1.0 - smoothstep(0.0, 0.09, c.y - c.x);
    float white = cover * (0.45 + 0.55 * lines) * clamp(amount * 2.0, 0.0, 1.0);
    vec2 bend = vec2(c.x - 0.45, c.y - c.x - 0.2) * 0.006 * cover;
    return vec3(clamp(white, 0.0, 1.0), bend);
}
