#include "PostPrograms.h"

#include <cstddef>

namespace vek::visual::v1
{
namespace
{
// Every texture read of a scene's picture goes through vek_finite, so one broken pixel stays one black pixel.

constexpr char warpText[] = R"glsl(layout(std140) uniform VekScene { vec4 uWarp; vec4 uWarp2; };
in vec2 vUv;
uniform sampler2D uSrc;
void main()
{
    float aspect = uWarp2.w;
    vec2 p = vUv - 0.5;
    p.x *= aspect;
    p = vek_rot2(-uWarp.y) * p / max(uWarp.x, 0.01);
#ifdef VEK_STILL
    vec2 swirl = vec2(0.0);
#else
    vec2 q = 2.5 * p;
    float t = 0.07 * vek_Time.x;
    vec2 swirl = vec2(vek_noise2(q + vec2(t, 0.0)), vek_noise2(q + vec2(17.0, -t))) * uWarp2.y;
#endif
    p.x /= aspect;
    vec2 uv = p + 0.5 - uWarp.zw + swirl;
    vec3 c = vek_finite(texture(uSrc, uv).rgb);
    c = max(c * uWarp2.x - uWarp2.z, 0.0);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
        c = vec3(0.0);
    vek_FragColor = vec4(c, 1.0);
}
)glsl";

constexpr const char* copyText = R"glsl(in vec2 vUv;
uniform sampler2D uSrc;
void main() { vek_FragColor = vec4(vek_finite(texture(uSrc, vUv).rgb), 1.0); }
)glsl";

constexpr const char* cropText = R"glsl(layout(std140) uniform VekScene { vec4 uC; };
in vec2 vUv;
uniform sampler2D uSrc;
void main() { vek_FragColor = vec4(vek_finite(texture(uSrc, uC.xy + vUv * uC.zw).rgb), 1.0); }
)glsl";

constexpr char downText[] = R"glsl(layout(std140) uniform VekScene { vec4 uDown; };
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
)glsl";

