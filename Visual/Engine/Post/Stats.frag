#ifdef VEK_COMPACT
layout(std140) uniform VekScene { vec4 uStats; }; // the frame width and height
#endif
uniform sampler2D uSrc;
// sample n of an axis is at (n + 0.5) / 64 of the frame
vec2 sampleAt(vec2 n)
{
#ifdef VEK_COMPACT
    // The source holds the two pixels each sample filters side by side: the same two pixels with the same
    // weight, as every sample's offset from its first pixel is a whole number of 128ths.
    vec2 t = (n + 0.5) * uStats.xy / 64.0 - 0.5;
    return (2.0 * n + 0.5 + (t - floor(t))) / 128.0;
#else
    return (n + 0.5) / 64.0;
#endif
}
void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += vek_srgbDecode(textureLod(uSrc, sampleAt(cell * 8.0 + vec2(float(x), float(y))), 0.0).rgb);
    vec3 mean = sum / 64.0;
    float total = mean.r + mean.g + mean.b;
    float redShare = total <= 0.0001 ? 0.0 : mean.r / total;
    vek_FragColor = vec4(clamp(dot(mean, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0), redShare, 0.0, 1.0);
}
