#pragma once

#include "PlayClock.h"
#include "RhythmConfig.h"
#include "RhythmInput.h"
#include "TrackGrid.h"
#include "Visual/Contract/RhythmEvent.h"
#include "Visual/Contract/RhythmState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace vek::visual::v1
{

/** Follows tempo, beats, bars, phrases, build-ups and drops from the analysis records of one feature channel,
    or a precomputed TrackGrid, and turns them into RhythmEvents.

    Thread contract: everything runs on the owning engine object's render thread. create() and configure()
    allocate; advance() and popEvent() allocate nothing and never lock. No errors are reported: gaps and ring
    overruns clear the tracker, a full pending queue or event ring loses events.
*/
class alignas (64) RhythmTracker
{
public:
    struct PendingEvent
    {
        std::uint8_t kind = 0; // 0 beat, 1 drop, 2 build-up
        std::uint8_t isBar = 0;
        std::uint8_t isPhrase = 0;
        std::int64_t position = 0;
        float period = 0.0f; // samples
        float strength = 0.0f;
        std::uint64_t index = 0;
        std::uint64_t barIndex = 0;
        std::uint64_t phraseIndex = 0;
        std::int32_t beatInBar = 0;
        std::int32_t barInPhrase = 0;
    };

    static constexpr int pendingCapacity = 256;
    static constexpr int eventCapacity = 64;

    /** A tracker with the default config at 48 kHz, hop 512; null when memory is short. Unusable until configured. */
    static std::unique_ptr<RhythmTracker> create();
    static void destroy (std::unique_ptr<RhythmTracker>& tracker) { tracker.reset(); }

    /** Sizes every ring and clears all state except the drop and track counters. */
    void configure (double sampleRate, int hop, const RhythmConfig& config);

    /** One picture frame: reads records, emits due events and returns the state (unchanged when never configured). */
    const RhythmState& advance (const RhythmInput& input) noexcept;

    /** Takes the oldest unread event; false when none is waiting. */
    bool popEvent (RhythmEvent& out) noexcept;

    /** The grid to follow while its key matches the timeline; must stay alive while set. */
    void setTrackGrid (const TrackGrid* grid) noexcept { trackGrid = grid; }

    const RhythmState& getState() const noexcept { return state; }
    bool isLocked() const noexcept { return locked; }
    double getPeriodFrames() const noexcept { return period; }
    double getFramesPerSecond() const noexcept { return fps; }
    std::uint32_t lostEvents() const noexcept { return lost.load (std::memory_order_relaxed); }
    int pendingCount() const noexcept { return pendingSize; }

    /** Queues a pending event by position; false when the queue is full and it was lost. */
    bool queuePending (const PendingEvent& event) noexcept;

    RhythmTracker() = default;
    RhythmTracker (const RhythmTracker&) = delete;
    RhythmTracker& operator= (const RhythmTracker&) = delete;

private:
    void computeDerived (double rate, int hop);
    void clearState() noexcept;
    int intake (RecordRing* ring) noexcept;
    void processRecord (const AnalysisRecord& record) noexcept;
    void runTempoEstimate() noexcept;
    double acAt (const float* x, int n, int lag, double e0) const noexcept;
    double phaseEstimate (double p) const noexcept;
    double seatNextBeat (double phase) const noexcept;
    double reseatLater (double phase, double p) const noexcept;
    void unlock() noexcept;
    void scheduleBeat (double b) noexcept;
    void correctBeat() noexcept;
    float fluxAtFrame (double frame) const noexcept;
    double beatLength() const noexcept;
    void updateSummaries (const AnalysisRecord& record) noexcept;
    void computeBuildUpScore() noexcept;
    void updateBuildUp() noexcept;
    void detectDrop() noexcept;
    void emit (std::uint8_t kind, std::uint64_t index, std::int64_t position, float value) noexcept;
    void emitAt (std::uint8_t kind, std::uint64_t index, double seconds, std::int64_t position, float value) noexcept;
    void runGrid (const RhythmInput& input, const TimelineFrame& timeline, double dt, bool timeMoved) noexcept;
    void seekGrid (const TrackGrid& grid, double t) noexcept;

    int ringIndex (std::int64_t frame) const noexcept
    {
        return static_cast<int> (((frame % ringSize) + ringSize) % ringSize);
    }

    // Settings
    bool configured = false;
    RhythmConfig config;
    double minBpmUsed = 60.0, maxBpmUsed = 200.0, preferredBpm = 120.0, tempoSpread = 1.0;
    double highRise = 0.75, bassDip = 6.0;
    int beatsPerBar = 4, barsPerPhrase = 8;
    double rate = 48000.0;
    int hop = 512;
    double fps = 93.75;
    int ringSize = 1024;
    int tempoWindow = 750, estimateEvery = 47, minHistory = 188;
    int minLag = 28, maxLag = 94, acLength = 190, maxCandidate = 94;
    int silenceFrames = 188, backlogFrames = 24, phaseWindow = 375;
    std::int64_t gapSamples = 12000;
    double peakDecay = 1.0;

    // Rings and work arrays (sized by configure)
    std::vector<float> fluxRing, lowRing, levelRing, buildRing;
    std::vector<std::int64_t> positionRing;
    std::vector<double> prior;
    std::vector<float> work;
    std::vector<double> acWork, phaseWork;
    std::array<float, 128> medianWork {};

    // Intake
    RecordRing* lastRing = nullptr;
    bool fresh = true;
    std::uint32_t lastDropCounter = 0;

    // Frames
    std::int64_t count = 0;
    std::uint64_t lastIndex = 0;
    std::int64_t lastPosition = 0;
    bool haveRecord = false;
    std::int64_t musicStart = 0;
    double musicStartPos = 1.3;
    bool musicStarted = false, silent = true, everStarted = false;
    std::int64_t silentCount = 0;
    std::int64_t framesSinceStart = 0, framesSinceDrop = 0, framesSinceBuildOn = 1 << 30;
    int estimateCounter = 0;

    // Flux statistics
    double fluxMean = 0.0, fluxPeak = 0.0;

    // Tempo
    bool locked = false;
    double period = 0.0, confidence = 0.0, candidate = 0.0;
    int candidateCount = 0, lossCount = 0, phaseErrors = 0;

    // Beat grid
    double nextBeat = 0.0, lastBeat = -1e12;
    bool phaseCheckPending = false;
    double checkBeat = 0.0;
    std::uint64_t checkBeatIndex = 0;
    std::uint64_t beatCounter = 0, beatsAtSilence = 0;

    // Bars
    int downbeatSlot = 0, phraseOffset = 0;
    std::array<std::array<float, 8>, 16> slotPeaks {};
    std::array<int, 16> slotFill {}, slotWrite {};
    int downbeatCandidate = -1, downbeatRepeats = 0;

    // Per-beat summaries and build-up
    std::array<float, 128> sumLow {}, sumHigh {}, sumLevel {}, sumCentroid {}, sumPeaks {};
    int summaries = 0;
    double accLow = 0.0, accHigh = 0.0, accLevel = 0.0, accCentroid = 0.0;
    int accFrames = 0;
    int beatFluxPeaks = 0;
    double beatFrameCounter = 0.0;
    double buildScore = 0.0, buildSmoothed = 0.0;
    bool buildOn = false;
    bool droppedBefore = false;
    std::uint64_t dropsScheduled = 0;

    // Pending queue
    std::array<PendingEvent, pendingCapacity> pending {};
    int pendingHead = 0, pendingSize = 0, pendingBeats = 0;

    // Drive
    RhythmState state;
    const TrackGrid* trackGrid = nullptr;
    bool haveTime = false;
    double previousTime = 0.0;
    bool liveMode = false;
    bool liveKnown = false;
    std::int64_t lastEmitPos = INT64_MIN;
    std::uint8_t mode = 0;
    bool modeChanged = false;
    std::uint64_t lastTrackKey = 0;

    bool haveTakenBeat = false;
    std::int64_t takenPos = 0;
    double takenPeriod = 1.0;
    std::uint64_t takenBeat = 0, takenBar = 0, takenPhrase = 0;
    int takenBeatInBar = 0, takenBarInPhrase = 0;
    bool haveEmittedBeat = false;
    double emittedBeatTime = 0.0; // seconds
    std::int64_t emittedBeatPos = 0;
    bool haveDrop = false;
    std::int64_t dropPos = 0;
    std::uint32_t dropCount = 0, trackCount = 0;

    // Grid drive
    PlayClock gridClock;
    bool gridSought = false;
    const TrackGrid* soughtGrid = nullptr;
    double lastGridT = 0.0;
    std::size_t gridNext = 0, gridNextDrop = 0, gridNextBuild = 0;
    std::uint64_t gridBars = 0, gridBeatsSinceBar = 0;
    int gridSection = -1;
    bool gridHighlightPassed = false;

    // Event ring
    std::array<RhythmEvent, eventCapacity> events {};
    std::uint64_t eventsWritten = 0, eventsRead = 0;
    std::atomic<std::uint32_t> lost { 0 };
};

} // namespace vek::visual::v1
