#pragma once

namespace vek::visual::v1
{

/** A smoothed play clock that follows a coarse play-head without running backwards. */
struct PlayClock
{
    double anchorValue = 0.0;
    double anchorTime = 0.0;
    double lastTarget = 0.0;
    double clock = 0.0;
    bool initialised = false;
    bool called = false;

    /** Moves the clock toward target; returns true when it jumped (a seek or a change beyond tolerance). */
    bool step (double target, bool fresh, double now, double dt, double rate, bool playing, bool offline,
               double tolerance) noexcept;

    void reset() noexcept { *this = PlayClock(); }
};

} // namespace vek::visual::v1
