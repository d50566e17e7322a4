// sin and cos of x from one range reduction: the reduction is most of the cost of each on a software rasteriser
vec2 seaSinCos(float x)
{
    float q = floor(x * 0.63661977 + 0.5);
    float r = ((x - q * 1.5703125) - q * 4.8375129699707031e-4) - q * 7.5497899548918821e-8;
    float z = r * r;
    float s = r + r * z * (-1.6666654611e-1 + z * (8.3321608736e-3 + z * -1.9515295891e-4));
    float c = 1.0 - 0.5 * z + z * z * (4.166664568298827e-2 + z * (-1.388731625493765e-3 + z * 2.443315711809948e-5));
    int n = int(q) & 3;
    vec2 sc = (n & 1) != 0 ? vec2(c, -s) : vec2(s, c);
    return n >= 2 ? -sc : sc;
}

void seaHeight(vec2 p, float lod, out float h, out vec2 g)
{
    h = 0.0;
    g = vec2(0.0);
    for (int i = 0; i < 16; ++i)
    {
        float k = uW[i].z;
        // trains shorter than a few pixels fade out instead of shimmering; they come longest first, so past the first
        // one gone every later one is gone too
        float l = VEK_TAU / k;
        if (l <= 2.0 * lod)
            break;
        float a = uW[i].w * smoothstep(2.0 * lod, 6.0 * lod, l);
        vec2 dir = uW[i].xy;
        float phase = k * dot(dir, p) - sqrt(9.81 * k) * uS.x + 2.39 * float(i);
        vec2 sc = seaSinCos(phase);
        float u = 0.5 + 0.5 * sc.x;
        h += 2.0 * a * u * u;
        g += 2.0 * a * u * sc.y * k * dir;
    }
    float x = (p.y - uS.y + 0.0015 * p.x * p.x) / 6.5;
    float e = exp(-x * x) * uS.z;
    h += e;
    g.y += e * (-2.0 * x / 6.5);
}
