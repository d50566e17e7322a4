/*
 * Turns the music drive into a rotation, a spin and a beat flash for a pattern that a shader
 * draws. For a new step LuxScene calls advance, which moves this state; its fillBlock calls
 * fillSceneValues, which copies the state and the user's parameters into the shader's sixteen
 * values. The slot order there must match what the shader text reads.
 */
#include "KaleidoGlass.h"

#include "Visual/Scenes/BuiltIn/Luxe/KaleidoGlass.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define KALEIDO_GLASS_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (folds, 8.0f, 3.0f, 16.0f, "number of mirror sectors of the kaleidoscope") \
    row (panels, 1.0f, 0.5f, 2.0f, "number of glass panels (higher: smaller panels)") \
    row (curve, 1.0f, 0.0f, 2.0f, "how much the panels bend and drift") \
    row (leading, 1.0f, 0.4f, 2.5f, "thickness and glow of the golden leading lines") \
    row (glass, 1.0f, 0.2f, 2.0f, "brightness of the coloured glass") \
    row (sparkle, 1.0f, 0.0f, 2.0f, "treble light in the small panels")
// clang-format on
TAVELIN_SCENE_PARAMETERS (KaleidoGlassParameters, KALEIDO_GLASS_PARAMETERS);

// 100 whole turns, so the wrap leaves the direction unchanged and keeps the float small enough to
// add fine steps.
constexpr float rotationPeriod = 628.31854f; // 200 pi

class KaleidoGlass final : public lux::LuxScene<10, KaleidoGlassParameters>
{
public:
    KaleidoGlass() : LuxScene ("lx_kaleido_glass", glsl::KaleidoGlass_glsl) {}

private:
    void advance (float dt, float clockStep) noexcept override
    {
        // a drop spins the kaleidoscope up towards 0.8 rad/s; the spin then loses 15 % a second
        const float s = spin;
        rotation = std::fmod (rotation + s * dt + 0.012f * clockStep, rotationPeriod);
        // The push shrinks to nothing at 0.8 rad/s, and fmin keeps it from turning negative above
        // that. From rest, with drop 1 and dt 0.1, the result is 0.22 x 0.985, about 0.217.
        const float next = (s + (1.0f - std::fmin (1.0f, s / 0.8f)) * 2.2f * drive.drop * dt) * (1.0f - 0.15f * dt);
        spin = std::fmax (0.0f, next);
        hit = std::fmax (0.0f, hit - 0.9f * dt);
        // a beat while a hit still runs is ignored
        if (newBeat (lastSinceBeat) && hit == 0.0f)
            hit = 1.0f;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        v[0] = (float) roundedCount (folds);
        v[1] = panels * 5.6f;
        v[2] = curve;
        v[3] = leading;
        v[4] = glass;
        v[5] = sparkle;
        v[6] = rotation;
        v[7] = hit;
        v[8] = 0.7f * beatPulse();
        // Falls as the bass rises: bass 1 gives 1 / 1.2, about 0.83.
        v[9] = 1.0f / (1.0f + 0.2f * drive.bass);
    }

    Rgb baseColour() const noexcept override { return lux::goldRing; }

    float rotation = 0.0f;
    float spin = 0.0f;
    float hit = 0.0f;
    float lastSinceBeat = 10.0f;
};
} // namespace

std::unique_ptr<Scene> createKaleidoGlass()
{
    return std::unique_ptr<Scene> (new (std::nothrow) KaleidoGlass());
}

} // namespace vek::visual::v1::scenes
