#include "NeonGate.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
#define NEON_GATE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (tubeWidth, 1.1f, 0.4f, 3.0f, "thickness of the neon tubes and the sign") \
    row (glowBase, 0.35f, 0.0f, 1.5f, "portal glow without bass") \
    row (bassGlow, 0.9f, 0.0f, 2.5f, "how much the bass makes the portal glow") \
    row (shimmer, 1.5f, 0.0f, 4.0f, "how much the highs make the fog shimmer") \
    row (fogSpeed, 1.0f, 0.0f, 4.0f, "speed of the drifting fog and floor ripples") \
    row (drop, 1.0f, 0.0f, 2.5f, "how far a drop surges the portal light through the fog") \
    row (eqFloor, 0.15f, 0.0f, 0.6f, "band level below which a sign column stays dark") \
    row (eqGain, 1.6f, 0.5f, 4.0f, "how quickly the sign columns fill with the bands") \
    row (eqFall, 0.18f, 0.03f, 1.0f, "how slowly the sign columns fall (seconds)")
TAVELIN_SCENE_PARAMETERS (NeonGateParameters, NEON_GATE_PARAMETERS);

constexpr float floorY = -0.42f, gateCx = 0.0f, gateCy = 0.08f, signY = 0.75f, cellW = 0.062f, rowH = 0.03f;

constexpr const char* neonGateFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uE[3];
};

const float FLOORY = -0.42;
const vec2 GC = vec2(0.0, 0.08);
const vec2 GH = vec2(0.34, 0.50);
const float SIGNY = 0.75;
const float CELLW = 0.062;
const float ROWH = 0.03;

