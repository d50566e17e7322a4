#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/Export/Nv12Conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace tavelin::test
{
namespace
{
using Api = GlTestContext::Api;
using namespace vek::visual::v1;
using Bytes = std::vector<std::uint8_t>;

/** A picture of RGBA bytes, rows top first. */
struct Picture
{
    int width = 0, height = 0;
    Bytes rgba;

    Picture (int w, int h, std::array<std::uint8_t, 4> fill = { 0, 0, 0, 255 }) : width (w), height (h)
    {
        rgba.resize ((size_t) (w * h * 4));
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::copy (fill.begin(), fill.end(), rgba.begin() + (std::ptrdiff_t) i);
    }
    std::uint8_t* at (int x, int y) { return rgba.data() + ((size_t) y * (size_t) width + (size_t) x) * 4; }
};

/** Rows in the other order: OpenGL counts them from the bottom. */
Bytes flipRows (const Bytes& bytes, int rowBytes)
{
    Bytes out (bytes.size());
    const size_t rows = bytes.size() / (size_t) rowBytes;
    for (size_t r = 0; r < rows; ++r)
        std::copy_n (bytes.begin() + (std::ptrdiff_t) (r * (size_t) rowBytes), rowBytes,
                     out.begin() + (std::ptrdiff_t) ((rows - 1 - r) * (size_t) rowBytes));
    return out;
}

Bytes cpuNv12 (const Bytes& rgba, int width, int height)
{
    Bytes out ((size_t) (nv12Stride (width) * nv12TargetHeight (height)), 0xAB);
    rgbaToNv12 (rgba.data(), width, height, width * 4, out.data(), nv12Stride (width));
    return out;
}

class Nv12ConversionTest : public ::testing::TestWithParam<Api>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (gl.open (GetParam()));
        std::string error;
        auto compose = exportComposeProgramDesc();
        auto nv12 = exportNv12ProgramDesc();
        EXPECT_STREQ (compose.name, "vek_export_compose");
        EXPECT_STREQ (nv12.name, "vek_export_nv12");
        ASSERT_TRUE (gl.device->createProgram (compose, composeProgram, error)) << error;
        ASSERT_TRUE (gl.device->createProgram (nv12, nv12Program, error)) << error;
        ASSERT_TRUE (gl.device->createProgram (exportNv12LumaProgramDesc(), lumaProgram, error)) << error;
        ASSERT_TRUE (gl.device->createProgram (exportNv12ChromaProgramDesc(), chromaProgram, error)) << error;
    }

    void TearDown() override { EXPECT_EQ (gl.device->hadErrors(), 0u); }

    struct Output
    {
        Bytes compose; // RGBA, rows top first
        Bytes nv12; // the NV12 picture as the read-back gives it, from one draw over the whole target
        Bytes direct; // at ss 1: the NV12 pass alone over the scene's frame, as the export draws it
    };

    /** The NV12 pass as the export draws it, in two draws, read back with row 0 first. */
    Bytes splitNv12 (std::uint32_t source, std::uint32_t target, int width, int height, bool bottomUp)
    {
        gl.device->saveHostState (width, height);
        // what an earlier draw left in the target must not stand in for a row the two draws missed
        const float clear[4] = { 1.0f, 0.0f, 1.0f, 1.0f };
        gl.device->beginPass (target, clear);
        drawNv12Pass (*gl.device, lumaProgram, chromaProgram, source, target, width, height, bottomUp);
        gl.device->restoreHostState();
        return flipRows (readTarget (*gl.device, target), nv12Stride (width));
    }

    /** Runs both passes on the GPU over a picture of width x ss by height x ss pixels, rows top first. */
    Output convert (const Picture& source, int width, int height, int ss)
    {
        std::uint32_t texture = 0, composeTarget = 0, nv12Target = 0, composeTexture = 0;
        // the scene's frame has its rows bottom to top
        gl.device->createTexture (texture, source.width, source.height, render::TextureFormat::Rgba8, 0, 0,
                                  flipRows (source.rgba, source.width * 4).data());
        gl.device->createTarget (composeTarget, width, height, render::TextureFormat::Rgba8, 0, 0);
        gl.device->createTarget (nv12Target, nv12TargetWidth (width), nv12TargetHeight (height),
                                 render::TextureFormat::Rgba8, 0, 0);
        gl.device->targetTexture (composeTexture, composeTarget);
        EXPECT_NE (composeTarget, 0u);
        EXPECT_NE (nv12Target, 0u);

        gl.device->saveHostState (width, height);
        drawExportPass (*gl.device, composeProgram, texture, composeTarget, width, height, ss);
        drawExportPass (*gl.device, nv12Program, composeTexture, nv12Target, width, height, 0);
        gl.device->restoreHostState();

        // readTarget gives the top of the target first, the read-back of the export its row 0 first
        Output out;
        out.compose = flipRows (readTarget (*gl.device, composeTarget), width * 4);
        out.nv12 = flipRows (readTarget (*gl.device, nv12Target), nv12Stride (width));
        // the luma and chroma rows drawn apart give the one draw's bytes, whatever the picture
        EXPECT_TRUE (splitNv12 (composeTexture, nv12Target, width, height, false) == out.nv12) << "two draws";
        if (ss == 1)
            out.direct = splitNv12 (texture, nv12Target, width, height, true);
        gl.device->destroyTexture (texture);
        gl.device->destroyTarget (composeTarget);
        gl.device->destroyTarget (nv12Target);
        return out;
    }

    GlDeviceFixture gl;
    std::uint32_t composeProgram = 0, nv12Program = 0, lumaProgram = 0, chromaProgram = 0;
};

