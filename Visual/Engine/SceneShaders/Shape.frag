in float vShape;
in float vSpin;
in vec2 vPos;
in float vSeed;
float vek_ndot(vec2 a, vec2 b) { return a.x * b.x - a.y * b.y; }
float vek_segment(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    return length(pa - ba * clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0));
}
float vek_uneven(vec2 p, float r1, float r2, float h) {
    p.x = abs(p.x);
    float b = (r1 - r2) / h;
    float a = sqrt(1.0 - b * b);
    float k = dot(p, vec2(-b, a));
    if (k < 0.0) return length(p) - r1;
    if (k > a * h) return length(p - vec2(0.0, h)) - r2;
    return dot(p, vec2(a, b)) - r1;
}
float vek_unevenAB(vec2 p, vec2 pa, vec2 pb, float ra, float rb) {
    vec2 d = pb - pa;
    float h = length(d);
    vec2 u = d / h;
    vec2 q = p - pa;
    return vek_uneven(vec2(dot(q, vec2(u.y, -u.x)), dot(q, u)), ra, rb, h);
}
float vek_rhombus(vec2 p, vec2 b) {
    p = abs(p);
    float h = clamp(vek_ndot(b - 2.0 * p, b) / dot(b, b), -1.0, 1.0);
    float d = length(p - 0.5 * b * vec2(1.0 - h, 1.0 + h));
    return d * sign(p.x * b.y + p.y * b.x - b.x * b.y);
}
float vek_star5(vec2 p) {
    const vec2 k1 = vec2(0.809016994, -0.587785252);
    const vec2 k2 = vec2(-0.809016994, -0.587785252);
    p.x = abs(p.x);
    p -= 2.0 * max(dot(k1, p), 0.0) * k1;
    p -= 2.0 * max(dot(k2, p), 0.0) * k2;
    p.x = abs(p.x);
    p.y -= 0.9;
    vec2 ba = 0.46 * vec2(0.587785, 0.809017) - vec2(0.0, 1.0);
    float h = clamp(dot(p, ba) / dot(ba, ba), 0.0, 0.9);
    return length(p - ba * h) * sign(p.y * ba.x - p.x * ba.y) - 0.015;
}
float vek_hexagon(vec2 p, float r) {
    const vec3 k = vec3(-0.866025404, 0.5, 0.577350269);
    p = abs(p);
    p -= 2.0 * min(dot(k.xy, p), 0.0) * k.xy;
    p -= vec2(clamp(p.x, -k.z * r, k.z * r), r);
    return length(p) * sign(p.y);
}
float vek_snowflake(vec2 p) {
    const float sector = 1.047197551;
    float a = atan(p.y, p.x);
    a = abs(mod(a + 0.5 * sector, sector) - 0.5 * sector);
    vec2 q = length(p) * vec2(cos(a), sin(a));
    const vec2 dir = vec2(0.8660254, 0.5);
    float d = vek_segment(q, vec2(0.0), vec2(0.86, 0.0));
    d = min(d, vek_segment(q, vec2(0.40, 0.0), vec2(0.40, 0.0) + 0.30 * dir));
    d = min(d, vek_segment(q, vec2(0.64, 0.0), vec2(0.64, 0.0) + 0.18 * dir));
    d -= 0.052;
    float hex = max(vek_hexagon(p, 0.2), -(length(p) - 0.14));
    return min(d, hex);
}
float vek_figure(int k, vec2 q, out float shade) {
    shade = 1.0;
    if (k == 1) return max(vek_uneven(q - vec2(0.0, -0.86), 0.09, 0.54, 1.14),
                           -vek_rhombus(q - vec2(0.0, 0.86), vec2(0.13, 0.2)));
    if (k == 2) return min(vek_unevenAB(q, vec2(0.0, -0.86), vec2(-0.42, 0.32), 0.03, 0.48),
                           vek_unevenAB(q, vec2(0.0, -0.86), vec2(0.42, 0.32), 0.03, 0.48));
    if (k == 3) return vek_star5(q + vec2(0.0, 0.08));
    if (k == 4) return vek_snowflake(q);
    if (k == 5) return vek_uneven(q - vec2(0.0, -0.4), 0.5, 0.03, 1.3);
    if (k == 6) {
        shade = 1.0 - 0.4 * (1.0 - smoothstep(0.0, 0.05, abs(q.x)));
        return max(length(q - vec2(0.64, 0.0)) - 1.12, length(q + vec2(0.64, 0.0)) - 1.12);
    }
    if (k == 7) return abs(length(q) - 0.72) - 0.16;
    return min(min(vek_rhombus(q, vec2(0.13, 0.95)), vek_rhombus(q, vec2(0.95, 0.13))), length(q) - 0.2);
}
const float vek_stoneTau = 6.28318531;
float vek_octagon(vec2 p, float r) {
    const vec3 k = vec3(-0.9238795325, 0.3826834323, 0.4142135623);
    p = abs(p);
    p -= 2.0 * min(dot(vec2(k.x, k.y), p), 0.0) * vec2(k.x, k.y);
    p -= 2.0 * min(dot(vec2(-k.x, k.y), p), 0.0) * vec2(-k.x, k.y);
    p -= vec2(clamp(p.x, -k.z * r, k.z * r), r);
    return length(p) * sign(p.y);
}
float vek_box(vec2 p, vec2 b) { vec2 d = abs(p) - b; return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0); }
float vek_chamfer(vec2 p, vec2 b, float c) { return max(vek_box(p, b), (abs(p.x) + abs(p.y) - (b.x + b.y - c)) * 0.7071068); }
vec3 vek_gemCut(vec2 q) {
    float ax = abs(q.x);
    float crown = max(q.y - 0.55, dot(vec2(ax - 1.0, q.y - 0.1), normalize(vec2(0.45, 0.45))));
    float pav = dot(vec2(ax, q.y + 0.9), normalize(vec2(1.0, -1.0)));
    float d = q.y > 0.1 ? max(crown, -(q.y - 0.1)) : max(pav, q.y - 0.1);
    d = max(d, ax - 1.0);
    float id; float e;
    if (q.y > 0.1) {
        float band = ax < 0.55 * 0.5 ? 0.0 : (ax < 0.55 ? 1.0 : 2.0);
        id = band + (q.x < 0.0 ? 3.0 : 0.0);
        e = min(abs(ax - 0.275), abs(ax - 0.55));
        e = min(e, abs(q.y - 0.1));
    } else {
        float t = ax / max(q.y + 0.9, 0.001);
        float band = floor(clamp(t, 0.0, 0.999) * 3.0);
        id = 6.0 + band + (q.x < 0.0 ? 3.0 : 0.0);
        e = abs(fract(t * 3.0) - 0.5) < 0.5 ? min(fract(t * 3.0), 1.0 - fract(t * 3.0)) * (q.y + 0.9) / 3.0 : 1.0;
        e = min(e, abs(q.y - 0.1));
    }
    return vec3(d, id, e);
}
vec3 vek_emeraldCut(vec2 q) {
    vec2 b = vec2(0.62, 0.95);
    float d = vek_chamfer(q, b, 0.3);
    float ring = 0.0; float e = 1.0;
    for (int i = 1; i <= 3; ++i) {
        float s = 1.0 - 0.2 * float(i);
        float di = vek_chamfer(q, b * s, 0.3 * s);
        e = min(e, abs(di));
        if (di < 0.0) ring = float(i);
    }
    float side = abs(q.x) * b.y > abs(q.y) * b.x ? (q.x > 0.0 ? 0.0 : 1.0) : (q.y > 0.0 ? 2.0 : 3.0);
    return vec3(d, ring * 4.0 + side, e);
}
vec3 vek_princessCut(vec2 q) {
    float d = vek_box(q, vec2(0.8));
    float ring = 0.0;
    float e = min(abs(abs(q.x) - abs(q.y)) * 0.7071068, 1.0);
    for (int i = 1; i <= 2; ++i) {
        float di = vek_box(q, vec2(0.8 - 0.25 * float(i)));
        e = min(e, abs(di));
        if (di < 0.0) ring = float(i);
    }
    float tri = abs(q.x) > abs(q.y) ? (q.x > 0.0 ? 0.0 : 1.0) : (q.y > 0.0 ? 2.0 : 3.0);
    return vec3(d, ring * 4.0 + tri, e);
}
vec3 vek_brilliantCut(vec2 q, out vec3 n) {
    float r = length(q);
    float d = r - 0.95;
    float az = atan(q.y, q.x);
    float sec = vek_stoneTau / 8.0;
    float k = floor(az / sec + 0.5);
    float t = az - k * sec;
    float tab = vek_octagon(q, 0.5);
    float e;
    float id;
    if (tab < 0.0) { n = vec3(0.0, 0.0, 1.0); id = 0.0; e = -tab; }
    else {
        float u = abs(t) / (0.5 * sec);
        float starEdge = 0.5 / cos(abs(t)) + 0.2 * (1.0 - u);
        float kiteEdge = 0.78 + 0.17 * u;
        float tilt; float nAz;
        if (r < starEdge && u > 0.0) { tilt = 0.40; nAz = k * sec; id = 1.0 + mod(k, 8.0); e = min(abs(r - starEdge), tab); }
        else if (r < kiteEdge) { tilt = 0.60; nAz = (k + (t > 0.0 ? 0.5 : -0.5)) * sec; id = 9.0 + mod(2.0 * k + (t > 0.0 ? 1.0 : 0.0), 16.0) * 0.5; e = min(abs(r - kiteEdge), abs(r - starEdge)); }
        else { tilt = 0.73; nAz = (k + (t > 0.0 ? 0.25 : -0.25)) * sec; id = 17.0 + mod(2.0 * k + (t > 0.0 ? 1.0 : 0.0), 16.0); e = abs(r - kiteEdge); }
        e = min(e, abs(t) * r);
        n = vec3(sin(tilt) * cos(nAz), sin(tilt) * sin(nAz), cos(tilt));
    }
    return vec3(d, id, e);
}
vec3 vek_rainbow(float h) { return clamp(abs(mod(h * 6.0 + vec3(0.0, 4.0, 2.0), 6.0) - 3.0) - 1.0, 0.0, 1.0); }
vec3 vek_studio(vec3 dir, float phase, out float lamp) {
    vec3 c = dir.z > 0.0 ? vec3(0.85) * smoothstep(0.0, 0.25, dir.z) : vec3(0.0);
    c *= 1.0 - smoothstep(0.90, 0.95, dir.z) * 0.94;
    lamp = 0.0;
    for (int i = 0; i < 5; ++i) {
        float a = phase * 0.5 + float(i) * vek_stoneTau / 5.0;
        vec3 l = normalize(vec3(cos(a), sin(a), 0.8));
        lamp += pow(max(dot(dir, l), 0.0), 900.0);
    }
    return c + vec3(8.0 * lamp);
}
float vek_flare(vec2 q, float strength) {
    vec2 a = abs(q);
    return strength * (exp(-a.y * 40.0) * exp(-a.x * 2.5) + exp(-a.x * 40.0) * exp(-a.y * 2.5));
}
vec4 vek_hull[73];
void vek_hullPlane(int i, float tiltDeg, float azDeg, float dist) {
    float t = radians(tiltDeg), a = radians(azDeg);
    vek_hull[i] = vec4(sin(t) * cos(a), sin(t) * sin(a), cos(t), dist);
}
void vek_buildHull() {
    vek_hullPlane(0, 0.0, 0.0, 0.3268);
    for (int k = 0; k < 8; ++k) {
        vek_hullPlane(1 + k, 34.5, float(k) * 45.0, 0.553744);
        vek_hullPlane(9 + k, 21.7, 22.5 + float(k) * 45.0, 0.475175);
        vek_hullPlane(49 + k, 180.0 - 40.75, float(k) * 45.0, 0.634515);
    }
    for (int k = 0; k < 16; ++k) {
        vek_hullPlane(17 + k, 41.0, 11.25 + float(k) * 22.5, 0.637596);
        vek_hullPlane(33 + k, 90.0, float(k) * 22.5, 0.95);
        vek_hullPlane(57 + k, 180.0 - 42.0, 11.25 + float(k) * 22.5, 0.649794);
    }
}
float vek_fresnel(float c) { return 0.172 + (1.0 - 0.172) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
float vek_hullExit(vec3 o, vec3 d, out vec3 n) {
    float best = 1e9; n = vec3(0.0, 0.0, 1.0);
    for (int i = 0; i < 73; ++i) {
        float dn = dot(vek_hull[i].xyz, d);
        if (dn > 1e-5) {
            float t = (vek_hull[i].w - dot(vek_hull[i].xyz, o)) / dn;
            if (t < best) { best = t; n = vek_hull[i].xyz; }
        }
    }
    return best;
}
float vek_traceChannel(vec3 o, vec3 d, vec3 nIn, float ior, int attempts, float phase, int ch, inout float flare) {
    float lamp;
    float c = -dot(d, nIn);
    float f = vek_fresnel(c);
    float light = f * vek_studio(reflect(d, nIn), phase, lamp)[ch];
    flare = max(flare, lamp * f);
    vec3 r = refract(d, nIn, 1.0 / ior);
    float through = 1.0 - f;
    vec3 p = o;
    for (int i = 0; i < 4; ++i) {
        if (i >= attempts) break;
        vec3 n;
        float t = vek_hullExit(p + r * 1e-4, r, n);
        p += r * t;
        vec3 out_ = refract(r, -n, ior);
        if (dot(out_, out_) < 1e-6) { r = reflect(r, -n); continue; }
        float fo = vek_fresnel(dot(out_, n));
        light += through * (1.0 - fo) * vek_studio(out_, phase, lamp)[ch];
        if (i == 0 || dot(out_, vec3(0.0, 0.0, 1.0)) > 0.95) flare = max(flare, lamp * (1.0 - fo) * through);
        return light;
    }
    return light + through * 0.5 * vek_studio(r, phase, lamp)[ch];
}
vec3 vek_traceBrilliant(vec2 q, float spin, float seed, float phase, float widthPx, out float hit, out float flare) {
    vek_buildHull();
    float axisA = vek_stoneTau * seed;
    float tilt = 0.55 * sin(spin * 0.5 + vek_stoneTau * seed);
    vec3 axis = vec3(cos(axisA), sin(axisA), 0.0);
    float ct = cos(tilt), st = sin(tilt);
    vec3 o = vec3(q, 3.0), d = vec3(0.0, 0.0, -1.0);
    o = o * ct + cross(axis, o) * st + axis * dot(axis, o) * (1.0 - ct);
    d = d * ct + cross(axis, d) * st + axis * dot(axis, d) * (1.0 - ct);
    float tIn = -1e9, tOut = 1e9; vec3 nIn = vec3(0.0, 0.0, 1.0);
    for (int i = 0; i < 73; ++i) {
        float dn = dot(vek_hull[i].xyz, d);
        float t = (vek_hull[i].w - dot(vek_hull[i].xyz, o)) / (abs(dn) < 1e-6 ? 1e-6 : dn);
        if (dn < 0.0) { if (t > tIn) { tIn = t; nIn = vek_hull[i].xyz; } }
        else tOut = min(tOut, t);
    }
    flare = 0.0;
    hit = tIn < tOut ? 1.0 : 0.0;
    if (hit < 0.5) return vec3(0.0);
    vec3 p = o + d * tIn;
    int attempts = uS.w < 30.0 && widthPx >= 60.0 ? 4 : 3;
    bool fire = uS.w < 30.0 && widthPx >= 40.0;
    vec3 c;
    if (fire) {
        c.r = vek_traceChannel(p, d, nIn, 2.407, attempts, phase, 0, flare);
        c.g = vek_traceChannel(p, d, nIn, 2.424, attempts, phase, 1, flare);
        c.b = vek_traceChannel(p, d, nIn, 2.452, attempts, phase, 2, flare);
    } else {
        c = vec3(vek_traceChannel(p, d, nIn, 2.424, attempts, phase, 1, flare));
    }
    return c;
}
void main() {
    int k = int(vShape + 0.5);
    float a;
    vec3 colour;
    if (k <= 0) {
        a = vek_spriteAlpha();
        colour = vCol.rgb * a;
    } else if (k <= 8) {
        float shade;
        float d = vek_figure(k, vQ, shade);
        float w = max(fwidth(d), 0.0001);
        a = clamp(0.5 - d / (1.5 * w), 0.0, 1.0);
        if (uP.y < 0.5)
            a += (1.0 - a) * 0.35 * exp(-9.0 * max(d, 0.0)) * smoothstep(vLen, vLen - 0.3, max(abs(vQ.x), abs(vQ.y)));
        colour = vCol.rgb * a * shade;
    } else {
        int s = k == 13 ? 9 + int(floor(vSeed * 3.999)) : k;
        float phase = dot(vPos, vec2(4.3, 3.1)) + 2.0 * vSpin + vek_stoneTau * vSeed;
        float widthPx = 1.9 / max(fwidth(vQ.x), 1e-6);
        vec3 cut;
        vec3 n = vec3(0.0, 0.0, 1.0);
        if (s == 9) cut = vek_gemCut(vQ);
        else if (s == 10) cut = vek_brilliantCut(vQ, n);
        else if (s == 11) cut = vek_emeraldCut(vQ);
        else cut = vek_princessCut(vQ);
        float w = max(fwidth(cut.x), 0.0001);
        a = clamp(0.5 - cut.x / (1.5 * w), 0.0, 1.0);
        float edge = mix(0.55, 1.0, smoothstep(0.0, 0.035, cut.z));
        vec3 white = mix(vCol.rgb, vec3(1.0), 0.5);
        if (s == 10 && uS.w > 0.0 && widthPx >= uS.w) {
            float hit, flare;
            vec3 traced = vek_traceBrilliant(vQ, vSpin, vSeed, phase, widthPx, hit, flare);
            colour = (traced * vCol.rgb + white * vek_flare(vQ, min(flare, 4.0) * 0.3)) * a;
        } else if (s == 10) {
            float lamp;
            vec3 env = vek_studio(reflect(vec3(0.0, 0.0, -1.0), n), phase, lamp);
            float ring = length(vQ) < 0.5 ? 0.0 : 1.0;
            float sector = floor(mod(atan(vQ.y, vQ.x) / vek_stoneTau * 16.0 + 16.0, 16.0));
            float pav = 0.5 + 0.5 * sin(phase * 1.3 + sector * 2.39996 + ring * 1.7);
            vec3 c = vCol.rgb * (0.25 * env.g + 0.6 * pav * pav);
            float facetRand = fract(sin(cut.y * 91.7 + vSeed * 47.3) * 43758.5453);
            float b = 0.5 + 0.5 * sin(phase + cut.y * 2.39996);
            if (facetRand > 0.92) c += vek_rainbow(fract(cut.y * 0.13 + phase * 0.05)) * 1.6 * b * b;
            c += white * min(lamp, 4.0);
            c *= edge;
            colour = (c + white * vek_flare(vQ, min(lamp, 2.0) * 0.25)) * a;
        } else {
            float b = 0.5 + 0.5 * sin(phase + cut.y * 2.39996);
            float shade = 0.22 + 0.95 * b * b * b;
            float glint = 1.8 * pow(b, 14.0);
            vec3 fireTerm = vek_rainbow(fract(cut.y * 0.17 + phase * 0.04)) * 0.35 * pow(b, 8.0);
            vec3 c = (vCol.rgb * shade + white * glint + fireTerm) * edge;
            float peak = pow(max(sin(1.31 * phase + 17.0 * vSeed), 0.0), 30.0);
            colour = (c + white * vek_flare(vQ, peak * 0.6)) * a;
        }
    }
    vek_FragColor = vec4(vek_spriteRule(colour * vCol.a * uS.x), a * vCol.a);
}
