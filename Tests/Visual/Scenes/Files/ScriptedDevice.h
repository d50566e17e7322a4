/*
 * Records render calls under handles that are positions in its vectors plus one, which keeps 0
 * free to mean none. beginPass stores the target and whether it was cleared; a draw copies that
 * state and the scene block into its record and moves the clock by its cost. The device takes no
 * entries out of the vectors, so handles are not reused and a destroyed target can still be looked
 * up.
 */
#pragma once

// A render device without a GPU that makes targets, remembers every pass and draw with the target it went into,
// and keeps a clock of its own that each draw advances by a cost the test chooses.

#include "Tests/Support/NullRenderDevice.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tavelin::test
{
namespace render = vek::visual::v1::render;

class ScriptedDevice final : public NullRenderDevice
{
public:
    /** Texture handles of targets are the target's handle plus this. */
    static constexpr std::uint32_t textureBase = 100000;

    struct Target
    {
        std::uint32_t handle = 0;
        int width = 0, height = 0;
        render::TextureFormat format {};
        std::uint8_t filter = 0, wrap = 0;
        bool live = true;
    };

    struct Draw
    {
        std::string program;
        std::uint32_t target = 0; // the pass it went into; 0 before any pass
        bool cleared = false; // that pass began with a clear
        render::DrawCall call;
        // The contents of the scene block, since call keeps just the pointer, which may be stale
        // when a test looks.
        std::vector<float> block;
    };

    std::vector<std::string> programNames; // by handle - 1
    std::vector<Target> targets; // by handle - 1
    std::vector<Draw> draws;
    int passes = 0;
    int blockUploads = 0;
    /** The milliseconds a draw costs; none: free. */
    std::function<double (const Draw&, const Target&)> cost;
    /** The device's clock in milliseconds. */
    double now = 0.0;
    /** Targets larger than this many pixels are not made (handle 0); 0: no limit. */
    long maxTargetPixels = 0;

    ScriptedDevice()
    {
        deviceCaps.halfFloatTargets = true;
        deviceCaps.floatTargets = true;
        // Only reported: createTarget does not compare sizes with it, and maxTargetPixels is what
        // makes a target fail.
        deviceCaps.maxTextureSize = 8192;
    }

    // Finds destroyed targets too, so a caller that needs a usable one checks live. The pointer
    // lasts until the next createTarget, which may move the vector.
    const Target* target (std::uint32_t handle) const
    {
        return handle >= 1 && handle <= targets.size() ? &targets[handle - 1] : nullptr;
    }

    // The pointers lead into draws and hold only until the next draw is recorded.
    std::vector<const Draw*> drawsOf (const std::string& program) const
    {
        std::vector<const Draw*> out;
        for (const auto& d : draws)
            if (d.program == program)
                out.push_back (&d);
        return out;
    }

    int liveTargets() const
    {
        int n = 0;
        for (const auto& t : targets)
            n += t.live ? 1 : 0;
        return n;
    }

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string&) override
    {
        // A missing name is stored as empty text so that names and handles stay in step.
        programNames.emplace_back (desc.name != nullptr ? desc.name : "");
        program = static_cast<std::uint32_t> (programNames.size());
        return true;
    }
    void createBuffer (std::uint32_t& buffer, std::uint8_t, std::uint64_t, const void*, bool) override { buffer = 1; }
    void createTexture (std::uint32_t& texture, int, int, render::TextureFormat, std::uint8_t, std::uint8_t,
                        const void*) override
    {
        // Counts up from 900001, well above the target textures: target 3 has texture 100003.
        texture = 900000 + ++textureCount;
    }

    void createTarget (std::uint32_t& handle, int width, int height, render::TextureFormat format,
                       std::uint8_t filter, std::uint8_t wrap) override
    {
        // A target of exactly the limit is still made. A refused one adds no entry, so the handles
        // of later targets have no gap.
        if (maxTargetPixels > 0 && static_cast<long> (width) * height > maxTargetPixels)
        {
            handle = 0;
            return;
        }
        targets.push_back ({ static_cast<std::uint32_t> (targets.size() + 1), width, height, format, filter, wrap, true });
        handle = targets.back().handle;
    }
    void targetTexture (std::uint32_t& texture, std::uint32_t handle) override
    {
        texture = target (handle) != nullptr && target (handle)->live ? handle + textureBase : 0;
    }
    bool targetSize (std::uint32_t handle, int& width, int& height) const override
    {
        const auto* t = target (handle);
        if (t == nullptr || ! t->live)
            return false;
        width = t->width;
        height = t->height;
        return true;
    }
    void createDepthTarget (std::uint32_t& handle, int width, int height, render::TextureFormat format,
                            std::uint8_t filter, std::uint8_t wrap) override
    {
        createTarget (handle, width, height, format, filter, wrap);
    }
    void destroyTarget (std::uint32_t handle) override
    {
        // Only marked, so that a test can still find the size and format behind earlier draws.
        if (handle >= 1 && handle <= targets.size())
            targets[handle - 1].live = false;
    }
    void beginPass (std::uint32_t handle, const float* clearColour) override
    {
        ++passes;
        passTarget = handle;
        passCleared = clearColour != nullptr;
    }
    void uploadBlock (const void*, std::uint32_t) override { ++blockUploads; }

    void draw (const render::DrawCall& call) override
    {
        Draw d;
        d.program = call.program >= 1 && call.program <= programNames.size() ? programNames[call.program - 1] : "";
        d.target = passTarget;
        d.cleared = passCleared;
        d.call = call;
        if (call.sceneBlock != nullptr)
        {
            // The size is in bytes: 64 bytes become 16 floats, and a rest below 4 bytes is left
            // out.
            d.block.resize (call.sceneBlockSize / 4);
            std::memcpy (d.block.data(), call.sceneBlock, d.block.size() * 4);
        }
        if (cost)
        {
            static const Target none {};
            const auto* t = target (passTarget);
            // The cost is asked before the draw is recorded, so draws.size() inside it is the
            // number of earlier draws. Without a known target it receives one of 0 by 0.
            now += cost (d, t != nullptr ? *t : none);
        }
        draws.push_back (std::move (d));
    }

    // Counts targets alone; programs, buffers and textures do not enter into it.
    std::uint32_t liveObjectCount() const override { return static_cast<std::uint32_t> (liveTargets()); }

private:
    std::uint32_t passTarget = 0;
    bool passCleared = false;
    std::uint32_t textureCount = 0;
};

} // namespace tavelin::test
