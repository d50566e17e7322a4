#include "SceneShaderAssembly.h"

#include <string>

namespace vek::visual::v1
{
namespace
{
constexpr std::string_view spriteBlock = "layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };\n";

// The lines that read one sprite per instance; the 3D form replaces exactly these.
#define VEK_SPRITE_INSTANCE_LINES                                                                                      \
    "    int id = gl_InstanceID;\n"                                                                                    \
    "    ivec2 ts = textureSize(vek_SpPos, 0);\n"                                                                      \
    "    ivec2 tc = ivec2(id % ts.x, id / ts.x);\n"                                                                    \
    "    vec4 ps = texelFetch(vek_SpPos, tc, 0);\n"                                                                    \
    "    vec4 col = texelFetch(vek_SpCol, tc, 0);\n"

#define VEK_SPRITE_HEADER                                                                                              \
    "layout(std140) uniform VekScene { vec4 uP; vec4 uS; vec4 uR; };\n"                                                \
    "uniform sampler2D vek_SpPos;\n"                                                                                   \
    "uniform sampler2D vek_SpCol;\n"                                                                                   \
    "uniform sampler2D vek_SpSize;\n"                                                                                  \
    "out vec2 vQ;\n"                                                                                                   \
    "out float vLen;\n"                                                                                                \
    "out vec4 vCol;\n"

// Vertices 0 .. 5 of an instance are the two triangles of a quad with corners at -1 and +1.
#define VEK_SPRITE_CORNER                                                                                              \
    "    int v = gl_VertexID % 6;\n"                                                                                   \
    "    vec2 c = vec2(v == 1 || v == 2 || v == 4 ? 1.0 : -1.0, v == 2 || v == 4 || v == 5 ? 1.0 : -1.0);\n"           \
    "    float s = max(size, 0.75 * uP.z);\n"

// A round sprite, or a streak along the stretch for kind 2.
#define VEK_SPRITE_PLAIN_GEOMETRY                                                                                      \
    "        float len = uP.y > 1.5 ? length(ps.zw) : 0.0;\n"                                                          \
    "        vec2 dir = len > 0.000001 ? ps.zw / len : vec2(1.0, 0.0);\n"                                              \
    "        vec2 side = vec2(-dir.y, dir.x);\n"                                                                       \
    "        p = ps.xy + dir * c.x * (s + 0.5 * len) + side * c.y * s;\n"                                              \
    "        vQ = vec2(c.x * (1.0 + 0.5 * len / s), c.y);\n"                                                           \
    "        vLen = 0.5 * len / s;\n"

// Thinner than three quarters of a pixel would flicker: such a sprite is drawn at that width with the light of
// its true size. Nothing to draw goes outside the clip volume.
#define VEK_SPRITE_OUTPUT                                                                                              \
    "    vCol = vec4(col.rgb, col.a * clamp(size * size / (s * s), 0.0, 1.0));\n"                                      \
    "    bool shown = col.a > 0.0 && size > 0.0 && !isnan(size);\n"                                                    \
    "    gl_Position = shown ? vec4(p.x / uP.x, p.y, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);\n"

constexpr std::string_view instanceLines = VEK_SPRITE_INSTANCE_LINES;
constexpr std::string_view plainSizeLine = "    float size = texelFetch(vek_SpSize, tc, 0).x;\n";
constexpr std::string_view shapedSizeLine = "    float raw = texelFetch(vek_SpSize, tc, 0).x;\n";

constexpr std::string_view plainSpriteText =
    VEK_SPRITE_HEADER "void main()\n"
                      "{\n" VEK_SPRITE_INSTANCE_LINES
                      "    float size = texelFetch(vek_SpSize, tc, 0).x;\n" VEK_SPRITE_CORNER "    vec2 p;\n"
                      "    {\n" VEK_SPRITE_PLAIN_GEOMETRY "    }\n" VEK_SPRITE_OUTPUT "}\n";

constexpr std::string_view shapedSpriteText = VEK_SPRITE_HEADER
    "out float vShape;\n"
    "out float vSpin;\n"
    "out vec2 vPos;\n"
    "out float vSeed;\n"
    "void main()\n"
    "{\n" VEK_SPRITE_INSTANCE_LINES "    float raw = texelFetch(vek_SpSize, tc, 0).x;\n"
    "    float size = abs(raw);\n" VEK_SPRITE_CORNER "    vec2 p;\n"
    "    if (raw > 0.0)\n"
    "    {\n"
    "        // A figure stands along its stretch, with room around it for the glow and the soft edge.\n"
    "        float len = length(ps.zw);\n"
    "        vec2 up = len > 0.000001 ? ps.zw / len : vec2(0.0, 1.0);\n"
    "        vec2 right = vec2(up.y, -up.x);\n"
    "        float e = (uP.y < 0.5 ? 1.45 : 1.0) + 2.0 * uP.z / s;\n"
    "        vec2 q = c * e;\n"
    "        p = ps.xy + right * q.x * s + up * q.y * (s + 0.5 * len);\n"
    "        vQ = q;\n"
    "        vLen = e;\n"
    "        vShape = uP.w;\n"
    "        vSpin = atan(up.x, up.y);\n"
    "    }\n"
    "    else\n"
    "    {\n" VEK_SPRITE_PLAIN_GEOMETRY "        vShape = 0.0;\n"
    "        vSpin = 0.0;\n"
    "    }\n"
    "    vPos = ps.xy;\n"
    "    vSeed = fract(sin(float(id) * 12.9898 + 78.233) * 43758.5453);\n" VEK_SPRITE_OUTPUT "}\n";

#undef VEK_SPRITE_INSTANCE_LINES
#undef VEK_SPRITE_HEADER
#undef VEK_SPRITE_CORNER
#undef VEK_SPRITE_PLAIN_GEOMETRY
#undef VEK_SPRITE_OUTPUT

// Each copy of a particle projects its own position; a refused copy keeps its colour but draws nothing.
constexpr std::string_view instanceLines3d =
    "    ivec2 ts = textureSize(vek_SpPos, 0);\n"
    "    int vek_n = max(ts.x * ts.y, 1);\n"
    "    int id = gl_InstanceID % vek_n;\n"
    "    ivec2 tc = ivec2(id % ts.x, id / ts.x);\n"
    "    vec4 col = texelFetch(vek_SpCol, tc, 0);\n"
    "    vec4 ps;\n"
    "    float vek_sz;\n"
    "    if (!vek_project3(texelFetch(vek_SpPos, tc, 0), texelFetch(vek_SpSize, tc, 0).xyz, gl_InstanceID / vek_n, ps, vek_sz))\n"
    "        col.a = 0.0;\n";

// The inverse of the frame prelude's ray helpers: where a camera-space point shows in the frame. The sprite
// block gives the frame's aspect (uP.x), the focal length (uS.z) and the scene's parallax (uR.x).
constexpr std::string_view projectionHelpers =
    "vec3 vek_unview(vec3 d)\n"
    "{\n"
    "    float ct = cos(vek_Proj.z);\n"
    "    float st = sin(vek_Proj.z);\n"
    "    d = vec3(d.x, ct * d.y + st * d.z, -st * d.y + ct * d.z);\n"
    "    float cy = cos(vek_Proj.w);\n"
    "    float sy = sin(vek_Proj.w);\n"
    "    return vec3(cy * d.x - sy * d.z, d.y, sy * d.x + cy * d.z);\n"
    "}\n"
    "vec3 vek_eyeAt(vec3 p, int eye)\n"
    "{\n"
    "    int mode = vek_projMode();\n"
    "    if ((mode != 3 && mode != 4) || dot(p, p) < 1e-12)\n"
    "        return vec3(0.0);\n"
    "    vec3 d = normalize(vek_unview(p));\n"
    "    vec3 across = cross(d, vec3(0.0, 1.0, 0.0));\n"
    "    float len = length(across);\n"
    "    if (len < 1e-6)\n"
    "        return vec3(0.0);\n"
    "    float side = eye == 1 ? 0.5 : -0.5;\n"
    "    float fade = smoothstep(0.0, 0.6, len);\n"
    "    return vek_projView(across / len * side * vek_Proj2.y * fade);\n"
    "}\n"
    "bool vek_frameOf(vec3 p, int eye, out vec2 f)\n"
    "{\n"
    "    f = vec2(0.0);\n"
    "    int mode = vek_projMode();\n"
    "    const float pi = 3.14159265358979;\n"
    "    if (mode == 0)\n"
    "    {\n"
    "        // Undo the device-tilt turn of vek_ray: its pitch, then its yaw.\n"
    "        vec2 a = vek_Tilt.xy * uR.x * 0.0523599;\n"
    "        vec3 d = vec3(p.x, cos(a.y) * p.y + sin(a.y) * p.z, -sin(a.y) * p.y + cos(a.y) * p.z);\n"
    "        d = vec3(cos(a.x) * d.x - sin(a.x) * d.z, d.y, sin(a.x) * d.x + cos(a.x) * d.z);\n"
    "        if (d.z >= -1e-4 * length(d))\n"
    "            return false;\n"
    "        f = d.xy * uS.z / -d.z / vec2(uP.x, 1.0) * 0.5 + 0.5;\n"
    "        return true;\n"
    "    }\n"
    "    // The eye offset depends on the direction it looks in: one refinement is plenty at eye distances.\n"
    "    vec3 e = vek_eyeAt(p, eye);\n"
    "    e = vek_eyeAt(p - e, eye);\n"
    "    vec3 d = vek_unview(p - e);\n"
    "    float dl = length(d);\n"
    "    if (dl < 1e-6)\n"
    "        return false;\n"
    "    d /= dl;\n"
    "    vec2 res = vek_frameRes();\n"
    "    float aspect = res.x / max(res.y, 1.0);\n"
    "    float across = length(d.xz);\n"
    "    bool pole = across < 1e-6;\n"
    "    float lat = atan(d.y, across);\n"
    "    float lon = pole ? 0.0 : atan(d.x, -d.z);\n"
    "    if (mode == 1)\n"
    "    {\n"
    "        float r = atan(across, d.y) / max(0.5 * vek_Proj.y, 1e-4);\n"
    "        if (r > 1.02)\n"
    "            return false;\n"
    "        vec2 q = (pole ? vec2(0.0) : normalize(d.xz)) * r;\n"
    "        if (vek_Proj2.x < 0.5)\n"
    "            q.y = -q.y;\n"
    "        f = (q * 0.5 * min(res.x, res.y) + 0.5 * res) / res;\n"
    "        return true;\n"
    "    }\n"
    "    if (mode == 2 || mode == 3)\n"
    "    {\n"
    "        float v = lat / pi + 0.5;\n"
    "        f = vec2(lon / (2.0 * pi) + 0.5, mode == 3 ? (eye == 1 ? 0.5 * v : 0.5 + 0.5 * v) : v);\n"
    "        return true;\n"
    "    }\n"
    "    if (mode == 4)\n"
    "    {\n"
    "        if (abs(lon) > 0.5 * pi)\n"
    "            return false;\n"
    "        f = vec2(0.5 * (lon / pi + 0.5) + (eye == 1 ? 0.5 : 0.0), lat / pi + 0.5);\n"
    "        return true;\n"
    "    }\n"
    "    if (mode == 5)\n"
    "    {\n"
    "        float theta = atan(across, -d.y);\n"
    "        if (theta > pi - 0.01)\n"
    "            return false;\n"
    "        vec2 u = pole ? vec2(0.0) : normalize(vec2(d.x, -d.z));\n"
    "        f = u * max(vek_Proj2.w, 0.05) * tan(0.5 * theta) / vec2(aspect, 1.0) * 0.5 + 0.5;\n"
    "        return true;\n"
    "    }\n"
    "    if (mode == 6)\n"
    "    {\n"
    "        if (abs(lon) > 0.95 * pi || abs(lat) > 1.55)\n"
    "            return false;\n"
    "        float h = 0.5 * vek_Proj2.z;\n"
    "        float s = 2.0 * sin(h) / (1.0 + cos(h));\n"
    "        vec2 q = vec2(2.0 * tan(0.5 * lon), 2.0 * tan(lat) / (1.0 + cos(lon)));\n"
    "        f = q / (2.0 * vec2(s, s / aspect)) + 0.5;\n"
    "        return true;\n"
    "    }\n"
    "    if (mode == 7)\n"
    "    {\n"
    "        if (abs(lat) > 1.55)\n"
    "            return false;\n"
    "        float lens = max(vek_Proj2.z, 1e-4);\n"
    "        f = vec2(lon / lens + 0.5, tan(lat) * aspect / lens + 0.5);\n"
    "        return true;\n"
    "    }\n"
    "    // Any other mode: the plain ray of vek_ray, turned by the view.\n"
    "    if (d.z >= -1e-4)\n"
    "        return false;\n"
    "    f = d.xy * uS.z / -d.z / vec2(uP.x, 1.0) * 0.5 + 0.5;\n"
    "    return true;\n"
    "}\n"
    "// Across a 360 frame's seam the short way round.\n"
    "vec2 vek_frameDelta(vec2 a, vec2 b, bool wraps)\n"
    "{\n"
    "    vec2 d = b - a;\n"
    "    if (wraps)\n"
    "        d.x -= floor(d.x + 0.5);\n"
    "    return d * 2.0 * vec2(uP.x, 1.0);\n"
    "}\n"
    "bool vek_project3(vec4 pos, vec3 stretch, int copy, out vec4 ps, out float size)\n"
    "{\n"
    "    ps = vec4(0.0);\n"
    "    size = 0.0;\n"
    "    int mode = vek_projMode();\n"
    "    int eye = copy & 1;\n"
    "    bool seam = (copy & 2) != 0;\n"
    "    bool wraps = mode == 2 || mode == 3;\n"
    "    if ((eye == 1 && mode != 3 && mode != 4) || (seam && !wraps) || copy < 0 || copy > 3)\n"
    "        return false;\n"
    "    vec3 p = pos.xyz;\n"
    "    vec2 f;\n"
    "    if (!vek_frameOf(p, eye, f))\n"
    "        return false;\n"
    "    // The radius is how far the point one size away upward shows; across the view where the frame bends.\n"
    "    vec3 up = vec3(0.0, 1.0, 0.0);\n"
    "    if (mode != 0 && dot(p, p) > 1e-12)\n"
    "    {\n"
    "        vec3 d = normalize(p);\n"
    "        up = abs(d.y) < 0.999 ? up - d * d.y : vec3(1.0, 0.0, 0.0) - d * d.x;\n"
    "        up = normalize(up);\n"
    "    }\n"
    "    float radius = abs(pos.w);\n"
    "    vec2 fr;\n"
    "    if (vek_frameOf(p + up * radius, eye, fr) || vek_frameOf(p - up * radius, eye, fr))\n"
    "        radius = length(vek_frameDelta(f, fr, wraps));\n"
    "    else\n"
    "        return false;\n"
    "    size = pos.w < 0.0 ? -radius : radius;\n"
    "    vec2 st = vec2(0.0);\n"
    "    vec2 fa, fb;\n"
    "    if (dot(stretch, stretch) > 0.0 && vek_frameOf(p - 0.5 * stretch, eye, fa) && vek_frameOf(p + 0.5 * stretch, eye, fb))\n"
    "        st = vek_frameDelta(fa, fb, wraps);\n"
    "    vec2 c = (f * 2.0 - 1.0) * vec2(uP.x, 1.0);\n"
    "    if (seam)\n"
    "    {\n"
    "        // The copy one frame width over draws the part that crosses the seam; none is needed otherwise.\n"
    "        float reach = 2.0 * (radius + 0.5 * length(st)) + 2.0 * uP.z;\n"
    "        if (abs(c.x) + reach < uP.x)\n"
    "            return false;\n"
    "        c.x += c.x > 0.0 ? -2.0 * uP.x : 2.0 * uP.x;\n"
    "    }\n"
    "    ps = vec4(c, st);\n"
    "    return true;\n"
    "}\n";

std::string make3d (bool shaped)
{
    return convertSpriteTo3d (spriteVertexText (shaped), shaped);
}
} // namespace

std::string_view spriteVertexText (bool shaped)
{
    return shaped ? shapedSpriteText : plainSpriteText;
}

std::string_view spriteProjectionText()
{
    return projectionHelpers;
}

std::string convertSpriteTo3d (std::string_view flatText, bool shaped)
{
    // Half a conversion would draw 3D data as flat positions: a text without every anchor gives nothing.
    std::string text (flatText);
    const auto instance = text.find (instanceLines);
    if (instance == std::string::npos)
        return {};
    text.replace (instance, instanceLines.size(), instanceLines3d);

    const auto sizeLine = shaped ? shapedSizeLine : plainSizeLine;
    const auto sizeAt = text.find (sizeLine);
    if (sizeAt == std::string::npos)
        return {};
    text.replace (sizeAt, sizeLine.size(), shaped ? "    float raw = vek_sz;\n" : "    float size = vek_sz;\n");

    const auto block = text.find (spriteBlock);
    if (block == std::string::npos)
        return {};
    text.insert (block + spriteBlock.size(), projectionHelpers);
    return text;
}

const char* buildSpriteProgram (bool shaped)
{
    // Made once on first use from any thread (static initialisation is), never changed afterwards.
    if (shaped)
    {
        static const std::string figures = make3d (true);
        return figures.empty() ? nullptr : figures.c_str();
    }
    static const std::string plain = make3d (false);
    return plain.empty() ? nullptr : plain.c_str();
}

} // namespace vek::visual::v1
