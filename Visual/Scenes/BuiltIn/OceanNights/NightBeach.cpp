/*
 * Simulates waves running up a night beach and shows them either through a shader block or as a
 * canvas picture. On each step the music drives a bass level, a beat envelope and a drop envelope,
 * which set how strong the swash is; a phase clock shapes it into a run-up and a fall back. The
 * resulting reach and the slowly drying wet line are then read by both fillBlock and picture. The
 * moon, the foam lines and the sand colour come from the same parameters on both paths, so a
 * change to one usually needs its match in the other.
 */
#include "NightBeach.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/SeaScene.h"
#include "Visual/Scenes/BuiltIn/OceanNights/NightBeach.frag.h"
#include "Visual/Scenes/BuiltIn/OceanNights/NightBeachBlock.glsl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define NIGHT_BEACH_PARAMETERS(row) \
    row (calm, 0.7f, 0.0f, 1.5f, "height of the sea and the drop swell (1 = the open sea of \"ocean\")") \
    row (moonX, 0.38f, -0.9f, 0.9f, "moon position across the screen (half-height units)") \
    row (moonY, 0.66f, 0.32f, 0.95f, "moon height on the screen (the horizon is at 0.25)") \
    row (glitter, 1.0f, 0.0f, 3.0f, "brightness of the moon glitter path") \
    row (sparkle, 1.0f, 0.0f, 3.0f, "how much onsets sparkle in the glitter") \
    row (foam, 1.0f, 0.0f, 2.5f, "brightness of the foam lines and the swash front") \
    row (spacing, 2.4f, 1.0f, 5.0f, "distance between the foam lines (metres)") \
    row (runBase, 0.6f, 0.2f, 1.5f, "how far the swash runs up the sand without bass (metres)") \
    row (bassRun, 0.9f, 0.0f, 2.0f, "how much further the bass sends the swash") \
    row (beatRun, 0.25f, 0.0f, 1.0f, "how much further the beat pushes the swash") \
    row (dropRun, 1.7f, 0.0f, 3.0f, "how far a drop sends one big wave up the beach") \
    row (beatsPerWave, 8.0f, 2.0f, 16.0f, "beats between two swashes with a tempo (kept within 3.5..7 s)") \
    row (idlePeriod, 5.5f, 3.5f, 10.0f, "seconds between two swashes without a tempo") \
    row (dryRate, 0.1f, 0.0f, 0.5f, "how fast the wet sand dries (metres per second)") \
    row (sandBright, 0.045f, 0.01f, 0.15f, "brightness of the sand")
// clang-format on
TAVELIN_SCENE_PARAMETERS (NightBeachParameters, NIGHT_BEACH_PARAMETERS);

// The canvas picture uses this height together with a focal length of 1.8 as the single number
// 2.16 in groundY, so the two have to change together.
constexpr float eyeHeight = 1.2f;
constexpr float waterLine = 4.8f; // the water's edge, metres from the eye
// Keeps the swash in front of the eye: the water's edge is at least 3.85 m away and lobe is at
// most 1.3, so the front stays 3.85 - 1.3 * 2.6 = 0.47 m away or more.
constexpr float longestReach = 2.6f;

// The two sines have unrelated wavelengths, which keeps the shore from repeating visibly. The edge
// stays between 3.85 and 5.75 m from the eye.
float waterEdge (float x) noexcept
{
    return waterLine + 0.6f * std::sin (0.21f * x + 1.3f) + 0.35f * std::sin (0.53f * x - 0.4f);
}

// Scales the reach by 0.7 to 1.3 along the shore, so the swash front runs up in tongues instead of
// as a copy of the shoreline.
float lobe (float x) noexcept
{
    return 1.0f + 0.2f * std::sin (0.47f * x + 2.0f) + 0.1f * std::sin (1.3f * x + 0.7f);
}

struct BeachColours
{
    Rgb sea, gold, sand;
};

