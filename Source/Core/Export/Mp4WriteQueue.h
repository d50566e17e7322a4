#pragma once

#include "Mp4Writer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavelin::core
{

/** Runs an open Mp4Writer's calls on a thread of its own, so that the encoder takes frame N while the caller draws
    frame N + 1. Each queued frame is its picture and then the sound up to its end, written in the order queued with
    the same calls the caller would make itself: the file is the same, byte for byte. At most `depth` frames are in
    hand at once; the caller waits for a free one. The writer is used by the queue's thread from the first submit
    until drain or stop return; only then may the caller finish, close or write to it again. */
class Mp4WriteQueue
{
public:
    struct Frame
    {
        std::int64_t index = 0;
        std::vector<std::uint8_t> picture; // NV12 as Mp4Writer::writeVideo takes it
        int stride = 0;
        std::vector<float> sound[2]; // the first `soundFrames` of each channel are written
        int soundFrames = 0;

        /** Sets soundFrames to `frames` and makes room for them; the samples are left as they were. */
        void setSoundFrames (int frames);
    };

    /** channels: 1 or 2, the writer's sound channels (ignored without a sound stream). depth: at least 1. */
    Mp4WriteQueue (Mp4Writer& writer, int channels, int depth = 2);
    /** stop. */
    ~Mp4WriteQueue();

    /** A frame to fill, waiting while all are in hand; null once a write has failed or after stop. */
    Frame* acquire();
    /** Queues a filled frame from acquire. */
    void submit (Frame* frame);
    /** Gives back a frame from acquire that will not be written. */
    void giveBack (Frame* frame);

    /** Waits until every queued frame is written; false when a write failed. */
    bool drain();
    /** Drops the frames not yet written, waits for the one being written and ends the thread. */
    void stop();

    /** A write failed (writer's lastResult says which); failedIndex is then the frame it failed in. */
    bool failed() const;
    std::int64_t failedIndex() const;

private:
    void work();

    Mp4Writer& writer;
    const int channels;
    std::vector<std::unique_ptr<Frame>> frames;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<Frame*> free;
    std::deque<Frame*> queued;
    int writing = 0;
    bool stopping = false;
    bool writeFailed = false;
    std::int64_t failedAt = -1;
    std::thread thread;
};

} // namespace tavelin::core
