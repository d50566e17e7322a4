/*
 * Flies through a winding tube of glowing rings along which beats send waves of light. Once the
 * base class has updated the flight, step advances four path phases by the distance covered and
 * works out how far the camera rolls. fillBlock passes on phases, roll, path sizes and the depth
 * and strength of up to four waves. picture bends its own rings with the same phases and roll: it
 * first projects them all into rings, then draws them from far to near, and last adds the wall
 * lines and the far glow, which read the same array.
 */
#include "NeonTube.h"

#include "Visual/Scenes/BuiltIn/Tunnels/NeonTube.frag.h"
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
#define NEON_TUBE_PARAMETERS(row) \
    row (speed, 3.0f, 0.0f, 9.0f, "flight speed through the tube") \
    row (surge, 1.4f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.6f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (spin, 0.035f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)") \
    row (bend, 1.0f, 0.0f, 2.5f, "how strongly the tube winds left, right, up and down: 0 = straight") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass makes the rings glow") \
    row (beat, 1.0f, 0.0f, 3.0f, "strength of the light waves a beat sends down the tube") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble reacts in the light")
// clang-format on
TAVELIN_SCENE_PARAMETERS (NeonTubeParameters, NEON_TUBE_PARAMETERS);

constexpr float twoPi = 6.2831855f;
// The first two entries here and in pathSize bend the path sideways, the last two up and down.
constexpr std::array<float, 4> pathRate { 0.075f, 0.16f, 0.095f, 0.19f }; // spatial frequencies of the path
constexpr std::array<float, 4> pathSize { 7.0f, 2.0f, 5.0f, 1.5f };
constexpr double wrapDistance = 1100.0; // 2000 ring spacings
constexpr float waveLife = 1.4f;
constexpr int ringCount = 22;

/** One term of the path minus its tangent at the eye. */
float pathTerm (float phase, float rate, float z) noexcept
{
    // Value and slope are both 0 at z = 0, so the eye sits on the path and looks along it, and the
    // bend shows only farther off. With phase pi / 2, rate 0.075 and z = 10 the term is 0.73 - 1 -
    // 0 = -0.27; times the size 7 that is about 1.9 units to the left.
    return std::sin (phase + rate * z) - std::sin (phase) - rate * z * std::cos (phase);
}

