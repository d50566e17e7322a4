#include "Ocean.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaState.h"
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

#define OCEAN_PARAMETERS(row) \
    row (waves, 1.0f, 0.1f, 2.0f, "height of the whole sea (below 1 calmer, above 1 rougher)") \
    row (camera, 1.7f, 0.6f, 5.0f, "height of the viewer above the water") \
    row (moonX, 0.55f, -1.2f, 1.2f, "moon position across the screen") \
    row (moonY, 0.5f, 0.32f, 0.95f, "moon height on the screen (the horizon is at 0.26)") \
    row (glitter, 1.0f, 0.0f, 3.0f, "brightness of the moon glitter on the water") \
    row (sparkle, 1.0f, 0.0f, 3.0f, "how bright an onset makes the sparkles in the glitter") \
    row (beat, 1.0f, 0.0f, 3.0f, "how much the beat lifts the moon halo") \
    row (sway, 0.012f, 0.0f, 0.06f, "slow sway of the horizon") \
    row (drop, 1.0f, 0.0f, 2.0f, "height of the swell that rolls in on a drop")
TAVELIN_SCENE_PARAMETERS (OceanParameters, OCEAN_PARAMETERS);

constexpr const char* oceanFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uW[16];
    vec4 uS;
    vec4 uC;
    vec4 uM;
    vec4 uSea;
    vec4 uGold;
};

const float FOCAL = 1.8;

float swellArc(vec2 p, float shift) { return p.y - uS.y + 0.0015 * p.x * p.x - shift; }

void seaHeight(vec2 p, float lod, out float h, out vec2 g)
{
    h = 0.0;
    g = vec2(0.0);
    for (int i = 0; i < 16; ++i)
    {
        float k = uW[i].z;
        // trains shorter than a few pixels fade out instead of shimmering
        float a = uW[i].w * smoothstep(2.0 * lod, 6.0 * lod, VEK_TAU / k);
        if (a <= 0.0)
            continue;
        vec2 dir = uW[i].xy;
        float phase = k * dot(dir, p) - sqrt(9.81 * k) * uS.x + 2.39 * float(i);
        float u = 0.5 + 0.5 * sin(phase);
        h += 2.0 * a * u * u;
        g += 2.0 * a * u * cos(phase) * k * dir;
    }
    float x = swellArc(p, 0.0) / 6.5;
    float e = exp(-x * x) * uS.z;
    h += e;
    g.y += e * (-2.0 * x / 6.5);
}

