/*
 * Keeps OpenGL objects in tables of slots and gives callers small integer handles instead of
 * OpenGL names. A handle is a table index plus one, so takeSlot and liveSlot are the two ends of
 * one scheme, and zero means no object. GlDevice ties the tables together with the loaded entry
 * points, the capabilities, a running memory estimate and the framebuffer that temporary bindings
 * must return to. load has to succeed before other methods are used, because they call through the
 * function table. Once the device is marked abandoned, the destroy methods clear their records
 * without calling OpenGL.
 */
#pragma once

#include "GlDevice.h"
#include "GlFunctions.h"
#include "ProgramBinaryCache.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// The OpenGL device's class, shared by the files that implement it; only createGlDevice hands it out.
namespace vek::visual::v1::render::opengl
{

constexpr int textureUnits = 16;
// Valid read-back slot numbers run from 0 to 3; startReadback and finishReadback refuse others.
constexpr int readbackSlots = 4;
// The queries form a ring, so a result can be collected some frames after it was measured without
// stalling the GPU.
constexpr int timerQueryCount = 4;
// bindProgramInterface connects the VekFrame block to point 0 and VekScene to point 1, so the
// uniform buffers must be bound to the same two points.
constexpr std::uint32_t frameBlockBinding = 0;
constexpr std::uint32_t sceneBlockBinding = 1;

// The first three fields are the arguments glTexImage2D expects. The last is the size of a texel
// in texture memory, which may differ from the size of a texel in the caller's pixels: Rgba16f is
// stored in 8 bytes but uploaded as four 32-bit floats, 16 bytes.
struct FormatGl
{
    GLenum internalFormat;
    GLenum pixelFormat;
    GLenum pixelType;
    std::uint64_t bytesPerTexel;
};

// Rgba8 leaves the switch and shares the final return with values outside the enumeration, so
// there is a usable mapping for every input.
inline FormatGl glFormatOf (TextureFormat format)
{
    switch (format)
    {
        case TextureFormat::Rgba16f: return { GL_RGBA16F, GL_RGBA, GL_FLOAT, 8 };
        case TextureFormat::R8: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1 };
        case TextureFormat::R16f: return { GL_R16F, GL_RED, GL_FLOAT, 2 };
        case TextureFormat::Rg16f: return { GL_RG16F, GL_RG, GL_FLOAT, 4 };
        case TextureFormat::Rgba32f: return { GL_RGBA32F, GL_RGBA, GL_FLOAT, 16 };
        case TextureFormat::R32f: return { GL_R32F, GL_RED, GL_FLOAT, 4 };
        case TextureFormat::Srgba8: return { GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
        case TextureFormat::Rgba8: break;
    }
    return { GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4 };
}

// Turns a number beyond the known formats into Rgba8. The test compares with Srgba8, so a format
// added after it in the enumeration would also become Rgba8 until this bound is moved.
inline TextureFormat normalised (TextureFormat format)
{
    return static_cast<std::uint8_t> (format) <= static_cast<std::uint8_t> (TextureFormat::Srgba8)
        ? format
        : TextureFormat::Rgba8;
}

// One pixel buffer and its transfer. The buffer outlives a transfer, and allocated remembers its
// storage size so that a transfer of the same size needs no new allocation. The pending flag is
// set by startReadback and cleared when finishReadback takes the result.
struct ReadbackSlot
{
    GLuint buffer = 0;
    std::uint64_t allocated = 0;
    std::uint64_t bytes = 0;
    bool pending = false;
};

// Several live slots may hold the same OpenGL name, because createProgram shares programs with
// equal hashes. The name may be retired only when the last such slot goes. needsSave marks a
// freshly linked program whose binary has not yet been offered to the disk cache.
struct ProgramSlot
{
    GLuint name = 0;
    bool live = false;
    std::uint64_t hash = 0;
    bool needsSave = false;
};

// The binding target is worked out once from the kind at creation, and size is the limit that
// updateBuffer checks against.
struct BufferSlot
{
    GLuint name = 0;
    GLenum target = GL_ARRAY_BUFFER;
    std::uint64_t size = 0;
    bool dynamic = false;
    bool live = false;
    std::uint8_t kind = 0;
};

// Holds the size and format really used, after clamping and fallback, because countedSize must
// give the same figure at destruction as at creation.
struct TextureSlot
{
    GLuint name = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::Rgba8;
    bool live = false;
    bool depth = false;
    bool mipmapped = false;
};

// The framebuffer is an OpenGL name, but colour and depth are handles into the texture table,
// owned by the target and destroyed with it. A depth of zero means the target has no depth
// texture.
struct TargetSlot
{
    GLuint framebuffer = 0;
    std::uint32_t colour = 0;
    std::uint32_t depth = 0;
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::Rgba8;
    bool live = false;
};

// A linked program that no slot uses any more, kept so that createProgram can revive it by hash
// without compiling.
struct PooledProgram
{
    std::uint64_t hash = 0;
    GLuint name = 0;
    std::uint64_t sequence = 0;
};

// Turns a handle into its slot, or null for zero, a number past the end or a freed slot. Handle 3
// means table[2]. The pointer is good only until the table grows, so do not keep it across a
// takeSlot on the same table.
template <typename Slot> Slot* liveSlot (std::vector<Slot>& table, std::uint32_t handle)
{
    if (handle == 0 || handle > table.size() || ! table[handle - 1].live)
        return nullptr;
    return &table[handle - 1];
}

template <typename Slot> const Slot* liveSlot (const std::vector<Slot>& table, std::uint32_t handle)
{
    if (handle == 0 || handle > table.size() || ! table[handle - 1].live)
        return nullptr;
    return &table[handle - 1];
}

// The first free slot is reused so that handle numbers stay small and a freed number comes back.
template <typename Slot> std::uint32_t takeSlot (std::vector<Slot>& table)
{
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        if (! table[i].live)
        {
            // Resetting the whole slot stops fields of the previous object from showing through.
            // With slots 1 and 3 live and 2 free, the result is handle 2; with all three live, the
            // table grows and the result is 4.
            table[i] = Slot {};
            table[i].live = true;
            return static_cast<std::uint32_t> (i + 1);
        }
    }
    // Growing the vector may move its slots, which invalidates pointers and references taken
    // earlier.
    table.emplace_back();
    table.back().live = true;
    return static_cast<std::uint32_t> (table.size());
}

