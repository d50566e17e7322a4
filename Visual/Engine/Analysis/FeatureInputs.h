#pragma once

#include "AnalysisFrame.h"
#include "RecordRing.h"
#include "StemFrame.h"
#include "TimelineFrame.h"
#include "TripleSlot.h"

#include <cstdint>

namespace vek::visual::v1
{

/** What an engine object is created with: pointers to the feeds of one FeatureHub channel.

    Either all feed pointers point into one channel, or all are null (no audio feeds: the object then
    works from silent frames). The object's render thread is the only reader of these feeds.
*/
struct FeatureInputs
{
    TripleSlot<AnalysisFrame>* frames = nullptr;
    RecordRing* playedHistory = nullptr;
    RecordRing* liveHistory = nullptr;
    TripleSlot<TimelineFrame>* timeline = nullptr;
    TripleSlot<StemFrame>* stems = nullptr;
    const std::uint64_t* reserved = nullptr;  // the hub's trailing word, always zero

    bool hasFeeds() const noexcept { return frames != nullptr; }
};

} // namespace vek::visual::v1
