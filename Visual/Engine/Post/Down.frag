layout(std140) uniform VekScene { vec4 uDown; };
in vec2 vUv;
uniform sampler2D uSrc;
vec3 tapAt(float x, float y) { return vek_finite(texture(uSrc, vUv + vec2(x, y) * uDown.xy).rgb); }
float maxOf(vec3 c) { return max(c.r, max(c.g, c.b)); }
void main()
{
    vec3 a = tapAt(-2.0, -2.0), b = tapAt(0.0, -2.0), c = tapAt(2.0, -2.0);
    vec3 d = tapAt(-1.0, -1.0), e = tapAt(1.0, -1.0);
    vec3 f = tapAt(-2.0, 0.0), g = tapAt(0.0, 0.0), h = tapAt(2.0, 0.0);
    vec3 i = tapAt(-1.0, 1.0), j = tapAt(1.0, 1.0);
    vec3 k = tapAt(-2.0, 2.0), l = tapAt(0.0, 2.0), m = tapAt(2.0, 2.0);
    vec3 s;
#ifdef VEK_DOWN
    const float way = float(VEK_DOWN);
#else
    float way = uDown.z;
#endif
    if (way > 1.5)
    {
        // Karis average: a single very bright pixel cannot make the glow flicker.
        vec3 g0 = (d + e + i + j) * 0.25, g1 = (a + b + g + f) * 0.25, g2 = (b + c + h + g) * 0.25;
        vec3 g3 = (f + g + l + k) * 0.25, g4 = (g + h + m + l) * 0.25;
        float w0 = 0.5 / (1.0 + maxOf(g0)), w1 = 0.125 / (1.0 + maxOf(g1)), w2 = 0.125 / (1.0 + maxOf(g2));
        float w3 = 0.125 / (1.0 + maxOf(g3)), w4 = 0.125 / (1.0 + maxOf(g4));
        s = (g0 * w0 + g1 * w1 + g2 * w2 + g3 * w3 + g4 * w4) / (w0 + w1 + w2 + w3 + w4);
    }
    else
    {
        s = 0.125 * (d + e + i + j)
            + 0.03125 * ((a + b + g + f) + (b + c + h + g) + (f + g + l + k) + (g + h + m + l));
    }
    if (way > 0.5)
    {
        float threshold = uDown.w;
        float br = maxOf(s);
        float knee = 0.5 * threshold;
        float soft = clamp(br - threshold + knee, 0.0, 2.0 * knee);
        soft = soft * soft / (4.0 * knee + 0.0001);
        s *= max(soft, br - threshold) / max(br, 0.0001);
    }
    vek_FragColor = vec4(s, 1.0);
}
