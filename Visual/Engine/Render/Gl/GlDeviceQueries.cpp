/*
 * Brings pixels and timings back from the GPU. readPixels waits for its result, while
 * startReadback and finishReadback split the same work so that the caller can let frames pass in
 * between. Timing uses a ring of timer queries where the driver has them and otherwise measures
 * with the processor clock between two glFinish calls. beginTiming and endTiming must be paired
 * around the measured work, and timingResult is polled later. The read-back methods return the
 * read framebuffer to trackedFramebuffer when they are done.
 */
#include "GlDeviceImpl.h"

#include <cstring>

// Pixel read-back and GPU timing.
namespace vek::visual::v1::render::opengl
{

// Fills out with width times height times 4 bytes, so the caller must provide at least that much
// room.
bool GlDevice::readPixels (std::uint32_t target, int x, int y, int width, int height, std::uint8_t* out)
{
    if (out == nullptr || width <= 0 || height <= 0)
        return false;

    GLuint framebuffer = hostFramebuffer;
    if (target != HostTarget)
    {
        const auto* slot = liveSlot (targets, target);
        // Other formats are refused, so four bytes per pixel holds for the targets read here. The
        // check uses the format the target really got, not the one requested.
        if (slot == nullptr || slot->format != TextureFormat::Rgba8)
            return false;
        framebuffer = slot->framebuffer;
    }

    const auto rowBytes = static_cast<std::size_t> (width) * 4;
    const auto total = rowBytes * static_cast<std::size_t> (height);
    if (scratch.size() < total)
        scratch.resize (total);

    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, framebuffer);
    // Rows must be packed tightly to match rowBytes. A width of 5 gives 20 bytes, which an
    // alignment of 8 would pad to 24.
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels (x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, scratch.data());
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, trackedFramebuffer);

    // OpenGL reads bottom-up; callers get the top row first.
    for (int row = 0; row < height; ++row)
        std::memcpy (out + static_cast<std::size_t> (row) * rowBytes,
                     scratch.data() + static_cast<std::size_t> (height - 1 - row) * rowBytes, rowBytes);
    return true;
}

