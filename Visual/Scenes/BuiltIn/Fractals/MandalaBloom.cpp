/*
 * Draws rings of petals that turn against each other while a rainbow runs through them, in a GPU
 * program or as discs on the processor. step keeps a wrapped colour flow and adds the start hue to
 * it; fillBlock and picture both read that sum, so the two ways of drawing agree on colour. The
 * ring angles are not stored but come from the drive clock at each draw.
 */
#include "MandalaBloom.h"

#include "Visual/Scenes/BuiltIn/Fractals/FractalScene.h"
#include "Visual/Scenes/BuiltIn/Fractals/MandalaBloom.frag.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define MANDALA_BLOOM_PARAMETERS(row) \
    row (petals, 8.0f, 5.0f, 16.0f, "petals per ring (kaleidoscope sectors)") \
    row (speed, 1.0f, 0.0f, 3.0f, "turning speed of the rings") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (open, 1.0f, 0.0f, 2.5f, "how much the bass opens the rings") \
    row (beat, 1.0f, 0.0f, 2.5f, "strength of the ring of light a beat sends outward") \
    row (scales, 1.0f, 0.0f, 2.0f, "brightness of the stained-glass scales inside the petals") \
    row (hue, 0.0f, 0.0f, 1.0f, "start of the rainbow") \
    row (hueSpeed, 1.0f, 0.0f, 4.0f, "how fast the colours flow outward") \
    row (rim, 1.0f, 0.2f, 2.5f, "brightness of the glowing petal rims")
// clang-format on
TAVELIN_SCENE_PARAMETERS (MandalaBloomParameters, MANDALA_BLOOM_PARAMETERS);

constexpr float twoPi = 6.2831855f;

class MandalaBloom final : public FractalScene<MandalaBloomParameters, 16>
{
public:
    MandalaBloom() : FractalScene ("fr_mandala_bloom", glsl::MandalaBloom_frag, 1) {}

private:
    void step (const FrameContext&) noexcept override
    {
        // With hueSpeed at 1 the flow takes about 83 clock units per rainbow cycle, and a drop of
        // 1 makes it three times as fast. Wrapping at 1 does not show, since fractalRainbow
        // repeats after one unit.
        hueFlow = std::fmod (hueFlow + clockStep * 0.012f * hueSpeed * (1.0f + 2.0f * drive.drop), 1.0f);
        // The start hue is added after the flow and never accumulated, so changing it shifts the
        // colours once: flow 0.8 and hue 0.5 give 0.3.
        hueOffset = std::fmod (hueFlow + hue, 1.0f);
    }

    void fillBlock (const FrameContext&) noexcept override
    {
        setMember (0, (float) drive.clock * speed, drive.bass, drive.sinceBeat, drive.treble);
        setMember (1, drive.drop, drive.section, hueOffset, gain());
        setMember (2, (float) roundedCount (petals), open, scales, rim);
        // The beat goes out as a plain strength; its timing travels separately as sinceBeat in the
        // first group.
        setMember (3, beat, 0.0f, 0.0f, 0.0f);
    }

    // the rings turn with the drive clock alone, without the program's "speed"
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        // The zoom of 1.3 acts only on portrait frames: 1080 x 1920 gives a unit of 540 / 1.3,
        // about 415 pixels.
        const FractalView view (area, 1.3f);
        const int n = roundedCount (petals);
        const float turn = (float) drive.clock * 0.035f;
        for (int ring = 4; ring >= 0; --ring)
        {
            const float direction = ring % 2 == 1 ? 1.0f : -1.0f;
            // Steps of 0.13 spread the five rings over 0.52 of the rainbow.
            const Rgb colour = fractalRainbow (hueOffset + 0.13f * (float) ring);
            for (int i = 0; i < n; ++i)
                view.disc (canvas, twoPi * (float) i / (float) n + turn * direction, 0.17f * (float) ring + 0.18f,
                           0.06f * view.unit, colour, 0.5f);
        }
        view.disc (canvas, 0.0f, 0.0f, 0.05f * view.unit, fractalRainbow (hueOffset + 0.12f), 0.9f);
    }

    float hueFlow = 0.0f;
    float hueOffset = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createMandalaBloom()
{
    return std::unique_ptr<Scene> (new (std::nothrow) MandalaBloom());
}

} // namespace vek::visual::v1::scenes
