#include "Grid.h"

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/ParameterValues.h"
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

constexpr const char* gridVertex = R"(
uniform sampler2D uHist;
layout(std140) uniform VekScene
{
    vec4 uG;
};
out float vAcross;
out float vHalfWidth;
out float vHeat;
out float vAlpha;

const int ROWS = 44;
const int BINS = 32;

float histAt(int row, int col)
{
    int texRow = (int(uG.x) + row) % ROWS;
    return texelFetch(uHist, ivec2(col, texRow), 0).r;
}

vec2 project(float x, float y, float z)
{
    float cy = y - 0.95;
    float cz = z - 1.9;
    float ry = cy * cos(0.42) - cz * sin(0.42);
    float rz = cy * sin(0.42) + cz * cos(0.42);
    float depth = max(0.05, -rz);
    float tall = vek_tall();
    float aspect = mix(vek_Res.x / max(vek_Res.y, 1.0), 16.0 / 9.0, tall);
    return vec2(x / depth * 2.0 / aspect, ry / depth * 2.0 * mix(1.0, 2.1, tall) - 0.72);
}

vec2 gridPoint(int row, int bin, out float h)
{
    h = histAt(row, bin);
    float x = (float(bin) / 31.0 - 0.5) * 5.2;
    float z = -(float(row) + uG.y) * 0.11;
    return project(x, h * h * uG.z, z);
}

float rowAlpha(int row)
{
    float age = (float(row) + uG.y) / 44.0;
    return (1.0 - age) * (0.35 + 0.8 * vek_Level.x) * (1.0 + 1.5 * histAt(row, 32) * (1.0 - age));
}

void main()
{
    int s = gl_InstanceID;
    int row;
    float weight;
    float ha, hb;
    vec2 a, b;
    if (s < 44 * 31)
    {
        row = s / 31;
        int bin = s - row * 31;
        a = gridPoint(row, bin, ha);
        b = gridPoint(row, bin + 1, hb);
        weight = 1.0;
    }
    else
    {
        int k = s - 44 * 31;
        row = k / 16;
        int bin = 2 * (k - row * 16);
        a = gridPoint(row, bin, ha);
        b = gridPoint(row + 1, bin, hb);
        weight = 0.55;
    }

    vec2 halfSize = 0.5 * vek_Res.xy;
    vec2 pa = a * halfSize;
    vec2 pb = b * halfSize;
    vec2 d = pb - pa;
    float len = length(d);
    vec2 dir = len < 0.0001 ? vec2(1.0, 0.0) : d / len;
    vec2 perp = vec2(-dir.y, dir.x);
    float lw = uG.w * vek_Misc.w;
    float ext = 3.0 * lw + 1.5;
    int i = gl_VertexID;
    float along = float(i & 1);
    float side = float(2 * (i >> 1) - 1);
    vec2 p = mix(pa, pb, along) + dir * (2.0 * along - 1.0) + perp * side * ext;
    gl_Position = vec4(p / max(halfSize, vec2(0.5)), 0.0, 1.0);

    vAcross = side * ext;
    vHalfWidth = lw;
    vHeat = 0.5 * (ha + hb);
    vAlpha = rowAlpha(row) * weight;
}
)";

constexpr const char* gridFragment = R"(
in float vAcross;
in float vHalfWidth;
in float vHeat;
in float vAlpha;

void main()
{
    float g = vek_lineGlow(vAcross, 0.5 * vHalfWidth);
    float halo = 0.25 * vek_lineGlow(vAcross, 1.6 * vHalfWidth);
    vec3 c = mix(vek_Pal[2].rgb, vek_Pal[4].rgb, clamp(1.4 * vHeat, 0.0, 1.0));
    c = mix(c, 2.0 * vek_Pal[1].rgb, 0.5 * clamp(1.0 - 3.0 * vHeat, 0.0, 1.0));
    vek_FragColor = vec4(c * (g + halo) * vAlpha * 0.5, 1.0);
}
)";

struct Projected
{
    float x = 0.0f;
    float y = 0.0f;
};

/** The camera of the vertex stage: above the ground, looking down by 0.42 rad. */
Projected project (float x, float y, float z, float aspect, float tall) noexcept
{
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
        render::ProgramDesc desc;
        desc.name = "grid";
        desc.vertex = gridVertex;
        desc.fragment = gridFragment;
        desc.samplers[0] = "uHist";
        desc.samplerCount = 1;
        desc.kits = 1;
        if (! device.createProgram (desc, program, error))
            return false;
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
        const float tall = std::clamp ((1.0f - (h > 0.0f ? w / h : 1.0f)) * 16.0f / 7.0f, 0.0f, 1.0f);
        const float aspect = (w / std::fmax (h, 1.0f)) * (1.0f - tall) + tall * 16.0f / 9.0f;
        const float cx = area.x + w / 2.0f, cy = area.y + h / 2.0f;
        const float lift = terrainHeight (frame);
        const Rgb primary = paletteColour (frame, 2), highlight = paletteColour (frame, 4);

        for (int j = 0; j < gridRows; ++j)
        {
            const float* row = &history[(size_t) ((j + head) % gridRows) * gridColumns];
            const float v = (float) j + fraction;
            const float fade = 1.0f - v / 44.0f;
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
        const float period = 1.0f / rate;
        const auto& f = featuresOf (frame);
        for (int added = 0; added < 8 && accumulator >= period; ++added)
        {
            accumulator -= period;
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
