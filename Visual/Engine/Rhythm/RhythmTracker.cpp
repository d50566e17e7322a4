/*
 * Turns analysis records, or a ready-made beat grid, into a queue of timed rhythm events and a
 * state snapshot for each picture frame. Detected beats, drops and build-ups wait in a pending
 * queue sorted by sample position, and advance() releases them into the event ring once the play
 * position reaches them. When a matching grid is set, runGrid() writes the events and state from
 * the grid instead, while the pending queue is still drained silently so nothing stale bursts out
 * later. Both paths share the drop counter and the last emitted beat, which lets a change of path
 * avoid a doubled beat. configure() has to come before advance(), and popEvent() should empty the
 * ring between frames because a full ring discards new events.
 */
#include "RhythmTracker.h"
#include "RhythmTrackerMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vek::visual::v1
{

using namespace rhythm;

std::unique_ptr<RhythmTracker> RhythmTracker::create()
{
    // The nothrow form turns an allocation failure of the object itself into a null pointer, so
    // callers must test the result. The rings are still empty here; configure() sizes them.
    std::unique_ptr<RhythmTracker> tracker (new (std::nothrow) RhythmTracker());
    return tracker;
}

void RhythmTracker::configure (double sampleRate, int newHop, const RhythmConfig& newConfig)
{
    config = newConfig;
    // Rates of 1000 Hz or less and hops of zero or less fall back to 48000 and 512, which keeps
    // the later divisions by hop and rate valid.
    const double r = sampleRate > 1000.0 ? sampleRate : 48000.0;
    const int h = newHop > 0 ? newHop : 512;

    // The used limits are kept apart from the config: the minimum is at least 20 BPM and the
    // maximum at least 1 BPM above it, so the lag range derived from them cannot turn inside out.
    minBpmUsed = std::max (config.minBpm, 20.0);
    maxBpmUsed = std::max (config.maxBpm, minBpmUsed + 1.0);
    preferredBpm = config.preferredBpm > 1.0 ? config.preferredBpm : 120.0;
    tempoSpread = config.tempoSpread > 0.05 ? config.tempoSpread : 1.0;
    highRise = std::max (config.highRise, 0.05);
    bassDip = std::max (config.bassDip, 0.5);
    // Both bar settings end up at 1 or more, because they serve as divisors and modulo operands in
    // the phase and bar arithmetic.
    barsPerPhrase = config.barsPerPhrase < 2 ? 1 : config.barsPerPhrase;
    beatsPerBar = config.beatsPerBar < 2 ? 1 : std::min (config.beatsPerBar, 16);

    // The rings must hold about 10.5 seconds of frames. At 48000 Hz and hop 512 that is 984.4
    // frames, so 1024 is enough; at 96000 Hz it is 1968.75 and the size doubles to 2048. Growth
    // stops at 65536.
    const double needed = r * 10.5 / h;
    ringSize = 1024;
    while (ringSize < needed && ringSize < 65536)
        ringSize *= 2;

    const auto size = static_cast<std::size_t> (ringSize);
    fluxRing.assign (size, 0.0f);
    buildRing.assign (size, 0.0f);
    lowRing.assign (size, -60.0f);
    levelRing.assign (size, -60.0f);
    positionRing.assign (size, 0);
    prior.assign (size, 0.0);
    work.assign (size, 0.0f);
    acWork.assign (size, 0.0);
    phaseWork.assign (size, 0.0);

    // Needs the ring size and the sized prior table from above, since it caps its windows by the
    // one and fills the other.
    computeDerived (r, h);
    configured = true;
    lastRing = nullptr;
    fresh = true;
    clearState();

    // the drive starts over too; only the drop and track counters survive a configure
    haveTime = false;
    // Forgetting the drive kind makes the next advance() take its input as a fresh live or
    // non-live source.
    liveKnown = false;
    lastEmitPos = INT64_MIN;
    mode = 0;
    modeChanged = false;
    haveTakenBeat = false;
    haveEmittedBeat = false;
    haveDrop = false;
    gridClock.reset();
    gridSought = false;
    soughtGrid = nullptr;
    lastGridT = 0.0;
    // Events not yet popped are discarded here without being added to the lost counter.
    eventsRead = eventsWritten = 0;

    state = RhythmState();
    state.beatsPerBar = beatsPerBar;
    state.barsPerPhrase = barsPerPhrase;
    // One million seconds stands for no drop so far, and -1 in toDrop for no drop known ahead.
    state.sinceDrop = 1000000.0f;
    state.toDrop = -1.0f;
    state.dropCount = dropCount;
    state.trackCount = trackCount;
}

// Converts times in seconds and tempos in BPM to frame counts for the chosen rate and hop. With
// 48000 Hz, hop 512 and 60 to 200 BPM, fps is 93.75, the lags run from 28 (5625 / 200 rounded
// down) to 94 (5625 / 60 rounded up), and the tempo window is 750 frames.
void RhythmTracker::computeDerived (double r, int h)
{
    rate = r;
    hop = h;
    fps = rate / hop;

    // The cap of ringSize - 2 keeps the window inside the stored history when the ring has hit its
    // size limit.
    tempoWindow = std::min (static_cast<int> (std::lround (8.0 * fps)), ringSize - 2);
    estimateEvery = std::max (1, static_cast<int> (std::lround (0.5 * fps)));
    minHistory = static_cast<int> (std::lround (2.0 * fps));
    minLag = std::max (2, static_cast<int> (std::floor (60.0 * fps / std::max (maxBpmUsed, minBpmUsed + 1.0))));
    maxLag = std::max (minLag + 1, static_cast<int> (std::ceil (60.0 * fps / minBpmUsed)));
    acLength = std::min (ringSize / 2, 2 * maxLag + 2);
    maxCandidate = std::min (acLength - 2, maxLag);
    silenceFrames = std::max (1, static_cast<int> (std::lround (config.silenceSeconds * fps)));
    backlogFrames = std::max (1, static_cast<int> (std::ceil (config.tolerance * fps)));
    gapSamples = static_cast<std::int64_t> (config.tolerance * rate);
    phaseWindow = std::min (static_cast<int> (std::lround (4.0 * fps)), ringSize - 2);
    // Factor for one frame that lets a value fall to 1/e in four seconds, whatever the frame rate.
    peakDecay = std::exp (-1.0 / (4.0 * fps));

    // Lag 0 is set by hand because the loop divides by the lag.
    prior[0] = 0.0;
    for (int lag = 1; lag < ringSize; ++lag)
    {
        // Weights each lag by its distance in octaves from the preferred tempo, so half and double
        // tempo are penalised alike. At 93.75 fps, 120 BPM and a spread of 1, lag 47 is 119.7 BPM
        // and weighs almost 1, while lag 94 is about one octave lower and weighs about 0.6.
        const double octaves = std::log2 (60.0 * fps / lag / preferredBpm) / tempoSpread;
        prior[static_cast<std::size_t> (lag)] = std::exp (-0.5 * octaves * octaves);
    }
}

// Refills the rings in place without allocating, so it fits the noexcept path. It also empties the
// pending queue, but leaves the last taken and emitted beats and the drop and track counters
// alone.
void RhythmTracker::clearState() noexcept
{
    std::fill (fluxRing.begin(), fluxRing.end(), 0.0f);
    std::fill (buildRing.begin(), buildRing.end(), 0.0f);
    std::fill (lowRing.begin(), lowRing.end(), -60.0f);
    std::fill (levelRing.begin(), levelRing.end(), -60.0f);
    std::fill (positionRing.begin(), positionRing.end(), 0);

    count = 0;
    lastIndex = 0;
    lastPosition = 0;
    haveRecord = false;
    musicStart = 0;
    musicStartPos = beatLead;
    musicStarted = false;
    silent = true;
    everStarted = false;
    silentCount = 0;
    framesSinceStart = 0;
    framesSinceDrop = 0;
    framesSinceBuildOn = saturate;
    estimateCounter = 0;
    fluxMean = 0.0;
    fluxPeak = 0.0;
    beatFluxPeaks = 0;

    unlock();
    nextBeat = 0.0;
    // Far enough in the past that no real frame can lie close to it.
    lastBeat = -1e12;
    phaseCheckPending = false;
    checkBeat = 0.0;
    checkBeatIndex = 0;
    beatCounter = 0;
    beatsAtSilence = 0;

    downbeatSlot = 0;
    phraseOffset = 0;
    slotFill.fill (0);
    slotWrite.fill (0);
    downbeatCandidate = -1;
    downbeatRepeats = 0;

    summaries = 0;
    accLow = accHigh = accLevel = accCentroid = 0.0;
    accFrames = 0;
    beatFrameCounter = 0.0;
    buildScore = 0.0;
    buildSmoothed = 0.0;
    buildOn = false;
    droppedBefore = false;
    dropsScheduled = 0;

    pendingHead = 0;
    pendingSize = 0;
    pendingBeats = 0;
}

// Drops the tempo estimate only. Beats already queued stay, so a live drive can go on playing them
// after the lock is lost.
void RhythmTracker::unlock() noexcept
{
    locked = false;
    period = 0.0;
    confidence = 0.0;
    candidate = 0.0;
    candidateCount = 0;
    lossCount = 0;
    phaseErrors = 0;
}

//==============================================================================
bool RhythmTracker::queuePending (const PendingEvent& event) noexcept
{
    // A full queue refuses the new event and keeps the old ones; the caller learns of the loss
    // only from the return value.
    if (pendingSize >= pendingCapacity)
        return false;

    // insertion from the back keeps equal positions in arrival order
    int i = pendingSize;
    // Later events move back one slot until the place is found. With 100, 200, 300 queued, a new
    // 200 shifts 300 and lands behind the older 200. advance() relies on this order to stop at the
    // first event that is not yet due.
    while (i > 0)
    {
        const auto& before = pending[static_cast<std::size_t> ((pendingHead + i - 1) % pendingCapacity)];
        if (before.position <= event.position)
            break;
        pending[static_cast<std::size_t> ((pendingHead + i) % pendingCapacity)] = before;
        --i;
    }
    pending[static_cast<std::size_t> ((pendingHead + i) % pendingCapacity)] = event;
    ++pendingSize;
    // Beats are counted separately because advance() uses their number to decide whether a live
    // drive still has beats to play.
    if (event.kind == 0)
        ++pendingBeats;
    return true;
}

void RhythmTracker::emitAt (std::uint8_t kind, std::uint64_t index, double seconds, std::int64_t position,
                            float value) noexcept
{
    // Both counters only grow between configures, so their difference is the fill level and the
    // modulo gives the slot. When 64 events are unread, the newest one is dropped and the waiting
    // ones stay intact.
    if (eventsWritten - eventsRead >= static_cast<std::uint64_t> (eventCapacity))
    {
        // Relaxed order is enough for a plain tally that publishes no other data.
        lost.fetch_add (1, std::memory_order_relaxed);
        return;
    }
    auto& e = events[static_cast<std::size_t> (eventsWritten % eventCapacity)];
    e.kind = kind;
    e.index = index;
    e.time = seconds;
    e.position = position;
    e.value = value;
    ++eventsWritten;
}

void RhythmTracker::emit (std::uint8_t kind, std::uint64_t index, std::int64_t position, float value) noexcept
{
    // Derives the seconds from the sample position at the analysis rate; the grid path calls
    // emitAt() directly because it already has its times in seconds.
    emitAt (kind, index, double (position) / rate, position, value);
}

bool RhythmTracker::popEvent (RhythmEvent& out) noexcept
{
    if (eventsRead == eventsWritten)
        return false;
    out = events[static_cast<std::size_t> (eventsRead % eventCapacity)];
    ++eventsRead;
    return true;
}

//==============================================================================
const RhythmState& RhythmTracker::advance (const RhythmInput& input) noexcept
{
    if (! configured)
        return state;

    // The first call and a clock that runs backwards both give a step of zero, never a negative
    // one.
    const double dt = haveTime ? std::max (0.0, input.time - previousTime) : 0.0;
    const bool timeMoved = haveTime && input.time != previousTime;
    haveTime = true;
    previousTime = input.time;

    const bool live = input.liveRing != nullptr;
    // A switch between live and non-live changes which ring is read and what the play position
    // means, so the read state of the old source is given up.
    if (! liveKnown || live != liveMode)
    {
        lastEmitPos = INT64_MIN;
        lastRing = nullptr;
        fresh = true;
    }
    liveKnown = true;
    liveMode = live;

    const TimelineFrame* timeline =
        (input.timeline != nullptr && input.timeline->valid != 0) ? input.timeline : nullptr;

    bool havePlayed = false;
    std::int64_t newestPlayed = 0;
    RecordRing* source = input.playedRing;
    // In live use the played ring only tells where playback is, through its newest record. The
    // analysis itself comes from the live ring. The played ring is read at most maxIntake times
    // per call to bound the work.
    if (live)
    {
        if (input.playedRing != nullptr)
        {
            AnalysisRecord r;
            for (int i = 0; i < maxIntake && input.playedRing->tryRead (r); ++i)
            {
                havePlayed = true;
                newestPlayed = static_cast<std::int64_t> (r.position);
            }
        }
        source = input.liveRing;
    }

    const int taken = intake (source);

    bool havePlay = false;
    std::int64_t playPos = 0, latencySamples = 0;
    if (live)
    {
        if (timeline != nullptr)
        {
            havePlay = true;
            playPos = static_cast<std::int64_t> (timeline->position);
        }
        else if (havePlayed)
        {
            havePlay = true;
            playPos = newestPlayed;
        }
        // Latency is applied to the live drive alone on this path: 0.02 s at 48000 Hz sets now 960
        // samples back.
        latencySamples = std::llround (rate * input.latency);
    }
    else if (haveRecord)
    {
        havePlay = true;
        playPos = lastPosition;
        if (timeline != nullptr)
        {
            const auto tl = static_cast<std::int64_t> (timeline->position);
            // The timeline refines the position only while it agrees with the last record to
            // within the tolerance, for example 12000 samples for 0.25 s at 48000 Hz. Beyond that
            // the record position is kept.
            if (std::abs (tl - lastPosition) <= gapSamples)
                playPos = tl;
        }
    }
    const std::int64_t now = playPos - latencySamples;

    // A locked period is in frames and a taken one in samples, so the first is scaled by the hop:
    // 46.875 frames of 512 give 24000 samples.
    const double periodSamples = locked ? hop * period : (haveTakenBeat ? takenPeriod : 0.0);
    std::uint8_t newMode = 0;
    // The grid wins over detection, but only with a matching track key and at least one beat;
    // runGrid() and the phase code rely on that non-empty list. Without a lock, a live drive stays
    // in mode 1 while beats are queued or for two periods after the last emitted one, which
    // bridges short losses.
    if (trackGrid != nullptr && timeline != nullptr && timeline->trackKey == trackGrid->key
        && ! trackGrid->beats.empty())
        newMode = 3;
    else if (locked)
        newMode = 1;
    else if (live
             && (pendingBeats > 0
                 || (haveEmittedBeat && havePlay && double (now - emittedBeatPos) < 2.0 * periodSamples)))
        newMode = 1;

    if (newMode != mode)
    {
        // Stays set until a later beat is checked against the last emitted one, so the change may
        // be handled several frames afterwards.
        modeChanged = true;
        if (newMode != 3)
        {
            gridClock.reset();
            gridSought = false;
        }
    }
    mode = newMode;

    // Runs before the grid so that the track event precedes the events of the new track, and
    // forces a new seek because the old grid cursors no longer apply.
    if (timeline != nullptr && timeline->trackKey != lastTrackKey)
    {
        lastTrackKey = timeline->trackKey;
        ++trackCount;
        const double tlRate = timeline->sampleRate > 1000.0 ? timeline->sampleRate : rate;
        emitAt (RhythmEvent::track, trackCount, double (timeline->position) / tlRate,
                static_cast<std::int64_t> (timeline->position), 1.0f);
        gridSought = false;
    }

    if (mode == 3)
        runGrid (input, *timeline, dt, timeMoved);

    // A non-live call that swallowed more than the tolerance in records is catching up. Events due
    // in it are consumed without being emitted, so the reader gets no burst of old beats.
    const bool catchUp = ! live && taken > backlogFrames;

    if (havePlay)
    {
        // The head is the earliest event, so the loop can end at the first one that lies ahead of
        // now.
        while (pendingSize > 0 && pending[static_cast<std::size_t> (pendingHead)].position <= now)
        {
            const PendingEvent e = pending[static_cast<std::size_t> (pendingHead)];
            pendingHead = (pendingHead + 1) % pendingCapacity;
            --pendingSize;

            if (e.kind == 0)
            {
                --pendingBeats;
                // Recorded even when the beat is not emitted, so that phase and indices are right
                // as soon as this path drives the state.
                haveTakenBeat = true;
                takenPos = e.position;
                takenPeriod = std::max (1.0, double (e.period));
                takenBeat = e.index;
                takenBar = e.barIndex;
                takenPhrase = e.phraseIndex;
                takenBeatInBar = e.beatInBar;
                takenBarInPhrase = e.barInPhrase;

                if (mode != 1 || catchUp)
                    continue;

                // The first beat after a mode change is dropped if it comes less than half a
                // period after the last emitted one. With a period of 24000 and the last beat at
                // 480000, a beat at 490000 is skipped and one at 493000 is kept. If the time has
                // not moved, the check is left for a later call.
                const bool justChanged = modeChanged && timeMoved && haveEmittedBeat;
                if (timeMoved)
                    modeChanged = false;
                if (justChanged && double (e.position - emittedBeatPos) < 0.5 * takenPeriod)
                    continue;

                emit (RhythmEvent::beat, e.index, e.position, e.strength);
                if (e.isBar != 0)
                    emit (RhythmEvent::bar, e.barIndex, e.position, 1.0f);
                if (e.isPhrase != 0)
                    emit (RhythmEvent::phrase, e.phraseIndex, e.position, 1.0f);
                haveEmittedBeat = true;
                emittedBeatPos = e.position;
                emittedBeatTime = double (e.position) / rate;
            }
            else if (! catchUp && mode != 3)
            {
                if (e.kind == 1)
                {
                    // Drops are counted when they are emitted, so one consumed during catch-up or
                    // grid mode does not raise the number.
                    ++dropCount;
                    haveDrop = true;
                    dropPos = e.position;
                    emit (RhythmEvent::drop, dropCount, e.position, e.strength);
                }
                else
                {
                    emit (RhythmEvent::buildUp, e.index, e.position, e.strength);
                }
            }
        }
        lastEmitPos = playPos;
    }

    state.dropCount = dropCount;
    state.trackCount = trackCount;
    state.intensity = input.intensity;
    state.live = live ? 1 : 0;

    // runGrid() has already filled the remaining fields, and the code below would overwrite them
    // with detected values.
    if (mode == 3)
        return state;

    state.mode = mode;
    state.confidence = static_cast<float> (confidence);
    state.beatsPerBar = beatsPerBar;
    state.barsPerPhrase = barsPerPhrase;
    state.sectionIndex = 0;
    state.sectionKind = 0;

    if (live)
    {
        state.buildUp = 0.0f;
        if (havePlay)
        {
            // Live records can be ahead of what is heard, so the value is taken from the newest
            // stored frame at or before now. If no stored frame is that old, it stays 0.
            const auto kept = std::min<std::int64_t> (count, ringSize);
            for (std::int64_t f = count - 1; f >= count - kept; --f)
            {
                if (positionRing[static_cast<std::size_t> (ringIndex (f))] <= now)
                {
                    state.buildUp = buildRing[static_cast<std::size_t> (ringIndex (f))];
                    break;
                }
            }
        }
    }
    else
    {
        state.buildUp = static_cast<float> (buildSmoothed);
    }

    state.sinceDrop = haveDrop && havePlay ? static_cast<float> (double (now - dropPos) / rate) : 1000000.0f;
    state.toDrop = -1.0f;
    if (live && havePlay)
    {
        // The queue is sorted and due events are already gone, so the first drop found is the
        // nearest one ahead.
        for (int i = 0; i < pendingSize; ++i)
        {
            const auto& e = pending[static_cast<std::size_t> ((pendingHead + i) % pendingCapacity)];
            if (e.kind == 1)
            {
                state.toDrop = static_cast<float> (double (e.position - now) / rate);
                break;
            }
        }
    }

    // Only tempo and phases return to zero; the beat, bar and phrase indices keep their last
    // values when no beat drives them.
    state.bpm = 0.0f;
    state.beatPhase = state.barPhase = state.phrasePhase = 0.0f;
    if (mode == 1)
    {
        if (locked)
            state.bpm = static_cast<float> (60.0 * fps / period);
        else if (haveTakenBeat)
            state.bpm = static_cast<float> (60.0 * rate / takenPeriod);

        if (haveTakenBeat && havePlay)
        {
            // The clamp holds the phase just below 1 when the next beat is late. With now 18000
            // samples into a period of 24000 the phase is 0.75; on beat 2 of 4 the bar phase is
            // 2.75 / 4 = 0.6875, and in bar 3 of 8 the phrase phase is about 0.46.
            const double phase = std::clamp (double (now - takenPos) / takenPeriod, 0.0, 0.999999);
            state.beatPhase = static_cast<float> (phase);
            state.beatIndex = takenBeat;
            state.barIndex = takenBar;
            state.phraseIndex = takenPhrase;
            const double barPhase = (takenBeatInBar + phase) / beatsPerBar;
            state.barPhase = static_cast<float> (barPhase);
            state.phrasePhase = static_cast<float> ((takenBarInPhrase + barPhase) / barsPerPhrase);
        }
    }
    return state;
}

//==============================================================================
void RhythmTracker::seekGrid (const TrackGrid& grid, double t) noexcept
{
    const auto& beats = grid.beats;
    // Places every cursor for time t without emitting anything. A beat exactly at t counts as
    // still ahead, so runGrid() will emit it on the same call.
    gridNext = static_cast<std::size_t> (std::lower_bound (beats.begin(), beats.end(), t) - beats.begin());

    const bool flags = ! grid.downbeats.empty();
    gridBars = 0;
    gridBeatsSinceBar = 0;
    // Bars are recounted from the start because their length may vary with the downbeat flags.
    // Without flags and with 4 beats per bar, gridNext 6 passes downbeats 0 and 4, leaving 2 bars
    // and 1 beat since the last downbeat.
    for (std::size_t i = 0; i < gridNext; ++i)
    {
        const bool down =
            flags ? (i < grid.downbeats.size() && grid.downbeats[i] != 0) : (i % std::size_t (beatsPerBar) == 0);
        if (down)
        {
            ++gridBars;
            gridBeatsSinceBar = 0;
        }
        else
        {
            ++gridBeatsSinceBar;
        }
    }

    gridNextDrop =
        static_cast<std::size_t> (std::lower_bound (grid.drops.begin(), grid.drops.end(), t) - grid.drops.begin());
    gridNextBuild = 0;
    while (gridNextBuild < grid.buildUps.size() && grid.buildUps[gridNextBuild].first < t)
        ++gridNextBuild;
    // A section that has begun by t becomes the current one silently, so landing inside it raises
    // no section event. The highlight below is treated the same way.
    gridSection = -1;
    for (std::size_t i = 0; i < grid.sections.size() && grid.sections[i].start <= t; ++i)
        gridSection = static_cast<int> (i);
    gridHighlightPassed = grid.highlight > 0.0 && t >= grid.highlight;

    gridSought = true;
    soughtGrid = &grid;
}

void RhythmTracker::runGrid (const RhythmInput& input, const TimelineFrame& timeline, double dt, bool) noexcept
{
    const TrackGrid& grid = *trackGrid;
    const double tlRate = timeline.sampleRate > 1000.0 ? timeline.sampleRate : rate;
    const bool jumped = gridClock.step (double (timeline.position) / tlRate, input.newTimeline != 0, input.time, dt,
                                        1.0, timeline.playing != 0, input.offline != 0, config.tolerance);
    const double t = gridClock.clock - input.latency;

    // Seeking on a jump, a new grid or a step back in time keeps the loops below from firing
    // everything in between, and lets passages that are played again fire again.
    if (jumped || ! gridSought || soughtGrid != &grid || t < lastGridT)
        seekGrid (grid, t);
    lastGridT = t;

    const auto& beats = grid.beats;
    const bool flags = ! grid.downbeats.empty();
    const int bpp = grid.barsPerPhrase > 1 ? grid.barsPerPhrase : barsPerPhrase;

    auto isDown = [&] (std::size_t i) {
        return flags ? (i < grid.downbeats.size() && grid.downbeats[i] != 0) : (i % std::size_t (beatsPerBar) == 0);
    };
    // Gives the interval that ends at beat next, reusing the first or last interval outside the
    // list, and half a second when there are fewer than two beats.
    auto gapAround = [&] (std::size_t next) {
        if (beats.size() < 2)
            return 0.5;
        if (next == 0)
            return beats[1] - beats[0];
        if (next >= beats.size())
            return beats.back() - beats[beats.size() - 2];
        return beats[next] - beats[next - 1];
    };

    // At most 16 beats leave per call; the cursor remembers the rest for the next call.
    for (int emitted = 0; emitted < 16 && gridNext < beats.size() && beats[gridNext] <= t; ++emitted)
    {
        const std::size_t i = gridNext++;
        const double bt = beats[i];
        const bool down = isDown (i);
        // Read before the increment, so the first downbeat is bar 0 and also opens phrase 0.
        const std::uint64_t barNumber = gridBars;
        if (down)
        {
            ++gridBars;
            gridBeatsSinceBar = 0;
        }
        else
        {
            ++gridBeatsSinceBar;
        }

        // Compares in seconds, since the last beat may have come from the detected path. The
        // counters above have already moved on, so a skipped beat still counts towards its bar,
        // though its bar and phrase events are left out with it.
        const bool skip = modeChanged && haveEmittedBeat && bt - emittedBeatTime < 0.5 * gapAround (i + 1);
        modeChanged = false;
        if (skip)
            continue;

        const auto position = static_cast<std::int64_t> (std::llround (bt * rate));
        emitAt (RhythmEvent::beat, i, bt, position, 1.0f);
        if (down)
        {
            emitAt (RhythmEvent::bar, barNumber, bt, position, 1.0f);
            if (barNumber % static_cast<std::uint64_t> (bpp) == 0)
                emitAt (RhythmEvent::phrase, barNumber / static_cast<std::uint64_t> (bpp), bt, position, 1.0f);
        }
        haveEmittedBeat = true;
        emittedBeatTime = bt;
        emittedBeatPos = position;
    }

    for (int n = 0; n < 8 && gridNextBuild < grid.buildUps.size() && grid.buildUps[gridNextBuild].first <= t; ++n)
    {
        const double s = grid.buildUps[gridNextBuild].first;
        emitAt (RhythmEvent::buildUp, gridNextBuild, s, std::llround (s * rate), 1.0f);
        ++gridNextBuild;
    }
    for (int n = 0; n < 8 && gridNextDrop < grid.drops.size() && grid.drops[gridNextDrop] <= t; ++n)
    {
        const double s = grid.drops[gridNextDrop];
        ++dropCount;
        emitAt (RhythmEvent::drop, dropCount, s, std::llround (s * rate), 1.0f);
        ++gridNextDrop;
    }

    // If several sections began since the last call, only the latest is announced.
    int section = gridSection;
    while (static_cast<std::size_t> (section + 1) < grid.sections.size()
           && grid.sections[static_cast<std::size_t> (section + 1)].start <= t)
        ++section;
    if (section != gridSection)
    {
        gridSection = section;
        const auto& s = grid.sections[static_cast<std::size_t> (section)];
        // The value travels as raw bits in the float field, so a reader has to cast the bits back
        // rather than convert the number.
        emitAt (RhythmEvent::section, static_cast<std::uint64_t> (section), s.start, std::llround (s.start * rate),
                std::bit_cast<float> (s.value));
    }

    if (grid.highlight > 0.0 && ! gridHighlightPassed && t >= grid.highlight)
    {
        gridHighlightPassed = true;
        emitAt (RhythmEvent::highlight, trackCount, grid.highlight, std::llround (grid.highlight * rate), 1.0f);
    }

    state.mode = 3;
    state.confidence = std::clamp (grid.confidence, 0.0f, 1.0f);
    state.barsPerPhrase = bpp;
    // The interval around the current time sets both tempo and phase, so the BPM follows each gap:
    // 0.5 s gives 120. Tiny or negative gaps give 0 for both instead of a division by nearly zero.
    const double e = gapAround (gridNext);
    state.bpm = e > 1e-6 ? static_cast<float> (60.0 / e) : 0.0f;
    const double phase = gridNext > 0 && e > 1e-6 ? std::clamp ((t - beats[gridNext - 1]) / e, 0.0, 0.999999) : 0.0;
    state.beatPhase = static_cast<float> (phase);
    state.beatIndex = gridNext > 0 ? gridNext - 1 : 0;

    int bpb = beatsPerBar;
    if (flags)
    {
        // distance from the last downbeat to the next one
        std::int64_t lastDown = -1, nextDown = -1;
        // Measures the current bar from its own downbeats. With downbeats at 8 and 11 and gridNext
        // 10, the bar has 3 beats. If either one is not found within the search range, the
        // configured length stays.
        for (std::int64_t i = std::int64_t (gridNext) - 1; i >= 0 && i >= std::int64_t (gridNext) - 17; --i)
            if (isDown (std::size_t (i)))
            {
                lastDown = i;
                break;
            }
        for (auto i = std::int64_t (gridNext); i < std::int64_t (beats.size()) && i <= std::int64_t (gridNext) + 16;
             ++i)
            if (isDown (std::size_t (i)) && i > lastDown)
            {
                nextDown = i;
                break;
            }
        if (lastDown >= 0 && nextDown > lastDown)
            bpb = static_cast<int> (std::clamp<std::int64_t> (nextDown - lastDown, 1, 16));
    }
    state.beatsPerBar = bpb;
    // gridBars counts bars already begun, so the current one is one less; before the first
    // downbeat it is reported as 0.
    const std::uint64_t barIndex = gridBars > 0 ? gridBars - 1 : 0;
    state.barIndex = barIndex;
    const double barPhase = std::clamp ((double (gridBeatsSinceBar) + phase) / bpb, 0.0, 0.999999);
    state.barPhase = static_cast<float> (barPhase);
    state.phraseIndex = barIndex / static_cast<std::uint64_t> (bpp);
    state.phrasePhase = static_cast<float> ((double (barIndex % static_cast<std::uint64_t> (bpp)) + barPhase) / bpp);

    state.buildUp = 0.0f;
    if (gridNextBuild > 0)
    {
        // The last build-up begun rises linearly from 0 to 1 over its span: from 10 s to 18 s, t =
        // 14 gives 0.5. It returns to 0 at the end, and an empty span never divides by zero.
        const auto& b = grid.buildUps[gridNextBuild - 1];
        if (t < b.second && b.second > b.first)
            state.buildUp = static_cast<float> (std::clamp ((t - b.first) / (b.second - b.first), 0.0, 1.0));
    }
    state.toDrop = gridNextDrop < grid.drops.size() ? static_cast<float> (grid.drops[gridNextDrop] - t) : -1.0f;
    state.sinceDrop = gridNextDrop > 0 ? static_cast<float> (t - grid.drops[gridNextDrop - 1]) : 1000000.0f;
    // Index 0 is also reported before the first section starts, so it does not by itself prove
    // that a section is running.
    state.sectionIndex = gridSection >= 0 ? gridSection : 0;
    state.sectionKind = gridSection >= 0 ? grid.sections[static_cast<std::size_t> (gridSection)].kind : 0;
}

} // namespace vek::visual::v1
