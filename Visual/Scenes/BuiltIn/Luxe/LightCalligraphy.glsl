
// Light Calligraphy: strokes of light, each a bundle of fine parallel lines that a pen tip writes along a spiral arc.

vec3 calli_hueTurn(vec3 v, float a)
{
    vec3 k = vec3(0.57735027);
    return v * cos(a) + cross(k, v) * sin(a) + k * dot(k, v) * (1.0 - cos(a));
}

vec3 calli_colour(int palette, int i)
{
    i = i - 4 * (i / 4);
    if (palette == 1)
    {
        if (i == 0) return vec3(1.00, 0.72, 0.24);
        if (i == 1) return vec3(1.00, 0.52, 0.14);
        if (i == 2) return vec3(1.00, 0.88, 0.58);
        return vec3(1.00, 0.64, 0.32);
    }
    if (palette == 2)
    {
        if (i == 0) return vec3(0.86, 0.95, 1.00);
        if (i == 1) return vec3(0.28, 0.52, 1.00);
        if (i == 2) return vec3(0.40, 0.90, 1.00);
        return vec3(0.72, 0.70, 1.00);
    }
    if (i == 0) return vec3(1.00, 0.12, 0.72);
    if (i == 1) return vec3(0.50, 0.22, 1.00);
    if (i == 2) return vec3(0.08, 0.85, 1.00);
    return vec3(1.00, 0.70, 0.22);
}