class NeonTube final : public TunnelScene<NeonTubeParameters, 24>
{
public:
    NeonTube()
        : TunnelScene ("neon_tube", std::string (glsl::TunnelLines_glsl) + glsl::NeonTube_frag, 1, wrapDistance)
    {
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const float v = flight.speed;
        // Each phase wraps at its own full turn and takes nothing from the flight's position. The
        // path therefore runs on smoothly where that position wraps, although the rates do not fit
        // the wrap distance: 0.075 * 1100 is about 13.1 turns.
        for (size_t i = 0; i < 4; ++i)
            phase[i] = std::fmod (phase[i] + pathRate[i] * v * dt, twoPi);
        spinAngle = std::fmod (spinAngle + spin * dt, twoPi);

        // nine times the path's sideways curvature at the eye
        const float target = std::clamp (9.0f * (-std::sin (phase[0]) * 7.0f * bend * pathRate[0] * pathRate[0]
                                                 - std::sin (phase[1]) * 2.0f * bend * pathRate[1] * pathRate[1]),
                                         -0.35f, 0.35f);
        // The 7 and 2 in the target repeat pathSize[0] and pathSize[1] and have to change with
        // them. At bend 1 the unclamped value can reach about 0.82, so sharp curves hit the limit
        // of 0.35, about 20 degrees. The easing keeps the camera from snapping there.
        bank = easeToward (bank, target, 0.8f, dt);
        // Summed once here, so that fillBlock and picture use the same angle within a frame.
        roll = bank + spinAngle;
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, distance(), roll, focal, gain (frame));
        setMember (1, phase[0], phase[1], phase[2], phase[3]);
        for (size_t k = 0; k < 4; ++k)
        {
            const float a = flight.pulseAges[k];
            // The depth of the wave: 34 for a new beat, 19 at age 0.5 and 4 at age 1. At the end
            // of waveLife it is -8, well behind the eye, so the cut to strength 0 is not seen.
            block[8 + k] = 34.0f - 30.0f * a;
            // The factor a / 0.08 fades a new wave in, so it does not pop up at full strength. At
            // intensity 1 and beat 1 the strength is 0.48 at age 0.04 and 0.41 at age 1.
            block[12 + k] = waveAlive (a, waveLife)
                                ? std::exp (-0.9f * a) * std::min (1.0f, a / 0.08f) * (0.6f + 0.4f * flight.intensity) * beat
                                : 0.0f;
        }
        setMember (4, flight.bass * bass, featuresOf (frame).treble * treble, flight.intensity, flight.drop);
        // The sizes go out already multiplied by bend; picture uses the plain sizes and applies
        // bend itself.
        setMember (5, bend * pathSize[0], bend * pathSize[1], bend * pathSize[2], bend * pathSize[3]);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float F = focal, g = gain (frame);
        const double Q = flight.position / 1.1;
        const float f = (float) (Q - std::floor (Q));
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4), deep = paletteColour (frame, 1);
        const float c = std::cos (roll), s = std::sin (roll);

        // every second ring of the program's, from the far end toward the viewer
        for (int i = 0; i < ringCount; ++i)
        {
            // Rings stand 1.1 units apart. At position 6.05 f is 0.5, so the nearest is at depth
            // 0.55 and the last at 23.65. The drawing loop below repeats this formula, and the two
            // must agree.
            const float o = ((float) i + 1.0f - f) * 1.1f;
            const float X = (pathTerm (phase[0], pathRate[0], o) * pathSize[0]
                             + pathTerm (phase[1], pathRate[1], o) * pathSize[1])
                            * bend;
            const float Y = (pathTerm (phase[2], pathRate[2], o) * pathSize[2]
                             + pathTerm (phase[3], pathRate[3], o) * pathSize[3])
                            * bend;
            // A circle looks the same at any roll, so only its centre needs turning.
            rings[(size_t) i] = { view.at (X * c + Y * s, Y * c - X * s, o, F), F / o * view.unit };
        }
        for (int i = ringCount - 1; i >= 0; --i)
        {
            const float o = ((float) i + 1.0f - f) * 1.1f;
            const float fog = std::exp (-0.06f * o);
            float wave = 0.0f;
            for (const float a : flight.pulseAges)
                if (a <= waveLife)
                {
                    // The same wave depth as in fillBlock, so both change together. At age 0.5 the
                    // wave is at 19: a ring there gains 0.64 times beat, one 2.2 units away only
                    // 0.23.
                    const float e = (o - (34.0f - 30.0f * a)) / 2.2f;
                    wave += std::exp (-e * e) * std::exp (-0.9f * a) * beat;
                }
            // Hashes the ring's number along the tube and not its loop index, so a ring keeps its
            // colour as it comes closer and i counts down.
            const auto n = (std::uint32_t) ((std::uint64_t) std::floor (Q + (double) i + 1.0) & 0xffffu) * 0x9e3779b1u;
            const float h = randU (n);
            const Rgb colour = h < 0.45f ? primary : (h < 0.88f ? secondary : highlight);
            // Near the eye, at brightness gain 1, a ring rests at 0.45 and full bass lifts it to
            // 0.95; a strong wave runs into the clamp.
            const float K = std::clamp ((0.5f * flight.bass * bass + 0.45f + 1.6f * wave) * fog * g, 0.0f, 1.0f);
            const auto& ring = rings[(size_t) i];
            canvas.circle (ring.centre.x, ring.centre.y, ring.radius, withAlpha (colour, 0.35f * K), false, 5.0f, true);
            canvas.circle (ring.centre.x, ring.centre.y, ring.radius, withAlpha (mix (colour, { 1.0f, 1.0f, 1.0f }, 0.4f), K),
                           false, 1.6f, true);
        }

        // the sixteen lines along the wall
        const auto lineColour = withAlpha (mix (deep * 1.6f, primary, 0.25f), std::clamp (0.35f * g, 0.0f, 1.0f));
        // One wall line as x, y pairs, a point for each ring.
        std::array<float, 2 * ringCount> points {};
        for (int j = 0; j < 16; ++j)
        {
            // A line takes the same angle on all the rings, and since their centres already follow
            // the path, it bends with the tube.
            const float angle = (float) j / 16.0f * twoPi + roll;
            for (int i = 0; i < ringCount; ++i)
            {
                const auto& ring = rings[(size_t) i];
                points[(size_t) (2 * i)] = ring.centre.x + std::cos (angle) * ring.radius;
                points[(size_t) (2 * i + 1)] = ring.centre.y - std::sin (angle) * ring.radius;
            }
            canvas.polyline (points.data(), ringCount, 1.0f, lineColour, true);
        }

        // the glow at the far end
        const auto& farthest = rings[(size_t) ringCount - 1];
        const auto glow = withAlpha (mix (secondary, highlight, 0.4f), std::clamp (0.05f * g, 0.0f, 1.0f));
        // Centred on the last ring and not on the view, so the glow stays at the tube's end when
        // it winds aside. The radii run from 0.03 to 0.15 units and overlap most in the middle.
        for (int k = 0; k < 4; ++k)
            canvas.circle (farthest.centre.x, farthest.centre.y, (0.03f + 0.04f * (float) k) * view.unit, glow, true,
                           0.0f, true);
    }

    // A ring after projection, in pixels.
    struct Ring
    {
        CanvasPoint centre;
        float radius = 0.0f;
    };

    // In radians; the starting values only choose which stretch of the path comes first.
    std::array<float, 4> phase { 0.3f, 1.9f, 4.1f, 0.7f };
    float spinAngle = 0.0f;
    float bank = 0.0f;
    float roll = 0.0f;
    // Index 0 is the nearest ring; picture refills the array before it reads it.
    std::array<Ring, ringCount> rings {};
};
} // namespace

// Empty if the scene's memory cannot be allocated; the caller has to check.
std::unique_ptr<Scene> createNeonTube()
{
    return std::unique_ptr<Scene> (new (std::nothrow) NeonTube());
}

} // namespace vek::visual::v1::scenes
