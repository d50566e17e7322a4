layout(std140) uniform VekScene { vec4 uSize; };
uniform sampler2D uSrc;
// BT.709 in limited range, on the encoded values; each texel carries four bytes of the NV12 picture. uSize.w 1: the
// source is the scene's frame itself, rows bottom to top, read upside down so that row 0 is still the top row.
vec3 rgbAt(ivec2 p)
{
    if (uSize.w > 0.5)
        p.y = int(uSize.y) - 1 - p.y;
    return texelFetch(uSrc, p, 0).rgb;
}
float lumaOf(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float toByte(float v, float lo, float hi) { return clamp(floor(v + 0.5), lo, hi); }
float lumaAt(int x, int y, int w)
{
    if (x >= w)
        return 16.0;
    return toByte(16.0 + 219.0 * lumaOf(rgbAt(ivec2(x, y))), 16.0, 235.0);
}
vec2 chromaAt(int cx, int cy, int w)
{
    if (cx >= w / 2)
        return vec2(128.0);
    ivec2 a = ivec2(2 * cx, 2 * cy);
    vec3 avg = (rgbAt(a) + rgbAt(a + ivec2(1, 0)) + rgbAt(a + ivec2(0, 1)) + rgbAt(a + ivec2(1, 1))) * 0.25;
    float y = lumaOf(avg);
    return vec2(toByte(128.0 + 224.0 * (avg.b - y) / 1.8556, 16.0, 240.0),
                toByte(128.0 + 224.0 * (avg.r - y) / 1.5748, 16.0, 240.0));
}
vec4 lumaBytes(ivec2 p, int w)
{
    int x = p.x * 4;
    return vec4(lumaAt(x, p.y, w), lumaAt(x + 1, p.y, w), lumaAt(x + 2, p.y, w), lumaAt(x + 3, p.y, w));
}
vec4 chromaBytes(ivec2 p, int w, int h)
{
    int cy = p.y - h;
    return vec4(chromaAt(p.x * 2, cy, w), chromaAt(p.x * 2 + 1, cy, w));
}
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int w = int(uSize.x);
    int h = int(uSize.y);
    vec4 bytes;
    // the luma and chroma programs draw their own rows only: a processor rasteriser runs both sides of a branch
#if defined(VEK_NV12_LUMA)
    bytes = lumaBytes(p, w);
#elif defined(VEK_NV12_CHROMA)
    bytes = chromaBytes(p, w, h);
#else
    if (p.y < h)
        bytes = lumaBytes(p, w);
    else
        bytes = chromaBytes(p, w, h);
#endif
    vek_FragColor = bytes / 255.0;
}
