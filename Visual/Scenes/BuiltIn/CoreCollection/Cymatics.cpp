#include "Cymatics.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Caustics.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Cymatics.frag.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace vek::visual::v1::scenes
{
namespace
{
constexpr float pi = 3.14159265f;

#define CYMATICS_PARAMETERS(row) \
    row (scale, 1.15f, 0.4f, 3.0f, "plate scale: higher = more, finer nodal lines") \
    row (spin, 0.08f, -0.5f, 0.5f, "turning speed of the pattern") \
    row (lineWidth, 0.01f, 0.002f, 0.05f, "base width of the nodal lines") \
    row (split, 1.0f, 0.0f, 4.0f, "colour split (prism) of the three copies, x the music-driven split") \
    row (brightness, 0.55f, 0.1f, 2.0f, "overall brightness") \
    row (rimBass, 0.25f, 0.0f, 1.0f, "how much the bass lights the plate rim") \
    row (rimBeat, 0.3f, 0.0f, 1.0f, "how much the beat flashes the plate rim") \
    row (trail, 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)")
TAVELIN_SCENE_PARAMETERS (CymaticsParameters, CYMATICS_PARAMETERS);

#define CAUSTICS_PARAMETERS(row) \
    row (density, 1.0f, 0.3f, 3.0f, "density of the light web (x the music-driven density)") \
    row (speed, 1.0f, 0.0f, 4.0f, "speed of the moving waves") \
    row (lineWidth, 0.03f, 0.005f, 0.15f, "base width of the light lines") \
    row (split, 1.0f, 0.0f, 4.0f, "colour split (dispersion) of the lines, x the music-driven split") \
    row (brightness, 0.55f, 0.1f, 2.0f, "overall brightness") \
    row (beat, 0.8f, 0.0f, 2.5f, "brightness of the ring of light sent out on each beat") \
    row (trail, 0.3f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)") \
    row (swirl, 0.0006f, -0.01f, 0.01f, "swirl of the trail per frame")
TAVELIN_SCENE_PARAMETERS (CausticsParameters, CAUSTICS_PARAMETERS);

float plate (float x, float y, float n, float m) noexcept
{
    return std::cos (n * pi * x) * std::cos (m * pi * y) - std::cos (m * pi * x) * std::cos (n * pi * y);
}

/** The processor grid: columns across, rows by the aspect (at least 20), and the scene point of a cell with the
    portrait unit of fit 1. */
struct CellGrid
{
    int columns = 0;
    int rows = 0;
    float cellW = 0.0f;
    float cellH = 0.0f;
    float aspect = 1.0f;
    float unit = 1.0f;

    CellGrid (const DrawArea& area, int columnCount) noexcept
        : columns (columnCount),
          rows (std::max (20, (int) (area.height * (float) columnCount / std::max (area.width, 1.0f)))),
          cellW (area.width / (float) columnCount),
          cellH (area.height / (float) rows),
          aspect (area.width / std::max (area.height, 1.0f)),
          unit (area.height > 0.0f && area.width / area.height < 1.0f ? area.width / area.height : 1.0f)
    {
    }

    float sceneX (int j) const noexcept { return (2.0f * ((float) j + 0.5f) / (float) columns - 1.0f) * aspect / unit; }
    float sceneY (int i) const noexcept { return (1.0f - 2.0f * ((float) i + 0.5f) / (float) rows) / unit; }
};

// the block holds the parameters the program reads, so it changes only with them
class Cymatics final : public FullScreenScene<CymaticsParameters, 8>
{
public:
    Cymatics() : FullScreenScene ("cymatics", glsl::Cymatics_frag, 1) { applied(); }

    void applied() noexcept override
    {
        block = { scale, spin, lineWidth, split, brightness, rimBass, rimBeat, 0.0f };
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.3f * frame.macros[2];
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        const float n = std::round (1.0f + 3.0f * f.pitch);
        const float m = std::round (f.centroid * 2.0f + n + 1.0f);
        const float c = std::cos (frame.phase * spin), s = std::sin (frame.phase * spin);
        const float b = f.level + 0.3f;
        const float tall = tallness (area);
        const CellGrid grid (area, 120);
        const Rgb primary = paletteColour (frame, 2), secondary = paletteColour (frame, 3);
        const auto colour = mix (primary, secondary, std::clamp (0.5f + 0.5f * std::sin (0.2f * frame.phase), 0.0f, 1.0f));
        const float shown = 0.5f * frame.userIntensity + 0.5f;
        const float halfHeight = 0.93f / grid.aspect - 0.3f;

        for (int i = 0; i < grid.rows; ++i)
        {
            const float y = grid.sceneY (i);
            for (int j = 0; j < grid.columns; ++j)
            {
                const float x = grid.sceneX (j);
                if (tall > 0.0f)
                {
                    const float qx = std::fabs (x) - 0.62f, qy = std::fabs (y) - halfHeight;
                    const float outside = std::hypot (std::max (qx, 0.0f), std::max (qy, 0.0f))
                                          + std::min (std::max (qx, qy), 0.0f) - 0.3f;
                    if (outside > -0.06f)
                        continue;
                }
                else if (x * x + y * y > 0.7396f)
                    continue;
                const float px = (c * x - s * y) * scale, py = (c * y + s * x) * scale;
                const float v = std::clamp ((0.22f - std::fabs (plate (px, py, n, m))) / 0.22f, 0.0f, 1.0f) * b;
                if (v <= 0.02f)
                    continue;
                canvas.fill ({ area.x + (float) j * grid.cellW, area.y + (float) i * grid.cellH, grid.cellW * 1.05f,
                               grid.cellH * 1.05f },
                             withAlpha (colour, std::clamp (v * shown * 0.35f, 0.0f, 1.0f)), true);
            }
        }

        const auto rimColour = withAlpha (primary, std::clamp (0.15f + f.bass * 0.4f * (rimBass * 4.0f), 0.0f, 1.0f));
        const float cx = area.x + area.width / 2.0f, cy = area.y + area.height / 2.0f;
        if (tall > 0.0f)
        {
            const float halfW = 0.92f * area.width / 2.0f, halfH = 0.93f * area.height / 2.0f;
            const float rad = 0.3f * area.width / 2.0f;
            std::array<float, 65 * 2> rim {};
            for (int i = 0; i <= 64; ++i)
            {
                const float theta = 2.0f * pi * (float) i / 64.0f;
                const float ct = std::cos (theta), st = std::sin (theta);
                rim[(std::size_t) i * 2] = cx + (halfW - rad) * (ct >= 0.0f ? 1.0f : -1.0f) + rad * ct;
                rim[(std::size_t) i * 2 + 1] = cy - (halfH - rad) * (st >= 0.0f ? 1.0f : -1.0f) - rad * st;
            }
            canvas.polyline (rim.data(), 65, 1.5f, rimColour, true);
        }
        else
            canvas.circle (cx, cy, 0.92f * area.height / 2.0f, rimColour, false, 1.5f, true);
    }

};

class Caustics final : public FullScreenScene<CausticsParameters, 8>
{
public:
    Caustics() : FullScreenScene ("caustics", glsl::Caustics_frag, 1) { applied(); }

    void applied() noexcept override { block = { density, speed, lineWidth, split, brightness, beat, 0.0f, 0.0f }; }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.3f * frame.macros[2];
        hint.swirl = swirl;
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        const auto& f = featuresOf (frame);
        const float k = (std::max (f.synth[0], f.centroid) * 10.0f + 11.0f + frame.macros[1] * 4.0f) * density * 0.5f;
        std::array<float, 4> ca {}, sa {}, shift {};
        for (int i = 0; i < 4; ++i)
        {
            const float a = 0.3f * std::sin (frame.phase * speed * 0.05f + (float) i) + 0.785f * (float) i;
            ca[(std::size_t) i] = std::cos (a);
            sa[(std::size_t) i] = std::sin (a);
            shift[(std::size_t) i] = (0.9f + 0.25f * (float) i) * frame.phase * speed;
        }
        const float b = f.level + 0.3f;
        const CellGrid grid (area, 110);
        const auto colour = mix (paletteColour (frame, 2), paletteColour (frame, 3),
                                 std::clamp (0.35f + 0.4f * f.treble, 0.0f, 1.0f));
        const float shown = 0.5f * frame.userIntensity + 0.5f;

        for (int i = 0; i < grid.rows; ++i)
        {
            const float y = grid.sceneY (i);
            for (int j = 0; j < grid.columns; ++j)
            {
                const float x = grid.sceneX (j);
                float s = 0.0f;
                for (std::size_t q = 0; q < 4; ++q)
                    s += std::sin ((x * ca[q] + y * sa[q]) * k + shift[q]);
                const float v = std::clamp ((0.35f - std::fabs (s)) / 0.35f, 0.0f, 1.0f) * b;
                if (v <= 0.02f)
                    continue;
                canvas.fill ({ area.x + (float) j * grid.cellW, area.y + (float) i * grid.cellH, grid.cellW * 1.05f,
                               grid.cellH * 1.05f },
                             withAlpha (colour, std::clamp (v * shown * 0.4f, 0.0f, 1.0f)), true);
            }
        }
    }

};
} // namespace

std::unique_ptr<Scene> createCymatics()
{
    return std::make_unique<Cymatics>();
}

std::unique_ptr<Scene> createCaustics()
{
    return std::make_unique<Caustics>();
}

} // namespace vek::visual::v1::scenes
