#pragma once

#include "Visual/Contract/CpuCanvas.h"
#include "Visual/Contract/FrameContext.h"
#include "Visual/Contract/Scene.h"
#include "Visual/Engine/Render/RenderDevice.h"
#include "Visual/Scenes/BuiltIn/Kit/BuiltInScene.h"

#include <array>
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

/** The 128-byte block of a line program: uRibbon, then uS[7]. */
using RibbonBlock = std::array<float, 32>;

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
