/*
 * Drives the tracker with hand-made records, track grids and timeline positions, so each expected
 * event can be worked out on paper. A test fills a RhythmInput that points at a record ring or a
 * timeline, calls advance once per picture frame, then drains the event ring and reads the
 * returned state. Pending events are queued directly where a test needs one at a known position.
 * PlayClock is stepped by itself, with every call building on the clock value left by the last.
 */
#include "Visual/Engine/Rhythm/RhythmTracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vek::visual::v1;

namespace
{
// Positions in these tests are samples at this 48000 Hz rate, and steady records lie 512 samples
// apart to match the configured hop.
std::unique_ptr<RhythmTracker> makeTracker()
{
    auto t = RhythmTracker::create();
    t->configure (48000.0, 512, RhythmConfig());
    return t;
}

// Empties the event ring, so calling it after every advance gives the events of that frame alone.
std::vector<RhythmEvent> drain (RhythmTracker& t)
{
    std::vector<RhythmEvent> out;
    RhythmEvent e;
    while (t.popEvent (e))
        out.push_back (e);
    return out;
}

int countKind (const std::vector<RhythmEvent>& events, std::uint8_t kind)
{
    int n = 0;
    for (const auto& e : events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

/** A grid of beats every 0.5 s over ten minutes. */
TrackGrid steadyGrid (std::uint64_t key)
{
    // 1200 beats at 0.5 s end at 599.5 s. The key has to equal the timeline's trackKey for the
    // grid to be used.
    TrackGrid g;
    g.key = key;
    g.confidence = 0.9f;
    for (int i = 0; i < 1200; ++i)
        g.beats.push_back (0.5 * i);
    g.drops = { 100.0 };
    return g;
}
} // namespace

TEST (RhythmTrackerRecords, NeverConfiguredReturnsTheUnchangedState)
{
    // Built directly and never configured. Even with a ring and a time in the input, advance must
    // leave the mode at 0 and emit nothing.
    RhythmTracker t;
    RecordRing ring;
    RhythmInput input;
    input.playedRing = &ring;
    input.time = 1.0;
    const auto& s = t.advance (input);
    EXPECT_EQ (s.mode, 0);
    RhythmEvent e;
    EXPECT_FALSE (t.popEvent (e));
}

TEST (RhythmTrackerRecords, GridModeSeekEmitsNoBurst)
{
    auto t = makeTracker();
    const auto grid = steadyGrid (77);
    t->setTrackGrid (&grid);

    TimelineFrame tl;
    tl.valid = 1;
    tl.playing = 1;
    tl.trackKey = 77;
    RhythmInput input;
    input.timeline = &tl;
    input.newTimeline = 1;

    // Picture time runs on by 1/60 s per frame whatever the play-head does, so a seek shows up
    // only in the timeline position.
    double time = 0.0;
    // one picture frame with the play-head at `seconds`; returns the beats emitted
    auto frameAt = [&] (double seconds) {
        // Rounds instead of truncating, so that a floating-point error cannot put the play-head
        // one sample short of a beat.
        tl.position = static_cast<std::uint64_t> (std::llround (seconds * 48000.0));
        time += 1.0 / 60.0;
        input.time = time;
        const auto& state = t->advance (input);
        EXPECT_EQ (state.mode, 3);
        return countKind (drain (*t), RhythmEvent::beat);
    };
    auto play = [&] (double from, double seconds) {
        int beats = 0;
        // 5 s is 300 frames, the last at 4.983 s, so the beat at 5.0 s is not reached and ten
        // beats are counted.
        for (int f = 0; f < static_cast<int> (seconds * 60.0); ++f)
            beats += frameAt (from + f / 60.0);
        return beats;
    };

    EXPECT_EQ (play (0.0, 5.0), 10) << "beats 0 .. 4.5 s";
    EXPECT_LE (frameAt (65.0), 1) << "a minute's jump emits at most one beat";
    // With a beat every 0.5 s, 65 s is beat 130 and, after the seek back, 30 s is beat 60.
    EXPECT_NEAR (double (t->getState().beatIndex), 130.0, 1.0);
    // The 60 frames run from just after 65 s to 66.0 s and so cross the beats at 65.5 and 66.0 s.
    EXPECT_EQ (play (65.0 + 1.0 / 60.0, 1.0), 2);
    EXPECT_LE (frameAt (30.0), 1) << "seeking back is no burst either";
    EXPECT_NEAR (double (t->getState().beatIndex), 60.0, 1.0);
    EXPECT_NEAR (t->getState().bpm, 120.0f, 0.01f);
    // The grid's only drop is at 100 s, 70 s after the play-head.
    EXPECT_NEAR (t->getState().toDrop, 70.0f, 0.02f);
}

TEST (RhythmTrackerRecords, GridEventsCarryBarsPhrasesDropsAndTrackChanges)
{
    auto t = makeTracker();
    auto grid = steadyGrid (5);
    grid.drops = { 3.0 };
    // Runs from 1.0 to 2.0 s, so its progress is 0.5 at 1.5 s.
    grid.buildUps = { { 1.0, 2.0 } };
    grid.sections = { { 0.0, 2.0, 1, 11 }, { 2.0, 10.0, 3, -7 } };
    grid.highlight = 2.5;
    t->setTrackGrid (&grid);

    TimelineFrame tl;
    tl.valid = 1;
    tl.playing = 1;
    tl.trackKey = 5;
    RhythmInput input;
    input.timeline = &tl;
    input.offline = 1;

    std::vector<RhythmEvent> events;
    RhythmState last;
    // Includes the frame at 5.0 s, so the beats at 0, 0.5 and so on up to 5.0 s make 11.
    for (int f = 0; f <= 60 * 5; ++f)
    {
        // 48000 samples a second over 60 frames is 800 samples per frame.
        tl.position = static_cast<std::uint64_t> (f * 800);
        input.time = f / 60.0;
        last = t->advance (input);
        // Frame 90 is at 1.5 s: halfway through the build-up and 1.5 s before the drop at 3 s.
        if (f == 90)
        {
            EXPECT_NEAR (last.buildUp, 0.5f, 0.02f);
            EXPECT_NEAR (last.toDrop, 1.5f, 0.02f);
        }
        for (const auto& e : drain (*t))
            events.push_back (e);
    }

    EXPECT_EQ (countKind (events, RhythmEvent::track), 1) << "the first key change counts once";
    EXPECT_EQ (countKind (events, RhythmEvent::beat), 11);
    // Bars start every fourth beat, at 0, 2 and 4 s.
    EXPECT_EQ (countKind (events, RhythmEvent::bar), 3);
    EXPECT_EQ (countKind (events, RhythmEvent::phrase), 1);
    EXPECT_EQ (countKind (events, RhythmEvent::buildUp), 1);
    EXPECT_EQ (countKind (events, RhythmEvent::drop), 1);
    EXPECT_EQ (countKind (events, RhythmEvent::highlight), 1);
    for (const auto& e : events)
        if (e.kind == RhythmEvent::section && e.index == 1)
        {
            EXPECT_EQ (e.sectionValue(), -7);
        }
    EXPECT_EQ (last.sectionKind, 3);
    EXPECT_EQ (last.dropCount, 1u);
    EXPECT_NEAR (last.sinceDrop, 2.0f, 0.02f);

    // a grid for another track is ignored
    tl.trackKey = 6;
    input.time += 1.0 / 60.0;
    // The timeline now has key 6 while the grid still has key 5, so grid mode must end and the key
    // change must give one more track event.
    EXPECT_NE (t->advance (input).mode, 3);
    EXPECT_EQ (countKind (drain (*t), RhythmEvent::track), 1);
}

TEST (RhythmTrackerRecords, PendingQueueAndEventRingLoseTheOverflow)
{
    auto t = makeTracker();
    RecordRing ring;
    AnalysisRecord rec;
    rec.index = 1;
    // Far above the positions 2000 to 2256 queued below, so every pending event is already due.
    rec.position = 1000000;
    rec.levelDb = -20.0f;
    ring.append (rec);
    RhythmInput input;
    input.playedRing = &ring;
    t->advance (input); // known play position 1000000, nothing pending yet

    for (int i = 0; i < 257; ++i)
    {
        RhythmTracker::PendingEvent e;
        e.kind = 2; // build-ups are emitted in every mode but grid mode
        e.position = 2000 + i;
        e.index = static_cast<std::uint64_t> (i);
        e.strength = 0.7f;
        EXPECT_EQ (t->queuePending (e), i < 256) << "event " << i;
    }
    EXPECT_EQ (t->pendingCount(), 256);

    rec.index = 2;
    // One index and 512 samples further is a steady step; a gap here would clear the queue before
    // it could be emitted.
    rec.position += 512;
    ring.append (rec);
    input.time = 1.0;
    // A single call releases all 256 pending events into a ring of 64, so 192 are counted as lost.
    t->advance (input);

    const auto events = drain (*t);
    ASSERT_EQ (events.size(), 64u) << "the event ring holds 64";
    EXPECT_EQ (t->lostEvents(), 256u - 64u);
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ (events[i].kind, RhythmEvent::buildUp);
        // When the ring is full the newcomers are dropped, which leaves indexes 0 to 63.
        EXPECT_EQ (events[i].index, i) << "oldest first";
    }
}

TEST (RhythmTrackerRecords, GapsAndOverrunsClearTheTracker)
{
    struct Case
    {
        const char* name;
        // Both steps are added to a first record with index 1 and position 512. A quarter second
        // is 12000 samples: the 13000 extra goes past it, while 600 is only 88 off the expected
        // hop.
        std::uint64_t indexStep;
        std::uint64_t positionStep;
        bool cleared;
    } cases[] = {
        { "steady", 1, 512, false },
        { "missing index", 2, 512, true },
        { "position jump beyond a quarter second", 1, 512 + 13000, true },
        { "small position wobble", 1, 600, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = makeTracker();
        RecordRing ring;
        RhythmInput input;
        input.playedRing = &ring;
        t->advance (input);

        RhythmTracker::PendingEvent e;
        e.kind = 2;
        e.position = 1 << 30; // far ahead: stays pending unless the tracker is cleared
        AnalysisRecord rec;
        rec.levelDb = -20.0f;
        rec.index = 1;
        rec.position = 512;
        ring.append (rec);
        t->advance (input);
        // Queued after the first record, so only the step to the second one can clear it.
        t->queuePending (e);

        rec.index += c.indexStep;
        rec.position += c.positionStep;
        ring.append (rec);
        t->advance (input);
        EXPECT_EQ (t->pendingCount(), c.cleared ? 0 : 1);
    }
}

TEST (PlayClock, FollowsCoarseTargetsAndReportsJumps)
{
    // The steps share this clock and their order matters, as each expected value starts from the
    // one before.
    PlayClock clock;
    EXPECT_TRUE (clock.step (10.0, true, 0.0, 0.0, 1.0, true, false, 0.25)) << "first call";
    // the same target again: the clock runs on from its anchor
    EXPECT_FALSE (clock.step (10.0, false, 0.1, 0.1, 1.0, true, false, 0.25));
    EXPECT_NEAR (clock.clock, 10.1, 1e-9);
    // a block-late target slightly behind: never runs backwards
    EXPECT_FALSE (clock.step (10.15, true, 0.2, 0.1, 1.0, true, false, 0.25));
    // The target 10.15 is behind the 10.2 the clock would reach alone, so it advances 0.098
    // instead of 0.1 and reads 10.198.
    EXPECT_NEAR (clock.clock, 10.1 + 0.98 * 0.1, 1e-9) << "at most 2 % slower";
    // a seek
    EXPECT_TRUE (clock.step (70.0, true, 0.3, 0.1, 1.0, true, false, 0.25));
    EXPECT_DOUBLE_EQ (clock.clock, 70.0);
    // offline follows the target exactly
    EXPECT_FALSE (clock.step (70.05, false, 0.35, 0.05, 1.0, true, true, 0.25));
    EXPECT_DOUBLE_EQ (clock.clock, 70.05);
}

TEST (RhythmTrackerRecords, LiveDropCountsDownToThePlayPosition)
{
    auto t = makeTracker();
    RecordRing live;
    TimelineFrame tl;
    tl.valid = 1;
    tl.playing = 1;
    RhythmInput input;
    input.liveRing = &live;
    input.timeline = &tl;

    AnalysisRecord rec;
    rec.levelDb = -20.0f;
    std::uint64_t index = 0;
    // Feeds two records and moves the play-head to playSeconds. Returns a copy of the state
    // together with the events of that frame.
    auto frame = [&] (double playSeconds) {
        // the live analysis runs ahead of what is heard; records arrive one hop at a time
        for (int i = 0; i < 2; ++i)
        {
            // Index and position advance without a gap, because a jump would clear the pending
            // drop.
            rec.index = ++index;
            rec.position = index * 512;
            live.append (rec);
        }
        tl.position = static_cast<std::uint64_t> (playSeconds * 48000.0);
        input.time = playSeconds;
        const auto state = t->advance (input);
        return std::make_pair (state, drain (*t));
    };

    frame (0.0);
    RhythmTracker::PendingEvent drop;
    drop.kind = 1;
    // 2 s at 48000 Hz, so the countdown reads 2.0 at 0 s and 0.5 at 1.5 s.
    drop.position = 2 * 48000;
    drop.strength = 0.5f;
    ASSERT_TRUE (t->queuePending (drop));

    const auto [first, none] = frame (0.0);
    EXPECT_EQ (first.live, 1);
    EXPECT_NEAR (first.toDrop, 2.0f, 0.001f);
    EXPECT_TRUE (none.empty());

    const auto [later, stillNone] = frame (1.5);
    EXPECT_NEAR (later.toDrop, 0.5f, 0.001f);
    EXPECT_TRUE (stillNone.empty());

    // The drop fires when the play position equals its own. The live records have only reached
    // sample 4096 by now, so it is the play-head that times it.
    const auto [after, events] = frame (2.0);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].kind, RhythmEvent::drop);
    EXPECT_EQ (events[0].index, 1u);
    EXPECT_FLOAT_EQ (events[0].value, 0.5f);
    // With no drop left ahead, toDrop goes back to -1.
    EXPECT_EQ (after.toDrop, -1.0f);
    EXPECT_NEAR (after.sinceDrop, 0.0f, 0.001f);
    EXPECT_EQ (after.dropCount, 1u);
}
