/*
 * Times two things for a shader-drawn paint pattern: a run of light that a beat starts, and an
 * envelope that follows the drops. advance moves both and gives a new run its angle;
 * fillSceneValues then passes them on, with the envelope also strengthening the flow. LuxScene
 * supplies the drive and calls the two methods.
 */
#include "PigmentFlow.h"

#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"
#include "Visual/Scenes/BuiltIn/Luxe/PigmentFlow.glsl.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define PIGMENT_FLOW_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (folds, 1.0f, 0.5f, 2.0f, "number of folds in the paint") \
    row (flow, 1.0f, 0.3f, 1.8f, "how strongly the paint is bent and swirled") \
    row (grain, 1.0f, 0.0f, 2.0f, "visibility of the fine grain (brush texture)") \
    row (crests, 1.0f, 0.0f, 2.0f, "bright white crests where the folds turn") \
    row (scale, 1.0f, 0.5f, 2.0f, "size of the whole pattern (higher: smaller)")
// clang-format on
TAVELIN_SCENE_PARAMETERS (PigmentFlowParameters, PIGMENT_FLOW_PARAMETERS);

constexpr float twoPi = 6.2831855f;

class PigmentFlow final : public lux::LuxScene<9, PigmentFlowParameters>
{
public:
    PigmentFlow() : LuxScene ("lx_pigment_flow", glsl::PigmentFlow_glsl) {}

private:
    void advance (float dt, float) noexcept override
    {
        // A run takes about 1.8 s. fmin ends it at exactly 1, which the test below relies on, and
        // since it moves first, a run that ends in this step can restart in it.
        if (progress < 1.0f)
            progress = std::fmin (1.0f, progress + 0.55f * dt);
        // a beat while a run crosses the crests is ignored; each new run turns by the golden angle
        if (newBeat (lastSinceBeat) && progress == 1.0f)
        {
            ++runCount;
            progress = 0.0f;
            // Run 3 gives 7.2 - 6.283, about 0.917 rad.
            runAngle = std::fmod ((float) runCount * lux::goldenAngle, twoPi);
        }
        dropEnvelope = lux::followDrop (dropEnvelope, drive.drop, 1.5f, 0.4f, dt);
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = folds;
        // At flow 1 this goes from 1.7 without a drop to 2.295 at a full envelope.
        v[1] = (1.0f + 0.35f * dropEnvelope) * 1.7f * flow;
        v[2] = grain;
        v[3] = crests;
        v[4] = scale;
        v[5] = progress;
        v[6] = runAngle;
        v[7] = dropEnvelope;
    }

    Rgb baseColour() const noexcept override { return { 0.9f, 0.2f, 0.6f }; }

    // 1 means that no run is under way, so the first beat can start one.
    float progress = 1.0f;
    float lastSinceBeat = 10.0f;
    float runAngle = 0.5f;
    float dropEnvelope = 0.0f;
    std::int32_t runCount = 0;
};
} // namespace

std::unique_ptr<Scene> createPigmentFlow()
{
    return std::unique_ptr<Scene> (new (std::nothrow) PigmentFlow());
}

} // namespace vek::visual::v1::scenes
