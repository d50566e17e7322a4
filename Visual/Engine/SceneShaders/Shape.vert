layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };
uniform sampler2D vek_SpPos;
uniform sampler2D vek_SpCol;
uniform sampler2D vek_SpSize;
out vec2 vQ;
out float vLen;
out vec4 vCol;
out float vShape;
out float vSpin;
out vec2 vPos;
out float vSeed;
void main()
{
    int id = gl_InstanceID;
    ivec2 ts = textureSize(vek_SpPos, 0);
    ivec2 tc = ivec2(id % ts.x, id / ts.x);
    vec4 ps = texelFetch(vek_SpPos, tc, 0);
    vec4 col = texelFetch(vek_SpCol, tc, 0);
    float raw = texelFetch(vek_SpSize, tc, 0).x;
    float size = abs(raw);
    int v = gl_VertexID % 6;
    vec2 c = vec2(v == 1 || v == 2 || v == 4 ? 1.0 : -1.0, v == 2 || v == 4 || v == 5 ? 1.0 : -1.0);
    float s = max(size, 0.75 * uP.z);
    vec2 p;
    if (raw > 0.0)
    {
        // A figure stands along its stretch, with room around it for the glow and the soft edge.
        float len = length(ps.zw);
        vec2 up = len > 0.000001 ? ps.zw / len : vec2(0.0, 1.0);
        vec2 right = vec2(up.y, -up.x);
        float e = (uP.y < 0.5 ? 1.45 : 1.0) + 2.0 * uP.z / s;
        vec2 q = c * e;
        p = ps.xy + right * q.x * s + up * q.y * (s + 0.5 * len);
        vQ = q;
        vLen = e;
        vShape = uP.w;
        vSpin = atan(up.x, up.y);
    }
    else
    {
        float len = uP.y > 1.5 ? length(ps.zw) : 0.0;
        vec2 dir = len > 0.000001 ? ps.zw / len : vec2(1.0, 0.0);
        vec2 side = vec2(-dir.y, dir.x);
        p = ps.xy + dir * c.x * (s + 0.5 * len) + side * c.y * s;
        vQ = vec2(c.x * (1.0 + 0.5 * len / s), c.y);
        vLen = 0.5 * len / s;
        vShape = 0.0;
        vSpin = 0.0;
    }
    vPos = ps.xy;
    vSeed = fract(sin(float(id) * 12.9898 + 78.233) * 43758.5453);
    vCol = vec4(col.rgb, col.a * clamp(size * size / (s * s), 0.0, 1.0));
    bool shown = col.a > 0.0 && size > 0.0 && !isnan(size);
    gl_Position = shown ? vec4(p.x / uP.x, p.y, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
