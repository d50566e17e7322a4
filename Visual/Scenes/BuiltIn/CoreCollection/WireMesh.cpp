/*
 * Draws the recent history of the audio spectrum as a receding mesh of lines. The GPU path writes
 * spectrum rows into a ring texture and passes the write position and the leftover fraction of a
 * row to the ribbon shader; the CPU path keeps a smaller ring of its own and projects it in
 * perspective. The two histories fill separately and only by their own drawing method, but both
 * share the clock, which each advances once per call. createGpu() has to succeed before draw(), as
 * it makes the program and the texture.
 */
#include "WireMesh.h"

#include "Visual/Contract/ParameterValues.h"
#include "Visual/Scenes/BuiltIn/CoreCollection/WireMesh.glsl.h"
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
constexpr int historyWidth = 32;
constexpr int historyRows = 128;
constexpr int maxRowsPerFrame = 4;
constexpr int cpuRows = 24;
constexpr int cpuPoints = 64;

#define MESH_PARAMETERS(row) \
    row (brightness, 1.0f, 0.2f, 2.5f, "overall brightness") \
    row (lineWidth, 0.6f, 0.2f, 2.0f, "line softness (gaussian width in pixels)") \
    row (maxRows, 150.0f, 40.0f, 300.0f, "most rows of the mesh (the quality setting may give fewer)") \
    row (columns, 40.0f, 0.0f, 120.0f, "lines crossing the rows (0 = rows only)") \
    row (flow, 40.0f, 5.0f, 120.0f, "how fast the history slides away (rows per second)") \
    row (height, 1.0f, 0.2f, 3.0f, "height of the spectrum peaks") \
    row (spreadX, 1.75f, 0.5f, 4.0f, "width of the mesh") \
    row (speed, 1.0f, 0.0f, 4.0f, "speed of the ripple across the mesh") \
    row (bass, 1.0f, 0.0f, 3.0f, "how much the bass makes the mesh breathe") \
    row (stereo, 1.0f, 0.0f, 3.0f, "how much stereo width widens the mesh") \
    row (loudness, 1.0f, 0.0f, 2.0f, "how much loudness lifts the brightness") \
    row (ridge, 1.4f, 0.0f, 4.0f, "brightness of the ridge an onset leaves in the history") \
    row (dropBurst, 2.0f, 0.0f, 5.0f, "how far a drop bursts the rows apart in height") \
    row (buildUp, 1.0f, 0.0f, 1.0f, "how much a build-up flattens and tightens the mesh") \
    row (trails, 0.2f, 0.0f, 0.75f, "feedback decay per frame: length of the trails")
TAVELIN_SCENE_PARAMETERS (MeshParameters, MESH_PARAMETERS);

int roundHalfAway (float v) noexcept
{
    // The check comes first because converting NaN or infinity to int is undefined.
    return std::isfinite (v) ? (int) std::round (v) : 0;
}

