/*
 * Passes filled frames from a drawing thread to one encoding thread and recycles them. A frame
 * goes from the free list to the caller, through the queue to the worker and back to the free list
 * once written. One mutex guards the lists and flags; one condition variable serves both sides,
 * each waiting on its own condition. The first failed write is latched: queued frames return to
 * the free list and acquire gives null from then on.
 */
#include "Mp4WriteQueue.h"

#include <algorithm>

namespace tavelin::core
{

void Mp4WriteQueue::Frame::setSoundFrames (int count)
{
    soundFrames = std::max (0, count);
    // The buffers grow but do not shrink, so a recycled frame seldom allocates.
    for (auto& channel : sound)
        if (channel.size() < (std::size_t) soundFrames)
            channel.resize ((std::size_t) soundFrames);
}

Mp4WriteQueue::Mp4WriteQueue (Mp4Writer& w, int channelCount, int depth)
    : writer (w), channels (std::clamp (channelCount, 1, 2))
{
    for (int i = 0; i < std::max (1, depth); ++i)
    {
        frames.push_back (std::make_unique<Frame>());
        free.push_back (frames.back().get());
    }
    // Started last, because work uses the lists at once.
    thread = std::thread ([this] { work(); });
}

Mp4WriteQueue::~Mp4WriteQueue()
{
    stop();
}

Mp4WriteQueue::Frame* Mp4WriteQueue::acquire()
{
    std::unique_lock hold (lock);
    changed.wait (hold, [this] { return ! free.empty() || writeFailed || stopping; });
    if (writeFailed || stopping)
        return nullptr;
    auto* frame = free.back();
    free.pop_back();
    return frame;
}

void Mp4WriteQueue::submit (Frame* frame)
{
    {
        const std::lock_guard hold (lock);
        queued.push_back (frame);
    }
    changed.notify_all();
}

void Mp4WriteQueue::giveBack (Frame* frame)
{
    {
        const std::lock_guard hold (lock);
        free.push_back (frame);
    }
    changed.notify_all();
}

bool Mp4WriteQueue::drain()
{
    std::unique_lock hold (lock);
    // An empty queue is not enough: writing covers the frame the worker has already taken off it.
    changed.wait (hold, [this] { return (queued.empty() && writing == 0) || stopping; });
    return ! writeFailed;
}

void Mp4WriteQueue::stop()
{
    {
        const std::lock_guard hold (lock);
        stopping = true;
        for (auto* frame : queued)
            free.push_back (frame);
        queued.clear();
    }
    // Wakes a worker waiting for frames; without this the join would not return.
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

bool Mp4WriteQueue::failed() const
{
    const std::lock_guard hold (lock);
    return writeFailed;
}

std::int64_t Mp4WriteQueue::failedIndex() const
{
    const std::lock_guard hold (lock);
    return failedAt;
}

void Mp4WriteQueue::work()
{
    juce::Thread::setCurrentThreadName ("TAVELIN encode");
    for (;;)
    {
        Frame* frame = nullptr;
        {
            std::unique_lock hold (lock);
            changed.wait (hold, [this] { return ! queued.empty() || stopping; });
            if (stopping)
                return;
            frame = queued.front();
            queued.pop_front();
            // Set under the same lock as the pop, so drain cannot see the queue empty and the
            // frame unaccounted for.
            writing = 1;
        }

        // after a failure the rest is dropped: the caller hears of it at its next acquire
        bool written = writer.writeVideo (frame->picture.data(), frame->stride);
        if (written && frame->soundFrames > 0)
        {
            // With one channel both pointers name channel 0.
            const float* sound[2] = { frame->sound[0].data(), frame->sound[channels > 1 ? 1 : 0].data() };
            written = writer.writeAudio (sound, frame->soundFrames);
        }

        {
            const std::lock_guard hold (lock);
            writing = 0;
            free.push_back (frame);
            if (! written && ! writeFailed)
            {
                writeFailed = true;
                // Still under the lock, so no caller can have reacquired the frame and changed its
                // index.
                failedAt = frame->index;
                for (auto* waiting : queued)
                    free.push_back (waiting);
                queued.clear();
            }
        }
        changed.notify_all();
    }
}

} // namespace tavelin::core
