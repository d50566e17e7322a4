/*
 * Schedules up to six strokes of light and hands their progress to a shader. advance first ages
 * the running strokes and frees the faded ones, so that the live count and the free slots are
 * current when it decides whether to call start. fillSceneValues packs the progress and seed of
 * the slots. It uses the same head function that decides when a stroke is freed, so both follow
 * one time scale.
 */
#include "LightCalligraphy.h"

#include "Visual/Scenes/BuiltIn/Luxe/LightCalligraphy.glsl.h"
#include "Visual/Scenes/BuiltIn/Luxe/LuxScene.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define LIGHT_CALLIGRAPHY_PARAMETERS(row) \
    TAVELIN_LUX_SHARED_PARAMETERS (row) \
    row (lines, 14.0f, 8.0f, 20.0f, "thin lines in each bundle") \
    row (thickness, 1.0f, 0.4f, 2.0f, "width of the bundle") \
    row (fine, 1.0f, 0.0f, 2.0f, "fine lines between the lines (they grow with the treble)") \
    row (linger, 1.0f, 0.3f, 3.0f, "how long a finished stroke stays before it fades") \
    row (strokes, 4.0f, 1.0f, 5.0f, "how many strokes live at a time") \
    row (glow, 1.0f, 0.0f, 2.0f, "soft light around the lines") \
    row (palette, 0.0f, 0.0f, 2.0f, "0: neon magenta, violet, cyan; 1: gold and amber; 2: ice white and blue")
// clang-format on
TAVELIN_SCENE_PARAMETERS (LightCalligraphyParameters, LIGHT_CALLIGRAPHY_PARAMETERS);

constexpr int slotCount = 6;
// Slots 0 to 4 hold normal strokes, as many as the strokes parameter allows at most; this one is
// reserved, so a drop never waits for a normal stroke to end.
constexpr int dropSlot = 5;
constexpr float freedAfter = 4.37f; // head at which a faded stroke's slot is free again

struct Stroke
{
    float clock = -1.0f; // drive-clock seconds since it started; -1 while the slot is free
    float seed = 1.0f;
    std::uint8_t kind = 0; // 0 normal, 1 drop
};

class LightCalligraphy final : public lux::LuxScene<11, LightCalligraphyParameters>
{
public:
    LightCalligraphy() : LuxScene ("lx_light_calligraphy", glsl::LightCalligraphy_glsl) {}

private:
    void advance (float dt, float clockStep) noexcept override
    {
        sinceStart += dt;
        int live = 0;
        for (int j = 0; j < slotCount; ++j)
        {
            Stroke& stroke = slots[(size_t) j];
            if (stroke.clock < 0.0f)
                continue;
            stroke.clock += clockStep;
            // At linger 1 a normal stroke is freed after 1.2 x 4.37, about 5.2 clock seconds; at
            // linger 3 after about 13.3.
            if (head (stroke) > freedAfter)
                stroke.clock = -1.0f;
            else if (j < dropSlot)
                ++live;
        }

        const int S = roundedCount (strokes);
        const bool beatCame = newBeat (lastSinceBeat);
        // Three ways to start: a beat more than 0.3 s after the last start, a refill after 0.5 s
        // while fewer than two live, or the timer after 1.6 s. Each needs a live count below S, so
        // with S at 1 the normal strokes come one by one.
        if ((beatCame && sinceStart > 0.3f && live < S) || (live < std::min (S, 2) && sinceStart > 0.5f)
            || (live < S && sinceStart > 1.6f))
            start (0);
        // The rise through 0.3 counts, not the level, so a drop that stays high starts one stroke.
        if (drive.drop > 0.3f && lastDrop <= 0.3f)
            start (1);
        lastDrop = drive.drop;
    }

    /** A stroke of a kind in its slot: the first free of 0 to 4, or slot 5 for the drop; none when all are taken. */
    void start (std::uint8_t kind) noexcept
    {
        int j = dropSlot;
        if (kind == 0)
        {
            j = 0;
            while (j < dropSlot && slots[(size_t) j].clock >= 0.0f)
                ++j;
            if (j == dropSlot)
                return;
        }
        else if (slots[(size_t) dropSlot].clock >= 0.0f)
        {
            return;
        }
        ++strokeCount;
        // Seeds run from 3 to below 100, so a seed is never 0 and its sign is free to carry the
        // kind. Stroke 14 gets 102.34 - 97 + 3 = 8.34.
        slots[(size_t) j] = { 0.0f, std::fmod ((float) strokeCount * 7.31f, 97.0f) + 3.0f, kind };
        sinceStart = 0.0f;
    }

    /** The stroke's normalised life: up to 1 while the pen writes, then slower by the linger factor. */
    float head (const Stroke& stroke) const noexcept
    {
        // With linger 2, a normal stroke at 2.4 clock seconds has t = 2 and head 1.5.
        const float t = stroke.clock / (stroke.kind == 1 ? 0.7f : 1.2f);
        return t <= 1.0f ? t : 1.0f + (t - 1.0f) / linger;
    }

    void fillSceneValues (std::array<float, 16>& v) const noexcept override
    {
        for (size_t j = 0; j < (size_t) slotCount; ++j)
        {
            const Stroke& stroke = slots[j];
            v[2 * j] = stroke.clock < 0.0f ? -1.0f : head (stroke);
            v[2 * j + 1] = stroke.kind == 1 ? -stroke.seed : stroke.seed;
        }
        v[12] = (float) roundedCount (lines);
        v[13] = thickness;
        v[14] = fine;
        // Two values share one float: palette 2 with glow 1.5 gives 21.5. The glow's limit of 2
        // keeps it out of the tens.
        v[15] = 10.0f * (float) roundedCount (palette) + glow;
    }

    Rgb baseColour() const noexcept override { return { 0.85f, 0.25f, 0.95f }; }

    std::array<Stroke, slotCount> slots {};
    float sinceStart = 10.0f;
    float lastSinceBeat = 10.0f;
    float lastDrop = 0.0f;
    std::int32_t strokeCount = 0;
};
} // namespace

std::unique_ptr<Scene> createLightCalligraphy()
{
    return std::unique_ptr<Scene> (new (std::nothrow) LightCalligraphy());
}

} // namespace vek::visual::v1::scenes
