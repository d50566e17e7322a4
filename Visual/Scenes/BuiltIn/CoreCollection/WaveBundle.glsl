// the strips of the thin lines end 3.5 sigmas out
#define RB_TAIL 3.5

float wbY(float x, float s, float spread, float ph, float amp, out float dyds)
{
    float t1 = 2.1 * x + ph;
    float t2 = 3.6 * x - 1.3 * ph + 0.7;
    float t3 = 6.0 * x + 1.9 * ph + 1.9;
    float t4 = 9.2 * x - 2.6 * ph + 0.3;
    float d1 = 2.2 * spread;
    float d2 = 3.0 * spread;
    float d3 = 4.1 * spread;
    float d4 = 5.3 * spread;
    float c = s - 0.5;
    float y = 0.30 * sin(t1 + c * d1) + 0.14 * sin(t2 + c * d2) + 0.065 * sin(t3 + c * d3) + 0.03 * sin(t4 + c * d4);
    dyds = amp * (0.30 * d1 * cos(t1 + c * d1) + 0.14 * d2 * cos(t2 + c * d2) + 0.065 * d3 * cos(t3 + c * d3)
                  + 0.03 * d4 * cos(t4 + c * d4));
    return amp * y;
}

RibbonPt ribbonAt(int line, float u)
{
    float ph = uS[0].x;
    float nGold = uS[1].w;
    float a = rbAspect();
    float x = mix(-a, a, u);
    // pinched at both ends; the point just past the end must not take a power of a negative number
    float env = pow(max(sin(VEK_PI * clamp(u, 0.0, 1.0)), 0.0), 1.15);
    float amp = (0.85 + 0.45 * uS[0].w) * (1.0 - 0.35 * uS[0].z) * uS[2].y;
    float spread = (uS[2].x + 0.6 * uS[1].z) * uS[0].y * (1.0 - 0.5 * uS[0].z);
    float dyds;
    RibbonPt r;

    if (float(line) >= nGold)
    {
        float s = (float(line) - nGold + 0.5) / 6.0;
        r.p = vec2(x, env * wbY(x, 0.3 + 0.4 * s, spread, ph, amp, dyds));
        r.a = uS[2].w * env * (0.4 + 0.6 * uS[1].x);
        r.c = rbWarm(0.0);
        r.w = 26.0;
        return r;
    }

    float s = (float(line) + 0.5) / nGold;
    uint h = vek_hashu(uint(line) * 2246822519u + 5u);
    float r1 = float(h >> 8u) / 16777216.0;
    float r2 = vek_rand(h + 77u);
    float y = env * wbY(x, s + 0.004 * (r1 - 0.5), spread, ph, amp, dyds);
    // impulses run from the middle to both ends
    float run = rbOnsetRun(abs(u - 0.5) * 2.0, 0.0, 1.6, 0.10);
    y += env * 0.006 * vek_noise2(vec2(2.0 * x - 0.3 * ph, 6.0 * s));
    y *= 1.0 + 0.06 * run;

    float band = abs(env * dyds);
    float dens = pow(clamp(band / 0.5, 0.04, 1.0), 0.9);
    float fibre = 0.35 + 0.65 * r2 * r2 + (r1 > 0.97 ? 2.0 : 0.0);
    float blue = r1 < 0.10 ? 0.75 : 0.0;
    r.p = vec2(x, y);
    r.a = (0.30 + 0.70 * uS[1].x) * (1.0 + uS[2].z * run) * dens * fibre * (0.25 + 0.75 * env);
    r.c = rbWarm(0.94 - 0.22 * r2 - 0.30 * run - blue + 0.30 * (uS[1].y - 0.4));
    r.w = 1.0 + 0.5 * run;
    return r;
}