constexpr const char* upText = R"glsl(layout(std140) uniform VekScene { vec4 uUp; };
in vec2 vUv;
uniform sampler2D uLow;
uniform sampler2D uHigh;
void main()
{
    vec2 o = uUp.xy * uUp.z;
    vec3 s = texture(uLow, vUv + vec2(-o.x, -o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(0.0, -o.y)).rgb
        + texture(uLow, vUv + vec2(o.x, -o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(-o.x, 0.0)).rgb
        + 4.0 * texture(uLow, vUv).rgb + 2.0 * texture(uLow, vUv + vec2(o.x, 0.0)).rgb
        + texture(uLow, vUv + vec2(-o.x, o.y)).rgb + 2.0 * texture(uLow, vUv + vec2(0.0, o.y)).rgb
        + texture(uLow, vUv + vec2(o.x, o.y)).rgb;
    s /= 16.0;
    if (uUp.w > 0.5)
        s += texture(uHigh, vUv).rgb;
    vek_FragColor = vec4(s, 1.0);
}
)glsl";

// The composite is made in full, with VEK_LENS_FREE defined for frames whose lens values are all 0, and lens-free
// with one tone curve (VEK_TONE) for frames without a tone blend. llvmpipe pays for both sides of a uniform
// branch, so only leaving the code out saves its cost.
constexpr char compositeText[] = R"glsl(layout(std140) uniform VekScene
{
    vec4 uTone;
    vec4 uTone2;
    vec4 uTone3;
    vec4 uLensA;
    vec4 uLensB;
    vec4 uLensC;
};
in vec2 vUv;
uniform sampler2D uHdr;
uniform sampler2D uBloom;
uniform sampler2D uBloomSoft;

float maxOf(vec3 c) { return max(c.r, max(c.g, c.b)); }
// smoothstep written out, so reversed edges are defined on every driver
float sstep(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec3 softAt(vec2 q)
{
    float edge = min(min(q.x, 1.0 - q.x), min(q.y, 1.0 - q.y));
    return vek_finite(texture(uBloomSoft, clamp(q, 0.0, 1.0)).rgb) * smoothstep(0.0, 0.08, edge);
}
vec3 sharpAt(vec2 q) { return vek_finite(texture(uBloom, clamp(q, 0.0, 1.0)).rgb); }
float ghostWeight(vec2 q) { return pow(max(1.0 - distance(q, vec2(0.5)) / 0.7071, 0.0), 6.0); }

#ifndef VEK_LENS_FREE
vec3 lens(vec2 uv)
{
    float aspect = uLensB.w;
    vec3 sum = vec3(0.0);
    vec2 g = 1.0 - uv;
    vec2 gv = (0.5 - g) * 0.42;
    if (uLensA.x > 0.0)
    {
        vec3 tints[4] = vec3[4](vec3(0.9, 0.8, 1.0), vec3(0.7, 0.9, 1.0), vec3(1.0, 0.85, 0.65), vec3(0.8, 1.0, 0.85));
        vec3 ghosts = vec3(0.0);
        for (int k = 1; k <= 4; ++k)
        {
            float fk = float(k);
            vec2 q = g + gv * fk;
            vec3 split = vec3(softAt(q + gv * 0.006 * fk).r, softAt(q).g, softAt(q - gv * 0.006 * fk).b);
            ghosts += split * tints[k - 1] * ghostWeight(q);
        }
        sum += ghosts * uLensA.x * 0.25;
    }
    if (uLensA.y > 0.0 && dot(gv, gv) > 0.0)
    {
        vec2 hd = normalize(gv);
        vec2 hq = g + 0.36 * hd;
        vec3 halo = (softAt(hq) + softAt(hq + 0.03 * hd) + softAt(hq - 0.03 * hd)) / 3.0;
        sum += halo * ghostWeight(hq) * vec3(0.85, 0.9, 1.0) * uLensA.y * 0.2;
    }
    if (uLensA.z > 0.0)
    {
        vec3 streaks = vec3(0.0);
        for (int k = 1; k <= 8; ++k)
        {
            float o = 0.018 * float(k) / aspect;
            streaks += (softAt(uv + vec2(o, 0.0)) + softAt(uv - vec2(o, 0.0))) * exp(-0.33 * float(k));
        }
        sum += streaks * vec3(0.55, 0.75, 1.0) * uLensA.z * 0.12;
    }
    if (uLensA.w > 0.0)
    {
        vec3 star = vec3(0.0);
        for (int r = 0; r < 4; ++r)
        {
            float a = VEK_PI / 8.0 + float(r) * VEK_PI / 4.0;
            vec2 dir = vec2(cos(a) / aspect, sin(a));
            for (int k = 1; k <= 5; ++k)
            {
                float o = 0.0055 * float(k);
                star += (sharpAt(uv + dir * o) + sharpAt(uv - dir * o)) * exp(-0.6 * float(k));
            }
        }
        sum += star * uLensA.w * 0.06;
    }
    if (uLensB.x > 0.0)
    {
        vec2 p = vec2(uv.x * aspect, uv.y) * 6.0;
        float dirt = 0.0;
        for (int layer = 0; layer < 2; ++layer)
        {
            float fl = float(layer);
            vec2 cell = floor(p);
            vec2 f = fract(p) - 0.5;
            vec2 off = vec2(vek_hash12(cell + 3.1 * fl), vek_hash12(cell + 7.7 + fl)) - 0.5;
            float r = 0.12 + 0.25 * vek_hash12(cell + 11.3 + fl);
            dirt += sstep(r, 0.2 * r, length(f - 0.6 * off)) * (0.3 + 0.7 * vek_hash12(cell + 19.0));
            p = 2.3 * p + 5.7;
        }
        vec3 light = softAt(uv);
        sum += light * dirt * smoothstep(0.3, 1.5, maxOf(light)) * uLensB.x * 0.5;
    }
    if (uLensB.y > 0.0)
    {
        vec3 h = sharpAt(uv + vec2(0.004, 0.0)) + sharpAt(uv - vec2(0.004, 0.0)) + sharpAt(uv + vec2(0.0, 0.006))
            + sharpAt(uv - vec2(0.0, 0.006));
        sum += h * 0.25 * vec3(1.0, 0.3, 0.1) * uLensB.y * 0.6;
    }
    if (uLensB.z > 0.0)
    {
        vec2 stepUv = (uv - uLensC.xy) * 0.85 / 20.0;
        vec2 q = uv;
        float decay = 1.0;
        vec3 rays = vec3(0.0);
        for (int k = 0; k < 20; ++k)
        {
            q -= stepUv;
            rays += softAt(q) * decay;
            decay *= 0.92;
        }
        sum += rays / 20.0 * uLensB.z * 1.5;
    }
    return sum;
}
#endif

vec3 curve(vec3 c, int mode)
{
    if (mode == 1)
        return c / (1.0 + c);
    if (mode == 2)
        return clamp(c * (2.51 * c + 0.03) / (c * (2.43 * c + 0.59) + 0.14), 0.0, 1.0);
    if (mode == 3)
    {
        const mat3 inset = mat3(vec3(0.842479062253094, 0.0423282422610123, 0.0423756549057051),
                                vec3(0.0784335999999992, 0.878468636469772, 0.0784336),
                                vec3(0.0792237451477643, 0.0791661274605434, 0.879142973793104));
        const mat3 outset = mat3(vec3(1.19687900512017, -0.0528968517574562, -0.0529716355144438),
                                 vec3(-0.0980208811401368, 1.15190312990417, -0.0980434501171241),
                                 vec3(-0.0990297440797205, -0.0989611768448433, 1.15107367264116));
        vec3 x = inset * c;
        x = clamp(log2(max(x, vec3(1e-10))), -12.47393, 4.026069);
        x = (x + 12.47393) / 16.499999;
        vec3 x2 = x * x;
        vec3 x4 = x2 * x2;
        x = 15.5 * x4 * x2 - 40.14 * x4 * x + 31.96 * x4 - 6.868 * x2 * x + 0.4298 * x2 + 0.1191 * x - 0.00232;
        return pow(clamp(outset * x, 0.0, 1.0), vec3(2.2));
    }
    return 1.0 - exp(-1.15 * c);
}

vec3 mapped(vec3 c, int mode, float huePreserve)
{
    vec3 per = curve(c, mode);
    if (mode == 3)
        return per;
    float m = maxOf(c);
    vec3 keep = m <= 0.00001 ? vec3(0.0) : c * curve(vec3(m), mode).x / m;
    return mix(per, keep, huePreserve * (1.0 - smoothstep(2.5, 8.0, m)));
}

void main()
{
    float exposure = uTone.x;
    float bloom = uTone.y;
#ifdef VEK_TONE
    const int mode = VEK_TONE; // the other curves' branches are left out
#else
    int mode = int(uTone.z + 0.5);
#endif
    vec2 d = (vUv - 0.5) * uTone.w;
    vec3 c = vec3(texture(uHdr, vUv + d).r, texture(uHdr, vUv).g, texture(uHdr, vUv - d).b);
    c = vek_finite(c);
    float oled = uTone2.z;
    c = vek_Pal[0].rgb * (1.0 - oled) + c * exposure + vek_finite(texture(uBloom, vUv).rgb) * bloom;
#ifndef VEK_LENS_FREE
    if (any(greaterThan(uLensA, vec4(0.0))) || any(greaterThan(uLensB.xyz, vec3(0.0))))
        c += lens(vUv) * max(bloom, 0.35);
#endif
    c = mix(c, max(c - 0.006, 0.0) * 1.006, oled);
    c = max(c, 0.0);
    float huePreserve = clamp(uTone2.x, 0.0, 1.0);
    vec3 toned = mapped(c, mode, huePreserve);
#ifndef VEK_TONE
    int incoming = int(uTone3.x + 0.5);
    float blend = clamp(uTone3.y, 0.0, 1.0);
    if (blend > 0.0 && incoming != mode)
        toned = mix(toned, mapped(c, incoming, huePreserve), blend);
#endif
    c = toned;

    float mx = maxOf(c);
    float mn = min(c.r, min(c.g, c.b));
    float sat = mx <= 0.00001 ? 0.0 : (mx - mn) / mx;
    float sum = c.r + c.g + c.b;
    float redShare = sum <= 0.00001 ? 0.0 : c.r / sum;
    // strongly red colours are not pushed
    float v = clamp(uTone2.y, 0.0, 1.0) * (1.0 - sat) * (1.0 - smoothstep(0.55, 0.75, redShare));
    float y = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = max(mix(vec3(y), c, 1.0 + v), 0.0);
    c /= max(1.0, maxOf(c));
    vek_FragColor = vec4(vek_srgbEncode(clamp(c, 0.0, 1.0)), 1.0);
}
)glsl";

template <std::size_t A, std::size_t B>
struct JoinedText
{
    char text[A + B - 1] {};
};

template <std::size_t A, std::size_t B>
constexpr JoinedText<A, B> joinText (const char (&a)[A], const char (&b)[B])
{
    JoinedText<A, B> out;
    for (std::size_t i = 0; i + 1 < A; ++i)
        out.text[i] = a[i];
    for (std::size_t i = 0; i < B; ++i)
        out.text[A - 1 + i] = b[i];
    return out;
}

constexpr auto compositePlain = joinText ("#define VEK_LENS_FREE\n", compositeText);
constexpr auto compositeTone0 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 0\n", compositeText);
constexpr auto compositeTone1 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 1\n", compositeText);
constexpr auto compositeTone2 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 2\n", compositeText);
constexpr auto compositeTone3 = joinText ("#define VEK_LENS_FREE\n#define VEK_TONE 3\n", compositeText);
constexpr auto warpStill = joinText ("#define VEK_STILL\n", warpText);
constexpr auto downPlain = joinText ("#define VEK_DOWN 0\n", downText);
constexpr auto downThreshold = joinText ("#define VEK_DOWN 1\n", downText);
constexpr auto downSteady = joinText ("#define VEK_DOWN 2\n", downText);

constexpr const char* statsText = R"glsl(uniform sampler2D uSrc;
void main()
{
    vec2 cell = floor(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += vek_srgbDecode(textureLod(uSrc, (cell + (vec2(float(x), float(y)) + 0.5) / 8.0) / 8.0, 0.0).rgb);
    vec3 mean = sum / 64.0;
    float total = mean.r + mean.g + mean.b;
    float redShare = total <= 0.0001 ? 0.0 : mean.r / total;
    vek_FragColor = vec4(clamp(dot(mean, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0), redShare, 0.0, 1.0);
}
)glsl";

constexpr const char* limiterText = R"glsl(layout(std140) uniform VekScene { vec4 uLim; };
in vec2 vUv;
uniform sampler2D uCur;
uniform sampler2D uPrev;
uniform sampler2D uStatsCur;
uniform sampler2D uStatsPrev;
void main()
{
    vec3 cur = texture(uCur, vUv).rgb;
    if (uLim.x < 0.5)
    {
        vek_FragColor = vec4(cur, 1.0);
        return;
    }
    float d = abs(texture(uStatsCur, vUv).r - texture(uStatsPrev, vUv).r);
    float w = d <= uLim.y ? 1.0 : uLim.y / d;
    vec3 prev = texture(uPrev, vUv).rgb;
    vek_FragColor = vec4(vek_srgbEncode(mix(vek_srgbDecode(prev), vek_srgbDecode(cur), w)), 1.0);
}
)glsl";

constexpr char finalText[] =
    R"glsl(layout(std140) uniform VekScene { vec4 uFinal; vec4 uTitleRect; vec4 uTitle2; vec4 uHdr; };
in vec2 vUv;
uniform sampler2D uSrc;
uniform sampler2D uTitle;
void main()
{
    vec3 c = vek_srgbDecode(texture(uSrc, vUv).rgb);
#ifndef VEK_NO_TITLE
    vec4 r = uTitleRect;
    float alpha = uTitle2.x;
    if (alpha > 0.0 && vUv.x >= r.x && vUv.x <= r.z && vUv.y >= r.y && vUv.y <= r.w)
    {
        vec2 t = (vUv - r.xy) / (r.zw - r.xy);
        t.y = 1.0 - t.y; // picture rows run top to bottom
        float ab = uTitle2.y / max(r.z - r.x, 0.0001);
        vec4 m = texture(uTitle, t);
        vec3 colour = vek_srgbDecode(vec3(texture(uTitle, t + vec2(ab, 0.0)).r, m.g, texture(uTitle, t - vec2(ab, 0.0)).b));
        c = mix(c, colour, m.a * alpha);
    }
#endif
    float aspect = uFinal.z;
    vec2 v = (vUv - 0.5) * vec2(aspect, 1.0);
    c *= 1.0 - uFinal.y * smoothstep(0.35, 1.0, length(v) / (0.5 * length(vec2(aspect, 1.0))));
    vec3 e = vek_srgbEncode(clamp(c, 0.0, 1.0));
    uvec2 fc = uvec2(gl_FragCoord.xy);
    uint seed = fc.x * 1973u + fc.y * 9277u + uint(vek_Time.w) * 26699u;
    // pure black stays pure black on an OLED screen
    if (! (uHdr.z > 0.5 && max(e.r, max(e.g, e.b)) <= 0.0))
        e += (vek_rand(seed ^ 0x5bd1e995u) - 0.5) / 255.0;
    // clamped as an 8-bit target would, for a host framebuffer it may draw into directly
    vek_FragColor = vec4(clamp(e, 0.0, 1.0), 1.0);
}
)glsl";