float sdBox(vec2 p, vec2 h, float r)
{
    vec2 q = abs(p) - h + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

float eq(int i)
{
    return uE[i / 4][i % 4];
}

vec3 gate(vec2 p, float px, float blur)
{
    vec3 cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float sd = sdBox(p - GC, GH, 0.03);
    float d1 = abs(sd);
    float d2 = abs(sdBox(p - GC, GH - 0.035, 0.02));
    float w = uB.w * px + blur;
    float glow = uA.x;
    vec3 c = cyan * (1.3 * exp(-d1 * d1 / (w * w)) + 0.10 * exp(-d1 / (0.015 + blur))) * (0.6 + 0.5 * glow)
           + magenta * (1.1 * exp(-d2 * d2 / (w * w)) + 0.08 * exp(-d2 / (0.015 + blur))) * (0.5 + 0.5 * glow);
    float inside = smoothstep(0.0, -0.06 - blur, sd);
    vec2 q = (p - GC) / GH - vec2(0.0, -0.35);
    float v = clamp((p.y - (GC.y - GH.y)) / (2.0 * GH.y), 0.0, 1.0);
    vec3 light = mix(cyan, amber, 0.1) * (0.03 + 0.30 * exp(-2.2 * dot(q, q))) + magenta * 0.09 * v * v;
    c += light * inside * (0.8 + 0.6 * glow + 1.6 * uA.w);
    return c;
}

vec3 signBar(vec2 p, float px, float blur)
{
    vec3 magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    vec2 q = p - vec2(0.0, SIGNY);
    float fd = abs(sdBox(q, vec2(6.0 * CELLW + 0.025, 2.0 * ROWH + 0.025), 0.02));
    float fw = 0.8 * uB.w * px + blur;
    vec3 frame = magenta * (0.55 * exp(-fd * fd / (fw * fw)) + 0.04 * exp(-fd / (0.012 + blur))) * (0.6 + 0.4 * uA.x);
    float fx = q.x / CELLW + 6.0;
    float column = floor(fx);
    if (column < 0.0 || column > 11.0 || abs(q.y) > 2.0 * ROWH + 0.012)
        return frame;
    int i = int(column);
    float lx = (fract(fx) - 0.5) * CELLW;
    float r = clamp(floor(q.y / ROWH + 1.5 + 0.5), 0.0, 3.0);
    float ly = q.y - (r - 1.5) * ROWH;
    float d = length(vec2(max(abs(lx) - 0.28 * CELLW, 0.0), ly));
    float w = 0.9 * uB.w * px + blur;
    float th = (r + 0.5) / 4.0;
    float lit = smoothstep(th - 0.12, th, eq(i));
    vec3 colour = mix(amber, mix(amber, magenta, 0.6), r / 3.0);
    return frame + colour * (exp(-d * d / (w * w)) * (0.06 + 1.1 * lit) + 0.05 * lit * exp(-d / (0.01 + blur)));
}

void main()
{
    vec3 deep = vek_Pal[1].rgb, cyan = vek_Pal[2].rgb, magenta = vek_Pal[3].rgb, amber = vek_Pal[4].rgb;
    float k = mix(1.0, 1.85, vek_tall());
    vec2 s = vek_scenePos(vUv, 1.0) / k;
    float px = 2.0 * vek_Res.w / vek_portraitUnit(1.0) / k;
    float sdG = sdBox(s - GC, GH, 0.03);
    float outside = max(sdG, 0.0);
    vec3 col = deep * 0.25 * exp(-2.2 * outside);
    vec2 drift = vec2(0.11, 0.035) * uB.x;

    if (s.y >= FLOORY)
    {
        col += gate(s, px, 0.0) + signBar(s, px, 0.0);
        float n = 0.5 * vek_fbm2(s * vec2(2.2, 3.2) + drift, 3) + 0.5;
        float fine = 0.5 * vek_noise2(14.0 * s + vec2(1.7, -0.9) * uB.x) + 0.5;
        float lit = exp(-outside * (2.6 - 1.5 * uA.w));
        float fog = 1.6 * n * n * n * (0.55 + 0.45 * smoothstep(FLOORY + 0.5, FLOORY, s.y));
        fog *= 1.0 + 1.4 * uA.y * (fine - 0.4);
        vec2 rel = s - GC;
        float rn = 0.5 * vek_noise2(1.4 * rel / max(length(rel), 0.0001) + vec2(0.15 * uB.x, 0.0)) + 0.5;
        float rays = rn * rn * rn * 2.0 * exp(-outside * (3.2 - 2.0 * uA.w)) * smoothstep(0.0, 0.05, outside);
        vec3 fogCol = mix(mix(cyan, magenta, n), amber, 0.12);
        col += fogCol * (fog * lit * (0.22 + 0.10 * uA.x + 0.35 * uA.w) + rays * (0.3 + fog) * (0.15 + 0.25 * uA.w));
    }
    else
    {
        float dz = FLOORY - s.y;
        float persp = 1.0 / (dz + 0.04);
        vec2 fp = vec2(0.25 * s.x * persp, persp);
        float wet = smoothstep(-0.2, 0.5, vek_fbm2(fp * vec2(2.0, 0.35) + 3.7, 3));
        float age = uA.z;
        float er = length(vec2(s.x, 4.0 * dz));
        float front = 0.05 + 1.3 * age;
        float xr = (er - front) / (0.05 + 0.06 * age);
        float ring = exp(-xr * xr) * exp(-3.0 * age);
        float wob = 0.004 * sin(9.0 * persp - 2.2 * uB.x + 3.0 * s.x) + 0.03 * ring * sin(70.0 * er - 30.0 * age);
        vec2 rp = vec2(s.x + wob * (0.4 + dz), 2.0 * FLOORY - s.y);
        float blur = 0.004 + 0.06 * dz;
        vec3 refl = gate(rp, px, blur) + signBar(rp, px, 1.5 * blur);
        col += refl * (0.35 + 0.35 * wet) * exp(-1.6 * dz);
        col += mix(cyan, magenta, 0.5) * ring * 0.05 * exp(-2.0 * dz);
        float lines = abs(fract(0.9 * s.x * persp) - 0.5);
        col += deep * 0.10 * smoothstep(0.47, 0.5, lines) * exp(-0.8 * dz);
        col += deep * 0.10 * exp(-3.0 * dz);
        float pool = exp(-s.x * s.x / 0.22 - 14.0 * dz * dz);
        col += mix(cyan, amber, 0.25) * pool * (0.05 + 0.04 * uA.x + 0.10 * uA.w) * (0.6 + 0.4 * wet);
    }

    float dl = (s.y - FLOORY) / px;
    col += mix(cyan, magenta, 0.5) * 0.15 * exp(-abs(dl) / 3.0) * exp(-3.0 * abs(s.x)) * (0.6 + 0.4 * uA.x);
    vek_FragColor = vec4(col * uB.y, 1.0);
}
)";

