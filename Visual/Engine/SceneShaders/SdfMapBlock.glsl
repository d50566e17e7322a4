// sdf kit: marching the scene's sdf_map
float sdf_map(vec3 p);
bool sdf_march(vec3 ro, vec3 rd, float tMax, out float t)
{
    t = 0.0;
    for (int i = 0; i < SDF_STEPS; ++i)
    {
        float h = sdf_map(ro + t * rd);
        if (h < 0.0005 * (1.0 + t))
            return true;
        t += h;
        if (t > tMax)
            break;
    }
    t = tMax;
    return false;
}
// The four-sample tetrahedral gradient.
vec3 sdf_normal(vec3 p)
{
    const float e = 0.0007;
    const vec2 k = vec2(1.0, -1.0);
    return normalize(k.xyy * sdf_map(p + k.xyy * e) + k.yyx * sdf_map(p + k.yyx * e) + k.yxy * sdf_map(p + k.yxy * e)
                     + k.xxx * sdf_map(p + k.xxx * e));
}
float sdf_shadow(vec3 p, vec3 ld, float tMax, float k)
{
    float res = 1.0;
    float t = 0.02;
    for (int i = 0; i < 32; ++i)
    {
        float h = sdf_map(p + ld * t);
        res = min(res, k * h / t);
        t += clamp(h, 0.01, 0.25);
        if (res < 0.002 || t > tMax)
            break;
    }
    float r = clamp(res, 0.0, 1.0);
    return r * r * (3.0 - 2.0 * r);
}
float sdf_ao(vec3 p, vec3 n)
{
    float occ = 0.0;
    float w = 1.0;
    for (int i = 1; i <= 5; ++i)
    {
        float h = 0.03 * float(i);
        occ += (h - sdf_map(p + n * h)) * w;
        w *= 0.7;
    }
    return clamp(1.0 - 3.0 * occ, 0.0, 1.0);
}
