/*
 * Draws a dark disc ringed by streamers and arches that react to music, for a fragment shader and
 * for a simpler CPU canvas picture. step eases the features, advances the wrapped phases, starts a
 * prominence on an onset and shapes the swell after a drop. The prominences live in four slots
 * that are reused in turn, with age telling which still show. fillBlock and picture read this
 * state without changing it and share one colour function, so step has to run before them.
 */
#include "Corona.h"

#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelLines.glsl.h"
#include "Visual/Scenes/BuiltIn/Worlds/Corona.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define CORONA_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness of the corona") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass makes the corona breathe") \
    row (spectrum, 0.55f, 0.0f, 1.0f, "how much the spectrum shapes the light of the streamers around the disc") \
    row (flowSpeed, 1.0f, 0.0f, 4.0f, "how fast the fine filaments drift outward") \
    row (turnSpeed, 1.0f, 0.0f, 6.0f, "how fast the streamers turn around the disc") \
    row (prominence, 1.0f, 0.0f, 2.0f, "brightness of the prominences an onset raises on the limb") \
    row (prominenceGap, 0.35f, 0.1f, 3.0f, "shortest time between two prominences (s)") \
    row (swell, 1.0f, 0.0f, 2.5f, "how much a drop swells the corona and lights the diamond ring")
// clang-format on
TAVELIN_SCENE_PARAMETERS (CoronaParameters, CORONA_PARAMETERS);

constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.2831853f;
constexpr float discRadius = 0.34f;

/** The scene's own integer hash to [0, 1). */
float coronaHash (std::uint32_t n) noexcept
{
    n ^= n >> 16;
    n *= 0x7feb352du;
    n ^= n >> 15;
    n *= 0x846ca68bu;
    // n >> 8 leaves 24 bits and n >> 24 only 8, so their exclusive or stays below 16777216. A
    // float holds such a number exactly, which keeps the result below 1.
    return (float) ((n >> 8) ^ (n >> 24)) / 16777216.0f;
}

/** The angle wrapped into [-pi, pi]. */
float wrapAngle (float a) noexcept
{
    // Subtracts the nearest whole number of turns: 4 becomes about -2.28.
    return a - twoPi * std::floor (a / twoPi + 0.5f);
}

struct Prominence
{
    float angle = 0.0f;
    // An age of 100 marks an unused slot: it lies beyond the limits at which fillBlock and picture
    // stop showing a prominence, so nothing appears before the first onset.
    float age = 100.0f;
    float size = 0.5f;
    float strength = 0.0f;
};

struct CoronaColours
{
    Rgb hot, warm, cool;
};

CoronaColours coronaColours (const FrameContext& frame) noexcept
{
    const CoolWarm cw = coolAndWarm (frame, 0.1f, 0.3f);
    const Rgb highlight = paletteColour (frame, 4);
    return { mix (highlight, { 1.0f, 1.0f, 1.0f }, 0.3f), mix (cw.warm, highlight, 0.2f), cw.cool * 2.0f };
}

class Corona final : public PatternScene<CoronaParameters, 36>
{
public:
    Corona() : PatternScene ("wl_corona", std::string (glsl::TunnelLines_glsl) + glsl::Corona_frag, 1) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        section = easeToward (section, features.intensity, 2.0f, dt);
        bassLevel = easeAttackRelease (bassLevel, features.bass, 0.12f, 0.5f, dt);
        buildUp = easeToward (buildUp, rhythm.buildUp, 0.8f, dt);

        flowPhase = std::fmod (flowPhase + dt * flowSpeed * (0.8f * features.level + 1.0f), 4000.0f);
        // each streamer layer's phase wraps at its own noise period, so neither wrap shows a jump: the coarse
        // layer repeats every 7 units; the finer one turns back at 0.6 of the speed and repeats every 16
        const float turn = dt * turnSpeed * (0.025f * buildUp + 0.004f);
        // picture reads 7 units of this phase as one full turn. At turnSpeed 1 that takes about 29
        // minutes without build-up and 4 minutes at full build-up.
        turnPhase = std::fmod (turnPhase + turn, 7.0f);
        finePhase = std::fmod (finePhase + 0.6f * turn, 16.0f);

