// mat kit
const vec3 mat_gold = vec3(1.00, 0.77, 0.34);
const vec3 mat_silver = vec3(0.95, 0.93, 0.88);
const vec3 mat_copper = vec3(0.95, 0.62, 0.52);
const vec3 mat_roseGold = vec3(0.97, 0.70, 0.62);
const vec3 mat_chrome = vec3(0.58, 0.59, 0.60);
const vec3 mat_keyDir = vec3(-0.5300, 0.6000, 0.6000);
const vec3 mat_fillDir = vec3(0.6400, 0.4200, 0.6400);
// GGX of one light with the viewer straight in front.
float mat_ggx(vec3 n, vec3 l, float a)
{
    vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
    float nh = max(dot(n, h), 0.0);
    float a2 = a * a;
    float d = nh * nh * (a2 - 1.0) + 1.0;
    return min(a2 / (3.14159265 * d * d + 0.0001) * max(dot(n, l), 0.0) * 0.25, 6.0);
}
vec3 mat_env(vec3 d, vec3 top, vec3 bottom, vec3 light)
{
    vec3 c = mix(bottom, top, smoothstep(-0.65, 0.85, d.y));
    c += light * 0.55 * smoothstep(0.05, 0.95, d.y);
    c += light * 3.0 * smoothstep(0.86, 0.975, dot(d, mat_keyDir));
    c += light * 1.8 * smoothstep(0.90, 0.985, dot(d, mat_fillDir));
    c += light * 0.9 * smoothstep(0.55, 0.95, d.z) * (1.0 - smoothstep(0.0, 0.30, abs(d.y - 0.12)));
    c += light * 0.6 * pow(max(1.0 - abs(d.y + 0.05), 0.0), 12.0);
    return c * (0.35 + 0.65 * smoothstep(-1.0, -0.15, d.y));
}
vec3 mat_envRough(vec3 d, float rough, vec3 top, vec3 bottom, vec3 light)
{
    vec3 c = mat_env(d, top, bottom, light);
#if VEK_DETAIL > 0
    if (rough > 0.25)
    {
        vec3 t1 = normalize(cross(d, abs(d.y) < 0.99 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0)));
        vec3 t2 = cross(d, t1);
        float s = 0.55 * rough;
        c += mat_env(normalize(d + s * t1), top, bottom, light) + mat_env(normalize(d - s * t1), top, bottom, light)
            + mat_env(normalize(d + s * t2), top, bottom, light) + mat_env(normalize(d - s * t2), top, bottom, light);
        c /= 5.0;
    }
#endif
    vec3 dull = mix(bottom, top, clamp(d.y * 0.5 + 0.5, 0.0, 1.0)) + 0.4 * light;
    return mix(c, dull, clamp(rough * rough, 0.0, 0.85));
}
vec3 mat_metal(vec3 n, vec3 base, float rough, vec3 top, vec3 bottom, vec3 light)
{
    vec3 f = base + (1.0 - base) * pow(1.0 - clamp(n.z, 0.0, 1.0), 5.0);
    vec3 r = reflect(vec3(0.0, 0.0, -1.0), n);
    float a = max(rough * rough, 0.003);
    vec3 c = f * (mat_envRough(r, rough, top, bottom, light)
                  + light * (mat_ggx(n, normalize(mat_keyDir), a) + 0.55 * mat_ggx(n, normalize(mat_fillDir), a)));
    return clamp(vek_finite(c), vec3(0.0), vec3(6.0));
}
float mat_ball(vec2 p, vec2 c, float r, out vec3 n)
{
    vec2 q = (p - c) / max(r, 0.0001);
    float d2 = dot(q, q);
    n = normalize(vec3(q, sqrt(max(1.0 - d2, 0.0)) + 0.001));
    float e = max(fwidth(d2), 0.0001);
    return 1.0 - smoothstep(1.0 - e, 1.0 + e, d2);
}
vec3 mat_puffy(float d, vec2 grad, float depth)
{
    float u = clamp(-d / max(depth, 0.000001), 0.0, 1.0);
    float w = 1.0 - u;
    float slope = min(w / sqrt(max(1.0 - w * w, 0.000001)), 8.0);
    return normalize(vec3(grad * slope, 1.0));
}
float mat_creases(vec2 p)
{
    return 1.0 - 0.8 * abs(vek_noise2(p)) - 0.4 * abs(vek_noise2(2.3 * p + 7.1));
}
vec3 mat_crinkle(vec3 n, vec2 p, float scale, float amt)
{
    vec2 q = p * scale;
    float c = mat_creases(q);
    vec2 g = vec2(mat_creases(q + vec2(0.07, 0.0)) - c, mat_creases(q + vec2(0.0, 0.07)) - c) / 0.07;
    return normalize(n + vec3(g, 0.0) * 0.18 * amt);
}
vec3 mat_irid(float c, float shift)
{
    float x = 1.7 * (1.0 - clamp(c, 0.0, 1.0)) + shift;
    return 0.55 + 0.45 * cos(6.28318530718 * (x + vec3(0.0, 0.33, 0.67)));
}
vec3 mat_flake(float flip, float spin)
{
    vec3 n = vec3(0.0, sin(flip), cos(flip));
    float c = cos(spin);
    float s = sin(spin);
    n = vec3(c * n.x - s * n.y, s * n.x + c * n.y, n.z);
    return n.z < 0.0 ? -n : n;
}
float mat_star(vec2 d, float size)
{
    vec2 q = abs(d) / max(size, 0.000001);
    float core = 1.6 * exp(-18.0 * dot(q, q));
    float rays = exp(-q.y * 60.0) * exp(-q.x * 4.0) + exp(-q.x * 60.0) * exp(-q.y * 4.0);
    float u = (q.x + q.y) * 0.70710678;
    float v = abs(q.x - q.y) * 0.70710678;
    float diagonal = 0.35 * exp(-v * 60.0) * exp(-u * 5.0);
    return min(core + rays + diagonal, 3.0);
}
float mat_glitter(vec2 p, float cell, float density, float turn)
{
    cell = max(cell, 0.000001);
    vec2 id = floor(p / cell);
    float sum = 0.0;
#if VEK_DETAIL == 0
    const int R = 0;
#else
    const int R = 1;
#endif
    for (int j = -R; j <= R; ++j)
        for (int i = -R; i <= R; ++i)
        {
            vec2 c = id + vec2(float(i), float(j));
            if (vek_hash12(c) > density)
                continue;
            vec2 h = vek_hash22(c + 17.3);
            vec2 d = p - (c + 0.5 + (h - 0.5) * 0.7) * cell;
            float phase = h.x * 6.28318530718 + turn * (0.6 + 2.4 * h.y);
            float flash = pow(0.5 + 0.5 * sin(phase), 28.0);
            sum += flash * exp(-55.0 * dot(d, d) / (cell * cell));
            if (flash > 0.3)
                sum += 0.6 * flash * mat_star(d, 2.2 * cell);
        }
    return min(sum, 3.0);
}
