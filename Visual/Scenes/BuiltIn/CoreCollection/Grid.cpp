/*
 * Scrolls a terrain of past spectra away from the viewer, each row holding one moment's spectrum
 * and onset pulse. Rows live in a ring array whose head is the newest: stepHistory moves the head
 * back, writes a row and, when given a device, copies it to the texture. draw passes the texture,
 * head and scroll fraction to instanced strips, while drawCpu projects the array itself and draws
 * lines. Both call stepHistory before reading head and fraction, and both take the height from
 * terrainHeight.
 */
#include "Grid.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Grid.frag.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/Grid.vert.h"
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

#define GRID_PARAMETERS(row) \
    row (speed, 14.0f, 2.0f, 40.0f, "rows per second that move away (scroll speed)") \
    row (speedMacro, 22.0f, 0.0f, 40.0f, "extra rows per second at macro 1 = 1") \
    row (height, 0.55f, 0.0f, 1.5f, "terrain height without the section energy") \
    row (heightSection, 0.5f, 0.0f, 1.5f, "extra terrain height in an intense section") \
    row (beatSwell, 0.05f, 0.0f, 0.3f, "slow swell of the terrain with the beat") \
    row (lineWidth, 1.1f, 0.4f, 4.0f, "width of the grid lines in pixels") \
    row (trail, 0.35f, 0.0f, 0.95f, "trail of the previous frames (feedback decay)")
TAVELIN_SCENE_PARAMETERS (GridParameters, GRID_PARAMETERS);

struct Projected
{
    float x = 0.0f;
    float y = 0.0f;
};

/** The camera of the vertex stage: above the ground, looking down by 0.42 rad. */
Projected project (float x, float y, float z, float aspect, float tall) noexcept
{
    // The camera sits at y = 0.95, z = 1.9, and rows recede along negative z. The depth floor of
    // 0.05 stops points at or behind the camera from dividing by 0 or flipping. With tall = 0 the
    // ground point at z = 0 has depth about 2.12 and lands at y = -0.81; at z = -4.73 it rises to
    // about -0.15.
    const float cy = y - 0.95f, cz = z - 1.9f;
    const float c = std::cos (0.42f), s = std::sin (0.42f);
    const float ry = cy * c - cz * s, rz = cy * s + cz * c;
    const float depth = std::fmax (0.05f, -rz);
    return { x / depth * 2.0f / aspect, ry / depth * 2.0f * (1.0f + 1.1f * tall) - 0.72f };
}

class Grid final : public TableScene<GridParameters>
{
public:
    ~Grid() override = default;

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        if (! makeProgram (device, "grid", glsl::Grid_vert, glsl::Grid_frag, 1, program, error, { "uHist" }))
            return false;
        // The texture is made from the cleared array, so both hold the same zero rows when the
        // head returns to 0; later they change one row at a time.
        history.fill (0.0f);
        device.createTexture (texture, gridColumns, gridRows, render::TextureFormat::R16f, 0, 0, history.data());
        head = 0;
        accumulator = 0.0f;
        if (texture == 0)
        {
            error = "grid: the history texture could not be made";
            return false;
        }
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, {}, { &texture } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        stepHistory (frame, &device);
        block = { (float) head, fraction, terrainHeight (frame), lineWidth };

        render::DrawCall call;
        call.program = program;
        call.primitive = render::Primitive::triangleStrip;
        call.count = 4;
        call.instances = gridSegments;
        call.textures[0] = texture;
        call.sceneBlock = block.data();
        call.sceneBlockSize = (std::uint32_t) sizeof (block);
        device.draw (call);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trail + 0.35f * frame.macros[2];
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        stepHistory (frame, nullptr);

