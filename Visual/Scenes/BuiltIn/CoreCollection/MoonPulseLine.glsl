
RibbonPt ribbonAt(int line, float u)
{
    float n = uS[1].z;
    float k = n > 1.0 ? float(line) / (n - 1.0) : 0.0;
    float a = rbAspect();
    float x = mix(-0.92 * a, 0.92 * a, u);
    // the line fades in and out at its ends
    float env = smoothstep(0.0, 0.12, u) * (1.0 - smoothstep(0.88, 1.0, u));
    // the first line shows the left channel, the last the right
    float w = mix(vek_waveAt(u, 0), vek_waveAt(u, 1), k);
    float amp = (0.16 + 0.10 * uS[0].w) * (1.0 - 0.4 * uS[0].z) * (1.0 - 0.10 * float(line));
    float off = (k - 0.5) * (0.010 + 0.05 * uS[1].y) * uS[0].y;
    float run = rbOnsetRun(u, -0.05, 1.4, 0.05);
    float y = -0.50 - 0.30 * vek_tall() + off + env * (amp * w * uS[0].y + 0.004 * sin(3.0 * x + uS[0].x));
    RibbonPt r;
    r.p = vec2(x, y);
    r.a = env * (0.35 + 0.65 * uS[1].x) * (line == 0 ? 1.0 : 0.45) * (1.0 + 2.0 * run) * (0.6 + 0.8 * abs(w));
    r.c = rbWarm(0.80 - 0.3 * abs(w) - 0.25 * run);
    r.w = (line == 0 ? 1.25 : 0.9) + 0.6 * run;
    return r;
}
