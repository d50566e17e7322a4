
uniform sampler2D uWave;

RibbonPt ribbonAt(int line, float u)
{
    float asp = rbAspect();
    float uc = clamp(u, 0.0, 1.0);
    float x = mix(-0.96 * asp, 0.96 * asp, uc);
    float tx = (0.5 + 255.0 * uc) / 256.0;
    float l = texture(uWave, vec2(tx, 0.25)).r;
    float rr = texture(uWave, vec2(tx, 0.75)).r;
    float env = smoothstep(0.0, 0.06, uc) * (1.0 - smoothstep(0.94, 1.0, uc));
    float w = line == 0 ? 0.5 * (l + rr) : (line == 1 ? l : rr);
    float sep = 0.03 + 0.12 * uS[0].y;
    float part = line == 0 ? 0.0 : (line == 1 ? sep : -sep);
    float run = rbOnsetRun(uc, -0.05, 1.2, 0.06);
    RibbonPt r;
    r.p = vec2(x, env * (w * uS[0].z * 0.55 + part * 0.5));
    r.a = (0.25 + 0.20 * env) * (0.45 + 0.55 * uS[0].x) * (line == 0 ? 1.0 : 0.35) * (1.0 + 0.8 * run);
    // the middle line is warm where it is quiet and cools where it swings far or a pulse passes
    r.c = line == 0 ? rbWarm(0.85 - 0.35 * min(abs(w * uS[0].z), 1.0) - 0.2 * run) : rbWarm(0.15);
    r.w = line == 0 ? 1.3 : 1.0;
    return r;
}
