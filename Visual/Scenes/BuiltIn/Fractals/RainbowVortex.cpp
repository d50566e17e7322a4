/*
 * Draws spiral arms winding into a centre, their spin and rainbow both fed by the music drive. The
 * speed parameter enters once, as the drive's factor, and reaches step through clockStep; step
 * then builds the wrapped spin and hue that fillBlock sends to the program and picture uses for
 * its discs.
 */
#include "RainbowVortex.h"

#include "Visual/Scenes/BuiltIn/Fractals/FractalScene.h"
#include "Visual/Scenes/BuiltIn/Fractals/RainbowVortex.frag.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define RAINBOW_VORTEX_PARAMETERS(row) \
    row (speed, 1.0f, 0.0f, 3.0f, "spin speed of the veils") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (arms, 3.0f, 1.0f, 6.0f, "spiral arms per veil") \
    row (twist, 1.6f, 0.4f, 4.0f, "how tightly the veils wind into the centre") \
    row (threads, 1.0f, 0.3f, 2.5f, "brightness of the fine threads") \
    row (warp, 1.0f, 0.0f, 2.5f, "how much the noise bends the veils") \
    row (beat, 1.0f, 0.0f, 2.5f, "strength of the ring of light a beat sends into the funnel") \
    row (hue, 0.0f, 0.0f, 1.0f, "start of the rainbow")
// clang-format on
TAVELIN_SCENE_PARAMETERS (RainbowVortexParameters, RAINBOW_VORTEX_PARAMETERS);

constexpr float twoPi = 6.2831855f;
// This is nearly 1000 turns. At the wrap the processor's angle of 0.35 * spin drops by 350 turns
// less 0.065 radians, so its arms hardly move.
constexpr float spinPeriod = 6283.0f;

class RainbowVortex final : public FractalScene<RainbowVortexParameters, 16>
{
public:
    RainbowVortex() : FractalScene ("fr_rainbow_vortex", glsl::RainbowVortex_frag, 3) {}

private:
    // Because the drive clock already carries "speed", fillBlock sends spin without multiplying by
    // it again.
    float driveAmount() const noexcept override { return speed; }

    void step (const FrameContext&) noexcept override
    {
        // A drop of 1 spins the veils 2.5 times as fast but leaves the colour flow at its usual
        // pace.
        spin = std::fmod (spin + (1.0f + 1.5f * drive.drop) * clockStep, spinPeriod);
        hueFlow = std::fmod (hueFlow + 0.01f * clockStep, 1.0f);
        hueOffset = std::fmod (hueFlow + hue, 1.0f);
    }

    void fillBlock (const FrameContext&) noexcept override
    {
        setMember (0, spin, drive.bass, drive.sinceBeat, drive.treble);
        setMember (1, drive.drop, drive.section, hueOffset, gain());
        setMember (2, (float) roundedCount (arms), twist, threads, warp);
        setMember (3, beat, 0.0f, 0.0f, 0.0f);
    }

    // always three arms; the unrounded "arms" only sets how they wind
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        const FractalView view (area, 1.0f);
        for (int i = 0; i < 120; ++i)
        {
            const float u = (float) i / 120.0f;
            // The floor of 0.04 keeps the logarithm below finite at i = 0, where it is about -3.2.
            const float f = 0.96f * u + 0.04f;
            // The remainder of i deals the discs out to three arms, 40 each. With twist 1.6 and
            // arms 3 the winding factor is 3.2, so the innermost disc lies about 10.3 radians
            // behind the rim.
            const float angle = std::log (f) * twist * 6.0f / arms + 0.35f * spin + (float) (i % 3) * twoPi / 3.0f;
            // The circle is placed here without FractalView's disc because x is stretched by 1.3,
            // which turns the funnel into a wide ellipse.
            canvas.circle (view.cx + std::cos (angle) * f * view.unit * 1.3f,
                           view.cy - std::sin (angle) * f * view.unit, 6.0f * u + 2.0f,
                           withAlpha (fractalRainbow (0.5f * u + hueOffset), 0.5f), true, 0.0f, true);
        }
    }

    float spin = 0.0f;
    float hueFlow = 0.0f;
    float hueOffset = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createRainbowVortex()
{
    return std::unique_ptr<Scene> (new (std::nothrow) RainbowVortex());
}

} // namespace vek::visual::v1::scenes
