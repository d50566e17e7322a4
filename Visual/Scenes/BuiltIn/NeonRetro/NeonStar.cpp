/*
 * Draws a turning star of 3 to 12 rays with two wavy outlines, a central ring and sparks on
 * onsets. settle fixes the ray count and the beat already seen; step then eases the spectrum,
 * bass, beats and build-up into lengths, curves and angles. fillBlock passes these as 36 floats to
 * the fragment program, and picture draws the same state on a CpuCanvas. feedback asks for the
 * trails by way of decay and zoom. Spark positions are not stored but worked out afresh from the
 * onset number and its age.
 */
#include "NeonStar.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/NeonStar.frag.h"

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
#define NEON_STAR_PARAMETERS(row) \
    row (folds, 0.0f, 0.0f, 12.0f, "symmetry: number of rays (3..12); 0 = 6, 8, 10 or 12 by the scene seed") \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 0.9f, 0.4f, 3.0f, "thickness of the neon lines") \
    row (rayBase, 0.58f, 0.2f, 1.2f, "ray length without sound") \
    row (raySpectrum, 0.5f, 0.0f, 1.5f, "how much the spectrum lengthens the rays") \
    row (spin, 0.03f, -0.5f, 0.5f, "slow steady turn of the figure (rad/s)") \
    row (beatTurn, 1.0f, 0.0f, 2.0f, "symmetry steps the figure turns on every beat") \
    row (ringBass, 1.3f, 0.0f, 3.0f, "how much the bass pulses the central ring") \
    row (buildUp, 1.0f, 0.0f, 1.0f, "how much a build-up tightens the rays") \
    row (drop, 1.0f, 0.0f, 1.0f, "how far a drop stretches the rays to the edges") \
    row (trails, 0.62f, 0.0f, 0.85f, "feedback decay per frame: length of the trails") \
    row (zoom, 1.006f, 0.98f, 1.03f, "feedback zoom per frame: the trails rush outward")
// clang-format on
TAVELIN_SCENE_PARAMETERS (NeonStarParameters, NEON_STAR_PARAMETERS);

constexpr float twoPi = 6.2831853f;
constexpr float turnPeriod = 314.159271f; // 100 pi: a whole number of sectors for every N
// This sizes rayLength, and with it the 12 slots from 8 to 19 in fillBlock; a change moves the
// curves behind them.
constexpr int maxRays = 12;

/** A curve's eight samples read at x in 0..7, linearly between neighbours. */
float sampleAt (const std::array<float, 8>& curve, float x) noexcept
{
    x = std::clamp (x, 0.0f, 7.0f);
    // The cap of 6 keeps i + 1 inside the array: x = 7 reads samples 6 and 7 with weight 1 and so
    // returns the last one.
    const int i = std::min ((int) x, 6);
    return curve[(size_t) i] + (curve[(size_t) i + 1] - curve[(size_t) i]) * (x - (float) i);
}

/** The random pair of spark m of the burst of onset number id: where in the sector it flies and how fast. */
void sparkHashes (std::uint32_t id, std::uint32_t m, float& h1, float& h2) noexcept
{
    // The products wrap modulo 2^32, which is well defined for unsigned numbers. The same id and m
    // give the same pair in every frame, so a spark keeps its course without being stored.
    h1 = randU (id * 2654435761u + 3u * m + 1u);
    h2 = randU (id * 2246822519u + 5u * m + 2u);
}

class NeonStar final : public PatternScene<NeonStarParameters, 36>
{
public:
    NeonStar() : PatternScene ("nr_neon_star", glsl::NeonStar_frag, 1) {}

    FeedbackHint feedback (const FrameContext&) override { return trailHint (trails, zoom); }

private:
    void settle (const FrameContext& frame) noexcept override
    {
        // A rounded count of 1 or 2 is raised to 3. For 0, two bits of the seed choose among 6, 8,
        // 10 and 12: seed 256 shifted by 7 is 2, which gives 10 rays.
        if (const int n = roundedCount (folds); n >= 1)
            rays = std::clamp (n, 3, maxRays);
        else
            rays = 6 + 2 * (int) ((frame.seed >> 7) & 3u);
        // Noting the current beat keeps the first step from taking it for a new one.
        lastBeat.note (rhythmOf (frame).beatIndex);
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);
        const float sector = twoPi / (float) rays;

        // changed stands first in the condition, so it runs in every step whether or not there is
        // a tempo. With beatTurn 1 and 8 rays, a beat adds 0.785 rad, one sector, to the target,
        // and turn glides after it.
        if (lastBeat.changed (rhythm.beatIndex) && hasTempo (rhythm))
            turnTarget += sector * beatTurn;
        turnTarget += dt * spin;
        turn = easeToward (turn, turnTarget, 0.11f, dt);
        // a negative spin winds the other way: both ends wrap, by whole sectors
        if (const float wrappedTurn = wrapClock (turn, turnPeriod); wrappedTurn != turn)
        {
            // The target moves by the same amount as turn, which keeps the distance between them.
            // Otherwise the easing would spin the figure back through 50 full turns.
            turnTarget += wrappedTurn - turn;
            turn = wrappedTurn;
        }

