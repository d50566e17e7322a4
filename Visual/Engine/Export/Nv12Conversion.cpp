/*
 * Describes the export's shader programs, draws their passes and does the same RGBA to NV12
 * conversion on the processor. The NV12 pass runs either as one draw through drawExportPass or as
 * separate luma and chroma draws through drawNv12Pass. rgbaToNv12 needs no device and writes the
 * same layout straight into memory. Nothing is kept between calls except the two shader texts that
 * carry a define.
 */
#include "Nv12Conversion.h"

#include "Visual/Engine/Export/ExportCompose.frag.h"
#include "Visual/Engine/Export/ExportNv12.frag.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace vek::visual::v1
{

namespace
{
render::ProgramDesc exportProgram (const char* name, const char* fragment)
{
    render::ProgramDesc desc;
    desc.name = name;
    desc.fragment = fragment;
    desc.samplers[0] = "uSrc";
    desc.samplerCount = 1;
    return desc;
}

float toByte (float v, float lo, float hi)
{
    // Halves round up before the limits apply, so 125.5 becomes 126 and the later cast to a byte
    // cuts nothing off.
    return std::clamp (std::floor (v + 0.5f), lo, hi);
}

float lumaOf (float r, float g, float b)
{
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}
} // namespace

render::ProgramDesc exportComposeProgramDesc()
{
    return exportProgram ("vek_export_compose", shaders::ExportCompose_frag);
}

render::ProgramDesc exportNv12ProgramDesc()
{
    return exportProgram ("vek_export_nv12", shaders::ExportNv12_frag);
}

render::ProgramDesc exportNv12LumaProgramDesc()
{
    // Static, because c_str only lends a pointer: the joined text has to outlive this call. The
    // define goes first so that the shader text after it sees it.
    static const std::string text = std::string ("#define VEK_NV12_LUMA 1\n") + shaders::ExportNv12_frag;
    return exportProgram ("vek_export_nv12_luma", text.c_str());
}

render::ProgramDesc exportNv12ChromaProgramDesc()
{
    static const std::string text = std::string ("#define VEK_NV12_CHROMA 1\n") + shaders::ExportNv12_frag;
    return exportProgram ("vek_export_nv12_chroma", text.c_str());
}

void drawExportPass (render::RenderDevice& device, std::uint32_t program, std::uint32_t source, std::uint32_t target,
                     int width, int height, int supersample, bool sourceBottomUp)
{
    const float block[4] = { (float) width, (float) height, (float) supersample, sourceBottomUp ? 1.0f : 0.0f };
    device.beginPass (target, nullptr);
    render::DrawCall call;
    call.program = program;
    call.blend = render::BlendMode::off;
    call.textures[0] = source;
    call.sceneBlock = block;
    call.sceneBlockSize = sizeof (block);
    device.draw (call);
    device.reserved23();
}

void drawNv12Pass (render::RenderDevice& device, std::uint32_t lumaProgram, std::uint32_t chromaProgram,
                   std::uint32_t source, std::uint32_t target, int width, int height, bool sourceBottomUp)
{
    const float block[4] = { (float) width, (float) height, 0.0f, sourceBottomUp ? 1.0f : 0.0f };
    device.beginPass (target, nullptr);
    render::DrawCall call;
    call.blend = render::BlendMode::off;
    call.textures[0] = source;
    call.sceneBlock = block;
    call.sceneBlockSize = sizeof (block);
    // Four picture bytes share a texel, so a width of 1918 needs 480 columns, the last one half
    // padding.
    const int columns = nv12TargetWidth (width);
    device.setViewport (0, 0, columns, height);
    call.program = lumaProgram;
    device.draw (call);
    // A picture one row high has no chroma rows, and the second draw would get an empty viewport.
    if (height / 2 > 0)
    {
        device.setViewport (0, height, columns, height / 2);
        call.program = chromaProgram;
        device.draw (call);
    }
    device.setViewport (0, 0, columns, nv12TargetHeight (height));
    device.reserved23();
}

void rgbaToNv12 (const std::uint8_t* rgba, int width, int height, int rgbaStride, std::uint8_t* out, int outStride)
{
    // The stride check also guards the padding below: stride minus width is unsigned and would
    // wrap to a huge memset length.
    if (rgba == nullptr || out == nullptr || width <= 0 || height <= 0 || outStride < width)
        return;
    const auto stride = static_cast<std::size_t> (outStride);
    const auto inStride = static_cast<std::ptrdiff_t> (rgbaStride);
    constexpr float unit = 1.0f / 255.0f;

    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* row = rgba + inStride * y;
        std::uint8_t* luma = out + stride * (std::size_t) y;
        for (int x = 0; x < width; ++x)
        {
            const std::uint8_t* p = row + 4 * x;
            // Black gives 16 and white, whose weights sum to 1, gives 219 + 16 = 235.
            const float value = 219.0f * lumaOf (p[0] * unit, p[1] * unit, p[2] * unit) + 16.0f;
            luma[x] = (std::uint8_t) toByte (value, 16.0f, 235.0f);
        }
        std::memset (luma + width, 16, stride - (std::size_t) width);
    }

    const int pairs = width / 2;
    std::uint8_t* chroma = out + stride * (std::size_t) height;
    // Each chroma row covers two picture rows: with height 5, rows 0 to 3 are read and row 4 has
    // luma only.
    for (int j = 0; j < height / 2; ++j)
    {
        const std::uint8_t* top = rgba + inStride * (2 * j);
        const std::uint8_t* bottom = top + inStride;
        std::uint8_t* row = chroma + stride * (std::size_t) j;
        for (int n = 0; n < pairs; ++n)
        {
            const std::uint8_t* a = top + 8 * n;
            const std::uint8_t* b = bottom + 8 * n;
            float avg[3];
            for (int c = 0; c < 3; ++c)
                avg[c] = (a[c] * unit + a[4 + c] * unit + b[c] * unit + b[4 + c] * unit) * 0.25f;
            const float y = lumaOf (avg[0], avg[1], avg[2]);
            // The divisor is twice 1 - 0.0722, blue's luma weight, which keeps the quotient within
            // -0.5 to 0.5. Pure blue has y = 0.0722, so 0.9278 / 1.8556 = 0.5 and Cb = 128 + 112 =
            // 240. Cr does the same with red's weight.
            row[2 * n] = (std::uint8_t) toByte (128.0f + 224.0f * (avg[2] - y) / 1.8556f, 16.0f, 240.0f);
            row[2 * n + 1] = (std::uint8_t) toByte (128.0f + 224.0f * (avg[0] - y) / 1.5748f, 16.0f, 240.0f);
        }
        // With width 5 there are two pairs, so the bytes from 4 on get the neutral 128 and the
        // fifth column adds no colour.
        const auto from = (std::size_t) (pairs * 2);
        std::memset (row + from, 128, stride - from);
    }
}

} // namespace vek::visual::v1
