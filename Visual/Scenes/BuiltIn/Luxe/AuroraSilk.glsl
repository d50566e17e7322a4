
// Aurora Silk: up to three wavy ribbons woven of fine glowing threads that twist to a pinch and shine where they turn.
vec3 lux_scene(vec2 s, float px)
{
    float ribbons = uS[0].x;
    float N = uS[0].y;
    float width = uS[0].z;
    float waves = uS[0].w;
    float twist = uS[1].x;
    float sheenAmount = uS[1].y;
    float shimmer = uS[1].z;
    float wavePosition = uS[1].w;
    float wave = uS[2].x;
    float T = vek_tall();
    float C = L_CLOCK;

    // a tall frame gets more waves across the width and its ribbons spread over the height
    float amp = 0.30 * waves * (1.0 + 0.25 * L_BASS) * (1.0 + 0.7 * T);
    float kx = 1.0 + 0.7 * T;
    float sx = kx * s.x;

    vec3 colour = vec3(0.0);
    for (int i = 0; i < 3; ++i)
    {
        float r = float(i);
        if (r >= ribbons)
            break;
        float a1 = 0.9 * sx + 0.21 * C + 2.1 * r;
        float a2 = 1.7 * sx - 0.13 * C + 1.3 * r;
        float c = (r - 0.5 * (ribbons - 1.0)) * (0.55 + 0.6 * T) + amp * (0.6 * sin(a1) + 0.4 * sin(a2));
        float cp = amp * (0.54 * cos(a1) + 0.68 * cos(a2)) * kx;

        // the ribbon narrows to about a ninth where it turns
        float tau = 0.8 * twist * sx + 0.17 * C + 1.7 * r;
        float sw = sqrt(lux_sq(sin(tau)) + 0.012) / 1.006;
        float wid = 0.27 * width * sw * (1.0 + 0.12 * L_BASS + 0.9 * L_DROP);

        float t = (s.y - c) / wid;
        float u = (0.5 * t + 0.5) * N - 0.5;
        float k = clamp(floor(u + 0.5), 0.0, N - 1.0);
        float spacing = 2.0 * wid / N / sqrt(1.0 + cp * cp);
        float xl = (u - k) * spacing / px;
        float line = exp(-xl * xl / 0.6) + 0.05 * exp(-abs(xl) / 3.0);
        // threads closer than a few pixels melt into a glow
        float spx = spacing / px;
        float v = mix(min(1.4 / spx + 0.05, 0.6), line, smoothstep(1.5, 3.5, spx));
        v *= 1.0 - smoothstep(1.0, 1.0 + 3.0 * px / wid, abs(t));

        vec2 h = vek_hash22(vec2(k, r + 3.0));
        float tw = pow(0.5 + 0.5 * sin(C * (0.5 + 2.0 * h.y) + 40.0 * h.x), 10.0) * L_TREBLE * shimmer;
        float pulse = wave * 2.2 * exp(-lux_sq(1.5 * (sx - wavePosition + 0.35 * r)));
        float sheen = sheenAmount * 0.9 * lux_sq(1.0 - sw);
        float rim = 1.0 + 0.5 * smoothstep(0.7, 1.0, abs(t));

        vec3 pc = lux_pal(2, 0.16 * s.x + 0.31 * r + 0.25 * sin(0.07 * C) + 0.06 * h.x + L_HUE);
        vec3 sc = mix(pc, vec3(0.85, 0.95, 1.0), 0.5);
        colour += (pc * (0.55 + 0.9 * h.y + 3.0 * tw + pulse) + sc * sheen) * v * rim * 0.7;
    }
    return colour;
}
