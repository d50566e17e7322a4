/*
 * Shows drifting clouds, either through a full-screen fragment program or as nine soft discs on a
 * canvas. This class fills the program's block from the settings in the constructor and in
 * applied(), not per frame. The canvas path reads the settings directly and places its discs from
 * the frame's phase, so it keeps no motion of its own. The trail settings bypass the block and
 * leave through feedback().
 */
#include "Nebula.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Nebula.frag.h"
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

#define NEBULA_PARAMETERS(row) \
    row (speed, 1.0f, 0.0f, 4.0f, "drift speed of the clouds") \
    row (scale, 1.6f, 0.6f, 4.0f, "cloud scale: higher = smaller, busier clouds") \
    row (brightness, 1.0f, 0.2f, 3.0f, "overall brightness") \
    row (stars, 0.9975f, 0.98f, 1.0f, "star threshold: lower = more faint stars") \
    row (bass, 0.5f, 0.0f, 2.0f, "how much the bass thickens the clouds") \
    row (trail, 0.45f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)") \
    row (zoom, 1.002f, 0.99f, 1.02f, "zoom of the trail per frame") \
    row (swirl, 0.0012f, -0.01f, 0.01f, "swirl of the trail per frame")
TAVELIN_SCENE_PARAMETERS (NebulaParameters, NEBULA_PARAMETERS);

struct Blob
{
    float phaseX = 0.0f;
    float phaseY = 0.0f;
    float speed = 0.0f;
    float size = 0.0f;
    float colourT = 0.0f;
};

class Nebula final : public FullScreenScene<NebulaParameters, 8>
{
public:
    Nebula() : FullScreenScene ("nebula", glsl::Nebula_frag, 3)
    {
        // Gives the block the starting values, so it is usable before applied() has ever run.
        fixBlock();
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.3f * frame.macros[2];
        hint.zoom = zoom;
        hint.swirl = swirl + 0.002f * featuresOf (frame).mid;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        if (! blobsMade)
        {
            // The fixed seed gives every instance the same layout. The order of the draws is part
            // of that layout: swapping two lines moves all the blobs.
            Pcg32 random (77);
            for (auto& b : blobs)
            {
                b.phaseX = random.uniform();
                b.phaseY = random.uniform();
                b.speed = 0.5f + random.uniform();
                b.size = 0.18f + 0.18f * random.uniform();
                b.colourT = random.uniform();
            }
            blobsMade = true;
        }

        const auto& f = featuresOf (frame);
        const float x = area.x, y = area.y, w = area.width, h = area.height;
        const float t = frame.phase;
        const Rgb deep = paletteColour (frame, 1), primary = paletteColour (frame, 2);
        // Each disc is faint because many overlap: level, intensity and brightness at 1 give about
        // 0.146.
        const float alpha = std::clamp ((f.level + 0.35f) * 0.09f * (0.8f * frame.userIntensity + 0.4f) * brightness,
                                        0.0f, 1.0f);
        for (const auto& b : blobs)
        {
            // The centre swings between 12 % and 88 % of the width, and below between 18 % and 82
            // % of the height. The random phase of 0 to 1 becomes a full turn.
            const float cx = (0.5f + 0.38f * std::sin (0.15f * t * speed * b.speed + 2.0f * pi * b.phaseX)) * w + x;
            const float cy = (0.5f + 0.32f * std::cos (0.11f * t * speed * b.speed + 2.0f * pi * b.phaseY)) * h + y;
            const auto colour = withAlpha (mix (deep, primary, std::clamp ((f.centroid + 0.4f) * b.colourT + 0.3f, 0.0f, 1.0f)),
                                           alpha);
            const float R = h * b.size * (1.0f + 0.4f * f.bass);
            // Three nested discs stand in for a soft edge, since the middle is covered three times
            // and the rim once.
            for (const float share : { 1.0f, 0.7f, 0.4f })
                canvas.circle (cx, cy, R * share, colour, true, 0.0f, true);
        }

        // The ring has radius 0 at a pulse of 1 and 0.225 h at 0.5, so it widens as the pulse
        // falls. Below 0.02 it would be almost invisible and is skipped.
        if (f.onsetPulse > 0.02f)
            canvas.circle (x + w / 2.0f, y + h / 2.0f, (1.0f - f.onsetPulse) * 0.9f * h / 2.0f,
                           withAlpha (paletteColour (frame, 4), std::min (0.5f * f.onsetPulse, 1.0f)), false, 2.0f, true);
    }

    void applied() noexcept override
    {
        // The block holds copies, so changed settings reach the shader only once they are copied
        // again.
        fixBlock();
    }

private:
    void fixBlock() noexcept { block = { speed, scale, stars, bass, brightness, 0.0f, 0.0f, 0.0f }; }

    std::array<Blob, 9> blobs {};
    bool blobsMade = false;
};
} // namespace

std::unique_ptr<Scene> createNebula()
{
    return std::make_unique<Nebula>();
}

} // namespace vek::visual::v1::scenes
