/*
 * Checks how the hub shares four analysis channels among owners and how data crosses a channel. An
 * owner claims a channel, reads through the pointers of inputsFor and gives the channel back;
 * pushes land only in channels that are owned at that moment. Frames and timelines travel through
 * triple slots, where the newest record replaces older ones, while history records queue in rings
 * that keep the oldest and count what did not fit. The later tests drive the slot and the ring
 * directly, without a hub.
 */
#include "Visual/Engine/Analysis/FeatureHub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace vek::visual::v1;

namespace
{
// The position follows from the number, 512 per record, so record 7 stands at 3584.
AnalysisRecord recordNumber (std::uint64_t n)
{
    AnalysisRecord r;
    r.index = n;
    r.position = n * 512;
    return r;
}

AnalysisFrame frameNumber (std::uint64_t n)
{
    AnalysisFrame f;
    f.frameIndex = n;
    f.level = (float) n;
    return f;
}
} // namespace

TEST (FeatureHub, ClaimLimits)
{
    struct Case
    {
        const char* name;
        int alreadyOwned;
        int limit;
        bool expectChannel;
    };

    // The limit counts against channels already owned: with limit 2 and two owned the claim fails
    // although two channels are free. A limit above four adds no channels, and zero or less grants
    // nothing.
    const Case cases[] = {
        { "limit 0", 0, 0, false },
        { "negative limit", 0, -3, false },
        { "first of four", 0, 4, true },
        { "fourth of four", 3, 4, true },
        { "all four owned", 4, 4, false },
        { "limit above four with four owned", 4, 9, false },
        { "limit 2 with two owned, two free", 2, 2, false },
        { "limit 2 with one owned", 1, 2, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto hub = std::make_unique<FeatureHub>();

        // Claims on a fresh hub come back as 0, 1, 2 and so on, which is why the next channel is
        // expected to equal alreadyOwned.
        for (int i = 0; i < c.alreadyOwned; ++i)
            ASSERT_EQ (hub->claimChannel (4), i);

        const int got = hub->claimChannel (c.limit);

        if (c.expectChannel)
        {
            EXPECT_EQ (got, c.alreadyOwned);
            EXPECT_TRUE (hub->isActive (got));
        }
        else
        {
            EXPECT_EQ (got, -1);
        }
    }
}

TEST (FeatureHub, ReleasedChannelIsClaimedAgainAndBadIndexesAreIgnored)
{
    auto hub = std::make_unique<FeatureHub>();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ (hub->claimChannel (4), i);

    // The hub is full here, so if either bad index freed a channel, the claim below would succeed
    // instead of returning -1.
    hub->releaseChannel (-1);
    hub->releaseChannel (4);
    EXPECT_EQ (hub->claimChannel (4), -1);

    hub->releaseChannel (2);
    EXPECT_FALSE (hub->isActive (2));
    EXPECT_EQ (hub->claimChannel (4), 2);
}

TEST (FeatureHub, ConcurrentClaimsNeverShareAChannel)
{
    for (int round = 0; round < 50; ++round)
    {
        auto hub = std::make_unique<FeatureHub>();
        std::atomic<bool> go { false };
        // The -2 marks a result no thread has written. It would fail the check for -1 below, so a
        // missing claim cannot pass as a refused one. Each thread writes its own element, and the
        // joins come before the reads.
        std::vector<int> results (8, -2);
        std::vector<std::thread> hosts;

        for (size_t t = 0; t < results.size(); ++t)
            hosts.emplace_back ([&, t] {
                // Threads wait here until all eight exist, so that their claims overlap as much as
                // possible.
                while (! go.load())
                    std::this_thread::yield();
                results[t] = hub->claimChannel (4);
            });

        go = true;
        for (auto& h : hosts)
            h.join();

        std::set<int> won;
        for (const int r : results)
        {
            if (r >= 0)
            {
                EXPECT_TRUE (won.insert (r).second) << "channel " << r << " handed out twice";
            }
            else
            {
                EXPECT_EQ (r, -1);
            }
        }

        // Eight claims for four channels must give four different winners; the other four get -1.
        EXPECT_EQ (won.size(), 4u);
    }
}

TEST (FeatureHub, InputsPointIntoOneChannelOrAreNull)
{
    auto hub = std::make_unique<FeatureHub>();
    const auto a = hub->inputsFor (0);
    const auto b = hub->inputsFor (3);

    EXPECT_TRUE (a.hasFeeds());
    // Different channels must not share a slot, and the played and live rings of one channel must
    // be separate. The reserved pointer is the exception: the channels share one zero value.
    EXPECT_NE (a.frames, b.frames);
    EXPECT_NE (a.playedHistory, a.liveHistory);
    ASSERT_NE (a.reserved, nullptr);
    EXPECT_EQ (*a.reserved, 0u);
    EXPECT_EQ (a.reserved, b.reserved);

    // Covers the index just below the range, the first one past it and one far outside. Callers
    // can tell a refused index by hasFeeds() being false.
    for (const int bad : { -1, 4, 1000 })
    {
        SCOPED_TRACE (bad);
        const auto none = hub->inputsFor (bad);
        EXPECT_EQ (none.frames, nullptr);
        EXPECT_EQ (none.playedHistory, nullptr);
        EXPECT_EQ (none.liveHistory, nullptr);
        EXPECT_EQ (none.timeline, nullptr);
        EXPECT_EQ (none.stems, nullptr);
        EXPECT_EQ (none.pictureSeconds, nullptr);
        EXPECT_FALSE (none.hasFeeds());
    }
}

// The feed takes the slowest owner's picture time off its delay; a channel given up, or taken anew, no longer counts
// what its old owner measured.
TEST (FeatureHub, PictureTimeIsTheLongestOfTheOwnersAndGoesWithTheOwner)
{
    auto hub = std::make_unique<FeatureHub>();
    EXPECT_EQ (hub->pictureSeconds(), 0.0f);
    const int a = hub->claimChannel (4), b = hub->claimChannel (4);
    ASSERT_GE (a, 0);
    ASSERT_GE (b, 0);
    hub->inputsFor (a).pictureSeconds->store (0.07f);
    hub->inputsFor (b).pictureSeconds->store (0.03f);
    // This value is larger than both owners' times, so it would win the maximum at once if idle
    // channels were counted.
    hub->inputsFor (3).pictureSeconds->store (0.5f); // a channel nobody owns
    EXPECT_FLOAT_EQ (hub->pictureSeconds(), 0.07f);
    hub->releaseChannel (a);
    EXPECT_FLOAT_EQ (hub->pictureSeconds(), 0.03f);
    // The same channel number comes back, so a leftover 0.07 from the first owner would show here
    // as the maximum again.
    EXPECT_EQ (hub->claimChannel (4), a);
    EXPECT_FLOAT_EQ (hub->pictureSeconds(), 0.03f) << "the new owner has measured nothing yet";
}

TEST (FeatureHub, InitialChannelHoldsSilenceAndDefaultTimeline)
{
    auto hub = std::make_unique<FeatureHub>();
    auto in = hub->inputsFor (1);

    // Nothing has been published yet, so take returns the record the slot was built with. Readers
    // therefore get usable values from their first call and need no check for an empty slot.
    const auto& frame = in.frames->take();
    EXPECT_EQ (frame.level, 0.0f);
    EXPECT_EQ (frame.correlation, 1.0f);
    EXPECT_EQ (frame.noteNumber, -1);
    EXPECT_EQ (frame.momentaryLoudness, -70.0f);
    EXPECT_EQ (frame.shortTermLoudness, -70.0f);

    const auto& timeline = in.timeline->take();
    EXPECT_EQ (timeline.valid, 0);
    EXPECT_EQ (timeline.beatsPerBar, 4);
    EXPECT_EQ (timeline.beatUnit, 4);
    EXPECT_EQ (timeline.sampleRate, 48000.0);
    EXPECT_EQ (timeline.trackKey, 0u);

    for (const auto& stem : in.stems->take().stems)
        EXPECT_EQ (stem.level, 0.0f);

    AnalysisRecord r;
    EXPECT_FALSE (in.playedHistory->tryRead (r));
    EXPECT_EQ (in.playedHistory->droppedCount(), 0u);
}

TEST (FeatureHub, PushesReachOnlyOwnedChannels)
{
    auto hub = std::make_unique<FeatureHub>();
    ASSERT_EQ (hub->claimChannel (4), 0);
    ASSERT_EQ (hub->claimChannel (4), 1);
    // Leaves one channel of each kind: 0 was owned and given up, 1 is owned, 2 and 3 were never
    // claimed.
    hub->releaseChannel (0);

    hub->pushFrame (frameNumber (7));
    hub->pushPlayedRecord (recordNumber (7));
    // The live record gets another number than the played one, so swapped rings would be noticed.
    hub->pushLiveRecord (recordNumber (8));
    TimelineFrame t;
    t.valid = 1;
    t.position = 4242;
    hub->pushTimelineFrame (t);

    auto owned = hub->inputsFor (1);
    EXPECT_EQ (owned.frames->take().frameIndex, 7u);
    EXPECT_EQ (owned.timeline->take().position, 4242u);

    AnalysisRecord r;
    ASSERT_TRUE (owned.playedHistory->tryRead (r));
    EXPECT_EQ (r.index, 7u);
    ASSERT_TRUE (owned.liveHistory->tryRead (r));
    EXPECT_EQ (r.index, 8u);

    for (const int idle : { 0, 2, 3 })
    {
        SCOPED_TRACE (idle);
        auto in = hub->inputsFor (idle);
        // The counters are checked instead of the contents, because take on an untouched slot
        // still returns its initial record.
        EXPECT_EQ (in.frames->publishedCount(), 0u);
        EXPECT_EQ (in.timeline->publishedCount(), 0u);
        EXPECT_EQ (in.playedHistory->writtenCount(), 0u);
        EXPECT_EQ (in.liveHistory->writtenCount(), 0u);
    }
}

TEST (FeatureHub, NewOwnerSkipsTheOldBacklog)
{
    auto hub = std::make_unique<FeatureHub>();
    ASSERT_EQ (hub->claimChannel (4), 0);

    // 500 records fit into a ring of 1024, so a real backlog waits in both rings and nothing has
    // been dropped.
    for (std::uint64_t n = 1; n <= 500; ++n)
    {
        hub->pushPlayedRecord (recordNumber (n));
        hub->pushLiveRecord (recordNumber (n));
    }

    hub->releaseChannel (0);
    ASSERT_EQ (hub->claimChannel (4), 0);

    auto in = hub->inputsFor (0);
    AnalysisRecord r;
    EXPECT_FALSE (in.playedHistory->tryRead (r));
    EXPECT_FALSE (in.liveHistory->tryRead (r));

    // Skipping must only discard the old records: the next one pushed has to arrive as usual.
    hub->pushPlayedRecord (recordNumber (501));
    ASSERT_TRUE (in.playedHistory->tryRead (r));
    EXPECT_EQ (r.index, 501u);
}

TEST (TripleSlot, TakeReturnsNewestOrTheSameRecordAgain)
{
    auto slot = std::make_unique<TripleSlot<AnalysisFrame>> (AnalysisFrame::silent());

    EXPECT_EQ (slot->take().frameIndex, 0u);

    slot->publish (frameNumber (1));
    // The address is kept to show below that a second take without a publish returns the same
    // object, not an equal copy.
    const auto* first = &slot->take();
    EXPECT_EQ (first->frameIndex, 1u);

    // nothing published in between: the very same record
    const auto* again = &slot->take();
    EXPECT_EQ (again, first);
    EXPECT_EQ (again->frameIndex, 1u);

    // Three publishes without a take: 2 and 3 are overwritten unread and the reader sees only 4,
    // yet publishedCount counts them all.
    for (std::uint64_t n = 2; n <= 4; ++n)
        slot->publish (frameNumber (n));

    EXPECT_EQ (slot->take().frameIndex, 4u);
    EXPECT_EQ (slot->take().frameIndex, 4u);
    EXPECT_EQ (slot->publishedCount(), 4u);

    // the reader's record stays untouched while the writer keeps publishing
    const auto& held = slot->take();
    for (std::uint64_t n = 5; n <= 20; ++n)
    {
        slot->publish (frameNumber (n));
        // The held name is a reference into the slot, not a copy, so a writer reusing the reader's
        // record would change the index here. The reference is good until the next take.
        EXPECT_EQ (held.frameIndex, 4u);
    }
    EXPECT_EQ (slot->take().frameIndex, 20u);
}

TEST (RecordRing, FullRingKeepsOldestAndCountsDrops)
{
    auto ring = std::make_unique<RecordRing>();

    // One record more than the ring holds. The last one, number 1024, is refused, so reading
    // yields 0 to 1023 in order and the drop counter stands at 1.
    for (std::uint64_t n = 0; n < 1025; ++n)
        ring->append (recordNumber (n));

    EXPECT_EQ (ring->writtenCount(), 1024u);
    EXPECT_EQ (ring->droppedCount(), 1u);
    EXPECT_EQ (ring->available(), 1024u);

    AnalysisRecord r;
    for (std::uint64_t n = 0; n < 1024; ++n)
    {
        ASSERT_TRUE (ring->tryRead (r));
        ASSERT_EQ (r.index, n);
    }
    EXPECT_FALSE (ring->tryRead (r));

    // room again after reading; the counters keep counting across the wrap of the slots
    EXPECT_TRUE (ring->append (recordNumber (5000)));
    ASSERT_TRUE (ring->tryRead (r));
    EXPECT_EQ (r.index, 5000u);
}

TEST (RecordRing, InitialRecordsAndBacklogSkip)
{
    auto ring = std::make_unique<RecordRing>();
    const auto initial = AnalysisRecord::initial();
    EXPECT_EQ (initial.levelDb, -60.0f);
    EXPECT_EQ (initial.lowDb, -60.0f);
    EXPECT_EQ (initial.highDb, -60.0f);
    EXPECT_EQ (initial.sampleRate, 48000.0f);
    EXPECT_EQ (initial.hop, 512);

    for (std::uint64_t n = 0; n < 10; ++n)
        ring->append (recordNumber (n));

    // The ten waiting records vanish without being read. Record 10, appended afterwards, is then
    // the first to come out.
    ring->skipBacklog();
    AnalysisRecord r;
    EXPECT_FALSE (ring->tryRead (r));
    ring->append (recordNumber (10));
    ASSERT_TRUE (ring->tryRead (r));
    EXPECT_EQ (r.index, 10u);
}
