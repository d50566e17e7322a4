#include "PrismMist.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/FlightState.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;

#define PRISM_MIST_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (speed, 0.55f, 0.0f, 2.0f, "flight speed through the mist (the music scales it)") \
    row (dropSurge, 1.2f, 0.0f, 3.0f, "how much a drop surges the flight") \
    row (hueSpeed, 0.012f, 0.0f, 0.1f, "how fast the mist colours shift along the palette") \
    row (sectionHue, 0.02f, 0.0f, 0.2f, "how much an intense section speeds the colour shift up") \
    row (hueOffset, 0.0f, 0.0f, 1.0f, "where along the palette the mist colours start") \
    row (lightSize, 0.05f, 0.01f, 0.25f, "size of the bright light far ahead") \
    row (bassLight, 0.025f, 0.0f, 0.15f, "how much the bass swells the light") \
    row (dropLight, 0.05f, 0.0f, 0.2f, "how much a drop swells the light") \
    row (bassMist, 1.0f, 0.0f, 3.0f, "how much the bass thickens the mist near the light")
TAVELIN_SCENE_PARAMETERS (PrismMistParameters, PRISM_MIST_PARAMETERS);

// The flight position wraps at a multiple of the 256 sheet ids, so the pattern does not jump at the wrap.
constexpr double flightPeriod = 4096.0;

constexpr const char* prismFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uE;
};

const float FOCAL = 1.4;

vec3 hue(float x)
{
    float t = 3.0 * fract(x);
    vec3 a = vek_Pal[2].rgb;
    vec3 b = vek_Pal[3].rgb;
    vec3 c = 2.5 * vek_Pal[1].rgb + 0.15 * vek_Pal[3].rgb;
    if (t < 1.0)
        return mix(a, b, smoothstep(0.0, 1.0, t));
    if (t < 2.0)
        return mix(b, c, smoothstep(1.0, 2.0, t));
    return mix(c, a, smoothstep(2.0, 3.0, t));
}

// gradient noise whose lattice wraps by the period on each axis: no seam where the angle wraps
float periodicNoise(vec2 p, vec2 period)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = dot(vek_hash22(mod(i, period)) * 2.0 - 1.0, f);
    float b = dot(vek_hash22(mod(i + vec2(1.0, 0.0), period)) * 2.0 - 1.0, f - vec2(1.0, 0.0));
    float c = dot(vek_hash22(mod(i + vec2(0.0, 1.0), period)) * 2.0 - 1.0, f - vec2(0.0, 1.0));
    float d = dot(vek_hash22(mod(i + vec2(1.0, 1.0), period)) * 2.0 - 1.0, f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

vec2 mistGradient(vec2 c)
{
    uvec2 q = uvec2(ivec2(c));
    uint h = (q.x * 0x9e3779b9u) ^ (q.y * 0x85ebca6bu + 0x632be5abu);
    h ^= h >> 15u;
    h *= 0x2c1b3c6du;
    h ^= h >> 13u;
    return vec2(float(h & 0xffffu), float(h >> 16u)) * (2.0 / 65535.0) - 1.0;
}

float mistNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float a = dot(mistGradient(i), f);
    float b = dot(mistGradient(i + vec2(1.0, 0.0)), f - vec2(1.0, 0.0));
    float c = dot(mistGradient(i + vec2(0.0, 1.0)), f - vec2(0.0, 1.0));
    float d = dot(mistGradient(i + vec2(1.0, 1.0)), f - vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y) * 1.4;
}