class NeonGate final : public FullScreenScene<NeonGateParameters, 20>
{
public:
    NeonGate() : FullScreenScene ("nr_neon_gate", neonGateFragment, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;
        block[0] = glow;
        block[1] = shimmerLevel;
        block[2] = beatAge;
        block[3] = drop * frame.dropPulse;
        block[4] = fogClock;
        block[5] = (0.55f + 0.45f * frame.userIntensity) * brightness;
        block[6] = std::min (100.0f, dropAge);
        block[7] = tubeWidth * frame.scaleDpi * std::max (0.7f, 1.5f * (float) frame.height / 1080.0f);
        std::copy (columns.begin(), columns.end(), block.begin() + 8);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float k = 1.0f + 0.85f * tallness (area);
        const float F = k * (h > 0.0f && w / h < 1.0f ? w / h : 1.0f) * h / 2.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float floorRow = cy - floorY * F;
        const float B = (0.55f + 0.45f * frame.userIntensity) * brightness;
        const float Z = drop * frame.dropPulse;
        const Rgb cyan = paletteColour (frame, 2), magenta = paletteColour (frame, 3), amber = paletteColour (frame, 4);

        for (int i = 0; i < 14; ++i)
        {
            const float f = (float) i / 13.0f;
            canvas.circle (cx + gateCx * F, cy - gateCy * F, (0.35f + 0.6f * f) * F,
                           withAlpha (mix (cyan, magenta, f), (0.003f + 0.014f * (1.0f - f) * (1.0f + 1.5f * Z)) * B),
                           true, 0.0f, true);
        }

        const float g = 0.6f + 0.5f * glow;
        const float ripple = 0.02f * std::exp (-3.0f * beatAge) + 0.006f * std::sin (20.0f * fogClock);
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool mirrored = pass == 1;
            const float a = mirrored ? 0.35f : 1.0f;
            auto point = [&] (float sx, float sy, float* out) {
                float px = cx + sx * F, py = cy - sy * F;
                if (mirrored)
                {
                    py = 2.0f * floorRow - py;
                    px += std::sin (30.0f * sy) * ripple * F;
                }
                out[0] = px;
                out[1] = py;
            };
            const float halves[2][2] = { { 0.34f, 0.50f }, { 0.305f, 0.465f } };
            for (int t = 0; t < 2; ++t)
            {
                const float hx = halves[t][0], hy = halves[t][1];
                const float corners[5][2] = { { -hx, -hy }, { -hx, hy }, { hx, hy }, { hx, -hy }, { -hx, -hy } };
                for (int c = 0; c < 5; ++c)
                    point (gateCx + corners[c][0], gateCy + corners[c][1], &outline[(size_t) c * 2]);
                const Rgb colour = t == 0 ? cyan : magenta;
                canvas.glow (outline.data(), 5, mirrored ? 6.0f : 3.0f, withAlpha (colour, 0.35f * a * g * B));
                canvas.polyline (outline.data(), 5, 1.6f, withAlpha (mix (colour, amber, 0.25f), 0.9f * a * g * B),
                                 true);
            }
            for (int l = 0; l < 12; ++l)
                for (int m = 0; m < 4; ++m)
                {
                    float bar[4];
                    const float x0 = ((float) l - 5.5f) * cellW, y0 = signY + ((float) m - 1.5f) * rowH;
                    point (x0 - 0.01736f, y0, bar);
                    point (x0 + 0.01736f, y0, bar + 2);
                    const bool lit = columns[(size_t) l] > ((float) m + 0.5f) / 4.0f;
                    canvas.polyline (bar, 2, 1.6f,
                                     withAlpha (mix (amber, magenta, 0.2f * (float) m), (lit ? 1.0f : 0.06f) * a * B),
                                     true);
                }
        }

        canvas.fill ({ cx - 0.3f * F, cy - 0.54f * F, 0.6f * F, 0.92f * F },
                     withAlpha (mix (cyan, amber, 0.35f), (0.1f + 0.08f * glow + 0.25f * Z) * B), true);
        canvas.fill ({ area.x + w / 4.0f, floorRow - 0.5f, w / 2.0f, 1.0f },
                     withAlpha (mix (cyan, magenta, 0.5f), 0.12f * B), true);
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        glow = easeToward (glow, std::min (1.2f, features.bass) * bassGlow + glowBase, 0.07f, dt);
        shimmerLevel = easeToward (shimmerLevel, std::min (1.0f, shimmer * features.treble), 0.12f, dt);
        fogClock = wrapClock (fogClock + (0.6f + 0.4f * features.intensity) * dt * fogSpeed, 2000.0f);
        const RhythmState* rhythm = frame.rhythm;
        beatAge = rhythm != nullptr && rhythm->bpm > 1.0f ? rhythm->beatPhase * 60.0f / rhythm->bpm : 10.0f;
        for (int i = 0; i < 12; ++i)
        {
            const float t = 7.0f * (float) i / 11.0f;
            const int j = std::min ((int) t, 6);
            const float band = features.bands[(size_t) j]
                               + (features.bands[(size_t) j + 1] - features.bands[(size_t) j]) * (t - (float) j);
            const float v = std::clamp ((band - eqFloor) * eqGain, 0.0f, 1.0f);
            float& level = columns[(size_t) i];
            level = easeAttackRelease (level, v, 0.03f, eqFall, dt);
        }
    }

    std::array<float, 12> columns {};
    float glow = 0.5f;
    float shimmerLevel = 0.0f;
    float fogClock = 3.0f;
    float beatAge = 10.0f;
    std::array<float, 10> outline {};
};
} // namespace

std::unique_ptr<Scene> createNeonGate()
{
    return std::unique_ptr<Scene> (new (std::nothrow) NeonGate());
}

} // namespace vek::visual::v1::scenes
