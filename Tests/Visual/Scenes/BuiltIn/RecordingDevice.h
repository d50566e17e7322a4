/*
 * Takes the place of a graphics device in scene tests: it hands out handles, keeps the
 * descriptions of programs, buffers and textures, and logs uploads and draws for later checks.
 * Creating an object appends a record, and destroying it clears the live flag but leaves the
 * record in place, so a test can still inspect it and count leaks through liveObjectCount. Draws
 * carry their own copy of the scene block, which blockFloats turns back into floats. Logs grow
 * from frame to frame unless the test clears them.
 */
#pragma once

#include "Tests/Support/NullRenderDevice.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vek::visual::v1::test
{

/** A render device that draws nothing and remembers what a scene asked of it. With keepDraws false it only
    counts draws and uploads, so it allocates nothing per frame. */
class RecordingDevice final : public tavelin::test::NullRenderDevice
{
public:
    struct Program
    {
        std::uint32_t handle = 0;
        std::string name;
        std::string vertex; // empty: the engine's full-screen triangle
        std::string fragment;
        bool hasVertex = false;
        std::uint8_t kits = 0;
        std::vector<std::string> samplers;
        bool live = true;
    };

    struct Buffer
    {
        std::uint32_t handle = 0;
        std::uint8_t kind = 0;
        std::uint64_t size = 0;
        bool dynamic = false;
        // Holds the data given at creation; updateBuffer logs its range but does not change these
        // bytes.
        std::vector<std::uint8_t> bytes;
        bool live = true;
    };

    struct Texture
    {
        std::uint32_t handle = 0;
        int width = 0, height = 0;
        render::TextureFormat format {};
        std::uint8_t filter = 0, wrap = 0;
        bool live = true;
    };

    struct Upload
    {
        bool texture = false; // else a buffer
        std::uint32_t handle = 0;
        // A texture upload has offset 0 and its width x height as count, so 32 x 1 gives 32; the
        // position within the texture is not kept.
        std::uint64_t offset = 0, count = 0;
    };

    struct Draw
    {
        render::DrawCall call;
        // Read this rather than call.sceneBlock, which still points at the caller's memory and may
        // be stale after the draw.
        std::vector<std::uint8_t> block;
    };

    /** The n-th createProgram (1-based) fails with an error text; 0 never. */
    int failProgramAt = 0;
    /** createTexture gives handle 0, as a device without memory for it would. */
    bool refuseTextures = false;
    bool keepDraws = true;

    std::vector<Program> programs;
    std::vector<Buffer> buffers;
    std::vector<Texture> textures;
    std::vector<Upload> uploads;
    std::vector<Draw> draws;
    int drawCount = 0;
    int uploadCount = 0; // buffer and texture updates, also while keepDraws is false
    int programCalls = 0;

    bool createProgram (const render::ProgramDesc& desc, std::uint32_t& program, std::string& error) override
    {
        // Failed calls count too, so failProgramAt = 2 fails the second call whatever became of
        // the first. A failure adds no record and uses up no handle.
        ++programCalls;
        if (programCalls == failProgramAt)
        {
            error = std::string (desc.name) + ": fragment: failed on request";
            return false;
        }
        Program p;
        p.handle = nextHandle++;
        p.name = desc.name != nullptr ? desc.name : "";
        p.hasVertex = desc.vertex != nullptr;
        p.vertex = desc.vertex != nullptr ? desc.vertex : "";
        p.fragment = desc.fragment != nullptr ? desc.fragment : "";
        p.kits = desc.kits;
        // A null sampler name becomes an empty string, so that the index in samplers still matches
        // the index in the description.
        for (int i = 0; i < desc.samplerCount && i < render::ProgramDesc::maxSamplers; ++i)
            p.samplers.emplace_back (desc.samplers[i] != nullptr ? desc.samplers[i] : "");
        program = p.handle;
        programs.push_back (std::move (p));
        return true;
    }

    void destroyProgram (std::uint32_t program) override
    {
        // The entry is marked, not erased, which keeps the indices of the others. An unknown
        // handle changes nothing.
        for (auto& p : programs)
            if (p.handle == program)
                p.live = false;
    }

    void createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                       bool dynamic) override
    {
        Buffer b;
        b.handle = nextHandle++;
        b.kind = kind;
        b.size = size;
        b.dynamic = dynamic;
        if (data != nullptr)
            b.bytes.assign (static_cast<const std::uint8_t*> (data), static_cast<const std::uint8_t*> (data) + size);
        buffer = b.handle;
        buffers.push_back (std::move (b));
    }

    void updateBuffer (std::uint32_t buffer, std::uint64_t offset, std::uint64_t count, const void*) override
    {
        ++uploadCount;
        if (keepDraws)
            uploads.push_back ({ false, buffer, offset, count });
    }

    void destroyBuffer (std::uint32_t buffer) override
    {
        for (auto& b : buffers)
            if (b.handle == buffer)
                b.live = false;
    }

    void createTexture (std::uint32_t& texture, int width, int height, render::TextureFormat format,
                        std::uint8_t filter, std::uint8_t wrap, const void*) override
    {
        // A refusal leaves no record and takes no handle, so liveObjectCount is unaffected.
        if (refuseTextures)
        {
            texture = 0;
            return;
        }
        Texture t { nextHandle++, width, height, format, filter, wrap, true };
        texture = t.handle;
        textures.push_back (t);
    }

    void updateTexture (std::uint32_t texture, int, int, int width, int height, const void*) override
    {
        ++uploadCount;
        if (keepDraws)
            uploads.push_back ({ true, texture, 0, (std::uint64_t) width * (std::uint64_t) height });
    }

    void destroyTexture (std::uint32_t texture) override
    {
        for (auto& t : textures)
            if (t.handle == texture)
                t.live = false;
    }

    void draw (const render::DrawCall& call) override
    {
        ++drawCount;
        if (! keepDraws)
            return;
        Draw d;
        // This copies the call's pointers, not what they point to, hence the separate copy of the
        // block below. A call without a block leaves it empty.
        d.call = call;
        if (call.sceneBlock != nullptr)
            d.block.assign (static_cast<const std::uint8_t*> (call.sceneBlock),
                            static_cast<const std::uint8_t*> (call.sceneBlock) + call.sceneBlockSize);
        draws.push_back (std::move (d));
    }

    std::uint32_t liveObjectCount() const override
    {
        std::uint32_t n = 0;
        for (const auto& p : programs)
            n += p.live ? 1u : 0u;
        for (const auto& b : buffers)
            n += b.live ? 1u : 0u;
        for (const auto& t : textures)
            n += t.live ? 1u : 0u;
        return n;
    }

    const Program* programNamed (const std::string& name) const
    {
        // Finds the first program of that name, even a destroyed one, or null. The pointer leads
        // into programs, so creating another program may invalidate it.
        for (const auto& p : programs)
            if (p.name == name)
                return &p;
        return nullptr;
    }

    /** Floats of the recorded draw's scene block. */
    static std::vector<float> blockFloats (const Draw& d)
    {
        // Four bytes make a float: a 128-byte block gives 32 floats, and a remainder of under four
        // bytes is dropped.
        std::vector<float> out (d.block.size() / 4);
        if (! out.empty()) // a draw without a scene block has no bytes to copy
            std::memcpy (out.data(), d.block.data(), out.size() * 4);
        return out;
    }

    /** Floats of the last recorded draw's scene block. */
    std::vector<float> lastBlock() const { return blockFloats (draws.back()); }

    void clearDraws()
    {
        // uploads and uploadCount are left alone; a test that counts the uploads of one frame
        // clears uploads itself.
        draws.clear();
        drawCount = 0;
    }

private:
    // One counter serves programs, buffers and textures, so a handle is unique across the three
    // kinds. It starts at 1 because 0 means no object.
    std::uint32_t nextHandle = 1;
};

} // namespace vek::visual::v1::test
