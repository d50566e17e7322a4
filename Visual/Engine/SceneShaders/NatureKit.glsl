// nature kit
#if VEK_DETAIL == 0
const int NT_STAR_LAYERS = 2;
const int NT_CURTAINS = 2;
const int NT_DUST = 4;
#elif VEK_DETAIL == 1
const int NT_STAR_LAYERS = 3;
const int NT_CURTAINS = 3;
const int NT_DUST = 8;
#else
const int NT_STAR_LAYERS = 3;
const int NT_CURTAINS = 3;
const int NT_DUST = 16;
#endif
uint nt_hashu(uint x)
{
    x ^= x >> 16u;
    x *= 0x7feb352du;
    x ^= x >> 15u;
    x *= 0x846ca68bu;
    x ^= x >> 16u;
    return x;
}
vec3 nt_hash3(vec2 c, float seed)
{
    uvec2 q = uvec2(ivec2(floor(c)) + ivec2(32768));
    uint h = nt_hashu((q.x * 0x9e3779b9u) ^ nt_hashu(q.y + nt_hashu(uint(int(floor(seed * 997.0))))));
    return vec3(float(h & 1023u), float((h >> 10u) & 1023u), float((h >> 20u) & 1023u)) / 1023.0;
}
vec3 nt_stars(vec2 s, float t, float amount, float tw, float px)
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < NT_STAR_LAYERS; ++i)
    {
        float cells = 9.0 + 8.0 * float(i);
        vec2 g = s * cells;
        vec2 id = floor(g);
        vec3 h = nt_hash3(id, float(i) + 1.0);
        if (h.x > clamp(amount, 0.0, 1.0) * (0.5 - 0.12 * float(i)))
            continue;
        vec2 o = g - (id + 0.5 + (vec2(h.y, h.z) - 0.5) * 0.7);
        float pr = px * cells;
        float bright = pow(h.y, 4.0) * 1.8 + 0.08;
        float twinkle = 1.0 - clamp(tw, 0.0, 1.0) * 0.5 * (1.0 + sin(t * (2.0 + 5.0 * h.z) + 40.0 * h.x));
        float core = exp(-dot(o, o) / (0.8 * pr * pr));
        float glint = 0.0;
        if (bright > 0.8)
            glint = (exp(-abs(o.x) / (0.8 * pr)) * exp(-abs(o.y) * 7.0) + exp(-abs(o.y) / (0.8 * pr)) * exp(-abs(o.x) * 7.0)) * 0.5;
        vec3 tint = mix(vec3(0.7, 0.8, 1.0), vec3(1.0, 0.85, 0.7), h.z);
        sum += tint * bright * twinkle * (core + glint);
    }
    return min(sum, vec3(4.0));
}
// Curtains hang from y = top down to a wavering bottom edge, green low, the high colour above.
vec3 nt_aurora(vec2 s, float t, float top, float fold, vec3 low, vec3 high)
{
    vec3 sum = vec3(0.0);
    for (int i = 0; i < NT_CURTAINS; ++i)
    {
        float fi = float(i);
        float xs = s.x + fold * (0.35 * sin(s.x * 1.7 + 0.25 * t + 2.1 * fi) + 0.2 * nz_snoise2(vec2(s.x * 0.9 + fi * 3.1, 0.07 * t)));
        float bottom = top - 0.75 - 0.18 * fi + 0.15 * nz_snoise2(vec2(xs * 0.8 + fi * 5.3, 0.05 * t));
        float y = s.y - bottom;
        if (y < -0.05)
            continue;
        float span = max(top - bottom, 0.05);
        float edge = exp(-y * 9.0 / span) + 0.35 * exp(-y * 2.0 / span);
        float fade = 1.0 - smoothstep(top, top + 0.3, s.y);
        float rays = 0.55 + 0.45 * nz_snoise2(vec2(xs * 11.0, fi * 7.0 + 0.3 * t));
        float on = smoothstep(-0.05, 0.02, y);
        vec3 c = mix(low, high, smoothstep(0.0, span, y));
        sum += c * edge * fade * rays * on * (0.9 - 0.2 * fi);
    }
    return min(sum, vec3(4.0));
}
// Single scattering of a point light by dust, sampled evenly in the angle seen from the light.
float nt_dustGlow(vec3 ro, vec3 rd, vec3 lp, float tMax, float t, float scale)
{
    float tc = dot(lp - ro, rd);
    float h = max(length(lp - ro - rd * tc), 0.001);
    float a0 = atan(-tc / h);
    float a1 = atan((tMax - tc) / h);
    float da = (a1 - a0) / float(NT_DUST);
    float sum = 0.0;
    for (int i = 0; i < NT_DUST; ++i)
    {
        float a = a0 + (float(i) + 0.5) * da;
        vec3 q = ro + rd * (tc + h * tan(a));
        float dens = 0.5 + 0.5 * nz_fbm3(q * scale + vec3(0.0, 0.1 * t, 0.0), 3);
        sum += dens;
    }
    return max(sum * da / h, 0.0);
}
float nt_dunes(vec2 g, float scale)
{
    vec2 q = g * scale;
    q += 0.45 * vec2(nz_fbm2(q * 0.5, 3), nz_fbm2(q * 0.5 + vec2(5.2, 1.3), 3));
    float ph = q.x * 1.2 + 0.6 * sin(q.y * 0.7);
    float f = fract(ph / 6.28318530718);
    // a long windward slope, a short steep lee face
    float ridge = f < 0.8 ? f / 0.8 : (1.0 - f) / 0.2;
    return smoothstep(0.0, 1.0, ridge) * (0.75 + 0.25 * nz_snoise2(q * 0.3));
}
vec2 nt_ripples(vec2 g, float t)
{
    float ph = g.x * 40.0 + 1.5 * nz_snoise2(g * 3.0) - 0.2 * t;
    float slope = cos(ph);
    float windward = slope > 0.0 ? 1.0 : 0.4;
    return vec2(slope * windward * 0.08, 0.02 * nz_snoise2(g * 9.0));
}
float nt_sandWall(vec2 s, float front, float h, float t)
{
    float edge = front + 0.25 * nz_fbm2(vec2(s.y * 1.5, 0.3 * t), 4);
    float top = h * (0.8 + 0.3 * nz_fbm2(vec2(s.x * 0.8 - 0.2 * t, 1.3), 3));
    float cover = smoothstep(edge - 0.1, edge + 0.3, s.x) * (1.0 - smoothstep(top - 0.3, top + 0.2, s.y));
    float inner = 0.7 + 0.3 * nz_fbm2(s * 2.0 + vec2(-0.6 * t, 0.1 * t), 4);
    return clamp(cover * inner, 0.0, 1.0);
}
float nt_seaGlow(float prevGlow, float breaking, float keep, float frames)
{
    return clamp(prevGlow * pow(max(keep, 0.0), frames) + breaking * 0.12 * frames, 0.0, 1.5);
}
