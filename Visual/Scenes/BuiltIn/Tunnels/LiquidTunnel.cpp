/*
 * Flies through a tube with a folded, flowing wall that widens with the bass. After the base class
 * has updated the flight, step sets the tube radius anew and advances the flow, caustic and roll
 * phases; fillBlock passes them all on in the block. picture builds its own wall from the radius,
 * the flow and the roll: sixteen wavy rings, drawn from far to near, and a soft glow in the
 * middle. The caustic phase reaches the block only.
 */
#include "LiquidTunnel.h"

#include "Visual/Scenes/BuiltIn/Tunnels/LiquidTunnel.frag.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelLines.glsl.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LIQUID_TUNNEL_PARAMETERS(row) \
    row (speed, 2.2f, 0.0f, 8.0f, "flight speed through the liquid tube") \
    row (surge, 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.45f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (bass, 0.16f, 0.0f, 0.6f, "how much the bass makes the tube breathe wider") \
    row (flowSpeed, 1.0f, 0.0f, 4.0f, "how fast the liquid walls flow and ripple") \
    row (causticSpeed, 1.0f, 0.0f, 4.0f, "how fast the caustic light patterns move") \
    row (spin, 0.025f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble reacts in the light")
// clang-format on
TAVELIN_SCENE_PARAMETERS (LiquidTunnelParameters, LIQUID_TUNNEL_PARAMETERS);

constexpr float twoPi = 6.2831855f;
constexpr double wrapDistance = 256.0; // every noise period along the axis divides it
constexpr int ringPoints = 40;

class LiquidTunnel final : public TunnelScene<LiquidTunnelParameters, 12>
{
public:
    LiquidTunnel()
        : TunnelScene ("liquid_tunnel", std::string (glsl::TunnelLines_glsl) + glsl::LiquidTunnel_frag, 1,
                       wrapDistance)
    {
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        // Set anew from the flight's values and not accumulated, so it returns to 1 when bass and
        // drop are 0. With both at 1 and the default bass parameter it is 0.16 + 1 + 0.1 = 1.26.
        tubeRadius = flight.bass * bass + 1.0f + 0.1f * flight.drop;
        // The limit keeps the phase small enough for a float to still register the tiny step of a
        // single frame, which at level 0 and 60 frames a second is under 0.001.
        flowPhase = std::fmod (flowPhase + dt * flowSpeed * (0.05f + 0.1f * flight.level), 1024.0f);
        causticPhase = std::fmod (causticPhase + dt * causticSpeed * (0.25f + 0.25f * flight.level), 1024.0f);
        // spin may be negative and fmod keeps the sign, so the angle lies between -2 pi and 2 pi.
        spinAngle = std::fmod (spinAngle + dt * spin, twoPi);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, distance(), spinAngle, focal, gain (frame));
        setMember (1, tubeRadius, flowPhase, causticPhase, flight.intensity);
        // The last value is a fixed 0 that fills the twelfth float of the block.
        setMember (2, flight.drop, featuresOf (frame).treble * treble, flight.level, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float F = focal, g = gain (frame);
        const double n0 = std::floor (flight.position);
        const float f = (float) (flight.position - n0);
        const Rgb primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4),
                  deep = paletteColour (frame, 1);
        const Rgb K = mix (deep * 1.4f, primary, 0.35f);

        // the rings from the far end toward the viewer
        for (int n = 15; n >= 0; --n)
        {
            // The depth of the ring; the rings stand one unit apart. At position 12.25 f is 0.25,
            // so the nearest ring is at 0.75 and the farthest at 15.75.
            const float w = (float) n + 1.0f - f;
            const float fog = std::exp (-0.12f * w);
            // The ring's number along the tube, 13 for the nearest at position 12.25. It stays
            // with the ring while n counts down on the approach, so the folds travel with the ring
            // instead of jumping at each whole unit.
            const auto k = (float) ((double) n + n0 + 1.0);
            for (int i = 0; i < ringPoints; ++i)
            {
                // Dividing by ringPoints - 1 puts the last point at a full turn, on top of the
                // first, which closes the outline.
                const float c = (float) i / (float) (ringPoints - 1) * twoPi;
                // The factors 5 and 3 on the angle must be whole numbers, or the ring's two ends
                // would not meet. The folds add up to at most 0.85 * 0.22 = 0.187, so the radius
                // stays within about 19 percent of the tube's.
                const float radius =
                    ((0.35f * std::sin (5.0f * c - 0.6f * k + 1.3f * flowPhase + 1.0f)
                      + 0.5f * std::sin (3.0f * c + 0.9f * k + 2.0f * flowPhase))
                         * 0.22f
                     + 1.0f)
                    * tubeRadius * F / w * view.unit;
                points[(size_t) (2 * i)] = view.cx + std::cos (c + spinAngle) * radius;
                points[(size_t) (2 * i + 1)] = view.cy - std::sin (c + spinAngle) * radius;
            }
            // The same outline is drawn twice, wide and faint, then thin and brighter, which gives
            // the line a soft edge.
            canvas.polyline (points.data(), ringPoints, 3.0f, withAlpha (K, std::clamp (0.1f * fog * g, 0.0f, 1.0f)),
                             true);
            canvas.polyline (points.data(), ringPoints, 1.0f,
                             withAlpha (mix (K, highlight, 0.4f), std::clamp (0.35f * fog * g, 0.0f, 1.0f)), true);
        }

        const auto glow = withAlpha (mix (primary, highlight, 0.6f), std::clamp (0.05f * g, 0.0f, 1.0f));
        // Discs of radius 0.04, 0.09, 0.14 and 0.19 units share one centre. The middle lies under
        // all four and the rim under one, so the glow fades outward in steps.
        for (int i = 0; i < 4; ++i)
            canvas.circle (view.cx, view.cy, (0.04f + 0.05f * (float) i) * view.unit, glow, true, 0.0f, true);
    }

    float tubeRadius = 1.0f;
    float flowPhase = 0.0f;
    float causticPhase = 0.0f;
    float spinAngle = 0.0f;
    // Working space for one ring as x, y pairs, overwritten for the next ring.
    std::array<float, 2 * ringPoints> points {};
};
} // namespace

// Yields an empty pointer if the scene's memory cannot be had.
std::unique_ptr<Scene> createLiquidTunnel()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LiquidTunnel());
}

} // namespace vek::visual::v1::scenes
