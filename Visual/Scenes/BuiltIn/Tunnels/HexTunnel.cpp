/*
 * Turns the flight state and the audio into a flight through a tube of hexagonal cells, with a
 * simpler picture drawn on the processor. The base class updates the flight first; step then
 * derives sway, roll and pattern phase from it. fillBlock packs these with the beat pulses and a
 * smoothed spectrum into the 48 floats of the block. picture draws rings and dots from the same
 * sway, roll and phase, but takes its loudness straight from the bands, so it needs step and not
 * fillBlock to have run.
 */
#include "HexTunnel.h"

#include "Visual/Scenes/BuiltIn/Tunnels/HexTunnel.frag.h"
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
#define HEX_TUNNEL_PARAMETERS(row) \
    row (speed, 2.6f, 0.0f, 8.0f, "flight speed through the tube") \
    row (surge, 1.3f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.5f, 0.6f, 3.0f, "lens focal length: lower = wider view, a deeper tunnel") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (spin, 1.0f, 0.0f, 5.0f, "how fast the tube rolls around the axis") \
    row (patternSpeed, 1.0f, 0.0f, 4.0f, "how fast the light waves run along the cells") \
    row (sway, 1.0f, 0.0f, 3.0f, "how far the camera sways inside the tube") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble brightens the cells")
// clang-format on
TAVELIN_SCENE_PARAMETERS (HexTunnelParameters, HEX_TUNNEL_PARAMETERS);

constexpr float twoPi = 6.2831855f;
constexpr double wrapDistance = 837.1381644498964; // 2000 lattice rows
// Equals cellSize times half the square root of 3. wrapDistance holds 4000 of these; that count is
// even, so a row keeps its parity, and with it its half-cell shift, across the wrap.
constexpr double rowLength = 0.20928454892169832;
// 2 pi / 26, so that 26 cells close a ring of radius 1; it changes together with cellsAround and
// rowLength.
constexpr float cellSize = 0.24166098f;
constexpr int cellsAround = 26;