vec3 sky(vec3 d, float sharpness)
{
    float up = max(d.y, 0.0);
    vec3 colour = uSea.rgb * (0.65 * exp(-11.0 * up) + 0.035);
    float m = dot(d, uM.xyz);
    float disk = sharpness > 0.0 ? smoothstep(0.99955 - sharpness, 0.99955, m) : step(0.99955, m);
    vec3 moon = mix(vek_Pal[4].rgb, uGold.rgb, 0.25);
    colour += moon * (2.4 * disk + exp((m - 1.0) * 220.0) * (0.10 + 0.05 * uC.w) + 0.03 * exp((m - 1.0) * 18.0));
    return colour;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    s.y += uM.w * s.x;
    float hor = mix(0.26, 0.5, vek_tall());
    vec3 rd = normalize(vec3(s.x, s.y - hor, -FOCAL));
    float pixelAngle = 2.0 * vek_Res.w / FOCAL / vek_portraitUnit(1.0);
    vec3 gold = uGold.rgb;
    float moonSlope = uM.x / -uM.z;
    vec3 colour;

    if (rd.y >= -0.0005)
    {
        colour = sky(rd, 0.00012);
        vec2 cell = floor(s * 70.0);
        vec2 hs = vek_hash22(cell + 17.0);
        if (hs.x < 0.05)
        {
            vec2 place = (cell + 0.25 + 0.5 * vek_hash22(cell + 3.0)) / 70.0;
            float d = length(s - place) / (2.0 * vek_Res.w / vek_portraitUnit(1.0));
            float twinkle = 0.6 + 0.4 * sin(vek_Time.x * (0.6 + 2.0 * hs.y) + 40.0 * hs.y);
            colour += mix(6.0 * uSea.rgb, vek_Pal[4].rgb, hs.y) * 0.25 * hs.y * twinkle * exp(-1.2 * d * d)
                    * smoothstep(0.0, 0.08, rd.y);
        }
    }
    else
    {
        float down = max(-rd.y, 1e-4);
        float t = uC.x / down;
        // the drop swell is the only wave tall enough to need a better hit
        for (int k = 0; k < 2; ++k)
        {
            float x = swellArc(rd.xz * t, 0.0) / 6.5;
            t = max(uC.x - exp(-x * x) * uS.z, 0.02) / down;
        }
        vec2 p = rd.xz * t;
        float lod = t * pixelAngle / sqrt(max(-rd.y, 0.03));
        float h;
        vec2 g;
        seaHeight(p, lod, h, g);
        vec3 n = normalize(vec3(-g.x, 1.0, -g.y));
        float f = 0.02 + 0.98 * pow(1.0 - max(dot(n, -rd), 0.0), 5.0);
        vec3 refl = reflect(rd, n);
        refl.y = abs(refl.y);
        vec3 reflection = sky(refl, 0.0);

        float m = max(dot(refl, uM.xyz), 0.0);
        float shin = mix(700.0, 260.0, smoothstep(4.0, 70.0, t));
        float glit = pow(m, shin) * (1.0 + 2.0 * uC.z) + 0.035 * pow(m, 0.06 * shin);
        float lit = max(dot(n, normalize(vec3(uM.x, 0.35, uM.z))), 0.0);
        vec3 body = uSea.rgb * (0.08 + 0.30 * clamp(0.7 * h, 0.0, 1.0)) * (0.25 + 9.0 * lit * lit * lit);
        colour = mix(body, reflection, f) + gold * glit * uC.y * (0.4 + 0.6 * min(8.0 * f, 1.5));

        float cx = (rd.x / -rd.z - moonSlope) / (0.10 + 0.25 * -rd.y);
        float column = exp(-cx * cx);
        vec2 cell = floor(p / 0.9);
        vec2 hs = vek_hash22(cell);
        if (hs.x < 0.18)
        {
            vec2 place = (cell + 0.2 + 0.6 * vek_hash22(cell + 5.0)) * 0.9;
            float dpx = length(p - place) / max(lod, 1e-4);
            colour += mix(gold, vek_Pal[4].rgb, 0.5) * exp(-0.7 * dpx * dpx) * uC.z * column
                    * smoothstep(0.90, 0.995, m) * (0.8 + 1.5 * hs.y);
        }

        float cz = swellArc(p, 2.0) / max(0.4, 2.5 * lod);
        colour += gold * exp(-cz * cz) * uS.z * 0.10 * (0.15 + 0.85 * column);
        colour += vek_Pal[4].rgb * smoothstep(0.55, 1.1, h) * uS.w * 0.012;
        colour = mix(colour, 0.5 * uSea.rgb, 0.7 * (1.0 - exp(-0.010 * t)));
    }

    float hl = exp(-260.0 * abs(rd.y));
    float um = (rd.x / -rd.z - moonSlope) * 2.2;
    float underMoon = exp(-um * um);
    colour += mix(8.0 * uSea.rgb, gold, 0.6 * underMoon) * hl * (0.05 + 0.12 * underMoon);

    vek_FragColor = vec4(colour * vek_Misc.x * 1.25, 1.0);
}
)";

