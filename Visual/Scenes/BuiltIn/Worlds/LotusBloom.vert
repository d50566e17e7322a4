
// Part LB_PART's rectangles, two triangles each (vertices 6k to 6k + 5). Where the flower, its motes and its mirror
// image can reach follows from the flower's plane 4.2 m ahead and its box there (|x| < 2.4, -0.05 < y < 2.3, the
// motes within |x| < 1.6, 0.1 < y < 2.1 and six of their widths round them; past six widths a mote adds under
// 1e-15): the flower is seen directly only inside that box's picture, its mirror image only on water nearer than
// its plane, so below the line where the water is 4.2 m away; the water only below the horizon. Each edge stands 2 pixels outside that line and on a
// pixel boundary, so that every pixel belongs to exactly one part.
out vec2 vUv;

const float LB_FAR = 1e4;

float lb_edge(float uv, float size)
{
    return floor(clamp(uv, 0.0, 1.0) * size + 0.5) / size;
}

void main()
{
    float unit = vek_portraitUnit(0.7);
    float pix = 2.0 * vek_Res.w / unit;
    float mote = max(2.0 * pix * 4.2 / 1.6, 0.008);
    float scale = 1.6 / 4.2; // metres in the flower's plane to scene units
    float margin = 2.0 * pix;
    float side = max(2.4, 1.6 + 6.0 * mote) * scale + margin;
    float top = 0.06 + (max(2.3, 2.1 + 6.0 * mote) - 0.9) * scale + margin;
    float bottom = 0.06 + (-0.05 - 0.9) * scale - margin;
    float mirrorTop = 0.06 - 0.9 * scale + margin;
    float horizon = 0.06 + margin;

#if LB_PART == 0
    vec4 rects[3] = vec4[3](vec4(-side, bottom, side, horizon), vec4(0.0), vec4(0.0));
#elif LB_PART == 4
    vec4 rects[3] = vec4[3](vec4(-side, horizon, side, top), vec4(0.0), vec4(0.0));
#elif LB_PART == 1
    vec4 rects[3] = vec4[3](vec4(-LB_FAR, -LB_FAR, LB_FAR, bottom), vec4(-LB_FAR, bottom, -side, mirrorTop),
                            vec4(side, bottom, LB_FAR, mirrorTop));
#elif LB_PART == 2
    vec4 rects[3] = vec4[3](vec4(-LB_FAR, mirrorTop, -side, horizon), vec4(side, mirrorTop, LB_FAR, horizon), vec4(0.0));
#elif LB_PART == 3
    vec4 rects[3] = vec4[3](vec4(-LB_FAR, top, LB_FAR, LB_FAR), vec4(-LB_FAR, horizon, -side, top),
                            vec4(side, horizon, LB_FAR, top));
#endif
    vec4 rect = rects[min(gl_VertexID / 6, 2)];
    int corner = gl_VertexID % 6;
    vec2 at = vec2(corner == 1 || corner == 4 || corner == 5 ? 1.0 : 0.0, corner == 2 || corner == 3 || corner == 5 ? 1.0 : 0.0);
    // scene units to the target's 0 .. 1, the inverse of vek_scenePos
    vec2 toUv = 0.5 * unit / vec2(vek_aspect(), 1.0);
    vec2 low = 0.5 + rect.xy * toUv, high = 0.5 + rect.zw * toUv;
    vec2 p = vec2(lb_edge(mix(low.x, high.x, at.x), vek_Res.x), lb_edge(mix(low.y, high.y, at.y), vek_Res.y));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
