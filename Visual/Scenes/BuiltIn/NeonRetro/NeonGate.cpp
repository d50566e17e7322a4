/*
 * Draws a glowing rectangular gate on a floor, with its reflection and a sign of 12 by 4 bars
 * above it. step eases the bass, treble and bands into the glow, shimmer and sign levels and
 * derives the fog clock and the beat age. That state leaves either through fillBlock, as 20 floats
 * for the fragment program, or through drawCpu, which advances it and then draws canvas shapes.
 * drawCpu works in scene units with y up and the frame centre at zero, and F turns them into
 * pixels.
 */
#include "NeonGate.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/NeonGate.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// A row holds the name, default, minimum, maximum and description; the class reads the values by
// these names as plain members.
#define NEON_GATE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (tubeWidth, 1.1f, 0.4f, 3.0f, "thickness of the neon tubes and the sign") \
    row (glowBase, 0.35f, 0.0f, 1.5f, "portal glow without bass") \
    row (bassGlow, 0.9f, 0.0f, 2.5f, "how much the bass makes the portal glow") \
    row (shimmer, 1.5f, 0.0f, 4.0f, "how much the highs make the fog shimmer") \
    row (fogSpeed, 1.0f, 0.0f, 4.0f, "speed of the drifting fog and floor ripples") \
    row (drop, 1.0f, 0.0f, 2.5f, "how far a drop surges the portal light through the fog") \
    row (eqFloor, 0.15f, 0.0f, 0.6f, "band level below which a sign column stays dark") \
    row (eqGain, 1.6f, 0.5f, 4.0f, "how quickly the sign columns fill with the bands") \
    row (eqFall, 0.18f, 0.03f, 1.0f, "how slowly the sign columns fall (seconds)")
TAVELIN_SCENE_PARAMETERS (NeonGateParameters, NEON_GATE_PARAMETERS);

// The gate's outer half height of 0.50 around gateCy reaches down to 0.08 - 0.50 = -0.42, which is
// floorY. If one of them changes alone, the gate parts from the floor and from its reflection.
constexpr float floorY = -0.42f, gateCx = 0.0f, gateCy = 0.08f, signY = 0.75f, cellW = 0.062f, rowH = 0.03f;

class NeonGate final : public FullScreenScene<NeonGateParameters, 20>
{
public:
    NeonGate() : FullScreenScene ("nr_neon_gate", glsl::NeonGate_frag, 3) {}

    void fillBlock (const FrameContext& frame) noexcept override
    {
        // Without rhythm data the last drop counts as long past; slot 6 then holds the cap of 100.
        const float dropAge = frame.rhythm != nullptr ? frame.rhythm->sinceDrop : 1000000.0f;
        block[0] = glow;
        block[1] = shimmerLevel;
        block[2] = beatAge;
        block[3] = drop * frame.dropPulse;
        block[4] = fogClock;
        block[5] = (0.55f + 0.45f * frame.userIntensity) * brightness;
        block[6] = std::min (100.0f, dropAge);
        // The lower bound sits inside the product, so tubeWidth and scaleDpi still act on small
        // frames. At scaleDpi 1 the default gives 1.65 at 1080 lines.
        block[7] = tubeWidth * frame.scaleDpi * std::max (0.7f, 1.5f * (float) frame.height / 1080.0f);
        // The twelve columns take slots 8 to 19 and so fill the block exactly; another column
        // needs a larger block.
        std::copy (columns.begin(), columns.end(), block.begin() + 8);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        // The drawing below reads glow, beatAge, fogClock and columns, which step writes, so
        // advancing has to come first.
        advance (frame);
        const float w = area.width, h = area.height;
        const float k = 1.0f + 0.85f * tallness (area);
        // Apart from the enlargement k for tall areas, F is half the shorter side in pixels. The
        // test of h avoids a division by zero.
        const float F = k * (h > 0.0f && w / h < 1.0f ? w / h : 1.0f) * h / 2.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float floorRow = cy - floorY * F;
        const float B = (0.55f + 0.45f * frame.userIntensity) * brightness;
        const float Z = drop * frame.dropPulse;
        const Rgb cyan = paletteColour (frame, 2), magenta = paletteColour (frame, 3), amber = paletteColour (frame, 4);

        // The halo is built from concentric discs. The smallest is the strongest and the centre
        // lies under all 14, so the light fades outward in steps; at a full drop, Z = 1, the
        // innermost opacity rises from 0.017 to 0.038 before B.
        for (int i = 0; i < 14; ++i)
        {
            const float f = (float) i / 13.0f;
            canvas.circle (cx + gateCx * F, cy - gateCy * F, (0.35f + 0.6f * f) * F,
                           withAlpha (mix (cyan, magenta, f), (0.003f + 0.014f * (1.0f - f) * (1.0f + 1.5f * Z)) * B),
                           true, 0.0f, true);
        }

        const float g = 0.6f + 0.5f * glow;
        // The first term is a kick that dies away after the beat; the second keeps the reflection
        // swaying a little at all times.
        const float ripple = 0.02f * std::exp (-3.0f * beatAge) + 0.006f * std::sin (20.0f * fogClock);
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool mirrored = pass == 1;
            const float a = mirrored ? 0.35f : 1.0f;
            // The mirrored pass flips a point about floorRow, so a point on the floor stays at its
            // height and the reflection joins the gate there. Only end points are shifted by the
            // ripple, so the tubes tilt but stay straight.
            auto point = [&] (float sx, float sy, float* out) {
                float px = cx + sx * F, py = cy - sy * F;
                if (mirrored)
                {
                    py = 2.0f * floorRow - py;
                    px += std::sin (30.0f * sy) * ripple * F;
                }
                out[0] = px;
                out[1] = py;
            };
            const float halves[2][2] = { { 0.34f, 0.50f }, { 0.305f, 0.465f } };
            for (int t = 0; t < 2; ++t)
            {
                const float hx = halves[t][0], hy = halves[t][1];
                // The first corner is repeated as the fifth to close the outline.
                const float corners[5][2] = { { -hx, -hy }, { -hx, hy }, { hx, hy }, { hx, -hy }, { -hx, -hy } };
                for (int c = 0; c < 5; ++c)
                    point (gateCx + corners[c][0], gateCy + corners[c][1], &outline[(size_t) c * 2]);
                const Rgb colour = t == 0 ? cyan : magenta;
                canvas.glow (outline.data(), 5, mirrored ? 6.0f : 3.0f, withAlpha (colour, 0.35f * a * g * B));
                canvas.polyline (outline.data(), 5, 1.6f, withAlpha (mix (colour, amber, 0.25f), 0.9f * a * g * B),
                                 true);
            }
            for (int l = 0; l < 12; ++l)
                for (int m = 0; m < 4; ++m)
                {
                    float bar[4];
                    const float x0 = ((float) l - 5.5f) * cellW, y0 = signY + ((float) m - 1.5f) * rowH;
                    point (x0 - 0.01736f, y0, bar);
                    point (x0 + 0.01736f, y0, bar + 2);
                    // The rows light at levels above 0.125, 0.375, 0.625 and 0.875 from the bottom
                    // up, so a level of 0.5 lights two. Dark bars keep a faint 0.06.
                    const bool lit = columns[(size_t) l] > ((float) m + 0.5f) / 4.0f;
                    canvas.polyline (bar, 2, 1.6f,
                                     withAlpha (mix (amber, magenta, 0.2f * (float) m), (lit ? 1.0f : 0.06f) * a * B),
                                     true);
                }
        }

