
// Nebula Bloom: gas clouds with dark lanes, filaments and stars that bloom on drops and beats.
vec3 lux_scene(vec2 s, float px)
{
    float density = uS[0].x;
    float scale = uS[0].y;
    float filaments = uS[0].z;
    float stars = uS[0].w;
    float dust = uS[1].x;
    float bloom = uS[1].y;
    vec2 bloomCentre = uS[1].zw;
    float age = uS[2].x;
    float radius = uS[2].y;
    float T = L_CLOCK;

    vec2 p = s * 0.6 * scale * (1.0 - 0.20 * bloom) * (1.0 - 0.05 * L_BASS);
    vec2 o1 = lux_orbit(T, 5.0, 1.0);
    vec2 o2 = lux_orbit(T, 4.0, 2.0);
    vec2 w = p + 1.1 * vec2(vek_fbm2(0.9 * p + o1 + vec2(3.0, 1.0), 2), vek_fbm2(0.9 * p - o2 + vec2(8.2, 2.3), 2));
    float n = 0.5 + 1.6 * vek_fbm2(1.3 * w + o1, 4);

    float thr = 0.50 - 0.12 * (density - 1.0) - 0.08 * bloom;
    float dens = smoothstep(thr, thr + 0.5, n);
    // dark lanes
    float lane = vek_fbm2(1.7 * w + vec2(9.0, 4.0), 2);
    dens *= 1.0 - 0.85 * smoothstep(0.0, 0.16, lane) * smoothstep(0.1, 0.5, dens + 0.2);

    vec3 thin = vec3(0.22, 0.14, 0.85);
    vec3 middle = vec3(0.85, 0.16, 0.62);
    vec3 core = vec3(1.0, 0.62, 0.18);
    vec3 col = mix(mix(thin, middle, smoothstep(0.08, 0.5, dens)), core, smoothstep(0.5, 0.95, dens));
    // a hue above 0.2 switches fully to the nebula palette
    col = mix(col, lux_pal(4, 0.3 * dens + 0.5 * lane + L_HUE), clamp(5.0 * L_HUE, 0.0, 1.0));

    float glow = (0.16 * sqrt(dens) + 0.34 * dens * dens) * (0.8 + 0.5 * L_BASS);
    vec3 pale = mix(col, vec3(1.0), 0.18);
    vec3 c = col * glow + pale * dens * dens * dens * 0.45;
    c *= 0.8 + vek_noise2(5.0 * w + vec2(3.0, 8.0));

    float edges = lux_line(lux_isoDist(n, thr + 0.12, px), px, 1.0)
        + 0.7 * lux_line(lux_isoDist(n, thr + 0.3, px), px, 1.0);
    c += pale * edges * 0.10 * filaments * smoothstep(0.0, 0.3, dens);

    vec2 gp = bloomCentre + vec2(0.30, 0.12) * age;
    vec2 dg = s - gp;
    float life = exp(-1.8 * age) * smoothstep(0.0, 0.15, age);
    float cloud = 0.15 + 1.1 * smoothstep(thr - 0.05, thr + 0.2, n);
    c += pale * cloud * exp(-dot(dg, dg) / (radius * radius)) * life * 0.7;
    float sp = 1.4 * exp(-length(dg) / (3.0 * px)) + exp(-abs(dg.x) / (1.1 * px)) * exp(-7.0 * abs(dg.y))
        + exp(-abs(dg.y) / (1.1 * px)) * exp(-7.0 * abs(dg.x));
    c += vec3(1.0, 0.95, 0.9) * sp * exp(-2.5 * length(dg)) * life * 0.7 * stars;

    float starLight = 1.3 * lux_glint(0.9 * s + vec2(1.3, 4.2), 2.6, 1.2 * T, px, 0.30);
    c += mix(vec3(1.0, 0.92, 0.85), pale, 0.4) * starLight * stars * 0.8 * (1.0 + 0.5 * bloom);
    c += mix(vec3(0.8, 0.85, 1.0), col, 0.4) * lux_glint(s + lux_orbit(T, 0.3, 1.0), 24.0, 2.0 * T, px, 0.10) * dust
        * (0.10 + 0.9 * L_TREBLE);
    return c * (1.0 + 0.45 * bloom);
}