constexpr auto finalPlain = joinText ("#define VEK_NO_TITLE\n", finalText);

constexpr const char* presentText = R"glsl(layout(std140) uniform VekScene { vec4 uPresent; };
in vec2 vUv;
uniform sampler2D uSrc;
vec3 at(vec2 uv) { return texture(uSrc, uv).rgb; }
void main()
{
    if (uPresent.w < 0.5)
    {
        vek_FragColor = vec4(at(vUv), 1.0);
        return;
    }
    // Catmull-Rom in nine bilinear taps
    vec2 texel = uPresent.xy;
    vec2 pos = vUv / texel;
    vec2 t1 = floor(pos - 0.5) + 0.5;
    vec2 f = pos - t1;
    vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
    vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
    vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
    vec2 w3 = f * f * (-0.5 + 0.5 * f);
    vec2 w12 = w1 + w2;
    vec2 p0 = (t1 - 1.0) * texel;
    vec2 p12 = (t1 + w2 / w12) * texel;
    vec2 p3 = (t1 + 2.0) * texel;
    vec3 e = (at(vec2(p0.x, p0.y)) * w0.x + at(vec2(p12.x, p0.y)) * w12.x + at(vec2(p3.x, p0.y)) * w3.x) * w0.y
        + (at(vec2(p0.x, p12.y)) * w0.x + at(vec2(p12.x, p12.y)) * w12.x + at(vec2(p3.x, p12.y)) * w3.x) * w12.y
        + (at(vec2(p0.x, p3.y)) * w0.x + at(vec2(p12.x, p3.y)) * w12.x + at(vec2(p3.x, p3.y)) * w3.x) * w3.y;
    e = max(e, 0.0);
    // contrast-adaptive sharpening on the source's own neighbours
    vec3 b = at(vUv + vec2(0.0, -texel.y)), h = at(vUv + vec2(0.0, texel.y));
    vec3 d = at(vUv + vec2(-texel.x, 0.0)), r = at(vUv + vec2(texel.x, 0.0));
    vec3 mn = min(min(min(b, h), min(d, r)), e);
    vec3 mx = max(max(max(b, h), max(d, r)), e);
    vec3 amp = sqrt(clamp(min(mn, 2.0 - mx) / max(mx, vec3(0.0001)), 0.0, 1.0));
    vec3 w = amp * mix(-0.125, -0.2, uPresent.z);
    vec3 c = (w * (b + h + d + r) + e) / (1.0 + 4.0 * w);
    vek_FragColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)glsl";

