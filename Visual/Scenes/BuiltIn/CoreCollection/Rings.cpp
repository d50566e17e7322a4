/*
 * Draws a tunnel of rings cut into sixteen arcs that light up with eight audio bands, either
 * through a fragment shader or on a CPU canvas. For the shader, fillBlock() packs the parameters;
 * drawCpu() works out the same kind of picture itself from the frame's phase, bands and onset
 * ages. feedback() sets how the trails fade, zoom and turn. No state is carried from frame to
 * frame here, as the only member is scratch space.
 */
#include "Rings.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Rings.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;

#define RINGS_PARAMETERS(row) \
    row (flySpeed, 1.2f, 0.0f, 4.0f, "speed of the flight through the rings") \
    row (turn, 0.03f, -0.3f, 0.3f, "how fast the whole tunnel turns") \
    row (bandGain, 1.3f, 0.0f, 3.0f, "how strongly the bands light their ring segments") \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (onsetRing, 0.9f, 0.0f, 2.5f, "brightness of the ring every onset sends outward") \
    row (centreGlow, 1.0f, 0.0f, 3.0f, "brightness of the glow in the centre (swells with level, bass and beat)") \
    row (trails, 0.5f, 0.0f, 0.65f, "feedback decay per frame: length of the trails") \
    row (zoom, 1.012f, 0.98f, 1.05f, "feedback zoom per frame: the trails rush toward the viewer") \
    row (bassZoom, 0.015f, 0.0f, 0.05f, "how much the bass pushes the feedback zoom") \
    row (spin, 0.004f, -0.03f, 0.03f, "feedback rotation with the stereo width")
TAVELIN_SCENE_PARAMETERS (RingsParameters, RINGS_PARAMETERS);

// a ring at rest stands at 0.3 / (i + 0.5) - 0.03, which for ring 7 is 0.01 exactly; rounding must not let it in
constexpr float smallestRing = 0.01f + 1e-6f;

class Rings final : public FullScreenScene<RingsParameters, 8>
{
public:
    Rings() : FullScreenScene ("rings", glsl::Rings_frag, 1) {}

    void fillBlock (const FrameContext&) noexcept override
    {
        // The values are told apart by position alone, so this order has to agree with the shader;
        // the two zeros fill the block up to its eight floats.
        block = { flySpeed, brightness, onsetRing, centreGlow, turn, bandGain, 0.0f, 0.0f };
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        FeedbackHint hint;
        // trails ends at 0.65 in the table, so a macro of 1 gives at most 0.95 and the trails
        // still fade.
        hint.decay = trails + 0.3f * frame.macros[2];
        hint.zoom = zoom + f.bass * bassZoom + 0.012f * frame.macros[1];
        hint.rotate = (f.width - 0.3f) * spin;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        const float w = area.width, h = area.height;
        // Narrow frames shrink the picture by half of what the width lacks: w / h = 0.5 gives e =
        // 0.75.
        const float e = h > 0.0f && w < h ? 1.0f + (w / h - 1.0f) * 0.5f : 1.0f;
        const float H = h * e;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float a = std::clamp ((0.8f * frame.userIntensity + 0.4f) * (f.level + 0.3f) * brightness, 0.0f, 1.0f);
        const float u = std::fmod (frame.phase * flySpeed, 1.0f);
        const Rgb deep = paletteColour (frame, 1), primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4);

        for (int i = 0; i < 20; ++i)
        {
            // As u runs from 0 to 1, ring i shrinks to where ring i + 1 started (ring 0 goes from
            // 0.57 to 0.17), so the wrap of u shows no jump. For such u, rings from 7 on fall
            // under the cutoff.
            const float v = 0.3f / ((float) i + 0.5f + u) - 0.03f;
            if (v <= smallestRing)
                continue;
            const float near = std::clamp (v / 0.35f, 0.0f, 1.0f);
            const float radius = v * H;
            for (int j = 0; j < 16; ++j)
            {
                const float band = f.bands[(std::size_t) (j % 8)];
                for (int k = 0; k < 7; ++k)
                {
                    // Seven points span 0.3327 of the 0.3927 radians in a sixteenth turn; starting
                    // at 0.03 leaves a gap of 0.06 between neighbours.
                    const float angle = 2.0f * pi * (float) j / 16.0f + 0.03f + (float) k * 0.055449847f;
                    arc[(std::size_t) k * 2] = cx + radius * std::cos (angle);
                    arc[(std::size_t) k * 2 + 1] = cy - radius * std::sin (angle);
                }
                const Rgb c = mix (primary, highlight, std::clamp (1.2f * band, 0.0f, 1.0f));
                const float alpha = 0.7f * std::clamp ((bandGain * band + 0.15f) * a * near, 0.0f, 1.0f);
                canvas.polyline (arc.data(), 7, 2.0f, withAlpha (c, alpha), true);
            }
        }

        for (const float age : frame.onsetAges)
        {
            // With the default onsetRing the circle is dropped at an age of about 1.56, when A
            // falls below 0.02.
            const float A = std::exp (-2.5f * age) * onsetRing / 0.9f;
            if (A >= 0.02f)
                canvas.circle (cx, cy, (0.6f + 0.9f * frame.macros[1]) * age * H,
                               withAlpha (highlight, std::min (A, 1.0f)), false, 2.5f, true);
        }

        const float glowAlpha = std::clamp ((frame.beatPulse + 1.0f) * 0.04f * a * centreGlow, 0.0f, 1.0f);
        // The filled discs overlap, with radii from 0.04 to 0.24 of H, so the centre gets five
        // layers and the rim one.
        for (int j = 0; j < 5; ++j)
            canvas.circle (cx, cy, (0.04f + 0.05f * (float) j) * H, withAlpha (deep, glowAlpha), true, 0.0f, true);
    }

private:
    std::array<float, 7 * 2> arc {};
};
} // namespace

std::unique_ptr<Scene> createRings()
{
    return std::make_unique<Rings>();
}

} // namespace vek::visual::v1::scenes
