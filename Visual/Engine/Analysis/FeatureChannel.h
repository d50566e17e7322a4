#pragma once

#include "AnalysisFrame.h"
#include "RecordRing.h"
#include "TimelineFrame.h"
#include "TripleSlot.h"
#include "Visual/Contract/StemFrame.h"

#include <atomic>
#include <cstdint>

namespace vek::visual::v1
{

/** One channel of the feature hub: the feeds that one engine object reads.

    The hub's constructor sets the initial contents; writers fill only channels whose active flag is set.
    (The display-curve slot has no producer in this program and is left out.)
*/
struct alignas (64) FeatureChannel
{
    TripleSlot<AnalysisFrame> frames { AnalysisFrame::silent() };
    RecordRing playedHistory;
    RecordRing liveHistory;
    TripleSlot<TimelineFrame> timeline { TimelineFrame {} };
    TripleSlot<StemFrame> stems { StemFrame {} };

    // 1 while an engine object owns the channel. Audio writers read it relaxed: a record written into a
    // channel that is just being released is harmless.
    alignas (64) std::atomic<std::uint32_t> active { 0 };
    // how long the owner's pictures take from taking a frame to being seen, in seconds (its render thread writes)
    alignas (64) std::atomic<float> pictureSeconds { 0.0f };
};

} // namespace vek::visual::v1
