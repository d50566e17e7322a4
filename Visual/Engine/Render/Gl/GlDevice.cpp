/*
 * Creates the OpenGL device, tears it down and reports what it holds. Objects sit in slot tables
 * with a live flag, and a handle is the slot's index plus one. The abandoned flag decides how a
 * device ends: unset, the destructor deletes its objects through GL; set, by a failed creation or
 * by abandonAll, it makes no GL call at all.
 */
#include "GlDeviceImpl.h"

// The device's life: creation, reset, abandoning and its counts.
namespace vek::visual::v1::render::opengl
{

GlDevice::~GlDevice()
{
    if (abandoned)
        return;

    // Handles are one-based: slot 0 is destroyed as handle 1.
    for (std::uint32_t i = 0; i < targets.size(); ++i)
        if (targets[i].live)
            destroyTarget (i + 1);
    for (std::uint32_t i = 0; i < textures.size(); ++i)
        if (textures[i].live)
            destroyTexture (i + 1);
    for (std::uint32_t i = 0; i < buffers.size(); ++i)
        if (buffers[i].live)
            destroyBuffer (i + 1);
    // Through destroyProgram, so binaries still owed to the cache are written before the names go.
    for (std::uint32_t i = 0; i < programs.size(); ++i)
        if (programs[i].live)
            destroyProgram (i + 1);
    // Comes after the program loop, so that programs which reach the pool during that loop are
    // deleted too.
    flushDeferredDeletes();
    releaseReadback();

    if (vertexArray != 0)
        gl.glDeleteVertexArrays (1, &vertexArray);
    if (frameBlock != 0)
        gl.glDeleteBuffers (1, &frameBlock);
    if (sceneBlock != 0)
        gl.glDeleteBuffers (1, &sceneBlock);
    if (deviceCaps.timerQueries)
        gl.glDeleteQueries (timerQueryCount, queries);
}

bool GlDevice::checkReset()
{
    // The entry point may be missing, and then no reset is ever reported.
    return gl.glGetGraphicsResetStatus != nullptr && gl.glGetGraphicsResetStatus() != GL_NO_ERROR;
}

// Forgets every object without a GL call. Emptying the readback slots as well brings
// liveObjectCount to 0.
void GlDevice::abandonAll()
{
    abandoned = true;
    for (auto& slot : programs)
        slot.live = false;
    for (auto& slot : buffers)
        slot.live = false;
    for (auto& slot : textures)
        slot.live = false;
    for (auto& slot : targets)
        slot.live = false;
    pool.clear();
    memoryEstimate = 0;
    vertexArray = 0;
    frameBlock = 0;
    sceneBlock = 0;
    for (auto& slot : readbacks)
        slot = ReadbackSlot {};
    deviceCaps.timerQueries = false;
    deviceCaps.cpuTiming = false;
}

// Counts the four tables and the readback buffers; pooled programs, the vertex array and the
// uniform buffers are left out.
std::uint32_t GlDevice::liveObjectCount() const
{
    std::uint32_t count = 0;
    const auto countLive = [&count] (const auto& table) {
        for (const auto& slot : table)
            count += slot.live ? 1u : 0u;
    };
    countLive (programs);
    countLive (buffers);
    countLive (textures);
    countLive (targets);
    for (const auto& slot : readbacks)
        count += slot.buffer != 0 ? 1u : 0u;
    return count;
}

std::uint32_t GlDevice::hadErrors()
{
    return drainErrors (32);
}

void GlDevice::stats (ProgramStats& out) const
{
    out = counters;
    // Taken from the pool at the time of the call, not from the running counters.
    out.pooled = static_cast<std::uint32_t> (pool.size());
}

void GlDevice::flushDeferredDeletes()
{
    if (! abandoned)
        for (const auto& entry : pool)
            gl.glDeleteProgram (entry.name);
    // Cleared even when abandoned, so that stale names are not deleted later.
    pool.clear();
}

} // namespace vek::visual::v1::render::opengl

namespace vek::visual::v1::render
{

std::unique_ptr<RenderDevice> createGlDevice (GlProc loader, void* userData, std::string& error)
{
    if (loader == nullptr)
    {
        error = "contextUnavailable: no loader";
        return nullptr;
    }

    auto device = std::make_unique<opengl::GlDevice>();
    if (! device->load (loader, userData, error))
    {
        // Half made: its destruction must not call into a context that may lack the entry points.
        device->markAbandoned();
        return nullptr;
    }
    return device;
}

} // namespace vek::visual::v1::render
