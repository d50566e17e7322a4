// the strips of the thin lines end 3.5 sigmas out
#define RB_TAIL 3.5

float arCentre(float x, float ph) { return 0.08 * sin(0.9 * x + 0.35 * ph + 1.3) + 0.05 * sin(2.1 * x - 0.5 * ph); }

RibbonPt ribbonAt(int line, float u)
{
    float ph = uS[0].x;
    float s = (float(line) + 0.5) / rbLines();
    uint h = vek_hashu(uint(line) * 2654435761u + 17u);
    float r1 = float(h >> 8u) / 16777216.0;
    float r2 = vek_rand(h + 91u);
    float a = rbAspect();
    float x = mix(-1.06 * a, 1.06 * a, u);

    float spread = (1.9 + 0.9 * uS[1].z) * uS[0].y * (1.0 - 0.5 * uS[0].z);
    // the twist changes sign along x, so the band turns over
    float tw = 0.3 + 0.7 * cos(0.85 * x + 0.27 * ph + 0.4);
    float th = (s - 0.5) * spread * tw + 0.05 * (r1 - 0.5);
    float A = (0.30 + 0.14 * uS[0].w) * (1.0 - 0.25 * uS[0].z) * (0.8 + 0.2 * sin(0.6 * x + 0.4 * ph))
            * (1.0 + 0.03 * (r2 - 0.5));
    float p1 = 1.45 * x + ph + th;
    float p2 = 2.6 * x - 0.8 * ph + 1.7 * th + 0.6;
    float p3 = 4.1 * x + 1.3 * ph + 2.3 * th + 2.1;
    float y = arCentre(x, ph) + A * (sin(p1) + 0.32 * sin(p2) + 0.12 * sin(p3));
    float dy = A * (cos(p1) + 0.32 * 1.7 * cos(p2) + 0.12 * 2.3 * cos(p3));

    float run = rbOnsetRun(u, -0.08, 1.25, 0.07);
    y += 0.010 * vek_noise2(vec2(1.3 * x + 0.25 * ph, 4.0 * s + 0.07 * ph));
    y += 0.025 * run * sin(7.0 * x + 3.0 * s);

    // where the ribbon folds its lines pile up, so each one dims
    float band = abs(dy * tw) * spread;
    float dens = pow(clamp(band / 0.25, 0.05, 1.0), 0.9);
    float fibre = 0.35 + 0.65 * r2 * r2 + (r1 > 0.96 ? 2.5 : 0.0);
    float edge = 0.45 + 0.55 * sin(VEK_PI * s) + ((s < 0.012 || s > 0.988) ? 2.0 : 0.0);

    RibbonPt r;
    r.p = vec2(x, y);
    r.a = (0.30 + 0.70 * uS[1].x) * (1.0 + 1.8 * run) * dens * fibre * edge;
    r.c = rbWarm(1.05 * u - 0.18 * (s - 0.5) + 0.45 * (uS[1].y - 0.35));
    r.w = 1.0 + 0.6 * run;
    return r;
}
