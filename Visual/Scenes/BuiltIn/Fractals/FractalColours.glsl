
// every palette colour of the fractals passes the green floor: no pixel is more than 1 / 1.39 red
vec3 fr_safe(vec3 c)
{
    c.g = max(c.g, 0.39 * c.r - c.b);
    return c;
}

vec3 fr_pal(float t)
{
    vec3 c = 0.5 + 0.5 * cos(6.28318 * (t + vec3(0.0, 0.33, 0.67)));
    return fr_safe(c * c);
}
