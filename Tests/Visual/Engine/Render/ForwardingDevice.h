/*
 * Wraps a render device and hands each call on with its arguments and result unchanged. A test
 * device derives from it, overrides the few calls it wants to count or refuse, and reaches the
 * real device through the protected reference. The wrapper keeps no state besides that reference,
 * so handles, host state and error counts all live in the wrapped device.
 */
#pragma once

#include "Visual/Engine/Render/RenderDevice.h"

#include <cstdint>
#include <string>

namespace vek::visual::v1::test
{

/** Passes every call to the device it wraps; test devices override only what they count or refuse. */
class ForwardingDevice : public render::RenderDevice
{
public:
    // The wrapped device is not owned and must outlive the wrapper.
    explicit ForwardingDevice (render::RenderDevice& wrapped) : inner (wrapped) {}

    // Returns the wrapped device's own object, so the reference is valid only as long as that
    // device.
    const render::DeviceCaps& caps() const override { return inner.caps(); }
    // The handle written to p comes from the wrapped device, so it means the same thing whether it
    // is used through the wrapper or directly.
    bool createProgram (const render::ProgramDesc& d, std::uint32_t& p, std::string& e) override
    {
        return inner.createProgram (d, p, e);
    }
    void destroyProgram (std::uint32_t p) override { inner.destroyProgram (p); }
    void createBuffer (std::uint32_t& b, std::uint8_t k, std::uint64_t s, const void* d, bool dyn) override
    {
        inner.createBuffer (b, k, s, d, dyn);
    }
    void updateBuffer (std::uint32_t b, std::uint64_t o, std::uint64_t c, const void* d) override
    {
        inner.updateBuffer (b, o, c, d);
    }
    void destroyBuffer (std::uint32_t b) override { inner.destroyBuffer (b); }
    void createTexture (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi, std::uint8_t wr,
                        const void* p) override
    {
        inner.createTexture (t, w, h, f, fi, wr, p);
    }
    void updateTexture (std::uint32_t t, int x, int y, int w, int h, const void* p) override
    {
        inner.updateTexture (t, x, y, w, h, p);
    }
    void destroyTexture (std::uint32_t t) override { inner.destroyTexture (t); }
    // Only calls made through the wrapper reach an override. If the wrapped device calls its own
    // methods while it builds a target, a counter in a derived class does not see them.
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi,
                       std::uint8_t wr) override
    {
        inner.createTarget (t, w, h, f, fi, wr);
    }
    void targetTexture (std::uint32_t& t, std::uint32_t target) override { inner.targetTexture (t, target); }
    std::uint32_t textureName (std::uint32_t t) const override { return inner.textureName (t); }
    bool targetSize (std::uint32_t t, int& w, int& h) const override { return inner.targetSize (t, w, h); }
    void createDepthTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi,
                            std::uint8_t wr) override
    {
        inner.createDepthTarget (t, w, h, f, fi, wr);
    }
    void targetDepthTexture (std::uint32_t& t, std::uint32_t target) override { inner.targetDepthTexture (t, target); }
    void destroyTarget (std::uint32_t t) override { inner.destroyTarget (t); }
    // The saved state sits in the wrapped device, so a save and its restore still pair up if one
    // goes through the wrapper and the other does not.
    void saveHostState (int w, int h) override { inner.saveHostState (w, h); }
    void restoreHostState() override { inner.restoreHostState(); }
    void beginPass (std::uint32_t t, const float* c) override { inner.beginPass (t, c); }
    void setViewport (int x, int y, int w, int h) override { inner.setViewport (x, y, w, h); }
    void uploadBlock (const void* b, std::uint32_t c) override { inner.uploadBlock (b, c); }
    void draw (const render::DrawCall& c) override { inner.draw (c); }
    void reserved23() override { inner.reserved23(); }
    bool readPixels (std::uint32_t t, int x, int y, int w, int h, std::uint8_t* o) override
    {
        return inner.readPixels (t, x, y, w, h, o);
    }
    bool startReadback (int s, std::uint32_t t) override { return inner.startReadback (s, t); }
    bool finishReadback (int s, std::uint8_t* o, std::uint64_t c) override { return inner.finishReadback (s, o, c); }
    void releaseReadback() override { inner.releaseReadback(); }
    void beginTiming() override { inner.beginTiming(); }
    void endTiming() override { inner.endTiming(); }
    bool timingResult (float& ms) override { return inner.timingResult (ms); }
    void finish() override { inner.finish(); }
    bool checkReset() override { return inner.checkReset(); }
    void abandonAll() override { inner.abandonAll(); }
    std::uint32_t liveObjectCount() const override { return inner.liveObjectCount(); }
    // Reading clears the count in the wrapped device, so errors read here will not show up in a
    // later direct query.
    std::uint32_t hadErrors() override { return inner.hadErrors(); }
    std::uint64_t memoryInUse() const override { return inner.memoryInUse(); }
    void setCacheFolder (const std::string& f) override { inner.setCacheFolder (f); }
    void stats (render::ProgramStats& o) const override { inner.stats (o); }
    void flushDeferredDeletes() override { inner.flushDeferredDeletes(); }

protected:
    // Protected so that an override can do its own work and then pass the call on.
    render::RenderDevice& inner;
};

} // namespace vek::visual::v1::test