class WireMesh final : public TableScene<MeshParameters>
{
public:
    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        // The order of the sampler names sets the texture slots: draw() puts the history into slot
        // 1, for uHist.
        if (! createRibbonProgram (device, "wire_mesh", assembleRibbonProgram (glsl::WireMesh_glsl, false),
                                   { "uGrad", "uHist" }, 1, program, error))
            return false;
        device.createTexture (history, historyWidth, historyRows, render::TextureFormat::Rgba16f, 1, 1, nullptr);
        // a new instance starts from a black history
        rowTexels.fill (0.0f);
        // The texture is created without data, so each row is cleared before the shader can read
        // it.
        for (int row = 0; row < historyRows; ++row)
            device.updateTexture (history, 0, row, historyWidth, 1, rowTexels.data());
        nextRow = 0;
        rowRemainder = 0.0f;
        return true;
    }

    GpuHandles handles() noexcept override { return { { &program }, {}, { &history } }; }

    void draw (render::RenderDevice& device, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);

        // A flow of 40 rows per second at a step of 1/60 adds about 0.67, so two frames out of
        // three write a row. The fraction left over carries on and also goes into block[13].
        rowRemainder += sceneStep (frame.dt) * flow;
        for (int written = 0; rowRemainder >= 1.0f && written < maxRowsPerFrame; ++written)
        {
            rowRemainder -= 1.0f;
            // One texel per spectrum bin: the bin's value, then the onset pulse and loudness,
            // which are the same across the row. Several rows written in one frame are identical.
            for (int j = 0; j < historyWidth; ++j)
            {
                rowTexels[(size_t) j * 4] = f.spectrum[(size_t) j];
                rowTexels[(size_t) j * 4 + 1] = f.onsetPulse;
                rowTexels[(size_t) j * 4 + 2] = f.loudness;
                rowTexels[(size_t) j * 4 + 3] = 0.0f;
            }
            device.updateTexture (history, 0, nextRow, historyWidth, 1, rowTexels.data());
            // nextRow is the slot to be written next, so the newest row lies just before it,
            // wrapping at 128.
            nextRow = (nextRow + 1) % historyRows;
        }
        // a frame that wants more rows than allowed drops the rest
        if (rowRemainder >= 1.0f)
            rowRemainder = 0.0f;

        const int rows = rowCount (frame.lineCount);
        const int crossing = std::clamp (roundHalfAway (columns), 0, 120);
        // Nothing to draw; this also keeps an empty mesh away from the division by the root of
        // rows below.
        if (rows + crossing < 1)
            return;

        block.fill (0.0f);
        block[0] = (float) ribbonSegments;
        block[1] = (float) (rows + crossing);
        block[2] = frame.scaleDpi * lineWidth;
        // Fewer rows are drawn brighter to make up for it: 150 rows give a factor of 1, 40 rows
        // about 1.94. Crossing lines do not count.
        block[3] = (0.45f * frame.userIntensity + 0.55f) * 0.1f * brightness / std::sqrt ((float) rows / 150.0f);
        block[4] = speed * clock.phase;
        block[5] = height * ribbonDropFactor (dropBurst, frame.dropPulse, clock.sinceDrop);
        block[6] = ribbonBuildUp (frame) * buildUp;
        block[7] = clock.bass * bass;
        block[8] = loudness * f.loudness;
        block[9] = f.centroid;
        block[10] = stereo * f.width;
        block[11] = (float) rows;
        block[12] = (float) nextRow;
        block[13] = rowRemainder;
        block[14] = spreadX;
        block[15] = (float) crossing;
        block[16] = ridge;
        block[28] = ribbonWarmFlag (frame.palette) ? 1.0f : 0.0f;

        auto call = ribbonCall (program, ribbonSegments, rows + crossing, frame.paletteGradient, block);
        // The ribbon call is built with the palette gradient only, so the history has to be added
        // before drawing.
        call.textures[1] = history;
        drawRibbonLines (device, call, block);
    }

    FeedbackHint feedback (const FrameContext& frame) override
    {
        FeedbackHint hint;
        hint.decay = trails + 0.2f * frame.macros[2];
        return hint;
    }

    void drawCpu (CpuCanvas& canvas, const DrawArea& area, const FrameContext& frame) override
    {
        clock.advance (frame);
        const auto& f = ribbonFeatures (frame);
        const float build = ribbonBuildUp (frame);

        // The CPU history runs at a fixed 8 rows per second whatever flow says, so its 24 rows
        // cover three seconds.
        cpuRemainder += sceneStep (frame.dt) * 8.0f;
        while (cpuRemainder >= 1.0f)
        {
            cpuRemainder -= 1.0f;
            // Unlike nextRow, cpuRow names the newest row, so it moves on before the write.
            cpuRow = (cpuRow + 1) % cpuRows;
            std::copy (f.spectrum.begin(), f.spectrum.end(), cpuHistory[(size_t) cpuRow].begin());
            cpuOnsets[(size_t) cpuRow] = f.onsetPulse;
        }

        const float t = tallness (area);
        const float across = 1.0f + (0.55f * area.width / std::max (area.height, 1.0f) - 1.0f) * t;
        const float up = 1.0f + 0.9f * t;
        const float lift = 0.3f + 0.65f * t;
        const float H = ribbonDropFactor (dropBurst, frame.dropPulse, clock.sinceDrop) * height;
        const float spread = (0.25f * f.width * stereo + 1.0f) * spreadX * (1.0f - 0.15f * build * buildUp);
        const float flatten = 1.0f - 0.6f * build * buildUp;
        const float B = (0.65f * f.loudness * loudness + 0.35f) * brightness * (0.45f * frame.userIntensity + 0.55f);
        const float r = 1.7f * speed * clock.phase;

        // Goes from the oldest row to the newest, so that near rows are painted over far ones.
        for (int n = cpuRows - 1; n >= 0; --n)
        {
            // Adding cpuRows keeps the index from going negative: cpuRow 2 and n = 5 give slot 21.
            const auto slot = (size_t) ((cpuRow - n + cpuRows) % cpuRows);
            const auto& bins = cpuHistory[slot];
            const float onset = cpuOnsets[slot];
            const float zr = (float) n / 23.0f;
            // Depth is interpolated as its reciprocal, which spaces the rows evenly on the screen:
            // zc is 1.8 for the newest row and 7.8 for the oldest.
            const float zc = 1.0f / (0.5555556f - 0.42735046f * zr);
            const float z = zc - 1.8f;
            std::array<float, 4> peaks {};
            for (int k = 0; k < cpuPoints; ++k)
            {
                const float tt = (float) k / (float) (cpuPoints - 1);
                const float at = tt * 31.0f;
                // Blends two neighbouring bins: point 32 falls at 15.75, between bins 15 and 16.
                // The last point lands on bin 31, where b1 is held back to stay inside the row.
                const int b0 = std::min ((int) at, 31), b1 = std::min (b0 + 1, 31);
                // A negative value would turn the pow with exponent 1.5 below into NaN.
                const float s = std::max (bins[(size_t) b0] + (bins[(size_t) b1] - bins[(size_t) b0]) * (at - (float) b0), 0.0f);
                // Lowers the peaks to 35 % at both edges; full height holds from tt = 0.125 to
                // 0.875.
                const float side = 0.35f + 0.65f * std::min (4.0f * (1.0f - std::abs (2.0f * tt - 1.0f)), 1.0f);
                const float x = (2.0f * tt - 1.0f) * spread;
                const float y = side * (0.42f * std::pow (s, 1.5f) + 0.04f) * (0.6f * clock.bass * bass + 0.75f) * flatten * H;
                centre[(size_t) k * 2] = x * 1.9f / zc * across;
                // The -0.9 puts the mesh below eye level, so dividing by depth makes far rows
                // climb toward lift.
                centre[(size_t) k * 2 + 1] = (y + 0.025f * std::sin (5.0f * x + r + 9.0f * zr) - 0.9f) * 1.9f / zc * up + lift;
                // Colour and alpha are set per quarter of 16 points from its highest value; the
                // index fits four entries only while cpuPoints is at most 64.
                auto& peak = peaks[(size_t) (k / 16)];
                peak = std::max (peak, s);
            }
            // Fades out the oldest rows, n = 19 to 23, down to zero, so a row does not vanish
            // abruptly when its slot is reused.
            const float far = zr > 0.82f ? (1.0f - zr) / 0.18f : 1.0f;
            std::array<Rgb, 4> colours;
            std::array<float, 4> alphas {};
            for (int q = 0; q < 4; ++q)
            {
                const float s = peaks[(size_t) q];
                colours[(size_t) q] = warmColour (frame.palette, 0.4f * s * s + 0.04f + 0.4f * onset + 0.2f * (f.centroid - 0.4f));
                alphas[(size_t) q] = (0.8f * s + 0.35f + ridge / 1.4f * 1.2f * onset) * std::exp (-0.22f * z) * far * B * 0.6f;
            }
            drawRibbonLineCpu (canvas, area, centre.data(), cpuPoints, colours.data(), alphas.data(), 4, frame.scaleDpi,
                               pixels.data(), n, false);
            if (n == 0)
                canvas.glow (pixels.data(), cpuPoints, 4.0f * frame.scaleDpi, withAlpha (colours[1], 0.1f * B));
        }
    }

