/*
 * Feeds a ribbon program through the shared Lux scene, with the parameter list as the single
 * source of its settings. Each step moves one beat wave, and the fill then packs the settings and
 * that wave into numbered slots. The fill is const, so whatever must change over time belongs in
 * advance.
 */
#include "AuroraSilk.h"

#include "Visual/Scenes/BuiltIn/Luxe/AuroraSilk.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define AURORA_SILK_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (ribbons, 3.0f, 1.0f, 3.0f, "number of ribbons") \
    row (threads, 48.0f, 24.0f, 64.0f, "fine threads in each ribbon") \
    row (width, 1.0f, 0.4f, 2.0f, "width of the ribbons") \
    row (waves, 1.0f, 0.0f, 2.0f, "height of the waves") \
    row (twist, 1.0f, 0.4f, 2.5f, "how often a ribbon twists to a pinch") \
    row (sheen, 1.0f, 0.0f, 2.0f, "satin shine where a ribbon turns") \
    row (shimmer, 1.0f, 0.0f, 2.0f, "single threads that light up with the treble")
// clang-format on
TAVELIN_SCENE_PARAMETERS (AuroraSilkParameters, AURORA_SILK_PARAMETERS);

class AuroraSilk final : public lux::LuxScene<11, AuroraSilkParameters>
{
public:
    AuroraSilk() : LuxScene ("lx_aurora_silk", glsl::AuroraSilk_glsl) {}

private:
    // newBeat is an argument here, so it runs on each step before the wave moves. The second step
    // length goes unused: the wave follows dt alone.
    void advance (float dt, float) noexcept override { wave.advance (dt, 0.7f, newBeat (lastSinceBeat)); }

    // The program gets these values by position, not by name, so a slot may only move together
    // with its reader. Slots 9 to 15 are not written here.
    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = (float) roundedCount (ribbons);
        v[1] = (float) roundedCount (threads);
        v[2] = width;
        v[3] = waves;
        v[4] = twist;
        v[5] = sheen;
        v[6] = shimmer;
        v[7] = wave.position (3.8f);
        v[8] = wave.pulse (0.8f * beatPulse());
    }

    Rgb baseColour() const noexcept override { return { 0.25f, 0.85f, 0.7f }; }

    lux::BeatWave wave;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createAuroraSilk()
{
    // If the object's allocation fails, nothrow new yields null and the caller gets an empty
    // pointer.
    return std::unique_ptr<Scene> (new (std::nothrow) AuroraSilk());
}

} // namespace vek::visual::v1::scenes
