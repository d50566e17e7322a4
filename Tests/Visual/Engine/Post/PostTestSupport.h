#pragma once

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Post/PostChain.h"

#include <cmath>
#include <vector>

namespace tavelin::test
{

/** Passes every call to a real device and counts what is made; can refuse the n-th program. */
class CountingDevice : public vek::visual::v1::test::ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;

    int programsMade = 0;
    int targetsMade = 0;
    int texturesMade = 0;
    int failProgramAt = -1; // 0-based call number that fails
    int failTargetAt = -1;

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        if (programsMade++ == failProgramAt)
        {
            error = std::string (desc.name) + ": fragment: refused by the test";
            return false;
        }
        return inner.createProgram (desc, program, error);
    }
    void createTexture (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter, std::uint8_t wrap,
                        const void* pixels) override
    {
        ++texturesMade;
        inner.createTexture (t, w, h, f, filter, wrap, pixels);
    }
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        if (targetsMade++ == failTargetAt)
        {
            t = 0;
            return;
        }
        inner.createTarget (t, w, h, f, filter, wrap);
    }
    void createDepthTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                            std::uint8_t wrap) override
    {
        ++targetsMade;
        inner.createDepthTarget (t, w, h, f, filter, wrap);
    }
};

/** A picture of linear float RGB, three floats per pixel, row 0 at v = 0 (the bottom of uv space). */
struct FloatPicture
{
    int width = 0;
    int height = 0;
    std::vector<float> rgb;

    FloatPicture (int w, int h) : width (w), height (h), rgb (static_cast<size_t> (w * h * 3), 0.0f) {}
    float* at (int x, int y)
    {
        return rgb.data() + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 3;
    }
    void set (int x, int y, float r, float g, float b)
    {
        float* p = at (x, y);
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }

    /** An RGBA 32-bit float texture, nearest filtering, clamped. */
    std::uint32_t upload (render::RenderDevice& device) const
    {
        std::vector<float> rgba (static_cast<size_t> (width * height * 4), 1.0f);
        for (size_t i = 0; i < static_cast<size_t> (width * height); ++i)
            for (size_t c = 0; c < 3; ++c)
                rgba[i * 4 + c] = rgb[i * 3 + c];
        std::uint32_t texture = 0;
        device.createTexture (texture, width, height, render::TextureFormat::Rgba32f, 0, 0, rgba.data());
        return texture;
    }
};

/** An RGBA8 texture of the bytes, row 0 at v = 0. */
inline std::uint32_t byteTexture (render::RenderDevice& device, int width, int height,
                                  const std::vector<std::uint8_t>& rgba)
{
    std::uint32_t texture = 0;
    device.createTexture (texture, width, height, render::TextureFormat::Rgba8, 0, 0, rgba.data());
    return texture;
}

inline double srgbEncode (double c)
{
    c = std::max (c, 0.0);
    return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow (c, 1.0 / 2.4) - 0.055;
}

inline double srgbDecode (double c)
{
    return c < 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
}

/** The frame block with a black background colour, so the composite adds no floor unless a test asks. */
inline vek::visual::v1::FrameBlock blackFloorBlock (int width, int height, std::uint64_t serial = 0)
{
    vek::visual::v1::FrameValues values;
    values.width = width;
    values.height = height;
    values.frameSerial = serial;
    values.palette.background = {};
    vek::visual::v1::FrameBlock block;
    block.fill (values);
    return block;
}

/** Where a test leaves a picture to look at, beside the other review pictures of the build. */
inline juce::File reviewFile (const juce::String& name, GlTestContext::Api api)
{
    const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
    review.createDirectory();
    return review.getChildFile (name + "_" + GlTestContext::nameOf (api) + ".png");
}

} // namespace tavelin::test
