/*
 * Draws the stereo waveform as three lines: left, right and their middle. Both drawing paths begin
 * with follow(), which smooths the samples over time and adapts a gain to their peak. The result
 * stays in smoothed and gain from frame to frame, so follow() must run once per frame, before
 * anything is drawn. The GPU path uploads the samples as a texture with one row per channel, while
 * the canvas path reads them directly.
 */
#include "ProgressWave.h"

#include "Visual/Contract/AnalysisFrame.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/ProgressWave.glsl.h"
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
// Samples per channel, and also the distance between the channels in smoothed. The 255 in
// drawCpu() is its last index and has to change with it.
constexpr int wavePoints = 256;
constexpr int cpuPoints = 128;

#define WAVE_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness of the line") \
    row (lineWidth, 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)") \
    row (height, 1.0f, 0.2f, 2.5f, "how tall the waveform swings") \
    row (stereo, 1.0f, 0.0f, 3.0f, "how far L and R part from the mid with stereo width") \
    row (loudness, 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness") \
    row (smooth, 0.05f, 0.01f, 0.5f, "time smoothing of the line (seconds): higher = calmer") \
    row (maxGain, 6.0f, 1.0f, 12.0f, "largest automatic gain for quiet audio")
TAVELIN_SCENE_PARAMETERS (WaveParameters, WAVE_PARAMETERS);

class ProgressWave final : public TableScene<WaveParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! createRibbonProgram (device, "progress_wave", assembleRibbonProgram (glsl::ProgressWave_glsl, true),
                                   { "uGrad", "uWave" }, 1, program, error))
            return false;
        // Starts the lines flat, and the new texture with them; the gain keeps its value.
        smoothed.fill (0.0f);
        device.createTexture (waveTexture, wavePoints, 2, render::TextureFormat::R16f, 1, 0, smoothed.data());
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, {}, { &waveTexture } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        follow (frame);
        // Row 0 is the left channel and row 1 the right, in the order smoothed stores them.
        device.updateTexture (waveTexture, 0, 0, wavePoints, 2, smoothed.data());

        const auto& f = ribbonFeatures (frame);
        block.fill (0.0f);
        block[0] = (float) ribbonSegments;
        block[1] = 3.0f;
        block[2] = frame.scaleDpi * lineWidth;
        block[3] = brightness * (0.6f + 0.4f * frame.userIntensity);
        block[4] = f.loudness * loudness;
        block[5] = f.width * stereo;
        block[6] = gain * height;
        block[28] = ribbonWarmFlag (frame.palette) ? 1.0f : 0.0f;

        auto call = ribbonCall (program, ribbonSegments, 3, frame.paletteGradient, block);
        // Unit 1 belongs to uWave, the second name passed to createRibbonProgram(); the gradient
        // has unit 0.
        call.textures[1] = waveTexture;
        device.draw (call);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        follow (frame);
        const auto& f = ribbonFeatures (frame);
        const float a = area.width / std::max (1.0f, area.height);
        // Long side over short side, so an aspect of 0.5 becomes 2.
        const float asp = a < 1.0f && a > 0.0f ? 1.0f / a : a;
        const float C = (f.loudness * 0.55f * loudness + 0.45f) * brightness * (0.6f + 0.4f * frame.userIntensity);
        const float gh = gain * height;
        const float* left = smoothed.data();
        const float* right = smoothed.data() + wavePoints;

        Rgb middleColour;
        float middleAlpha = 0.0f;
        // right, left, then the middle line on top
        for (const int line : { 2, 1, 0 })
        {
            // Left moves up and right down, while the middle stays put. At width 0 the offset is
            // still 0.03, and at width 1 with stereo 1 it is 0.15, of which half is applied below.
            const float d = line == 0 ? 0.0f : (f.width * 0.12f * stereo + 0.03f) * (line == 1 ? 1.0f : -1.0f);
            float e = 0.0f;
            for (int k = 0; k < cpuPoints; ++k)
            {
                const float u = (float) k / (float) (cpuPoints - 1);
                const auto s = (size_t) std::min (255, (int) (255.0f * u + 0.5f));
                const float w = line == 0 ? 0.5f * (left[s] + right[s]) : (line == 1 ? left[s] : right[s]);
                // Fades the swing and the offset over the first and last 6 %, so the three lines
                // meet at both ends.
                const float ramp = std::min (1.0f, (1.0f - u) / 0.06f) * std::min (1.0f, u / 0.06f);
                points[(size_t) k * 2] = (1.92f * u - 0.96f) * asp;
                points[(size_t) k * 2 + 1] = ramp * (0.55f * w * gh + 0.5f * d);
                // Largest swing of the line after gain; it shifts the middle line's colour from
                // 0.85 when silent to 0.675 at 1 or more.
                e = std::max (e, std::abs (w * gh));
            }
            const Rgb colour = warmColour (frame.palette, line == 0 ? std::clamp (0.85f - 0.175f * std::min (1.0f, e), 0.0f, 1.0f)
                                                                    : 0.15f);
            const float alpha = (line == 0 ? 0.9f : 0.3f) * C;
            drawRibbonLineCpu (canvas, area, points.data(), cpuPoints, &colour, &alpha, 1,
                               (line == 0 ? 1.4f : 1.0f) * frame.scaleDpi, pixels.data(), 0, true);
            if (line == 0)
            {
                middleColour = colour;
                middleAlpha = alpha;
            }
        }
        // The middle line is drawn last, so pixels still holds its points here. Another order
        // would put the glow on a side line.
        canvas.glow (pixels.data(), cpuPoints, 4.0f * frame.scaleDpi, withAlpha (middleColour, 0.15f * middleAlpha));
    }

