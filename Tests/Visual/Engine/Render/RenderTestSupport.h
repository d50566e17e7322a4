#pragma once

#include "Tests/Support/GlTestContext.h"
#include "Visual/Engine/Render/Gl/GlDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavelin::test
{

namespace render = vek::visual::v1::render;

/** A test context with a device made on it; the device goes first. */
struct GlDeviceFixture
{
    std::unique_ptr<GlTestContext> context;
    std::unique_ptr<render::RenderDevice> device;

    ~GlDeviceFixture()
    {
        device.reset();
        context.reset();
    }

    /** Fails the current test when the context or the device cannot be made. */
    bool open (GlTestContext::Api api, render::GlProc loader = render::glLoader(), void* userData = nullptr)
    {
        std::string error;
        context = GlTestContext::create (api, error);
        if (context == nullptr)
        {
            ADD_FAILURE() << "no GL test context: " << error;
            return false;
        }
        device = render::createGlDevice (loader, userData, error);
        if (device == nullptr)
        {
            ADD_FAILURE() << "no device: " << error;
            return false;
        }
        return true;
    }

    std::uint32_t program (const char* fragment, const char* vertex = nullptr, std::uint8_t kits = 1)
    {
        render::ProgramDesc desc;
        desc.name = "test";
        desc.fragment = fragment;
        desc.vertex = vertex;
        desc.kits = kits;
        std::uint32_t handle = 0;
        std::string error;
        EXPECT_TRUE (device->createProgram (desc, handle, error)) << error;
        return handle;
    }

    std::uint32_t target (int width, int height, render::TextureFormat format = render::TextureFormat::Rgba8)
    {
        std::uint32_t handle = 0;
        device->createTarget (handle, width, height, format, 0, 0);
        EXPECT_NE (handle, 0u);
        return handle;
    }

    /** One full-screen draw into the target after clearing it. */
    void drawInto (std::uint32_t target, std::uint32_t program, std::array<float, 4> clear = { 0, 0, 0, 0 },
                   std::uint8_t blend = 0, const void* sceneBlock = nullptr, std::uint32_t sceneBlockSize = 0)
    {
        int width = 0, height = 0;
        device->targetSize (target, width, height);
        device->saveHostState (width, height);
        device->beginPass (target, clear.data());
        render::DrawCall call;
        call.program = program;
        call.blend = render::BlendMode (blend);
        call.sceneBlock = sceneBlock;
        call.sceneBlockSize = sceneBlockSize;
        device->draw (call);
        device->restoreHostState();
    }
};

/** Clears a float target to opaque black, draws into it with the frame's block bound (draw issues the calls) and
    reads it back as four floats a pixel: one pass of the pictures that compare a scene with its previous program. */
inline std::vector<float> drawnFloats (render::RenderDevice& device, std::uint32_t target, int w, int h,
                                       const void* block, std::uint32_t blockBytes, const std::function<void()>& draw)
{
    const float clear[4] = { 0, 0, 0, 1 };
    device.saveHostState (w, h);
    device.beginPass (target, clear);
    device.uploadBlock (block, blockBytes);
    draw();
    device.restoreHostState();
    device.finish();
    EXPECT_EQ (device.hadErrors(), 0u);
    return readTargetFloats (device, target);
}

/** Linear float pixels as the sRGB bytes a screen gets, where a small step in the dark shows most. */
inline std::vector<std::uint8_t> srgbBytes (const std::vector<float>& linear)
{
    std::vector<std::uint8_t> out (linear.size());
    for (size_t i = 0; i < linear.size(); ++i)
    {
        const float c = std::clamp (linear[i], 0.0f, 1.0f);
        const float e = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow (c, 1.0f / 2.4f) - 0.055f;
        out[i] = (std::uint8_t) std::lround (e * 255.0f);
    }
    return out;
}

/** Of two RGBA byte pictures: the pixels whose colour moved by 2/255 or more, and the largest move of a channel. */
inline std::pair<long, int> pixelsApart (const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after)
{
    long off = 0;
    int most = 0;
    for (size_t k = 0; k + 3 < after.size() && k + 3 < before.size(); k += 4)
    {
        int d = 0;
        for (size_t j = 0; j < 3; ++j)
            d = std::max (d, std::abs (after[k + j] - before[k + j]));
        most = std::max (most, d);
        off += d >= 2 ? 1 : 0;
    }
    return { off, most };
}

using Rgba = std::array<int, 4>;

inline Rgba pixelAt (const std::vector<std::uint8_t>& pixels, int width, int x, int y)
{
    const auto* p =
        pixels.data() + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4;
    return { p[0], p[1], p[2], p[3] };
}

/** True when every pixel equals the colour. */
inline bool allPixels (const std::vector<std::uint8_t>& pixels, Rgba colour)
{
    if (pixels.empty())
        return false;
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (pixels[i + static_cast<size_t> (c)] != colour[static_cast<size_t> (c)])
                return false;
    return true;
}

// Writes the colour of the scene block.
constexpr const char* blockColourFragment = "layout(std140) uniform VekScene { vec4 uColour; };\n"
                                            "void main() { vek_FragColor = uColour; }\n";

} // namespace tavelin::test
