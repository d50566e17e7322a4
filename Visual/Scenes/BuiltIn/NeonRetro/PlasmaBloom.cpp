/*
 * Builds a mirrored figure of sparks from a hashed grid of cells in log radius and angle. settle
 * fixes the number of sectors and step then advances the turn, the zoom clock, the spark density
 * and one level per sector. fillBlock passes that state to the program, and picture draws the
 * first two layers from it with circles. No spark is stored: each one is worked out afresh from
 * its cell number, so the hash, the 64-cell wrap and zoomOffset have to agree or sparks would
 * jump.
 */
#include "PlasmaBloom.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/PlasmaBloom.frag.h"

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
#define PLASMA_BLOOM_PARAMETERS(row) \
    row (folds, 0.0f, 0.0f, 9.0f, "symmetry of the figure: 0 = 5, 7 or 9 by the scene seed, else 3..9 mirrored sectors") \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (spin, 0.025f, 0.0f, 0.3f, "slow steady turn of the figure (rad per second)") \
    row (beatTurn, 0.5f, 0.0f, 1.0f, "how far the beat turns the figure (in sectors)") \
    row (zoomSpeed, 0.07f, 0.0f, 0.5f, "speed of the endless outward zoom") \
    row (zoomLevel, 0.1f, 0.0f, 0.5f, "how much louder music speeds the zoom up") \
    row (densityMin, 0.3f, 0.0f, 1.0f, "share of cells holding a spark in a quiet section") \
    row (densityGain, 0.38f, 0.0f, 1.0f, "how many more sparks an intense section adds") \
    row (sectorFloor, 0.45f, 0.0f, 1.5f, "brightness of a sector whose band is silent") \
    row (sectorGain, 1.15f, 0.0f, 3.0f, "how much its band brightens a sector") \
    row (trails, 0.55f, 0.0f, 0.9f, "feedback decay per frame: length of the trails")
// clang-format on
TAVELIN_SCENE_PARAMETERS (PlasmaBloomParameters, PLASMA_BLOOM_PARAMETERS);

constexpr double pi = 3.14159265358979323846;
constexpr float turnPeriod = 314.159271f; // 100 pi: a whole number of sectors for every N
constexpr int maxSectors = 12;
constexpr float layerZoom[3] = { 1.0f, 0.62f, 0.38f };

/** The seven hashes of a spark cell, by their offsets 0, 11, 23, 37, 41, 53 and 67. */
struct CellHashes
{
    float h0, h11, h23, h37, h41, h53, h67;
};

CellHashes cellHashes (std::int64_t iu, int v, int layer, std::uint32_t sd) noexcept
{
    // Brings the cell number into 0..63, also for negative cells: -1 becomes 63 and 64 becomes 0.
    // zoomOffset wraps after the same 64 cells. The sum below may overflow, which is well defined
    // for unsigned numbers.
    const auto wrapped = (std::uint32_t) (((iu % 64) + 64) % 64);
    const std::uint32_t id = wrapped * 7919u + (std::uint32_t) v * 104729u + (std::uint32_t) layer * 1299721u + sd;
    return { randU (id),       randU (id + 11u), randU (id + 23u), randU (id + 37u),
             randU (id + 41u), randU (id + 53u), randU (id + 67u) };
}

/** How much the onset rings running outwards in log radius enlarge and brighten a spark at log radius lr. */
float flareAt (const FrameContext& frame, float lr) noexcept
{
    float flare = 0.0f;
    for (const float age : frame.onsetAges)
        if (age <= 1.6f)
        {
            // A ring starts at log radius -2.2 and moves out by 2.6 per second, passing picture's
            // outer edge, log 1.9, after about 1.1 s. Past 1.6 s it is too far out to matter.
            // Rings that overlap add up.
            const float x = (lr - (-2.2f + 2.6f * age)) / 0.32f;
            flare += std::exp (-1.3f * age - x * x);
        }
    return flare;
}

class PlasmaBloom final : public PatternScene<PlasmaBloomParameters, 20>
{
public:
    PlasmaBloom() : PatternScene ("nr_plasma_bloom", glsl::PlasmaBloom_frag, 1) {}

