/*
 * Runs a flight through a star field and shows it in two ways: as numbers for a fragment shader
 * and as a simpler picture on a CPU canvas. The base class keeps the flight's position, speed,
 * drop and build-up; step turns them into streak length, lens, roll and nebula phase. fillBlock
 * and picture then read that state, so step has to run first for a frame to show current values.
 * The canvas stars are made once, on the first picture call.
 */
#include "WarpDrive.h"

#include "Visual/Scenes/BuiltIn/Tunnels/TunnelLines.glsl.h"
#include "Visual/Scenes/BuiltIn/Tunnels/TunnelScene.h"
#include "Visual/Scenes/BuiltIn/Tunnels/WarpDrive.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define WARP_DRIVE_PARAMETERS(row) \
    row (speed, 16.0f, 0.0f, 40.0f, "flight speed through the stars") \
    row (surge, 1.8f, 0.0f, 4.0f, "how much a drop surges the flight forward") \
    row (focal, 1.55f, 0.6f, 3.0f, "lens focal length at rest: lower = wider view") \
    row (brightness, 1.0f, 0.2f, 2.0f, "overall brightness") \
    row (streak, 1.0f, 0.0f, 3.0f, "length of the star streaks") \
    row (spin, 1.0f, 0.0f, 5.0f, "how fast the view rolls") \
    row (nebula, 0.03f, 0.0f, 0.3f, "how fast the nebula clouds drift") \
    row (beat, 1.0f, 0.0f, 3.0f, "how much a beat flashes the light") \
    row (treble, 1.0f, 0.0f, 3.0f, "how much the treble reacts in the stars")
// clang-format on
TAVELIN_SCENE_PARAMETERS (WarpDriveParameters, WARP_DRIVE_PARAMETERS);

constexpr float twoPi = 6.2831855f;
constexpr double wrapDistance = 1600.0; // 640 star cells, where the star field repeats
constexpr float longestStreak = 4.8f;
constexpr float farthest = 34.0f;
constexpr int starCount = 360;
constexpr std::uint64_t starSeed = 0x57415250ull;

struct Star
{
    float angle = 0.0f, radius = 0.0f, depth = 0.0f, brightness = 0.0f;
};

class WarpDrive final : public TunnelScene<WarpDriveParameters, 12>
{
public:
    WarpDrive()
        : TunnelScene ("warp_drive", std::string (glsl::TunnelLines_glsl) + glsl::WarpDrive_frag, 3, wrapDistance)
    {
    }

private:
    void step (const FrameContext&) noexcept override;

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // Three groups of four floats fill the twelve given to the base class; their order is a
        // contract with the shader.
        setMember (0, distance(), roll, easedFocal, gain (frame));
        setMember (1, streakLength, flight.speed, flight.drop, flight.buildUp);
        setMember (2, flight.intensity, frame.beatPulse * beat, featuresOf (frame).treble * treble, nebulaPhase);
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override;

    void makeStars() noexcept
    {
        // The fixed seed gives the same field in every instance. The four values come from one
        // generator in turn, so adding or reordering a draw changes the whole field.
        Pcg32 random (starSeed);
        for (auto& star : stars)
        {
            star.angle = twoPi * random.uniform();
            star.radius = 0.45f + 1.8f * random.uniform();
            star.depth = farthest * random.uniform();
            star.brightness = 0.35f + 0.65f * random.uniform();
        }
        starsMade = true;
    }

    float streakLength = 0.5f;
    float easedFocal = 1.55f;
    float roll = 0.0f;
    float nebulaPhase = 0.0f;
    std::array<Star, starCount> stars {};
    bool starsMade = false;
};

void WarpDrive::step (const FrameContext& frame) noexcept
{
    const float dt = sceneStep (frame.dt);
    // At a flight speed of 16 and streak 1 this gives 1.2 at rest, 3.28 at full build-up and 4.4
    // with a full drop on top; the cap of 4.8 catches higher settings.
    streakLength =
        std::min (longestStreak, (0.13f * flight.buildUp + 0.075f + 0.07f * flight.drop) * flight.speed * streak);
    // the lens narrows as the music builds and widens on a drop
    easedFocal = easeToward (easedFocal, 0.18f * flight.buildUp + focal - 0.45f * flight.drop, 0.4f, dt);
    // picture uses roll through sine and cosine, so the wrap at a full turn shows no jump.
    roll = std::fmod (roll + dt * spin * (0.04f + 0.02f * flight.intensity), twoPi);
    nebulaPhase = std::fmod (nebulaPhase + dt * nebula, 1000.0f);
}

void WarpDrive::picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame)
{
    if (! starsMade)
        makeStars();
    if (area.width <= 0.0f || area.height <= 0.0f)
        return;
    const TunnelView view (area);
    const float g = gain (frame), F = easedFocal;
    const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3),
              highlight = paletteColour (frame, 4);

    const auto glow = withAlpha (mix (secondary, primary, 0.3f), std::clamp (0.03f * g, 0.0f, 1.0f));
    for (int i = 0; i < 4; ++i)
        canvas.circle (view.cx, view.cy, (0.06f + 0.08f * (float) i) * view.unit, glow, true, 0.0f, true);

    const auto t = (float) std::fmod (flight.position, (double) farthest);
    for (const auto& star : stars)
    {
        // fmod keeps the sign of its first argument, so a star already passed comes out negative
        // and moves to the far end: depth 10 at t = 12 gives -2, then 32.
        float u = std::fmod (star.depth - t, farthest);
        if (u < 0.0f)
            u += farthest;
        // The head position divides by u, so stars this near would shoot far off the canvas.
        if (u < 0.3f)
            continue;
        // Fades a star in from the far end, so a recycled one does not pop up: w is 0 at depth 34
        // and reaches 1 at 18.7.
        const float w = std::clamp ((farthest - u) / 15.3f, 0.0f, 1.0f);
        const float A = star.angle + roll;
        const float dx = std::cos (A), dy = -std::sin (A);
        // The tail lies deeper by streakLength, so it projects closer to the centre than the head
        // and the streak points outward.
        const float tail = star.radius * F / (u + streakLength) * view.unit, head = star.radius * F / u * view.unit;
        const float line[4] = { view.cx + dx * tail, view.cy + dy * tail, view.cx + dx * head, view.cy + dy * head };
        canvas.polyline (line, 2, std::clamp (2.4f / u, 0.7f, 2.5f),
                         withAlpha (mix (primary, highlight, 0.7f * star.brightness),
                                    std::clamp (w * w * (3.0f - 2.0f * w) * star.brightness * g, 0.0f, 1.0f)),
                         true);
    }
}
} // namespace

std::unique_ptr<Scene> createWarpDrive()
{
    return std::unique_ptr<Scene> (new (std::nothrow) WarpDrive());
}

} // namespace vek::visual::v1::scenes
