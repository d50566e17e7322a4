
// Kaleido Glass: mirrored sectors of drifting stained-glass cells in golden leading, inside a gold frame.
vec3 lux_scene(vec2 s, float px)
{
    float folds = uS[0].x;
    float panels = uS[0].y;
    float curve = uS[0].z;
    float leading = uS[0].w;
    float glass = uS[1].x;
    float sparkle = uS[1].y;
    float rotation = uS[1].z;
    float hit = uS[1].w;
    float pulse = uS[2].x;
    float zoom = uS[2].y;
    float T = L_CLOCK;

    float r = length(s);
    if (r > 0.94 + 20.0 * px)
        return vec3(0.0);

    float sector = 6.28318 / folds;
    float angle = atan(s.y, s.x) + rotation;
    angle = abs(mod(angle, sector) - sector / 2.0);
    vec2 f = r * vec2(cos(angle), sin(angle));

    // the bass zooms in a little
    float scale = panels * zoom;
    vec2 p = f * scale;
    p += 0.32 * curve * vec2(sin(1.7 * p.y + 0.11 * T), cos(1.9 * p.x - 0.13 * T));
    vec2 drift = vec2(vek_noise2(0.8 * p + lux_orbit(T, 4.0, 2.0)),
                      vek_noise2(0.8 * p + vec2(7.0, 3.0) - lux_orbit(T, 3.0, 1.0)));
    p += 0.22 * curve * drift;

    // moving cells: the nearest and second-nearest points; a tie keeps the earlier cell
    vec2 base = floor(p);
    float f1 = 1e9;
    float f2 = 1e9;
    vec2 id = base;
    vec2 hid = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
        {
            vec2 cell = base + vec2(float(i), float(j));
            vec2 h = vek_hash22(cell);
            vec2 rate = 0.01 * floor(15.0 + 25.0 * h);
            vec2 point = cell + 0.5 + 0.38 * sin(T * rate + 6.28318 * h.yx);
            float d = length(p - point);
            if (d < f1)
            {
                f2 = f1;
                f1 = d;
                id = cell;
                hid = h;
            }
            else if (d < f2)
                f2 = d;
        }

    float e = 0.5 * (f2 - f1) / scale;
    vec2 hh = vek_hash22(id + 17.0);
    float t = clamp(2.0 * f1 / max(f1 + f2, 0.0001), 0.0, 1.0);
    vec3 jewel = lux_jewel(floor(6.0 * hh.x) / 6.0 + 0.05 * hh.y + L_HUE);

    vec3 colour = jewel * (0.12 + 0.88 * t * t) * (0.5 + 0.5 * (1.0 - smoothstep(0.85, 1.0, t))) * 0.42 * glass
        + jewel * 0.05 * glass * (0.5 + 0.5 * sin(40.0 * hh.x + 0.07 * T));
    if (hid.y >= 0.55)
    {
        float twinkle = 0.5 + 0.5 * sin(T * (0.5 + 3.0 * hid.x) + 50.0 * hid.y);
        colour += mix(jewel, vec3(1.0), 0.35) * twinkle * twinkle * twinkle * (0.1 + 0.9 * L_TREBLE) * sparkle * 0.7
            * (1.0 - t * t * t * t);
    }

    // on a beat light runs outwards along the leading
    vec3 gold = lux_metalTint(0.3 * L_HUE);
    float run = 1.0 + pulse * 3.0 * hit * exp(-40.0 * lux_sq(r - 1.15 * (1.0 - hit)));
    colour += gold * lux_line(e, px, 1.25 * leading) * 0.85 * run;

    colour *= 1.0 - smoothstep(-px, px, r - 0.94);
    colour += gold * lux_line(r - 0.94, px, 1.4 * leading) * 0.6 * run + gold * 0.45 * lux_line(r - 0.905, px, 1.0);
    return colour;
}
