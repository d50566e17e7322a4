/*
 * Animates four light curtains above a lake, for a fragment shader and for a simpler CPU canvas
 * picture. step eases the music bands into light and level values for the curtains, advances the
 * flow and ray phases and places the sweep that follows a drop. fillBlock lets the sea base class
 * write its part of the block first and adds the curtains and colours behind it. picture rebuilds
 * the curtains from vertical strokes out of the same state, so it too depends on step having run.
 */
#include "AuroraLake.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaScene.h"
#include "Visual/Scenes/BuiltIn/Worlds/AuroraLake.frag.h"
#include "Visual/Scenes/BuiltIn/Worlds/AuroraLakeBlock.glsl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define AURORA_LAKE_PARAMETERS(row) \
    row (auroraR, "aurora.r", 0.1f, 0.0f, 1.0f, "aurora colour (before the palette tint), red") \
    row (auroraG, "aurora.g", 0.95f, 0.0f, 1.0f, "aurora colour (before the palette tint), green") \
    row (auroraB, "aurora.b", 0.38f, 0.0f, 1.0f, "aurora colour (before the palette tint), blue") \
    row (brightness, "brightness", 1.0f, 0.2f, 2.0f, "overall brightness of the aurora") \
    row (bands, "bands", 0.9f, 0.0f, 2.5f, "how much the music bands brighten their curtain") \
    row (spectrum, "spectrum", 0.6f, 0.0f, 1.0f, "how much the spectrum shapes the light along the curtains") \
    row (height, "height", 1.0f, 0.4f, 1.8f, "height of the curtains above the horizon") \
    row (wave, "wave", 1.0f, 0.0f, 3.0f, "how far the lower edge of the curtains waves up and down") \
    row (flowSpeed, "flowSpeed", 1.0f, 0.0f, 4.0f, "how fast the curtains fold and drift") \
    row (raySpeed, "raySpeed", 1.0f, 0.0f, 4.0f, "how fast the rays inside the curtains move") \
    row (sweep, "sweep", 1.0f, 0.0f, 2.5f, "strength of the bright sweep across the sky on a drop") \
    row (calm, "calm", 0.12f, 0.0f, 1.0f, "how calm the lake is: lower = stronger waves")
// clang-format on
TAVELIN_NAMED_SCENE_PARAMETERS (AuroraLakeParameters, AURORA_LAKE_PARAMETERS);

// These tables hold one entry per curtain and are shared by fillBlock and picture. The unequal
// phase offsets keep the curtains from folding in step.
constexpr float heightShare[4] = { 0.4f, 0.24f, 0.56f, 0.15f };
constexpr float waveShare[4] = { 0.11f, 0.07f, 0.13f, 0.04f };
constexpr float phaseOffset[4] = { 0.0f, 2.3f, 4.1f, 6.7f };

struct AuroraColours
{
    Rgb aurora, violet, night;
};

// Rates how far red and blue outweigh green: pure blue gives about 1, red 0.6 and green -1.4.
// Dividing by the sum makes the result nearly independent of brightness, and the small constant
// makes black give 0 instead of dividing by zero.
float violetness (Rgb c) noexcept
{
    return (0.6f * c.r + c.b - 1.4f * c.g) / (c.r + c.g + c.b + 0.0001f);
}

// Brings a colour to the target luminance and keeps its hue: luminance 0.5 with target 0.1 scales
// by 0.2. The floor of 0.001 avoids a division by zero, so black stays black.
Rgb scaledTo (Rgb c, float target) noexcept
{
    const float l = luminance (c);
    return c * (target / (l > 0.001f ? l : 0.001f));
}

// the lake is the sea state itself: "calm" is its height factor, 0 a mirror
class AuroraLake final : public SeaScene<AuroraLakeParameters, 104>
{
public:
    AuroraLake() : SeaScene ("wl_aurora_lake", glsl::AuroraLakeBlock_glsl, glsl::AuroraLake_frag, 3) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        intensity += (1.0f - std::exp (-0.5f * dt)) * (features.intensity - intensity);
        buildUp += (1.0f - std::exp (-dt / 0.8f)) * (rhythm.buildUp - buildUp);

