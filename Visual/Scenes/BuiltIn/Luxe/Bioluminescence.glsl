
// Bioluminescence: glowing jellyfish rising through black water among plankton glints.

// One jellyfish's shape at s: what its light is made of, and where it stands.
struct BioBell
{
    float fi;
    float sz;
    float lt;
    float wd;
    float ht;
    float depth;
    vec3 col;
    vec3 col2;
    vec2 centre;
    vec2 q;
    vec2 u;
    vec2 v;
    float r;
    float f;
};

// uJ[5 i ..]: what the processor works out once a frame for jellyfish i (Bioluminescence.cpp)
BioBell bio_bell(vec2 s, int index, float asp)
{
    BioBell b;
    int j = 5 * index;
    b.fi = float(index);
    b.sz = uJ[j].z;
    b.lt = uJ[j].w;

    // it rises from below the frame to above it
    b.centre = vec2(uJ[j].x * asp + uJ[j + 1].x, uJ[j].y);
    b.q = s - b.centre;

    // the bell contracts and lengthens on the bass
    b.wd = uJ[j + 1].y;
    b.ht = uJ[j + 1].z;
    b.u = b.q / b.sz;
    b.v = vec2(b.u.x / b.wd, b.u.y > 0.0 ? b.u.y / b.ht : b.u.y / 0.2);
    b.r = length(b.v);
    b.f = b.r - 1.0 + 0.05 * clamp(-5.0 * b.u.y, 0.0, 1.0) * sin(17.0 * b.v.x + uJ[j + 4].w);
    // smaller jellyfish are dimmer
    b.depth = uJ[j + 1].w;
    b.col = uJ[j + 2].xyz;
    b.col2 = uJ[j + 3].xyz;
    return b;
}

// The beat light running down the bell.
float bio_run(BioBell b)
{
    // its strength is 0 when no light runs
    int j = 5 * int(b.fi);
    return exp(-lux_sq(3.2 * (b.v.y - uJ[j + 2].w))) * uJ[j + 3].w;
}

// The light every pixel gets from a jellyfish: the bell's fill and rim and the glow around it.
vec3 bio_jelly(BioBell b, float px)
{
    float glow = uS[2].z;
    float d = lux_isoDist(b.f, 0.0, px);
    vec3 col = b.col;
    vec3 col2 = b.col2;
    float rim = lux_line(d, px, 1.1);
    float inside = 1.0 - smoothstep(-3.0 * px, 0.0, d);
    float top = smoothstep(-0.02, 0.06, b.u.y);
    float fill = inside * (0.025 + 0.55 * b.r * b.r * b.r) * (0.5 + 0.5 * top);
    float run = bio_run(b);
    vec3 o = col2 * 1.8 * fill + col * rim * (0.8 + 0.9 * run * top)
        + col * 0.12 * glow * exp(-max(b.f, 0.0) * b.sz * 0.8 / px / 16.0) * (0.7 + 0.6 * L_BASS) * (1.0 - 0.6 * inside);
    return o * b.depth;
}

// The tentacles trailing below the bell.
vec3 bio_tentacles(BioBell b, float px)
{
    float fi = b.fi;
    float sz = b.sz;
    float wd = b.wd;
    float lt = b.lt;
    vec2 q = b.q;
    vec3 col = b.col;
    vec3 o = vec3(0.0);
    // a loop of no turns outside the tentacles' box rather than an if: the rasteriser skips the turns no pixel of a
    // block needs
    float ty = -q.y / lt;
    int threads = ty > 0.0 && ty < 1.0 && abs(q.x) < 1.9 * sz ? 11 : 0;
    float sum = 0.0;
    // the threads' phases step by one angle from each to the next: turned on rather than each taken anew
    int j = 5 * int(fi);
    float wavePhase = 5.0 * ty + uJ[j + 4].z;
    vec2 wave = vec2(cos(wavePhase), sin(wavePhase));
    float waveStep = 0.5 * ty + uS[3].x;
    mat2 waveTurn = mat2(cos(waveStep), sin(waveStep), -sin(waveStep), cos(waveStep));
    vec2 seed = uJ[j + 4].xy;
    const mat2 seedTurn = mat2(cos(12.9), sin(12.9), -sin(12.9), cos(12.9));
    for (int k = 0; k < threads; ++k)
    {
        float fk = float(k);
        bool arm = k < 4;
        float ax = (fk / 10.0 - 0.5) * 1.7 * sz * wd;
        float hk = 0.5 + 0.5 * seed.y;
        float a0 = 0.26 * sz * (0.7 + 0.5 * hk);
        float amp = a0 * (0.2 + 1.5 * ty);
        float fq = 5.0 + 0.5 * fk;
        float threadX = ax + amp * wave.y;
        float slope = (amp * fq * wave.x + 1.5 * a0 * wave.y) / lt;
        float distance = (q.x - threadX) * inversesqrt(1.0 + slope * slope);
        sum += lux_line(distance, px, arm ? 1.3 : 0.8) * (arm ? 0.6 : 0.4 + 0.3 * hk);
        wave = waveTurn * wave;
        seed = seedTurn * seed;
    }
    if (threads > 0)
        o += col * sum * 0.34 * pow(max(1.0 - ty, 0.0), 1.3) * smoothstep(0.0, 0.04, ty) * (1.0 + 0.5 * bio_run(b));
    return o * b.depth;
}