    FeedbackHint feedback (const FrameContext&) override { return trailHint (trails, 1.003f); }

private:
    // The seed picks 5, 7 or 9 sectors, and folds overrides that from 3 upwards. folds is read
    // here and not in step, so a new value has no effect until settle runs again.
    void settle (const FrameContext& frame) noexcept override
    {
        sectors = 5 + 2 * (int) ((frame.seed / 512u) % 3u);
        if (const int n = roundedCount (folds); n > 2)
            sectors = std::min (n, 9);
        // Takes the present beat count as known, so that the first step does not turn the figure
        // for an old beat.
        lastBeat.note (rhythmOf (frame).beatIndex);
        sectorLevel.fill (1.0f);
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        // The target jumps while turn eases after it, which makes a quick swing: with 7 sectors
        // and beatTurn 0.5 it is about 0.45 rad. The change test comes first, so it also runs
        // while there is no tempo.
        if (lastBeat.changed (rhythm.beatIndex) && hasTempo (rhythm))
            turnTarget += 6.2831853f / (float) sectors * beatTurn;
        turnTarget += dt * spin;
        turn = easeToward (turn, turnTarget, 0.14f, dt);
        if (turn > turnPeriod)
        {
            // Both values drop by the same amount, so the distance still to be eased is kept.
            // Testing the upper end is enough because spin and beatTurn are never below 0.
            turn -= turnPeriod;
            turnTarget -= turnPeriod;
        }

        // Grows without a wrap, hence the double: small steps still count after a long run.
        zoomClock += (double) (zoomLevel * features.level + zoomSpeed) * (double) dt;
        density =
            easeToward (density, std::clamp (features.intensity, 0.0f, 1.0f) * densityGain + densityMin, 1.5f, dt);

        // sectors mirror round the figure: i and N - 1 - i read the same bins
        const float half = (float) std::max (1, sectors / 2);
        for (int i = 0; i < sectors; ++i)
        {
            // With 7 sectors, sectors 0 and 6 start at bin 1 and the middle sector 3 at bin 25.
            // The limit of 30 leaves room for bin + 1 in the 32 bins.
            const int bin = std::clamp ((int) ((float) std::min (sectors - 1 - i, i) / half * 24.0f + 1.0f), 0, 30);
            const float mean = 0.5f * (features.spectrum[(size_t) bin] + features.spectrum[(size_t) bin + 1]);
            // A mean of 0.1 or less counts as silence and gives just sectorFloor; with the
            // defaults a mean of 0.5 gives 0.68 * 1.15 + 0.45 = 1.23.
            const float target = std::clamp ((mean - 0.1f) * 1.7f, 0.0f, 1.0f) * sectorGain + sectorFloor;
            float& level = sectorLevel[(size_t) i];
            level = easeAttackRelease (level, target, 0.05f, 0.25f, dt);
        }
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, turn, (float) sectors, density, outputGain (brightness, frame.userIntensity) * 0.32f);
        setMember (1, zoomOffset (0), zoomOffset (1), zoomOffset (2), (float) (frame.seed % 977u) / 977.0f);
        // The levels follow the two members above, which fill the first 8 floats. There are never
        // more than 9 sectors, so the last three slots stay 0.
        for (size_t i = 0; i < 12; ++i)
            block[8 + i] = i < 9 ? sectorLevel[i] : 0.0f;
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        const float A = outputGain (brightness, frame.userIntensity, 0.6f, 0.4f);
        // Pixels for radius 1, fitted to the shorter side: 1920 by 1080 gives 500.
        const float f = (h > 0.0f ? std::min (1.0f, w / h) : 1.0f) * h / 2.0f / 1.08f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        // Starts from the same seed remainder that fillBlock passes on as a fraction.
        const auto sd = (std::uint32_t) ((frame.seed % 977u) * 65535u / 977u);
        const float sec = 6.2831853f / (float) sectors;
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);
        const Rgb highlight = paletteColour (frame, 4);
        const float lowest = std::log (0.09f), highest = std::log (1.9f);

        for (int layer = 0; layer < 2; ++layer)
        {
            const int mc = 2 + layer;
            // A cell is as long in log radius as it is wide in angle, so it keeps its shape at any
            // radius. mc cells fill half a sector, and mirroring supplies the other half.
            const float dv = sec / 2.0f / (float) mc, z = zoomOffset (layer);
            // The cell range moves against the zoom offset so that it still covers the visible
            // radii; one spare cell at each end allows for rounding, and the test on lr drops what
            // lies outside.
            const auto first = (std::int64_t) std::floor ((lowest - z) / dv) - 1;
            const auto last = (std::int64_t) std::ceil ((highest - z) / dv) + 1;
            for (std::int64_t j = first; j <= last; ++j)
                for (int k = 0; k < mc; ++k)
                {
                    const CellHashes c = cellHashes (j, k, layer, sd);
                    // A cell's hash is fixed, so a rising density adds sparks without moving those
                    // already there.
                    if (c.h67 > density)
                        continue;
                    // Keeps the spark between 0.2 and 0.8 of its cell, away from the borders with
                    // its neighbours.
                    const float lr = ((float) j + 0.2f + 0.6f * c.h0) * dv + z;
                    if (lr < lowest || lr > highest)
                        continue;
                    const float R = std::exp (lr);
                    const float flare = flareAt (frame, lr);
                    const float X = ((float) k + 0.2f + 0.6f * c.h11) * dv;
                    // The size grows with R, so sparks swell as they stream outwards, and it never
                    // falls below one pixel.
                    const float radius =
                        std::max (1.0f, (1.0f + 0.45f * flare) * (0.1f + 0.1f * c.h23) * dv * R * f * 1.6f);
                    const bool hot = c.h53 < 0.06f;
                    const Rgb colour = hot ? highlight : mix (primary, secondary, c.h41);
                    const float twinkle =
                        0.5f + 0.5f * std::sin ((0.7f + 2.3f * c.h37) * frame.time + 6.2831853f * c.h41);
                    const float strength = (0.35f + 0.5f * (hot ? 1.0f : 0.0f)) * (0.3f + 0.7f * twinkle * twinkle)
                        * (1.0f + 1.6f * flare) * A;
                    for (int l = 0; l < sectors; ++l)
                    {
                        const float opacity =
                            std::clamp (strength * sectorLevel[(size_t) std::min (l, sectors - 1 - l)], 0.0f, 1.0f);
                        for (const float side : { -1.0f, 1.0f })
                        {
                            // X is measured from the middle of the sector, so the two signs give a
                            // mirrored pair. The sine is subtracted below because pixel y runs
                            // downwards.
                            const float a = ((float) l + 0.5f) * sec + turn + side * X;
                            canvas.circle (cx + std::cos (a) * R * f, cy - std::sin (a) * R * f, radius,
                                           withAlpha (colour, opacity), true, 0.0f, true);
                        }
                    }
                }
        }

        // Drawn last, over the sparks. Its radius of 0.12 covers the hole inside 0.09, where no
        // sparks are placed.
        canvas.circle (cx, cy, 0.12f * f, withAlpha (paletteColour (frame, 1), 0.35f), true, 0.0f, true);
        canvas.circle (cx, cy, 0.03f * f, withAlpha (highlight, 0.3f * A), true, 0.0f, true);
    }

    /** The zoom offset of a layer: its share of the endless clock, wrapped after 64 of its cells (half a sector
        over 2, 3 or 4), where the cell hash repeats, so the offsets stay small however long the scene runs. */
    float zoomOffset (int layer) const noexcept
    {
        // The period is 64 times picture's dv: with 7 sectors, layer 0 wraps at about 14.4.
        // Changing the cells per half sector means changing both places.
        return wrapEndless ((double) layerZoom[layer] * zoomClock,
                            64.0 * (pi / (double) sectors) / (double) (2 + layer));
    }

    // step updates the first sectors entries; the rest keep the 1 that settle gave them.
    std::array<float, maxSectors> sectorLevel {};
    int sectors = 7;
    float turn = 0.0f;
    float turnTarget = 0.0f;
    float density = 0.6f;
    double zoomClock = 0.0;
    CounterWatch<std::uint64_t> lastBeat;
};
} // namespace

std::unique_ptr<Scene> createPlasmaBloom()
{
    // An allocation that fails yields an empty pointer here, not an exception.
    return std::unique_ptr<Scene> (new (std::nothrow) PlasmaBloom());
}

} // namespace vek::visual::v1::scenes
