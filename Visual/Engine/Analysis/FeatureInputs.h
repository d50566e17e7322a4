#pragma once

#include "AnalysisFrame.h"
#include "CurveRecord.h"
#include "RecordRing.h"
#include "TimelineFrame.h"
#include "TripleSlot.h"
#include "Visual/Contract/StemFrame.h"

#include <atomic>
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
    // the display curve; no hub channel produces one, so it is set only by hosts that have a curve of their own
    TripleSlot<CurveRecord>* curves = nullptr;
    TripleSlot<StemFrame>* stems = nullptr;
    // the hub's trailing word, always zero: the inputs keep the fields an engine object is made with,
    // though nothing in this program reads this one
    const std::uint64_t* reserved = nullptr;
    // where the object tells how long its pictures take to be seen after taking a frame (FeatureHub::pictureSeconds)
    std::atomic<float>* pictureSeconds = nullptr;

    bool hasFeeds() const noexcept { return frames != nullptr; }
};

} // namespace vek::visual::v1
