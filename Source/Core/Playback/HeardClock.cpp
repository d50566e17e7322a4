/*
 * Keeps the rendered stretches in a fixed ring, each stamped with the device frame it begins at.
 * heard subtracts the latency from the running device total, drops stretches that ended by then
 * while a later one exists, and reads the place out of the oldest one left.
 */
#include "Source/Core/Playback/HeardClock.h"

#include <algorithm>

namespace tavelin::core
{

HeardClock::HeardClock() : stretches ((size_t) capacity) {}

void HeardClock::note (int frames, int64_t readStart, int got, const Entry& entry) noexcept
{
    if (frames <= 0)
        return;
    if (count == capacity)
    {
        first = (first + 1) % capacity;
        --count;
    }
    at (count) = { deviceTotal, readStart, frames, std::clamp (got, 0, frames), entry };
    ++count;
    deviceTotal += frames;
}

void HeardClock::hold (int frames) noexcept
{
    if (count == 0)
    {
        deviceTotal += std::max (frames, 0);
        return;
    }
    const auto& last = at (count - 1);
    note (frames, last.readStart + last.got, 0, last.entry);
}

const HeardClock::Entry& HeardClock::heard (int latency, int64_t& read) noexcept
{
    read = 0;
    if (count == 0)
        return none;
    const int64_t h = deviceTotal - std::max (latency, 0);
    // a stretch the speaker has played to its end is done with once a later one is there
    while (count > 1 && at (0).deviceStart + at (0).frames <= h)
    {
        first = (first + 1) % capacity;
        --count;
    }
    const auto& s = at (0);
    // With one stretch of 512 frames, got 100 and latency 256, h lies 256 frames in, but the place
    // stops at readStart + 100.
    read = s.readStart + std::clamp<int64_t> (h - s.deviceStart, 0, s.got);
    return s.entry;
}

void HeardClock::clear() noexcept
{
    first = count = 0;
}

} // namespace tavelin::core