private:
    /** A quarter of the line budget, at least 40, unless maxRows asks for fewer. */
    int rowCount (std::int32_t lineCount) const noexcept
    {
        // A budget of 600 lines gives 150 rows; a budget of 100 gives 25, which is raised to 40
        // with the default maxRows.
        const int q = std::clamp (lineCount, 24, 600) / 4;
        const int m = roundHalfAway (maxRows);
        return m < q ? m : std::max (q, 40);
    }

    std::uint32_t program = 0;
    std::uint32_t history = 0;
    RibbonBlock block {};
    RibbonClock clock;

    std::array<float, historyWidth * 4> rowTexels {};
    int nextRow = 0;
    float rowRemainder = 0.0f;
    // Each row holds 32 values, and the copy in drawCpu() takes the whole spectrum, so it must not
    // have more bins than that.
    std::array<std::array<float, 32>, cpuRows> cpuHistory {};
    std::array<float, cpuRows> cpuOnsets {};
    int cpuRow = 0;
    float cpuRemainder = 0.0f;
    std::array<float, 129 * 2> centre {};
    std::array<float, 129 * 2> pixels {};
};
} // namespace

std::unique_ptr<Scene> createWireMesh()
{
    return std::make_unique<WireMesh>();
}

} // namespace vek::visual::v1::scenes
