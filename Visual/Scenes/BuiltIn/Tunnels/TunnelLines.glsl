
// thin lines on every whole number of x, fading to their mean brightness where cells shrink under a few pixels;
// fw the cells per pixel, w the Gaussian half width in pixels
float tun_lines(float x, float fw, float w)
{
    fw = max(fw, 1e-6);
    float d = abs(fract(x + 0.5) - 0.5) / fw;
    float line = exp(-0.5 * d * d / (w * w));
    float mean = min(2.5066 * w * fw, 1.0);
    return mix(line, mean, smoothstep(0.05, 0.22, fw * w));
}

// a soft glow round every whole number of x
float tun_halo(float x, float fw, float k)
{
    float d = abs(fract(x + 0.5) - 0.5);
    float mean = 2.0 * (1.0 - exp(-0.5 * k)) / k;
    return mix(exp(-k * d), mean, smoothstep(0.10, 0.45, fw));
}

// the screen derivative of an angle from atan, without the spike at its seam
float tun_fwAngle(float a)
{
    float b = a < 0.0 ? a + VEK_TAU : a;
    return min(fwidth(a), fwidth(b));
}

// gradient noise on a lattice of period per cells on each axis, about -1..1
float tun_pnoise2(vec2 p, vec2 per)
{
    vec2 i = floor(p);
    vec2 f = p - i;
    vec2 u = f * f * f * (f * (6.0 * f - 15.0) + 10.0);
    vec2 g00 = vek_hash22(mod(i, per)) * 2.0 - 1.0;
    vec2 g10 = vek_hash22(mod(i + vec2(1.0, 0.0), per)) * 2.0 - 1.0;
    vec2 g01 = vek_hash22(mod(i + vec2(0.0, 1.0), per)) * 2.0 - 1.0;
    vec2 g11 = vek_hash22(mod(i + vec2(1.0, 1.0), per)) * 2.0 - 1.0;
    float a = dot(g00, f);
    float b = dot(g10, f - vec2(1.0, 0.0));
    float c = dot(g01, f - vec2(0.0, 1.0));
    float d = dot(g11, f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}