float smoothUnit (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

class HexTunnel final : public TunnelScene<HexTunnelParameters, 48>
{
public:
    HexTunnel()
        : TunnelScene ("hex_tunnel", std::string (glsl::TunnelLines_glsl) + glsl::HexTunnel_frag, 1, wrapDistance)
    {
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const float c = flight.clock;
        // Computed afresh from the clock, so no error builds up. With sway at 1 the camera stays
        // within 0.30 sideways and 0.22 up or down of the axis, in a tube of radius 1.
        swayX = (0.08f * std::sin (0.31f * c + 1.0f) + 0.22f * std::sin (0.13f * c)) * sway;
        swayY = (0.16f * std::sin (0.17f * c + 2.0f) + 0.06f * std::sin (0.27f * c)) * sway;
        spinAngle = std::fmod (spinAngle + dt * spin * (0.03f + 0.03f * flight.intensity), twoPi);
        // without a tempo the flight state answers 0; the lattice's waves then run at the plain rate
        const float known = FlightState::tempoFactor (frame.rhythm);
        const float tempo = known > 0.0f ? known : 1.0f;
        // The limit is 2000 full turns. picture multiplies the phase by 2.4, which makes 4800
        // whole turns, so its wave does not jump at the wrap.
        patternPhase = std::fmod (
            patternPhase + (0.6f * flight.level + 0.5f + 0.6f * flight.buildUp) * tempo * dt * patternSpeed, 12566.371f);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // a 70 ms attack and no release; once per frame, so that a repeated draw does not rise faster
        if (spectrumGuard.begin (frame.frameNumber))
        {
            const float dt = sceneStep (frame.dt);
            const auto& bins = featuresOf (frame).spectrum;
            // A bin falling from 0.8 to 0.2 reads 0.2 in the same frame. The loop relies on the
            // source having no more than the 32 bins that spectrum holds.
            for (size_t i = 0; i < bins.size(); ++i)
                spectrum[i] = bins[i] > spectrum[i] ? easeToward (spectrum[i], bins[i], 0.07f, dt) : bins[i];
        }

        setMember (0, distance(), spinAngle, focal, gain (frame));
        // The remainder stays below 4096, which a float holds exactly however long the scene runs.
        setMember (1, swayX, swayY, patternPhase, (float) (flight.pulseCount % 4096));
        setMember (2, flight.pulseAges[0], flight.pulseAges[1], flight.pulseAges[2], flight.pulseAges[3]);
        setMember (3, flight.intensity, flight.drop, featuresOf (frame).treble * treble, flight.buildUp);
        // Members 0 to 3 take the first 16 floats, so the 32 bins fill the block exactly.
        for (size_t i = 0; i < spectrum.size(); ++i)
            block[16 + i] = spectrum[i];
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float F = focal, g = gain (frame);
        const double Q = flight.position / rowLength;
        const float t = (float) (Q - std::floor (Q));
        auto u = (std::int64_t) std::floor (Q) + 2;
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
                  deep = paletteColour (frame, 1);
        const auto& bands = featuresOf (frame).bands;

        for (int i = 0; i < 14; ++i, u += 2)
        {
            const float v = ((float) i + 1.0f - t) * 2.0f * cellSize * 0.8660254f;
            const float A = F / v * view.unit;
            const float fog = std::exp (-0.08f * v);
            // The tube moves against the camera, and near rings move more: with swayX 0.2 and
            // focal 1.5 a ring at depth 2 shifts by 0.15 units, one at depth 4 by 0.075.
            const CanvasPoint centre = view.at (-swayX, -swayY, v, F);
            canvas.circle (centre.x, centre.y, A, withAlpha (deep * 0.9f, std::clamp (0.5f * fog * g, 0.0f, 1.0f)),
                           false, 1.0f, true);
            for (int k = 0; k < cellsAround; ++k)
            {
                const float L = ((float) k + ((u & 1) != 0 ? 0.5f : 0.0f)) / (float) cellsAround;
                const float M = twoPi * L + spinAngle;
                const float turn = L - std::floor (L + 0.25f) + 0.25f; // fract(L + 0.25)
                // Folds the circle so that both sides share a band: L = 0.75, the floor before the
                // roll, gives 0, and L = 0.25, the ceiling, gives 7. The factor 7.99 instead of 8
                // keeps the ceiling from reaching index 8.
                const auto P = (size_t) std::floor ((1.0f - std::fabs (2.0f * turn - 1.0f)) * 7.99f);
                // 2 * M puts two crests on a ring, and the shift per row winds them into two
                // helices. Over the 4000 rows of a wrap that shift adds up to 267 whole turns, so
                // the helices meet there.
                const float wave = 0.5f * std::sin (0.41940263f * (float) u - 2.4f * patternPhase + 2.0f * M) + 0.5f;
                // A band below about 0.1 leaves its cells dark even on a crest. At band 0.4 a
                // crest gives (0.8 - 0.42) / 0.53 = 0.72, which the curve lifts to about 0.8.
                const float value = smoothUnit ((wave * (1.25f * bands[P] + 0.3f) - 0.42f) / 0.53f);
                if (value < 0.05f)
                    continue;
                const auto n = (std::uint32_t) (u & 0xffff) * 131u + 977u * (std::uint32_t) k;
                const Rgb colour = randU (n) > 0.62f ? secondary : primary;
                canvas.circle (centre.x + std::cos (M) * A, centre.y - std::sin (M) * A,
                               std::max (1.0f, 0.38f * cellSize * A), withAlpha (colour, std::min (value * fog * g * 0.8f, 1.0f)),
                               true, 0.0f, true);
            }
        }
    }

    std::array<float, 32> spectrum {};
    AdvanceGuard spectrumGuard;
    float swayX = 0.0f, swayY = 0.0f;
    float spinAngle = 0.0f;
    float patternPhase = 0.0f;
};
} // namespace

// Gives an empty pointer when the scene's memory cannot be allocated, so the caller has to check
// it.
std::unique_ptr<Scene> createHexTunnel()
{
    return std::unique_ptr<Scene> (new (std::nothrow) HexTunnel());
}

} // namespace vek::visual::v1::scenes
