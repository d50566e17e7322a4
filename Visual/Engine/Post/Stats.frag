#ifdef VEK_SAMPLED
layout(std140) uniform VekScene { vec4 uStats; };
#endif
uniform sampler2D uSrc;
#ifdef VEK_PAIRED
uniform sampler2D uPairedStats;
#endif
void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
#ifdef VEK_SAMPLED
            // the source holds each sample point's 2 x 2 footprint of the frame (uStats.xy its size), filtered
            // here with the fraction the frame's own target would have at that point
            vec2 k = cell * 8.0 + vec2(float(x), float(y));
            vec2 pos = (k + 0.5) / 64.0 * uStats.xy - 0.5;
            sum += vek_srgbDecode(textureLod(uSrc, (2.0 * k + 0.5 + (pos - floor(pos))) / 128.0, 0.0).rgb);
#else
            sum += vek_srgbDecode(textureLod(uSrc, (cell + (vec2(float(x), float(y)) + 0.5) / 8.0) / 8.0, 0.0).rgb);
#endif
        }
    vec3 mean = sum / 64.0;
    float total = mean.r + mean.g + mean.b;
    float redShare = total <= 0.0001 ? 0.0 : mean.r / total;
    float paired = 0.0;
#ifdef VEK_PAIRED
    // the previous limited frame's luminance beside this one's: the limiter filters both with one read
    paired = texelFetch(uPairedStats, ivec2(cell), 0).r;
#endif
    vek_FragColor = vec4(clamp(dot(mean, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0), redShare, paired, 1.0);
}
