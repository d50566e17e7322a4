/*
 * Turns a play-head that moves in blocks into a steady clock. A fresh or changed target sets a new
 * anchor, and between those the value is extrapolated from it; the result is then compared with
 * the clock's own prediction to tell drift from a jump.
 */
#include "PlayClock.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

bool PlayClock::step (double target, bool fresh, double now, double dt, double rate, bool playing, bool offline,
                      double tolerance) noexcept
{
    double value = target;

    if (! offline)
    {
        if (fresh || ! called || target != lastTarget)
        {
            anchorValue = target;
            anchorTime = now;
        }
        else
        {
            value = anchorValue;
            if (playing)
                value += (now - anchorTime) * rate;
        }
    }

    called = true;
    lastTarget = target;

    if (initialised && std::abs (value - (clock + (playing ? dt * rate : 0.0))) <= tolerance)
    {
        if (! offline && playing)
        {
            // coarse play-heads arrive in blocks: never step back, never crawl
            const double expected = clock + dt * rate;
            // Up to 2 ms behind the prediction the clock runs on at full speed; further behind it
            // slows to no less than 98 %.
            value = value >= expected - 0.002 * rate ? std::max (value, expected)
                                                     : std::max (value, clock + 0.98 * dt * rate);
        }
        clock = value;
        return false;
    }

    clock = value;
    initialised = true;
    return true;
}

} // namespace vek::visual::v1
