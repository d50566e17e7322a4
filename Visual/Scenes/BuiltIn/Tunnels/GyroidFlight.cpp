/*
 * Flies through a row of flat slices cut from a gyroid, the surface where a sum of sine and cosine
 * products equals a chosen level. step moves the slices, the gyroid and a winding path on by the
 * same distance and lets the bass breathe the spacing and the level. fillBlock sends this state to
 * a fragment program. picture finds the cut edges itself, by sampling each slice on a grid and
 * putting a dot wherever the value crosses the level.
 */
#include "GyroidFlight.h"

#include "Visual/Scenes/BuiltIn/Tunnels/GyroidFlight.frag.h"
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
#define GYROID_FLIGHT_PARAMETERS(row) \
    row (speed, 0.9f, 0.0f, 4.0f, "flight speed through the slices") \
    row (surge, 1.0f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.4f, 0.7f, 3.0f, "lens focal length: lower = wider view") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (spacing, 0.28f, 0.1f, 0.6f, "distance between the slices") \
    row (scale, 2.8f, 1.5f, 6.0f, "gyroid frequency: higher = smaller holes") \
    row (solid, 0.25f, -0.6f, 0.9f, "gyroid level that is solid: higher = more open sheets") \
    row (passage, 0.45f, 0.2f, 1.0f, "radius of the passage carved for the camera") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass breathes the slices (holes and phase)") \
    row (beat, 1.0f, 0.0f, 3.0f, "strength of the light fronts a beat sends through the slices") \
    row (edge, 1.0f, 0.0f, 2.5f, "brightness of the lit edges") \
    row (spin, 0.03f, -0.5f, 0.5f, "rolling speed around the axis (radians per second)") \
    row (rgb, 1.0f, 0.0f, 1.0f, "edge colours: 1 = laser red (coral), green and blue, sheet by sheet; 0 = gold")
// clang-format on
TAVELIN_SCENE_PARAMETERS (GyroidFlightParameters, GYROID_FLIGHT_PARAMETERS);

constexpr float twoPi = 6.2831855f;
constexpr double wrapDistance = 1000.0;
constexpr float frontLife = 2.2f;
constexpr int slices = 8; // every second sheet of the program's
// One slice takes 2880 samples, so the cost of picture grows with this product times the number of
// slices.
constexpr int gridRows = 40, gridColumns = 72;
constexpr std::array<Rgb, 3> laserColours { Rgb { 1.00f, 0.15f, 0.12f }, Rgb { 0.04f, 1.00f, 0.10f },
                                            Rgb { 0.03f, 0.28f, 1.00f } };

class GyroidFlight final : public TunnelScene<GyroidFlightParameters, 28>
{
public:
    GyroidFlight() : TunnelScene ("gyroid_flight", glsl::GyroidFlight_frag, 1, wrapDistance, 0.6f, 0.4f) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const float d = dt * flight.speed;

        // passing a sheet wraps the fraction and moves the counter on, so every sheet keeps its colour
        const float e = d / spacing + fraction;
        // Only the new distance is divided by spacing, so changing that parameter does not shift
        // the sheets by everything flown so far. With fraction 0.9, spacing 0.28 and a step of
        // 0.07, e is 1.15: one sheet is passed and the fraction becomes 0.15.
        const float passed = std::floor (e);
        fraction = e - passed;
        // Three colours repeat along the sheets, so the counter is needed only modulo 3.
        counter = (counter + (int) passed) % 3;

        // picture adds L * scale to this phase, so moving it by distance times scale holds the
        // gyroid still in space while the camera passes.
        gyroidPhase = std::fmod (gyroidPhase + d * scale, twoPi);
        // The factors match the depth frequencies in pathAt and must change with them. Each sine
        // has its own phase because the three have no short common period at which one shared
        // distance could wrap.
        path[0] = std::fmod (path[0] + 0.13f * d, twoPi);
        path[1] = std::fmod (path[1] + 0.29f * d, twoPi);
        path[2] = std::fmod (path[2] + 0.11f * d, twoPi);

