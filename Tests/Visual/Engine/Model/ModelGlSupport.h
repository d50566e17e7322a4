#pragma once

#include "Tests/Support/BuildPaths.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"
#include "Tests/Visual/Engine/Render/RenderTestSupport.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavelin::test
{

/** Passes every call on; can report no float targets, refuse the n-th program, target or buffer, and records
    what each draw was given. */
class ModelTestDevice : public vek::visual::v1::test::ForwardingDevice
{
public:
    explicit ModelTestDevice (render::RenderDevice& wrapped) : ForwardingDevice (wrapped), ownCaps (wrapped.caps()) {}

    struct Draw
    {
        std::string program;
        render::BlendMode blend = render::BlendMode::off;
        render::CullMode cull = render::CullMode::off;
        std::uint8_t depthWrite = 0;
        std::vector<float> block;
    };

    bool noFloatTargets = false;
    /** Reported in place of the device's own largest texture side when above 0. */
    int maxTextureSize = 0;
    struct Texture
    {
        int width, height;
        std::uint8_t filter, wrap;
    };
    std::vector<Texture> textures;
    int failProgramAt = -1; // 0-based call numbers
    int failTargetAt = -1;
    bool refuseAllTargets = false;
    bool refuseBuffers = false;
    int programsMade = 0;
    int targetsMade = 0;
    std::vector<Draw> draws;

    const render::DeviceCaps& caps() const override
    {
        ownCaps = inner.caps();
        if (noFloatTargets)
            ownCaps.floatTargets = false;
        if (maxTextureSize > 0)
            ownCaps.maxTextureSize = maxTextureSize;
        return ownCaps;
    }
    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        if (programsMade++ == failProgramAt)
        {
            error = std::string (desc.name) + ": fragment: refused by the test";
            return false;
        }
        const bool made = inner.createProgram (desc, program, error);
        if (made)
            names[program] = desc.name;
        return made;
    }
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        if (refuseAllTargets || targetsMade++ == failTargetAt)
        {
            t = 0;
            return;
        }
        inner.createTarget (t, w, h, f, filter, wrap);
    }
    void createTexture (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter, std::uint8_t wrap,
                        const void* pixels) override
    {
        textures.push_back ({ w, h, filter, wrap });
        inner.createTexture (t, w, h, f, filter, wrap, pixels);
    }
    void createBuffer (std::uint32_t& b, std::uint8_t kind, std::uint64_t size, const void* data, bool dynamic) override
    {
        if (refuseBuffers)
        {
            b = 0;
            return;
        }
        inner.createBuffer (b, kind, size, data, dynamic);
    }
    void draw (const render::DrawCall& call) override
    {
        Draw d;
        d.program = names.count (call.program) != 0 ? names[call.program] : std::string();
        d.blend = call.blend;
        d.cull = call.cull;
        d.depthWrite = call.depthWrite;
        if (call.sceneBlock != nullptr)
        {
            const auto* f = static_cast<const float*> (call.sceneBlock);
            d.block.assign (f, f + call.sceneBlockSize / sizeof (float));
        }
        draws.push_back (std::move (d));
        inner.draw (call);
    }

private:
    mutable render::DeviceCaps ownCaps;
    std::map<std::uint32_t, std::string> names;
};

/** Where a test leaves a picture to be looked at. */
inline juce::File modelReviewFile (const juce::String& name)
{
    const auto review = juce::File (TAVELIN_FIXTURE_DIR).getChildFile ("review");
    review.createDirectory();
    return review.getChildFile ("model_" + name + ".png");
}

/** Four floats of one texel of a float read-back (bottom row first). */
inline std::array<float, 4> texelAt (const std::vector<float>& floats, int width, int x, int y)
{
    const auto* p = floats.data() + (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)) * 4;
    return { p[0], p[1], p[2], p[3] };
}

/** One OpenGL context for all the cases of a suite: the device keeps destroyed programs for the next upload, so
    only the first case compiles them. Each case wraps the device in its own ModelTestDevice. */
class ModelGlTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        GlTestContext::disableMesaShaderCache();
        gl = new GlDeviceFixture();
        if (! gl->open (GlTestContext::Api::desktop33))
        {
            delete gl;
            gl = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete gl;
        gl = nullptr;
    }

    /** The case's device over the suite's context, with the host state saved at the given size. */
    void openDevice (int width, int height)
    {
        device = std::make_unique<ModelTestDevice> (*gl->device);
        device->saveHostState (width, height);
    }

    static inline GlDeviceFixture* gl = nullptr;
    std::unique_ptr<ModelTestDevice> device;
};

} // namespace tavelin::test
