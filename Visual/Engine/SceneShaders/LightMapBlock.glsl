// light kit: shadows on the scene's lt_map
float lt_map(vec3 p);
float lt_softShadow(vec3 ro, vec3 rd, float tMin, float tMax, float k)
{
    float res = 1.0;
    float ph = 1e10;
    float t = tMin;
    for (int i = 0; i < LT_SHADOW_STEPS; ++i)
    {
        float h = lt_map(ro + rd * t);
        t += lt_shadowStep(res, ph, h, t, k);
        if (res < 0.002 || t > tMax)
            break;
    }
    float r = clamp(res, 0.0, 1.0);
    return r * r * (3.0 - 2.0 * r);
}
float lt_shadowTo(vec3 p, vec3 n, vec3 lpos, float k)
{
    vec3 ro = p + 0.01 * n;
    vec3 l = lpos - ro;
    float d = length(l);
    return lt_softShadow(ro, l / max(d, 0.000001), 0.02, d, k);
}
float lt_ao(vec3 p, vec3 n)
{
    float occ = 0.0;
    float w = 1.0;
    for (int i = 0; i < 5; ++i)
    {
        float h = 0.02 + 0.09 * float(i);
        occ += (h - lt_map(p + n * h)) * w;
        w *= 0.7;
    }
    return clamp(1.0 - 2.5 * occ, 0.0, 1.0);
}
vec3 lt_sumShadowed(vec3 p, vec3 n, float k)
{
    vec3 s = vec3(0.0);
    for (int i = 0; i < 8; ++i)
    {
        if (i >= lt_count)
            break;
        vec3 c = lt_point(p, n, lt_pos[i], lt_col[i], lt_range[i]);
        if (c.r + c.g + c.b > 0.0001)
            c *= lt_shadowTo(p, n, lt_pos[i], k);
        s += c;
    }
    return s;
}
