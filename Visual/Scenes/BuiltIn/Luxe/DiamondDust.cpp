/*
 * Feeds a program that draws a glittering stream through the shared Lux scene. Seven settings pass
 * to it unchanged, so their effect lies wholly in the program, while a beat wave is the one motion
 * this class steps itself. That wave moves in advance and is read by the const fill.
 */
#include "DiamondDust.h"

#include "Visual/Scenes/BuiltIn/Luxe/DiamondDust.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define DIAMOND_DUST_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (width, 1.0f, 0.4f, 2.0f, "width of the stream") \
    row (curve, 1.0f, 0.0f, 2.0f, "how much the stream bends") \
    row (density, 1.0f, 0.2f, 2.0f, "how much dust is in the stream") \
    row (scale, 1.0f, 0.5f, 2.0f, "size of the dust (higher: finer)") \
    row (sparkle, 1.0f, 0.0f, 2.0f, "brightness of the glints and their flares") \
    row (glow, 1.0f, 0.0f, 2.0f, "violet and cyan glow inside the stream") \
    row (flow, 1.0f, 0.0f, 3.0f, "speed of the river")
// clang-format on
TAVELIN_SCENE_PARAMETERS (DiamondDustParameters, DIAMOND_DUST_PARAMETERS);

class DiamondDust final : public lux::LuxScene<11, DiamondDustParameters>
{
public:
    DiamondDust() : LuxScene ("lx_diamond_dust", glsl::DiamondDust_glsl) {}

private:
    // No setting enters this step, so the beat wave keeps its own pace even with flow at 0.
    // newBeat is evaluated first, as an argument, on each step.
    void advance (float dt, float) noexcept override { wave.advance (dt, 0.75f, newBeat (lastSinceBeat)); }

    // Slot order is a contract with the program: a new value belongs after slot 8, since inserting
    // one earlier would shift what the program reads.
    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = width;
        v[1] = curve;
        v[2] = density;
        v[3] = scale;
        v[4] = sparkle;
        v[5] = glow;
        v[6] = flow;
        // Both values come from the same wave, so its place and its strength belong to the same
        // step; the beat pulse goes in scaled to 0.7.
        v[7] = wave.position (3.6f);
        v[8] = wave.pulse (0.7f * beatPulse());
    }

    Rgb baseColour() const noexcept override { return { 0.75f, 0.8f, 1.0f }; }

    lux::BeatWave wave;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createDiamondDust()
{
    return std::unique_ptr<Scene> (new (std::nothrow) DiamondDust());
}

} // namespace vek::visual::v1::scenes
