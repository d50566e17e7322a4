
// w is 1: the perspective step of every fragment would divide by 1 (GLSL ES has no such qualifier)
#ifdef GL_ES
#define RB_LINEAR
#else
#define RB_LINEAR noperspective
#endif
RB_LINEAR out float vX;
RB_LINEAR out vec3 vCol;

void main()
{
    // a frame's lines may come in several draws
    int line = gl_InstanceID + int(uS[6].w);
    float side = (gl_VertexID & 1) == 0 ? -1.0 : 1.0;
    float M = uRibbon.x;
    float u = float(gl_VertexID / 2) / M;
    RibbonPt a = ribbonAt(line, u);
    RibbonPt b = ribbonAt(line, u + 0.35 / M);
    vec2 pa = a.p;
    vec2 pb = b.p;
#ifdef RB_TURN
    if (vek_Res.x < vek_Res.y)
    {
        pa = vec2(pa.y, -pa.x) * vek_aspect();
        pb = vec2(pb.y, -pb.x) * vek_aspect();
    }
#endif
    pa *= 0.5 * vek_Res.y;
    pb *= 0.5 * vek_Res.y;
    vec2 d = pb - pa;
    float len = length(d);
    vec2 t = len < 0.000001 ? vec2(1.0, 0.0) : d / len;
    vec2 n = vec2(-t.y, t.x);
    float sigma0 = uRibbon.z * max(a.w, 0.0);
    // thinner lines would alias: they keep their energy instead
    float sigma = max(sigma0, 0.55);
    float ext = 3.0 * sigma + 1.0;
#ifdef RB_TAIL
    // a scene may end its thin lines' strips RB_TAIL sigmas out (at 3.5 the gaussian is down to 0.2 % of its peak):
    // a narrower strip covers fewer of the rasteriser's 4 x 4 blocks, which it shades once for every triangle
    ext = min(ext, RB_TAIL * sigma);
#endif
    vec2 q = pa + n * side * ext;
    gl_Position = vec4(q / (0.5 * vek_Res.xy), 0.0, 1.0);
    // the distance from the centre in sigmas, linear across the strip, times sqrt(log2(e) / 2): the fragment
    // stage needs no division, one input less, and takes exp2 of -vX^2 straight
    vX = side * ext / sigma * 0.8493218;
    vCol = vek_gradient(uGrad, a.c) * max(a.a, 0.0) * uRibbon.w * (sigma0 / sigma);
}
