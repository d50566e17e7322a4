/*
 * Draws a spiky liquid-metal ball in two ways: on the GPU as one additive four-vertex strip whose
 * program reads a block of twelve floats, and on a CPU canvas as a closed outline over two discs.
 * The parameters reach the GPU through the block, which fixBlock fills at construction and again
 * from applied(). The CPU path reads the parameters directly and takes its motion from the frame's
 * phase, so the two share settings but no drawing state.
 */
#include "Ferro.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Ferro.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Ferro.vert.h"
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

#define FERRO_PARAMETERS(row) \
    row (radius, 0.72f, 0.4f, 0.95f, "radius of the liquid-metal ball") \
    row (spikes, 0.08f, 0.0f, 0.4f, "spike height without sound") \
    row (spikeDensity, 1.0f, 0.4f, 2.5f, "number of spikes around the ball (x the music-driven count)") \
    row (spikeBass, 0.5f, 0.0f, 1.0f, "how far the bass pushes the spikes out") \
    row (spikeOnset, 0.35f, 0.0f, 1.0f, "how far an onset shoots the spikes out") \
    row (speed, 1.0f, 0.0f, 4.0f, "turning and flowing speed of the ball") \
    row (aura, 0.03f, 0.0f, 0.15f, "glow of the aura around the ball") \
    row (brightness, 1.0f, 0.2f, 3.0f, "overall brightness")
TAVELIN_SCENE_PARAMETERS (FerroParameters, FERRO_PARAMETERS);

class Ferro final : public FullScreenScene<FerroParameters, 12>
{
public:
    Ferro() : FullScreenScene ("ferro", glsl::Ferro_frag, 1)
    {
        fixBlock();
    }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        return makeProgram (device, "ferro", glsl::Ferro_vert, glsl::Ferro_frag, 1, program, error);
    }

    // the square around the ball's bounding sphere instead of the whole frame: outside it the program adds 0
    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        advance (frame);
        render::DrawCall call;
        call.program = program;
        call.primitive = render::Primitive::triangleStrip;
        call.count = 4;
        call.blend = render::BlendMode::additive;
        call.sceneBlock = block.data();
        call.sceneBlockSize = (std::uint32_t) sizeof (block);
        device.draw (call);
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        // At the defaults this is 0.55 x bass + 0.08 + 0.35 x onset pulse, so full bass without an
        // onset gives spikes of up to 0.63 ball radii.
        const float spike = spikeBass * 2.0f * 0.55f * f.bass + spikes + f.onsetPulse * spikeOnset;
        // The tighter side of the area sets the ball's size: 1920 x 1080 gives min (460.8, 302.4)
        // = 302.4 at the default radius without bass, and full bass adds 15 %.
        const float g = std::min (0.24f * area.width, 0.28f * area.height) * (radius / 0.72f) * (1.0f + 0.15f * f.bass);
        const float cx = area.x + area.width / 2.0f, cy = area.y + area.height / 2.0f;
        const float m = speed * frame.phase;
        const float count = (4.0f * frame.macros[1] + 6.0f) * spikeDensity;

        for (int i = 0; i < 96; ++i)
        {
            const float o = 2.0f * pi * (float) i / 96.0f + 0.3f * m;
            const float t = std::sin (3.0f * o - 0.7f * m);
            const float u = std::sin (count * o + m);
            // Two waves of different frequency multiply, so spikes rise in changing clusters.
            // Negative products are cut to 0 and the cube thins the rest: 0.5 falls to 0.125 while
            // 1 stays 1.
            const float v = std::pow (std::max (t * u, 0.0f), 3.0f);
            const float r = (v * spike + 0.05f * f.spectrum[(std::size_t) (i % 32)] + 1.0f) * g;
            outline[(std::size_t) i * 2] = cx + r * std::cos (o);
            outline[(std::size_t) i * 2 + 1] = cy + r * std::sin (o);
        }
        // the spike count is not a whole number in general, so the last point is set to the first: the outline closes
        outline[96 * 2] = outline[0];
        outline[96 * 2 + 1] = outline[1];

        const Rgb deep = paletteColour (frame, 1), primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4);
        canvas.circle (cx, cy, 1.02f * g,
                       withAlpha (deep, std::clamp ((0.6f * frame.userIntensity + 0.4f) * 0.35f * brightness, 0.0f, 1.0f)),
                       true, 0.0f, true);
        canvas.circle (cx - 0.25f * g, cy - 0.3f * g, 0.55f * g, withAlpha (primary, 0.12f), true, 0.0f, true);
        canvas.glow (outline.data(), 97, 4.0f, withAlpha (primary, 0.5f));
        canvas.polyline (outline.data(), 97, 1.6f, withAlpha (highlight, 0.7f), true);
    }

    void applied() noexcept override
    {
        fixBlock();
    }

private:
    void fixBlock() noexcept
    {
        // The block carries the radius as its difference from 0.72, so the default gives 0. Slot 9
        // repeats it without the negative part: radius 0.95 gives 0.23 in both, 0.4 gives -0.32
        // and 0. The values are told apart by position, so their order must stay in step with the
        // program.
        const float grown = radius - 0.72f;
        block = { grown, 0.0f, spikes, spikeDensity, spikeBass, spikeOnset, speed, aura, brightness,
                  std::max (grown, 0.0f), 0.0f, 0.0f };
    }

    std::array<float, 97 * 2> outline {};
};
} // namespace

std::unique_ptr<Scene> createFerro()
{
    return std::make_unique<Ferro>();
}

} // namespace vek::visual::v1::scenes
