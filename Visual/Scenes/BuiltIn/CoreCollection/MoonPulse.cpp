/*
 * Draws a crescent and a stack of waveform lines, either with two GPU programs in draw() or on a
 * canvas in drawCpu(). Each path first advances the same clock, whose smoothed bass and time since
 * the drop shape what follows, so the clock must move on before anything reads it. draw() needs
 * the programs that createGpu() builds. It also dims its output by the share that feedback()
 * reports as decay, while the canvas path leaves that dimming out. Both paths take their number of
 * lines from lineCount().
 */
#include "MoonPulse.h"

#include "Visual/Contract/AnalysisFrame.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/MoonPulseCrescent.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/MoonPulseLine.glsl.h"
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
// Must stay at 129 or less, because linePoints and linePixels hold 129 pairs.
constexpr int cpuPoints = 128;

// A row reads as name, starting value, lower limit, upper limit and description. The class uses
// the names directly as members, so renaming a row means changing its uses too.
#define MOON_PARAMETERS(row) \
    row (maxLines, 8.0f, 1.0f, 8.0f, "most pulse lines drawn (the quality decides up to this many)") \
    row (lineWidth, 0.65f, 0.2f, 2.0f, "width of the pulse lines in pixels") \
    row (brightness, 1.0f, 0.2f, 3.0f, "overall brightness of the moon and the lines") \
    row (rimBass, 1.0f, 0.0f, 3.0f, "how much the bass lights the rim of the moon") \
    row (lineBass, 1.0f, 0.0f, 3.0f, "how much the bass raises the pulse line") \
    row (spread, 1.0f, 0.0f, 4.0f, "how far the stereo width moves the left and right lines apart") \
    row (drop, 2.0f, 0.0f, 5.0f, "how far the lines burst apart on a drop") \
    row (buildUp, 1.0f, 0.0f, 2.0f, "how much a build-up flattens the lines") \
    row (trail, 0.45f, 0.0f, 0.9f, "phosphor trail of the pulse line (feedback decay)")
TAVELIN_SCENE_PARAMETERS (MoonParameters, MOON_PARAMETERS);

