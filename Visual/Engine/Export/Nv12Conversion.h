#pragma once

#include "Visual/Engine/Render/ProgramDesc.h"
#include "Visual/Engine/Render/RenderDevice.h"

#include <cstdint>

namespace vek::visual::v1
{

/** The export's NV12 picture: height rows of luma of nv12Stride bytes, then height / 2 rows of interleaved Cb and
    Cr, rows top first, BT.709 in limited range. Luma beyond the width is 16, chroma from the width (rounded down
    to even) on is 128. */
constexpr int nv12Stride (int width)
{
    return 4 * ((width + 3) / 4);
}

/** The NV12 target holds four bytes of the picture in each RGBA8 texel. */
constexpr int nv12TargetWidth (int width)
{
    return (width + 3) / 4;
}

constexpr int nv12TargetHeight (int height)
{
    return height + height / 2;
}

/** "vek_export_compose": the scene's finished frame (sRGB-encoded, rows bottom to top, width x ss by height x ss
    texels) into a width x height RGBA8 target whose row 0 is the picture's top row; above ss 1 the ss x ss texels
    of a pixel are averaged in linear light. */
render::ProgramDesc exportComposeProgramDesc();

/** "vek_export_nv12": the compose target into the NV12 target (nv12TargetWidth x nv12TargetHeight texels). Without
    supersampling the compose pass would only turn the rows over: the export then skips it and this pass reads the
    scene's frame itself (sourceBottomUp below), with the same bytes as a result. */
render::ProgramDesc exportNv12ProgramDesc();

/** One export pass over the whole target, reading `source` as "uSrc"; the "VekScene" block's uSize is (width,
    height, supersample, sourceBottomUp ? 1 : 0). Call within the device's frame state (saveHostState). */
void drawExportPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t source, std::uint32_t target,
                     int width, int height, int supersample, bool sourceBottomUp = false);

/** "vek_export_nv12_luma" and "vek_export_nv12_chroma": the NV12 pass's arithmetic for the luma rows and for the
    chroma rows alone, each drawn over its own rows by drawNv12Pass. */
render::ProgramDesc exportNv12LumaProgramDesc();
render::ProgramDesc exportNv12ChromaProgramDesc();

/** The NV12 pass as two draws, the luma rows with lumaProgram and then the chroma rows with chromaProgram: the same
    bytes as one draw of "vek_export_nv12" over the whole target, but no fragment runs the other part's arithmetic,
    which a processor rasteriser would (it runs both sides of a branch). Call within the device's frame state. */
void drawNv12Pass (render::RenderDevice& device, std::uint32_t lumaProgram, std::uint32_t chromaProgram,
                   std::uint32_t source, std::uint32_t target, int width, int height, bool sourceBottomUp = false);

/** The processor's conversion, with the arithmetic of "vek_export_nv12" in 32-bit floats: RGBA bytes (rows top
    first, rgbaStride bytes apart) into NV12 with outStride bytes a row. Does nothing for a null pointer, a size
    that is not positive or an outStride below the width. Any thread. */
void rgbaToNv12 (const std::uint8_t* rgba, int width, int height, int rgbaStride, std::uint8_t* out, int outStride);

} // namespace vek::visual::v1