vec3 calli_stroke(vec2 s, float px, float head, float seed, int palette, float glow)
{
    bool isDrop = seed < 0.0;
    float sd = abs(seed);
    float T = vek_tall();
    vec3 h1 = vek_hash33(vec3(sd, 1.3, 7.1));
    vec3 h2 = vek_hash33(vec3(sd, 9.4, 2.2));
    vec3 h3 = vek_hash33(vec3(sd, 4.1, 3.3));
    float M = floor(uS[3].x + 0.5);
    float wa = 0.04 + 0.06 * h3.z;
    float psi = 6.28318 * h2.z;
    float thick = uS[3].y * (1.0 + 0.2 * L_BASS);

    vec2 c;
    float turn;
    float squash;
    float rs;
    float re;
    float sweep;
    float ths;
    float mw;
    if (isDrop)
    {
        // one large arc rising from below the screen
        c = vec2(0.8 * (h1.x - 0.5), (-1.45 - 0.2 * h1.y) * (1.0 + 0.78 * T));
        turn = 0.0;
        squash = 1.0;
        rs = (1.7 + 0.3 * h2.x) * (1.0 + 0.78 * T);
        re = rs + 0.25;
        sweep = 2.2;
        ths = 0.47 + 0.6 * (h2.y - 0.5);
        mw = 0.2 * thick;
        wa = 0.04;
    }
    else
    {
        c = (vec2(h1.x, h1.y) - 0.5) * vec2(2.2, 0.8 + 1.4 * T);
        turn = 6.28318 * h1.z;
        squash = 0.7 + 0.3 * h2.x;
        float ri = 0.4 + 0.6 * h2.y;
        float ro = ri + 1.0 + 1.2 * h2.z;
        // the spiral runs inwards or outwards
        rs = h3.x > 0.5 ? ro : ri;
        re = h3.x > 0.5 ? ri : ro;
        sweep = 3.0 + 2.2 * h2.x;
        ths = 6.28318 * h3.y;
        mw = 0.13 * thick;
    }

    vec2 q = s - c;
    q = vec2(cos(turn) * q.x + sin(turn) * q.y, -sin(turn) * q.x + cos(turn) * q.y);
    q.x /= squash;
    float rho = length(q) + 0.0001;
    float phi = atan(q.y, q.x);
    float n0 = ceil((ths - phi) / 6.28318);

    int ia = h1.y < 0.3 ? 0 : (h1.y < 0.6 ? 1 : (h1.y < 0.9 ? 2 : 3));
    vec3 cA = calli_hueTurn(calli_colour(palette, ia), 6.28318 * L_HUE);
    vec3 cB = calli_hueTurn(calli_colour(palette, ia + 1), 6.28318 * L_HUE);

    // the first turn at or past the start is the only one on the stroke: a sweep is shorter than a turn
    vec3 colour = vec3(0.0);
    float th = phi + 6.28318 * n0;
    float tau = (th - ths) / sweep;
    if (tau >= 0.0 && tau <= 1.0)
    {

        float r = rs + (re - rs) * tau + wa * sin(18.85 * tau + psi);
        float dr = ((re - rs) + 18.85 * wa * cos(18.85 * tau + psi)) / sweep;
        float d = (rho - r) / sqrt(1.0 + dr * dr / (rho * rho)) * (0.5 + 0.5 * squash);

        float taper = pow(max(sin(3.14159 * tau), 0.0), 0.7);
        float hw = max(mw * taper * (0.55 + 0.45 * cos(2.0 * th + psi)), 0.5 * px);

        // lines closer than a few pixels melt into an even glow
        float gap = 2.0 * hw / (M - 1.0);
        float u = d / gap + 0.5 * (M - 1.0);
        float k = clamp(floor(u + 0.5), 0.0, M - 1.0);
        float spx = gap / px;
        float lineValue = lux_line((u - k) * gap, px, 0.9);
        float inside = 1.0 - smoothstep(hw, hw + 2.0 * px, abs(d));
        float v = mix(min(1.2 / spx, 0.45) * inside, lineValue, smoothstep(1.5, 3.5, spx));

        // fine lines between them, with the treble
        float u2 = d / (0.5 * gap) + (M - 1.0);
        float k2 = clamp(floor(u2 + 0.5), 0.0, 2.0 * M - 2.0);
        if (mod(k2, 2.0) > 0.5)
            v += exp(-lux_sq((u2 - k2) * 0.5 * gap / px) / 0.6) * uS[3].z * 0.55 * L_TREBLE * smoothstep(3.0, 6.0, spx);

        // only the part behind the pen shows, with a bright pen tip while it writes
        float tail = clamp(1.0 - 0.5 * (head - tau), 0.0, 1.0);
        float front = 1.0 - smoothstep(head - 0.02, head, tau);
        float spark = head < 1.0 ? exp(-lux_sq(22.0 * (head - tau))) : 0.0;
        float born = smoothstep(0.0, 0.06, tau) * smoothstep(0.0, 0.05, head);
        float b = front * (0.55 + 0.45 * tail + 1.2 * spark) * taper * born;

        colour += mix(cA, cB, clamp(k / (M - 1.0) + 0.2 * sin(6.0 * tau), 0.0, 1.0)) * v * b * 1.5;
        float halo = exp(-max(abs(d) - hw, 0.0) / px / 7.0) * smoothstep(0.0, 0.1, taper);
        colour += mix(cA, cB, 0.5) * halo * b * 0.12 * glow * (spx < 3.5 ? 1.0 : 0.7);
    }
    return colour * (1.0 - smoothstep(3.1, 4.35, head));
}

vec3 lux_scene(vec2 s, float px)
{
    // a tall frame draws the strokes smaller
    float shrink = 1.0 + 0.45 * vek_tall();
    s *= shrink;
    px *= shrink;
    float palette = floor(uS[3].w / 10.0 + 0.01);
    float glow = uS[3].w - 10.0 * palette;
    // the strokes that show: written (head above 0) and not yet faded out (head below 4.35)
    int shown = 0;
    for (int j = 0; j < 6; ++j)
    {
        float head = (j & 1) == 0 ? uS[j / 2].x : uS[j / 2].z;
        if (head > 0.0 && head < 4.35)
            shown += 1 << j;
    }
    // a loop of a turn per shown stroke rather than an if per slot: the rasteriser runs an if's body whatever its
    // condition
    vec3 colour = vec3(0.0);
    for (int left = shown; left != 0; )
    {
        int j = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : (left & 4) != 0 ? 2 : (left & 8) != 0 ? 3 : (left & 16) != 0 ? 4 : 5;
        left &= ~(1 << j);
        vec4 pair = uS[j / 2];
        vec2 slot = (j & 1) == 0 ? pair.xy : pair.zw;
        colour += calli_stroke(s, px, slot.x, slot.y, int(palette), glow);
    }
    return colour;
}
