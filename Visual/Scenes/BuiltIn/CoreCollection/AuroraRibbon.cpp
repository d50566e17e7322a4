#include "AuroraRibbon.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/AuroraRibbon.glsl.h"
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
constexpr int cpuThreads = 24;
constexpr int cpuPoints = 128;

#define AURORA_PARAMETERS(row) \
    row (lines, 1.0f, 0.1f, 1.0f, "share of the quality's line count drawn (at least 24 lines)") \
    row (speed, 1.0f, 0.0f, 4.0f, "speed of the waves along the ribbon") \
    row (lineWidth, 0.62f, 0.2f, 2.0f, "width of each line in pixels") \
    row (brightness, 0.7f, 0.1f, 2.0f, "overall brightness") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass makes the ribbon breathe (amplitude)") \
    row (spread, 1.0f, 0.0f, 3.0f, "how much the stereo width spreads the bundle") \
    row (drop, 2.0f, 0.0f, 5.0f, "how far the lines burst apart on a drop") \
    row (buildUp, 1.0f, 0.0f, 2.0f, "how much a build-up tightens the ribbon") \
    row (centroid, 1.0f, 0.0f, 2.0f, "how much a bright sound turns the gradient toward gold") \
    row (trail, 0.25f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)")
TAVELIN_SCENE_PARAMETERS (AuroraParameters, AURORA_PARAMETERS);

class AuroraRibbon final : public RibbonScene<AuroraParameters>
{
public:
    AuroraRibbon() noexcept : RibbonScene ("aurora_ribbon", glsl::AuroraRibbon_glsl, true, 3) {}

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float wanted = (float) frame.lineCount * lines;
        const int n = std::clamp (std::isfinite (wanted) ? (int) wanted : 0, 24, 600);

        block.fill (0.0f);
        block[0] = (float) ribbonSegments;
        block[1] = (float) n;
        block[2] = frame.scaleDpi * lineWidth;
        block[3] = (0.45f * frame.userIntensity + 0.55f) * brightness / std::sqrt ((float) n);
        block[4] = speed * clock.phase;
        block[5] = ribbonDropFactor (drop, frame.dropPulse, clock.sinceDrop);
        block[6] = ribbonBuildUp (frame) * buildUp;
        block[7] = clock.bass * bass;
        block[8] = f.loudness;
        block[9] = f.centroid * centroid;
        block[10] = f.width * spread;
        block[28] = ribbonWarmFlag (frame.palette) ? 1.0f : 0.0f;
        if (n < 1)
            return;
        drawRibbonLines (device, ribbonCall (program, ribbonSegments, n, frame.paletteGradient, block), block);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.2f * frame.macros[2];
        hint.driftY = 0.0004f;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float build = ribbonBuildUp (frame);
        const float ph = speed * clock.phase;
        const float a = ribbonLandscapeAspect (area);

        const float dropFactor = ribbonDropFactor (drop, frame.dropPulse, clock.sinceDrop);
        const float bundle = dropFactor * (0.9f * f.width * spread + 1.9f) * (1.0f - 0.5f * build * buildUp);
        const float J = (0.7f * f.loudness + 0.3f) * (0.45f * frame.userIntensity + 0.55f) * (brightness / 0.7f);
        const float flatten = (1.0f - 0.25f * build * buildUp) * (0.14f * clock.bass * bass + 0.3f);

        for (int i = 0; i < cpuThreads; ++i)
        {
            const float s = ((float) i + 0.5f) / (float) cpuThreads;
            const float t = (s - 0.5f) * bundle;
            std::array<float, 4> runs {};
            for (int j = 0; j < cpuPoints; ++j)
            {
                const float u = (float) j / (float) (cpuPoints - 1);
                const float x = 2.12f * a * u - 1.06f * a;
                const float tw = 0.7f * std::cos (0.85f * x + 0.27f * ph + 0.4f) + 0.3f;
                const float th = tw * t;
                const float waves = std::sin (1.45f * x + ph + th) + 0.32f * std::sin (2.6f * x - 0.8f * ph + 1.7f * th + 0.6f)
                                    + 0.12f * std::sin (4.1f * x + 1.3f * ph + 2.3f * th + 2.1f);
                const float y = waves * (0.2f * std::sin (0.6f * x + 0.4f * ph) + 0.8f) * flatten
                                + 0.08f * std::sin (0.9f * x + 0.35f * ph + 1.3f) + 0.05f * std::sin (2.1f * x - 0.5f * ph);
                centre[(size_t) j * 2] = x;
                centre[(size_t) j * 2 + 1] = y;
                const float run = ribbonOnsetRunCpu (frame, u + 0.08f, 1.25f, 0.07f);
                auto& best = runs[(size_t) (j / 32)];
                best = std::max (best, run);
            }
            std::array<Rgb, 4> colours;
            std::array<float, 4> alphas {};
            for (int q = 0; q < 4; ++q)
            {
                colours[(size_t) q] = warmColour (frame.palette, ((float) q + 0.5f) * 0.25f * 1.05f - 0.18f * (s - 0.5f)
                                                                     + 0.45f * (f.centroid * centroid - 0.35f));
                alphas[(size_t) q] = (0.65f * std::sin (pi * s) + 0.35f) * J * 0.55f * (1.5f * runs[(size_t) q] + 1.0f);
            }
            drawRibbonLineCpu (canvas, area, centre.data(), cpuPoints, colours.data(), alphas.data(), 4,
                               1.1f * frame.scaleDpi, pixels.data(), i, true);
            if (i == 8 || i == 12 || i == 16)
                canvas.glow (pixels.data(), cpuPoints, 5.0f * frame.scaleDpi, withAlpha (colours[1], 0.12f * J));
        }
    }
};
} // namespace

std::unique_ptr<Scene> createAuroraRibbon()
{
    return std::make_unique<AuroraRibbon>();
}

} // namespace vek::visual::v1::scenes
