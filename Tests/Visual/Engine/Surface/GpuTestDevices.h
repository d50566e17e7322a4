#pragma once

#include "Tests/Support/NullRenderDevice.h"
#include "Tests/Visual/Engine/Render/ForwardingDevice.h"

#include <cstdint>
#include <map>
#include <string>

namespace vek::visual::v1::test
{

/** A device that makes every object (as bare handles) and draws nothing, with the faults and readings a GPU
    frame must handle set by the test: chosen GPU times, failing programs or targets, GL errors, resets. It
    counts what it is asked to make, so steady frames can be shown to make nothing. */
class FakeDevice : public tavelin::test::NullRenderDevice
{
public:
    // readings and faults
    float reportedMs = -1.0f; // below 0: no timing result
    std::string failProgramPrefix; // programs whose name begins so fail
    std::string programError = "fake: program failed";
    int failTargetWidth = -1;
    int failTargetHeight = -1;
    int errorsNextFrame = 0;
    int resetsPending = 0;

    // counts
    int programsMade = 0, buffersMade = 0, texturesMade = 0, targetsMade = 0;
    int hostPasses = 0, draws = 0, saves = 0, restores = 0, abandons = 0;

    int made() const { return programsMade + buffersMade + texturesMade + targetsMade; }

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        if (! failProgramPrefix.empty() && std::string (desc.name).rfind (failProgramPrefix, 0) == 0)
        {
            error = programError;
            return false;
        }
        ++programsMade;
        program = ++nextHandle;
        return true;
    }
    void createBuffer (std::uint32_t& b, std::uint8_t, std::uint64_t, const void*, bool) override
    {
        ++buffersMade;
        b = ++nextHandle;
    }
    void createTexture (std::uint32_t& t, int, int, render::TextureFormat, std::uint8_t, std::uint8_t,
                        const void*) override
    {
        ++texturesMade;
        t = ++nextHandle;
    }
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat, std::uint8_t, std::uint8_t) override
    {
        if (w == failTargetWidth && h == failTargetHeight)
        {
            t = 0;
            return;
        }
        ++targetsMade;
        t = ++nextHandle;
        sizes[t] = { w, h };
    }
    void targetTexture (std::uint32_t& t, std::uint32_t target) override { t = target; }
    std::uint32_t textureName (std::uint32_t t) const override { return t; }
    bool targetSize (std::uint32_t target, int& w, int& h) const override
    {
        const auto found = sizes.find (target);
        if (found == sizes.end())
            return false;
        w = found->second.first;
        h = found->second.second;
        return true;
    }
    void createDepthTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t filter,
                            std::uint8_t wrap) override
    {
        createTarget (t, w, h, f, filter, wrap);
    }
    void targetDepthTexture (std::uint32_t& t, std::uint32_t target) override { t = target; }
    void destroyTarget (std::uint32_t target) override { sizes.erase (target); }
    void saveHostState (int, int) override { ++saves; }
    void restoreHostState() override { ++restores; }
    void beginPass (std::uint32_t target, const float*) override
    {
        if (target == render::HostTarget)
            ++hostPasses;
    }
    void draw (const render::DrawCall&) override { ++draws; }
    bool timingResult (float& ms) override
    {
        if (reportedMs < 0.0f)
            return false;
        ms = reportedMs;
        return true;
    }
    bool checkReset() override
    {
        if (resetsPending <= 0)
            return false;
        --resetsPending;
        return true;
    }
    void abandonAll() override
    {
        ++abandons;
        sizes.clear();
    }
    std::uint32_t liveObjectCount() const override { return (std::uint32_t) sizes.size(); }
    std::uint32_t hadErrors() override
    {
        const int n = errorsNextFrame;
        errorsNextFrame = 0;
        return (std::uint32_t) n;
    }

private:
    std::uint32_t nextHandle = 0;
    std::map<std::uint32_t, std::pair<int, int>> sizes;
};

/** Passes every call to a real device and counts what it is asked to make; GPU times can be set by the test. */
class CountingDevice : public ForwardingDevice
{
public:
    using ForwardingDevice::ForwardingDevice;

    int made = 0;
    std::uint32_t errorsToAdd = 0;
    float reportedMs = -1.0f; // at 0 or above: the GPU time every frame reports, in place of the device's

    bool timingResult (float& ms) override
    {
        if (reportedMs < 0.0f)
            return inner.timingResult (ms);
        ms = reportedMs;
        return true;
    }

    bool createProgram (const render::ProgramDesc& d, std::uint32_t& p, std::string& e) override
    {
        ++made;
        return inner.createProgram (d, p, e);
    }
    void createBuffer (std::uint32_t& b, std::uint8_t k, std::uint64_t s, const void* d, bool dyn) override
    {
        ++made;
        inner.createBuffer (b, k, s, d, dyn);
    }
    void createTexture (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi, std::uint8_t wr,
                        const void* p) override
    {
        ++made;
        inner.createTexture (t, w, h, f, fi, wr, p);
    }
    void createTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi,
                       std::uint8_t wr) override
    {
        ++made;
        inner.createTarget (t, w, h, f, fi, wr);
    }
    void createDepthTarget (std::uint32_t& t, int w, int h, render::TextureFormat f, std::uint8_t fi,
                            std::uint8_t wr) override
    {
        ++made;
        inner.createDepthTarget (t, w, h, f, fi, wr);
    }
    std::uint32_t hadErrors() override
    {
        const auto n = inner.hadErrors() + errorsToAdd;
        errorsToAdd = 0;
        return n;
    }
};

} // namespace vek::visual::v1::test
