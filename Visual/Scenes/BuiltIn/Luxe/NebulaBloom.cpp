/*
 * Times cloud blooms for a shader: one envelope follows the drops, while beats pick a new bloom
 * centre. advance keeps the envelope, the age of the last bloom and its centre, and
 * fillSceneValues hands them over with the parameters. The bloom count is the one input to the
 * centre, so the places follow the same sequence in every run.
 */
#include "NebulaBloom.h"

#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"
#include "Visual/Scenes/BuiltIn/Luxe/NebulaBloom.glsl.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define NEBULA_BLOOM_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (density, 1.0f, 0.5f, 1.6f, "how much of the screen the clouds fill (the rest stays black)") \
    row (scale, 1.0f, 0.5f, 2.0f, "size of the clouds (higher: smaller, more of them)") \
    row (filaments, 1.0f, 0.0f, 2.0f, "brightness of the bright filament edges") \
    row (stars, 1.0f, 0.0f, 2.0f, "bright stars with flares") \
    row (dust, 1.0f, 0.0f, 2.0f, "fine star dust")
// clang-format on
TAVELIN_SCENE_PARAMETERS (NebulaBloomParameters, NEBULA_BLOOM_PARAMETERS);

class NebulaBloom final : public lux::LuxScene<9, NebulaBloomParameters>
{
public:
    NebulaBloom() : LuxScene ("lx_nebula_bloom", glsl::NebulaBloom_glsl) {}

private:
    void advance (float dt, float) noexcept override
    {
        // Rises four times as fast as it falls: a step of 0.1 s closes 18 % of the gap upwards but
        // 4.5 % downwards.
        bloom = lux::followDrop (bloom, drive.drop, 1.8f, 0.45f, dt);
        sinceBloom += dt;
        // a beat blooms at most every 3 s, each bloom turned on by the golden angle
        if (newBeat (lastSinceBeat) && sinceBloom > 3.0f)
        {
            ++bloomCount;
            sinceBloom = 0.0f;
            const float e = (float) bloomCount * lux::goldenAngle;
            // The differing sine rates scatter the centres within 1.15 sideways and 0.7 up or
            // down. Bloom 1 has e = 2.4 and lands near (-0.08, 0.02).
            centreX = (0.5f + 0.5f * std::sin (1.7f * e)) * 1.15f * std::cos (e);
            centreY = 0.7f * std::sin (1.3f * e);
        }
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = density;
        v[1] = scale;
        v[2] = filaments;
        v[3] = stars;
        v[4] = dust;
        v[5] = bloom;
        v[6] = centreX;
        v[7] = centreY;
        v[8] = sinceBloom;
        // Grows with the bloom's age: 0.24 at the beat, 0.54 after 3 s.
        v[9] = 0.24f + 0.1f * sinceBloom;
    }

    Rgb baseColour() const noexcept override { return { 0.7f, 0.4f, 0.9f }; }

    float bloom = 0.0f;
    // Starts above the 3 s limit, so the first beat can bloom at once.
    float sinceBloom = 10.0f;
    float lastSinceBeat = 10.0f;
    float centreX = 0.0f;
    float centreY = 0.0f;
    std::int32_t bloomCount = 0;
};
} // namespace

std::unique_ptr<Scene> createNebulaBloom()
{
    return std::unique_ptr<Scene> (new (std::nothrow) NebulaBloom());
}

} // namespace vek::visual::v1::scenes
