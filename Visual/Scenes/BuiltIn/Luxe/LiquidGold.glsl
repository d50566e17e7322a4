
// Liquid Gold: veins of metal along the whole-number lines of a warped field, lit as tubes under the studio light.
vec3 lux_scene(vec2 s, float px)
{
    float halfWidth = uS[0].x;
    float L = uS[0].y;
    float warp = uS[0].z;
    float scale = uS[0].w;
    float glints = uS[1].x;
    float glow = uS[1].y;
    float a = uS[1].z;
    float sweep = uS[1].w;
    float pulse = uS[2].x;

    vec2 p = 0.75 * scale * s;
    float f = L * vek_fbm2(lux_warp(p, L_CLOCK, warp) + lux_orbit(L_CLOCK, 9.0, 1.0), 3);

    // signed field distance to the nearest vein, then the same on the screen (the derivatives stay outside any branch)
    float x = (fract(f + 0.5) - 0.5) / L;
    vec2 g = vec2(dFdx(f), dFdy(f)) / L;
    float gl = max(length(g), 0.000001);
    float d = x / gl * px;

    float xr = d / halfWidth;
    float edge = px / halfWidth;
    // no false veins where the field is flat
    float cover = (1.0 - smoothstep(1.0 - edge, 1.0 + edge, abs(xr))) * (1.0 - smoothstep(0.03, 0.10, abs(x) * L));

    vec3 tint = lux_metalTint(L_HUE);
    vec3 colour = vec3(0.0);
    if (cover > 0.0)
    {
        float xc = clamp(xr, -0.999, 0.999);
        vec3 n = normalize(vec3(-(g / gl) * xc, sqrt(1.0 - xc * xc)));
        vec3 r = reflect(vec3(0.0, 0.0, -1.0), n);
        float along = dot(s, vec2(cos(a), sin(a)));
        // on a beat a band of light runs across the screen along the sweep angle
        float band = pulse * 4.0 * sweep * (1.0 - sweep) * exp(-6.0 * lux_sq(along - (2.4 * (1.0 - sweep) - 1.2)));
        float light = lux_studio(r, a) + band;
        colour = lux_fresnel(tint, n.z) * light
            + tint * lux_glint(s, 26.0, 3.0 * L_CLOCK, px, 0.35) * glints * (0.4 + 1.6 * L_TREBLE) * n.z;
        colour *= cover;
    }

    float halo = exp(-max(abs(d) - halfWidth, 0.0) / px / 10.0) * exp(-30.0 * abs(x) * L);
    colour += tint * tint * 0.10 * glow * halo * (1.0 - cover) * (0.6 + 0.8 * L_BASS);
    return colour;
}
