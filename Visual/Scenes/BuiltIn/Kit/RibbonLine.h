#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"
#include "Visual/Scenes/BuiltIn/Kit/TableScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

/** What the scenes made of many thin glowing lines share: each line is one instance of a triangle strip whose
    centre points come from the scene's GLSL ribbonAt(line, u), with a gaussian cross-section in pixels. */
namespace vek::visual::v1::scenes
{

/** The frame's features, or silent ones when the frame has none. */
inline const SmoothedFeatures& ribbonFeatures (const FrameContext& frame) noexcept
{
    static const SmoothedFeatures none {};
    return frame.features != nullptr ? *frame.features : none;
}

/** The rhythm's build-up, 0 without a rhythm. */
inline float ribbonBuildUp (const FrameContext& frame) noexcept
{
    return frame.rhythm != nullptr ? frame.rhythm->buildUp : 0.0f;
}

/** Segments along every line of the family: strips of 514 vertices. */
inline constexpr int ribbonSegments = 256;

/** The vertex text of a line program: the turn define, the block and sampler lines, the shared declarations, the
    scene's text (which defines ribbonAt) and the shared main. */
std::string assembleRibbonProgram (std::string_view sceneText, bool turn);

/** The gaussian fragment stage of every line program. */
extern const char* const ribbonFragment;

/** The 128-byte block of a line program: uRibbon, then uS[7]; uS[6].w (block[31]) is the first line of the draw,
    which drawRibbonLines writes. */
using RibbonBlock = std::array<float, 32>;

/** Most lines in one draw of drawRibbonLines. */
inline constexpr int ribbonBatchLines = 75;

/** The scene's own music clock, drop timer and eased bass. */
struct RibbonClock
{
    float phase = 0.0f;
    float sinceDrop = 100.0f;
    float lastDrop = 0.0f;
    float bass = 0.0f;

    /** One step; called at the start of every draw and drawCpu of the owner. */
    void advance (const FrameContext& frame) noexcept;
};

/** The processor twin of rbOnsetRun: the impulses the onsets send along a line at speed, each width wide and
    fading with its age, summed at the place at (which the caller takes from its start). */
inline float ribbonOnsetRunCpu (const FrameContext& frame, float at, float speed, float width) noexcept
{
    float run = 0.0f;
    for (const float age : frame.onsetAges)
    {
        const float k = (at - speed * age) / width;
        run += std::exp (-k * k) * std::exp (-age / 0.6f);
    }
    return run;
}

/** Width over height of the landscape picture a turned scene draws: a tall area counts on its side. */
inline float ribbonLandscapeAspect (const DrawArea& area) noexcept
{
    float a = area.width / std::max (area.height, 1.0f);
    if (a < 1.0f && a > 0.0f)
        a = 1.0f / a;
    return a;
}

/** 1 without a trusted tempo, else BPM / 120 kept within 0.5 .. 1.6. */
float ribbonTempoFactor (const RhythmState* rhythm) noexcept;

/** 1 + strength x dropPulse x e^2 (3 - 2e) with e = min(sinceDrop / 0.2, 1): the burst grows over 0.2 s. */
float ribbonDropFactor (float strength, float dropPulse, float sinceDrop) noexcept;

/** True when the palette's secondary colour is warmer (red minus blue) than its primary. */
bool ribbonWarmFlag (const std::array<float, 15>& palette) noexcept;

/** The processor twin of the gradient pick: 0 the cool end, 0.5 the highlight, 1 the warm end. */
Rgb warmColour (const std::array<float, 15>& palette, float t) noexcept;

/** Creates a line program with the samplers on units 0, 1 ... */
bool createRibbonProgram (render::RenderDevice& device, const char* name, const std::string& vertex,
                          std::initializer_list<const char*> samplers, std::uint8_t kits, std::uint32_t& program,
                          std::string& error);

/** The family's draw: a strip of 2 (segments + 1) vertices, lines instances, the gradient on unit 0, additive,
    the 128-byte block. */
render::DrawCall ribbonCall (std::uint32_t program, int segments, int lines, std::uint32_t gradient,
                             const RibbonBlock& block) noexcept;

/** Draws the call's lines (its instances, its block being block) in batches of at most ribbonBatchLines, every batch
    but the last handed on at once: a software rasteriser bins a frame's triangles and rasterises them only when
    handed them, so one draw of hundreds of lines left its threads idle through the whole vertex stage. The same
    triangles in the same order: the picture does not change. */
void drawRibbonLines (render::RenderDevice& device, render::DrawCall call, RibbonBlock& block);

/** A scene of one line program with the gradient on unit 0: its block, its music clock, and the points of one
    processor line (up to 129) with their pixels. */
template <class Params>
class RibbonScene : public TableScene<Params>
{
public:
    RibbonScene (const char* programName, std::string_view sceneText, bool turned, std::uint8_t kitMask) noexcept
        : name (programName), text (sceneText), turn (turned), kits (kitMask)
    {
    }

    bool createGpu (render::RenderDevice& device, std::string& error) override
    {
        return createRibbonProgram (device, name, assembleRibbonProgram (text, turn), { "uGrad" }, kits, program,
                                    error);
    }

protected:
    GpuHandles handles() noexcept override { return { { &program } }; }

    std::uint32_t program = 0;
    RibbonBlock block {};
    RibbonClock clock;
    std::array<float, 129 * 2> centre {};
    std::array<float, 129 * 2> pixels {};

private:
    const char* name;
    std::string_view text;
    bool turn;
    std::uint8_t kits;
};

/** One piece of a processor line: points from .. to, both included. */
struct RibbonPiece
{
    int from = 0;
    int to = 0;
};

/** Cuts n points into k pieces (at most 16), with the cuts staggered by the line index so that neighbouring
    lines do not change colour at the same place; gives the number of pieces written. */
int ribbonPieces (int n, int k, int stagger, RibbonPiece* out) noexcept;

/** Draws one line on the processor: the scene-space centre points go to pixels (turned in a tall frame when turn
    is set) in scratch, then each piece with an alpha above 0.002 is one additive polyline in its own colour. */
void drawRibbonLineCpu (CpuCanvas& canvas, const DrawArea& area, const float* centre, int count, const Rgb* colours,
                        const float* alphas, int pieces, float width, float* scratch, int stagger, bool turn);

} // namespace vek::visual::v1::scenes
