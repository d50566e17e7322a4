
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

// uJ[7 i ..]: what the processor works out once a frame for jellyfish i (Bioluminescence.cpp)
BioBell bio_bell(vec2 s, int index, float asp)
{
    BioBell b;
    int j = 7 * index;
    b.fi = float(index);
    b.sz = uJ[j].z;
    b.lt = uJ[j].w;

    // it rises from below the frame to above it
    b.centre = vec2(uJ[j].x * asp + uJ[j + 1].x, uJ[j].y);
    b.q = s - b.centre;

    // the bell contracts and lengthens on the bass
    b.wd = uJ[j + 1].y;
    b.ht = uJ[j + 1].z;
    vec4 inverse = uJ[j + 6]; // 1 / sz, 1 / wd, 1 / ht, 1 / lt
    b.u = b.q * inverse.x;
    b.v = vec2(b.u.x * inverse.y, b.u.y * (b.u.y > 0.0 ? inverse.z : 5.0));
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
    int j = 7 * int(b.fi);
    return exp2(-lux_sq(b.v.y - uJ[j + 2].w) * (10.24 * 1.442695)) * uJ[j + 3].w;
}

// The distance to the bell's outline in pixels, how far the pixel is within it and how far within its upper part.
vec3 bio_edge(BioBell b)
{
    float d = b.f / max(length(vec2(dFdx(b.f), dFdy(b.f))), 0.000001);
    return vec3(d, 1.0 - smoothstep(-3.0, 0.0, d), smoothstep(-0.02, 0.06, b.u.y));
}

// lux_line of a distance x in pixels, for a line of width w: a = log2(e) / w^2, b = log2(e) / (5 w).
float bio_line(float x, float a, float b)
{
    return exp2(-x * x * a) + 0.22 * exp2(-abs(x) * b);
}

// The light every pixel gets from a jellyfish: the bell's fill and rim and the glow around it.
// d: the distance to the bell's outline in pixels; inside, top: how far the pixel is within it and within its upper
// part; run: the beat light's
vec3 bio_jelly(BioBell b, float invPx, float d, float inside, float top, float run)
{
    float glow = uS[2].z;
    vec3 col = b.col;
    vec3 col2 = b.col2;
    float rim = bio_line(d, 1.442695 / (1.1 * 1.1), 1.442695 / 5.5);
    float fill = inside * (0.025 + 0.55 * b.r * b.r * b.r) * (0.5 + 0.5 * top);
    vec3 o = col2 * 1.8 * fill + col * rim * (0.8 + 0.9 * run * top)
        + col * 0.12 * glow * exp2(-max(b.f, 0.0) * b.sz * (0.05 * 1.442695) * invPx) * (0.7 + 0.6 * L_BASS)
            * (1.0 - 0.6 * inside);
    return o * b.depth;
}

// cos and sin of 12.9 k, k = 0 .. 10
const vec2 bio_seedTurns[11] = vec2[11](vec2(1.0000000, 0.0000000), vec2(0.9448600, 0.3274744),
                                        vec2(0.7855210, 0.6188350), vec2(0.5395547, 0.8419505),
                                        vec2(0.2340864, 0.9722158), vec2(-0.0971969, 0.9952652),
                                        vec2(-0.4177614, 0.9085568), vec2(-0.6922552, 0.7216528),
                                        vec2(-0.8904071, 0.4551650), vec2(-0.9903650, 0.1384817),
                                        vec2(-0.9811055, -0.1934734));

