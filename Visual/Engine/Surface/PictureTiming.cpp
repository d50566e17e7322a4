/*
 * Turns the times at which frames are taken into a steady delay figure, using a ring of recent
 * intervals whose median is checked now and then.
 */
#include "PictureTiming.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

float PictureTiming::frameTaken (double now) noexcept
{
    const double previous = last;
    last = now;
    if (! (previous >= 0.0) || ! std::isfinite (now))
        return figure;
    const double interval = now - previous;
    // The time was stored above, so a rejected gap does not lengthen the next interval.
    if (! (interval > 0.0 && interval < (double) longestInterval))
        return figure;

    intervals[(size_t) next] = (float) interval;
    next = (next + 1) % window;
    count = std::min (count + 1, window);
    // a median every few frames: one slow frame moves nothing
    if (++sinceUpdate < 8 || count < 8)
        return figure;
    sinceUpdate = 0;

    std::array<float, window> sorted = intervals;
    auto* middle = sorted.begin() + count / 2;
    std::nth_element (sorted.begin(), middle, sorted.begin() + count);
    // A median of 16 ms gives 24 ms.
    const float measured = 1.5f * *middle;
    if (figure == 0.0f || std::abs (measured - figure) > step)
        figure = measured;
    return figure;
}

} // namespace vek::visual::v1
