/*
 * Animates a fan with light beams, haze and glittering motes, drawn by a shader or, in simpler
 * shapes, on the processor canvas. step eases the glow, glitter and fan speed towards the music
 * and starts a colour sweep on a drop or a new section. fillBlock and picture both read that
 * state, so the two ways of drawing show the same fan angle and colours. settle notes the section
 * and drop counters that step later compares against.
 */
#include "DuctBeams.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/CoolWarmColours.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/DuctBeams.frag.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define DUCT_BEAMS_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 0.9f, 0.4f, 3.0f, "thickness of the housing rings") \
    row (glowBase, 0.35f, 0.0f, 1.5f, "beam brightness without bass") \
    row (bassGlow, 0.95f, 0.0f, 2.5f, "how much the bass brightens the beams") \
    row (glitter, 1.0f, 0.0f, 3.0f, "how much onsets make the dust motes glitter") \
    row (fanSpeed, 1.0f, 0.0f, 2.0f, "fan speed with the tempo (blade passes stay at most 2.5 per second)") \
    row (idleSpeed, 0.25f, 0.0f, 1.0f, "blade passes per second without a tempo") \
    row (hazeSpeed, 1.0f, 0.0f, 4.0f, "speed of the drifting haze and motes") \
    row (startColour, 0.0f, 0.0f, 1.0f, "beam colour at the start: 0 cyan (palette primary) .. 1 magenta (secondary)") \
    row (sectionFlip, 1.0f, 0.0f, 1.0f, "1 = a new section flips the colour; 0 = only a drop does") \
    row (sweep, 1.0f, 0.2f, 4.0f, "speed of the colour sweep around the fan")
// clang-format on
TAVELIN_SCENE_PARAMETERS (DuctBeamsParameters, DUCT_BEAMS_PARAMETERS);

constexpr float twoPi = 6.2831853f;
constexpr float anglePeriod = 628.31854f; // the fan's angle falls; it wraps after 100 turns
constexpr int blades = 5;

class DuctBeams final : public PatternScene<DuctBeamsParameters, 12>
{
public:
    DuctBeams() : PatternScene ("nr_duct_beams", glsl::DuctBeams_frag, 3) {}

private:
    // Giving both ends of the sweep the start colour makes reachedColour return it at once,
    // whatever the sweep progress is.
    void applied() noexcept override
    {
        flipOnSection = sectionFlip >= 0.5f;
        colourFrom = colourTo = startColour;
    }

    // Takes the present counts as known, so sections and drops counted before this point do not
    // flip the colour in the next step.
    void settle (const FrameContext& frame) noexcept override
    {
        const RhythmState& rhythm = rhythmOf (frame);
        lastSection.note (rhythm.sectionIndex);
        lastDrop.note (rhythm.dropCount);
    }

    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        const RhythmState& rhythm = rhythmOf (frame);

        // The bass is capped at 1.2, so with the default parameters the target stays at or below
        // 0.35 + 0.95 x 1.2 = 1.49.
        glow = easeToward (glow, glowBase + bassGlow * std::min (features.bass, 1.2f), 0.08f, dt);
        glitterLevel = easeToward (glitterLevel, std::min (features.onsetPulse, 1.0f), 0.05f, dt);
        // The wrap at 2000 does not show in the motes of picture: their offsets change by 0.03 x
        // 2000 = 60 and 0.02 x 2000 = 40, both multiples of their period of 2.
        hazePhase = wrapClock (hazePhase + (0.5f + 0.3f * features.intensity) * dt * hazeSpeed, 2000.0f);

        const float passes = hasTempo (rhythm) ? rhythm.bpm / 120.0f * fanSpeed : idleSpeed;
        // One blade pass is a fifth of a turn. At 150 bpm and fanSpeed 1 there are 1.25 passes a
        // second, which gives a target of 1.57 rad/s; the cap of 2.5 passes limits it to 3.14.
        spin = easeToward (spin, std::min (2.5f, passes) * twoPi / (float) blades, 1.5f, dt);
        fanAngle = wrapClock (fanAngle - spin * dt, anglePeriod);