        for (auto& p : prominences)
            p.age = std::min (p.age + dt, 100.0f);
        sinceProminence = std::min (sinceProminence + dt, 100.0f);

        // onsets inside the gap are dropped: the count is noted every step
        if (features.onsetCountSeen != lastOnset && sinceProminence > prominenceGap)
        {
            ++prominenceCount;
            const auto n = (std::uint32_t) prominenceCount;
            // The slots are filled in rotation, so a fifth prominence replaces the oldest. With
            // the default gap of 0.35 s that one is then at least 1.4 s old and has faded a good
            // deal.
            Prominence& p = prominences[(size_t) (prominenceCount % 4)];
            // Hashing the running count spreads the angles round the limb, yet gives the same
            // sequence on every run. The two seeds differ so that size does not follow angle.
            p.angle = coronaHash (17u + n * 0x9e3779b1u) * twoPi - pi;
            p.size = coronaHash (n * 40503u + 5u) * 0.7f + 0.3f;
            p.age = 0.0f;
            p.strength = (0.5f + 0.5f * std::min (1.0f, 1.5f * features.level)) * prominence;
            sinceProminence = 0.0f;
        }
        lastOnset = features.onsetCountSeen;

        const float x = rhythm.sinceDrop;
        // Written as a negation so that a NaN also ends here. The return leaves step, so work
        // needed in every frame has to stand above this point.
        if (! (x < 12.0f))
        {
            swellAmount = 0.0f;
            return;
        }
        const float b = std::clamp (x / 0.7f, 0.0f, 1.0f);
        // Rises smoothly over 0.7 s, then decays: the full swell at 0.7 s, 37 % of it at 3.5 s.
        swellAmount = std::exp (-std::max (0.0f, x - 0.7f) / 2.8f) * (3.0f - 2.0f * b) * b * b * swell;
        // The angle is drawn once per drop and held while the swell lasts; a new draw in each
        // frame would make it flicker round the disc.
        if (rhythm.dropCount != lastDrop)
        {
            lastDrop = rhythm.dropCount;
            swellAngle = coronaHash (rhythm.dropCount * 97u + 11u) * twoPi - pi;
        }
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, flowPhase, turnPhase, bassLevel * bass, (0.85f + 0.3f * section) * brightness);
        setMember (1, swellAmount, swellAngle, spectrum, finePhase);
        for (size_t k = 0; k < 4; ++k)
        {
            const Prominence& p = prominences[k];
            // The slot keeps its strength after 6 s, but the shader is sent 0, so old or unused
            // slots add no light.
            setMember (2 + k, p.angle, p.age, p.size, p.age < 6.0f ? p.strength : 0.0f);
        }
        const CoronaColours c = coronaColours (frame);
        setMember (6, c.hot, 0.0f);
        setMember (7, c.warm, 0.0f);
        setMember (8, c.cool, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const CoronaColours c = coronaColours (frame);
        const SmoothedFeatures& features = featuresOf (frame);
        const float aspect = area.height > 0.0f ? area.width / area.height : 1.0f;
        // In a tall area the unit shrinks less than the width does: an aspect of 0.5 gives a
        // factor of 0.675, so the disc stays fairly large.
        const float unit = area.height / 2.0f * (aspect < 1.0f ? 1.0f + 0.65f * (aspect - 1.0f) : 1.0f);
        const float cx = area.x + area.width / 2.0f, cy = area.y + area.height / 2.0f - 0.02f * unit;
        const float o = discRadius * unit;
        const float g = (0.5f + 0.5f * frame.userIntensity) * brightness;
        const float breath = bassLevel * bass;
        const auto at = [&] (float angle, float radius) {
            return CanvasPoint { cx + std::cos (angle) * radius, cy - std::sin (angle) * radius };
        };

        for (int i = 0; i < 5; ++i)
            canvas.circle (cx, cy, ((1.0f + 0.4f * breath) * 0.9f * (float) i / 4.0f + 1.05f) * o,
                           withAlpha (mix (c.warm, c.cool, (float) i / 4.0f), (0.1f - 0.016f * (float) i) * g), true,
                           0.0f, true);

        const Rgb streamer = mix (c.hot, c.warm, 0.5f);
        for (int k = 0; k < 160; ++k)
        {
            const float a = twoPi * (float) k / 160.0f + turnPhase * twoPi / 7.0f;
            // Whole multiples of the angle make the lobes close up round the disc. They depend on
            // the turned angle and so stay in place, while the random lengths belong to k and
            // travel through them.
            const float e = 0.5f + 0.5f * std::sin (3.0f * a + 1.3f) * std::sin (2.0f * a + 0.4f);
            const float length = o + o * (coronaHash (3u + 7u * (std::uint32_t) k) * 0.9f * e * e + 0.15f)
                                         * (1.0f + 0.45f * breath + 0.6f * swellAmount);
            // Maps the angle from the top of the disc to a spectrum bin, the same on left and
            // right: the top reads bin 0, the sides bin 15 and the bottom bin 31.
            const int bin = std::clamp ((int) std::floor (31.0f * std::fabs (wrapAngle (a - 0.5f * pi)) / pi), 0, 31);
            const CanvasPoint from = at (a, o), to = at (a, length);
            const float line[4] = { from.x, from.y, to.x, to.y };
            canvas.polyline (line, 2, 1.5f,
                             withAlpha (streamer, std::clamp ((0.35f * features.spectrum[(size_t) bin] + 0.18f) * g,
                                                              0.0f, 1.0f)),
                             true);
        }

        // The disc that follows is one pixel smaller, so the outer part of this ring stays visible
        // as the limb.
        canvas.circle (cx, cy, o, withAlpha (c.hot, 0.7f * g), false, 1.5f, true);
        // drawn over what lies under it, not added
        canvas.circle (cx, cy, o - 1.0f, { 0.0f, 0.0f, 0.0f, 1.0f }, true, 0.0f, false);

        const Rgb arch = mix (c.hot, c.warm, 0.55f);
        for (const Prominence& p : prominences)
        {
            if (p.age > 4.0f)
                continue;
            for (int j = 0; j < 12; ++j)
            {
                // J runs from -1 to 1 across the arch. The root gives half an ellipse whose feet
                // rest on the limb at both ends; the arch rises with age and has 80 % of its
                // height after 1 s.
                const float J = 2.0f * (float) j / 11.0f - 1.0f;
                const float radius = o
                    + std::sqrt (std::max (0.0f, 1.0f - J * J)) * (0.1f * p.size + 0.05f)
                        * (1.0f - std::exp (-1.6f * p.age)) * unit;
                const CanvasPoint q = at (p.angle + J * (0.1f * p.size + 0.06f), radius);
                scratch[(size_t) j * 2] = q.x;
                scratch[(size_t) j * 2 + 1] = q.y;
            }
            // Fades in over the first 0.25 s and decays with a time constant of 1.4 s, so about 6
            // % is left when picture drops the arch at 4 s.
            const float opacity = std::clamp (
                std::exp (-p.age / 1.4f) * std::clamp (4.0f * p.age, 0.0f, 1.0f) * p.strength * g, 0.0f, 1.0f);
            canvas.polyline (scratch.data(), 12, 2.0f, withAlpha (arch, opacity), true);
        }
    }

    std::array<Prominence, 4> prominences {};
    // Holds the 12 points of one arch as x, y pairs; picture overwrites it for the next
    // prominence.
    std::array<float, 24> scratch {};
    float flowPhase = 5.0f;
    float turnPhase = 0.0f;
    float finePhase = 0.0f;
    float bassLevel = 0.0f;
    float buildUp = 0.0f;
    float section = 0.3f;
    float swellAmount = 0.0f;
    float swellAngle = 0.8f;
    float sinceProminence = 100.0f;
    int prominenceCount = 0;
    std::int32_t lastOnset = 0;
    std::uint32_t lastDrop = 0;
};
} // namespace

std::unique_ptr<Scene> createCorona()
{
    // The pointer is empty when the memory for the scene cannot be allocated, so the caller has to
    // test it before use.
    return std::unique_ptr<Scene> (new (std::nothrow) Corona());
}

} // namespace vek::visual::v1::scenes
