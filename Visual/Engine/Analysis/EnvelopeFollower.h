#pragma once

#include <cmath>

namespace vek::visual::v1
{

/** A one-pole follower with separate attack and release times (seconds). */
struct EnvelopeFollower
{
    float attack = 0.0f;
    float release = 0.0f;
    float value = 0.0f;

    /** Moves toward target over dt seconds and returns the new value; a time of 0 jumps at once. */
    float step (float target, float dt) noexcept
    {
        const float coefficient = target > value ? attack : release;
        const float k = coefficient > 0.0f ? 1.0f - std::exp (-dt / coefficient) : 1.0f;
        value += (target - value) * k;
        return value;
    }
};

} // namespace vek::visual::v1
