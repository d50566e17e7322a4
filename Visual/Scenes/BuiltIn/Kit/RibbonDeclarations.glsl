
struct RibbonPt
{
    vec2 p;
    float a;
    float c;
    float w;
};

// a turned scene is drawn as the landscape picture of aspect 1 / aspect, turned on its side
float rbAspect()
{
#ifdef RB_TURN
    if (vek_Res.x < vek_Res.y)
        return 1.0 / vek_aspect();
#endif
    return vek_Res.x * vek_Res.w;
}

float rbLines() { return uRibbon.y; }

float rbWarm(float w)
{
    w = clamp(w, 0.0, 1.0);
    return mix(1.0 - w, w, uS[6].x);
}

float rbOnsetRun(float u, float from, float speed, float width)
{
    float sum = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        float age = vek_OnsetAge[k];
        float x = (u - from - age * speed) / width;
        sum += exp(-age / 0.6) * exp(-x * x);
    }
    return sum;
}
