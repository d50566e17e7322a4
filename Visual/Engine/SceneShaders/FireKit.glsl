// fire kit
#if VEK_DETAIL == 0
const int FI_STEPS = 10;
#elif VEK_DETAIL == 1
const int FI_STEPS = 22;
#else
const int FI_STEPS = 40;
#endif
// Dark red through orange and yellow to white, brighter with heat.
vec3 fi_blackbody(float heat)
{
    float h = clamp(heat, 0.0, 1.0);
    vec3 c;
    if (h < 0.33)
        c = mix(vec3(0.45, 0.02, 0.0), vec3(1.0, 0.28, 0.02), h / 0.33);
    else if (h < 0.66)
        c = mix(vec3(1.0, 0.28, 0.02), vec3(1.0, 0.75, 0.22), (h - 0.33) / 0.33);
    else
        c = mix(vec3(1.0, 0.75, 0.22), vec3(1.0, 0.97, 0.9), (h - 0.66) / 0.34);
    return c * (0.25 + 2.6 * h * h);
}
float fi_flames(vec2 p, vec2 base, float width, float height, float t, float wild)
{
    float w = max(width, 0.0001) * 0.5;
    float y = (p.y - base.y) / max(height, 0.0001);
    if (y < -0.1 || y > 1.6)
        return 0.0;
    float x = (p.x - base.x) / w;
    float wl = clamp(wild, 0.0, 2.0);
    float yy = max(y, 0.0);
    float turb = nz_fbm2(vec2(x * 1.8, y * 2.6 - 2.4 * t), 4);
    float xs = x + wl * 0.3 * turb * yy;
    // tongues: columns of the base line that reach to different heights and sway
    float tongues = 0.5 + 0.5 * nz_snoise2(vec2(xs * 3.2, yy * 1.2 - 1.9 * t));
    float reach = 1.0 - yy * (1.25 - 0.75 * tongues + 0.2 * wl * turb);
    float body = reach - pow(abs(xs), 1.5) * (0.9 + 0.6 * yy);
    float f = smoothstep(0.0, 0.3, body) * smoothstep(-0.1, 0.05, y);
    f *= 0.55 + 0.45 * smoothstep(0.25, 0.7, tongues + 0.5 * (1.0 - yy));
    return clamp(f, 0.0, 1.0);
}
float fi_embers(vec2 p, vec2 base, float width, float t, float amount, float px)
{
    float sum = 0.0;
    float w = max(width, 0.0001);
    for (int layer = 0; layer < 3; ++layer)
    {
        float cells = 7.0 + 5.0 * float(layer);
        float rise = 0.35 + 0.12 * float(layer);
        vec2 q = vec2((p.x - base.x) / w + 0.5, (p.y - base.y - rise * t) / w) * cells;
        q.x += 0.35 * sin(q.y * 0.7 + t + float(layer));
        vec2 id = floor(q);
        vec2 h = vek_hash22(id + vec2(0.0, 31.0 * float(layer)));
        if (h.x > clamp(amount, 0.0, 1.0) * 0.3)
            continue;
        vec2 c = id + 0.5 + (h - 0.5) * 0.5;
        float height = (p.y - base.y) / w;
        float life = clamp(1.0 - height / (1.2 + h.y), 0.0, 1.0);
        float across = 1.0 - smoothstep(0.4, 0.6, abs((p.x - base.x) / w) - 0.3 * height);
        float r = max(0.04, 1.2 * px / w * cells);
        float d = length(q - c) / r;
        sum += exp(-d * d) * life * life * across;
    }
    return clamp(sum, 0.0, 1.0);
}
// A ray-marched ball of turbulent noise glowing like hot matter: rgb the light, w the coverage.
vec4 fi_fireball(vec2 p, vec2 c, float R, float t, float grow)
{
    R = max(R, 0.000001);
    vec2 q = (p - c) / R;
    float r2 = dot(q, q);
    if (r2 >= 1.69)
        return vec4(0.0);
    float half_ = sqrt(1.69 - r2);
    float dz = 2.0 * half_ / float(FI_STEPS);
    float size = 0.75 + 0.3 * clamp(grow, 0.0, 1.0);
    vec3 col = vec3(0.0);
    float alpha = 0.0;
    for (int i = 0; i < FI_STEPS; ++i)
    {
        vec3 s = vec3(q, -half_ + (float(i) + 0.5) * dz);
        float n = nz_fbm3(s * 2.1 + vec3(0.0, -0.9 * t, 0.3 * t), 3);
        float dens = clamp((size - length(s)) * 2.2 + 0.9 * n, 0.0, 1.0);
        float a = 1.0 - exp(-dens * dz * 3.0);
        float heat = clamp(dens * 1.1 - 0.1 + 0.3 * (size - length(s)), 0.0, 1.0);
        col += fi_blackbody(heat) * a * (1.0 - alpha);
        alpha += a * (1.0 - alpha);
        if (alpha > 0.99)
            break;
    }
    return vec4(min(col, vec3(4.0)), clamp(alpha, 0.0, 1.0));
}
vec2 fi_shimmer(vec2 p, vec2 base, float width, float t, float amount)
{
    float w = max(width, 0.0001);
    vec3 n = nz_srdnoise2(vec2(p.x * 8.0, p.y * 6.0 - 3.0 * t), t);
    float above = smoothstep(0.0, 0.2, p.y - base.y) * (1.0 - smoothstep(0.4 * w, 0.75 * w, abs(p.x - base.x)));
    return n.yz * 0.0025 * amount * above;
}
