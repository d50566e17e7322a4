#include "CloudFlight.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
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

#define CLOUD_FLIGHT_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (coverage, 0.02f, -0.2f, 0.4f, "cloud cover without bass (more = fewer gaps)") \
    row (bassCover, 0.12f, 0.0f, 0.5f, "how much the bass thickens the clouds") \
    row (underlight, 1.0f, 0.0f, 3.0f, "gold underlight of the ceiling with the bass") \
    row (speed, 0.1f, 0.0f, 1.0f, "flight speed in a quiet section") \
    row (sectionSpeed, 0.45f, 0.0f, 2.0f, "how much an intense section speeds the flight up") \
    row (sunDrift, 0.22f, 0.0f, 0.8f, "how far the hidden sun drifts sideways") \
    row (bank, 0.035f, 0.0f, 0.2f, "tilt of the horizon over a phrase") \
    row (lining, 1.0f, 0.0f, 3.0f, "gain of the gold lining fronts an onset sends from the sun") \
    row (beatPulse, 1.0f, 0.0f, 3.0f, "how much the hidden sun pulses on the beat") \
    row (dropOpen, 0.55f, 0.0f, 1.5f, "how wide the clearing a drop opens around the sun grows")
TAVELIN_SCENE_PARAMETERS (CloudFlightParameters, CLOUD_FLIGHT_PARAMETERS);

constexpr int puffCount = 96;

constexpr const char* cloudFragment = R"(
in vec2 vUv;
layout(std140) uniform VekScene
{
    vec4 uA;
    vec4 uB;
    vec4 uC;
    vec4 uBlue;
    vec4 uGold;
};

const float FOCAL = 1.6;

// octaves smaller than a few pixels fade out, and the sum stops at the first that is gone
float cloudFbm(vec2 p, float fp, int octaves)
{
    float s = 0.0;
    float a = 0.5;
    float frequency = 1.0;
    for (int k = 0; k < 6; ++k)
    {
        if (k >= octaves)
            break;
        float weight = 1.0 - smoothstep(0.18, 0.5, fp * frequency);
        if (weight <= 0.0)
            break;
        s += a * weight * vek_noise2(p);
        p = vec2(1.6 * p.x - 1.2 * p.y + 7.3, 1.2 * p.x + 1.6 * p.y + 1.9);
        a *= 0.5;
        frequency *= 2.0;
    }
    return s;
}

void main()
{
    vec2 s = vek_scenePos(vUv, 1.0);
    s.y += uC.z * s.x;
    vec3 rd = normalize(vec3(s.x, s.y - 0.07, -FOCAL));
    float pixelAngle = 2.0 * vek_Res.w / vek_portraitUnit(1.0) / FOCAL;
    vec3 blue = uBlue.rgb;
    vec3 gold = uGold.rgb;
    int octaves = int(uC.x + 0.5);

    vec2 sd = (s - uB.xy) * vec2(1.0, 1.7);
    float ds = length(sd);
    float clear = uB.z * exp(-ds * ds / (uB.w * uB.w));

    vec3 colour = blue * (0.40 * exp(-9.0 * abs(rd.y)) + 0.02);
    float glow = 0.08 * exp(-2.0 * ds) + 0.45 * exp(-6.5 * ds) + 1.8 * exp(-22.0 * ds);
    colour += gold * glow * (1.0 + 0.55 * uA.w + 1.5 * clear);

    float fwd = exp(-3.2 * ds) + 0.08 * exp(-ds);
    float fronts = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        float a = vek_OnsetAge[i];
        if (a > 1.0)
            continue;
        float x = (ds - (0.05 + 0.8 * a)) / (0.025 + 0.03 * a);
        fronts += exp(-x * x) * exp(-3.5 * a);
    }
    fronts *= uC.w;

    bool below = rd.y < 0.0;
    int decks = below ? 2 : 1;
    for (int k = 0; k < 2; ++k)
    {
        if (k >= decks)
            break;
        float height = below ? (k == 0 ? 1.3 : 0.38) : 0.75;
        float scale = below ? (k == 0 ? 0.45 : 0.7) : 0.6;
        float shift = below && k == 1 ? 0.07 : 0.0;
        float layer = below ? float(k) : 1.0;
        bool ceiling = ! below;

        float ay = max(abs(rd.y), 0.0001);
        float t = height / ay;
        vec2 p = rd.xz * t;
        p.y -= uA.x;
        p = p * scale + vek_Seed.xy * 23.0 + vec2(13.1 * layer, below ? 0.0 : 41.7);
        float fp = t * pixelAngle / max(abs(rd.y), 0.015) * scale;

        float n = cloudFbm(p, fp, octaves);
        float n2 = cloudFbm(p + vec2(0.0, -0.22), fp, 2);
        float d = smoothstep(0.06 + shift - uA.y, 0.30 + shift - uA.y, n) * (1.0 - clear);
        float fog = exp(-0.045 * t);
        float lit = clamp((n - n2) * 2.5 + 0.45, 0.0, 1.0);
        float edge = 4.0 * d * (1.0 - d);

        vec3 body = blue * (0.05 + 0.30 * lit * (1.0 - d));
        if (ceiling)
            body *= 0.8;
        body = mix(blue * 0.30 + gold * glow * 0.15, body, fog);
        float alpha = d * mix(0.6, 0.97, fog);
        colour = colour * (1.0 - alpha) + body * alpha;
        colour += gold * edge * fwd * (0.25 + 0.75 * lit) * (0.35 + 0.65 * fog) * (0.75 + 0.35 * uA.w);
        colour += mix(gold, vek_Pal[4].rgb, 0.5) * edge * edge * fronts * (0.3 + fwd) * (0.4 + 0.6 * fog) * 0.8;
        if (ceiling)
            colour += gold * d * uA.z * edge * (0.005 + 0.18 * exp(-2.5 * ds)) * fog;
    }

    vek_FragColor = vec4(colour * uC.y, 1.0);
}
)";

