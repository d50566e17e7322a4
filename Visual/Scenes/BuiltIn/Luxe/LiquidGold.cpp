/*
 * Drives a shader-drawn metal pattern with two moving values: a slowly turning angle, and a sweep
 * that a beat sets to 1 and time runs down to 0. LuxScene calls advance for a new step and
 * fillSceneValues when it fills the shader block. The angle and the sweep persist between frames;
 * the other values are worked out anew from the parameters and the drive.
 */
#include "LiquidGold.h"

#include "Visual/Scenes/BuiltIn/Luxe/LiquidGold.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LIQUID_GOLD_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (width, 1.0f, 0.3f, 2.5f, "width of the veins") \
    row (lines, 1.0f, 1.0f, 8.0f, "1: rivers; more: that many contour lines in each step of the field") \
    row (flow, 1.0f, 0.0f, 2.0f, "how much the liquid bends and swirls") \
    row (scale, 1.0f, 0.4f, 2.5f, "size of the pattern (higher: finer)") \
    row (glints, 1.0f, 0.0f, 2.0f, "sparkles on the metal") \
    row (glow, 1.0f, 0.0f, 2.0f, "warm glow around the veins")
// clang-format on
TAVELIN_SCENE_PARAMETERS (LiquidGoldParameters, LIQUID_GOLD_PARAMETERS);

constexpr float twoPi = 6.2831855f;

class LiquidGold final : public lux::LuxScene<10, LiquidGoldParameters>
{
public:
    LiquidGold() : LuxScene ("lx_liquid_gold", glsl::LiquidGold_glsl) {}

private:
    void advance (float dt, float clockStep) noexcept override
    {
        sweepAngle = std::fmod (sweepAngle + 0.05f * clockStep, twoPi);
        // Runs out in about 0.42 s; fmax ends it at exactly 0, which the equality test below
        // relies on.
        sweep = std::fmax (0.0f, sweep - 2.4f * dt);
        // a beat while a sweep still runs is ignored
        if (newBeat (lastSinceBeat) && sweep == 0.0f)
            sweep = 1.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        const float L = (float) roundedCount (lines);
        // The root narrows the veins as lines are added: without bass or drop, width 1 gives 0.019
        // for one line and 0.0095 for four.
        v[0] = (1.0f + 0.2f * drive.bass + 0.4f * drive.drop) * 0.019f * width / std::sqrt (L);
        v[1] = L;
        v[2] = (1.0f + 0.3f * drive.drop) * flow;
        v[3] = scale;
        v[4] = glints;
        v[5] = glow;
        v[6] = sweepAngle;
        v[7] = sweep;
        v[8] = 0.7f * beatPulse();
    }

    Rgb baseColour() const noexcept override { return lux::goldRing; }

    float sweepAngle = 0.6f;
    float sweep = 0.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createLiquidGold()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LiquidGold());
}

} // namespace vek::visual::v1::scenes
