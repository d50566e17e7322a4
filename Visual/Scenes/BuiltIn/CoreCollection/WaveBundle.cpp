/*
 * Draws a bundle of lines that share one sum of sine waves and differ by a phase offset, which
 * fans them out in the middle. draw() packs the parameters and audio values into the block for the
 * ribbon shader and adds the haze lines to the line count; drawCpu() computes 24 lines point by
 * point. Both advance the shared clock first, since phase, bass and the time since a drop are read
 * from it.
 */
#include "WaveBundle.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/WaveBundle.glsl.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/RibbonLine.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;
// The CPU path has its own fixed line count and ignores density and the frame's line budget.
constexpr int cpuLines = 24;
constexpr int cpuPoints = 128;
constexpr int hazeLines = 6;

#define BUNDLE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)") \
    row (density, 1.0f, 0.25f, 2.0f, "how many gold lines (times the quality setting; 24..600)") \
    row (speed, 1.0f, 0.0f, 4.0f, "speed of the wave motion") \
    row (spread, 1.35f, 0.0f, 4.0f, "how far the bundle opens in the middle") \
    row (amp, 1.0f, 0.2f, 2.5f, "height of the waves") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass makes the bundle breathe") \
    row (stereo, 1.0f, 0.0f, 3.0f, "how much stereo width opens the bundle") \
    row (loudness, 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness") \
    row (onsetRun, 2.0f, 0.0f, 6.0f, "brightness of the impulses an onset sends outward") \
    row (haze, 1.3f, 0.0f, 4.0f, "brightness of the wide blue haze behind the lines") \
    row (dropBurst, 2.0f, 0.0f, 5.0f, "how far a drop bursts the lines apart") \
    row (buildUp, 1.0f, 0.0f, 1.0f, "how much a build-up tightens and flattens the bundle") \
    row (trails, 0.25f, 0.0f, 0.75f, "feedback decay per frame: length of the trails")
TAVELIN_SCENE_PARAMETERS (BundleParameters, BUNDLE_PARAMETERS);

class WaveBundle final : public RibbonScene<BundleParameters>
{
public:
    WaveBundle() noexcept : RibbonScene ("wave_bundle", glsl::WaveBundle_glsl, true, 3) {}

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float wanted = std::round ((float) frame.lineCount * density); // half away from zero
        // A line count of 150 at density 1 gives 150; a result that is not finite becomes 0 and
        // then the minimum of 24.
        const int n = std::clamp (std::isfinite (wanted) ? (int) std::min (wanted, 1.0e6f) : 0, 24, 600);

        // Slots not set below are zero instead of keeping values from the frame before.
        block.fill (0.0f);
        block[0] = (float) ribbonSegments;
        // The total includes the haze lines, while block[11] holds the gold lines alone.
        block[1] = (float) (n + hazeLines);
        block[2] = frame.scaleDpi * lineWidth;
        // the haze lines do not count for the gain
        block[3] = (0.45f * frame.userIntensity + 0.55f) * 0.75f * brightness / std::sqrt ((float) n);
        block[4] = speed * clock.phase;
        block[5] = ribbonDropFactor (dropBurst, frame.dropPulse, clock.sinceDrop);
        block[6] = ribbonBuildUp (frame) * buildUp;
        block[7] = clock.bass * bass;
        block[8] = f.loudness * loudness;
        block[9] = f.centroid;
        block[10] = f.width * stereo;
        block[11] = (float) n;
        block[12] = spread;
        block[13] = amp;
        block[14] = onsetRun;
        block[15] = haze;
        block[28] = ribbonWarmFlag (frame.palette) ? 1.0f : 0.0f;
        drawRibbonLines (device, ribbonCall (program, ribbonSegments, n + hazeLines, frame.paletteGradient, block),
                         block);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        // The largest trails of 0.75 and a macro of 1 give 0.95, still below 1.
        hint.decay = trails + 0.2f * frame.macros[2];
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float build = ribbonBuildUp (frame);
        const float a = ribbonLandscapeAspect (area);
        const float c = speed * clock.phase;