// Adds the beach to the shared sea: step advances the swash, while fillBlock and picture only read
// it. The 96 floats hold 24 members of four, and member 23 is the last one filled here.
class NightBeach final : public SeaScene<NightBeachParameters, 96>
{
public:
    NightBeach() : SeaScene ("on_night_beach", glsl::NightBeachBlock_glsl, glsl::NightBeach_frag, 3) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        bass = easeToward (bass, features.bass, 0.6f, dt);
        // The decay comes before the beat test, so a new beat starts at the full 1. Half a second
        // later about 0.37 is left.
        beatEnvelope *= std::exp (-2.0f * dt);
        if (rhythm.beatIndex != lastBeat)
        {
            beatEnvelope = 1.0f;
            lastBeat = rhythm.beatIndex;
        }
        const float o = rhythm.sinceDrop;
        if (o < 12.0f)
        {
            const float u = std::clamp (2.0f * o, 0.0f, 1.0f);
            // Computed from the drop's age instead of accumulated: a smooth rise over 0.5 s, then
            // a fall by a factor of e every 3 s. At 12 s only about 0.02 is left, so the cut to 0
            // does not show.
            dropEnvelope = std::exp (-std::max (0.0f, o - 0.5f) / 3.0f) * u * u * (3.0f - 2.0f * u);
        }
        else
            dropEnvelope = 0.0f;