// What lights only inside the bell: its ribs, rings and organ.
vec3 bio_detail(BioBell b, float px)
{
    float fi = b.fi;
    float sz = b.sz;
    float wd = b.wd;
    float ht = b.ht;
    float lt = b.lt;
    vec2 q = b.q;
    vec2 u = b.u;
    vec2 v = b.v;
    float r = b.r;

    float d = lux_isoDist(b.f, 0.0, px);
    vec3 col = b.col;
    vec3 col2 = b.col2;
    vec3 hot = mix(col2, vec3(1.0), 0.5);
    float inside = 1.0 - smoothstep(-3.0 * px, 0.0, d);
    float top = smoothstep(-0.02, 0.06, u.y);
    float run = bio_run(b);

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
    vec3 o = hot * (ribs * (0.13 + 1.3 * run) + rings * (0.035 + 0.9 * run));

    vec2 oq = vec2(u.x / wd, (u.y - 0.38 * ht) / ht);
    float orr = length(oq) / (0.24 * (1.0 + 0.18 * cos(5.0 * atan(oq.y, oq.x) + fi)));
    float organ = 0.8 * exp(-1.6 * orr * orr) + 0.22 * lux_line(lux_isoDist(orr, 1.0, px), px, 0.9);
    o += hot * organ * inside * (0.55 + 0.6 * run + 0.4 * L_BASS);

    return o * b.depth;
}

vec3 lux_scene(vec2 s, float px)
{
    float count = uS[1].z;
    float plankton = uS[2].y;
    float asp = vek_tall() > 0.0 ? 1.0 : vek_aspect();

    // The inside detail takes derivatives, so each 2 x 2 block of pixels runs it for the same bells: those near the
    // block's centre, which its four pixels find alike.
    vec2 parity = fract(gl_FragCoord.xy * 0.5) * 2.0 - 1.0;
    vec2 stepX = dFdx(s), stepY = dFdy(s);
    vec2 block = s - 0.5 * parity.x * stepX - 0.5 * parity.y * stepY;
    float margin = 3.0 * max(length(stepX), length(stepY));

    vec3 colour = vec3(0.0);
    int near = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (float(i) >= count)
            break;
        BioBell b = bio_bell(s, i, asp);
        colour += bio_jelly(b, px);
        colour += bio_tentacles(b, px);
        // the bells whose inside (f < 0, within r < 1.05) comes within the margin of the block
        vec2 qb = block - b.centre;
        if (abs(qb.x) < 1.05 * b.sz * b.wd + margin && qb.y > -0.21 * b.sz - margin
            && qb.y < 1.05 * b.ht * b.sz + margin)
            near += 1 << i;
    }
    // a loop of a turn per near bell rather than an if per bell: the rasteriser skips the turns no pixel of a
    // block needs, where it would run an if's body for every pixel
    for (int left = near; left != 0; )
    {
        int i = (left & 1) != 0 ? 0 : (left & 2) != 0 ? 1 : (left & 4) != 0 ? 2 : (left & 8) != 0 ? 3 : (left & 16) != 0 ? 4 : 5;
        left &= ~(1 << i);
        colour += bio_detail(bio_bell(s, i, asp), px);
    }

    vec2 dr = lux_orbit(L_CLOCK, 0.9, 1.0);
    float pl = lux_glint(s + dr, 11.0, 2.0 * L_CLOCK, px, 0.05)
        + 0.7 * lux_glint(1.3 * s - 1.7 * dr + 3.1, 17.0, 2.4 * L_CLOCK, px, 0.04);
    colour += uS[3].yzw * pl * plankton * (0.28 + 1.5 * L_TREBLE);
    return colour * (1.0 + 0.55 * L_DROP);
}