class MoonPulse final : public TableScene<MoonParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "moon_pulse.crescent", nullptr, glsl::MoonPulseCrescent_frag, 1, crescentProgram,
                           error, { "uGrad" }))
            return false;
        return createRibbonProgram (device, "moon_pulse.line", assembleRibbonProgram (glsl::MoonPulseLine_glsl, false),
                                    { "uGrad" }, 1, lineProgram, error);
    }

    GpuHandles handles() noexcept override { return { { &crescentProgram, &lineProgram } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float warm = ribbonWarmFlag (frame.palette) ? 1.0f : 0.0f;
        // the trail adds back what it keeps, so the picture is dimmed by the same share
        const float kept = 1.0f - decay (frame);

        std::array<float, 8> moon {};
        moon[0] = rimBass * clock.bass;
        moon[1] = f.loudness;
        moon[2] = warm;
        // With intensity 1, brightness 1, trail 0.45 and the macro at 0, kept is 0.55 and so is
        // this value. Slots 4 to 7 stay zero.
        moon[3] = (0.4f * frame.userIntensity + 0.6f) * kept * brightness;
        render::DrawCall crescent;
        crescent.program = crescentProgram;
        crescent.textures[0] = frame.paletteGradient;
        crescent.sceneBlock = moon.data();
        crescent.sceneBlockSize = (std::uint32_t) sizeof (moon);
        device.draw (crescent);

        const int n = lineCount (frame.lineCount, roundHalfAway (maxLines));
        // The block is a member and keeps last frame's values, so it is cleared before the slots
        // are filled; slots not set below reach the shader as zero.
        block.fill (0.0f);
        block[0] = (float) ribbonSegments;
        block[1] = (float) n;
        block[2] = frame.scaleDpi * lineWidth;
        block[3] = (0.4f * frame.userIntensity + 0.6f) * kept * 0.9f * brightness;
        block[4] = clock.phase;
        block[5] = ribbonDropFactor (drop, frame.dropPulse, clock.sinceDrop);
        block[6] = ribbonBuildUp (frame) * buildUp;
        block[7] = lineBass * clock.bass;
        block[8] = f.loudness;
        block[9] = spread * f.width;
        block[10] = (float) n;
        block[28] = warm;
        // n is 0 when maxLines is not finite and the budget allows a line, since roundHalfAway()
        // then gives 0. The crescent has already been drawn by this point.
        if (n < 1)
            return;
        device.draw (ribbonCall (lineProgram, ribbonSegments, n, frame.paletteGradient, block));
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = decay (frame);
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float build = ribbonBuildUp (frame);
        const float a = (0.4f * frame.userIntensity + 0.6f) * brightness;
        // The rim never goes fully dark through lack of bass: b is 0.35 at bass 0 and 1.95 at bass
        // 1 with rimBass 1.
        const float b = 1.6f * clock.bass * rimBass + 0.35f;
        const Rgb warm = warmColour (frame.palette, 0.85f), cool = warmColour (frame.palette, 0.0f);
        const Rgb highlight = paletteColour (frame, 4);
        const float t = tallness (area);
        const float x0 = area.x + area.width / 2.0f, y0 = area.y + area.height / 2.0f, half = area.height / 2.0f;

        // The crescent is a disc of radius 0.5 around (0, 0.2) with a disc of radius 0.46 around
        // (0.21, 0.31) cut out. The outer arc keeps the points of the first circle outside the
        // second, the inner arc those of the second inside the first. Both tests reject theta 0,
        // so each kept run is unbroken; if a run crossed theta 0, the polyline would join its two
        // ends with a straight chord.
        int outerCount = 0, innerCount = 0;
        for (int j = 0; j <= 128; ++j)
        {
            const float theta = 2.0f * pi * (float) j / 128.0f;
            const float ax = 0.5f * std::cos (theta), ay = 0.2f + 0.5f * std::sin (theta);
            if (std::hypot (ax - 0.21f, ay - 0.31f) >= 0.46f)
            {
                // Shape units are half the area's height with y pointing up, hence the minus sign
                // for y. Tall areas lift the moon by up to 0.14 t.
                outerArc[(size_t) outerCount * 2] = x0 + half * ax;
                outerArc[(size_t) outerCount * 2 + 1] = y0 - half * (ay + 0.14f * t);
                ++outerCount;
            }
            const float bx = 0.21f + 0.46f * std::cos (theta), by = 0.31f + 0.46f * std::sin (theta);
            if (std::hypot (bx, by - 0.2f) <= 0.5f)
            {
                innerArc[(size_t) innerCount * 2] = x0 + half * bx;
                innerArc[(size_t) innerCount * 2 + 1] = y0 - half * (by + 0.14f * t);
                ++innerCount;
            }
        }
        const Rgb rimColour = mix (warm, highlight, 0.4f);
        if (outerCount >= 2)
        {
            canvas.glow (outerArc.data(), outerCount, 6.0f * frame.scaleDpi, withAlpha (rimColour, 0.1f * b * a));
            canvas.polyline (outerArc.data(), outerCount, 1.4f * frame.scaleDpi,
                             withAlpha (rimColour, std::min (0.5f * b * a, 1.0f)), true);
        }
        if (innerCount >= 2)
            canvas.polyline (innerArc.data(), innerCount, frame.scaleDpi, withAlpha (cool, std::min (0.25f * b * a, 1.0f)),
                             true);

        // at most three lines on the processor
        const int count = lineCount (frame.lineCount, std::min (roundHalfAway (maxLines), 3));
        const float aspect = area.width / std::max (area.height, 1.0f);
        const float dropFactor = ribbonDropFactor (drop, frame.dropPulse, clock.sinceDrop);
        const AnalysisFrame silent {};
        const auto& wave = frame.analysis != nullptr ? *frame.analysis : silent;
        const Rgb colour = warmColour (frame.palette, 0.75f);
        for (int i = 0; i < count; ++i)
        {
            // Blends from the left channel to the right: three lines get 0, 0.5 and 1, which is
            // left, the mean and right. A single line gets 0, which also avoids dividing by zero.
            const float k = count < 2 ? 0.0f : (float) i / (float) (count - 1);
            // With bass 1 and lineBass 1 the first line swings by 0.26; a full build-up at buildUp
            // 1 cuts that to 0.156. Later lines are 10 % lower each.
            const float S = (1.0f - 0.1f * (float) i) * (0.1f * clock.bass * lineBass + 0.16f) * (1.0f - 0.4f * build * buildUp);
            // With t 0, width 1, spread 1 and a drop factor of 1, three lines sit at -0.53, -0.5
            // and -0.47.
            const float U = -0.3f * t - 0.5f + dropFactor * (k - 0.5f) * (0.05f * f.width * spread + 0.01f);
            for (int j = 0; j < cpuPoints; ++j)
            {
                const float u = (float) j / (float) (cpuPoints - 1);
                // Picks the nearest of 256 samples: point 1 of 128 lands on sample 2, and the last
                // point on 255.
                const auto index = (size_t) std::min ((int) (0.5f + 255.0f * u), 255);
                const float sample = wave.waveLeft[index] + (wave.waveRight[index] - wave.waveLeft[index]) * k;
                // Fades the line to zero over the first and last 12 % of its length, so u = 0.06
                // gives half the swing.
                const float env = std::min (u / 0.12f, 1.0f) * std::min ((1.0f - u) / 0.12f, 1.0f);
                linePoints[(size_t) j * 2] = aspect * (1.84f * u - 0.92f);
                linePoints[(size_t) j * 2 + 1] = U + dropFactor * S * env * sample;
            }
            const float alpha = a * (0.65f * f.loudness + 0.35f) * (i == 0 ? 0.9f : 0.4f);
            drawRibbonLineCpu (canvas, area, linePoints.data(), cpuPoints, &colour, &alpha, 1,
                               (i == 0 ? 1.4f : 1.0f) * frame.scaleDpi, linePixels.data(), 0, false);
            // Reads the pixels that drawRibbonLineCpu() has just written, so it must come before
            // the next line reuses the buffer.
            if (i == 0)
                canvas.glow (linePixels.data(), cpuPoints, 5.0f * frame.scaleDpi, withAlpha (colour, 0.12f * alpha));
        }
    }

private:
    // The check comes first because converting a NaN or infinity to int is undefined.
    static int roundHalfAway (float v) noexcept { return std::isfinite (v) ? (int) std::round (v) : 0; }

    /** m when the quality allows more, else the quality's lines (a line per 75 of the budget), at least one. */
    static int lineCount (std::int32_t budget, int m) noexcept
    {
        // A budget of 300 gives q = 4, so m = 8 yields 4 lines and m = 3 yields 3. A budget of 50
        // gives q = 0 and still one line.
        const int q = budget / 75;
        return m < q ? m : std::max (q, 1);
    }

    // Shared by draw() and feedback() so that dimming and trail stay matched: trail 0.45 with the
    // macro at 1 gives 0.7, and draw() keeps 0.3.
    float decay (const FrameContext& frame) const noexcept { return trail + 0.25f * frame.macros[2]; }

    std::uint32_t crescentProgram = 0;
    std::uint32_t lineProgram = 0;
    RibbonBlock block {};
    RibbonClock clock;
    // Exactly enough for the samples j = 0 to 128, two floats each, even if no point were
    // rejected.
    std::array<float, 129 * 2> outerArc {};
    std::array<float, 129 * 2> innerArc {};
    std::array<float, 129 * 2> linePoints {};
    std::array<float, 129 * 2> linePixels {};
};
} // namespace

std::unique_ptr<Scene> createMoonPulse()
{
    return std::make_unique<MoonPulse>();
}

} // namespace vek::visual::v1::scenes
