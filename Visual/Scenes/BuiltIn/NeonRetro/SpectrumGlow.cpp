/*
 * Turns the 32 spectrum bins into 112 smoothed bars with falling peak dots and two slower trails.
 * step moves all of these on once per frame, always working out a bar before the trails and the
 * peak that follow it. fillBlock packs the four arrays and a few gains for the program, while
 * picture draws bars, caps, dots and an envelope line on a CpuCanvas and leaves out the trails and
 * the glow.
 */
#include "SpectrumGlow.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/PatternScene.h"
#include "Visual/Scenes/BuiltIn/NeonRetro/SpectrumGlow.frag.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace vek::visual::v1::scenes
{
namespace
{
// clang-format off
#define SPECTRUM_GLOW_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 1.0f, 0.4f, 3.0f, "width of the envelope, caps and scale lines") \
    row (glow, 1.0f, 0.0f, 3.0f, "glow above the bars and around the envelope") \
    row (sectionGlow, 0.5f, 0.0f, 2.0f, "how much an intense section lifts the glow") \
    row (dropGlow, 1.2f, 0.0f, 3.0f, "how much a drop lifts the glow") \
    row (dropLift, 0.15f, 0.0f, 1.0f, "how much a drop lifts the whole picture") \
    row (peakBase, 0.65f, 0.0f, 1.5f, "brightness of the peak dots") \
    row (onsetPeak, 0.7f, 0.0f, 2.0f, "how much an onset brightens the peak dots") \
    row (attack, 0.025f, 0.005f, 0.3f, "rise time of the bars (s): smaller is snappier") \
    row (release, 0.11f, 0.01f, 1.0f, "fall time of the bars (s)") \
    row (peakHold, 0.4f, 0.0f, 2.0f, "how long a peak dot holds before it falls (s)") \
    row (peakFall, 0.9f, 0.1f, 5.0f, "how fast a peak dot falls (acceleration)") \
    row (trebleTilt, 0.3f, 0.0f, 1.0f, "lift of the treble bars against the bass")
// clang-format on
TAVELIN_SCENE_PARAMETERS (SpectrumGlowParameters, SPECTRUM_GLOW_PARAMETERS);

constexpr std::size_t barCount = 112;
// fillBlock packs four bars to a member, so barCount has to stay a multiple of 4.
constexpr std::size_t barMembers = barCount / 4;

/** Bar i's place among the 32 bins, Catmull-Rom through the four bins round it, tilted towards the treble and
    limited to 0..1. */
float barTarget (const std::array<float, 32>& bins, std::size_t i, float tilt) noexcept
{
    // Uses the middle of the bar, so bar 56 lies at 15.64: bin 15 and 0.64 of the way to bin 16.
    const float w = ((float) i + 0.5f) / (float) barCount * 31.0f;
    const int B = std::min ((int) w, 30);
    const float t = w - (float) B;
    // At both ends the outermost bin stands in for the missing neighbour.
    const auto bin = [&] (int k) { return bins[(std::size_t) std::clamp (k, 0, 31)]; };
    const float p0 = bin (B - 1), p1 = bin (B), p2 = bin (B + 1), p3 = bin (B + 2);
    // The curve passes through the bins themselves: t = 0 gives p1 and t = 1 gives p2. Between
    // them it can overshoot, which is one reason for the clamp below.
    const float v = p1 + t * (p2 - p0) / 2.0f + t * t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) / 2.0f
                    + t * t * t * (3.0f * (p1 - p2) + p3 - p0) / 2.0f;
    // With the default tilt of 0.3 the factor runs from 0.74 at bar 0 to 1.04 at bar 111, the last
    // one.
    return std::clamp (v * (0.74f + tilt * (float) i / 111.0f), 0.0f, 1.0f);
}

/** The colour along the span, t 0..1: deep to primary to highlight. */
Rgb spanColour (const FrameContext& frame, float t) noexcept
{
    // The darkest entry is lifted and tinted with a little of the secondary colour to make the
    // left end of the span.
    const Rgb deep = paletteColour (frame, 1) * 4.0f, secondary = paletteColour (frame, 3) * 0.22f;
    const Rgb start { deep.r + secondary.r, deep.g + secondary.g, deep.b + secondary.b };
    const auto smooth = [] (float a, float b, float x) {
        const float k = std::clamp ((x - a) / (b - a), 0.0f, 1.0f);
        return k * k * (3.0f - 2.0f * k);
    };
    // Both halves reach palette colour 2 at t = 0.5, and the smooth curve is flat there, so no
    // edge shows in the middle.
    if (t < 0.5f)
        return mix (start, paletteColour (frame, 2), smooth (0.0f, 0.5f, t));
    return mix (paletteColour (frame, 2), paletteColour (frame, 4), smooth (0.5f, 1.0f, t));
}

// 452 floats are 113 members of four: 28 each for bars, peaks and the two trails, and one for the
// gains.
class SpectrumGlow final : public PatternScene<SpectrumGlowParameters, 452>
{
public:
    SpectrumGlow() : PatternScene ("nr_spectrum_glow", glsl::SpectrumGlow_frag, 1) {}

private:
    void step (const FrameContext& frame) noexcept override
    {
        const float dt = sceneStep (frame.dt);
        const SmoothedFeatures& features = featuresOf (frame);
        for (std::size_t i = 0; i < barCount; ++i)
        {
            bar[i] = easeAttackRelease (bar[i], barTarget (features.spectrum, i, trebleTilt), attack, release, dt);
            // The trails ease towards the bar just updated, the second more slowly, so they lag
            // behind it by different amounts.
            trail1[i] = easeToward (trail1[i], bar[i], 0.22f, dt);
            trail2[i] = easeToward (trail2[i], bar[i], 0.55f, dt);
            // A peak is never below its bar. A bar that reaches it carries it along, refills the
            // hold time and stops any fall.
            if (peak[i] <= bar[i])
            {
                peak[i] = bar[i];
                peakHoldLeft[i] = peakHold;
                peakSpeed[i] = 0.0f;
            }
            else if (peakHoldLeft[i] > 0.0f)
                peakHoldLeft[i] -= dt;
            else
            {
                // The fall speeds up from rest: with peakFall 0.9 the dot has dropped about 0.11
                // after half a second. The max below lets it land on the bar rather than pass
                // through it.
                peakSpeed[i] += dt * peakFall;
                peak[i] = std::max (bar[i], peak[i] - peakSpeed[i] * dt);
            }
        }
        onsetLevel = easeToward (onsetLevel, features.onsetPulse, 0.06f, dt);
        dropLevel = easeAttackRelease (dropLevel, std::clamp (frame.dropPulse, 0.0f, 1.0f), 0.3f, 0.7f, dt);
        // Smoothstep of the drop level: slow at both ends, so 0.2 becomes 0.104 while 0.5 stays
        // 0.5.
        dropEase = dropLevel * dropLevel * (3.0f - 2.0f * dropLevel);
    }

    void fillBlock (const FrameContext& frame) noexcept override
    {
        for (std::size_t m = 0; m < barMembers; ++m)
        {
            // Member m holds bars 4m to 4m + 3, and the same index plus 28, 56 or 84 holds their
            // peaks and trails.
            const std::size_t i = 4 * m;
            setMember (m, bar[i], bar[i + 1], bar[i + 2], bar[i + 3]);
            setMember (barMembers + m, peak[i], peak[i + 1], peak[i + 2], peak[i + 3]);
            setMember (2 * barMembers + m, trail1[i], trail1[i + 1], trail1[i + 2], trail1[i + 3]);
            setMember (3 * barMembers + m, trail2[i], trail2[i + 1], trail2[i + 2], trail2[i + 3]);
        }
        const float section = std::clamp (featuresOf (frame).intensity, 0.0f, 1.0f);
        // The line width scales with the frame height, 0.9 at 1080 and a dpi scale of 1, and never
        // falls under 0.75. With the defaults, a full section and a full drop together raise the
        // glow to 1 + 0.5 + 1.2 = 2.7.
        setMember (4 * barMembers, std::max (0.75f, 0.9f * lineWidth * frame.scaleDpi * (float) frame.height / 1080.0f),
                   (1.0f + section * sectionGlow + dropGlow * dropEase) * glow, peakBase + onsetLevel * onsetPeak,
                   (1.0f + dropLift * dropEase) * outputGain (brightness, frame.userIntensity, 0.62f, 0.38f));
    }

    void picture (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const float w = area.width, h = area.height;
        if (w <= 0.0f || h <= 0.0f)
            return;
        const float c = outputGain (brightness, frame.userIntensity, 0.62f, 0.38f);
        const float l = std::max (1.0f, h / 540.0f * lineWidth);
        // 1 in landscape; in portrait it grows as the area gets narrower, 1.78 for 1080 by 1920,
        // and makes the bars taller to use the height.
        const float e = 1.0f / std::min (1.0f, w / h);
        const float y0 = w >= h ? -0.42f : (-0.42f - 0.08f * tallness (area)) * e;
        const float height = 1.18f * e;
        // Half the width of the view: 1.78 for 1920 by 1080 and 1 in portrait. The bars span 0.94
        // of it on each side.
        const float f = (w / std::max (1.0f, h)) / std::min (1.0f, w / h);
        const float bw = 1.88f * f / (float) barCount;
        const float left = -0.94f * f;

        // The scale line goes in first, so that the bars lie over it.
        const CanvasPoint a = toPixel (area, left, y0, 1.0f), b = toPixel (area, -left, y0, 1.0f);
        const float baseline[4] = { a.x, a.y, b.x, b.y };
        canvas.polyline (baseline, 2, l, withAlpha (paletteColour (frame, 1) * 3.0f, 0.3f * c), true);

        std::array<float, 2 * barCount> envelope {};
        for (std::size_t i = 0; i < barCount; ++i)
        {
            const Rgb colour = spanColour (frame, ((float) i + 0.5f) / (float) barCount);
            const float x = left + ((float) i + 0.5f) * bw;
            // 0.36 of the spacing on either side of the middle leaves a gap of 28 percent between
            // bars.
            const CanvasPoint foot = toPixel (area, x - 0.36f * bw, y0, 1.0f);
            const CanvasPoint top = toPixel (area, x + 0.36f * bw, y0 + bar[i] * height, 1.0f);
            // Pixel y runs downwards, so the foot has the larger value. A silent bar has no height
            // and skips its fills, but it still gets its dot and its envelope point.
            const float barHeight = foot.y - top.y;
            if (barHeight > 0.0f)
            {
                canvas.fill ({ foot.x, top.y, top.x - foot.x, barHeight }, withAlpha (colour, 0.45f * c), true);
                // The bright cap is two line widths high, or the whole bar if that is shorter, so
                // it never hangs below the foot.
                canvas.fill ({ foot.x, top.y, top.x - foot.x, std::min (barHeight, 2.0f * l) },
                             withAlpha (mix (colour, { 1.0f, 1.0f, 1.0f }, 0.3f), 0.8f * c), true);
            }
            const CanvasPoint dot = toPixel (area, x, y0 + peak[i] * height, 1.0f);
            // Raised by two line widths so that the dot sits clear of the bar top when peak and
            // bar are equal.
            canvas.circle (dot.x, dot.y - 2.0f * l, 1.2f * l,
                           withAlpha (mix (colour, { 1.0f, 1.0f, 1.0f }, 0.45f), (0.6f + 0.4f * onsetLevel) * c), true,
                           0.0f, true);
            const CanvasPoint crest = toPixel (area, x, y0 + bar[i] * height, 1.0f);
            envelope[2 * i] = crest.x;
            envelope[2 * i + 1] = crest.y;
        }
        // The count is in points, not floats: 112 points from 224 values.
        canvas.polyline (envelope.data(), (int) barCount, l,
                         withAlpha (mix (paletteColour (frame, 2), { 1.0f, 1.0f, 1.0f }, 0.25f), 0.6f * c), true);
    }

    // All are indexed by bar. Heights lie in 0..1, peakHoldLeft is in seconds and peakSpeed in
    // heights per second.
    std::array<float, barCount> bar {}, peak {}, trail1 {}, trail2 {}, peakHoldLeft {}, peakSpeed {};
    float onsetLevel = 0.0f;
    float dropLevel = 0.0f;
    float dropEase = 0.0f;
};
} // namespace

std::unique_ptr<Scene> createSpectrumGlow()
{
    // A failed allocation leaves the returned pointer empty.
    return std::unique_ptr<Scene> (new (std::nothrow) SpectrumGlow());
}

} // namespace vek::visual::v1::scenes