constexpr const char* mixText = R"glsl(layout(std140) uniform VekScene { vec4 uMix; vec4 uGlass; vec4 uGlass2; };
in vec2 vUv;
uniform sampler2D uFrom;
uniform sampler2D uTo;

vec3 fromAt(vec2 x) { return texture(uFrom, x).rgb; }
vec3 toAt(vec2 x) { return texture(uTo, x).rgb; }
// smoothstep written out, so reversed edges are defined on every driver
float sstep(float a, float b, float x)
{
    float t = clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

vec2 holeCentre(int hole, float seed)
{
    return vec2(0.25 + 0.5 * vek_hash12(vec2(float(hole), seed + 3.0)),
                0.25 + 0.5 * vek_hash12(vec2(float(hole), seed + 7.0)));
}

vec2 gSite(int i, int variant, float seed, vec2 impact, float aspect)
{
    float fi = float(i);
    vec2 h = vec2(vek_hash12(vec2(fi, seed)), vek_hash12(vec2(fi + 17.0, seed)));
    if (variant == 1 || variant == 2)
        return h;
    if (variant == 3)
    {
        float row = floor(fi / 8.0);
        float col = fi - 8.0 * row;
        return vec2((col + 0.5 + 0.5 * mod(row, 2.0)) / 8.0, (row + 0.5) / 5.0) + (h - 0.5) * 0.02;
    }
    if (variant == 4)
    {
        float t = fi / 40.0;
        float r = 0.04 + 0.85 * t;
        float a = 12.0 * t + seed;
        return impact + vec2(cos(a) * r / aspect, sin(a) * r) + (h - 0.5) * 0.03;
    }
    if (variant == 5)
    {
        float ray = mod(fi, 8.0);
        float k = floor(fi / 8.0);
        float a = ray / 8.0 * VEK_TAU + seed + (h.x - 0.5) * 0.2;
        float r = 0.06 + pow((k + 0.5) / 5.0, 1.3) * 0.9;
        return impact + vec2(cos(a) * r / aspect, sin(a) * r);
    }
    if (variant == 6)
    {
        if (i >= 24)
            return h;
        int hole = i / 6;
        float a = float(i - 6 * hole) / 6.0 * VEK_TAU + h.x;
        return holeCentre(hole, seed) + vec2(cos(a) / aspect, sin(a)) * (0.03 + 0.04 * h.y);
    }
    float ring = floor(sqrt(0.9 * fi));
    float inRing = fi - ring * ring / 0.9;
    float r = 0.05 + 0.13 * ring + (h.y - 0.5) * 0.04;
    float a = (inRing + h.x) / max(1.0, 2.2 * ring + 3.0) * VEK_TAU + seed;
    return impact + vec2(cos(a) * r / aspect, sin(a) * r);
}

vec2 sites[40];

// The nearest of the first n sites (the first on ties); edge is the distance to the crack beside it.
int gNearest(vec2 x, int n, float aspect, out float edge)
{
    float best = 1e9;
    float second = 1e9;
    int index = 0;
    for (int i = 0; i < 40; ++i)
    {
        if (i >= n)
            break;
        float d = length((x - sites[i]) * vec2(aspect, 1.0));
        if (d < best)
        {
            second = best;
            best = d;
            index = i;
        }
        else if (d < second)
        {
            second = d;
        }
    }
    edge = (second - best) * 0.5;
    return index;
}

vec3 glassShatter(float p, float aspect)
{
    int variant = int(uGlass.x + 0.5);
    vec2 impact = uGlass.yz;
    float seed = uGlass.w;
    int n = variant == 2 ? 14 : 40;
    float crackTime = clamp(uGlass2.y, 0.05, 0.8);
    vec2 asp = vec2(aspect, 1.0);
    for (int i = 0; i < 40; ++i)
        sites[i] = gSite(i, variant, seed, impact, aspect);

    float holes = 0.0, ring = 0.0, reach = -1.0, flash = 0.0;
    if (variant == 6)
    {
        for (int k = 0; k < 4; ++k)
        {
            float tk = crackTime * (0.15 + 0.22 * float(k));
            if (p < tk)
                continue;
            vec2 centre = holeCentre(k, seed);
            float d = length((vUv - centre) * asp);
            float age = (p - tk) / crackTime;
            holes = max(holes, sstep(0.026, 0.016, d));
            ring = max(ring, sstep(0.05, 0.028, d) * smoothstep(0.016, 0.028, d) * 0.8);
            reach = max(reach, 0.06 + 0.5 * age - d);
            float angle = atan(vUv.y - centre.y, (vUv.x - centre.x) * aspect);
            float spokes = pow(abs(sin(5.0 * angle + seed + float(k))), 60.0) * sstep(0.05 + 0.45 * age, 0.0, d);
            ring = max(ring, spokes * smoothstep(0.02, 0.03, d));
            flash = max(flash, exp(-30.0 * age) * sstep(0.08, 0.0, d));
        }
    }

    if (p < crackTime)
    {
        vec3 c = fromAt(vUv);
        float edge;
        gNearest(vUv, n, aspect, edge);
        float grow = p / crackTime;
        float limit = (variant == 6 ? 0.3 : 1.3) * grow;
        float dImpact = length((vUv - impact) * asp);
        float reached = variant == 6 ? (reach >= 0.0 ? 1.0 : 0.0) : (dImpact <= limit ? 1.0 : 0.0);
        float crack = sstep(0.0025, 0.0, edge) * reached;
        c = mix(c, vec3(1.1), 0.7 * crack);
        c = mix(c, vec3(0.02), holes);
        return c + 0.9 * ring + 1.2 * flash;
    }

    float t = (p - crackTime) / (1.0 - crackTime);
    vec3 result = toAt(vUv);
    float bestDepth = -1.0;
    for (int k = 0; k < 40; ++k)
    {
        if (k >= n)
            break;
        vec2 s = sites[k];
        float rnd = vek_hash12(vec2(float(k), seed + 11.0));
        float delay = clamp(0.35 * length((s - impact) * asp), 0.0, 0.5); // pieces near the impact go first
        float tt = clamp((t - delay) / (1.0 - delay), 0.0, 1.0);
        vec2 dir = normalize((s - impact) * asp + vec2(0.001, 0.0002));
        float z = tt * (0.6 + 1.4 * rnd);
        float sc = 1.0 + 0.7 * z * z;
        float angle = (rnd - 0.5) * 5.0 * tt;
        vec2 offset = vec2(dir.x / aspect, dir.y) * tt * (0.45 + 0.7 * rnd) + vec2(0.0, -1.1 * tt * tt);
        vec2 q = vUv - s - offset;
        q.x *= aspect;
        q = vek_rot2(angle) * q / sc;
        q.x /= aspect;
        vec2 x = s + q;
        if (any(lessThan(x, vec2(0.0))) || any(greaterThan(x, vec2(1.0))))
            continue;
        float edge;
        if (gNearest(x, n, aspect, edge) != k || z <= bestDepth)
            continue;
        bestDepth = z;
        vec3 c = fromAt(x);
        float tilt = abs(sin(1.7 * angle + 6.0 * rnd));
        c = c * (0.8 + 0.25 * (1.0 - tilt)) + vec3(0.85, 0.92, 1.0) * pow(tilt, 10.0) * 0.35; // a glint as it turns
        c += 0.45 * sstep(0.003 * sc, 0.0, edge);
        // a far-flown piece fades into the incoming picture
        result = mix(toAt(vUv), c, 1.0 - smoothstep(0.75, 1.0, tt));
    }
    return result + vec3(1.0, 0.98, 0.95) * exp(-28.0 * t) * uGlass2.z * 0.35;
}

void main()
{
    float p = clamp(uMix.x, 0.0, 1.0);
    int style = int(floor(uMix.y + 0.5));
    float aspect = uMix.z;
    float time = uMix.w;
    vec3 a;
    vec3 b;
    float m;
    if (style == 2)
    {
        vec2 n = vec2(vek_noise2(4.0 * vUv + 0.2 * time), vek_noise2(4.0 * vUv + 31.0)) * 0.06;
        a = fromAt(vUv + n * p);
        b = toAt(vUv - n * (1.0 - p));
        m = smoothstep(0.0, 1.0, p);
    }
    else if (style == 3)
    {
        a = fromAt(vUv);
        b = toAt(vUv);
        vec2 d = (vUv - 0.5) * vec2(aspect, 1.0);
        float r = length(d) / (0.5 * length(vec2(aspect, 1.0)));
        m = 1.0 - smoothstep(1.15 * p - 0.15, 1.15 * p, r); // a soft circle grows from the centre
    }
    else if (style == 4)
    {
        float f = 1.0 - abs(2.0 * p - 1.0);
        a = mix(fromAt(vUv), vec3(1.6), f * f);
        b = mix(toAt(vUv), vec3(1.6), f * f);
        m = step(0.5, p);
    }
    else if (style == 5)
    {
        // hashes, not gradient noise: noise is zero on whole-number points, so bands and blocks would never move
        float g = 1.0 - abs(2.0 * p - 1.0);
        float band = floor(24.0 * vUv.y);
        float j = (vek_hash12(vec2(band, floor(18.0 * time))) - 0.5) * 0.12 * g;
        vec2 q = vec2(vUv.x + j, vUv.y);
        vec2 o = vec2(0.006 * g, 0.0);
        a = vec3(fromAt(q + o).r, fromAt(q).g, fromAt(q - o).b);
        b = vec3(toAt(q + o).r, toAt(q).g, toAt(q - o).b);
        float blk = step(vek_hash12(floor(vUv * vec2(16.0, 9.0)) + floor(12.0 * time)), p);
        m = clamp(mix(blk, p, 0.3), 0.0, 1.0);
    }
    else if (style == 6)
    {
        float x = vUv.x + 0.3 * (vUv.y - 0.5);
        float front = 1.6 * p - 0.3;
        float burn = exp(-pow(4.0 * (x - front), 2.0)) * (1.0 - abs(2.0 * p - 1.0));
        m = sstep(front + 0.15, front - 0.15, x);
        vec3 warm = vec3(1.0, 0.55, 0.2) * 1.2 * burn; // a warm burn sweeps in from the left
        a = fromAt(vUv) + warm;
        b = toAt(vUv) + warm;
    }
    else if (style == 7)
    {
        a = fromAt((vUv - 0.5) / (1.0 + 1.5 * p * p) + 0.5);
        b = toAt((vUv - 0.5) / (1.0 + 0.4 * (1.0 - p)) + 0.5);
        m = smoothstep(0.35, 0.65, p);
    }
    else if (style == 8)
    {
        float e = p * p * (3.0 - 2.0 * p);
        a = fromAt(vUv + vec2(e, 0.0));
        b = toAt(vUv - vec2(1.0 - e, 0.0));
        m = step(1.0 - e, vUv.x); // the new picture pushes the old one out to the left
    }
    else if (style == 9)
    {
        a = glassShatter(p, aspect);
        b = vec3(0.0);
        m = 0.0;
    }
    else
    {
        a = fromAt(vUv);
        b = toAt(vUv);
        m = p;
    }
    vek_FragColor = vec4(mix(vek_finite(a), vek_finite(b), m), 1.0);
}
)glsl";

