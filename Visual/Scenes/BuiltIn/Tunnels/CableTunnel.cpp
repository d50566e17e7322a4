/*
 * Draws a flight through 33 cables wound in four concentric layers, once as values for a fragment
 * program and once as polylines on a CPU canvas. step moves the angles and the bass swell on, and
 * both fillBlock and picture read them, so the two views share one motion. fillBlock places and
 * weighs the beat pulses first, and fillCables then reads those values back to decide which cables
 * carry them. The motion is kept as wrapped angles that grow by the distance flown in a frame,
 * never as a product with the whole distance.
 */
#include "CableTunnel.h"

#include "Visual/Scenes/BuiltIn/Tunnels/CableTunnel.frag.h"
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
#define CABLE_TUNNEL_PARAMETERS(row) \
    row (speed, 2.2f, 0.0f, 8.0f, "flight speed through the cables") \
    row (surge, 1.2f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.6f, 0.7f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (spin, 0.05f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)") \
    row (twist, 1.0f, 0.0f, 2.5f, "how tightly the cables are wound around the path") \
    row (bassTwist, 0.55f, 0.0f, 2.0f, "how far the bass swells the twist (radians at the far end)") \
    row (thickness, 1.0f, 0.5f, 1.6f, "cable thickness") \
    row (wobble, 1.0f, 0.0f, 2.0f, "how much the cables wander in angle and radius") \
    row (core, 1.0f, 0.0f, 2.5f, "brightness of the core light at the end") \
    row (beat, 1.0f, 0.0f, 3.0f, "strength of the light pulses a beat sends along the cables") \
    row (gloss, 1.0f, 0.0f, 2.0f, "strength of the glossy highlights")
// clang-format on
TAVELIN_SCENE_PARAMETERS (CableTunnelParameters, CABLE_TUNNEL_PARAMETERS);

constexpr float twoPi = 6.2831855f;
constexpr double wrapDistance = 1000.0;
constexpr float pulseLife = 1.6f;

// the four layers from the inside out, as the program has them
constexpr std::array<float, 4> layerRadius { 0.62f, 0.86f, 1.12f, 1.42f };
constexpr std::array<int, 4> layerCables { 5, 7, 9, 12 };
// The sign is the winding direction, so neighbouring layers cross each other; the size is in
// radians per unit of depth at a twist of 1.
constexpr std::array<float, 4> layerTurn { 0.50f, -0.40f, 0.30f, -0.20f };
constexpr std::array<float, 4> layerWidth { 0.075f, 0.085f, 0.095f, 0.11f };

// the processor's depth segments, each a polyline of segmentPoints points
constexpr float segments[3][2] = { { 0.5f, 2.0f }, { 2.0f, 7.0f }, { 7.0f, 30.0f } };
// The last point of one segment and the first of the next lie at the same depth, so a cable has no
// gaps.
constexpr int segmentPoints = 10;

/** An angle moved on by a step of less than a turn, kept in [0, 2 pi). */
float turned (float angle, float by) noexcept
{
    // std::fmod keeps the sign of its first argument, so a turn is added before the remainder is
    // taken. For angle 0.1 and step -0.3 the sum is 6.083, which stays as it is; without the added
    // turn the result would be -0.2.
    return std::fmod (angle + by + twoPi, twoPi);
}

// The sum of layerCables written out by hand. It sizes the block and offsets the pulse members in
// fillCables, so the two must change together.
constexpr int cableCount = 5 + 7 + 9 + 12;

/** The programs' vek_hash12 at a whole-numbered point. */
float hashAt (int x, int y) noexcept
{
    // The offset moves points down to -32768 to zero or above before the conversion; the products
    // after it may wrap, which unsigned arithmetic defines.
    const auto qx = (std::uint32_t) (x + 32768), qy = (std::uint32_t) (y + 32768);
    return randU ((qx * 0x9e3779b9u) ^ hashU (qy + 0x632be5abu));
}

// The block holds 4 * (8 + 2 * 33) = 296 floats: eight shared members of four, then one colour
// member per cable, then one member per cable with its four pulse strengths.
class CableTunnel final : public TunnelScene<CableTunnelParameters, 4 * (8 + 2 * cableCount)>
{
public:
    CableTunnel() : TunnelScene ("cable_tunnel", glsl::CableTunnel_frag, 1, wrapDistance, 0.6f, 0.4f) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        // The target is full from a bass of about 0.71 upward, and bassTwist scales it to radians
        // before the easing, so a change of that parameter glides in too.
        bassSwell =
            easeAttackRelease (bassSwell, std::clamp (1.4f * flight.bass, 0.0f, 1.0f) * bassTwist, 0.18f, 0.6f, dt);
        spinAngle = turned (spinAngle, (1.0f + 0.5f * flight.drop) * dt * spin);
        // the helices turn with the flight
        const float o = dt * flight.speed;
        // picture winds a cable by layerTurn * twist * z, so adding the same factor times the
        // distance flown keeps the helix fixed in space while the camera moves along it.
        for (size_t L = 0; L < 4; ++L)
            layerPhase[L] = turned (layerPhase[L], layerTurn[L] * twist * o);
        // The factors 0.31 and 0.45 are the depth frequencies of the angle and radius wobble in
        // picture. Change them in both places, or the wobble slides along the cables.
        wobbleA = turned (wobbleA, 0.31f * o);
        wobbleB = turned (wobbleB, 0.45f * o);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // The first value stays zero because the movement reaches the program through the phases
        // in members 6 and 7.
        setMember (0, 0.0f, spinAngle, focal, gain (frame));
        setMember (1, bassSwell, flight.intensity, flight.drop, featuresOf (frame).bass);
        for (size_t k = 0; k < 4; ++k)
        {
            const float a = flight.pulseAges[k];
            // A pulse starts at depth 40 and comes toward the camera, reaching depth 0 at an age
            // of 40 / 26 = 1.54, just before pulseLife ends it.
            block[8 + k] = 40.0f - 26.0f * a; // where the pulse is
            // The strength climbs from zero over the first 0.12 of the age, so a pulse does not
            // pop in, while the exponential fades it. With intensity and beat at 1 it is about
            // 0.88 at age 0.12.
            block[12 + k] = waveAlive (a, pulseLife)
                ? std::exp (-1.1f * a) * std::min (1.0f, a / 0.12f) * (0.55f + 0.45f * flight.intensity) * beat
                : 0.0f;
            // The number of the pulse in slot k, used as a hash seed. The second remainder covers
            // a count smaller than k: 0 - 3 gives -3, then 4093. Below 4096 a float holds it
            // exactly.
            block[16 + k] = (float) (((flight.pulseCount - (int) k) % 4096 + 4096) % 4096);
        }
        setMember (5, twist, thickness, wobble, core);
        setMember (6, gloss, wobbleA, wobbleB, 0.0f);
        setMember (7, layerPhase[0], layerPhase[1], layerPhase[2], layerPhase[3]);
        // Must come last, as it reads the strengths and pulse numbers written to block[12] to
        // block[19] above.
        fillCables (frame);
    }

    /** Each cable's colour and the pulses it carries, the same for every pixel of a frame: worked out here rather
        than hashed at each pixel. */
    void fillCables (const FrameContext& frame) noexcept
    {
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);
        size_t cable = 0;
        for (int L = 0; L < 4; ++L)
            for (int j = 0; j < layerCables[(size_t) L]; ++j, ++cable)
            {
                // A step of 17 exceeds the largest layer of 12 cables, so no two cables share a
                // hash point.
                const float h = hashAt (j + 17 * L, 5);
                Rgb c = h < 0.34f ? primary : (h < 0.67f ? secondary : highlight);
                // The tint is at most a quarter. A cable with h of 0.2 is primary leaning to
                // secondary, one with 0.6 is secondary leaning to primary, and between 0.34 and
                // 0.5 both colours are secondary, so nothing changes.
                c = mix (c, h < 0.5f ? secondary : primary, 0.25f * hashAt (j, L + 9));
                const float lum = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
                // Each channel moves 30 % further from the luminance, which strengthens the
                // colour; a channel pushed below zero is held there.
                c = { std::max (lum + (c.r - lum) * 1.3f, 0.0f), std::max (lum + (c.g - lum) * 1.3f, 0.0f),
                      std::max (lum + (c.b - lum) * 1.3f, 0.0f) };
                c.r = std::min (c.r, 3.4f * (c.g + c.b)); // no saturated red
                setMember (8 + cable, c, 0.0f);

                // 42 % of the cables carry a given pulse
                for (size_t k = 0; k < 4; ++k)
                {
                    const float strength = block[12 + k];
                    // The hash takes the pulse number as well as the cable, so each pulse picks
                    // its own set of cables. Very faint pulses skip the hash.
                    const bool carries = strength >= 0.002f && hashAt (j + 13 * L, (int) block[16 + k]) <= 0.42f;
                    // Pulse members follow the 33 colours: cable 0 starts at 4 * 41 = 164, and the
                    // last cable's fourth pulse fills float 295, the end of the block.
                    block[4 * (8 + cableCount + cable) + k] = carries ? strength : 0.0f;
                }
            }
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float F = focal, g = gain (frame);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  highlight = paletteColour (frame, 4);
        const Rgb coreColour = mix (highlight, { 1.0f, 0.92f, 0.80f }, 0.35f);

        std::array<float, 2 * segmentPoints> points {};
        // The outermost layer goes first, so nearer layers are painted over it; no depth test is
        // involved.
        for (int L = 3; L >= 0; --L)
        {
            const auto l = (size_t) L;
            const float turn = layerTurn[l] > 0.0f ? 1.0f : -1.0f;
            for (int j = 0; j < layerCables[l]; ++j)
            {
                const std::uint32_t n =
                    0x850d3e43u + 2119232319u * (std::uint32_t) (3 - L) - 1640531535u * (std::uint32_t) j + 77u;
                const float h = randU (n);
                const Rgb colour = h < 0.34f ? primary : (h < 0.67f ? secondary : highlight);
                const float fj = (float) j, fL = (float) L;
                for (const auto& [z0, z1] : segments)
                {
                    for (int k = 0; k < segmentPoints; ++k)
                    {
                        // Depths grow by a constant ratio, which puts more points close to the
                        // camera, where perspective bends a cable most. From 0.5 to 2.0 each step
                        // multiplies z by about 1.17.
                        const float z = z0 * std::pow (z1 / z0, (float) k / (float) (segmentPoints - 1));
                        const float radius =
                            layerRadius[l] + 0.055f * wobble * std::sin (0.45f * z + wobbleB + 2.17f * fj + 1.3f * fL);
                        // The bass term has the sign of the layer's own winding and grows with
                        // depth: about 6 % of bassSwell at z = 0.5, but 97 % at z = 30.
                        const float angle = twoPi * fj / (float) layerCables[l] + layerTurn[l] * twist * z
                            + layerPhase[l] + 0.16f * wobble * std::sin (0.31f * z + wobbleA + 1.71f * fj + 0.9f * fL)
                            + turn * bassSwell * (1.0f - std::exp (-0.12f * z)) - spinAngle;
                        const auto p = view.at (std::cos (angle) * radius, std::sin (angle) * radius, z, F);
                        points[(size_t) (2 * k)] = p.x;
                        points[(size_t) (2 * k + 1)] = p.y;
                    }
                    // One width and one colour serve a whole segment, taken at its geometric mean
                    // depth: 1, 3.7 and 14.5. Fog there is about 0.95, 0.83 and 0.48, so far
                    // segments blend about halfway into the core colour.
                    const float middle = std::sqrt (z0 * z1);
                    const float fog = std::exp (-0.05f * middle);
                    canvas.polyline (points.data(), segmentPoints,
                                     std::max (1.0f, F * layerWidth[l] * thickness / middle * view.unit * 1.6f),
                                     withAlpha (mix (colour, coreColour, 1.0f - fog),
                                                std::clamp ((0.4f + 0.6f * fog) * 0.8f * g, 0.0f, 1.0f)),
                                     false);
                }
            }
        }

        // The four circles share a centre and grow in radius from 0.04 to 0.22, so their overlap
        // makes the middle brightest.
        const auto glow = withAlpha (coreColour, std::clamp (0.1f * g * core, 0.0f, 1.0f));
        for (int i = 0; i < 4; ++i)
            canvas.circle (view.cx, view.cy, (0.04f + 0.06f * (float) i) * view.unit, glow, true, 0.0f, true);
    }

    std::array<float, 4> layerPhase {};
    float wobbleA = 0.0f, wobbleB = 0.0f;
    float bassSwell = 0.0f;
    float spinAngle = 0.0f;
};
} // namespace

// Returns a null pointer when the memory for the scene cannot be allocated.
std::unique_ptr<Scene> createCableTunnel()
{
    return std::unique_ptr<Scene> (new (std::nothrow) CableTunnel());
}

} // namespace vek::visual::v1::scenes
