#include "Bioluminescence.h"

#include "Visual/Scenes/BuiltIn/Luxe/Bioluminescence.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define BIOLUMINESCENCE_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (count, 5.0f, 3.0f, 6.0f, "number of jellyfish") \
    row (size, 1.0f, 0.5f, 1.5f, "size of the bells") \
    row (tentacles, 1.0f, 0.3f, 1.8f, "length of the trailing tentacles") \
    row (plankton, 1.0f, 0.0f, 2.0f, "glints of plankton around") \
    row (glow, 1.0f, 0.0f, 2.0f, "soft glow around the bells")
// clang-format on
TAVELIN_SCENE_PARAMETERS (BioluminescenceParameters, BIOLUMINESCENCE_PARAMETERS);

constexpr int jellyfish = 6;

class Bioluminescence final : public lux::LuxScene<9, BioluminescenceParameters>
{
public:
    Bioluminescence() : LuxScene ("lx_bioluminescence", glsl::Bioluminescence_glsl)
    {
        for (int i = 0; i < jellyfish; ++i)
            rise[(size_t) i] = std::fmod (0.13f + 0.37f * (float) i, 1.0f);
    }

private:
    void advance (float dt, float clockStep) noexcept override
    {
        for (int i = 0; i < jellyfish; ++i)
        {
            const float rate = (0.8f + 0.1f * (float) ((3 * i) % 5)) * 0.0095f;
            float& phase = rise[(size_t) i];
            phase = std::fmod (phase + rate * (1.0f + 0.5f * drive.drop) * clockStep + 0.011f * drive.bass * dt, 1.0f);
        }
        // a beat runs light down the bells once the last run is over
        if (pulseClock < 2.0f)
            pulseClock += 1.3f * dt;
        if (newBeat (lastSinceBeat) && pulseClock >= 2.0f)
            pulseClock = 0.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        for (size_t i = 0; i < (size_t) jellyfish; ++i)
            v[i] = rise[i];
        v[6] = (float) roundedCount (count);
        v[7] = size;
        v[8] = tentacles;
        v[9] = plankton;
        v[10] = glow;
        v[11] = pulseClock;
    }

    Rgb baseColour() const noexcept override { return { 0.25f, 0.75f, 1.0f }; }

    std::array<float, jellyfish> rise {};
    float pulseClock = 2.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createBioluminescence()
{
    return std::unique_ptr<Scene> (new (std::nothrow) Bioluminescence());
}

} // namespace vek::visual::v1::scenes