private:
    /** Runs at every drawing call: the engine uses one of the two paths per frame. */
    void follow (const FrameContext& frame) noexcept
    {
        const float dt = sceneStep (frame.dt);
        // Ties the smoothing to time rather than to the frame count: a step of 0.016 s with smooth
        // 0.05 closes about 27 % of the gap.
        const float k = 1.0f - std::exp (-dt / smooth);
        const AnalysisFrame silent {};
        const auto& analysis = frame.analysis != nullptr ? *frame.analysis : silent;
        float peak = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& raw = channel == 0 ? analysis.waveLeft : analysis.waveRight;
            float* out = smoothed.data() + channel * wavePoints;
            for (int j = 0; j < wavePoints; ++j)
            {
                float sum = 0.0f;
                // Averages five neighbours. At the ends the edge sample is repeated, so j = 0 uses
                // samples 0, 0, 0, 1 and 2.
                for (int i = j - 2; i <= j + 2; ++i)
                    sum += raw[(size_t) std::clamp (i, 0, wavePoints - 1)];
                // A NaN let through here would stay in the running value for good, so a non-finite
                // sum counts as silence.
                const float avg = std::isfinite (sum) ? 0.2f * sum : 0.0f;
                out[j] += (avg - out[j]) * k;
                // One peak across both channels gives one gain, which preserves the balance
                // between left and right.
                peak = std::max (peak, std::abs (out[j]));
            }
        }
        // falls fast when the music gets louder, rises slowly in quiet passages
        const float target = 1.0f / std::max (0.12f, peak);
        const float tau = gain > target ? 0.15f : 1.5f;
        // A peak of 0.5 aims at a gain of 2. Peaks under 0.12 aim at about 8.3, which maxGain then
        // limits, to 6 by default.
        gain += (1.0f - std::exp (-dt / tau)) * (std::min (maxGain, target) - gain);
    }

    std::uint32_t program = 0;
    std::uint32_t waveTexture = 0;
    RibbonBlock block {};
    std::array<float, wavePoints * 2> smoothed {};
    float gain = 1.0f;
    std::array<float, 129 * 2> points {};
    std::array<float, 129 * 2> pixels {};
};
} // namespace

std::unique_ptr<Scene> createProgressWave()
{
    return std::make_unique<ProgressWave>();
}

} // namespace vek::visual::v1::scenes