float mistFbm(vec2 p, float fp)
{
    float s = 0.0;
    float a = 0.55;
    float frequency = 1.0;
    for (int k = 0; k < 3; ++k)
    {
        float weight = 1.0 - smoothstep(0.2, 0.55, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * mistNoise(p);
        p = vec2(1.62 * p.x - 1.18 * p.y + 5.3, 1.18 * p.x + 1.62 * p.y + 2.9);
        a *= 0.42;
        frequency *= 2.0;
    }
    return s;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    float pix = 2.0 * vek_Res.w / vek_portraitUnit(1.0);
    float rs = length(s);

    vec3 core = mix(vek_Pal[4].rgb, vec3(1.0), 0.35);
    vec3 colour = core * (0.9 * exp(-rs / uB.w) + 0.30 * exp(-rs / (5.0 * uB.w))) * (1.0 + 0.8 * uB.y)
                + hue(uA.z + 0.5) * 0.04 * exp(-0.8 * rs);

    float a = atan(s.y, s.x);
    float shafts = 0.5 + 0.5 * periodicNoise(vec2((a + VEK_PI) / VEK_TAU * 14.0, 0.6 * uA.z), vec2(14.0, 4096.0));
    colour += core * 0.10 * shafts * shafts * exp(-1.3 * rs) * smoothstep(0.02, 0.15, rs) * (1.0 + uB.y);

    for (int i = 5; i >= 0; --i)
    {
        float z = float(i) + 1.0 - uA.x;
        float fade = (1.0 - smoothstep(4.5, 6.0, z)) * smoothstep(0.15, 1.1, z);
        if (fade < 0.003)
            continue;
        float id = mod(uA.y + float(i), 256.0);
        float turn = 0.9 * id + 0.15 * uA.z * (mod(id, 2.0) >= 1.0 ? 1.0 : -1.0);
        vec2 q = vek_rot2(turn) * (s * z / FOCAL);
        float fp = z * pix / FOCAL * 0.85;
        float n = mistFbm(0.85 * q + vec2(7.31 * id, 3.17 * id), fp);
        float d = smoothstep(-0.02 - 0.15 * uB.x * exp(-rs), 0.38, n);
        float alpha = 0.62 * d * fade;
        if (alpha < 0.003)
            continue;
        float lq = length(q);
        float lit = 0.03 + 1.3 * exp(-1.5 * lq) + 0.22 * exp(-0.45 * lq);
        float pulse = 0.0;
        for (int k = 0; k < 4; ++k)
        {
            float g = uE[k];
            if (g > 2.5)
                continue;
            float x = (z - (5.5 - 2.6 * g)) / 0.9;
            pulse += exp(-x * x) * exp(-0.9 * g) * smoothstep(0.0, 0.12, g);
        }
        vec3 c = hue(0.137 * id + uA.z) * lit * (1.0 + 1.3 * pulse) + core * 0.25 * pulse * exp(-0.8 * lq)
               + hue(0.137 * id + uA.z + 0.25) * 4.0 * d * (1.0 - d) * lit * 0.35;
        colour = colour * (1.0 - alpha) + c * alpha * 0.75;
    }

    vek_FragColor = vec4(colour * uA.w * vek_Misc.x, 1.0);
}
)";

class PrismMist final : public FullScreenScene<PrismMistParameters, 12>
{
public:
    PrismMist() : FullScreenScene ("ds_prism_mist", prismFragment, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const double p = flight.position;
        const double whole = std::floor (p);
        block[0] = (float) (p - whole);
        block[1] = (float) std::fmod (whole, 256.0);
        block[2] = hueClock + hueOffset;
        block[3] = (0.7f + 0.4f * frame.userIntensity) * brightness;
        block[4] = flight.bass * bassMist;
        block[5] = flight.drop;
        block[6] = 3.0f;
        block[7] = lightRadius();
        for (size_t i = 0; i < 4; ++i)
            block[8 + i] = flight.pulseAges[i];
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float m = w > 0.0f && w < h ? h / w : 1.0f;
        const float b = brightness * (0.5f + 0.5f * frame.userIntensity);
        const double p = flight.position;
        const double whole = std::floor (p);
        const auto base = (std::uint32_t) std::fmod (whole, 256.0);
        const float frac = (float) (p - whole);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);

        for (int n = 5; n >= 0; --n)
        {
            const float z = (float) n + 1.0f - frac;
            const float alpha = smoothStep (6.0f, 4.5f, z) * smoothStep (0.15f, 1.1f, z) * 0.05f * b;
            const std::uint32_t id = ((std::uint32_t) n + base) % 256u;
            const float R = 0.5f * S / z;
            float t = 0.137f * (float) id + hueClock + hueOffset;
            t = std::fabs (2.0f * (t - std::floor (t)) - 1.0f);
            const Rgb colour = t < 0.5f ? mix (primary, highlight, 2.0f * t) : mix (highlight, secondary, 2.0f * t - 1.0f);
            for (std::uint32_t j = 0; j < 7; ++j)
            {
                const float angle = 2.0f * pi * randU (131u * id + 17u * j);
                const float distance = 0.15f + 0.9f * randU (71u * id + 3u + 29u * j);
                canvas.circle (cx + std::cos (angle) * distance * 1.4f / z * S,
                               cy + std::sin (angle) * distance * 1.4f / z * S * m, R, withAlpha (colour, alpha), true,
                               0.0f, true);
            }
        }

        for (int i = 0; i < 5; ++i)
        {
            const float A = (float) i / 4.0f;
            canvas.circle (cx, cy, (0.4f * A * A + 0.03f) * S,
                           withAlpha (highlight, (0.08f + 0.05f * flight.drop) * (1.0f - A) * b), true, 0.0f, true);
        }
    }

private:
    // the flight keeps its own frame guard too
    void step (const FrameContext& frame) noexcept override
    {
        if (! flight.update (frame, speed, dropSurge, flightPeriod))
            return;
        const float dt = sceneStep (frame.dt);
        hueClock = std::fmod (hueClock + (hueSpeed + flight.intensity * sectionHue) * dt, 1024.0f);
    }

    float lightRadius() const noexcept { return lightSize + flight.bass * bassLight + flight.drop * dropLight; }

    FlightState flight;
    float hueClock = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createPrismMist()
{
    return std::unique_ptr<Scene> (new (std::nothrow) PrismMist());
}

} // namespace vek::visual::v1::scenes
