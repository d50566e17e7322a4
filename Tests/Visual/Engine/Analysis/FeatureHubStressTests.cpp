// One writer and one reader hammer a triple slot and a record ring at full speed. Under ThreadSanitizer
// (TAVELIN_TSAN) these are the hand-over's race check; in the normal build they check that every record
// arrives whole and in order.

#include "Visual/Engine/Analysis/FeatureHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace vek::visual::v1;

namespace
{
// One million stays below 2^24, so each n converts to float exactly and two neighbouring frames
// never stamp the same level.
constexpr std::uint64_t frameTotal = 1000000;
constexpr std::uint64_t recordTotal = 1000000;

// Fields spread over the whole record, so a torn copy shows.
void stamp (AnalysisFrame& f, std::uint64_t n)
{
    f.frameIndex = n;
    f.position = n;
    f.level = (float) n;
    f.bands[3] = (float) n;
    f.waveLeft[0] = (float) n;
    f.waveRight[255] = (float) n;
    f.hatCount = (std::int32_t) n;
}

// The frame is checked against its own frameIndex, not against a number passed in. The reader may
// take before the first publish, so the silent start frame has to pass too, with zeros in these
// fields.
bool isWhole (const AnalysisFrame& f)
{
    const auto n = f.frameIndex;
    const auto asFloat = (float) n;
    return f.position == n && f.level == asFloat && f.bands[3] == asFloat && f.waveLeft[0] == asFloat
        && f.waveRight[255] == asFloat && f.hatCount == (std::int32_t) n;
}
} // namespace

TEST (FeatureHubStress, TripleSlotFramesArriveWholeAndInOrder)
{
    auto slot = std::make_unique<TripleSlot<AnalysisFrame>> (AnalysisFrame::silent());
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        auto frame = std::make_unique<AnalysisFrame>();
        for (std::uint64_t n = 1; n <= frameTotal; ++n)
        {
            stamp (*frame, n);
            slot->publish (*frame);
        }
        done.store (true, std::memory_order_release);
    });

    std::uint64_t last = 0;
    std::uint64_t torn = 0;
    std::uint64_t backwards = 0;
    std::uint64_t distinct = 0;

    for (;;)
    {
        // Read the flag before taking. Once it is true the writer has published its last frame, so
        // the take below must return that one; with the order turned round, the loop could end on
        // an older frame.
        const bool finished = done.load (std::memory_order_acquire);
        const auto& f = slot->take();

        if (! isWhole (f))
            ++torn;

        // An equal index is neither an error nor progress: a fast reader gets the same frame
        // again.
        if (f.frameIndex < last)
            ++backwards;
        else if (f.frameIndex > last)
            ++distinct;

        last = f.frameIndex;

        if (finished)
            break;
    }

    writer.join();
    EXPECT_EQ (torn, 0u);
    EXPECT_EQ (backwards, 0u);
    EXPECT_EQ (last, frameTotal);
    // The reader may skip almost all frames, so one new frame is the most this can demand.
    EXPECT_GT (distinct, 0u);
    EXPECT_EQ (slot->publishedCount(), frameTotal);
}

TEST (FeatureHubStress, RingRecordsArriveInOrderAndDropsAreCounted)
{
    auto ring = std::make_unique<RecordRing>();
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        AnalysisRecord r;
        for (std::uint64_t n = 1; n <= recordTotal; ++n)
        {
            r.index = n;
            r.position = n * 3;
            r.flux = (float) n;
            ring->append (r);
        }
        done.store (true, std::memory_order_release);
    });

    std::uint64_t received = 0;
    std::uint64_t last = 0;
    std::uint64_t bad = 0;
    AnalysisRecord r;

    for (;;)
    {
        const bool finished = done.load (std::memory_order_acquire);

        while (ring->tryRead (r))
        {
            // Numbers start at 1 and last at 0, so <= catches repeats as well as reversals. Gaps
            // are allowed, because a full ring drops records.
            if (r.index <= last || r.position != r.index * 3 || r.flux != (float) r.index)
                ++bad;
            last = r.index;
            ++received;
        }

        if (finished)
            break;
    }

    writer.join();
    EXPECT_EQ (bad, 0u);
    // The last drain ran after the writer had finished, so each append was either read or counted
    // as dropped.
    EXPECT_EQ (received + ring->droppedCount(), recordTotal);
    EXPECT_EQ (ring->writtenCount(), (std::uint32_t) received);
}
