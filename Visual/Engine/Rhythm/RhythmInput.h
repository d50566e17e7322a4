#pragma once

#include "../Analysis/RecordRing.h"
#include "../Analysis/TimelineFrame.h"

#include <cstdint>

namespace vek::visual::v1
{

/** What the engine object hands its rhythm tracker each picture frame. */
struct RhythmInput
{
    RecordRing* playedRing = nullptr;
    RecordRing* liveRing = nullptr; // present: live mode
    const TimelineFrame* timeline = nullptr; // a frame whose valid byte is 0 counts as none
    std::uint8_t newTimeline = 0;
    double time = 0.0; // the engine object's clock, seconds
    std::uint8_t offline = 0; // video export: exact times, no clock smoothing
    double latency = 0.0; // seconds
    float intensity = 0.0f;
};

} // namespace vek::visual::v1
