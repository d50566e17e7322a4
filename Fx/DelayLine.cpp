/*
 * Delays a mono stream with a ring buffer that prepare allocates, process writes and reads one
 * sample at a time, and clear empties for a new start.
 */
#include "Fx/DelayLine.h"

#include <algorithm>

namespace vek::fx::detail
{

void DelayLine::prepare (int maximumDelay)
{
    delay = std::max (1, maximumDelay);

    if (exactSize)
    {
        size = delay + 1;
        mask = 0;
    }
    else
    {
        size = 1;
        // A maximum delay of 480 asks for 484 cells and gets 512, with mask 511.
        while (size < delay + 4)
            size <<= 1;
        mask = size - 1;
    }

    buffer.assign ((size_t) size, 0.0f);
    writePosition = 0;
    filled = 0;
}

void DelayLine::clear()
{
    // Writing starts at cell 0 after prepare or clear, so the first `filled` cells are the ones
    // written.
    std::fill (buffer.begin(), buffer.begin() + std::min (filled, size), 0.0f);
    writePosition = 0;
    filled = 0;
}

float DelayLine::process (float x, int delaySamples) noexcept
{
    if (size <= 0)
        return x;

    const int d = std::clamp (delaySamples, 0, size - 1);
    int readPosition = writePosition - d;
    if (readPosition < 0)
        readPosition += size;

    // Writing before reading makes a delay of 0 return x itself.
    buffer[(size_t) writePosition] = x;
    const float out = buffer[(size_t) readPosition];

    writePosition = exactSize ? (writePosition + 1) % size : ((writePosition + 1) & mask);
    filled = std::min (filled + 1, size);
    return out;
}

} // namespace vek::fx::detail
