/*
 * Draws a layered flower moved by the music drive, as a fragment program on the GPU and as turning
 * circles of discs on the processor. On a frame the drive accepts, step advances the spark clock
 * by the drive clock's step; fillBlock then packs that clock, the drive's levels and the
 * parameters for the program. The processor picture takes its angles straight from the drive clock
 * and shows no sparks.
 */
#include "EmberFlower.h"

#include "Visual/Scenes/BuiltIn/Fractals/EmberFlower.frag.h"
#include "Visual/Scenes/BuiltIn/Fractals/FractalScene.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define EMBER_FLOWER_PARAMETERS(row) \
    row (petals, 9.0f, 5.0f, 16.0f, "petals per layer") \
    row (speed, 1.0f, 0.0f, 3.0f, "turning speed of the layers") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (open, 1.0f, 0.0f, 2.5f, "how much the bass opens the petals") \
    row (beat, 1.0f, 0.0f, 2.5f, "how much a beat brightens the rims and launches sparks") \
    row (veins, 1.0f, 0.0f, 2.0f, "brightness of the fine veins in the petals") \
    row (sparks, 1.0f, 0.0f, 2.0f, "amount and brightness of the rising sparks") \
    row (hue, 0.0f, 0.0f, 1.0f, "turns the copper / gold / magenta colours") \
    row (rim, 1.0f, 0.2f, 2.5f, "brightness of the glowing petal rims")
// clang-format on
TAVELIN_SCENE_PARAMETERS (EmberFlowerParameters, EMBER_FLOWER_PARAMETERS);

constexpr float twoPi = 6.2831855f;

class EmberFlower final : public FractalScene<EmberFlowerParameters, 16>
{
public:
    EmberFlower() : FractalScene ("fr_ember_flower", glsl::EmberFlower_frag, 1) {}

private:
    // a beat and a drop launch the sparks faster; the pattern changes once where the clock wraps
    void step (const FrameContext&) noexcept override
    {
        const float rate = 1.0f + 2.5f * drive.beat * beat + 2.0f * drive.drop;
        // The drive clock's wrap gives a clockStep of 0, so the sparks stand still for that step
        // and never run backward. A drive beat of 1 with the parameter at 1 and no drop makes the
        // rate 3.5.
        sparkClock = std::fmod (sparkClock + rate * clockStep * speed, 600.0f);
    }

    void fillBlock (const FrameContext&) noexcept override
    {
        // driveAmount keeps its default of 1 here, so the drive clock ignores "speed" and the
        // factor has to be applied in this place.
        setMember (0, (float) drive.clock * speed, drive.bass, drive.sinceBeat, drive.treble);
        setMember (1, drive.drop, drive.section, hue, gain());
        setMember (2, (float) roundedCount (petals), open, veins, rim);
        setMember (3, beat, sparks, sparkClock, 0.0f);
    }

    // the layers turn with the drive clock alone, in the flower's own colours whatever "hue" says
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        const FractalView view (area, 1.05f);
        const int n = roundedCount (petals);
        const float turn = 0.03f * (float) drive.clock;
        for (int layer = 4; layer >= 0; --layer)
        {
            // Neighbouring layers turn against each other: 4, 2 and 0 one way, 3 and 1 the other.
            const float direction = layer % 2 == 0 ? -1.0f : 1.0f;
            const Rgb colour { 1.0f, 0.42f + 0.1f * (float) layer, 0.1f };
            // disc scales the distance by the unit itself but takes its radius in pixels, hence
            // the factor on the radius only. Layer 4 sits at 0.76 units, layer 0 at 0.16.
            for (int i = 0; i < n; ++i)
                view.disc (canvas, twoPi * (float) i / (float) n + direction * turn, 0.15f * (float) layer + 0.16f,
                           0.05f * view.unit, colour, 0.45f);
        }
        view.disc (canvas, 0.0f, 0.0f, 0.06f * view.unit, { 1.0f, 0.8f, 0.25f }, 0.9f);
    }

    float sparkClock = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createEmberFlower()
{
    // When the object's memory cannot be had, nothrow yields null and the caller receives an empty
    // pointer.
    return std::unique_ptr<Scene> (new (std::nothrow) EmberFlower());
}

} // namespace vek::visual::v1::scenes