TEST_P (Nv12ConversionTest, PlainColoursAndPadding)
{
    struct Case
    {
        const char* name;
        std::array<std::uint8_t, 4> colour;
        int width, height, luma, cb, cr;
    } cases[] = {
        { "red", { 255, 0, 0, 255 }, 64, 16, 63, 102, 240 },
        { "white", { 255, 255, 255, 255 }, 64, 16, 235, 128, 128 },
        { "black", { 0, 0, 0, 255 }, 64, 16, 16, 128, 128 },
        { "white 1918 wide", { 255, 255, 255, 255 }, 1918, 4, 235, 128, 128 },
        { "red 18 wide", { 255, 0, 0, 255 }, 18, 6, 63, 102, 240 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Picture picture (c.width, c.height, c.colour);
        const auto gpu = convert (picture, c.width, c.height, 1);
        const auto cpu = cpuNv12 (picture.rgba, c.width, c.height);
        const int stride = nv12Stride (c.width);
        ASSERT_EQ (gpu.nv12.size(), (size_t) (stride * (c.height + c.height / 2)));
        ASSERT_EQ (cpu.size(), gpu.nv12.size());
        for (const auto* bytes : { &gpu.nv12, &cpu })
        {
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < stride; ++x)
                    ASSERT_EQ ((*bytes)[(size_t) (y * stride + x)], x < c.width ? c.luma : 16) << x << "," << y;
            for (int y = 0; y < c.height / 2; ++y)
                for (int x = 0; x < stride; ++x)
                {
                    const int expected = x >= c.width ? 128 : (x % 2 == 0 ? c.cb : c.cr);
                    ASSERT_EQ ((*bytes)[(size_t) ((c.height + y) * stride + x)], expected) << x << "," << y;
                }
        }
    }
    EXPECT_EQ (nv12Stride (1918), 1920);
}

TEST_P (Nv12ConversionTest, SupersamplesAverageInLinearLight)
{
    // each output pixel covers two black and two white texels
    const int width = 8, height = 4;
    Picture source (width * 2, height * 2);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x)
            if ((x + y) % 2 == 0)
                std::fill_n (source.at (x, y), 3, 255);
    const auto gpu = convert (source, width, height, 2);
    for (size_t i = 0; i < gpu.compose.size(); i += 4)
    {
        ASSERT_EQ (gpu.compose[i], 188) << i; // the sRGB encoding of 0.5, not the 128 of the encoded average
        ASSERT_EQ (gpu.compose[i + 3], 255);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ (gpu.nv12[(size_t) (y * nv12Stride (width) + x)], 177);
}