        const float dropFactor = ribbonDropFactor (dropBurst, frame.dropPulse, clock.sinceDrop);
        // open scales the phase offset between the lines; at 0 they would all coincide. A full
        // build-up halves it and takes 35 % off the wave height in C.
        const float open = dropFactor * (0.6f * f.width * stereo + spread) * (1.0f - 0.5f * build * buildUp);
        const float C = (0.45f * clock.bass * bass + 0.85f) * (1.0f - 0.35f * build * buildUp) * amp;
        const float m = (0.7f * f.loudness * loudness + 0.3f) * brightness * (0.45f * frame.userIntensity + 0.55f);

        for (int i = 0; i < cpuLines; ++i)
        {
            // Runs from about -0.479 to 0.479, symmetric about the middle of the bundle.
            const float g = ((float) i + 0.5f) / (float) cpuLines - 0.5f;
            std::array<float, 4> runs {};
            for (int j = 0; j < cpuPoints; ++j)
            {
                const float L = (float) j / (float) (cpuPoints - 1);
                const float x = 2.0f * a * L - a;
                // Zero at both ends, which pinches the bundle. The max matters at L = 1: the
                // rounded pi makes the sine slightly negative there, and pow of a negative base
                // with exponent 1.15 is NaN.
                const float env = std::pow (std::max (std::sin (pi * L), 0.0f), 1.15f);
                const float y = env * C
                                * (0.3f * std::sin (2.1f * x + c + 2.2f * g * open)
                                   + 0.14f * std::sin (3.6f * x - 1.3f * c + 0.7f + 3.0f * g * open)
                                   + 0.065f * std::sin (6.0f * x + 1.9f * c + 1.9f + 4.1f * g * open)
                                   + 0.03f * std::sin (9.2f * x - 2.6f * c + 0.3f + 5.3f * g * open));
                centre[(size_t) j * 2] = x;
                centre[(size_t) j * 2 + 1] = y;
                // The distance from the middle is 0 at the centre and 1 at both ends, so an
                // impulse travels to both sides alike.
                const float run = ribbonOnsetRunCpu (frame, std::abs (L - 0.5f) * 2.0f, 1.6f, 0.1f);
                // Each line is coloured in four quarters of 32 points, and each quarter keeps its
                // strongest impulse. The index fits the four entries only while cpuPoints is at
                // most 128.
                auto& best = runs[(size_t) (j / 32)];
                best = std::max (best, run);
            }
            std::array<Rgb, 4> colours;
            std::array<float, 4> alphas {};
            for (int q = 0; q < 4; ++q)
            {
                const float blue = i % 7 == 3 ? 0.75f : 0.0f;
                colours[(size_t) q] = warmColour (frame.palette, 0.88f - 0.3f * runs[(size_t) q] - blue + 0.3f * (f.centroid - 0.4f));
                // The sine dims the outer quarters: the weight is about 0.57 for the first and
                // last and 0.95 for the two in the middle.
                alphas[(size_t) q] = (0.7f * std::sin (((float) q + 0.5f) * 0.25f * pi) + 0.3f) * 0.45f * m
                                     * (runs[(size_t) q] * 0.75f * onsetRun + 1.0f);
            }
            drawRibbonLineCpu (canvas, area, centre.data(), cpuPoints, colours.data(), alphas.data(), 4,
                               1.1f * frame.scaleDpi, pixels.data(), i, true);
            // Three lines spread over the bundle get a glow. It reads the pixels buffer handed to
            // drawRibbonLineCpu, so it has to follow that call.
            if (i == 6 || i == 12 || i == 18)
                canvas.glow (pixels.data(), cpuPoints, 5.0f * frame.scaleDpi, withAlpha (colours[1], 0.1f * m));
        }
    }
};
} // namespace

std::unique_ptr<Scene> createWaveBundle()
{
    return std::make_unique<WaveBundle>();
}

} // namespace vek::visual::v1::scenes
