/*
 * Draws six waving lines along the longer side of the frame, through a fragment shader or as
 * polylines with a glow on a CPU canvas. fillBlock() hands the parameters to the shader; drawCpu()
 * builds each line from an envelope, a main wave tuned by pitch, a treble ripple and a fixed place
 * in the stack. feedback() lets the trails drift along the same long side. Motion comes from the
 * frame's phase alone, so nothing is remembered between frames.
 */
#include "Waves.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Waves.frag.h"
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

#define WAVES_PARAMETERS(row) \
    row (ripple, 0.35f, 0.0f, 1.5f, "fine ripple on the lines from the treble") \
    row (spread, 0.22f, 0.0f, 0.6f, "vertical distance between the six lines") \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (thick, 0.0016f, 0.0005f, 0.006f, "line thickness") \
    row (onsetThick, 0.0025f, 0.0f, 0.01f, "how much an onset thickens the lines") \
    row (glow, 0.35f, 0.0f, 1.5f, "soft glow around the lines") \
    row (beatGlow, 0.15f, 0.0f, 1.0f, "how much the beat swells the lines") \
    row (stereo, 0.35f, 0.0f, 1.0f, "how much stereo width spreads the lines apart") \
    row (speed, 1.0f, 0.0f, 4.0f, "speed of the line motion") \
    row (trails, 0.55f, 0.0f, 0.6f, "feedback decay per frame: length of the trails") \
    row (drift, 0.0015f, -0.006f, 0.006f, "sideways drift of the trails per frame")
TAVELIN_SCENE_PARAMETERS (WavesParameters, WAVES_PARAMETERS);

class Waves final : public FullScreenScene<WavesParameters, 12>
{
public:
    Waves() : FullScreenScene ("waves", glsl::Waves_frag, 1) {}

    void fillBlock (const FrameContext&) noexcept override
    {
        // The position in the list is all that names a value, so the order has to agree with the
        // shader; the zeros hold slots that no parameter fills.
        block = { 0.0f, ripple, spread, brightness, thick, onsetThick, glow, beatGlow, stereo, speed, 0.0f, 0.0f };
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        // The upper limit of 0.6 for trails leaves room for the macro: 0.6 + 0.38 = 0.98, so the
        // trails still fade.
        hint.decay = trails + 0.38f * frame.macros[2];
        const float d = drift + 0.003f * frame.macros[1];
        // The same test as the choice of line direction in drawCpu(), where b >= 1 means
        // landscape.
        if (frame.width >= frame.height)
            hint.driftX = d;
        else
            hint.driftY = -d;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        const float x = area.x, y = area.y, w = area.width, h = area.height;
        const float b = w / std::max (h, 1.0f);
        // The lower bound of 0.05 avoids a division by zero in a frame without width.
        const float fit = 1.0f / std::max (0.05f, b);
        const float a = std::clamp (0.9f * f.level + 0.2f, 0.1f, 1.0f);
        const float t = frame.phase * speed;
        // An unclear pitch is pulled toward 0.3: clarity 0 gives a frequency of 4.1 whatever the
        // pitch, while clarity 1 with pitch 0.8 gives 7.6.
        const float freq = 2.0f + 7.0f * (0.3f + (f.pitch - 0.3f) * f.pitchClarity);
        // Without rhythm data the bar phase is 0, which holds breathe at 0.5.
        const float barPhase = frame.rhythm != nullptr ? frame.rhythm->barPhase : 0.0f;
        const float breathe = 0.5f + 0.5f * std::sin (2.0f * pi * barPhase);
        // Dividing by the default of onsetThick turns it into a factor, so the default widens the
        // glow from 5 to 10 at a full onset pulse.
        const float glowWidth = 5.0f + 5.0f * f.onsetPulse * onsetThick / 0.0025f;
        const float lineWidth = 1.6f + 1.5f * frame.macros[3];
        const Rgb primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4);

        for (int i = 0; i < 6; ++i)
        {
            const float fi = (float) i / 5.0f;
            // The lines follow bands 1 to 6; band 0 has no line.
            const float amp = 0.03f + 0.22f * f.bands[(std::size_t) i + 1] * (0.6f + 0.8f * frame.userIntensity);
            // Both ends are included, hence 121 points for 120 steps; points is sized for exactly
            // that.
            for (int j = 0; j <= 120; ++j)
            {
                const float s = (float) j / 120.0f - 0.5f;
                // p measures length in units of the shorter side, so waves keep their proportions:
                // aspect 2 and aspect 0.5 both run from -1 to 1.
                const float p = b >= 1.0f ? s * b : s * fit;
                const float env = 0.55f + 0.45f * std::sin (1.7f * p + 0.35f * t + 4.0f * fi + 0.6f * breathe);
                float offset = amp * env
                               * std::sin (p * freq * (1.0f + 0.15f * fi) * 3.14159f + t * (1.2f + 0.5f * fi) + 2.1f * fi);
                offset += ripple * amp * f.treble * std::sin (5.3f * freq * p - 2.7f * t + 7.0f * fi);
                // Stacks the lines about the centre: with the default spread and no stereo width
                // or level they lie between -0.11 and 0.11. A level of 1 draws them together to 60
                // %.
                offset += (fi - 0.5f) * (spread + stereo * f.width) * (1.0f - 0.4f * f.level);
                auto* point = &points[(std::size_t) j * 2];
                if (b >= 1.0f)
                {
                    point[0] = (p / b + 0.5f) * w + x;
                    point[1] = y + h / 2.0f - offset * h;
                }
                else
                {
                    // Offsets scale with the width here: at w = 500 and h = 1000, fit is 2 and an
                    // offset of 0.1 moves the point by 50 pixels.
                    point[0] = x + w / 2.0f + offset / fit * h;
                    point[1] = (s + 0.5f) * h + y;
                }
            }
            const Rgb c = mix (primary, highlight, std::clamp (0.7f * fi + 0.3f * f.onsetPulse, 0.0f, 1.0f));
            // The glow goes first so that the sharp line lies over it. Both have to be drawn
            // inside the loop, because the next line overwrites points.
            canvas.glow (points.data(), 121, glowWidth, withAlpha (c, std::clamp (0.3f * a * brightness, 0.0f, 1.0f)));
            canvas.polyline (points.data(), 121, lineWidth, withAlpha (c, std::clamp (0.9f * a * brightness, 0.0f, 1.0f)),
                             true);
        }
    }

private:
    std::array<float, 121 * 2> points {};
};

} // namespace

std::unique_ptr<Scene> createWaves()
{
    return std::make_unique<Waves>();
}

} // namespace vek::visual::v1::scenes