        const float level = frame.features != nullptr ? frame.features->level : 0.0f;
        const float w = area.width, h = area.height;
        // 0 for square or wide areas, 1 at 9:16, where (1 - 0.5625) * 16 / 7 = 1. The aspect below
        // then moves to 16:9.
        const float tall = std::clamp ((1.0f - (h > 0.0f ? w / h : 1.0f)) * 16.0f / 7.0f, 0.0f, 1.0f);
        const float aspect = (w / std::fmax (h, 1.0f)) * (1.0f - tall) + tall * 16.0f / 9.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float lift = terrainHeight (frame);
        const Rgb primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4);

        for (int j = 0; j < gridRows; ++j)
        {
            const float* row = &history[(size_t) ((j + head) % gridRows) * gridColumns];
            // The fraction slides the rows between insertions: when a new row arrives, each old
            // row's j grows by 1 as the fraction drops back, so its place moves on smoothly.
            const float v = (float) j + fraction;
            const float fade = 1.0f - v / 44.0f;
            // With level 0 and no onset, alpha is 0.35 * fade and falls below the 0.03 cut past v
            // = 40.2, so the far rows are skipped.
            const float alpha = (1.0f + 1.5f * row[32] * fade) * (0.8f * level + 0.35f) * fade;
            if (alpha < 0.03f)
                continue;
            float mean = 0.0f;
            for (int k = 0; k < 32; ++k)
            {
                const float bin = row[k];
                mean += bin;
                const float x = ((float) k / 31.0f - 0.5f) * 5.2f;
                const auto p = project (x, bin * bin * lift, -0.11f * v, aspect, tall);
                points[(size_t) k * 2] = cx + p.x * w / 2.0f;
                points[(size_t) k * 2 + 1] = cy - p.y * h / 2.0f;
            }
            mean /= 32.0f;
            canvas.polyline (points.data(), 32, 1.2f,
                             withAlpha (mix (primary, highlight, std::clamp (2.0f * mean, 0.0f, 1.0f)),
                                        std::clamp (0.8f * alpha, 0.0f, 1.0f)),
                             true);
        }
    }

private:
    float terrainHeight (const FrameContext& frame) const noexcept
    {
        const float beatPhase = frame.rhythm != nullptr ? frame.rhythm->beatPhase : 0.0f;
        return height + heightSection * frame.userIntensity + beatSwell * std::sin (2.0f * pi * beatPhase);
    }

    /** New rows at the scroll rate, newest at the head; a long stall adds at most 8 and drops the rest. */
    void stepHistory (const FrameContext& frame, render::RenderDevice* device) noexcept
    {
        // the frame's own dt (0 .. 0.25 s), not the 0.1 s step: a long frame is a backlog of rows to drop
        const float dt = std::isfinite (frame.dt) ? std::clamp (frame.dt, 0.0f, 0.25f) : 0.0f;
        accumulator += dt;
        const float rate = speed + speedMacro * frame.macros[1];
        // The table's lowest speed of 2 keeps the rate above 0 for macros of 0 or more, so the
        // period is at most 0.5 s.
        const float period = 1.0f / rate;
        const auto& f = featuresOf (frame);
        // At 80 rows per second a 0.25 s frame holds 20 rows: 8 are added, all with this frame's
        // spectrum, and the other 12 are dropped below. That reset also keeps the fraction under
        // 1.
        for (int added = 0; added < 8 && accumulator >= period; ++added)
        {
            accumulator -= period;
            // Stepping back with + gridRows - 1 avoids a negative remainder: from 0 the head wraps
            // to the last row.
            head = (head + gridRows - 1) % gridRows;
            float* row = &history[(size_t) head * gridColumns];
            std::copy (f.spectrum.begin(), f.spectrum.end(), row);
            row[32] = f.onsetPulse;
            if (device != nullptr)
                device->updateTexture (texture, 0, head, gridColumns, 1, row);
        }
        if (accumulator >= period)
            accumulator = 0.0f;
        fraction = accumulator / period;
    }

    std::uint32_t program = 0;
    std::uint32_t texture = 0;
    std::array<float, (size_t) gridRows * gridColumns> history {};
    int head = 0;
    float accumulator = 0.0f;
    float fraction = 0.0f;
    std::array<float, 4> block {};
    std::array<float, 64> points {};
};
} // namespace

std::unique_ptr<Scene> createGrid()
{
    return std::make_unique<Grid>();
}

} // namespace vek::visual::v1::scenes
