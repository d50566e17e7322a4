/*
 * Draws a flight through a ten-sided prism, as a small block of values for a fragment program and
 * as rings and long edges on a CPU canvas. step turns the prism, moves two lights round it in
 * opposite directions and eases a swell after each beat. picture works out the rings from the
 * flight position and stores their corners, which the long edges and the beat sparkles then use,
 * so the rings have to be drawn first.
 */
#include "CrystalTunnel.h"

#include "Visual/Scenes/BuiltIn/Tunnels/CrystalTunnel.frag.h"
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
#define CRYSTAL_TUNNEL_PARAMETERS(row) \
    row (speed, 2.4f, 0.0f, 8.0f, "flight speed through the crystal") \
    row (surge, 1.3f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (spin, 1.0f, 0.0f, 5.0f, "how fast the crystal turns") \
    row (lightSpeed, 1.0f, 0.0f, 4.0f, "how fast the gold and blue lights slide across the facets") \
    row (beat, 1.0f, 0.0f, 3.0f, "how much a beat swells the lights") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble brightens the sparkles")
// clang-format on
TAVELIN_SCENE_PARAMETERS (CrystalTunnelParameters, CRYSTAL_TUNNEL_PARAMETERS);

constexpr float twoPi = 6.2831855f;
// A whole number of the 1.1 ring spacings used in picture (1000 of them), so the rings do not jump
// when the position wraps.
constexpr double wrapDistance = 1100.0; // 2000 facet rows
constexpr int ringCount = 14;
constexpr int corners = 10;

class CrystalTunnel final : public TunnelScene<CrystalTunnelParameters, 16>
{
public:
    CrystalTunnel()
        : TunnelScene ("crystal_tunnel", std::string (glsl::TunnelLines_glsl) + glsl::CrystalTunnel_frag, 1,
                       wrapDistance)
    {
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        // The crystal keeps turning in silence, at 0.05 radians per second with spin at 1, and at
        // 0.08 with full intensity.
        spinAngle = std::fmod (spinAngle + dt * spin * (0.05f + 0.03f * flight.intensity), twoPi);
        // the two lights circle in opposite directions
        goldAngle = std::fmod (goldAngle + (0.22f + 0.25f * flight.level) * dt * lightSpeed, twoPi);
        // This angle runs downward and std::fmod keeps its sign, so it goes below zero and wraps
        // at minus one turn. Code that uses it must accept negative angles.
        blueAngle = std::fmod (blueAngle - (0.17f + 0.2f * flight.level) * dt * lightSpeed, twoPi);
        const float a0 = flight.pulseAges[0];
        // By age 2 the exponential is below 0.007, so cutting it to zero does not show. The easing
        // after it rounds off the sudden rise at a beat.
        const float target = a0 < 2.0f ? std::exp (-2.5f * a0) * beat : 0.0f;
        swell = easeToward (swell, target, 0.06f, dt);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, distance(), spinAngle, focal, gain (frame));
        setMember (1, goldAngle, blueAngle, flight.intensity, flight.drop);
        setMember (2, flight.pulseAges[0], flight.pulseAges[1], flight.pulseAges[2], flight.pulseAges[3]);
        // The first treble is the measured signal and the second the user's parameter.
        setMember (3, (float) (flight.pulseCount % 4096), featuresOf (frame).treble * treble, swell, 0.0f);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float g = gain (frame);
        // The row is worked out in double, because a float would leave few digits for the fraction
        // once the position is large.
        const double Q = flight.position / 1.1;
        const float f = (float) (Q - std::floor (Q));
        // The apothem is the distance to the middle of a side; corners of a decagon lie 1 / cos(18
        // degrees) = 1.05 times as far out.
        const float o = focal / std::cos (3.14159265f / 10.0f); // the corners stand off the apothem
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);

        std::array<float, 2 * (corners + 1)> ring {};
        for (int i = 0; i < ringCount; ++i)
        {
            // At position 2.75 the row is 2.5 and f is 0.5, so the first rings lie at depths 0.55
            // and 1.65. As f nears 1, each ring reaches the place the one before it had at f = 0,
            // so the restart of the fraction is not seen.
            const float u = ((float) i + 1.0f - f) * 1.1f;
            const float radius = o / u * view.unit;
            for (int j = 0; j < corners; ++j)
            {
                // The half step puts corners at 18, 54, 90 degrees and so on, which leaves the
                // middle of a side at angle zero before the spin.
                const float angle = ((float) j + 0.5f) / (float) corners * twoPi + spinAngle;
                const CanvasPoint p { view.cx + std::cos (angle) * radius, view.cy - std::sin (angle) * radius };
                ring[(size_t) (2 * j)] = p.x;
                ring[(size_t) (2 * j + 1)] = p.y;
                // Kept for the edge and sparkle passes below, which read the corners of this same
                // frame.
                cornerAt[(size_t) i][(size_t) j] = p;
            }
            // closed on the very first point
            ring[2 * corners] = ring[0];
            ring[2 * corners + 1] = ring[1];
            // The ring index shifts the wave, so the colour runs along the tunnel. The gold angle
            // is doubled, a whole multiple, so its wrap at a full turn leaves the sine unchanged.
            const float b = 0.5f + 0.5f * std::sin (2.0f * goldAngle + 0.7f * (float) i);
            canvas.polyline (ring.data(), corners + 1, 1.0f,
                             withAlpha (mix (primary, secondary, b),
                                        std::clamp ((0.15f + 0.25f * b) * std::exp (-0.09f * u) * g, 0.0f, 1.0f)),
                             true);
        }

        // the prism's long edges through every ring's corner
        std::array<float, 2 * ringCount> edge {};
        const auto edgeColour = withAlpha (mix (primary, highlight, 0.4f), std::clamp (0.45f * g, 0.0f, 1.0f));
        for (int j = 0; j < corners; ++j)
        {
            for (int i = 0; i < ringCount; ++i)
            {
                // Following one corner number through the rings from near to far gives one long
                // edge.
                edge[(size_t) (2 * i)] = cornerAt[(size_t) i][(size_t) j].x;
                edge[(size_t) (2 * i + 1)] = cornerAt[(size_t) i][(size_t) j].y;
            }
            canvas.polyline (edge.data(), ringCount, 1.4f, edgeColour, true);
        }

        // the newest beat's sparkles on three near corners
        const float t = std::exp (-3.0f * flight.pulseAges[0]);
        // The limit is met until about one second after the beat, when exp(-3) falls to 0.05.
        if (t > 0.05f)
        {
            const int n = flight.pulseCount;
            const auto spark = withAlpha (highlight, std::clamp (t * g, 0.0f, 1.0f));
            // Each pair is a ring and a corner; ring 0, the nearest, is left out. For n = 4 the
            // corners are 2, 6 and 0. A new beat moves each pick by 3, and as 3 and 10 share no
            // factor, ten beats visit all ten corners of a ring.
            const int picks[3][2] = { { 1, (3 * n) % corners }, { 2, (3 * n + 4) % corners }, { 3, (3 * n + 8) % corners } };
            for (const auto& pick : picks)
            {
                const auto& p = cornerAt[(size_t) pick[0]][(size_t) pick[1]];
                canvas.circle (p.x, p.y, 3.0f, spark, true, 0.0f, true);
            }
        }
    }

    float spinAngle = 0.0f;
    // The two lights start 2.8 radians apart, almost opposite each other.
    float goldAngle = 0.6f;
    float blueAngle = 3.4f;
    float swell = 0.0f;
    // Scratch space for picture, overwritten on each call that draws; it carries no state between
    // frames.
    std::array<std::array<CanvasPoint, corners>, ringCount> cornerAt {};
};
} // namespace

std::unique_ptr<Scene> createCrystalTunnel()
{
    return std::unique_ptr<Scene> (new (std::nothrow) CrystalTunnel());
}

} // namespace vek::visual::v1::scenes
