#pragma once

#include <cstdint>
#include <vector>

namespace tavelin::core
{

/** Follows the rendered audio on its way to the speaker. The audio thread notes every stretch it renders (its
    device frames, the ring frames it took and the entry they belong to) and asks which entry and which ring frame
    the speaker plays `latency` device frames after the end of the newest stretch. A paused device still takes
    silent stretches, so the heard place catches up with the rendered one while nothing new is read.

    Audio thread only (or while no block runs); never allocates, locks or waits. */
class HeardClock
{
public:
    struct Entry
    {
        int64_t key = 0;
        int64_t start = 0; ///< the ring frame the entry starts at
        int64_t base = 0; ///< the entry's place at that frame
        int64_t length = 0;
        int32_t slot = -1;
        bool live = false;
    };

    /** Stretches kept; when more wait for the speaker, the oldest are dropped (the place then runs a little early). */
    static constexpr int capacity = 1024;

    HeardClock();

    /** A stretch of `frames` device frames that took `got` ring frames from readStart on, for `entry`. */
    void note (int frames, int64_t readStart, int got, const Entry& entry) noexcept;
    /** A stretch that took nothing and stays where the newest one ended (a flush in progress). */
    void hold (int frames) noexcept;

    /** The entry heard `latency` frames behind the newest stretch's end; read gets the ring frame heard there. */
    const Entry& heard (int latency, int64_t& read) noexcept;

    void clear() noexcept;

private:
    struct Stretch
    {
        int64_t deviceStart = 0;
        int64_t readStart = 0;
        int frames = 0;
        int got = 0;
        Entry entry;
    };

    Stretch& at (int i) noexcept { return stretches[(size_t) ((first + i) % capacity)]; }

    std::vector<Stretch> stretches;
    int first = 0, count = 0;
    int64_t deviceTotal = 0;
    Entry none;
};

} // namespace tavelin::core
