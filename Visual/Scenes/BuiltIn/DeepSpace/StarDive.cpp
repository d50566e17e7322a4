/*
 * Flies through a field of stars that repeats every 40 units of depth, drawn on the GPU as haze
 * plus instanced sprites, or on a CpuCanvas as circles and streaks. Both routes first advance the
 * model, where step turns loudness and drops into speed, travel, haze clock and roll, and then
 * read those shared fields. The star records stay fixed after makeDiveStars fills them from a
 * constant seed; a star's distance is its start depth minus travel, wrapped. The processor's stars
 * therefore equal the first ones of the GPU buffer.
 */
#include "StarDive.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StarDiveHaze.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StarDiveStars.frag.h"
#include "Visual/Scenes/BuiltIn/DeepSpace/StarDiveStars.vert.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

namespace vek::visual::v1::scenes
{

// The order of the draws is part of the result: one uniform() more or less shifts every later
// star. Each star is finished before the next begins, so a shorter span gets the same leading
// stars as a longer one.
void makeDiveStars (std::span<DiveStar> stars) noexcept
{
    Pcg32 random (diveStarSeed);
    for (auto& star : stars)
    {
        float x = 0.0f, y = 0.0f;
        // The hole (0.09 is 0.3 squared) lies on the flight axis, where a star would have no
        // direction to streak in.
        do
        {
            x = (2.0f * random.uniform() - 1.0f) * 7.0f;
            y = (2.0f * random.uniform() - 1.0f) * 7.0f;
        } while (x * x + y * y < 0.09f);
        star.x = x;
        star.y = y;
        star.z0 = 40.0f * random.uniform();
        // The seventh power keeps nearly all stars small: a draw of 0.5 gives 0.91, and only draws
        // near 1 approach 2.5.
        star.size = 1.6f * std::pow (random.uniform(), 7.0f) + 0.9f;
        star.colourT = random.uniform();
        const float b = random.uniform();
        star.brightness = 0.75f * b * b + 0.25f;
        star.random = random.uniform();
        star.random2 = random.uniform();
    }
}

int diveStarsDrawn (float renderScale, float detail) noexcept
{
    const float wanted = (float) diveStarCount * renderScale * detail;
    // NaN and infinity must not reach the cast to int: plus infinity gets the full count, NaN and
    // minus infinity the floor.
    if (! std::isfinite (wanted))
        return wanted > 0.0f ? diveStarCount : 5000;
    // The inner clamp brings the float into int range before the cast, the outer one sets the
    // limits: 0.75 x 1 gives 10500, while 0.5 x 0.5 gives 3500 and is raised to 5000.
    return std::clamp ((int) std::clamp (wanted, 0.0f, 1.0e6f), 5000, diveStarCount);
}

namespace
{
constexpr float pi = 3.14159265f;
constexpr float depth = 40.0f;

// A row holds name, default, minimum, maximum and help text; the scene reads the names as plain
// floats.
#define STAR_DIVE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (starSize, 1.0f, 0.3f, 3.0f, "size of the stars") \
    row (speed, 0.7f, 0.0f, 4.0f, "dive speed in silence") \
    row (loudSpeed, 1.5f, 0.0f, 5.0f, "how much loudness speeds the dive up") \
    row (dropSurge, 3.0f, 0.0f, 8.0f, "how much a drop surges the dive forward") \
    row (exposure, 0.022f, 0.0f, 0.15f, "length of the star streaks at speed") \
    row (dropStreak, 0.07f, 0.0f, 0.3f, "how much a drop lengthens the streaks") \
    row (densityMin, 0.45f, 0.05f, 1.0f, "share of the stars shown in a quiet section") \
    row (densityGain, 0.55f, 0.0f, 1.0f, "how many more stars an intense section shows") \
    row (roll, 0.012f, -0.2f, 0.2f, "slow roll of the camera (rad per second)") \
    row (trails, 0.35f, 0.0f, 0.9f, "feedback decay per frame: softness behind moving stars")
TAVELIN_SCENE_PARAMETERS (StarDiveParameters, STAR_DIVE_PARAMETERS);

class StarDive final : public TableScene<StarDiveParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "star_dive_stars", glsl::StarDiveStars_vert, glsl::StarDiveStars_frag, 1,
                           starsProgram, error))
            return false;
        if (! makeFullScreenProgram (device, "star_dive_haze", glsl::StarDiveHaze_frag, 3, hazeProgram, error))
            return false;

        createQuadBuffer (device, quadBuffer);
        // 14000 records of 32 bytes make 448000 bytes, so they are built on the heap rather than
        // the stack.
        std::vector<DiveStar> records ((size_t) diveStarCount);
        makeDiveStars (records);
        device.createBuffer (starBuffer, 0, records.size() * sizeof (DiveStar), records.data(), false);
        return true;
    }

    GpuHandles handles() noexcept override { return { { &starsProgram, &hazeProgram }, { &quadBuffer, &starBuffer } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);
        const int n = diveStarsDrawn (frame.renderScale, frame.detail);
        // The indices are a contract with the shaders: both passes receive this same block, so a
        // value moved here must move there too.
        block[0] = travel;
        block[1] = depth;
        block[2] = 1.6f;
        block[3] = visibleShare();
        block[4] = exposure + drop * dropStreak;
        block[5] = drop;
        block[6] = starSize * 1.1f * ((float) frame.height / 1080.0f) * frame.scaleDpi;
        block[7] = brightnessFactor (frame);
        block[8] = std::cos (rollAngle);
        block[9] = std::sin (rollAngle);
        block[10] = (float) n;
        block[11] = speedNow;
        block[12] = hazeClock;
        block[13] = block[14] = block[15] = 0.0f;

        // The haze goes first so that the stars land on top of it.
        drawFullScreen (device, hazeProgram, block.data(), (std::uint32_t) sizeof (block));

        device.draw (recordSpriteCall (starsProgram, quadBuffer, starBuffer, n, block));
    }

    FeedbackHint feedback (const FrameContext&) override
    {
        FeedbackHint hint;
        // Only the decay varies; zoom 1 and zero rotation, drift and swirl keep the fed-back
        // picture in place.
        hint.decay = trails;
        hint.zoom = 1.0f;
        hint.rotate = 0.0f;
        hint.driftX = 0.0f;
        hint.driftY = 0.0f;
        hint.swirl = 0.0f;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (! processorStarsMade)
        {
            makeDiveStars (processorStars);
            processorStarsMade = true;
        }
        advance (frame);

        const auto& f = featuresOf (frame);
        const float w = area.width, h = area.height;
        const float S = h / 2.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float b = brightness * (0.55f + 0.45f * frame.userIntensity);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);

        for (int i = 0; i < 3; ++i)
        {
            const float a = 2.1f * (float) i + 0.7f * hazeClock;
            canvas.circle (cx + std::cos (a) * std::min (0.45f * w, 0.9f * S), cy + 0.5f * S * std::sin (1.3f * a),
                           (0.6f + 0.2f * (float) i) * S, withAlpha (i == 1 ? primary : secondary, 0.018f * b), true,
                           0.0f, true);
        }

        const float share = visibleShare();
        const float c = std::cos (rollAngle), s = std::sin (rollAngle);
        float onsets = 0.0f;
        // Cutting off at 1.5 s leaves no visible step, as exp(-5.25) is already about 0.005.
        for (const float age : frame.onsetAges)
            if (age < 1.5f)
                onsets += std::exp (-3.5f * age);
        for (int i = 0; i < diveProcessorStarCount; ++i)
        {
            // The stars are in random order, so a leading run is an even sample. At share 0.45 the
            // loop draws 315 of 700: index 314 gives 0.4493, index 315 gives 0.4507 and stops it.
            if (((float) i + 0.5f) / (float) diveProcessorStarCount > share)
                break;
            const auto& star = processorStars[(size_t) i];
            // fmod keeps the sign, so a star already passed comes out negative and re-enters at
            // the far end: z0 5 with travel 12 gives -7, then 33. The 0.6 added below keeps z
            // above zero for the divisions.
            float z = std::fmod (star.z0 - travel, depth);
            if (z < 0.0f)
                z += depth;
            z += 0.6f;
            const float sx = (c * star.x - s * star.y) / z * 1.6f;
            const float sy = (s * star.x + c * star.y) / z * 1.6f;
            // The fade is zero at 0.6 and from 40 on, which hides the jump of a star from the near
            // end to the far end.
            const float A = smoothStep (0.6f, 2.2f, z) * (1.0f - smoothStep (24.8f, 40.0f, z));
            if (A <= 0.0f)
                continue;
            const float bright = A * star.brightness * std::clamp (2.4f / z, 0.12f, 1.6f);

            float F = 0.35f * frame.beatPulse * (1.0f - smoothStep (3.0f, 8.0f, z));
            // Onsets light a quarter of the stars and treble another 40 %; the two ranges of
            // random2 do not overlap.
            if (star.random2 < 0.25f && z < 10.0f)
                F += 2.2f * onsets * (1.0f - smoothStep (4.0f, 10.0f, z));
            if (star.random2 > 0.6f)
                F += 2.4f * f.treble
                     * std::pow (0.5f + 0.5f * std::sin ((13.0f * star.random + 5.0f) * frame.time + 77.0f * star.random),
                                 20.0f);

            Rgb colour = star.colourT < 0.5f ? mix (primary, highlight, 1.2f * star.colourT)
                                             : mix (secondary, highlight, 0.7f * (star.colourT - 0.5f));
            colour = mix (colour, highlight, std::min (0.3f * F, 0.6f));
            const float W = std::clamp (1.6f * bright * (F + 1.0f) * b, 0.0f, 1.0f);
            const float Q = std::min (3.0f, (1.3f / z + 1.0f) * 0.7f * star.size) * starSize * h / 360.0f;
            const float px = cx + sx * S, py = cy - sy * S;

            // A star at picture radius r moves outward at r x speed / z, and the exposure turns
            // that into a length. With r 0.5, speed 2, z 2, exposure 0.022 and S 540 the streak is
            // 5.9 long.
            const float L = std::sqrt (sx * sx + sy * sy) * speedNow / z * (exposure + drop * dropStreak) * S;
            if (L > 1.5f)
            {
                // L is a multiple of r, so r cannot be zero here. The tail points to the centre,
                // with y flipped because canvas y grows downward.
                const float r = std::sqrt (sx * sx + sy * sy);
                const float points[4] = { px, py, px - sx / r * L, py + sy / r * L };
                // A longer streak is drawn fainter to spread its light: Q 2 and L 8 halve the
                // opacity.
                canvas.polyline (points, 2, 1.4f * Q, withAlpha (colour, std::min (1.0f, 2.0f * Q / L) * W), true);
            }
            canvas.circle (px, py, Q, withAlpha (colour, W), true, 0.0f, true);
        }
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const auto& f = featuresOf (frame);
        intensity = easeToward (intensity, f.intensity, 2.0f, dt);
        drop = frame.dropPulse;
        // The drop must be stored first, as it feeds this target. The speed eases toward the
        // surge, while the streak length follows the drop at once.
        speedNow = easeToward (speedNow, speed + f.loudness * loudSpeed + drop * dropSurge, 0.6f, dt);
        // Wrapping by the field's own depth changes no star's position and keeps the float precise
        // on long runs.
        travel = std::fmod (travel + speedNow * dt, depth);
        hazeClock = std::fmod (hazeClock + (0.01f + 0.004f * speedNow) * dt, 64.0f);
        // roll may be negative and fmod keeps the sign, so the next step brings the angle back to
        // 0 .. 2 pi.
        rollAngle = std::fmod (rollAngle + roll * dt, 2.0f * pi);
        if (rollAngle < 0.0f)
            rollAngle += 2.0f * pi;
    }

    // May exceed 1 at high settings; the processor loop then simply draws every star.
    float visibleShare() const noexcept { return densityMin + intensity * densityGain; }

    float brightnessFactor (const FrameContext& frame) const noexcept
    {
        return brightness * 0.55f * (0.55f + 0.45f * frame.userIntensity);
    }

    std::uint32_t starsProgram = 0, hazeProgram = 0, quadBuffer = 0, starBuffer = 0;
    std::array<float, 16> block {};
    float travel = 0.0f;
    float speedNow = 0.7f;
    float drop = 0.0f;
    float intensity = 0.3f;
    float hazeClock = 0.0f;
    float rollAngle = 0.3f;

    std::array<DiveStar, diveProcessorStarCount> processorStars {};
    bool processorStarsMade = false;
};
} // namespace

// Gives an empty pointer when the allocation fails, so the caller has to test it.
std::unique_ptr<Scene> createStarDive()
{
    return std::unique_ptr<Scene> (new (std::nothrow) StarDive());
}

} // namespace vek::visual::v1::scenes