        // This rectangle spans 0.54 down to -0.38 and 0.3 to each side, just inside the inner tube
        // with its edges at 0.545, -0.385 and 0.305. It has to follow the halves when they change.
        canvas.fill ({ cx - 0.3f * F, cy - 0.54f * F, 0.6f * F, 0.92f * F },
                     withAlpha (mix (cyan, amber, 0.35f), (0.1f + 0.08f * glow + 0.25f * Z) * B), true);
        canvas.fill ({ area.x + w / 4.0f, floorRow - 0.5f, w / 2.0f, 1.0f },
                     withAlpha (mix (cyan, magenta, 0.5f), 0.12f * B), true);
    }

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        // Bass 0.5 with the defaults aims for 0.5 * 0.9 + 0.35 = 0.8; bass above 1.2 adds nothing
        // more.
        glow = easeToward (glow, std::min (1.2f, features.bass) * bassGlow + glowBase, 0.07f, dt);
        shimmerLevel = easeToward (shimmerLevel, std::min (1.0f, shimmer * features.treble), 0.12f, dt);
        // Wrapping keeps the clock small enough for a float to resolve the step of one frame.
        fogClock = wrapClock (fogClock + (0.6f + 0.4f * features.intensity) * dt * fogSpeed, 2000.0f);
        const RhythmState* rhythm = frame.rhythm;
        // Turns the beat phase into seconds: phase 0.5 at 120 bpm is 0.25. Without a tempo the
        // value 10 makes the beat ripple vanish, and the bpm test guards the division.
        beatAge = rhythm != nullptr && rhythm->bpm > 1.0f ? rhythm->beatPhase * 60.0f / rhythm->bpm : 10.0f;
        for (int i = 0; i < 12; ++i)
        {
            const float t = 7.0f * (float) i / 11.0f;
            // Twelve columns read eight bands by interpolation. Column 3 lies at 1.91, between
            // bands 1 and 2; column 11 lies at 7, where the cap of 6 keeps j + 1 in range and the
            // weight 1 yields band 7.
            const int j = std::min ((int) t, 6);
            const float band = features.bands[(size_t) j]
                               + (features.bands[(size_t) j + 1] - features.bands[(size_t) j]) * (t - (float) j);
            // With the defaults a band of 0.15 gives 0, 0.4 gives 0.4 and 0.775 or more fills the
            // column.
            const float v = std::clamp ((band - eqFloor) * eqGain, 0.0f, 1.0f);
            float& level = columns[(size_t) i];
            level = easeAttackRelease (level, v, 0.03f, eqFall, dt);
        }
    }

    std::array<float, 12> columns {};
    float glow = 0.5f;
    float shimmerLevel = 0.0f;
    float fogClock = 3.0f;
    float beatAge = 10.0f;
    // Scratch space for the five corners of one tube, overwritten for each tube in both passes.
    std::array<float, 10> outline {};
};
} // namespace

std::unique_ptr<Scene> createNeonGate()
{
    // The result is empty when memory runs out, so it must be tested before use.
    return std::unique_ptr<Scene> (new (std::nothrow) NeonGate());
}

} // namespace vek::visual::v1::scenes