        // The breath is full from a bass of about 0.67 upward.
        breath = easeAttackRelease (breath, std::clamp (1.5f * flight.bass, 0.0f, 1.0f), 0.1f, 0.45f, dt);
        // An offset in slice steps, at most 0.22 with the bass parameter at 1. Here bass is the
        // user's parameter, while flight.bass is the measured signal.
        breathing = bass * 0.22f * breath;
        spinAngle = std::fmod (spinAngle + dt * spin, twoPi);
        // The constant 0.12 keeps the light circling through silence; full level raises the rate
        // to 0.32 radians per second.
        lightAngle = std::fmod (lightAngle + (0.2f * flight.level + 0.12f) * dt, twoPi);
    }

    // The gyroid level at which slices are cut, shared by the program and picture so that their
    // holes agree. With the defaults it runs from 0.25 at rest to 0.55 at full breath.
    float level() const noexcept { return solid + 0.3f * bass * std::clamp (breath, 0.0f, 1.0f); }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        setMember (0, fraction, spacing, focal, gain (frame));
        setMember (1, scale, gyroidPhase, level(), passage);
        setMember (2, path[0], path[1], path[2], spinAngle);
        for (size_t k = 0; k < 4; ++k)
        {
            const float a = flight.pulseAges[k];
            // A front starts just ahead of the camera and moves away: depth 0.3 at birth, 4.8 at
            // age 1 and 10.2 when frontLife ends.
            block[12 + k] = 4.5f * a + 0.3f;
            // Starts at zero and takes 0.1 of the age to rise, so a front fades in; with no
            // intensity it still has 55 % of its strength.
            block[16 + k] = waveAlive (a, frontLife) ? std::exp (-1.2f * a) * std::min (1.0f, a / 0.1f)
                                                          * (0.55f + 0.45f * flight.intensity) * beat
                                                    : 0.0f;
        }
        setMember (5, flight.intensity, featuresOf (frame).treble, flight.drop, edge);
        setMember (6, lightAngle, breathing, (float) counter, rgb);
    }

    /** The path's centre at depth z ahead of the camera. */
    CanvasPoint pathAt (float z) const noexcept
    {
        // The sway stays within 0.53 sideways and 0.3 up or down. At z = 0 this is the camera's
        // own place, so the camera follows the path it looks along.
        return { 0.35f * std::sin (0.13f * z + path[0]) + 0.18f * std::sin (0.29f * z + path[1] + 1.0f),
                 0.3f * std::sin (0.11f * z + path[2] + 2.0f) };
    }

    // Works slice by slice: fills the grid with gyroid values, dots the sign changes between
    // neighbours, then outlines the passage. The grid is sampled afresh for each slice.
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (area.width <= 0.0f || area.height <= 0.0f)
            return;
        const TunnelView view (area);
        const float g = gain (frame), F = focal, S = view.unit;
        const Rgb gold = mix (paletteColour (frame, 4), { 1.0f, 0.62f, 0.18f }, 0.65f);
        const CanvasPoint eye = pathAt (0.0f);
        const float cut = level();
        // the grid spans the whole frame, a tall one too
        const float halfWidth = area.width / 2.0f / S, halfHeight = area.height / 2.0f / S;

        // Far slices go first, so near ones are drawn over them.
        for (int H = slices - 1; H >= 0; --H)
        {
            const float L = ((float) H + 1.0f - fraction + breathing) * spacing * 2.0f;
            // Several sizes below divide by L and would blow up close to the camera. The fade is
            // zero at this same depth, so a slice vanishes smoothly before it is dropped.
            if (L < 0.25f)
                continue;
            const float fade = std::clamp ((L - 0.25f) / 0.4f, 0.0f, 1.0f) * std::exp (-0.28f * L);
            const CanvasPoint centre = pathAt (L);
            const Rgb colour = mix (gold, laserColours[(size_t) ((2 * H + counter) % 3)], rgb);
            const float k = F / L * S; // pixels per world unit on this slice
            const float Z = L * scale + gyroidPhase, sinZ = std::sin (Z), cosZ = std::cos (Z);

            // the grid's rows and columns share their sines
            for (int j = 0; j < gridColumns; ++j)
            {
                auto& c = columns[(size_t) j];
                // Multiplying by L / F undoes the projection, so the grid fills the frame at each
                // depth. The last column lies halfWidth * L / F from the eye, and k brings it back
                // to exactly half the area's width in pixels.
                c.at = eye.x + (2.0f * (float) j / (gridColumns - 1) - 1.0f) * halfWidth * L / F;
                c.sine = std::sin (scale * c.at);
                c.cosine = std::cos (scale * c.at);
            }
            for (int i = 0; i < gridRows; ++i)
            {
                const float y = eye.y + (2.0f * (float) i / (gridRows - 1) - 1.0f) * halfHeight * L / F;
                const float sinY = std::sin (scale * y), cosY = std::cos (scale * y);
                for (int j = 0; j < gridColumns; ++j)
                {
                    const auto& c = columns[(size_t) j];
                    // The gyroid sum minus the level, so zero marks an edge of the sheet. With the
                    // stored sines a slice needs 72 column and 40 row pairs rather than a pair for
                    // each sample.
                    cells[(size_t) (i * gridColumns + j)] = { c.at, y,
                                                              c.sine * cosY + sinY * cosZ + sinZ * c.cosine - cut };
                }
            }

            const float radius = std::clamp (0.6f * S / (60.0f * L), 0.8f, 2.0f);
            const auto dotColour = withAlpha (colour, std::clamp (0.8f * fade * g * edge, 0.0f, 1.0f));
            const auto crossing = [&] (const Cell& a, const Cell& b) {
                // Zero counts as positive, so only values of differing sign pass, and the division
                // below never has a zero divisor.
                if ((a.v < 0.0f) == (b.v < 0.0f))
                    return;
                // Linear interpolation to the zero: values 0.3 and -0.1 give t = 0.75, three
                // quarters of the way to b.
                const float t = a.v / (a.v - b.v);
                const float x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
                if (std::hypot (x - centre.x, y - centre.y) < passage)
                    return; // carved away
                canvas.circle (view.cx + (x - eye.x) * k, view.cy - (y - eye.y) * k, radius, dotColour, true, 0.0f,
                               true);
            };
            // Each sample is compared with its next column and next row only, so each grid edge is
            // tested once and no dot is drawn twice.
            for (int i = 0; i < gridRows; ++i)
                for (int j = 0; j < gridColumns; ++j)
                {
                    const auto& here = cells[(size_t) (i * gridColumns + j)];
                    if (j + 1 < gridColumns)
                        crossing (here, cells[(size_t) (i * gridColumns + j + 1)]);
                    if (i + 1 < gridRows)
                        crossing (here, cells[(size_t) ((i + 1) * gridColumns + j)]);
                }

            // The rim of the passage, with its radius projected like the dots. Crossings inside it
            // were dropped above, so the circle encloses an empty hole.
            canvas.circle (view.cx + (centre.x - eye.x) * k, view.cy - (centre.y - eye.y) * k, F * passage / L * S,
                           withAlpha (colour, std::clamp (0.6f * fade * g * edge, 0.0f, 1.0f)), false,
                           std::max (1.0f, S / (30.0f * L)), true);
        }
    }

    struct Cell
    {
        float x = 0.0f, y = 0.0f, v = 0.0f; // world position on the slice, gyroid minus the solid level
    };

    // The world x of a grid column on the current slice, with its sine and cosine shared by all
    // rows.
    struct Column
    {
        float at = 0.0f, sine = 0.0f, cosine = 0.0f;
    };

    float fraction = 0.0f;
    int counter = 0;
    float gyroidPhase = 0.0f;
    float breath = 0.0f;
    float breathing = 0.0f;
    float spinAngle = 0.0f;
    float lightAngle = 0.8f;
    std::array<float, 3> path {};
    // Work space for one slice at a time, held in the scene so that picture needs neither an
    // allocation nor a large stack frame.
    std::array<Cell, (size_t) (gridRows * gridColumns)> cells {};
    std::array<Column, (size_t) gridColumns> columns {};
};
} // namespace

// Gives a null pointer if the scene's memory cannot be allocated.
std::unique_ptr<Scene> createGyroidFlight()
{
    return std::unique_ptr<Scene> (new (std::nothrow) GyroidFlight());
}

} // namespace vek::visual::v1::scenes
