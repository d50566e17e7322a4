// water optics
const vec3 wt_iorWater = vec3(1.3315, 1.3335, 1.3365);
// Cauchy's equation n = A + B / lambda^2 (lambda in micrometres), A chosen so that n(550 nm) = nG.
vec3 wt_cauchyIOR(float nG, float B)
{
    float A = nG - B / (0.55 * 0.55);
    return vec3(A + B / (0.61 * 0.61), nG, A + B / (0.465 * 0.465));
}
vec3 wt_dispersion(vec3 ior, float spread)
{
    return ior.g + (ior - ior.g) * spread;
}
void wt_refractRGB(vec3 i, vec3 n, vec3 eta, out vec3 rR, out vec3 rG, out vec3 rB)
{
    rR = refract(i, n, eta.r);
    rG = refract(i, n, eta.g);
    rB = refract(i, n, eta.b);
    // total internal reflection: the ray that cannot leave is reflected
    if (dot(rR, rR) < 1e-8)
        rR = reflect(i, n);
    if (dot(rG, rG) < 1e-8)
        rG = reflect(i, n);
    if (dot(rB, rB) < 1e-8)
        rB = reflect(i, n);
}
float wt_glassFresnel(float cosT, float ior)
{
    float f0 = (ior - 1.0) / (ior + 1.0);
    f0 *= f0;
    return f0 + (1.0 - f0) * pow(1.0 - clamp(cosT, 0.0, 1.0), 5.0);
}
vec3 wt_glassMix(vec3 refl, vec3 seenR, vec3 seenG, vec3 seenB, float cosT, float ior, vec3 tint, float pathLen)
{
    float F = wt_glassFresnel(cosT, ior);
    vec3 through = vec3(seenR.r, seenG.g, seenB.b) * pow(max(tint, vec3(0.0001)), vec3(max(pathLen, 0.0)));
    return refl * F + through * (1.0 - F);
}
