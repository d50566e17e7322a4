/*
 * Moves a shader-drawn ornament sideways and times the light that a beat sends through it. advance
 * adds to the drift and runs the hit down from 1 to 0; fillSceneValues passes both on beside the
 * parameters, some of them scaled by bass or drop. LuxScene calls the first for a new step and the
 * second when it fills the shader block.
 */
#include "LiquidPaisley.h"

#include "Visual/Scenes/BuiltIn/Luxe/LiquidPaisley.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LIQUID_PAISLEY_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (scale, 1.0f, 0.5f, 2.2f, "size of the pattern (higher: smaller, more motifs)") \
    row (curl, 1.0f, 0.0f, 1.8f, "how far the tip of each teardrop curls") \
    row (flow, 1.0f, 0.0f, 2.0f, "how much the liquid bends the ornament, and how fast it drifts") \
    row (nest, 2.0f, 0.0f, 3.0f, "number of inner outlines in each motif") \
    row (iridescence, 1.0f, 0.0f, 2.0f, "rainbow sheen on the outer rims") \
    row (teal, 0.25f, 0.0f, 1.0f, "share of motifs drawn in teal instead of gold and rose") \
    row (glints, 1.0f, 0.0f, 2.0f, "sparkles on the lines")
// clang-format on
TAVELIN_SCENE_PARAMETERS (LiquidPaisleyParameters, LIQUID_PAISLEY_PARAMETERS);

class LiquidPaisley final : public lux::LuxScene<11, LiquidPaisleyParameters>
{
public:
    LiquidPaisley() : LuxScene ("lx_liquid_paisley", glsl::LiquidPaisley_glsl) {}

private:
    // Both drift terms are scaled by flow, so flow 0 halts the ornament. Because the drift is
    // summed step by step, a change of flow alters its pace but never makes its position jump.
    void advance (float dt, float clockStep) noexcept override
    {
        // the ornament drifts sideways with the clock, faster in a drop
        drift += 0.3f * dt * flow * drive.drop + 0.012f * clockStep * flow;
        // A hit lasts about 1.4 s at this rate, and beats in that time do not restart it.
        hit = std::fmax (0.0f, hit - 0.7f * dt);
        if (newBeat (lastSinceBeat) && hit == 0.0f)
            hit = 1.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = scale;
        v[1] = curl;
        // A full drop bends the liquid 30 % more than flow alone.
        v[2] = (1.0f + 0.3f * drive.drop) * flow;
        v[3] = (float) roundedCount (nest);
        v[4] = iridescence;
        v[5] = teal;
        v[6] = glints;
        v[7] = 1.0f + 0.2f * drive.bass;
        v[8] = drift;
        v[9] = hit;
        v[10] = 0.7f * beatPulse();
    }

    Rgb baseColour() const noexcept override { return { 0.97f, 0.62f, 0.45f }; }

    float drift = 0.0f;
    float hit = 0.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createLiquidPaisley()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LiquidPaisley());
}

} // namespace vek::visual::v1::scenes
