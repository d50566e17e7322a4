
// Liquid Paisley: staggered rows of curled teardrops with nested outlines and dots on a liquid, drifting plane.

// an uneven capsule along y: head radius r1 at the origin, tip radius r2 at y = h
float paisley_drop(vec2 p, float r1, float r2, float h)
{
    p.x = abs(p.x);
    float b = (r1 - r2) / h;
    float a = sqrt(1.0 - b * b);
    float k = dot(p, vec2(-b, a));
    if (k < 0.0)
        return length(p) - r1;
    if (k > a * h)
        return length(p - vec2(0.0, h)) - r2;
    return dot(p, vec2(a, b)) - r1;
}

vec3 paisley_motif(vec2 lp, vec2 h, vec2 h2, float row, float pp, float wave)
{
    float curl = uS[0].y;
    float nest = uS[0].w;
    float iridescence = uS[1].x;
    float tealShare = uS[1].y;
    float swell = uS[1].w;

    // alternate rows point the other way
    float angle = 0.55 + 1.6 * (h.x - 0.5) + (mod(row, 2.0) > 0.5 ? 3.14159265 : 0.0);
    float size = 1.45 / (0.8 + 0.4 * h2.x);
    vec2 q = vek_rot2(angle) * lp * (size / swell);
    float sx = q.x + 0.15;
    float sy = q.y + 0.21;

    float cv = 0.9 * curl * (0.7 + 0.6 * h2.y);
    float bx = sx - cv * sy * sy;
    float stretch = sqrt(1.0 + 4.0 * cv * cv * sy * sy);
    float kk = swell / size / stretch;
    float d = paisley_drop(vec2(bx, sy), 0.2, 0.012, 0.62) * kk;

    vec3 tint = h.y < tealShare ? lux_pal(2, 0.12 + 0.25 * h.x + L_HUE) : lux_metalTint(L_HUE + 0.30 * h.y);

    vec3 film = 1.1 * lux_thinfilm(0.15 + 0.35 * sy + 0.3 * h.x + 0.02 * L_CLOCK);
    vec3 colour = mix(tint, film, clamp(0.30 * iridescence, 0.0, 0.9)) * lux_line(d, pp, 1.3) * 1.15 * wave;

    float inside = 1.0 - smoothstep(-2.0 * pp, pp, d);
    float lines = 0.0;
    for (int i = 1; i <= 3; ++i)
    {
        float fi = float(i);
        if (fi > nest)
            break;
        lines += lux_line(d + 0.055 * fi, pp, 0.95) * (1.0 - 0.18 * fi);
    }
    colour += tint * lines * 0.8 * inside;

    float dots = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        float fi = float(i);
        vec2 centre = i == 0 ? vec2(0.0) : vec2(0.0, 0.14 + 0.13 * fi);
        float radius = i == 0 ? 0.042 : 0.026 - 0.004 * fi;
        float dd = (length(vec2(bx, sy) - centre) - radius) * kk;
        dots += 0.9 * (1.0 - smoothstep(-pp, pp, dd)) + 0.1 * lux_line(max(dd, 0.0), pp, 1.0);
    }
    colour += mix(tint, vec3(1.0, 0.95, 0.85), 0.35) * dots * inside * wave;
    return colour;
}

vec3 lux_scene(vec2 s, float px)
{
    float scale = uS[0].x;
    float warp = uS[0].z;
    float glints = uS[1].z;
    float drift = uS[2].x;
    float hit = uS[2].y;
    float pulse = uS[2].z;

    float sc = 1.9 * scale;
    vec2 p = sc * s;
    float pp = sc * px;

    vec2 wq = 0.3 * p;
    vec2 w = vec2(vek_fbm2(wq + lux_orbit(L_CLOCK, 6.0, 1.0), 2),
                  vek_fbm2(wq + vec2(5.2, 1.3) - lux_orbit(L_CLOCK, 5.0, 2.0), 2));
    p += 2.6 * warp * w + vec2(drift, 0.0);

    float row0 = floor(p.y);
    float column0 = floor(p.x + 0.5 * row0);

    // a beat ring runs from the centre to radius 3 while the hit decays
    float wave = 1.0 + pulse * 2.0 * hit * exp(-4.0 * lux_sq(length(s) - 3.0 * (1.0 - hit)));

    // the cells whose motif reaches this pixel, a bit each, row by row
    int reach = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
        {
            vec2 id = vec2(column0 + float(i), row0 + float(j));
            vec2 h2 = vek_hash22(id + 31.7);
            vec2 centre = vec2(id.x + 0.5 - 0.5 * id.y, id.y + 0.5) + 0.2 * (h2 - 0.5);
            vec2 lp = p - centre;
            if (dot(lp, lp) <= 0.5)
                reach += 1 << (3 * (j + 1) + i + 1);
        }
    // their motifs in a loop of a turn each rather than an if per cell: the rasteriser runs an if's body for every
    // pixel
    vec3 colour = vec3(0.0);
    for (int left = reach; left != 0; )
    {
        int n = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : (left & 4) != 0 ? 2 : (left & 8) != 0 ? 3
            : (left & 16) != 0 ? 4 : (left & 32) != 0 ? 5 : (left & 64) != 0 ? 6 : (left & 128) != 0 ? 7 : 8;
        left &= ~(1 << n);
        int j = n / 3 - 1, i = n - 3 * (n / 3) - 1;
        vec2 id = vec2(column0 + float(i), row0 + float(j));
        vec2 h = vek_hash22(id);
        vec2 h2 = vek_hash22(id + 31.7);
        vec2 centre = vec2(id.x + 0.5 - 0.5 * id.y, id.y + 0.5) + 0.2 * (h2 - 0.5);
        vec2 lp = p - centre;
        float r2 = dot(lp, lp);
        colour += paisley_motif(lp, h, h2, id.y, pp, wave) * (1.0 - smoothstep(0.26, 0.5, r2));
    }

    // glints only where lines are
    float lm = clamp((colour.r + colour.g + colour.b) * 0.33, 0.0, 1.0);
    float largest = max(max(colour.r, colour.g), max(colour.b, 0.001));
    colour += (0.4 + 0.6 * colour / largest) * lux_glint(s, 17.0, 3.0 * L_CLOCK, px, 0.35) * glints
        * (0.2 + 2.2 * L_TREBLE) * lm;
    return colour;
}
