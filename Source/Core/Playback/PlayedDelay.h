#pragma once

#include "Source/Core/Playback/AnalysisSink.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** Holds the played audio back on its way to an analysis sink by the audio device's output latency: a block
    leaves the engine that long before it is heard, and the meters and scenes are to show what is heard.

    push runs on the audio thread and never allocates, locks or waits. setDelay may be called from any thread; the
    next push takes the new delay with what is held: a shorter one passes the surplus at once, a longer one holds
    the next frames back until the hold has grown to it (the delay moves while playing, with the pictures' time). */
class PlayedDelay
{
public:
    /** Frames the hold can keep; the delay is at most half of it (0.68 s at 48 kHz), so that a device block
        always fits beside it. */
    static constexpr int capacity = 65536;

    PlayedDelay();

    void setDelay (int frames);
    int getDelay() const noexcept { return wanted.load(); }

    /** Passes the block on `delay` frames later, cut where the held blocks begin, each piece with its own
        position, playing flag and tag. A block without frames passes at once when nothing is held, else it is
        dropped (it carries no sound); right null repeats left. */
    void push (AnalysisSink& sink, const float* left, const float* right, int frames, int64_t position, bool playing,
               int64_t tag) noexcept;

    /** Drops what is held; audio thread, or while no push runs. */
    void clear() noexcept;

private:
    struct Span
    {
        int64_t position = 0;
        int64_t tag = 0;
        int frames = 0;
        bool playing = false;
    };
    static constexpr int spanCapacity = 1024;

    void pass (AnalysisSink& sink, int frames) noexcept;

    std::vector<float> left, right;
    std::vector<Span> spans;
    int firstSpan = 0, spanCount = 0;
    int firstFrame = 0; // the ring index of the oldest held frame
    int held = 0;
    int passedOfFirst = 0; // frames of the oldest span already passed on
    int active = 0;
    std::atomic<int> wanted { 0 };
};

} // namespace tavelin::core
