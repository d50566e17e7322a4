/*
 * Draws a flight between cloud decks toward a glowing sun, either by handing twenty floats to a
 * fragment shader or by painting soft circles on a processor canvas. step() turns bass, section
 * intensity, rhythm and drops into shared state such as travel, cover and clearRadius, which both
 * routes read. The processor route also keeps its own field of puffs, seeded on first use and
 * moved by the travel gained since it last drew. travel and drawnTravel must be wrapped together,
 * as their difference is what moves the puffs.
 */
#include "CloudFlight.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/CloudFlight.frag.h"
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
    CloudFlight() : FullScreenScene ("ds_cloud_flight", glsl::CloudFlight_frag, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const auto colours = coolAndWarm (frame, 0.06f, 0.3f);
        // A detail of 0 gives 2, raised to 3; 0.5 gives 3.5, rounded to 4; 1 gives 5. std::clamp
        // lets a NaN through, which is why the value is tested again when it is stored.
        const float octaves = std::clamp (std::round (frame.detail * 3.0f + 2.0f), 3.0f, 5.0f);
        setMember (0, travel, cover, underlightNow, frame.beatPulse * beatPulse);
        setMember (1, sunX, 0.1f, drop, clearRadius);
        setMember (2, std::isfinite (octaves) ? octaves : 3.0f,
                   brightness * 0.9f * (0.55f + 0.45f * frame.userIntensity), bankNow, lining);
        setMember (3, colours.cool, 0.0f);
        setMember (4, colours.warm, 0.0f);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        advance (frame);
        // Has to come before the sort: until seeding, order holds zeros and would name puff 0 in
        // all 96 places.
        if (! puffsSeeded)
            seedPuffs();

        const float w = area.width, h = area.height;
        // Half the shorter side: 960 by 540 gives 270, 300 by 600 gives 150. The test on h avoids
        // a division by zero.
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

        // Covers the whole distance since the last processor frame, not just this step, so the
        // puffs keep up when other frames did not draw here.
        const float moved = travel - drawnTravel;
        drawnTravel = travel;
        for (auto& puff : puffs)
        {
            puff.z -= moved;
            // a long stretch without processor frames moves a puff several spans at once
            while (puff.z < 0.45f)
            {
                // Moves the puff one 12-unit span back and changes its seed, so it returns with
                // another x and size but on the same deck. The loop's limit of 0.45 also keeps the
                // later divisions by z well away from zero.
                puff.z += 12.0f;
                puff.seed += 7919u;
                puff.x = (2.0f * randU (puff.seed) - 1.0f) * 6.0f;
                puff.size = 0.5f * randU (puff.seed + 2u) + 0.35f;
            }
        }
        // Far puffs come first so that nearer ones paint over them. Equal distances fall back to
        // the index, which keeps their order the same from frame to frame.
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
            // Bass widens the puffs through cover: with cover 0.1, size 0.5 and z 2 the radius is
            // about 0.13 S. The cap of 0.4 S stops a close puff from filling the picture.
            const float r = std::min (0.4f * S, (2.0f * cover + 0.75f) * puff.size / z * 1.6f * S * 0.35f);
            const float py = hy - deckHeights[puff.deck] / z * 1.6f * S;
            if (px < area.x - 2.0f * r || px > area.x + w + 2.0f * r || py < area.y - r || py > area.y + h + r)
                continue;
            const float fog = std::exp (-0.12f * z);
            const float dy = (py - sy) / S * 1.7f, dx = (px - sx) / S;
            const float ds = std::sqrt (dx * dx + dy * dy);
            // A drop thins the clouds around the sun: with drop at 1 a puff at the sun gets clear
            // = 1 and a body alpha of 0, and the effect falls off over clearRadius.
            const float clear = std::exp (-ds * ds / (clearRadius * clearRadius)) * drop;
            const float fwd = std::exp (-3.2f * ds);
            float fronts = 0.0f;
            for (const float a : frame.onsetAges)
                if (a <= 1.0f)
                {
                    // Bell-shaped ring around the sun that grows, widens and dims with the onset's
                    // age: at age 0.5 its radius is 0.45 and its strength exp(-1.75), about 0.17.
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
        // k follows from dt through an exponential, so two short steps ease as far as one long
        // step of the same total length. With the default parameters and bass 1, cover settles at
        // 0.14.
        const float k = 1.0f - std::exp (-2.0f * dt);
        const float bass = std::min (1.2f, f.bass);
        cover += k * (coverage + bass * bassCover - cover);
        underlightNow += k * (bass * underlight - underlightNow);
        travel += (speed + intensity * sectionSpeed) * dt;
        // Wraps before float steps get too coarse. Taking 4000 off both keeps the difference
        // drawCpu() uses: 4000.5 and 3999.8 become 0.5 and -0.2, still 0.7 apart.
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
        // v moves by a large odd step that wraps in unsigned arithmetic, which keeps the draws at
        // v, v + 1 and v + 2 of different puffs apart.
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