// Queues a copy of the whole target into the slot's pixel buffer and returns without waiting for
// it. Starting the same slot again before finishReadback replaces the earlier result.
bool GlDevice::startReadback (int slotIndex, std::uint32_t target)
{
    if (slotIndex < 0 || slotIndex >= readbackSlots || gl.glMapBufferRange == nullptr || gl.glUnmapBuffer == nullptr
        || abandoned)
        return false;
    const auto* source = liveSlot (targets, target);
    if (source == nullptr || source->format != TextureFormat::Rgba8)
        return false;

    auto& slot = readbacks[static_cast<std::size_t> (slotIndex)];
    const auto bytes = static_cast<std::uint64_t> (source->width) * static_cast<std::uint64_t> (source->height) * 4;
    if (slot.buffer == 0)
        gl.glGenBuffers (1, &slot.buffer);

    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Storage is replaced only when the size changes: a 640 by 360 target needs 921600 bytes, and
    // repeated reads at that size keep the buffer.
    if (slot.allocated != bytes)
    {
        gl.glBufferData (GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr> (bytes), nullptr, GL_STREAM_READ);
        slot.allocated = bytes;
    }
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, source->framebuffer);
    gl.glPixelStorei (GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei (GL_PACK_ROW_LENGTH, 0);
    // With a pixel pack buffer bound, the last argument is an offset into that buffer, so null
    // means its start and not a missing pointer.
    gl.glReadPixels (0, 0, source->width, source->height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // If the buffer stayed bound, the next readPixels would have its memory pointer taken as a
    // buffer offset.
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    gl.glBindFramebuffer (GL_READ_FRAMEBUFFER, trackedFramebuffer);

    slot.bytes = bytes;
    slot.pending = true;
    return true;
}

// Copies the rows in OpenGL's order, bottom row first, whereas readPixels turns them over.
bool GlDevice::finishReadback (int slotIndex, std::uint8_t* out, std::uint64_t capacity)
{
    if (slotIndex < 0 || slotIndex >= readbackSlots || abandoned)
        return false;
    auto& slot = readbacks[static_cast<std::size_t> (slotIndex)];
    // Checked before pending is cleared, so a call with too little room can be repeated with a
    // larger buffer.
    if (! slot.pending || slot.buffer == 0 || out == nullptr || capacity < slot.bytes)
        return false;

    // From here the result counts as taken, even if mapping fails; a new startReadback is then
    // needed.
    slot.pending = false;
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Mapping waits for the copy if the GPU has not finished it, so calling soon after
    // startReadback can stall.
    const auto* mapped =
        gl.glMapBufferRange (GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr> (slot.bytes), GL_MAP_READ_BIT);
    if (mapped == nullptr)
    {
        gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
        return false;
    }
    std::memcpy (out, mapped, static_cast<std::size_t> (slot.bytes));
    // OpenGL returns false here if the buffer's contents were lost while mapped; the bytes in out
    // must then be ignored.
    const bool unmapped = gl.glUnmapBuffer (GL_PIXEL_PACK_BUFFER) == GL_TRUE;
    gl.glBindBuffer (GL_PIXEL_PACK_BUFFER, 0);
    return unmapped;
}

void GlDevice::releaseReadback()
{
    for (auto& slot : readbacks)
    {
        if (slot.buffer != 0 && ! abandoned)
            gl.glDeleteBuffers (1, &slot.buffer);
        // The entry is reset in both cases, so the slot can be started afresh and a pending result
        // is dropped.
        slot = ReadbackSlot {};
    }
}

//==============================================================================
void GlDevice::beginTiming()
{
    if (deviceCaps.timerQueries)
    {
        // The count advances in endTiming, so both methods arrive at the same query.
        const auto index = timingsStarted % timerQueryCount;
        // Only one elapsed-time query can run at a time, and a busy one still holds an unread
        // result. The frame then goes unmeasured instead of waiting.
        if (measuring || queryBusy[index])
            return;
        gl.glBeginQuery (GL_TIME_ELAPSED, queries[index]);
        measuring = true;
    }
    else if (deviceCaps.cpuTiming)
    {
        if (++cpuFrameCounter < 15)
            return;
        cpuFrameCounter = 0;
        // Earlier queued work is completed first so that it is not counted in this measurement.
        gl.glFinish();
        cpuStart = std::chrono::steady_clock::now();
        cpuRunning = true;
    }
}

void GlDevice::endTiming()
{
    if (deviceCaps.timerQueries)
    {
        if (! measuring)
            return;
        gl.glEndQuery (GL_TIME_ELAPSED);
        queryBusy[timingsStarted % timerQueryCount] = true;
        ++timingsStarted;
        measuring = false;
    }
    else if (deviceCaps.cpuTiming && cpuRunning)
    {
        // Waits for the measured commands themselves; otherwise the clock would cover little more
        // than the time to queue them.
        gl.glFinish();
        const auto elapsed = std::chrono::steady_clock::now() - cpuStart;
        // Nanoseconds to milliseconds: 2500000 becomes 2.5.
        cpuResult = static_cast<float> (
            static_cast<double> (std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count()) / 1e6);
        cpuRunning = false;
        cpuReady = true;
    }
}

// Returns true when a new result was collected. If several are ready, milliseconds ends up with
// the newest of them. On false its value must not be used, since the disjoint case below can come
// after it was written.
bool GlDevice::timingResult (float& milliseconds)
{
    if (deviceCaps.timerQueries)
    {
        bool found = false;
        for (int n = 0; n < timerQueryCount; ++n)
        {
            const auto index = oldestUnread % timerQueryCount;
            // Queries are collected in the order they were started, so the first one that is idle
            // or not ready ends the search. This keeps the call from waiting on the GPU.
            if (! queryBusy[index])
                break;
            GLuint available = 0;
            gl.glGetQueryObjectuiv (queries[index], GL_QUERY_RESULT_AVAILABLE, &available);
            if (available == 0)
                break;
            GLuint64 nanoseconds = 0;
            gl.glGetQueryObjectui64v (queries[index], GL_QUERY_RESULT, &nanoseconds);
            queryBusy[index] = false;
            oldestUnread = (index + 1) % timerQueryCount;
            milliseconds = static_cast<float> (static_cast<double> (nanoseconds) * 1e-6);
            found = true;
        }

        // On OpenGL ES, a disjoint event such as a clock change makes elapsed times meaningless.
        // The unread results are all dropped, and reading resumes at the query that will be used
        // next.
        if (deviceCaps.isEs)
        {
            GLint disjoint = 0;
            gl.glGetIntegerv (glGpuDisjointExt, &disjoint);
            if (disjoint != 0)
            {
                for (auto& busy : queryBusy)
                    busy = false;
                oldestUnread = timingsStarted % timerQueryCount;
                return false;
            }
        }
        return found;
    }

    if (deviceCaps.cpuTiming && cpuReady)
    {
        // Each processor measurement is handed out once; later calls return false until another is
        // complete.
        cpuReady = false;
        milliseconds = cpuResult;
        return true;
    }
    return false;
}

} // namespace vek::visual::v1::render::opengl
