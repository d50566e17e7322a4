void seaHeight(vec2 p, float lod, out float h, out vec2 g)
{
    h = 0.0;
    g = vec2(0.0);
    for (int i = 0; i < 16; ++i)
    {
        float k = uW[i].z;
        // trains shorter than a few pixels fade out instead of shimmering
        float a = uW[i].w * smoothstep(2.0 * lod, 6.0 * lod, VEK_TAU / k);
        if (a <= 0.0)
            continue;
        vec2 dir = uW[i].xy;
        float phase = k * dot(dir, p) - sqrt(9.81 * k) * uS.x + 2.39 * float(i);
        float u = 0.5 + 0.5 * sin(phase);
        h += 2.0 * a * u * u;
        g += 2.0 * a * u * cos(phase) * k * dir;
    }
    float x = (p.y - uS.y + 0.0015 * p.x * p.x) / 6.5;
    float e = exp(-x * x) * uS.z;
    h += e;
    g.y += e * (-2.0 * x / 6.5);
}