TEST_P (Nv12ConversionTest, GpuAndProcessorAgreeOnAnyPicture)
{
    const int width = 320, height = 180;
    std::mt19937 random (92);
    for (int ss : { 1, 2 })
    {
        SCOPED_TRACE (ss);
        // noise over a vertical ramp: the rows' order shows in the result
        Picture source (width * ss, height * ss);
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x)
            {
                auto* p = source.at (x, y);
                p[0] = (std::uint8_t) (y * 255 / (source.height - 1));
                p[1] = (std::uint8_t) (random() & 0xff);
                p[2] = (std::uint8_t) ((x * 7 + (int) (random() & 0x3f)) & 0xff);
            }
        const auto gpu = convert (source, width, height, ss);

        // the compose target: the picture's top row first (the ramp shows a flip), supersampled pixels averaged in
        // linear light
        int composeWorst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                {
                    double linear = 0.0;
                    for (int j = 0; j < ss; ++j)
                        for (int i = 0; i < ss; ++i)
                        {
                            const double v = source.at (x * ss + i, y * ss + j)[c] / 255.0;
                            linear += v < 0.04045 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
                        }
                    linear /= ss * ss;
                    const double encoded = linear < 0.0031308 ? linear * 12.92
                                                              : 1.055 * std::pow (linear, 1.0 / 2.4) - 0.055;
                    const int expected = (int) std::lrint (encoded * 255.0);
                    composeWorst = std::max (composeWorst,
                                             std::abs (gpu.compose[(size_t) ((y * width + x) * 4 + c)] - expected));
                }
        EXPECT_LE (composeWorst, ss == 1 ? 0 : 1);

        // the NV12 pass against the processor's conversion of the same compose picture
        const auto cpu = cpuNv12 (gpu.compose, width, height);
        ASSERT_EQ (cpu.size(), gpu.nv12.size());
        int worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i)
            worst = std::max (worst, std::abs (cpu[i] - gpu.nv12[i]));
        EXPECT_LE (worst, 1);
    }
}

TEST_P (Nv12ConversionTest, WithoutSupersamplingOnePassGivesTheSameBytes)
{
    // widths with two and no columns of padding, and a picture of two rows
    const std::array<std::array<int, 2>, 3> sizes { { { 320, 180 }, { 318, 180 }, { 16, 2 } } };
    std::mt19937 random (7);
    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE (width);
        // a ramp down the rows under the noise: rows read the wrong way round change the bytes
        Picture source (width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                auto* p = source.at (x, y);
                p[0] = (std::uint8_t) (y * 255 / (height - 1));
                p[1] = (std::uint8_t) (random() & 0xff);
                p[2] = (std::uint8_t) ((x * 5 + (int) (random() & 0x1f)) & 0xff);
            }
        const auto gpu = convert (source, width, height, 1);
        ASSERT_EQ (gpu.direct.size(), gpu.nv12.size());
        EXPECT_TRUE (gpu.direct == gpu.nv12);
        // and the processor's conversion, within the float rounding the two-pass check allows
        const auto cpu = cpuNv12 (source.rgba, width, height);
        int worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i)
            worst = std::max (worst, std::abs (cpu[i] - gpu.direct[i]));
        EXPECT_LE (worst, 1);
    }
}

INSTANTIATE_TEST_SUITE_P (Contexts, Nv12ConversionTest, ::testing::Values (Api::desktop33, Api::es30),
                          [] (const auto& info) { return std::string (GlTestContext::nameOf (info.param)); });

TEST (Nv12Processor, RefusesWhatItCannotConvert)
{
    const Picture picture (4, 2, { 255, 255, 255, 255 });
    Bytes out (12, 0xAB);
    const Bytes untouched = out;
    rgbaToNv12 (nullptr, 4, 2, 16, out.data(), 4);
    rgbaToNv12 (picture.rgba.data(), 4, 2, 16, nullptr, 4);
    rgbaToNv12 (picture.rgba.data(), 0, 2, 16, out.data(), 4);
    rgbaToNv12 (picture.rgba.data(), 4, -2, 16, out.data(), 4);
    rgbaToNv12 (picture.rgba.data(), 4, 2, 16, out.data(), 3);
    EXPECT_EQ (out, untouched);

    // a wider output row: luma padding 16, chroma padding 128 from the width on
    Bytes wide (6 * 3, 0xAB);
    rgbaToNv12 (picture.rgba.data(), 4, 2, 16, wide.data(), 6);
    EXPECT_EQ (wide, (Bytes { 235, 235, 235, 235, 16, 16, 235, 235, 235, 235, 16, 16, 128, 128, 128, 128, 128, 128 }));

    // an odd width: the last column has no chroma pair
    Bytes odd (4 * 3, 0xAB);
    const Picture red (3, 2, { 255, 0, 0, 255 });
    rgbaToNv12 (red.rgba.data(), 3, 2, 12, odd.data(), 4);
    EXPECT_EQ (odd, (Bytes { 63, 63, 63, 16, 63, 63, 63, 16, 102, 240, 128, 128 }));
}

} // namespace
} // namespace tavelin::test