// Building a std::string from a null pointer is undefined, so null text becomes an empty string.
inline std::string textOf (const GLubyte* text)
{
    return text != nullptr ? std::string (reinterpret_cast<const char*> (text)) : std::string();
}

class GlDevice;

/** Looks up every entry point and fills the capabilities (in GlDeviceSetup.cpp). */
bool loadGlEntryPoints (GlDevice& device, GlProc loader, void* userData, std::string& error);

// Owns the OpenGL objects named in its tables, so it cannot be copied: two copies would delete the
// same names. Handles of different kinds come from separate tables and may have equal numbers.
class GlDevice final : public RenderDevice
{
public:
    GlDevice() = default;
    GlDevice (const GlDevice&) = delete;
    GlDevice& operator= (const GlDevice&) = delete;
    ~GlDevice() override;

    bool load (GlProc loader, void* userData, std::string& error);
    void markAbandoned() { abandoned = true; }

    const DeviceCaps& caps() const override { return deviceCaps; }

    bool createProgram (const ProgramDesc& desc, std::uint32_t& program, std::string& error) override;
    void destroyProgram (std::uint32_t program) override;

    void createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                       bool dynamic) override;
    void updateBuffer (std::uint32_t buffer, std::uint64_t offset, std::uint64_t count, const void* data) override;
    void destroyBuffer (std::uint32_t buffer) override;

    void createTexture (std::uint32_t& texture, int width, int height, TextureFormat format, std::uint8_t filter,
                        std::uint8_t wrap, const void* pixels) override;
    void updateTexture (std::uint32_t texture, int x, int y, int width, int height, const void* pixels) override;
    void destroyTexture (std::uint32_t texture) override;

    // Colour-only and depth targets share makeTarget and differ just in its last argument.
    void createTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                       std::uint8_t wrap) override
    {
        makeTarget (target, width, height, format, filter, wrap, false);
    }
    void targetTexture (std::uint32_t& texture, std::uint32_t target) override;
    std::uint32_t textureName (std::uint32_t texture) const override;
    bool targetSize (std::uint32_t target, int& width, int& height) const override;
    void createDepthTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                            std::uint8_t wrap) override
    {
        makeTarget (target, width, height, format, filter, wrap, true);
    }
    void targetDepthTexture (std::uint32_t& texture, std::uint32_t target) override;
    void destroyTarget (std::uint32_t target) override;

    void saveHostState (int hostWidth, int hostHeight) override;
    void restoreHostState() override;
    void beginPass (std::uint32_t target, const float* clearColour) override;
    void setViewport (int x, int y, int width, int height) override;
    void uploadBlock (const void* bytes, std::uint32_t count) override;
    void draw (const DrawCall& call) override;
    void reserved23() override {} // nothing to finish at the end of a pass

    bool readPixels (std::uint32_t target, int x, int y, int width, int height, std::uint8_t* out) override;
    bool startReadback (int slot, std::uint32_t target) override;
    bool finishReadback (int slot, std::uint8_t* out, std::uint64_t capacity) override;
    void releaseReadback() override;

    void beginTiming() override;
    void endTiming() override;
    bool timingResult (float& milliseconds) override;
    void finish() override { gl.glFinish(); }
    bool checkReset() override;
    void abandonAll() override;

    std::uint32_t liveObjectCount() const override;
    std::uint32_t hadErrors() override;
    std::uint64_t memoryInUse() const override { return memoryEstimate; }
    void setCacheFolder (const std::string& folder) override { cache.setFolder (folder); }
    void stats (ProgramStats& out) const override;
    void flushDeferredDeletes() override;

