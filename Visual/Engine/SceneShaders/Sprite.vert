layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };
uniform sampler2D vek_SpPos;
uniform sampler2D vek_SpCol;
uniform sampler2D vek_SpSize;
out vec2 vQ;
out float vLen;
out vec4 vCol;
void main()
{
    int id = gl_InstanceID;
    ivec2 ts = textureSize(vek_SpPos, 0);
    ivec2 tc = ivec2(id % ts.x, id / ts.x);
    vec4 ps = texelFetch(vek_SpPos, tc, 0);
    vec4 col = texelFetch(vek_SpCol, tc, 0);
    float size = texelFetch(vek_SpSize, tc, 0).x;
    int v = gl_VertexID % 6;
    vec2 c = vec2(v == 1 || v == 2 || v == 4 ? 1.0 : -1.0, v == 2 || v == 4 || v == 5 ? 1.0 : -1.0);
    float s = max(size, 0.75 * uP.z);
    vec2 p;
    {
        float len = uP.y > 1.5 ? length(ps.zw) : 0.0;
        vec2 dir = len > 0.000001 ? ps.zw / len : vec2(1.0, 0.0);
        vec2 side = vec2(-dir.y, dir.x);
        p = ps.xy + dir * c.x * (s + 0.5 * len) + side * c.y * s;
        vQ = vec2(c.x * (1.0 + 0.5 * len / s), c.y);
        vLen = 0.5 * len / s;
    }
    vCol = vec4(col.rgb, col.a * clamp(size * size / (s * s), 0.0, 1.0));
    bool shown = col.a > 0.0 && size > 0.0 && !isnan(size);
    gl_Position = shown ? vec4(p.x / uP.x, p.y, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
