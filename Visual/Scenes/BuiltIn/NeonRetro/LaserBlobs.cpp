/*
 * Shows two to eight glowing blobs that move with the music, either as a block of numbers for the
 * fragment program or as plain circles on a CPU canvas. settle() takes the blob count and the
 * orbits from the scene seed. step() then rebuilds the positions from the frame phase, pulls a
 * pair together after an onset, sizes the blobs by frequency band and pushes them outward on a
 * drop. fillBlock() and picture() read the blobs, ring values and merge level that step() left
 * behind, so step() has to run before them.
 */
#include "LaserBlobs.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/LaserBlobs.frag.h"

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
#define LASER_BLOBS_PARAMETERS(row) \
    row (mono, "mono", 0.0f, 0.0f, 1.0f, "1 = every blob in one colour (\"light music\"), whatever the palette") \
    row (colourR, "colour.r", 1.0f, 0.0f, 1.0f, "the one colour (mono, rgb3: the pale cores), linear red") \
    row (colourG, "colour.g", 1.0f, 0.0f, 1.0f, "the one colour, linear green") \
    row (colourB, "colour.b", 1.0f, 0.0f, 1.0f, "the one colour, linear blue") \
    row (rgb3, "rgb3", 0.0f, 0.0f, 1.0f, "1 = red, green and blue blobs (the classic RGB laser show)") \
    row (countMin, "countMin", 5.0f, 2.0f, 8.0f, "fewest blobs; the scene seed adds 0..countSpread (at most 8)") \
    row (countSpread, "countSpread", 3.0f, 0.0f, 6.0f, "how many more blobs the seed may add") \
    row (size, "size", 1.0f, 0.3f, 2.5f, "blob size") \
    row (speed, "speed", 1.0f, 0.0f, 4.0f, "speed of the Lissajous orbits") \
    row (brightness, "brightness", 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (bassSize, "bassSize", 0.95f, 0.0f, 2.5f, "how much a blob grows with its band") \
    row (bassBreath, "bassBreath", 0.45f, 0.0f, 1.5f, "mono / rgb3: how much the whole picture breathes with the bass") \
    row (ring, "ring", 0.75f, 0.0f, 2.0f, "gain of the iso-line ring the beat sends outward") \
    row (merge, "merge", 0.92f, 0.0f, 1.0f, "how far the two nearest blobs drift together on an onset") \
    row (scatter, "scatter", 1.0f, 0.0f, 2.5f, "how far a drop scatters the blobs") \
    row (trails, "trails", 0.5f, 0.0f, 0.9f, "feedback decay per frame: length of the trails")
// clang-format on
TAVELIN_NAMED_SCENE_PARAMETERS (LaserBlobsParameters, LASER_BLOBS_PARAMETERS);

constexpr int maxBlobs = 8;
constexpr float mergeLength = 1.7f; // seconds a merge runs
constexpr Rgb laserRed { 1.0f, 0.15f, 0.12f }, laserGreen { 0.04f, 1.0f, 0.1f }, laserBlue { 0.03f, 0.28f, 1.0f };

// A blob as it stands in the current frame. Lengths are in units of half the shorter picture side;
// tone picks the colour in blobColour() and keeps its value from settle().
struct Blob
{
    float x = 0.0f, y = 0.0f, radius = 0.1f, tone = 0.0f;
};

// The seed's share of a blob, left alone by step(). Frequencies are in radians per unit of scaled
// phase, and dirX/dirY give the push direction for a blob too close to the centre to have one of
// its own.
struct Orbit
{
    float freqX = 0.0f, freqY = 0.0f, phaseX = 0.0f, phaseY = 0.0f, ampX = 0.0f, ampY = 0.0f;
    float baseRadius = 0.0f, dirX = 0.0f, dirY = 0.0f;
};

// Ease curve with flat ends: 0 gives 0, 0.5 gives 0.5, 1 gives 1. The input has to lie in 0..1, as
// the curve turns back beyond it (1.5 gives 0 again).
float smoothUnit (float e) noexcept
{
    return e * e * (3.0f - 2.0f * e);
}

// The 44 floats of the block are eleven members of four: eight blobs, then three members of shared
// values.
class LaserBlobs final : public PatternScene<LaserBlobsParameters, 44>
{
public:
    LaserBlobs() : PatternScene ("nr_laser_blobs", glsl::LaserBlobs_frag, 1) {}

    FeedbackHint feedback (const FrameContext&) override { return trailHint (trails, 1.003f); }

private:
    void applied() noexcept override
    {
        // rgb3 also switches on oneColour, so that picture breathes with the bass too;
        // blobColour() therefore has to test rgbThree first.
        rgbThree = rgb3 >= 0.5f;
        oneColour = mono >= 0.5f || rgbThree;
        colour = { colourR, colourG, colourB };
    }

    void settle (const FrameContext& frame) noexcept override
    {
        // The added 1 makes the spread inclusive and keeps the modulus above zero. With the
        // defaults the seed adds 0..3 to 5, which gives 5 to 8 blobs.
        const auto spread = (std::uint64_t) roundedCount (countSpread) + 1u;
        count = std::min (maxBlobs, roundedCount (countMin) + (int) ((frame.seed >> 5) % spread));
        const std::uint32_t seedBits = (std::uint32_t) frame.seed ^ 0x51ed2705u;
        // Fills every slot, not just the first count ones, because fillBlock() sends all eight.
        for (int i = 0; i < maxBlobs; ++i)
        {
            const std::uint32_t m = 2u + seedBits * 2654435761u + 40503u * (std::uint32_t) i;
            Orbit& o = orbits[(size_t) i];
            o.freqX = 0.075f + 0.11f * randU (m - 1u);
            o.freqY = 0.075f + 0.11f * randU (m);
            o.phaseX = 6.2831853f * randU (m + 1u);
            o.phaseY = 6.2831853f * randU (m + 2u);
            o.ampX = 0.45f + 0.45f * randU (m + 3u);
            o.ampY = 0.40f + 0.45f * randU (m + 4u);
            o.baseRadius = (0.11f + 0.06f * randU (m + 5u)) * size;
            o.dirX = 2.0f * randU (m + 6u) - 1.0f;
            o.dirY = 2.0f * randU (m + 7u) - 1.0f;
            Blob& b = blobs[(size_t) i];
            b.radius = o.baseRadius;
            // With rgb3 the tones cycle through 0, 0.5 and 1, which blobColour() reads as red,
            // green and blue. Otherwise they alternate near the two ends of the palette mix.
            b.tone = rgbThree ? (float) (i % 3) * 0.5f : (i % 2 == 1 ? 0.95f : 0.05f);
        }
        if (! rgbThree)
            blobs[2].tone = 0.45f;
        // Records the onset count at the start, as the value step() compares later counts with.
        lastOnset.note (featuresOf (frame).onsetCountSeen);
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        const float a = (float) frame.width / (float) std::max (1, frame.height);
        const float K = std::max (a, 1.0f);
        // Portrait share: 0 at a square picture, 1 from 9:16 on, since (1 - 0.5625) * 16 / 7 = 1.
        // Along with it the blobs grow by up to 30 % and swing up to 30 % less sideways.
        const float tall = a < 1.0f ? std::clamp ((1.0f - a) * 16.0f / 7.0f, 0.0f, 1.0f) : 0.0f;
        const float yScale = a < 1.0f ? 1.0f / a : 1.0f;
        sizeScale = 1.0f + 0.3f * tall;

        dropLevel = easeAttackRelease (dropLevel, frame.dropPulse, 0.12f, 0.05f, dt);
        const float g = smoothUnit (dropLevel);

        // Positions come straight from the phase and are not accumulated, so the merge and drop
        // offsets added below vanish by themselves in the next frame.
        const float M = frame.phase * speed;
        for (int i = 0; i < count; ++i)
        {
            const Orbit& o = orbits[(size_t) i];
            Blob& b = blobs[(size_t) i];
            b.x = std::sin (M * o.freqX + o.phaseX) * o.ampX * 0.85f * (1.0f - 0.3f * tall) * K;
            b.y = std::sin (M * o.freqY + o.phaseY) * o.ampY * 0.8f * yScale;
        }

        // an onset draws the nearest two together, unless the last merge ended less than 0.8 s ago
        if (lastOnset.changed (features.onsetCountSeen) && mergeTimer <= -0.8f)
        {
            // Compares squared distances, which give the same order as real ones without the root.
            // It looks at the plain orbit positions, before merge and scatter move anything.
            float nearest = 0.0f;
            bool found = false;
            for (int j = 0; j < count; ++j)
                for (int k = j + 1; k < count; ++k)
                {
                    const float dx = blobs[(size_t) j].x - blobs[(size_t) k].x;
                    const float dy = blobs[(size_t) j].y - blobs[(size_t) k].y;
                    if (const float d2 = dx * dx + dy * dy; ! found || d2 < nearest)
                    {
                        nearest = d2;
                        mergeA = j;
                        mergeB = k;
                        found = true;
                    }
                }
            if (found)
                mergeTimer = mergeLength;
        }
        mergeLevel = 0.0f;
        mergeTimer -= dt;
        if (mergeTimer > 0.0f)
        {
            // p runs from 0 to 1 over the merge. The level rises during the first 22 %, holds
            // until the middle and falls back to 0 at the end; at p = 0.75, e is 1 and f is 0.5,
            // so the level is 0.5.
            const float p = 1.0f - mergeTimer / mergeLength;
            const float e = std::clamp (p / 0.22f, 0.0f, 1.0f), f = std::clamp (2.0f * (p - 0.5f), 0.0f, 1.0f);
            mergeLevel = smoothUnit (e) * (1.0f - smoothUnit (f));
            Blob& first = blobs[(size_t) mergeA];
            Blob& second = blobs[(size_t) mergeB];
            // At full level and the default merge of 0.92 each blob covers 92 % of the way to the
            // midpoint, so 8 % of their distance remains.
            const float share = merge * mergeLevel;
            const float mx = 0.5f * (first.x + second.x), my = 0.5f * (first.y + second.y);
            for (Blob* b : { &first, &second })
            {
                b->x += (mx - b->x) * share;
                b->y += (my - b->y) * share;
            }
        }

        for (int i = 0; i < count; ++i)
        {
            const Orbit& o = orbits[(size_t) i];
            Blob& b = blobs[(size_t) i];
            // Spreads the blobs over the eight bands whatever their count: five blobs listen to
            // bands 0, 1, 3, 4 and 6.
            const int band = std::min (8 * i / count, 7);
            const float target = std::clamp ((features.bands[(size_t) band] - 0.08f) * 1.5f, 0.0f, 1.0f);
            float& level = bandLevel[(size_t) i];
            level = easeAttackRelease (level, target, 0.04f, 0.22f, dt);
            // With the default bassSize the radius runs from 0.7 times the base for a silent band
            // to 1.65 times for a full one.
            b.radius = (0.7f + level * bassSize) * o.baseRadius * sizeScale;
            if (i == mergeA || i == mergeB)
                b.radius *= 1.0f + 0.25f * mergeLevel;

            // a drop scatters the blobs away from the centre
            const float distance = std::sqrt (b.x * b.x + b.y * b.y);
            // Within 0.05 of the centre, dividing by the distance would be unstable or a division
            // by zero, so the seeded direction takes over.
            const float dx = distance > 0.05f ? b.x / distance : o.dirX;
            const float dy = distance > 0.05f ? b.y / distance : o.dirY;
            // Larger blobs fly further: a base radius of 0.14 gives a factor of about 1.04.
            const float push = scatter * g * (0.7f + 2.4f * o.baseRadius);
            b.x += (a >= 1.0f ? 1.7f : 0.95f) * dx * push;
            b.y += dy * 1.3f * yScale * push;
        }

        breath = easeAttackRelease (breath, std::clamp (1.4f * features.bass, 0.0f, 1.0f), 0.05f, 0.25f, dt);

        if (hasTempo (rhythm))
        {
            // The ring travels outward with the beat phase and fades with the square of what is
            // left of the beat: halfway through, a quarter of its strength remains.
            ringPhase = std::clamp (rhythm.beatPhase, 0.0f, 1.0f);
            ringStrength = (1.0f - ringPhase) * (1.0f - ringPhase) * ring
                * (0.5f + 0.5f * std::clamp (1.5f * features.level, 0.0f, 1.0f));
        }
        else
        {
            // Without a tempo the falling beat pulse stands in for the phase. A pulse of 1 puts
            // the ring at its start, and the strength follows the same square law.
            ringPhase = 1.0f - frame.beatPulse;
            ringStrength = frame.beatPulse * frame.beatPulse * ring;
        }
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        for (size_t i = 0; i < (size_t) maxBlobs; ++i)
        {
            const Blob& b = blobs[i];
            // The radius goes over squared. Slots past the count are sent as well; the count in
            // member 8 tells how many blobs are in play.
            setMember (i, b.x, b.y, b.radius * b.radius, b.tone);
        }
        const float intensity = featuresOf (frame).intensity;
        setMember (8, (float) count, ringPhase, ringStrength,
                   0.5f * outputGain (brightness, frame.userIntensity, 0.6f, 0.4f) * (0.9f + 0.25f * intensity)
                       * breathing());
        setMember (9, std::max (0.9f, 1.575f * frame.scaleDpi * (float) frame.height / 1080.0f), mergeLevel, 0.0f,
                   0.0f);
        setMember (10, colour, rgbThree ? 2.0f : (oneColour ? 1.0f : 0.0f));
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        const Rgb cA = oneColour ? colour : paletteColour (frame, 2);
        const Rgb cB = oneColour ? colour * 0.55f : paletteColour (frame, 3);
        const Rgb cH = oneColour ? mix (colour, Rgb { 1.0f, 1.0f, 1.0f }, 0.3f) : paletteColour (frame, 4);
        const float v = outputGain (brightness, frame.userIntensity, 0.6f, 0.4f) * breathing();
        // Half the shorter side in pixels, 540 for both 1920 x 1080 and 1080 x 1920. The test on h
        // avoids a division by zero.
        const float U = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);
        const float l = h / 360.0f + 1.0f;

        for (int i = 0; i < count; ++i)
        {
            const Blob& b = blobs[(size_t) i];
            const CanvasPoint at = toPixel (area, b.x, b.y, 1.0f);
            const float P = b.radius * U;
            const Rgb c = blobColour (b.tone, cA, cB);
            // From back to front: a faint wide disc, a halo line, the bright outline, an inner
            // line and a pale core. The last two brighten during a merge, which is how it shows
            // here, as separate circles do not melt.
            canvas.circle (at.x, at.y, 1.18f * P, withAlpha (c, 0.07f * v), true, 0.0f, true);
            canvas.circle (at.x, at.y, 1.7f * P, withAlpha (c, 0.28f * v), false, l, true);
            canvas.circle (at.x, at.y, P, withAlpha (c, 0.95f * v), false, 1.2f * l, true);
            canvas.circle (at.x, at.y, 0.62f * P, withAlpha (mix (c, cH, 0.45f), (0.6f + 0.5f * mergeLevel) * v), false,
                           l, true);
            canvas.circle (at.x, at.y, 0.3f * P, withAlpha (mix (c, cH, 0.75f), (0.5f + 0.6f * mergeLevel) * v), true,
                           0.0f, true);
            if (ringStrength > 0.02f)
                canvas.circle (at.x, at.y, (1.0f + 1.6f * ringPhase) * P,
                               withAlpha (mix (c, cB, 0.5f), 0.5f * ringStrength * v), false, l, true);
        }
    }

    /** The one-colour pictures breathe with the bass. */
    float breathing() const noexcept { return oneColour ? 0.8f + breath * bassBreath : 1.0f; }

    Rgb blobColour (float tone, Rgb cA, Rgb cB) const noexcept
    {
        // The limits lie midway between the tones 0, 0.5 and 1 set in settle().
        if (rgbThree)
            return tone < 0.25f ? laserRed : (tone < 0.75f ? laserGreen : laserBlue);
        return mix (cA, cB, tone);
    }

    Rgb colour { 1.0f, 1.0f, 1.0f };
    bool oneColour = false;
    bool rgbThree = false;
    float breath = 0.0f;
    std::array<Blob, maxBlobs> blobs {};
    std::array<Orbit, maxBlobs> orbits {};
    std::array<float, maxBlobs> bandLevel {};
    int count = 6;
    int mergeA = 0, mergeB = 1;
    float sizeScale = 1.0f;
    float dropLevel = 0.0f;
    // Starts below -0.8 so that the first onset can already begin a merge.
    float mergeTimer = -1.0f;
    float mergeLevel = 0.0f;
    float ringPhase = 1.0f;
    float ringStrength = 0.0f;
    CounterWatch<std::int32_t> lastOnset;
};
} // namespace

std::unique_ptr<Scene> createLaserBlobs()
{
    // The non-throwing new yields an empty pointer when memory runs out, so the caller has to test
    // the result.
    return std::unique_ptr<Scene> (new (std::nothrow) LaserBlobs());
}

} // namespace vek::visual::v1::scenes
