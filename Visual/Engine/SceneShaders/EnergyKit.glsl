// energy kit
#if VEK_DETAIL == 0
const int EN_WISPS = 0;
#else
const int EN_WISPS = 2;
#endif
vec3 en_glow(float d, float px, float width, vec3 col)
{
    float x = abs(d) / max(px * width * 0.5, 0.000001);
    float core = 1.6 * exp(-0.9 * x * x);
    float line = 0.8 * exp(-0.12 * x * x);
    float halo = 0.08 / (1.0 + 0.35 * x);
    return min(mix(col, vec3(1.0), 0.7) * core + col * (line + halo), vec3(4.0));
}
float en_veins(vec2 p, float t, float sharp)
{
    float a = pow(clamp(1.0 - abs(nz_flow2(p, t, 4)), 0.0, 1.0), sharp);
    float b = pow(clamp(1.0 - abs(nz_snoise2(2.3 * p + vec2(0.31 * t, -0.23 * t))), 0.0, 1.0), 1.5 * sharp);
    return clamp(a + 0.5 * b, 0.0, 1.0);
}
vec3 en_turn(vec3 v, float turn, float tilt)
{
    float c = cos(turn);
    float s = sin(turn);
    v = vec3(c * v.x + s * v.z, v.y, -s * v.x + c * v.z);
    c = cos(tilt);
    s = sin(tilt);
    return vec3(v.x, c * v.y - s * v.z, s * v.y + c * v.z);
}
vec3 en_sphere(vec2 p, vec2 c, float R, float t, float turn, vec3 colA, vec3 colB, float px)
{
    R = max(R, 0.000001);
    vec2 q = (p - c) / R;
    float r = length(q);
    float e = 1.5 * px / R;
    float cover = 1.0 - smoothstep(1.0 - e, 1.0 + e, r);
    vec3 col = vec3(0.0);
    if (r < 1.0 + e)
    {
        vec3 n = vec3(q, sqrt(max(1.0 - r * r, 0.0)));
        vec3 s = en_turn(n, turn, 0.35);
        float v1 = pow(clamp(1.0 - abs(nz_snoise3(s * 2.2 + vec3(0.0, 0.0, 0.21 * t))), 0.0, 1.0), 7.0);
        float v2 = pow(clamp(1.0 - abs(nz_snoise3(s * 4.7 + vec3(0.17 * t))), 0.0, 1.0), 9.0);
        float veins = v1 + 0.6 * v2;
        float rim = pow(1.0 - n.z, 3.0);
        float hot = exp(-6.0 * r * r);
        col = mix(colB, colA, clamp(veins, 0.0, 1.0)) * veins * 1.8 + colA * rim * 1.2
            + mix(colA, vec3(1.0), 0.6) * hot * 1.4 + colB * 0.05;
        col *= cover;
    }
    col += colA * 0.45 * exp(-3.5 * max(r - 1.0, 0.0)) * (1.0 - 0.6 * cover);
    return min(col, vec3(4.0));
}
// Dipole field lines r = L sin^2(theta): each line is a level of L = r / sin^2(theta).
vec3 en_fieldLines(vec2 p, vec2 c, float R, float t, float tilt, float count, vec3 col, float px, float width)
{
    R = max(R, 0.000001);
    vec2 q = vek_rot2(-tilt) * (p - c);
    float r = length(q);
    if (r <= R)
        return vec3(0.0);
    float sn = abs(q.x) / r;
    float L = r / max(sn * sn, 0.0001);
    // |grad L| in closed form: with u = sin^2, dL/dr = 1/u, dL/dtheta = -2 r cos / sin^3
    float cs = q.y / r;
    float gr = 1.0 / max(sn * sn, 0.0001);
    float gt = 2.0 * abs(cs) / max(sn * sn * sn, 0.0001);
    float grad = sqrt(gr * gr + gt * gt);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (float(i) >= count)
            break;
        float Li = R * 1.15 * pow(1.55, float(i) + 1.0);
        float d = (L - Li) / grad;
        float theta = atan(sn, cs) / 3.14159265;
        float run = fract(theta * 1.5 - t * (0.35 + 0.1 * float(i)) + bolt_hash(float(i), 4.2));
        float spark = exp(-lux_sq((run - 0.5) * 14.0));
        sum += en_glow(d, px, width, col) * (0.45 + 1.2 * spark);
    }
    return min(sum * (1.0 - smoothstep(3.0 * R, 4.5 * R, r)), vec3(4.0));
}
vec3 en_helix(vec2 p, float cx, float t, float n, float amp, float freq, vec3 colA, vec3 colB, float px, float width, float sparks)
{
    vec3 sum = vec3(0.0);
    float strands = clamp(n, 1.0, 6.0);
    for (int i = 0; i < 6; ++i)
    {
        if (float(i) >= strands)
            break;
        float phase = float(i) / strands * 6.28318530718;
        float a = freq * p.y + 1.3 * t + phase;
        float x = cx + amp * sin(a);
        float depth = cos(a);
        float slope = amp * freq * cos(a);
        float d = (p.x - x) / sqrt(1.0 + slope * slope);
        vec3 c = mix(colA, colB, strands > 1.0 ? float(i) / (strands - 1.0) : 0.0);
        float front = 0.45 + 0.55 * (0.5 + 0.5 * depth);
        sum += en_glow(d, px, width * (0.75 + 0.25 * depth), c) * front;
        for (int j = 0; j < EN_WISPS; ++j)
        {
            float wander = nz_snoise2(vec2(p.y * 1.7 + 0.4 * t, float(i) * 3.1 + float(j) * 7.3));
            float xw = x + amp * 0.35 * wander;
            sum += en_glow(p.x - xw, px, width * 0.4, c) * 0.3 * front;
        }
        if (sparks > 0.0)
        {
            float s = fract(p.y * 0.5 - 0.8 * t + bolt_hash(float(i), 9.1));
            sum += en_glow(d, px, width * 0.6, mix(c, vec3(1.0), 0.5)) * sparks * exp(-lux_sq((s - 0.5) * 30.0));
        }
    }
    return min(sum, vec3(4.0));
}
