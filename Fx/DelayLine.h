#pragma once

#include <cstdint>
#include <vector>

namespace vek::fx::detail
{

/** A mono delay line for the dry path of an effect with latency. The buffer is sized in prepare, so process
    allocates nothing. */
class DelayLine
{
public:
    /** Sizes the line for delays up to d samples (at least 1). Unless exactSize is set, the buffer holds d + 4
        samples rounded up to a power of two, so positions wrap with a mask. */
    void prepare (int maximumDelay);

    /** Zeroes what was written and puts the positions back to 0. */
    void clear();

    /** Writes x and returns the sample written `delaySamples` calls earlier (0 before that). */
    float process (float x, int delaySamples) noexcept;

    std::int64_t bufferBytes() const { return (std::int64_t) buffer.size() * (std::int64_t) sizeof (float); }

    std::vector<float> buffer;
    int size = 0;
    int mask = 0;
    int writePosition = 0;
    int delay = 0;
    int filled = 0;
    bool exactSize = false;
};

} // namespace vek::fx::detail