// The tentacles trailing below the bell, for a pixel within their box (ty in 0..1, |q.x| < 1.9 sz).
vec3 bio_tentacles(BioBell b, float px, float invPx, float reachLog)
{
    float fi = b.fi;
    float sz = b.sz;
    float wd = b.wd;
    vec2 q = b.q;
    vec3 col = b.col;
    int j = 7 * int(fi);
    float ty = -q.y * uJ[j + 6].w; // -q.y / lt
    // only the threads whose light reaches the pixel: thread k runs at (k - 5) steps from the middle, swinging by
    // its amplitude; the tail of its line reaches across as far as its steepest slope widens it (see lux_scene).
    // The four arms (k < 4) are wider lines on slower waves than the other seven.
    float perStep = uJ[j + 6].x * uJ[j + 6].y / 0.17; // 1 / (0.17 sz wd)
    float swing = 0.312 * sz * (0.2 + 1.5 * ty);
    float steepArm = (6.5 * swing + 0.468 * sz) * uJ[j + 6].w, steep = (10.0 * swing + 0.468 * sz) * uJ[j + 6].w;
    float tail = uJ[j + 5].z + reachLog;
    float reachArm = swing + (6.5 * tail + 4.0) * px * sqrt(1.0 + steepArm * steepArm);
    float reach = swing + (4.0 * tail + 3.0) * px * sqrt(1.0 + steep * steep);
    float firstArm = ceil((q.x - reachArm) * perStep + 5.0), lastArm = floor((q.x + reachArm) * perStep + 5.0);
    float firstOther = ceil((q.x - reach) * perStep + 5.0), lastOther = floor((q.x + reach) * perStep + 5.0);
    int first = int(firstArm <= 3.0 ? max(firstArm, 0.0) : clamp(firstOther, 4.0, 11.0));
    int last = int(max(min(lastOther, 10.0), min(lastArm, 3.0)));
    float sum = 0.0;
    // the threads' phases step by one angle from each to the next: turned on rather than each taken anew
    float waveStep = 0.5 * ty + uS[3].x;
    float wavePhase = 5.0 * ty + uJ[j + 4].z + float(first) * waveStep;
    vec2 wave = vec2(cos(wavePhase), sin(wavePhase));
    mat2 waveTurn = mat2(cos(waveStep), sin(waveStep), -sin(waveStep), cos(waveStep));
    // the first thread's seed: the bell's (uJ[7 i + 4].xy, at 7.7 i) turned by 12.9 a thread
    vec2 firstTurn = bio_seedTurns[min(first, 10)];
    vec2 seed = mat2(firstTurn.x, firstTurn.y, -firstTurn.y, firstTurn.x) * uJ[j + 4].xy;
    const mat2 seedTurn = mat2(cos(12.9), sin(12.9), -sin(12.9), cos(12.9));
    for (int k = first; k <= last; ++k)
    {
        float fk = float(k);
        bool arm = k < 4;
        float ax = (fk / 10.0 - 0.5) * 1.7 * sz * wd;
        float hk = 0.5 + 0.5 * seed.y;
        float a0 = 0.26 * sz * (0.7 + 0.5 * hk);
        float amp = a0 * (0.2 + 1.5 * ty);
        float fq = 5.0 + 0.5 * fk;
        float threadX = ax + amp * wave.y;
        float slope = (amp * fq * wave.x + 1.5 * a0 * wave.y) * uJ[j + 6].w;
        float distance = (q.x - threadX) * inversesqrt(1.0 + slope * slope) * invPx;
        sum += bio_line(distance, arm ? 1.442695 / (1.3 * 1.3) : 1.442695 / (0.8 * 0.8),
                        arm ? 1.442695 / 6.5 : 1.442695 / 4.0)
            * (arm ? 0.6 : 0.4 + 0.3 * hk);
        wave = waveTurn * wave;
        seed = seedTurn * seed;
    }
    vec3 o = col * sum * 0.34 * pow(max(1.0 - ty, 0.0), 1.3) * smoothstep(0.0, 0.04, ty) * (1.0 + 0.5 * bio_run(b));
    return o * b.depth;
}

// cos and sin of i, i = 0 .. 5
const vec2 bio_bellTurns[6] = vec2[6](vec2(1.0000000, 0.0000000), vec2(0.5403023, 0.8414710),
                                      vec2(-0.4161468, 0.9092974), vec2(-0.9899925, 0.1411200),
                                      vec2(-0.6536436, -0.7568025), vec2(0.2836622, -0.9589243));

