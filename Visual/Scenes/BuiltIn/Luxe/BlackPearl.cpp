/*
 * Feeds a program that draws a glossy drop, keeping two motions of its own between frames: a sheen
 * angle that turns steadily and a ripple that a beat starts. The step updates both, and the const
 * fill then mixes them with the settings and the music's drive into numbered slots.
 */
#include "BlackPearl.h"

#include "Visual/Scenes/BuiltIn/Luxe/BlackPearl.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define BLACK_PEARL_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (size, 1.0f, 0.5f, 1.6f, "size of the drop") \
    row (morph, 1.0f, 0.0f, 1.6f, "how much the drop's shape wobbles and stretches") \
    row (droplets, 3.0f, 0.0f, 4.0f, "how many small droplets orbit the drop") \
    row (iridescence, 1.0f, 0.0f, 2.0f, "strength of the rainbow film on the skin") \
    row (chrome, 1.0f, 0.0f, 1.5f, "strength of the mirror reflections") \
    row (rim, 1.0f, 0.0f, 2.0f, "thin soft glow around the silhouette")
// clang-format on
TAVELIN_SCENE_PARAMETERS (BlackPearlParameters, BLACK_PEARL_PARAMETERS);

constexpr float twoPi = 6.2831855f;

class BlackPearl final : public lux::LuxScene<10, BlackPearlParameters>
{
public:
    BlackPearl() : LuxScene ("lx_black_pearl", glsl::BlackPearl_glsl) {}

private:
    // The sheen follows clockStep while the ripple fades by dt, so the two may run at different
    // paces. newBeat stands left of the && so that it is asked on each step, even while a ripple
    // runs.
    void advance (float dt, float clockStep) noexcept override
    {
        sheenAngle = std::fmod (sheenAngle + 0.06f * clockStep, twoPi);
        // A ripple fades from 1 to 0 in about 1.1 s. The clamp lands on exactly 0, which the
        // equality test below relies on; fading first also lets a new ripple show one frame at
        // full strength.
        ripple = std::fmax (0.0f, ripple - 0.9f * dt);
        // a beat while a ripple still runs is ignored
        if (newBeat (lastSinceBeat) && ripple == 0.0f)
            ripple = 1.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        // Bass swells the drop by up to a fifth at a drive of 1: size 1 with bass 0.5 gives 0.56 *
        // 1.1 = 0.616.
        v[0] = 0.56f * size * (1.0f + 0.2f * drive.bass);
        v[1] = morph;
        v[2] = (float) roundedCount (droplets);
        v[3] = iridescence;
        v[4] = chrome;
        v[5] = rim;
        v[6] = sheenAngle;
        v[7] = ripple;
        v[8] = 0.7f * beatPulse();
        v[9] = drive.drop;
        v[10] = 0.35f * drive.treble;
    }

    Rgb baseColour() const noexcept override { return { 0.8f, 0.78f, 0.95f }; }

    float sheenAngle = 0.6f;
    // 1 when a beat starts it, 0 when idle and ready for the next beat.
    float ripple = 0.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createBlackPearl()
{
    return std::unique_ptr<Scene> (new (std::nothrow) BlackPearl());
}

} // namespace vek::visual::v1::scenes