private:
    friend bool loadGlEntryPoints (GlDevice& device, GlProc loader, void* userData, std::string& error);

    bool hasExtension (const char* name) const;
    void findResetStatus (GlProc loader, void* userData);
    bool canRender (GLenum internalFormat);
    std::uint32_t drainErrors (int limit) const;

    // The disk cache needs both driver support for program binaries and a folder; without either,
    // programs are compiled from source and not marked for saving.
    bool cacheActive() const { return deviceCaps.programBinary && ! cache.folder().empty(); }
    bool compileStage (GLenum type, const std::string& text, const char* stageName, const ProgramDesc& desc,
                       GLuint& shader, std::string& error);
    void bindProgramInterface (GLuint name, const ProgramDesc& desc);

    void makeTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                     std::uint8_t wrap, bool withDepth);
    std::uint32_t makeTexture (int width, int height, TextureFormat format, std::uint8_t filter, std::uint8_t wrap,
                               const void* pixels, bool depth);
    std::uint64_t countedSize (const TextureSlot& slot) const;
    void clearDepth();
    void bindFramebuffer (GLuint framebuffer);
    void setAttributes (std::uint32_t buffer, const VertexLayout& layout, GLuint firstLocation, GLuint divisor);
    // Stops at zero rather than wrapping the unsigned total: taking 150 from an estimate of 100
    // leaves 0.
    void lowerEstimate (std::uint64_t bytes) { memoryEstimate -= std::min (memoryEstimate, bytes); }

    // Sized at construction and never grown here, so a checked slot number can index it directly.
    std::vector<ReadbackSlot> readbacks = std::vector<ReadbackSlot> (readbackSlots);
    GlFunctions gl;
    DeviceCaps deviceCaps;
    std::vector<ProgramSlot> programs;
    std::vector<BufferSlot> buffers;
    std::vector<TextureSlot> textures;
    std::vector<TargetSlot> targets;
    // Holds rows for readPixels while they are turned over; it grows on demand and is kept between
    // calls.
    std::vector<std::uint8_t> scratch;

    GLuint vertexArray = 0;
    GLuint frameBlock = 0;
    GLuint sceneBlock = 0;

    GLuint hostFramebuffer = 0;
    // The framebuffer that passes are meant to be using. Code that binds another one briefly goes
    // back to this name, so it must match the real binding between calls.
    GLuint trackedFramebuffer = 0;
    bool srgbOn = false;
    int hostWidth = 1;
    int hostHeight = 1;

    GLuint queries[timerQueryCount] {};
    bool queryBusy[timerQueryCount] {};
    // Counts completed measurements; modulo the ring size it gives the next query to use. Wrapping
    // at 2^32 does no harm because four divides it evenly.
    std::uint32_t timingsStarted = 0;
    // Ring index of the earliest measurement not yet collected by timingResult.
    std::uint32_t oldestUnread = 0;
    bool measuring = false;
    // Processor timing measures one frame in fifteen; the counter starts so that the first call measures.
    int cpuFrameCounter = 14;
    bool cpuRunning = false;
    bool cpuReady = false;
    float cpuResult = 0.0f;
    std::chrono::steady_clock::time_point cpuStart;

    // When set, the OpenGL names are no longer ours to delete, and clean-up is limited to clearing
    // records.
    bool abandoned = false;
    std::uint64_t drawCount = 0;
    std::uint64_t memoryEstimate = 0;

    // Ordered by retirement, oldest at the front, which is the end that destroyProgram trims.
    std::vector<PooledProgram> pool;
    std::size_t poolCapacity = 0;
    std::uint64_t lastSequence = 0;

    ProgramBinaryCache cache;
    // Passed with both loads and stores, since a program binary is usable only by a driver that
    // accepts its format.
    std::uint32_t driverHash = 0;
    ProgramStats counters;
};

} // namespace vek::visual::v1::render::opengl