struct Puff
{
    float x = 0.0f;
    float z = 1.0f; // distance ahead
    float size = 0.5f;
    int deck = 0; // 0 and 1 below the horizon, 2 the ceiling
    std::uint32_t seed = 0;
};

class CloudFlight final : public FullScreenScene<CloudFlightParameters, 20>
{
public:
    CloudFlight() : FullScreenScene ("ds_cloud_flight", cloudFragment, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const auto colours = coolAndWarm (frame, 0.06f, 0.3f);
        const float octaves = std::clamp (std::round (frame.detail * 3.0f + 2.0f), 3.0f, 5.0f);
        setMember (0, travel, cover, underlightNow, frame.beatPulse * beatPulse);
        setMember (1, sunX, 0.1f, drop, clearRadius);
        setMember (2, std::isfinite (octaves) ? octaves : 3.0f,
                   brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity), bankNow, lining);
        setMember (3, colours.cool.r, colours.cool.g, colours.cool.b, 0.0f);
        setMember (4, colours.warm.r, colours.warm.g, colours.warm.b, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        if (! puffsSeeded)
            seedPuffs();

        const float w = area.width, h = area.height;
        const float S = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float hy = cy - 0.07f * S;
        const float b = brightness * (0.55f + 0.45f * frame.userIntensity);
        const auto colours = coolAndWarm (frame, 0.06f, 0.3f);
        const Rgb blue = colours.cool, gold = colours.warm, highlight = paletteColour (frame, 4);

        for (int i = 0; i < 10; ++i)
        {
            const float half = (0.04f + 0.07f * (float) i) * S;
            canvas.fill ({ area.x, hy - half, w, 2.0f * half },
                         withAlpha (blue, (1.0f - 0.09f * (float) i) * 0.06f * b), true);
        }

        const float sx = cx + sunX * S, sy = cy - 0.1f * S;
        const float g = (1.0f + 0.55f * frame.beatPulse * beatPulse + 1.5f * drop) * b;
        for (int j = 0; j < 12; ++j)
        {
            const float k = (float) j / 11.0f;
            canvas.circle (sx, sy, (0.4f * k * k + 0.02f) * S,
                           withAlpha (mix (gold, highlight, k),
                                      std::clamp (((1.0f - k) * (1.0f - k) * 0.09f + 0.008f) * g, 0.0f, 1.0f)),
                           true, 0.0f, true);
        }

        const float moved = travel - drawnTravel;
        drawnTravel = travel;
        for (auto& puff : puffs)
        {
            puff.z -= moved;
            // a long stretch without processor frames moves a puff several spans at once
            while (puff.z < 0.45f)
            {
                puff.z += 12.0f;
                puff.seed += 7919u;
                puff.x = (2.0f * randU (puff.seed) - 1.0f) * 6.0f;
                puff.size = 0.5f * randU (puff.seed + 2u) + 0.35f;
            }
        }
        std::sort (order.begin(), order.end(), [this] (int a, int c) {
            const float za = puffs[(size_t) a].z, zc = puffs[(size_t) c].z;
            return za != zc ? za > zc : a < c;
        });

        constexpr float deckHeights[3] = { -1.3f, -0.38f, 0.75f };
        for (const int index : order)
        {
            const auto& puff = puffs[(size_t) index];
            const float z = puff.z;
            const float px = cx + puff.x / z * 1.6f * S;
            const float r = std::min (0.4f * S, (2.0f * cover + 0.75f) * puff.size / z * 1.6f * S * 0.35f);
            const float py = hy - deckHeights[puff.deck] / z * 1.6f * S;
            if (px < area.x - 2.0f * r || px > area.x + w + 2.0f * r || py < area.y - r || py > area.y + h + r)
                continue;
            const float fog = std::exp (-0.12f * z);
            const float dy = (py - sy) / S * 1.7f, dx = (px - sx) / S;
            const float ds = std::sqrt (dx * dx + dy * dy);
            const float clear = std::exp (-ds * ds / (clearRadius * clearRadius)) * drop;
            const float fwd = std::exp (-3.2f * ds);
            float fronts = 0.0f;
            for (const float a : frame.onsetAges)
                if (a <= 1.0f)
                {
                    const float x = (ds - (0.05f + 0.8f * a)) / (0.025f + 0.03f * a);
                    fronts += std::exp (-x * x) * std::exp (-3.5f * a);
                }

            const auto body = withAlpha (blue * (0.18f + 0.15f * fog), (0.22f + 0.3f * fog) * (1.0f - clear) * 0.6f);
            const float P = (fronts * lining * 0.35f + fwd * 0.5f) * (0.4f + 0.6f * fog) * (1.0f - clear) * b;
            for (int k = -1; k <= 1; ++k)
            {
                const float lx = px + (float) k * r * (0.9f + 0.3f * randU (puff.seed + (std::uint32_t) (k + 6)));
                const float R = k == 0 ? r : 0.7f * r;
                canvas.circle (lx, py, R, body, true, 0.0f, false);
                canvas.circle (lx, py - 0.1f * R, 0.7f * R, body, true, 0.0f, false);
                if (P > 0.02f)
                    canvas.circle (lx, py + 0.15f * R, 0.85f * R, withAlpha (gold, std::clamp (0.25f * P, 0.0f, 1.0f)),
                                   true, 0.0f, true);
            }
            if (puff.deck == 2 && underlightNow > 0.02f)
                canvas.circle (px, py + 0.3f * r, 0.8f * r,
                               withAlpha (gold, std::clamp (0.1f * underlightNow * fog * b * (fwd + 0.1f), 0.0f, 1.0f)),
                               true, 0.0f, true);
        }
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const auto& f = featuresOf (frame);
        const float dt = sceneStep (frame.dt);
        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        const float k = 1.0f - std::exp (-2.0f * dt);
        const float bass = std::min (1.2f, f.bass);
        cover += k * (coverage + bass * bassCover - cover);
        underlightNow += k * (bass * underlight - underlightNow);
        travel += (speed + intensity * sectionSpeed) * dt;
        if (travel > 4000.0f)
        {
            travel -= 4000.0f;
            drawnTravel -= 4000.0f;
        }
        sunX = std::sin (frame.time * 0.011f + 0.7f) * sunDrift;
        const float phrase = frame.rhythm != nullptr ? frame.rhythm->phrasePhase : 0.0f;
        bankNow = std::sin (2.0f * pi * phrase) * bank;
        drop = frame.dropPulse;
        const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;
        clearRadius = 0.12f + dropOpen * std::clamp (dropAge / 1.5f, 0.0f, 1.0f);
    }

    void seedPuffs() noexcept
    {
        std::uint32_t v = 977u;
        for (int i = 0; i < puffCount; ++i, v -= 1640531535u)
        {
            auto& puff = puffs[(size_t) i];
            puff.x = (2.0f * randU (v) - 1.0f) * 6.0f;
            puff.z = 12.0f * randU (v + 1u) + 0.5f;
            puff.size = 0.5f * randU (v + 2u) + 0.35f;
            puff.deck = i % 3;
            puff.seed = v;
            order[(size_t) i] = i;
        }
        puffsSeeded = true;
    }

    float travel = 11.0f;
    float drawnTravel = 11.0f;
    float intensity = 0.3f;
    float cover = 0.1f;
    float underlightNow = 0.0f;
    float sunX = 0.0f;
    float bankNow = 0.0f;
    float drop = 0.0f;
    float clearRadius = 0.2f;
    std::array<Puff, puffCount> puffs {};
    std::array<int, puffCount> order {};
    bool puffsSeeded = false;
};
} // namespace

std::unique_ptr<Scene> createCloudFlight()
{
    return std::unique_ptr<Scene> (new (std::nothrow) CloudFlight());
}

} // namespace vek::visual::v1::scenes
