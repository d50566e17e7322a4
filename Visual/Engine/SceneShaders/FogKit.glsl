// fog kit
#if VEK_DETAIL == 0
const int FOG_OCT = 2;
#elif VEK_DETAIL == 1
const int FOG_OCT = 3;
#else
const int FOG_OCT = 4;
#endif
// One slice, integrated exactly over its length, so a dense slice never overshoots.
void fog_step(inout vec3 scat, inout float trans, vec3 light, float sigma, float dt)
{
    float e = exp(-sigma * dt);
    if (sigma < 0.000001)
        scat += trans * light * sigma * dt;
    else
        scat += trans * light * (1.0 - e);
    trans *= e;
}
void fog_stepRGB(inout vec3 scat, inout vec3 trans, vec3 light, vec3 sigma, float dt)
{
    vec3 s = max(sigma, vec3(0.000001));
    vec3 e = exp(-s * dt);
    scat += trans * light * (1.0 - e);
    trans *= e;
}
// Henyey-Greenstein phase function.
float fog_hg(float cosT, float g)
{
    return (1.0 - g * g) / (12.5664 * pow(max(1.0 + g * g - 2.0 * g * cosT, 0.0001), 1.5));
}
float fog_height(float y, float dens, float base, float falloff)
{
    return dens * exp(-falloff * (y - base));
}
float fog_heightTrans(vec3 ro, vec3 rd, float t, float dens, float base, float falloff)
{
    float a = falloff * rd.y * t;
    float k = abs(a) <= 0.0001 ? 1.0 - a / 2.0 : (1.0 - exp(-a)) / a;
    return exp(-fog_height(ro.y, dens, base, falloff) * t * k);
}
vec3 fog_applyHeight(vec3 col, vec3 fogCol, vec3 ro, vec3 rd, float t, float dens, float base, float falloff)
{
    float tr = fog_heightTrans(ro, rd, t, dens, base, falloff);
    return col * tr + fogCol * (1.0 - tr);
}
float fog_noise(vec3 p, float scale, float t)
{
    return clamp(0.5 + 0.6 * nz_fbm3(p * scale + vec3(0.07 * t, 0.02 * t, -0.05 * t), FOG_OCT), 0.0, 1.0);
}
// Beer's law with a lift for multiple scattering.
float fog_beer(float d)
{
    return max(exp(-2.0 * d), 0.7 * exp(-0.5 * d));
}
float fog_powder(float d)
{
    return 1.0 - exp(-2.0 * d);
}
float fog_cloudPhase(float cosT, float g, float silver, float spread)
{
    return max(mix(fog_hg(cosT, -0.25), fog_hg(cosT, g), 0.75), silver * fog_hg(cosT, 0.99 - spread));
}
vec3 fog_cloudLight(float dSun, float cosT, vec3 sunCol, vec3 ambCol, float open, float g, float silver, float spread)
{
    return sunCol * fog_beer(dSun) * mix(1.0, fog_powder(2.0 * dSun + 0.2), 0.6) * fog_cloudPhase(cosT, g, silver, spread) * 12.5664
        + ambCol * open;
}
vec3 fog_cone(int i)
{
    if (i == 0)
        return vec3(0.38, -0.61, 0.69);
    if (i == 1)
        return vec3(-0.79, 0.18, 0.59);
    if (i == 2)
        return vec3(0.27, 0.88, -0.39);
    if (i == 3)
        return vec3(-0.12, -0.33, -0.94);
    if (i == 4)
        return vec3(0.83, 0.47, 0.30);
    return vec3(0.0);
}