// What lights only inside the bell: its ribs, rings and organ.
vec3 bio_detail(BioBell b, float inside, float top, float run)
{
    float fi = b.fi;
    vec2 u = b.u;
    vec2 v = b.v;
    float r = b.r;

    vec3 col2 = b.col2;
    vec3 hot = mix(col2, vec3(1.0), 0.5);

    // 44 radial ribs and rings, faded where they would be finer than a pixel
    float ra = atan(v.x, v.y) * 44.0 / 6.28318;
    float wr = max(length(vec2(dFdx(ra), dFdy(ra))), 0.0001);
    float er = abs(fract(ra + 0.5) - 0.5) / wr;
    float ribs = exp2(-er * er * (1.442695 / 0.9)) * (1.0 - smoothstep(0.5, 1.2, wr)) * inside * top
        * smoothstep(0.12, 0.5, r) * (0.3 + 0.7 * r);
    float g = 6.0 * r;
    float wg = max(length(vec2(dFdx(g), dFdy(g))), 0.00001);
    float eg = abs(fract(g + 0.5) - 0.5) / wg;
    float rings = exp2(-eg * eg * (1.442695 / 1.1)) * (1.0 - smoothstep(0.3, 0.9, wg)) * inside * top
        * smoothstep(0.25, 0.45, r);
    vec3 o = hot * (ribs * (0.13 + 1.3 * run) + rings * (0.035 + 0.9 * run));

    vec2 oq = vec2(v.x, u.y * uJ[7 * int(fi) + 6].z - 0.38); // (u.x / wd, (u.y - 0.38 ht) / ht)
    // cos(5 atan(oq.y, oq.x) + i) from the direction's cosine and sine by the five-fold angle's polynomials
    float oLength = length(oq);
    vec2 cs = oq / max(oLength, 1e-30);
    float c2 = cs.x * cs.x, s2 = cs.y * cs.y;
    vec2 five = vec2(cs.x * ((16.0 * c2 - 20.0) * c2 + 5.0), cs.y * ((16.0 * s2 - 20.0) * s2 + 5.0));
    vec2 turn = bio_bellTurns[int(fi)];
    float orr = oLength / (0.24 * (1.0 + 0.18 * (five.x * turn.x - five.y * turn.y)));
    float organEdge = (orr - 1.0) / max(length(vec2(dFdx(orr), dFdy(orr))), 0.000001);
    float organ = 0.8 * exp2(-1.6 * 1.442695 * orr * orr)
        + 0.22 * bio_line(organEdge, 1.442695 / (0.9 * 0.9), 1.442695 / 4.5);
    o += hot * organ * inside * (0.55 + 0.6 * run + 0.4 * L_BASS);

    return o * b.depth;
}

// vek_hash22's first hash of the cell id, from which both its numbers come.
uint bio_cellHash(vec2 id)
{
    uvec2 q = uvec2(ivec2(id) + ivec2(32768));
    return vek_hashu((q.x * 0x9e3779b9u) ^ vek_hashu(q.y + 0x632be5abu));
}

// lux_glint's light in a cell known to hold a glint: g the position in cells, id the cell, h its hash;
// perCell = 1 / max(px cells, 0.000001).
float bio_glint(vec2 g, vec2 id, vec2 h, float perCell, float t)
{
    vec2 o = g - (id + 0.5 + (h - 0.5) * 0.6);
    float wave = 0.5 + 0.5 * sin(t * (1.5 + 3.0 * h.y) + 40.0 * h.x);
    float tw = wave * wave;
    tw = tw * tw * tw;
    // the products of exponentials as one exp2 of their sums
    vec2 ao = abs(o) * 1.442695;
    float core = exp2(-dot(o, o) * (1.442695 / 2.5) * perCell * perCell);
    float flare = exp2(-ao.x * perCell / 0.9 - 9.0 * ao.y) + exp2(-ao.y * perCell / 0.9 - 9.0 * ao.x);
    return tw * (2.0 * core + 0.5 * flare * tw);
}

// The lowest bell of a set of bells, one bit each.
int bio_lowest(int bells)
{
    return (bells & 1) != 0    ? 0
           : (bells & 2) != 0  ? 1
           : (bells & 4) != 0  ? 2
           : (bells & 8) != 0  ? 3
           : (bells & 16) != 0 ? 4
                               : 5;
}