struct Entry
{
    const char* name;
    const char* fragment;
    const char* samplers[4];
    int samplerCount;
    std::uint8_t kits;
};

constexpr Entry entries[postProgramCount] = {
    { "post_warp", warpText, { "uSrc" }, 1, 2 },
    { "post_copy", copyText, { "uSrc" }, 1, 1 },
    { "post_mix", mixText, { "uFrom", "uTo" }, 2, 2 },
    { "post_down", downText, { "uSrc" }, 1, 1 },
    { "post_up", upText, { "uLow", "uHigh" }, 2, 1 },
    { "post_composite", compositeText, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_stats", statsText, { "uSrc" }, 1, 1 },
    { "post_limiter", limiterText, { "uCur", "uPrev", "uStatsCur", "uStatsPrev" }, 4, 1 },
    { "post_final", finalText, { "uSrc", "uTitle" }, 2, 1 },
    { "post_present", presentText, { "uSrc" }, 1, 1 },
    { "post_crop", cropText, { "uSrc" }, 1, 1 },
    { "post_composite_plain", compositePlain.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone0", compositeTone0.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone1", compositeTone1.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone2", compositeTone2.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_composite_tone3", compositeTone3.text, { "uHdr", "uBloom", "uBloomSoft" }, 3, 1 },
    { "post_warp_still", warpStill.text, { "uSrc" }, 1, 2 },
    { "post_final_plain", finalPlain.text, { "uSrc", "uTitle" }, 2, 1 },
    { "post_down_plain", downPlain.text, { "uSrc" }, 1, 1 },
    { "post_down_threshold", downThreshold.text, { "uSrc" }, 1, 1 },
    { "post_down_steady", downSteady.text, { "uSrc" }, 1, 1 },
};
} // namespace

render::ProgramDesc postProgramDesc (int program)
{
    render::ProgramDesc desc;
    if (program < 0 || program >= postProgramCount)
        return desc;
    const Entry& e = entries[program];
    desc.name = e.name;
    desc.fragment = e.fragment;
    for (int i = 0; i < e.samplerCount; ++i)
        desc.samplers[i] = e.samplers[i];
    desc.samplerCount = e.samplerCount;
    desc.kits = e.kits;
    return desc;
}

} // namespace vek::visual::v1
