
// Bioluminescence: glowing jellyfish rising through black water among plankton glints.

vec3 bio_jelly(vec2 s, float px, int index, float rise, float asp)
{
    float fi = float(index);
    float size = uS[1].w;
    float tentacles = uS[2].x;
    float glow = uS[2].z;
    float pulseClock = uS[2].w;
    float T = L_CLOCK;

    float h1 = vek_hash12(vec2(fi, 1.7));
    float h2 = vek_hash12(vec2(fi, 5.3));
    float h3 = vek_hash12(vec2(fi, 9.1));
    float sz = (0.28 + 0.22 * h2) * size;
    float lt = 2.6 * sz * tentacles * (0.85 + 0.3 * h3);

    // it rises from below the frame to above it
    vec2 centre = vec2(((fi + 0.5 + 0.7 * (h1 - 0.5)) / 6.0 * 2.0 - 1.0) * 0.85 * asp
                           + 0.10 * sin(T * (0.05 + 0.01 * fi) + 20.0 * h1),
                       -1.45 + 3.5 * fract(rise));
    vec2 q = s - centre;

    // the bell contracts and lengthens on the bass
    float pul = sin(T * (0.41 + 0.02 * fi) + 10.0 * h3);
    float wd = 1.0 - 0.17 * L_BASS + 0.05 * pul;
    float ht = 0.85 + 0.14 * L_BASS - 0.04 * pul;
    vec2 u = q / sz;
    vec2 v = vec2(u.x / wd, u.y > 0.0 ? u.y / ht : u.y / 0.2);
    float r = length(v);
    float f = r - 1.0 + 0.05 * clamp(-5.0 * u.y, 0.0, 1.0) * sin(17.0 * v.x + 0.9 * T + fi);
    float d = lux_isoDist(f, 0.0, px);

    // smaller jellyfish are dimmer
    float depth = 0.40 + 0.75 * h2;
    vec3 col = lux_pal(3, 0.6 * h1 + L_HUE);
    vec3 col2 = lux_pal(3, 0.6 * h1 + 0.07 + L_HUE);
    vec3 hot = mix(col2, vec3(1.0), 0.5);
    float rim = lux_line(d, px, 1.1);
    float inside = 1.0 - smoothstep(-3.0 * px, 0.0, d);
    float top = smoothstep(-0.02, 0.06, u.y);

    float fill = inside * (0.025 + 0.55 * r * r * r) * (0.5 + 0.5 * top);
    // 44 radial ribs and rings, faded where they would be finer than a pixel
    float ra = atan(v.x, v.y) * 44.0 / 6.28318;
    float wr = max(length(vec2(dFdx(ra), dFdy(ra))), 0.0001);
    float er = abs(fract(ra + 0.5) - 0.5) / wr;
    float ribs = exp(-er * er / 0.9) * (1.0 - smoothstep(0.5, 1.2, wr)) * inside * top * smoothstep(0.12, 0.5, r)
        * (0.3 + 0.7 * r);
    float g = 6.0 * r;
    float wg = max(length(vec2(dFdx(g), dFdy(g))), 0.00001);
    float eg = abs(fract(g + 0.5) - 0.5) / wg;
    float rings = exp(-eg * eg / 1.1) * (1.0 - smoothstep(0.3, 0.9, wg)) * inside * top * smoothstep(0.25, 0.45, r);

    // the beat light runs down the bell
    float loc = pulseClock - 0.10 * fi;
    float run = loc > 0.0 && loc < 1.5 ? exp(-lux_sq(3.2 * (v.y - (1.15 - 1.7 * loc)))) * (1.0 - loc / 1.5) : 0.0;

    vec3 o = col2 * 1.8 * fill + col * rim * (0.8 + 0.9 * run * top)
        + hot * (ribs * (0.13 + 1.3 * run) + rings * (0.035 + 0.9 * run))
        + col * 0.12 * glow * exp(-max(f, 0.0) * sz * 0.8 / px / 16.0) * (0.7 + 0.6 * L_BASS) * (1.0 - 0.6 * inside);

    vec2 oq = vec2(u.x / wd, (u.y - 0.38 * ht) / ht);
    float orr = length(oq) / (0.24 * (1.0 + 0.18 * cos(5.0 * atan(oq.y, oq.x) + fi)));
    float organ = 0.8 * exp(-1.6 * orr * orr) + 0.22 * lux_line(lux_isoDist(orr, 1.0, px), px, 0.9);
    o += hot * organ * inside * (0.55 + 0.6 * run + 0.4 * L_BASS);

    float ty = -q.y / lt;
    if (ty > 0.0 && ty < 1.0 && abs(q.x) < 1.9 * sz)
    {
        float sum = 0.0;
        for (int k = 0; k <= 10; ++k)
        {
            float fk = float(k);
            bool arm = k < 4;
            float ax = (fk / 10.0 - 0.5) * 1.7 * sz * wd;
            float hk = 0.5 + 0.5 * sin(12.9 * fk + 7.7 * fi);
            float a0 = 0.26 * sz * (0.7 + 0.5 * hk);
            float amp = a0 * (0.2 + 1.5 * ty);
            float fq = 5.0 + 0.5 * fk;
            float arg = fq * ty - T * (0.8 + 0.1 * fk) + 1.9 * fk + 3.1 * fi;
            float threadX = ax + amp * sin(arg);
            float slope = (amp * fq * cos(arg) + 1.5 * a0 * sin(arg)) / lt;
            float distance = (q.x - threadX) / sqrt(1.0 + slope * slope);
            sum += lux_line(distance, px, arm ? 1.3 : 0.8) * (arm ? 0.6 : 0.4 + 0.3 * hk);
        }
        o += col * sum * 0.34 * pow(max(1.0 - ty, 0.0), 1.3) * smoothstep(0.0, 0.04, ty) * (1.0 + 0.5 * run);
    }
    return o * depth;
}

vec3 lux_scene(vec2 s, float px)
{
    float count = uS[1].z;
    float plankton = uS[2].y;
    float asp = vek_tall() > 0.0 ? 1.0 : vek_aspect();

    vec3 colour = vec3(0.0);
    for (int i = 0; i < 6; ++i)
    {
        if (float(i) >= count)
            break;
        colour += bio_jelly(s, px, i, uS[i / 4][i - 4 * (i / 4)], asp);
    }

    vec2 dr = lux_orbit(L_CLOCK, 0.9, 1.0);
    float pl = lux_glint(s + dr, 11.0, 2.0 * L_CLOCK, px, 0.05)
        + 0.7 * lux_glint(1.3 * s - 1.7 * dr + 3.1, 17.0, 2.4 * L_CLOCK, px, 0.04);
    colour += lux_pal(3, 0.08 + L_HUE) * pl * plankton * (0.28 + 1.5 * L_TREBLE);
    return colour * (1.0 + 0.55 * L_DROP);
}
