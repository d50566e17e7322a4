/*
 * Builds, times and draws families of glowing lines, on the graphics device or on a processor
 * canvas. For the device, a vertex text is assembled around the scene's own part, and a prepared
 * draw call is then split into batches that share one block. For the canvas, a line's centre
 * points become pixels and are cut into pieces of one colour each. The tempo, drop and palette
 * helpers give both ways the same music and colour values.
 */
#include "RibbonLine.h"

#include "Visual/Scenes/BuiltIn/Kit/Ribbon.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/RibbonDeclarations.glsl.h"
#include "Visual/Scenes/BuiltIn/Kit/RibbonMain.glsl.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1::scenes
{
namespace
{
// In std140 these eight vec4 take 128 bytes, the size of RibbonBlock; change the two together.
constexpr std::string_view blockLine = "layout(std140) uniform VekScene { vec4 uRibbon; vec4 uS[7]; };\n";
constexpr std::string_view samplerLine = "uniform sampler2D uGrad;\n";

constexpr std::string_view sharedDeclarations = glsl::RibbonDeclarations_glsl;

constexpr std::string_view sharedMain = glsl::RibbonMain_glsl;
} // namespace

const char* const ribbonFragment = glsl::Ribbon_frag;

std::string assembleRibbonProgram (std::string_view sceneText, bool turn)
{
    // The order matters: the define must precede any text that tests it, and GLSL needs names
    // declared before use, so the scene's text stands between the declarations and the main that
    // calls it.
    std::string text;
    text.reserve (sharedDeclarations.size() + sharedMain.size() + sceneText.size() + 160);
    if (turn)
        text += "#define RB_TURN 1\n";
    text += blockLine;
    text += samplerLine;
    text += sharedDeclarations;
    text += sceneText;
    text += sharedMain;
    return text;
}

float ribbonTempoFactor (const RhythmState* rhythm) noexcept
{
    // Written as negated comparisons so that a NaN BPM or confidence also gives the neutral 1.
    if (rhythm == nullptr || ! (rhythm->bpm > 1.0f) || ! (rhythm->confidence > 0.2f))
        return 1.0f;
    return std::min (std::max (rhythm->bpm / 120.0f, 0.5f), 1.6f);
}

void RibbonClock::advance (const FrameContext& frame) noexcept
{
    const float dt = sceneStep (frame.dt);
    const float levelSlow = frame.features != nullptr ? frame.features->levelSlow : 0.0f;
    const float featureBass = frame.features != nullptr ? frame.features->bass : 0.0f;
    const float c = ribbonTempoFactor (frame.rhythm);
    // With levelSlow 1, a tempo factor of 1 and the macro at 0.5, the phase gains (0.3 + 0.18) x 1
    // = 0.48 per second; the 0.18 keeps it moving in silence.
    phase += ((0.7f * levelSlow + 0.3f) * 0.3f * c + 0.18f) * dt * (0.8f * frame.macros[1] + 0.6f);
    if (phase > 3600.0f)
        phase -= 3600.0f;
    // Only a jump of more than 0.2 between two steps restarts the timer, so a fading pulse does
    // not.
    if (frame.dropPulse > lastDrop + 0.2f)
        sinceDrop = 0.0f;
    else
        sinceDrop += dt;
    lastDrop = frame.dropPulse;
    bass = easeToward (bass, featureBass, 0.12f, dt);
}

float ribbonDropFactor (float strength, float dropPulse, float sinceDrop) noexcept
{
    // At sinceDrop 0.1, e is 0.5 and the ease gives 0.5, so strength 0.4 with a full pulse yields
    // 1.2.
    const float e = std::min (sinceDrop / 0.2f, 1.0f);
    return 1.0f + strength * dropPulse * e * e * (3.0f - 2.0f * e);
}

bool ribbonWarmFlag (const std::array<float, 15>& palette) noexcept
{
    // primary at 6, secondary at 9
    return palette[9] - palette[11] > palette[6] - palette[8];
}

Rgb warmColour (const std::array<float, 15>& palette, float t) noexcept
{
    t = std::isfinite (t) ? std::clamp (t, 0.0f, 1.0f) : 0.0f;
    // The mix below runs from primary to secondary; flipping t when the secondary is not the
    // warmer one keeps 1 at the warm end.
    if (! ribbonWarmFlag (palette))
        t = 1.0f - t;
    const Rgb primary { palette[6], palette[7], palette[8] };
    const Rgb secondary { palette[9], palette[10], palette[11] };
    const Rgb highlight { palette[12], palette[13], palette[14] };
    return t < 0.5f ? mix (primary, highlight, 2.0f * t) : mix (highlight, secondary, 2.0f * t - 1.0f);
}

bool createRibbonProgram (render::RenderDevice& device, const char* name, const std::string& vertex,
                          std::initializer_list<const char*> samplers, std::uint8_t kits, std::uint32_t& program,
                          std::string& error)
{
    return makeProgram (device, name, vertex.c_str(), ribbonFragment, kits, program, error, samplers);
}

render::DrawCall ribbonCall (std::uint32_t program, int segments, int lines, std::uint32_t gradient,
                             const RibbonBlock& block) noexcept
{
    render::DrawCall call;
    call.program = program;
    call.primitive = render::Primitive::triangleStrip;
    call.first = 0;
    call.count = 2 * (segments + 1);
    call.instances = lines;
    call.blend = render::BlendMode::additive;
    call.textures[0] = gradient;
    // The call holds a pointer, not a copy, so the block must outlive the call's use.
    call.sceneBlock = block.data();
    call.sceneBlockSize = (std::uint32_t) (block.size() * sizeof (float));
    return call;
}

void drawRibbonLines (render::RenderDevice& device, render::DrawCall call, RibbonBlock& block)
{
    const int lines = call.instances;
    // The call must point at the very block whose first-line entry is rewritten for each batch.
    // 180 lines go out as 75, 75 and 30, starting at 0, 75 and 150, with flushAfter set on the
    // first two.
    call.sceneBlock = block.data();
    for (int from = 0; from < lines; from += ribbonBatchLines)
    {
        block[31] = (float) from;
        call.instances = std::min (ribbonBatchLines, lines - from);
        call.flushAfter = from + ribbonBatchLines < lines ? 1 : 0;
        device.draw (call);
    }
    // Back to 0, so a later draw with this block starts at its first line again.
    block[31] = 0.0f;
}

int ribbonPieces (int n, int k, int stagger, RibbonPiece* out) noexcept
{
    if (n < 2 || k < 1)
        return 0;
    // The cap matches the 16-entry array in drawRibbonLineCpu; raise both together.
    k = std::min (k, 16);
    const int last = n - 1;
    if (k == 1)
    {
        out[0] = { 0, last };
        return 1;
    }
    // Points per piece, which is (n - 1) / k rounded up. The shift s stays below half of that, so
    // the first piece is never shifted away. With n = 129, k = 4 and stagger 1, g is 32 and s is
    // 7, giving 0..25, 25..57, 57..89 and 89..128; neighbours share a point, so the line has no
    // gaps.
    const int g = (k + n - 2) / k;
    const int s = (7 * std::max (stagger, 0)) % std::max (g / 2, 1);
    for (int i = 0; i < k; ++i)
    {
        const int from = i == 0 ? 0 : std::min (g * i - s, last);
        const int end = g * (i + 1) - s;
        // The last piece takes whatever remains. With few points, later pieces can collapse to
        // from == to, which the drawing loop skips.
        out[i] = { from, end < last && i != k - 1 ? end : last };
    }
    return k;
}

void drawRibbonLineCpu (CpuCanvas& canvas, const DrawArea& area, const float* centre, int count, const Rgb* colours,
                        const float* alphas, int pieces, float width, float* scratch, int stagger, bool turn)
{
    if (count < 2)
        return;
    const float x0 = area.x + area.width / 2.0f, y0 = area.y + area.height / 2.0f, half = area.height / 2.0f;
    const float a = area.width / std::max (area.height, 1.0f);
    // A turned line swaps its axes and scales by half the width. In a 1080 x 1920 area the scale
    // is 540, so a scene x of 1.78 lands about 960 pixels below the middle, at the bottom edge.
    // Scratch needs two floats per point.
    const bool turned = turn && a < 1.0f;
    for (int i = 0; i < count; ++i)
    {
        const float x = centre[i * 2], y = centre[i * 2 + 1];
        scratch[i * 2] = turned ? x0 + half * a * y : x0 + half * x;
        scratch[i * 2 + 1] = turned ? y0 + half * a * x : y0 - half * y;
    }
    RibbonPiece cut[16];
    const int made = ribbonPieces (count, pieces, stagger, cut);
    for (int i = 0; i < made; ++i)
    {
        const auto [from, to] = cut[i];
        // The negated test also skips a NaN alpha.
        if (to <= from || ! (alphas[i] > 0.002f))
            continue;
        canvas.polyline (scratch + from * 2, to - from + 1, width, withAlpha (colours[i], std::min (alphas[i], 1.0f)),
                         true);
    }
}

} // namespace vek::visual::v1::scenes
