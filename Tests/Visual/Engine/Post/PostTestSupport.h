#pragma once

#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include "Visual/Engine/Frame/FrameBlock.h"
#include "Visual/Engine/Post/PostChain.h"

#include <cmath>
#include <vector>

namespace tavelin::test
{

/** Passes every call to a real device and counts what is made; can refuse the n-th program. */
class CountingDevice : public render::RenderDevice
{
public:
    explicit CountingDevice (render::RenderDevice& inner) : d (inner) {}

    int programsMade = 0;
    int targetsMade = 0;
    int texturesMade = 0;
    int failProgramAt = -1; // 0-based call number that fails
    int failTargetAt = -1;

    const render::DeviceCaps& caps() const override { return d.caps(); }
    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        if (programsMade++ == failProgramAt)
        {
            error = std::string (desc.name) + ": fragment: refused by the test";
            return false;
        }
        return d.createProgram (desc, program, error);
    }
    void destroyProgram (std::uint32_t p) override { d.destroyProgram (p); }
    void createBuffer (std::uint32_t& b, std::uint8_t kind, std::uint64_t size, const void* data, bool dynamic) override
    {
        d.createBuffer (b, kind, size, data, dynamic);
    }
    void updateBuffer (std::uint32_t b, std::uint64_t offset, std::uint64_t count, const void* data) override
    {
        d.updateBuffer (b, offset, count, data);
    }
    void destroyBuffer (std::uint32_t b) override { d.destroyBuffer (b); }
    void createTexture (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter, std::uint8_t wrap,
                        const void* pixels) override
    {
        ++texturesMade;
        d.createTexture (t, w, h, f, filter, wrap, pixels);
    }
    void updateTexture (std::uint32_t t, int x, int y, int w, int h, const void* pixels) override
    {
        d.updateTexture (t, x, y, w, h, pixels);
    }
    void destroyTexture (std::uint32_t t) override { d.destroyTexture (t); }
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        if (targetsMade++ == failTargetAt)
        {
            t = 0;
            return;
        }
        d.createTarget (t, w, h, f, filter, wrap);
    }
    void targetTexture (std::uint32_t& t, std::uint32_t target) override { d.targetTexture (t, target); }
    std::uint32_t textureName (std::uint32_t t) const override { return d.textureName (t); }
    bool targetSize (std::uint32_t t, int& w, int& h) const override { return d.targetSize (t, w, h); }
    void createDepthTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                            std::uint8_t wrap) override
    {
        ++targetsMade;
        d.createDepthTarget (t, w, h, f, filter, wrap);
    }
    void targetDepthTexture (std::uint32_t& t, std::uint32_t target) override { d.targetDepthTexture (t, target); }
    void destroyTarget (std::uint32_t t) override { d.destroyTarget (t); }
    void saveHostState (int w, int h) override { d.saveHostState (w, h); }
    void restoreHostState() override { d.restoreHostState(); }
    void beginPass (std::uint32_t t, const float* clear) override { d.beginPass (t, clear); }
    void setViewport (int x, int y, int w, int h) override { d.setViewport (x, y, w, h); }
    void uploadBlock (const void* bytes, std::uint32_t count) override { d.uploadBlock (bytes, count); }
    void draw (const render::DrawCall& call) override { d.draw (call); }
    void reserved23() override { d.reserved23(); }
    bool readPixels (std::uint32_t t, int x, int y, int w, int h, std::uint8_t* out) override
    {
        return d.readPixels (t, x, y, w, h, out);
    }
    bool startReadback (int slot, std::uint32_t t) override { return d.startReadback (slot, t); }
    bool finishReadback (int slot, std::uint8_t* out, std::uint64_t capacity) override
    {
        return d.finishReadback (slot, out, capacity);
    }
    void releaseReadback() override { d.releaseReadback(); }
    void beginTiming() override { d.beginTiming(); }
    void endTiming() override { d.endTiming(); }
    bool timingResult (float& ms) override { return d.timingResult (ms); }
    void finish() override { d.finish(); }
    bool checkReset() override { return d.checkReset(); }
    void abandonAll() override { d.abandonAll(); }
    std::uint32_t liveObjectCount() const override { return d.liveObjectCount(); }
    std::uint32_t hadErrors() override { return d.hadErrors(); }
    std::uint64_t memoryInUse() const override { return d.memoryInUse(); }
    void setCacheFolder (const std::string& folder) override { d.setCacheFolder (folder); }
    void stats (render::ProgramStats& out) const override { d.stats (out); }
    void flushDeferredDeletes() override { d.flushDeferredDeletes(); }

private:
    render::RenderDevice& d;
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