        for (size_t k = 0; k < 4; ++k)
        {
            // Each curtain takes the mean of two neighbouring bands, curtain 2 for example bands 4
            // and 5, so features.bands needs at least eight entries.
            const float v = 0.5f * (features.bands[2 * k] + features.bands[2 * k + 1]);
            const float m = std::min (1.2f, v);
            curtainLight[k] =
                easeAttackRelease (curtainLight[k], m * bands + 0.45f + 0.2f * intensity, 0.25f, 0.9f, dt);
            // Follows the capped band value without the bands parameter, so that setting changes a
            // curtain's light but not how far its lower edge waves in the shader.
            curtainLevel[k] += (1.0f - std::exp (-dt / 1.2f)) * (m - curtainLevel[k]);
        }

        flowPhase = std::fmod (flowPhase + (0.9f * buildUp + 0.8f + 0.3f * intensity) * dt * flowSpeed, 3000.0f);
        rayPhase = std::fmod (rayPhase + dt * raySpeed * (1.4f * buildUp + 0.6f + 0.6f * features.treble), 3000.0f);

        // a drop sends the sweep across the sky from the left for 6 s
        const float o = rhythm.sinceDrop;
        if (o < 6.0f)
        {
            const float y = std::clamp (o / 0.8f, 0.0f, 1.0f);
            // The sweep starts at -2.4, passes the middle after 1.92 s and has reached 5.1 at 6 s.
            // Its strength rises smoothly for 0.8 s and is down to 37 % at 2.6 s. Afterwards the
            // position may stay as it is, since zero strength hides it.
            sweepPosition = 1.25f * o - 2.4f;
            sweepStrength = y * y * (3.0f - 2.0f * y) * sweep * std::exp (-std::max (0.0f, o - 0.8f) / 1.8f);
        }
        else
        {
            sweepStrength = 0.0f;
        }
    }

    AuroraColours deriveColours (const FrameContext& frame) const noexcept
    {
        const Rgb highlight = paletteColour (frame, 4);
        Rgb violet = paletteColour (frame, 2);
        // Picks the most violet of palette colours 2 to 4; on a tie the earlier one stays. Its
        // luminance is then fixed at 0.1, so a bright palette does not wash out the curtain tops.
        for (int i = 3; i <= 4; ++i)
            if (const Rgb c = paletteColour (frame, i); violetness (c) > violetness (violet))
                violet = c;
        return { mix ({ auroraR, auroraG, auroraB }, highlight, 0.12f) * 0.55f, scaledTo (violet, 0.1f),
                 coolAndWarm (frame, 0.02f, 0.0f).cool };
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // The sea state comes first; this scene's own values start at member 17 and end at 25,
        // which fills the 104 floats of the block.
        fillSea();
        setMember (17, flowPhase, rayPhase, sweepPosition, sweepStrength);
        setMember (18, (0.45f * buildUp + 0.75f + 0.25f * intensity) * brightness, spectrum, buildUp, frame.time);
        for (size_t k = 0; k < 4; ++k)
            setMember (19 + k, height * heightShare[k], (0.5f * curtainLevel[k] + 0.8f) * wave * waveShare[k],
                       curtainLight[k], phaseOffset[k]);
        const AuroraColours c = deriveColours (frame);
        setMember (23, c.aurora, 0.0f);
        setMember (24, c.violet, 0.0f);
        setMember (25, c.night, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const AuroraColours c = deriveColours (frame);
        const float shrink = area.height > 0.0f && area.width / area.height < 1.0f ? area.width / area.height : 1.0f;
        const float S = area.height / 2.0f * shrink;
        const float cx = area.x + area.width / 2.0f;
        const float o = (0.5f + 0.5f * frame.userIntensity) * brightness;
        // Half the width in units of S, so X from -A to A spans the whole area: 16:9 gives about
        // 1.78, and a tall area gives 1 because S is then half the width.
        const float A = area.width / std::max (1.0f, area.height) / shrink;
        const float hy = area.y + area.height / 2.0f + 0.16f * S;

        canvas.fill ({ area.x, area.y, area.width, hy - area.y }, withAlpha (c.night * 2.0f, 0.8f * o), false);
        canvas.fill ({ area.x, hy, area.width, area.y + area.height - hy }, withAlpha (c.night * 1.2f, 0.8f * o),
                     false);

        for (std::uint32_t i = 0; i < 70; ++i)
            canvas.circle (area.x + randU (1u + 7u * i) * area.width,
                           area.y + randU (5u + 13u * i) * (hy - area.y) * 0.9f, 0.8f, { 0.8f, 0.85f, 1.0f, 0.5f * o },
                           true, 0.0f, true);

        const auto stroke = [&canvas] (float x, float from, float to, Rgb colour, float opacity) {
            const float line[4] = { x, from, x, to };
            canvas.polyline (line, 2, 3.0f, withAlpha (colour, opacity), true);
        };
        const Rgb upper = mix (c.aurora, c.violet, 0.8f);
        for (size_t k = 0; k < 4; ++k)
            for (int j = 0; j < 64; ++j)
            {
                const float X = (2.0f * (float) j / 63.0f - 1.0f) * A;
                const float R = (0.75f + 0.12f * (float) k) * X + phaseOffset[k];
                const float S1 = 0.19f * flowPhase + 1.35f * R + phaseOffset[k];
                const float V = 0.5f * std::sin (S1) + R;
                const float E = std::sin (0.11f * flowPhase + 0.8f * V + 2.0f * phaseOffset[k]) * wave * waveShare[k]
                              + height * heightShare[k];
                // Numbers the ray cells, sixteen per unit of V, so a ray keeps its random
                // brightness while the fold carries it along. The curtain adds at most 21, less
                // than the step of 31 between cells, so no two curtains share a seed.
                const auto ray =
                    (std::uint32_t) (31 * (std::int32_t) std::floor (16.0f * V) + 7 * (std::int32_t) k + 1000);
                const float a = 0.4f + 0.6f * randU (ray);
                const float hr = 0.13f + 0.2f * a;
                // V grows along the curtain at a rate of about 1 + 0.67 cos (S1). Where that rate
                // is low the cloth bunches up and looks brighter, so the light is its inverse:
                // about 0.6 where the curtain is stretched and 3 in the tightest fold.
                const float fold = std::min (3.2f, 1.0f / std::max (0.22f, std::fabs (0.67f * std::cos (S1) + 1.0f)));
                // The sweep is a bell curve round its position: half a unit to either side d is 1,
                // which leaves 37 % of the extra light.
                const float d = 2.0f * (X - sweepPosition);
                const float strength = std::clamp (fold * 0.1f * a * curtainLight[k] * (0.45f * buildUp + 0.75f)
                                                       * (1.0f + 2.2f * sweepStrength * std::exp (-d * d)) * o,
                                                   0.0f, 1.0f);
                const float x = cx + X * S;
                // E is the height of the lower edge above the horizon. The lowest 40 % of a ray
                // takes the aurora colour, the rest a dimmer violet mix.
                stroke (x, hy - E * S, hy - (E + 0.4f * hr) * S, c.aurora, strength);
                stroke (x, hy - (E + 0.4f * hr) * S, hy - (E + hr) * S, upper, 0.6f * strength);
                // The reflection runs downward from the horizon, slightly shortened and at under
                // half the strength, in place of the shader's waves.
                stroke (x, hy + 0.9f * E * S, hy + 0.9f * (E + 0.6f * hr) * S, c.aurora, 0.45f * strength);
            }

        for (size_t i = 0; i < 48; ++i)
        {
            const float X = (2.0f * (float) i / 47.0f - 1.0f) * A;
            shore[2 * i] = cx + X * S;
            shore[2 * i + 1] = hy - (0.03f + 0.02f * std::sin (3.1f * X + 1.0f) + 0.012f * std::sin (7.3f * X)) * S;
        }
        canvas.polyline (shore.data(), 48, 1.0f, withAlpha (c.aurora * 0.4f, 0.5f * o), true);

        const float horizon[4] = { area.x, hy, area.x + area.width, hy };
        canvas.glow (horizon, 2, 2.0f, withAlpha (c.night * 6.0f, 0.3f * o));
    }

    std::array<float, 4> curtainLight { 0.6f, 0.6f, 0.6f, 0.6f };
    std::array<float, 4> curtainLevel {};
    // Holds the 48 points of the shore line as x, y pairs, so picture needs no allocation for
    // them.
    std::array<float, 96> shore {};
    float flowPhase = 11.0f;
    float rayPhase = 3.0f;
    float sweepStrength = 0.0f;
    float sweepPosition = -3.0f;
    float buildUp = 0.0f;
    float intensity = 0.3f;
};
} // namespace

std::unique_ptr<Scene> createAuroraLake()
{
    return std::unique_ptr<Scene> (new (std::nothrow) AuroraLake());
}

} // namespace vek::visual::v1::scenes
