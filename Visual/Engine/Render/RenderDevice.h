#pragma once

#include "DeviceCaps.h"
#include "DrawCall.h"
#include "ProgramDesc.h"
#include "ProgramStats.h"
#include "TextureFormat.h"

#include <cstdint>
#include <string>

namespace vek::visual::v1::render
{

/** Names the host's own framebuffer wherever a render target handle is taken; its size is the one given to
    saveHostState. */
constexpr std::uint32_t HostTarget = 0xffffffffu;

/** The one GPU interface of the visual engine.

    Programs, buffers, textures and render targets are named by handles: 1-based indexes into the device's table
    for that kind, 0 for none. A freed handle number is reused by the next creation of the same kind, so callers
    zero their handles when they destroy. Every operation given 0, a handle beyond the table or the handle of a
    destroyed object does nothing (or answers 0, false or an empty size).

    A device belongs to the one thread on which its context is current and locks nothing. Creation failures are
    results: a failed program gives false with an English error text, an incomplete target gives handle 0.
    Texture sizes are clamped to 1 .. maxTextureSize on each side.
*/
class RenderDevice
{
public:
    /** Destroys every GPU object the device still holds (unless abandoned). */
    virtual ~RenderDevice() = default;

    virtual const DeviceCaps& caps() const = 0;

    /** On failure the handle is left untouched and the error text names the program and the stage. */
    virtual bool createProgram (const ProgramDesc& desc, std::uint32_t& program, std::string& error) = 0;
    virtual void destroyProgram (std::uint32_t program) = 0;

    /** Kind 0 vertex or instance data, 1 16-bit indices, 2 32-bit indices. Always gives a handle. */
    virtual void createBuffer (std::uint32_t& buffer, std::uint8_t kind, std::uint64_t size, const void* data,
                               bool dynamic) = 0;
    /** Does nothing when offset plus count exceeds the buffer's size. */
    virtual void updateBuffer (std::uint32_t buffer, std::uint64_t offset, std::uint64_t count, const void* data) = 0;
    virtual void destroyBuffer (std::uint32_t buffer) = 0;

    /** Pixels are tightly packed rows, the first at v = 0: bytes for Rgba8, R8 and Srgba8, 32-bit floats for
        every float format. Filter 0 nearest, 1 linear, 2 linear with mipmaps; wrap 0 clamp, 1 repeat, 2 mirrored.
        Always gives a handle. */
    virtual void createTexture (std::uint32_t& texture, int width, int height, TextureFormat format,
                                std::uint8_t filter, std::uint8_t wrap, const void* pixels) = 0;
    /** Does nothing for null pixels or a depth texture. */
    virtual void updateTexture (std::uint32_t texture, int x, int y, int width, int height, const void* pixels) = 0;
    virtual void destroyTexture (std::uint32_t texture) = 0;

    /** Handle 0 when the framebuffer is incomplete. Formats the context cannot render to fall back to one it
        can; targetSize tells the size actually made. */
    virtual void createTarget (std::uint32_t& target, int width, int height, TextureFormat format, std::uint8_t filter,
                               std::uint8_t wrap) = 0;
    virtual void targetTexture (std::uint32_t& texture, std::uint32_t target) = 0;
    /** The OpenGL texture name, 0 for none. */
    virtual std::uint32_t textureName (std::uint32_t texture) const = 0;
    /** True when the target (or HostTarget) exists. */
    virtual bool targetSize (std::uint32_t target, int& width, int& height) const = 0;
    /** As createTarget, with a depth texture beside the colour texture. */
    virtual void createDepthTarget (std::uint32_t& target, int width, int height, TextureFormat format,
                                    std::uint8_t filter, std::uint8_t wrap) = 0;
    virtual void targetDepthTexture (std::uint32_t& texture, std::uint32_t target) = 0;
    /** Destroys the target and its textures. */
    virtual void destroyTarget (std::uint32_t target) = 0;

    /** Puts the context into the device's base state for a frame drawn into a host framebuffer of this size. */
    virtual void saveHostState (int hostWidth, int hostHeight) = 0;
    /** Gives the context back to the host. */
    virtual void restoreHostState() = 0;
    /** Binds the target with a viewport over all of it; clears when a colour (four floats) is given. */
    virtual void beginPass (std::uint32_t target, const float* clearColour) = 0;
    virtual void setViewport (int x, int y, int width, int height) = 0;
    /** Replaces the "VekFrame" block seen by every later draw. */
    virtual void uploadBlock (const void* bytes, std::uint32_t count) = 0;
    virtual void draw (const DrawCall& call) = 0;
    /** The engine calls this after each pass's draws. It keeps its place in the interface's fixed order of
        operations; the OpenGL device needs no end-of-pass work. */
    virtual void reserved23() = 0;

    /** Reads an Rgba8 target (or HostTarget) into width x height x 4 bytes, top row first; x and y count from
        the lower left as OpenGL does. */
    virtual bool readPixels (std::uint32_t target, int x, int y, int width, int height, std::uint8_t* out) = 0;
    /** Queues an asynchronous read of a whole Rgba8 target into slot 0 to 3. */
    virtual bool startReadback (int slot, std::uint32_t target) = 0;
    /** Copies a queued read out, bottom row first; false (slot still pending) when the capacity is too small. */
    virtual bool finishReadback (int slot, std::uint8_t* out, std::uint64_t capacity) = 0;
    virtual void releaseReadback() = 0;

    virtual void beginTiming() = 0;
    virtual void endTiming() = 0;
    /** True when a new measurement is ready. */
    virtual bool timingResult (float& milliseconds) = 0;
    /** Waits until the GPU has done all queued work. */
    virtual void finish() = 0;
    /** True when the context reports that it was reset. */
    virtual bool checkReset() = 0;
    /** Forgets every object without calling the graphics library: the context is gone. */
    virtual void abandonAll() = 0;

    /** Live programs (per handle), buffers, textures, targets and read-back buffers. */
    virtual std::uint32_t liveObjectCount() const = 0;
    /** Clears up to 32 pending graphics-library errors and says how many there were. */
    virtual std::uint32_t hadErrors() = 0;
    /** Estimated bytes held by the device's buffers and textures. */
    virtual std::uint64_t memoryInUse() const = 0;
    /** Sets the program-binary cache folder (UTF-8), creating it when needed; empty turns the cache off. */
    virtual void setCacheFolder (const std::string& folder) = 0;
    virtual void stats (ProgramStats& out) const = 0;
    /** Deletes every program in the retired pool. */
    virtual void flushDeferredDeletes() = 0;
};

/** Destroys the texture and zeroes the handle. */
inline void releaseHandle (RenderDevice& device, std::uint32_t& texture)
{
    device.destroyTexture (texture);
    texture = 0;
}

} // namespace vek::visual::v1::render
