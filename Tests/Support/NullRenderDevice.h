#pragma once

#include "Visual/Engine/Render/RenderDevice.h"

#include <cstdint>
#include <string>

namespace tavelin::test
{
namespace render = vek::visual::v1::render;

/** A render device without a GPU on which nothing happens and nothing is made: every creation fails or gives
    handle 0, every query answers 0, false or nothing, every other call does nothing. Test devices derive from it
    and override only what they watch or change. */
class NullRenderDevice : public render::RenderDevice
{
public:
    /** What caps() reports; tests set the fields a case needs. */
    render::DeviceCaps deviceCaps {};

    const render::DeviceCaps& caps() const override { return deviceCaps; }

    // A failure as the real device gives it: an error text, the handle left untouched.
    bool createProgram (const render::ProgramDesc& desc, std::uint32_t&, std::string& error) override
    {
        error = std::string (desc.name != nullptr ? desc.name : "program") + ": no device";
        return false;
    }
    void destroyProgram (std::uint32_t) override {}

    void createBuffer (std::uint32_t& buffer, std::uint8_t, std::uint64_t, const void*, bool) override { buffer = 0; }
    void updateBuffer (std::uint32_t, std::uint64_t, std::uint64_t, const void*) override {}
    void destroyBuffer (std::uint32_t) override {}

    void createTexture (std::uint32_t& texture, int, int, render::TextureFormat, std::uint8_t, std::uint8_t,
                        const void*) override
    {
        texture = 0;
    }
    void updateTexture (std::uint32_t, int, int, int, int, const void*) override {}
    void destroyTexture (std::uint32_t) override {}

    void createTarget (std::uint32_t& target, int, int, render::TextureFormat, std::uint8_t, std::uint8_t) override
    {
        target = 0;
    }
    void targetTexture (std::uint32_t& texture, std::uint32_t) override { texture = 0; }
    std::uint32_t textureName (std::uint32_t) const override { return 0; }
    // No target exists, the host's neither; the sizes are left as they were.
    bool targetSize (std::uint32_t, int&, int&) const override { return false; }
    void createDepthTarget (std::uint32_t& target, int, int, render::TextureFormat, std::uint8_t, std::uint8_t) override
    {
        target = 0;
    }
    void targetDepthTexture (std::uint32_t& texture, std::uint32_t) override { texture = 0; }
    void destroyTarget (std::uint32_t) override {}

    void saveHostState (int, int) override {}
    void restoreHostState() override {}
    void beginPass (std::uint32_t, const float*) override {}
    void setViewport (int, int, int, int) override {}
    void uploadBlock (const void*, std::uint32_t) override {}
    void draw (const render::DrawCall&) override {}
    void reserved23() override {}

    bool readPixels (std::uint32_t, int, int, int, int, std::uint8_t*) override { return false; }
    bool startReadback (int, std::uint32_t) override { return false; }
    bool finishReadback (int, std::uint8_t*, std::uint64_t) override { return false; }
    void releaseReadback() override {}

    void beginTiming() override {}
    void endTiming() override {}
    bool timingResult (float&) override { return false; }
    void finish() override {}
    bool checkReset() override { return false; }
    void abandonAll() override {}

    std::uint32_t liveObjectCount() const override { return 0; }
    std::uint32_t hadErrors() override { return 0; }
    std::uint64_t memoryInUse() const override { return 0; }
    void setCacheFolder (const std::string&) override {}
    void stats (render::ProgramStats&) const override {}
    void flushDeferredDeletes() override {}
};

} // namespace tavelin::test