        swashPhase += dt / swashPeriod (rhythm);
        // 970 is ten times 97, so subtracting it changes neither the fraction nor the wave number
        // that cycles() takes modulo 97.
        if (swashPhase > 970.0f)
            swashPhase -= 970.0f;
        // Default parameters give 1.5 m at a bass of 1, and beat and drop add up to 0.25 and 1.7
        // more. The sum may exceed longestReach; the limit is applied to reach, after the run-up
        // shape.
        swashStrength = easeToward (swashStrength,
                                    std::min (1.2f, bass) * bassRun + runBase + beatEnvelope * beatRun
                                        + dropEnvelope * dropRun,
                                    0.4f, dt);
        reach = std::min (longestReach, swashStrength * runUpShape());
        // The wet line dries back at dryRate but is pushed out again by a farther reach. It
        // therefore never falls below reach, which the order of the bands in picture relies on.
        wetLine = std::max (wetLine - dt * dryRate, reach);
    }

    float swashPeriod (const RhythmState& rhythm) const noexcept
    {
        // Eight beats at 120 bpm last 4 s; at 60 bpm the 8 s are cut to 7, and at 180 bpm the 2.7
        // s are raised to 3.5.
        return hasTempo (rhythm) ? std::clamp (beatsPerWave * 60.0f / rhythm.bpm, 3.5f, 7.0f) : idlePeriod;
    }

    float fraction() const noexcept { return swashPhase - std::floor (swashPhase); }

    /** A fast run up the sand and a slow fall back. */
    float runUpShape() const noexcept
    {
        // The run-up takes 38 percent of the cycle and slows towards its top: f = 0.19 gives 0.75,
        // and f = 0.38 gives 1. The fall starts slowly and is back at 0.75 for f = 0.69. Both ends
        // are 0, so the next wave starts without a jump.
        const float f = fraction();
        if (f < 0.38f)
        {
            const float r = 1.0f - f / 0.38f;
            return 1.0f - r * r;
        }
        const float r = (f - 0.38f) / 0.62f;
        return 1.0f - r * r;
    }

    /** 0 during the run-up, rising to 1 as the sheet drains. */
    float backwash() const noexcept
    {
        const float c = std::clamp ((fraction() - 0.38f) / 0.62f, 0.0f, 1.0f);
        return c * c * (3.0f - 2.0f * c);
    }

    // Numbers the waves from 0 to 96, so each new wave gives the foam lines another shape while
    // the sine arguments stay small.
    float cycles() const noexcept { return std::fmod (std::floor (swashPhase), 97.0f); }

    BeachColours deriveColours (const FrameContext& frame) const noexcept
    {
        const auto [seaColour, gold] = seaColours (frame);
        Rgb sand = mix (gold, paletteColour (frame, 4), 0.55f);
        const float l = luminance (sand);
        // Rescales the mixed colour to a luminance of sandBright whatever the palette: at a
        // luminance of 0.3 the default factor is 0.15. The floor of 0.001 avoids a division by
        // zero for a black palette.
        sand = sand * (sandBright / (l > 0.001f ? l : 0.001f));
        return { seaColour, gold, sand };
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        const SmoothedFeatures& features = featuresOf (frame);
        fillSea();
        setMember (17, eyeHeight, (0.35f * sea.section + 0.35f + 0.3f * features.level) * glitter,
                   sparkle * features.onsetPulse, frame.beatPulse);
        const float my = moonY - 0.25f;
        // Builds a unit vector towards the moon from its screen position above the horizon at 0.25
        // and the focal length 1.8. The defaults give 0.38, 0.41 and -1.8 divided by 1.885.
        const float length = std::sqrt (moonX * moonX + my * my + 1.8f * 1.8f);
        setMember (18, moonX / length, my / length, -1.8f / length, 0.0f);
        const BeachColours colours = deriveColours (frame);
        setMember (19, colours.sea, 0.0f);
        setMember (20, colours.gold, 0.0f);
        setMember (21, waterLine, reach, wetLine, fraction());
        setMember (22, spacing, dropEnvelope, backwash(), (0.35f * frame.userIntensity + 0.75f) * foam);
        setMember (23, colours.sand, cycles());
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        if (w <= 0.0f || h <= 0.0f)
            return;
        const BeachColours colours = deriveColours (frame);
        const Rgb highlight = paletteColour (frame, 4);
        // The unit g is half the shorter side in pixels, so in portrait the moon and waves shrink
        // with the width instead of being cut off.
        const float shrink = w / h < 1.0f ? w / h : 1.0f;
        const float g = h / 2.0f * shrink;
        const float horizon = w < h ? 0.25f + 0.2f * tallness (area) : 0.25f;
        const float A = w / std::max (1.0f, h) / shrink;
        const float o = 0.5f + 0.5f * frame.userIntensity;
        const float X0 = area.x + w / 2.0f;
        const float y0 = area.y + h / 2.0f - g * horizon;
        // Maps a distance on the ground to a canvas row: 4.8 m lies 0.45 units below the horizon.
        // The floor of 0.3 m keeps very near points finite.
        const auto groundY = [&] (float D) { return y0 + 2.16f / std::max (0.3f, D) * g; };
        const auto bandFill = [&] (float top, float bottom, Rgb colour) {
            top = std::max (top, area.y);
            bottom = std::min (bottom, area.y + h);
            if (bottom > top)
                canvas.fill ({ area.x, top, w, bottom - top }, withAlpha (colour, 0.9f * o), false);
        };

        // Nearer ground lies lower on the canvas. As wetLine is at least reach, wetY is at or
        // below reachY, and sand, wet strip and sea join without overlapping.
        const float wetY = groundY (waterLine - wetLine), reachY = groundY (waterLine - reach);
        bandFill (wetY, area.y + h, colours.sand);
        bandFill (reachY, wetY, mix (colours.sand * 0.5f, colours.sea * 0.8f, 0.4f));
        bandFill (y0, reachY, colours.sea * 0.45f);

        // Replaces the fixed horizon of 0.25 by the actual one, so the moon keeps its height above
        // the sea when a tall area raises the horizon.
        const float moonPx = X0 + g * moonX, moonPy = area.y + h / 2.0f - g * (moonY - 0.25f + horizon);
        for (int i = 0; i <= 5; ++i)
        {
            const float E = (float) i / 5.0f;
            canvas.circle (moonPx, moonPy, (0.2f * E * E + 0.05f) * g,
                           withAlpha (mix (highlight, colours.gold, E), ((1.0f - E) * 0.06f + 0.006f) * o), true, 0.0f,
                           true);
        }
        canvas.circle (moonPx, moonPy, 0.05f * g, withAlpha (highlight, 0.9f * o), true, 0.0f, true);

        const float horizonLine[4] = { area.x, y0, area.x + w, y0 };
        canvas.glow (horizonLine, 2, 2.0f, withAlpha (mix (colours.sea * 8.0f, colours.gold, 0.3f), 0.35f * o));

        std::array<float, 80> row {};
        const float onset = featuresOf (frame).onsetPulse;
        for (int j = 0; j <= 9; ++j)
        {
            // The ten wave rows run from 67.8 m to about 14 m, crowding towards the near end, and
            // stay beyond the water's edge.
            const float D = 60.0f * std::pow (0.78f, (float) j) + 7.8f;
            for (int k = 0; k < 40; ++k)
            {
                const float x = ((float) k / 39.0f * 2.0f - 1.0f) * A;
                // The phase uses the position on the sea, x * D / 1.8, and the lift is divided by
                // D, so distant waves look both shorter and lower.
                const float lift = std::sin (x * D / 1.8f * 0.4f + 1.3f * sea.clock + (float) j) * 0.15f
                                   * sea.amplitude[0] * 4.0f * 1.8f / D * g;
                row[(size_t) (2 * k)] = X0 + x * g;
                row[(size_t) (2 * k + 1)] = groundY (D) - lift;
            }
            canvas.polyline (row.data(), 40, 0.8f, withAlpha (colours.sea * 6.0f, 0.25f * o), true);
            for (int m = 0; m <= 3; ++m)
            {
                // Derives a fixed pseudo-random value from the row and the stroke, so a glint
                // keeps its place and only its brightness L changes. The fourth power turns the
                // sine into short flashes.
                const int n = 11 * j + 37 * m;
                const float K = (float) (n % 17) / 17.0f;
                const float L = std::pow (0.5f + 0.5f * std::sin ((3.0f * K + 2.0f) * sea.clock + 40.0f * K), 4.0f);
                const float cx = moonPx + (2.0f * K - 1.0f) * ((1.0f - (float) j / 10.0f) * 0.3f + 0.1f) * g;
                const float half = 3.0f * (L + 0.5f);
                const float stroke[4] = { cx - half, groundY (D), cx + half, groundY (D) };
                canvas.polyline (stroke, 2, 1.0f, withAlpha (colours.gold, (1.4f * onset + 0.6f) * 1.6f * L * o), true);
            }
        }

        const Rgb foamColour = mix (highlight, colours.sea * 14.0f, 0.35f);
        const float cycle = cycles();
        for (int k = 0; k <= 3; ++k)
        {
            const bool swashFront = k == 3;
            // Each foam line moves one spacing towards the shore per cycle. At the wrap line k
            // takes over from line k + 1, and the sum k + cycle below keeps its shape as cycles()
            // steps up by one.
            const float distance = spacing * ((float) k + 1.0f - fraction());
            for (int i = 0; i < 40; ++i)
            {
                const float x = ((float) i / 39.0f * 2.0f - 1.0f) * A;
                float D = waterLine;
                // The sideways position depends on the depth and the depth on the position, so two
                // rounds starting from waterLine approximate the point where both agree.
                for (int step = 0; step < 2; ++step)
                {
                    const float X = x * D / 1.8f;
                    D = waterEdge (X)
                        + (swashFront ? -lobe (X) * reach
                                      : distance + 0.35f * std::sin (0.3f * X + 1.7f * ((float) k + cycle))
                                            + 0.2f * std::sin (0.83f * X + 2.9f * ((float) k + cycle)));
                }
                row[(size_t) (2 * i)] = X0 + x * g;
                row[(size_t) (2 * i + 1)] = groundY (D);
            }
            if (swashFront)
                canvas.polyline (row.data(), 40, 2.0f, withAlpha (foamColour, (1.0f - 0.6f * backwash()) * 0.75f * o), true);
            else
            {
                // The farthest line appears at three spacings with near = 0, hence invisible, and
                // reaches full opacity at near = 0.4, so new lines do not pop in.
                const float near = 1.0f - std::clamp (distance / (3.0f * spacing), 0.0f, 1.0f);
                canvas.polyline (row.data(), 40, 1.0f + 1.5f * near,
                                 withAlpha (foamColour, std::clamp (near / 0.4f, 0.0f, 1.0f) * 0.55f * o), true);
            }
        }

        // Ripples are drawn only on dry sand. With wetLine at 1.5 the limit is 3.3 m, which admits
        // the five at 1.6 to 3.0 m and hides the one at 3.35 m.
        for (int l = 0; l <= 5 && 1.6f + 0.35f * (float) l <= waterLine - wetLine; ++l)
        {
            for (int i = 0; i < 40; ++i)
            {
                const float x = ((float) i / 39.0f * 2.0f - 1.0f) * A;
                row[(size_t) (2 * i)] = X0 + x * g;
                row[(size_t) (2 * i + 1)] = groundY (1.6f + 0.35f * (float) l + 0.08f * std::sin (5.0f * x + 1.3f * (float) l));
            }
            canvas.polyline (row.data(), 40, 1.0f, withAlpha (colours.sand * 6.0f, 0.3f * o), true);
        }
    }

    float bass = 0.0f;
    float beatEnvelope = 0.0f;
    float dropEnvelope = 0.0f;
    float swashPhase = 0.3f;
    float swashStrength = 1.2f;
    float reach = 0.5f;
    // Metres up the sand from waterLine, like reach, and kept at or above it by step.
    float wetLine = 1.5f;
    std::uint64_t lastBeat = 0;
};
} // namespace

std::unique_ptr<Scene> createNightBeach()
{
    // Returns an empty pointer if the memory cannot be allocated, so the caller has to test it.
    return std::unique_ptr<Scene> (new (std::nothrow) NightBeach());
}

} // namespace vek::visual::v1::scenes