vec3 lux_scene(vec2 s, float px)
{
    float count = uS[1].z;
    float plankton = uS[2].y;
    float asp = vek_tall() > 0.0 ? 1.0 : vek_aspect();
    float invPx = 1.0 / px;

    // The bell's light takes derivatives, so each 2 x 2 block of pixels runs it for the same bells: those whose
    // light reaches the block's centre with a margin. The four pixels work the centre out from the same numbers,
    // so they find the same bells to the last bit: a pixel that ran other bells would spoil its neighbours'
    // derivatives.
    vec2 block = vek_scenePos((floor(gl_FragCoord.xy * 0.5) * 2.0 + 1.0) * vek_Res.zw, 1.0);
    // a pixel's step of the scene (px in a wide frame), from the frame's size alone; the margin three of them
    float pixel = 2.0 * vek_Res.w / vek_portraitUnit(1.0);
    float margin = 3.0 * pixel;

    // A light is left out where it stays below 1e-4 after the output's gain: a third of the darkest sRGB step.
    // uJ[7 i + 5] holds the log of each light's most before the gain.
    float reachLog = log(max(uD1.w * vek_Misc.x * (1.0 + 0.55 * L_DROP), 1e-30) / 1e-4);
    // the glow's reach in f sz is 20 px times its log; the rim's in pixels 1.25 (5.5 log + 4), 1.25 for the
    // rounding of the derivatives
    float glowLog = 20.0 * reachLog, rimLog = 6.875 * reachLog + 5.0;

    int lit = 0;
    int near = 0;
    int trailing = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (float(i) >= count)
            break;
        int j = 7 * i;
        float sz = uJ[j].z, wd = uJ[j + 1].y;
        vec4 inverse = uJ[j + 6]; // 1 / sz, 1 / wd, 1 / ht, 1 / lt
        vec2 centre = vec2(uJ[j].x * asp + uJ[j + 1].x, uJ[j].y);

        // f over the block's pixels is at least r - 1.05 (the rim's ripple is 0.05), r at least the block centre's
        // less how fast r can change; the rim's distance f / |grad f| is at least that over the most |grad f|
        vec2 ub = (block - centre) * inverse.x;
        float slack = margin * inverse.x;
        bool low = ub.y < slack;
        float rb = length(vec2(ub.x * inverse.y, ub.y * (ub.y > 0.0 ? inverse.z : 5.0)));
        float rmin = rb - slack * max(inverse.y, low ? 5.0 : inverse.z);
        float far = (rmin - 1.05) * sz;
        float rm = max(rmin, 1e-3);
        float gradR = length(vec2((abs(ub.x) + slack) * inverse.y * inverse.y,
                                  (abs(ub.y) + slack) * (low ? 25.0 : inverse.z * inverse.z)));
        float ripple = low ? 0.25 + 0.85 * inverse.y : 0.0;
        float glowReach = px * (uJ[j + 5].x + glowLog);
        float rimReach = pixel * (uJ[j + 5].y + rimLog);
        if (far < max(glowReach, 0.0) || far * rm < rimReach * (gradR + ripple * rm))
            lit += 1 << i;

        // the tentacles' box
        vec2 q = s - centre;
        float ty = -q.y * inverse.w;
        if (ty > 0.0 && ty < 1.0 && abs(q.x) < 1.9 * sz)
            trailing += 1 << i;

        // the bells whose inside (f < 0, so r < 1.05) reaches the block
        if (rmin < 1.05)
            near += 1 << i;
    }
    // a loop of a turn per bell that shows rather than an if per bell: the rasteriser skips the turns after the first
    // that no pixel of a block needs, where it would run an if's body for every pixel
    vec3 colour = vec3(0.0);
    for (int left = lit; left != 0; )
    {
        int i = bio_lowest(left);
        left &= ~(1 << i);
        BioBell b = bio_bell(s, i, asp);
        vec3 e = bio_edge(b);
        colour += bio_jelly(b, invPx, e.x, e.y, e.z, bio_run(b));
    }
    // apart from the light's loop: the rasteriser runs a loop's first turn even where no pixel needs it, so a loop
    // inside that one would cost a detail per lit bell
    for (int left = near; left != 0; )
    {
        int i = bio_lowest(left);
        left &= ~(1 << i);
        BioBell b = bio_bell(s, i, asp);
        vec3 e = bio_edge(b);
        colour += bio_detail(b, e.y, e.z, bio_run(b));
    }
    for (int left = trailing; left != 0; )
    {
        int i = bio_lowest(left);
        left &= ~(1 << i);
        colour += bio_tentacles(bio_bell(s, i, asp), px, invPx, reachLog);
    }

    // two layers of plankton glints, each cell holding one or none: a turn per layer whose cell holds one
    vec2 dr = uJ[42].xy; // lux_orbit(L_CLOCK, 0.9, 1.0)
    vec2 g1 = (s + dr) * 11.0, g2 = (1.3 * s - 1.7 * dr + 3.1) * 17.0;
    vec2 id1 = floor(g1), id2 = floor(g2);
    uint u1 = bio_cellHash(id1), u2 = bio_cellHash(id2);
    float x1 = float(u1 >> 8u) * (1.0 / 16777216.0), x2 = float(u2 >> 8u) * (1.0 / 16777216.0);
    float perCell1 = 1.0 / max(px * 11.0, 0.000001), perCell2 = 1.0 / max(px * 17.0, 0.000001);
    float pl = 0.0;
    for (int left = (x1 > 0.05 ? 0 : 1) + (x2 > 0.04 ? 0 : 2); left != 0; )
    {
        bool one = (left & 1) != 0;
        left &= one ? 2 : 0;
        // one glint a turn, its layer's numbers chosen first: both sides of a choice of two glints would run
        vec2 h = vec2(one ? x1 : x2, vek_rand((one ? u1 : u2) + 0x68e31da4u));
        pl += (one ? 1.0 : 0.7)
            * bio_glint(one ? g1 : g2, one ? id1 : id2, h, one ? perCell1 : perCell2, (one ? 2.0 : 2.4) * L_CLOCK);
    }
    colour += uS[3].yzw * pl * plankton * (0.28 + 1.5 * L_TREBLE);
    return colour * (1.0 + 0.55 * L_DROP);
}
