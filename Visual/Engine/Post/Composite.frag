layout(std140) uniform VekScene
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
#ifdef VEK_LIMIT
uniform sampler2D uPrev;
uniform sampler2D uStatsCur;
#endif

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
    // The uv of each texel from its position and the frame size (uTone3.zw), the same in every pass. With uLensC.z
    // set the pass draws instead the 128 x 128 texels the statistics filter at their 64 x 64 sample points (each
    // point's 2 x 2 bilinear footprint, clamped at the edges) at those texels' uv, so the limiter can have this
    // frame's statistics before the full-size composite is drawn, with exactly the values that one would hold.
    vec2 size = max(uTone3.zw, vec2(1.0));
    vec2 p = floor(gl_FragCoord.xy);
    vec2 k = floor(p * 0.5);
    vec2 texel = uLensC.z > 0.5 ? clamp(floor((k + 0.5) / 64.0 * size - 0.5) + (p - 2.0 * k), vec2(0.0), size - 1.0) : p;
    vec2 uv = uTone3.z > 0.0 ? (texel + 0.5) / size : vUv;
    vec2 d = (uv - 0.5) * uTone.w;
    vec3 c = vec3(texture(uHdr, uv + d).r, texture(uHdr, uv).g, texture(uHdr, uv - d).b);
    c = vek_finite(c);
    float oled = uTone2.z;
    // off an OLED screen the palette's background lifts the blacks; a bright one (night gold's sky blue, which
    // its scenes scale down themselves) is held to a luminance of 0.032, just above the brightest dark background
    // of the other palettes, so it tints the dark instead of washing it
    vec3 lift = vek_Pal[0].rgb;
    lift *= min(1.0, 0.032 / max(dot(lift, vec3(0.2126, 0.7152, 0.0722)), 0.000001));
    c = lift * (1.0 - oled) + c * exposure + vek_finite(texture(uBloom, uv).rgb) * bloom;
#ifndef VEK_LENS_FREE
    if (any(greaterThan(uLensA, vec4(0.0))) || any(greaterThan(uLensB.xyz, vec3(0.0))))
        c += lens(uv) * max(bloom, 0.35);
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
    c = clamp(c, 0.0, 1.0);
#ifdef VEK_LIMIT
    // The flash limiter on the colour before it is stored: against the previous limited frame, by how far each
    // cell's luminance moved (this frame's statistics carry the previous frame's in blue), in linear light.
    vec4 stats = texture(uStatsCur, vUv);
    float moved = abs(stats.r - stats.b);
    float step = uTone2.w;
    float w = moved <= step ? 1.0 : step / moved;
    // the colour as its 8-bit target would have stored it, so a limited frame is what it was with the composite
    // stored first
    vec3 cur = post_srgbDecode(floor(post_srgbEncode(c) * 255.0 + 0.5) / 255.0);
    // the previous limited frame has this frame's size (the chain resamples one carried through a change first)
    c = mix(post_srgbDecode(texelFetch(uPrev, ivec2(gl_FragCoord.xy), 0).rgb), cur, w);
#endif
    vek_FragColor = vec4(post_srgbEncode(c), 1.0);
}
