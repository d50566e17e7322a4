#include "PeacockEye.h"

#include "Visual/Scenes/BuiltIn/Fractals/FractalScene.h"
#include "Visual/Scenes/BuiltIn/Fractals/PeacockEye.frag.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define PEACOCK_EYE_PARAMETERS(row) \
    row (feathers, 14.0f, 6.0f, 28.0f, "feathers per layer") \
    row (speed, 1.0f, 0.0f, 3.0f, "swirl speed") \
    row (brightness, 1.0f, 0.3f, 2.0f, "overall brightness") \
    row (curl, 1.0f, 0.0f, 2.5f, "how strongly the feathers curve") \
    row (push, 1.0f, 0.0f, 2.5f, "how far the bass pushes the feathers outward") \
    row (beat, 1.0f, 0.0f, 2.5f, "strength of the light pulse a beat sends along the feathers") \
    row (barbs, 1.0f, 0.0f, 2.0f, "brightness of the fine barbs") \
    row (hue, 0.0f, 0.0f, 1.0f, "turns the teal / blue / violet / gold colours") \
    row (core, 1.0f, 0.3f, 2.0f, "size and brightness of the eye at the core")
// clang-format on
TAVELIN_SCENE_PARAMETERS (PeacockEyeParameters, PEACOCK_EYE_PARAMETERS);

constexpr float twoPi = 6.2831855f;

/** The processor's feather colour at the share t of its length. */
Rgb featherColour (float t) noexcept
{
    if (t < 0.4f)
        return { 0.05f, 0.7f, 0.7f };
    if (t < 0.75f)
        return { 0.3f, 0.3f, 0.95f };
    return { 1.0f, 0.7f, 0.2f };
}

// the drive is the whole state: draw and drawCpu read it as the frame's one step left it
class PeacockEye final : public FractalScene<PeacockEyeParameters, 16>
{
public:
    PeacockEye() : FractalScene ("fr_peacock_eye", glsl::PeacockEye_frag, 1) {}

private:
    void fillBlock (const FrameContext&) noexcept override
    {
        setMember (0, (float) drive.clock * speed, drive.bass, drive.sinceBeat, drive.treble);
        setMember (1, drive.drop, drive.section, hue, gain());
        setMember (2, (float) roundedCount (feathers), curl, push, barbs);
        setMember (3, 0.8f * beat, core, 0.0f, 0.0f);
    }

    // one layer of feathers on the drive clock alone, in the feathers' own colours whatever "hue" says
    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext&) override
    {
        const FractalView view (area, 1.45f);
        const int n = roundedCount (feathers);
        const float turn = 0.03f * (float) drive.clock;
        for (int i = 0; i < n; ++i)
            for (int j = 1; j <= 12; ++j)
            {
                const float t = (float) j / 12.0f;
                const float angle = 1.1f * curl * std::pow (t, 0.8f) + twoPi * (float) i / (float) n + turn;
                view.disc (canvas, angle, t, 4.0f * t + 1.5f, featherColour (t), 0.5f);
            }
        view.disc (canvas, 0.0f, 0.0f, 0.07f * view.unit, { 0.1f, 0.9f, 1.0f }, 0.9f);
    }
};
} // namespace

std::unique_ptr<Scene> createPeacockEye()
{
    return std::unique_ptr<Scene> (new (std::nothrow) PeacockEye());
}

} // namespace vek::visual::v1::scenes