        const bool dropped = lastDrop.differs (rhythm.dropCount);
        if (dropped || (flipOnSection && lastSection.differs (rhythm.sectionIndex)))
        {
            // Both counters are noted whichever of them changed, so a drop and a new section in
            // the same frame flip the colour once.
            lastSection.note (rhythm.sectionIndex);
            lastDrop.note (rhythm.dropCount);
            // Must come before colourTo changes: a flip during a sweep then goes on from the
            // colour on show. A sweep from 0 to 1 caught at progress 0.4 turns back from 0.4
            // instead of jumping.
            colourFrom = reachedColour();
            colourTo = colourTo > 0.5f ? 0.0f : 1.0f;
            sweepProgress = 0.0f;
            // At sweep 1 the progress reaches 1.2 in 1.6 s after a drop and in 4 s after a new
            // section.
            sweepRate = dropped ? 0.625f : 0.25f;
        }
        // Runs past 1 up to 1.2, though reachedColour stops at 1. At the end both colours are made
        // equal, so the resting state no longer depends on the progress.
        sweepProgress = std::min (1.2f, sweepProgress + dt * sweepRate * sweep * 1.2f);
        if (sweepProgress >= 1.2f)
            colourFrom = colourTo;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, fanAngle, glow, glitter * glitterLevel, hazePhase);
        setMember (1, colourFrom, colourTo, sweepProgress, outputGain (brightness, frame.userIntensity));
        setMember (2, lineHalfWidth (lineWidth, frame), 0.0f, 0.0f, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        const Rgb beam = mix (paletteColour (frame, 2), paletteColour (frame, 3), reachedColour());
        const Rgb highlight = paletteColour (frame, 4), background = paletteColour (frame, 0);
        const float g = outputGain (brightness, frame.userIntensity);
        const float tall = tallness (area);
        // Half the shorter side: a 540 x 960 area gives 480 x 0.5625 = 270. The test on h avoids a
        // division by zero.
        const float U = h / 2.0f * (h > 0.0f ? std::min (1.0f, w / h) : 1.0f);

        const CanvasPoint C = toPixel (area, 0.0f, 0.10f + 0.24f * tall, 1.0f);
        const float R = (0.6f + 0.2f * tall) * U;
        // The light point lies up and to the left of the hub, about 0.45 R away and so inside the
        // rim; pixel y grows downwards.
        const CanvasPoint L { C.x - 0.34f * R, C.y - 0.30f * R };
        const float sector = twoPi / (float) blades;

        // beams from the light point through the openings at the rim
        const float reach = std::max (w, h);
        for (int k = 0; k < blades; ++k)
            for (int i = 0; i <= 8; ++i)
            {
                // Nine rays per opening, from 0.387 to 0.757 of a sector past blade k. At the rim
                // that blade covers about -0.22 to 0.36, so the rays stay in the gap before the
                // next blade. These numbers must change together with the blade shape below.
                const float a = (0.6f + (float) k - 0.2134f + 0.04625f * (float) i) * sector + fanAngle;
                const float px = C.x + R * std::cos (a), py = C.y - R * std::sin (a);
                const float dx = px - L.x, dy = py - L.y;
                // The small addend keeps the division below valid if the rim point falls on the
                // light point.
                const float length = std::sqrt (dx * dx + dy * dy) + 0.001f;
                const float Dx = dx / length, Dy = dy / length;
                // Compares the ray with a direction down and slightly to the right: 1 along it, 0
                // for rays that point clearly away.
                const float G = std::clamp (((0.55f * Dx + Dy) / 1.14f + 0.2f) / 1.1f, 0.0f, 1.0f);
                // The sine fades the bundle out at its edges, with 0 at i = 0 and 1 at i = 4. The
                // cubic in G eases the directional part, which leaves 35 % of the light to rays
                // pointing away.
                const float opacity =
                    std::clamp (std::sin ((float) i * 3.14159265f / 8.0f) * 0.022f
                                    * (0.35f + 0.65f * G * G * (3.0f - 2.0f * G)) * (0.4f + 0.9f * glow) * g,
                                0.0f, 1.0f);
                const float line[4] = { px, py, px + Dx * reach, py + Dy * reach };
                canvas.polyline (line, 2, 9.0f, withAlpha (beam, opacity), true);
            }

        // The fill and the light discs must be drawn before the blades and the hub, which are
        // opaque and cover them to form the silhouette.
        canvas.circle (C.x, C.y, R, withAlpha (beam, 0.25f * glow * g), true, 0.0f, true);
        // The four discs share a centre and add up, so the light is strongest within 0.12 R and
        // thins out in steps to 0.48 R.
        for (int i = 1; i <= 4; ++i)
            canvas.circle (L.x, L.y, 0.12f * (float) i * R, withAlpha (mix (beam, highlight, 0.3f), 0.05f * glow * g),
                           true, 0.0f, true);

        // the blades, opaque in the background colour, swept with the radius
        for (int k = 0; k < blades; ++k)
            for (int i = 0; i < 10; ++i)
            {
                // Ten pieces of 0.081 lead from 0.2 R to 1.01 R, just past the rim, so no gap is
                // left there.
                const float e = 0.2f + 0.081f * (float) i, f = e + 0.081f;
                const float W = (0.4f + 0.09f * (e + f)) * sector;
                // The angle of the blade's edge plus half its width W gives the centre line,
                // because a stroke spreads to both sides of its path.
                const float a1 = ((float) k - 0.22f * e) * sector + fanAngle + W / 2.0f;
                const float a2 = ((float) k - 0.22f * f) * sector + fanAngle + W / 2.0f;
                const float line[4] = { C.x + R * e * std::cos (a1), C.y - R * e * std::sin (a1),
                                        C.x + R * f * std::cos (a2), C.y - R * f * std::sin (a2) };
                // Angle times middle radius is the arc length, so the stroke fills the blade's
                // width; the last piece is about 0.7 R wide.
                canvas.polyline (line, 2, W * R * 0.5f * (e + f), withAlpha (background, 1.0f), false);
            }

        // Covers the inner ends of the blades, which start at this same radius.
        canvas.circle (C.x, C.y, 0.2f * R, withAlpha (background, 1.0f), true, 0.0f, false);
        canvas.circle (C.x, C.y, 0.19f * R, withAlpha (beam, 0.4f * g), false, 1.0f, true);
        canvas.circle (C.x, C.y, R + 1.5f, withAlpha (beam, 0.6f * g), false, 1.5f, true);
        canvas.circle (C.x, C.y, R + 6.0f, withAlpha (beam, 0.3f * g), false, 1.2f, true);

        // dust motes in the beams' air, drifting with the haze
        const Rgb moteColour = mix (beam, highlight, 0.5f);
        // Brings a value into -1 up to but not including 1, so a mote that leaves one side returns
        // on the other: 1.3 becomes -0.7.
        const auto wrapped = [] (float v) { return v - 2.0f * std::floor ((v + 1.0f) / 2.0f); };
        for (std::uint32_t m = 0; m < 90; ++m)
        {
            // The seed depends on m alone, so a mote keeps its place and rhythm from frame to
            // frame. The unsigned product may overflow, which wraps by definition.
            const std::uint32_t S = 92u + m * 2654435761u;
            const float yy = wrapped (2.0f * randU (S) - 1.0f - 0.03f * hazePhase);
            const float xx = wrapped (2.0f * randU (S - 1u) - 1.0f + 0.02f * hazePhase);
            const float x = w / 2.0f + area.x + xx * w / 2.0f, y = h / 2.0f + area.y - yy * h / 2.0f;
            // Motes over the fan are skipped, which keeps the dust outside the rim and off the
            // dark blades.
            const float distance = std::hypot (x - C.x, y - C.y);
            if (distance < R)
                continue;
            const float twinkle = std::sin ((2.0f + 5.0f * randU (S + 1u)) * frame.time + 40.0f * randU (S + 2u));
            // A floor of 0.15 keeps the motes faintly visible without onsets. The light falls to
            // about 37 % at distance U, and the lower limit on U prevents a division by zero in an
            // empty area.
            const float opacity = std::clamp ((0.5f + 0.5f * twinkle) * (1.5f * glitterLevel * glitter + 0.15f)
                                                  * std::exp (-distance / std::max (U, 1e-3f)) * g,
                                              0.0f, 1.0f);
            canvas.circle (x, y, 1.0f, withAlpha (moteColour, opacity), true, 0.0f, true);
        }
    }

    /** The colour value the running sweep has reached. */
    float reachedColour() const noexcept
    {
        return colourFrom + (colourTo - colourFrom) * std::clamp (sweepProgress, 0.0f, 1.0f);
    }

    float glow = 0.5f;
    float glitterLevel = 0.0f;
    float hazePhase = 5.0f;
    float fanAngle = 0.3f;
    float spin = 0.3f; // eased angular speed, rad/s
    float colourFrom = 0.0f;
    float colourTo = 0.0f;
    // Starts at its end value, so no sweep runs until a flip sets it to 0.
    float sweepProgress = 1.2f;
    float sweepRate = 0.25f;
    CounterWatch<std::int32_t> lastSection;
    CounterWatch<std::uint32_t> lastDrop;
    bool flipOnSection = true;
};
} // namespace

std::unique_ptr<Scene> createDuctBeams()
{
    // If the memory for the object cannot be had, new gives null and the caller receives an empty
    // pointer.
    return std::unique_ptr<Scene> (new (std::nothrow) DuctBeams());
}

} // namespace vek::visual::v1::scenes
