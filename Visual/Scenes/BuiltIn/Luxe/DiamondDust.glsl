
// Diamond Dust: a river of prismatic glints in five layers, a few large four-point stars and a violet and cyan glow.

// the dust offset of a grid of `cells` cells: a whole number of cells per wrap of the phase, so the flow is seamless
float dust_shift(float cells, float flow)
{
    float K = floor(cells * 31.4 * 0.05 * flow + 0.5);
    return L_CLOCK * K / (628.3185 * cells);
}

// v turned about the grey axis by angle a
vec3 dust_hueTurn(vec3 v, float a)
{
    vec3 k = vec3(0.57735027);
    return v * cos(a) + cross(k, v) * sin(a) + k * dot(k, v) * (1.0 - cos(a));
}

vec3 lux_scene(vec2 s, float px)
{
    float width = uS[0].x;
    float curve = uS[0].y;
    float density = uS[0].z;
    float scale = uS[0].w;
    float sparkle = uS[1].x;
    float glow = uS[1].y;
    float flow = uS[1].z;
    float wavePosition = uS[1].w;
    float wave = uS[2].x;
    float T = L_CLOCK;

    // in a tall frame the stream runs along a steep diagonal
    float turn = 1.05 * vek_tall();
    float x = cos(turn) * s.x + sin(turn) * s.y;
    float y = -sin(turn) * s.x + cos(turn) * s.y;

    float ph = 0.6 * sin(0.07 * T);
    float ph2 = 0.5 * sin(0.05 * T + 1.3);
    float f = curve * x * (0.36 * sin(0.85 * x + ph) + 0.15 * sin(1.9 * x + ph2 + 1.0)) - 0.12 * x;
    float fd = curve * (0.36 * sin(0.85 * x + ph) + 0.15 * sin(1.9 * x + ph2 + 1.0))
        + curve * x * (0.36 * 0.85 * cos(0.85 * x + ph) + 0.15 * 1.9 * cos(1.9 * x + ph2 + 1.0)) - 0.12;
    float across = (y - f) / sqrt(1.0 + fd * fd);

    float w = 0.20 * width * (1.0 + 0.2 * L_BASS);
    // a drop spreads the dust outward
    float py = across / (1.0 + 0.7 * L_DROP);

    vec3 colour = vec3(0.0);
    float waveLight = 1.0 + wave * 3.5 * exp(-lux_sq(1.6 * (x - wavePosition)));
    // the layers whose cell here holds a glint (lux_glint is 0 in the others), a bit each: their light in a loop of
    // a turn each rather than an if per layer, as the rasteriser runs an if's body for every pixel
    int held = 0;
    for (int i = 0; i < 5; ++i)
    {
        float fi = float(i);
        float cells = scale * 9.0 * pow(1.9, fi);
        vec2 q = vec2(x - dust_shift(cells, flow), py);
        float cy = (floor(q.y * cells) + 0.5) / cells;
        float amount = density * exp(-lux_sq(abs(cy) / w)) * 0.30 / (1.0 + 0.3 * fi);
        if (vek_hash22(floor(q * cells)).x <= amount)
            held += 1 << i;
    }
    for (int left = held; left != 0; )
    {
        int i = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : (left & 4) != 0 ? 2 : (left & 8) != 0 ? 3 : 4;
        left &= ~(1 << i);
        float fi = float(i);
        float cells = scale * 9.0 * pow(1.9, fi);
        vec2 q = vec2(x - dust_shift(cells, flow), py);
        float cy = (floor(q.y * cells) + 0.5) / cells;
        float amount = density * exp(-lux_sq(abs(cy) / w)) * 0.30 / (1.0 + 0.3 * fi);
        float g = lux_glint(q, cells, 2.0 * T + 3.0 * fi, px, amount);
        if (g > 0.0)
        {
            vec2 h = vek_hash22(floor(q * cells) + 17.0 * fi);
            vec3 tint = mix(lux_thinfilm(1.4 * h.y + L_HUE + 0.21 * fi), vec3(1.0), 0.25 + 0.45 * h.x);
            float treble = i >= 2 ? 0.7 + 1.3 * L_TREBLE : 1.0;
            float weight = i < 2 ? 2.2 : 1.0 - 0.1 * fi;
            colour += tint * g * waveLight * treble * weight * sparkle;
        }
    }

    // the largest stars, with four-point flares a few dozen pixels long
    {
        float cells = 5.0 * scale;
        vec2 q = vec2(x - dust_shift(cells, flow), py);
        vec2 id = floor(q * cells);
        vec2 fr = fract(q * cells) - 0.5;
        vec2 h = vek_hash22(id + 91.0);
        if (h.x < density * exp(-lux_sq((id.y + 0.5) / cells / w)) * 0.22)
        {
            vec2 ap = (fr - 0.4 * (h - 0.5)) / (px * cells);
            float twinkle = 0.5 + 0.5 * sin(T * (1.0 + 2.0 * h.y) + 60.0 * h.x);
            twinkle = twinkle * twinkle * twinkle;
            float core = exp(-dot(ap, ap) / 3.0);
            float arms = exp(-ap.y * ap.y / 0.9) * exp(-abs(ap.x) / 13.0)
                + exp(-ap.x * ap.x / 0.9) * exp(-abs(ap.y) / 13.0);
            vec3 tint = mix(lux_thinfilm(2.0 * h.y + L_HUE + 0.012 * (abs(ap.x) + abs(ap.y))), vec3(1.0), 0.35);
            colour += tint * (2.0 * core + 1.1 * arms) * twinkle * sparkle;
        }
    }

    float m = 0.5 + 0.5 * sin(1.1 * x + 0.05 * T);
    vec3 gc = dust_hueTurn(mix(vec3(0.42, 0.16, 0.95), vec3(0.08, 0.62, 0.95), m), 6.28318 * L_HUE);
    float n = vek_fbm2(vec2(2.2 * x - 0.05 * T, 5.0 * py), 3);
    colour += gc * exp(-lux_sq(abs(py) / (0.95 * w))) * (0.3 + 0.9 * n) * 0.075 * glow * (0.75 + 0.5 * L_BASS);
    return colour;
}