        // The min treats bass above 1 as 1, so ring stays within ringBass.
        ring = easeToward (ring, std::min (ringBass, ringBass * features.bass), 0.06f, dt);
        tight = easeToward (tight, std::clamp (rhythm.buildUp, 0.0f, 1.0f) * buildUp, 0.6f, dt);
        const float d = drop * frame.dropPulse;
        // The cube holds weak pulses back: 0.5 stretches the rays by only 0.125, while 1 stretches
        // them fully. There is no easing here, so stretch follows dropPulse directly.
        stretch = d * d * d;

        // rays mirror round ray 0: it reads bin 2, the ray opposite bin 26
        const float half = (float) std::max (1, rays / 2);
        // All 12 slots are updated even with fewer rays; beyond the count rays - i turns negative
        // and the clamp keeps the bin in range. With 8 rays, rays 1 and 7 both read 1 / 4 * 24 + 2
        // = bin 8.
        for (int i = 0; i < maxRays; ++i)
        {
            const int bin = std::clamp ((int) ((float) std::min (rays - i, i) / half * 24.0f + 2.0f), 0, 31);
            // Levels up to 0.15 leave a ray at rayBase and 0.775 or more adds all of raySpectrum:
            // 0.58 to 1.08 with the defaults.
            const float target =
                std::clamp ((features.spectrum[(size_t) bin] - 0.15f) * 1.6f, 0.0f, 1.0f) * raySpectrum + rayBase;
            rayLength[(size_t) i] = easeAttackRelease (rayLength[(size_t) i], target, 0.04f, 0.2f, dt);
        }
        const auto bin = [&] (int i) { return features.spectrum[(size_t) std::min (i, 31)]; };
        // Each sample averages two neighbouring bins. The inner curve covers bins 1 to 16 and the
        // outer one 14 to 29, so they share a few bins in the middle.
        for (int k = 0; k < 8; ++k)
        {
            const float inner = std::clamp ((0.5f * (bin (2 * k + 1) + bin (2 * k + 2)) - 0.15f) * 1.6f, 0.0f, 1.0f);
            const float outer = std::clamp ((0.5f * (bin (2 * k + 14) + bin (2 * k + 15)) - 0.1f) * 1.8f, 0.0f, 1.0f);
            innerCurve[(size_t) k] = easeAttackRelease (innerCurve[(size_t) k], inner, 0.05f, 0.25f, dt);
            outerCurve[(size_t) k] = easeAttackRelease (outerCurve[(size_t) k], outer, 0.05f, 0.25f, dt);
        }
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // The layout is 8 scalars, 12 ray lengths and two curves of 8 samples, 36 floats in all.
        // The offsets 8, 20 and 28 below must match what the program reads.
        setMember (0, turn, (float) rays, ring, tight);
        setMember (1, stretch, outputGain (brightness, frame.userIntensity), lineHalfWidth (lineWidth, frame),
                   (float) onsetNumber (frame));
        std::copy (rayLength.begin(), rayLength.end(), block.begin() + 8);
        std::copy (innerCurve.begin(), innerCurve.end(), block.begin() + 20);
        std::copy (outerCurve.begin(), outerCurve.end(), block.begin() + 28);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        const float A = outputGain (brightness, frame.userIntensity);
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float u =
            (1.0f + 0.55f * tallness (area)) * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f) * h / 2.0f * 1.15f;
        const float l = h / 360.0f + 1.0f;
        const float t = twoPi / (float) rays;
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);
        const Rgb highlight = paletteColour (frame, 4);
        // Screen y runs downward, so the sine is subtracted and positive angles turn
        // counter-clockwise.
        const auto at = [&] (float angle, float radius, float* out) {
            out[0] = cx + std::cos (angle) * radius;
            out[1] = cy - std::sin (angle) * radius;
        };

        for (int i = 0; i < rays; ++i)
        {
            const float a = (float) i * t + turn;
            // Blends from the resting length, which tight shortens by up to 35 %, to 2.4 at full
            // stretch. A length of 0.58 with stretch 0.125 gives 0.5075 + 0.3 = 0.81.
            const float Lr = (1.0f - 0.35f * tight) * rayLength[(size_t) i] * (1.0f - stretch) + 2.4f * stretch;
            float line[4];
            at (a, 0.17f * u, line);
            at (a, Lr * u, line + 2);
            canvas.glow (line, 2, 2.5f * l, withAlpha (secondary, 0.25f * A));
            canvas.polyline (line, 2, (1.0f - 0.45f * stretch) * l, withAlpha (primary, 0.9f * A), true);
            // The dot at the tip fades as the ray shoots outward and is left out once hardly
            // visible.
            if (stretch < 0.9f)
                canvas.circle (line[2], line[3], 2.0f, withAlpha (highlight, (1.0f - stretch) * 0.8f * A), true, 0.0f,
                               true);
            // The short ray halfway to the next one takes part of that neighbour's length; the
            // modulo leads the last ray back to ray 0. The bound of 0.24 is its starting radius,
            // so it can't point inward.
            const float shortLength =
                std::max (0.24f, 0.25f * rayLength[(size_t) ((i + 1) % rays)] + 0.3f - 0.15f * tight);
            at (a + t / 2.0f, 0.24f * u, line);
            at (a + t / 2.0f, shortLength * u, line + 2);
            canvas.polyline (line, 2, 0.7f * l, withAlpha (primary, 0.5f * A), true);
        }

        for (const bool outer : { false, true })
        {
            int n = 0;
            for (int j = 0; j < rays; ++j)
                for (int k = 0; k < 12; ++k)
                {
                    // D runs from -1 to 0.83 across a sector; its end at 1 is left to the next
                    // ray's first point, so none is doubled. E is 0 on the ray and 1 midway
                    // between rays, so both sides read the same curve samples.
                    const float D = 2.0f * (float) k / 12.0f - 1.0f, E = std::fabs (D), F = 7.0f * std::min (E, 1.0f);
                    // The weights differ on purpose of shape: the outer curve acts fully midway
                    // between rays and at 0.3 on them, the inner one fully on the rays and at 0.4
                    // midway.
                    const float radius = outer
                        ? (0.46f + 0.36f * sampleAt (outerCurve, F) * (0.3f + 0.7f * E * E)) * (1.0f - 0.15f * tight)
                        : (0.25f + 0.3f * sampleAt (innerCurve, F) * (1.0f - 0.6f * E * E)) * (1.0f - 0.2f * tight);
                    at (((float) j + D / 2.0f) * t + turn, radius * u, &points[(size_t) n * 2]);
                    ++n;
                }
            // Repeating the first point closes the outline; this is the extra point in the size of
            // points.
            points[(size_t) n * 2] = points[0];
            points[(size_t) n * 2 + 1] = points[1];
            ++n;
            const Rgb colour = outer ? mix (primary, secondary, 0.35f) : primary;
            canvas.polyline (points.data(), n, 0.8f * l, withAlpha (colour, 0.55f * A), true);
        }

        canvas.circle (cx, cy, (0.11f + 0.025f * ring) * u,
                       withAlpha (primary, std::clamp ((0.5f + 0.5f * ring) * A, 0.0f, 1.0f)), false, l, true);

        const auto count = onsetNumber (frame);
        for (std::uint32_t j = 0; j < 4; ++j)
        {
            const float age = frame.onsetAges[j];
            // Written as a negation, the test also skips an age that is not a number.
            if (! (age <= 1.2f))
                continue;
            const float opacity = std::clamp (std::exp (-3.0f * age) * A, 0.0f, 1.0f);
            for (std::uint32_t m = 0; m < 3; ++m)
            {
                float h1, h2;
                // Adding 4096 keeps the unsigned id from wrapping below zero: count 0 and j 3 give
                // 4093. When the count goes from 5 to 6 and a burst moves from slot 0 to slot 1,
                // its id stays 4101 and its sparks fly on unchanged.
                sparkHashes (count - j + 4096u, m, h1, h2);
                // The radius grows from 0.15 by 0.7 to 1.5 per unit of age. S is at most 0.5, so a
                // spark stays within 0.45 of a sector from its ray, mirrored to both sides.
                const float Rs = (0.7f + 0.8f * h2) * age + 0.15f, S = std::fabs (h1 - 0.5f);
                const Rgb colour = mix (highlight, primary, h2);
                for (int n = 0; n < rays; ++n)
                    for (const float side : { -1.0f, 1.0f })
                    {
                        float p[2];
                        at ((float) n * t + turn + side * S * t * 0.9f, Rs * u, p);
                        canvas.circle (p[0], p[1], 1.4f, withAlpha (colour, opacity), true, 0.0f, true);
                    }
            }
        }
    }

    /** The onset count as the program reads it: modulo 1024. */
    static std::uint32_t onsetNumber (const FrameContext& frame) noexcept
    {
        // A float holds whole numbers below 1024 exactly, so the number survives the trip through
        // the block.
        return (std::uint32_t) featuresOf (frame).onsetCountSeen & 1023u;
    }

    std::array<float, maxRays> rayLength {};
    std::array<float, 8> innerCurve {};
    std::array<float, 8> outerCurve {};
    // Scratch space for one outline: 12 points for each of up to 12 rays plus the closing point,
    // as x and y pairs.
    std::array<float, (maxRays * 12 + 1) * 2> points {};
    // Set only in settle, so a new value of folds takes effect when settle runs again.
    int rays = 8;
    float turn = 0.0f;
    // Where turn is heading; beats and spin move this value, and both must be wrapped together.
    float turnTarget = 0.0f;
    float ring = 0.0f;
    float tight = 0.0f;
    float stretch = 0.0f;
    CounterWatch<std::uint64_t> lastBeat;
};
} // namespace

std::unique_ptr<Scene> createNeonStar()
{
    // A failed allocation is reported as an empty pointer, not as an exception.
    return std::unique_ptr<Scene> (new (std::nothrow) NeonStar());
}

} // namespace vek::visual::v1::scenes