class Ocean final : public FullScreenScene<OceanParameters, 84>
{
public:
    Ocean() : FullScreenScene ("ocean", oceanFragment, 1)
    {
        sea.scale = waves;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        sea.update (frame);
        const auto& f = featuresOf (frame);
        for (size_t i = 0; i < waveTrains.size(); ++i)
        {
            const auto& w = waveTrains[i];
            setMember (i, std::sin (w.theta), std::cos (w.theta), 2.0f * pi / w.wavelength, sea.amplitude[i]);
        }
        setMember (16, sea.clock, sea.swellPosition, sea.swellHeight * drop, sea.buildUp);
        setMember (17, camera, (0.35f + 0.35f * sea.section + 0.3f * f.level) * glitter, f.onsetPulse * sparkle,
                   frame.beatPulse * beat);
        const float tall = tallness (frame.width, frame.height);
        const float e = moonY - 0.26f + 0.5f * tall;
        const float length = std::sqrt (moonX * moonX + e * e + 1.8f * 1.8f);
        setMember (18, moonX / length, e / length, -1.8f / length, std::sin (0.11f * frame.time) * sway);
        const auto colours = seaColours (frame);
        setMember (19, colours.cool.r, colours.cool.g, colours.cool.b, 0.0f);
        setMember (20, colours.warm.r, colours.warm.g, colours.warm.b, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        sea.update (frame);
        const auto& features = featuresOf (frame);

        const float w = area.width, h = area.height;
        const float u = h > 0.0f && w < h ? w / h : 1.0f;
        const float f = h / 2.0f * u;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float tall = tallness (area);
        const float o = 0.26f + 0.24f * tall;
        const float hy = cy - o * f;
        const float X = (w / std::max (1.0f, h)) / u;
        const float shown = 0.5f + 0.5f * frame.userIntensity;
        const auto colours = seaColours (frame);
        const Rgb water = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);

        // moon and halo
        const float mx = f * moonX + cx, my = cy - (moonY + 0.74f * tall) * f;
        for (int i = 0; i < 8; ++i)
        {
            const float k = (float) i / 7.0f;
            canvas.circle (mx, my, (0.22f * k * k + 0.05f) * f,
                           withAlpha (mix (highlight, gold, k), ((1.0f - k) * 0.06f + 0.006f) * shown), true, 0.0f,
                           true);
        }
        canvas.circle (mx, my, 0.05f * f, withAlpha (highlight, 0.9f * shown), true, 0.0f, true);

        horizon = { area.x, hy, area.x + w, hy };
        canvas.glow (horizon.data(), 2, 1.0f, withAlpha (mix (water * 8.0f, gold, 0.3f), 0.35f * shown));

        std::uint32_t seed = 0;
        for (int r = 23; r >= 0; --r, seed += 19349663u)
        {
            const float N = 2.6f * std::pow (1.19f, (float) r);
            const float q = 1.0f - (float) r / 24.0f;
            const float J = 0.5f / (0.05f * N + 1.0f) + 0.1f;
            const float swell = std::exp (-std::pow ((-N - sea.swellPosition) / 9.0f, 2.0f)) * sea.swellHeight * drop;
            for (int j = 0; j < 48; ++j)
            {
                const float sx = (2.0f * (float) j / 47.0f - 1.0f) * X;
                const float worldX = sx * N / 1.8f;
                float height = 0.0f, slope = 0.0f;
                for (int i = 0; i <= 10; i += 2)
                {
                    const auto& t = waveTrains[(size_t) i];
                    const float k = 2.0f * pi / t.wavelength;
                    const float phase = k * (std::sin (t.theta) * worldX - std::cos (t.theta) * N)
                                        - std::sqrt (9.81f * k) * sea.clock + 2.39f * (float) i;
                    height += sea.amplitude[(size_t) i] * std::sin (phase);
                    slope += sea.amplitude[(size_t) i] * k * std::cos (phase);
                }
                height += swell;
                const float px = sx * f + cx, py = (camera - height) / N * 1.8f * f + hy;
                row[(size_t) j * 2] = px;
                row[(size_t) j * 2 + 1] = py;

                const float S = (sx - moonX) / J;
                const float U = std::exp (-S * S);
                const float W = std::pow (std::clamp (3.0f * slope + 0.5f, 0.0f, 1.0f), 6.0f);
                if (W * U > 0.25f)
                    canvas.circle (px, py, 1.4f * q + 0.8f,
                                   withAlpha (gold, std::clamp (W * U * (1.2f * features.onsetPulse * sparkle + 0.5f)
                                                                    * glitter * shown,
                                                                0.0f, 1.0f)),
                                   true, 0.0f, true);
            }

            for (std::uint32_t n = 0; n < 7; ++n)
            {
                std::uint32_t v = (n * 73856093u) ^ seed;
                v ^= v >> 15;
                v *= 739982445u;
                const float s = (float) ((v ^ (v >> 12)) >> 8) * (1.0f / 16777216.0f);
                const float x = (0.6f * std::fabs (std::sin (9.0f * s + 0.3f * sea.clock)) + 0.4f) * (2.0f * s - 1.0f)
                                    * J * f
                                + (f * moonX + cx);
                const float column = f > 0.0f && X > 0.0f ? ((x - cx) / f / X + 1.0f) * 47.0f / 2.0f : 0.0f;
                const int j = std::clamp ((int) std::lround (std::isfinite (column) ? column : 0.0f), 0, 47);
                const float y = row[(size_t) j * 2 + 1];
                const float Y = std::pow (0.5f + 0.5f * std::sin ((3.0f * s + 2.0f) * sea.clock + 40.0f * s), 4.0f);
                const float half = (Y + 0.5f) * (5.0f * q + 1.5f);
                const float streak[4] = { x - half, y, x + half, y };
                const float alpha = std::clamp ((1.4f * features.onsetPulse * sparkle + 0.6f) * 2.6f * Y
                                                    * (0.75f * q + 0.25f) * (0.4f * sea.section + 0.6f) * glitter * shown,
                                                0.0f, 1.0f);
                canvas.polyline (streak, 2, 0.8f * q + 0.8f, withAlpha (gold, alpha), true);
            }

            canvas.polyline (row.data(), 48, 0.8f * q + 0.8f, withAlpha (water * (4.0f * q + 5.0f), (0.35f * q + 0.1f) * shown),
                             true);
        }
    }

    void applied() noexcept override
    {
        sea.scale = waves;
    }

private:
    SeaState sea;
    std::array<float, 4> horizon {};
    std::array<float, 96> row {};
};
static_assert (sizeof (std::array<float, 84>) == 336);
} // namespace

std::unique_ptr<Scene> createOcean()
{
    return std::unique_ptr<Scene> (new (std::nothrow) Ocean());
}

} // namespace vek::visual::v1::scenes
