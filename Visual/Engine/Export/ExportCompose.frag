layout(std140) uniform VekScene { vec4 uSize; };
uniform sampler2D uSrc;
// Negative values count as 0: a float source may carry them.
vec3 decodeSrgb(vec3 c)
{
    c = max(c, vec3(0.0));
    return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThan(c, vec3(0.04045)));
}
vec3 encodeSrgb(vec3 c)
{
    c = max(c, vec3(0.0));
    return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, c * 12.92, lessThan(c, vec3(0.0031308)));
}
void main()
{
    // The source's rows run bottom to top; row 0 of this target takes the picture's top row, so that the
    // read-back, which starts at row 0, starts at the top.
    ivec2 p = ivec2(gl_FragCoord.xy);
    int h = int(uSize.y);
    int ss = max(int(uSize.z), 1);
    ivec2 s = ivec2(p.x * ss, (h - 1 - p.y) * ss);
    vec3 c;
    if (ss == 1)
    {
        c = texelFetch(uSrc, s, 0).rgb;
    }
    else
    {
        // supersampled pixels are averaged in linear light, not on their encoded values
        vec3 sum = vec3(0.0);
        for (int j = 0; j < ss; ++j)
            for (int i = 0; i < ss; ++i)
                sum += decodeSrgb(texelFetch(uSrc, s + ivec2(i, j), 0).rgb);
        c = encodeSrgb(sum / float(ss * ss));
    }
    vek_FragColor = vec4(c, 1.0);
}
