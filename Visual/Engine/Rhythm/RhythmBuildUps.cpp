/*
 * Condenses analysis records into one summary per beat, rates how much the recent beats resemble a
 * build-up, and detects drops. updateSummaries closes a beat and has it scored, and updateBuildUp
 * lets buildSmoothed follow that score at a limited speed. detectDrop works on the per-frame rings
 * and on framesSinceBuildOn; processRecord calls it before the other two, so it sees the build-up
 * state left by the previous record.
 */
#include "RhythmTracker.h"
#include "RhythmTrackerMath.h"

#include <algorithm>
#include <cmath>

// Running summaries, build-ups and drops.
namespace vek::visual::v1
{

using namespace rhythm;

double RhythmTracker::beatLength() const noexcept
{
    // Without a lock a beat is taken as half a second of frames, which is 120 BPM.
    return locked ? period : 0.5 * fps;
}

void RhythmTracker::updateSummaries (const AnalysisRecord& record) noexcept
{
    accLow += record.lowDb;
    accHigh += record.highDb;
    accLevel += record.levelDb;
    accCentroid += record.centroid;
    ++accFrames;
    beatFrameCounter += 1.0;

    const double x = beatLength();
    if (beatFrameCounter < x)
        return;

    // Carrying the remainder keeps fractional beat lengths from drifting: at 43.1 frames the
    // summaries close after 44, 87 and 130 frames.
    beatFrameCounter -= x;
    const auto i = static_cast<std::size_t> (summaries & 127);
    sumLow[i] = static_cast<float> (accLow / accFrames);
    sumHigh[i] = static_cast<float> (accHigh / accFrames);
    sumLevel[i] = static_cast<float> (accLevel / accFrames);
    sumCentroid[i] = static_cast<float> (accCentroid / accFrames);
    sumPeaks[i] = static_cast<float> (beatFluxPeaks);
    ++summaries;
    accLow = accHigh = accLevel = accCentroid = 0.0;
    accFrames = 0;
    beatFluxPeaks = 0;
    computeBuildUpScore();
}

void RhythmTracker::computeBuildUpScore() noexcept
{
    const int a = beatsPerBar;
    const int n = std::min (summaries, 128);
    buildScore = 0.0;
    if (n < 2 * a)
        return;

    const int c = std::min (4 * a, n);
    const int recent = std::min (a, c);
    if (meanOf (sumLevel, summaries - recent, recent) < config.silenceDb)
        return;

    // The slope per summary times beatsPerBar is a rise per bar: 0.1 dB a beat in 4/4 makes 0.4
    // dB, about 0.53 of a highRise of 0.75.
    const double rise = std::clamp (slope (sumHigh, summaries, c) * a / highRise, 0.0, 1.0);
    double bright = std::clamp (slope (sumCentroid, summaries, c) * a / 0.05, 0.0, 1.0);

    const int h = std::max (1, std::min (2 * a, c / 2));
    const int m = std::min (16 * a, n);
    if (m >= 4 * a)
    {
        for (int i = 0; i < m; ++i)
            medianWork[static_cast<std::size_t> (i)] = sumLow[static_cast<std::size_t> ((summaries - m + i) & 127)];
        auto mid = medianWork.begin() + m / 2;
        std::nth_element (medianWork.begin(), mid, medianWork.begin() + m);
        double median = *mid;
        // nth_element leaves no value above mid in front of it, so for an even m the maximum there
        // is the other middle value.
        if (m % 2 == 0)
            median = 0.5 * (median + *std::max_element (medianWork.begin(), mid));
        const double dip = std::clamp ((median - meanOf (sumLow, summaries - h, h)) / bassDip, 0.0, 1.0);
        bright = std::max (bright, dip);
    }

    double density = 0.0;
    if (c >= 2 * h)
    {
        // Compares flux peaks per beat in the newest h beats with the h before: going from 2 to 3
        // gives (1.5 - 1) * 2 = 1, the full sign. Below 0.25 the ratio would rest on almost
        // nothing.
        const double before = meanOf (sumPeaks, summaries - 2 * h, h);
        if (before >= 0.25)
            density = std::clamp ((meanOf (sumPeaks, summaries - h, h) / before - 1.0) * 2.0, 0.0, 1.0);
    }

    buildScore = std::clamp (0.3 * bright + 0.4 * rise + 0.3 * density, 0.0, 1.0);
}

void RhythmTracker::updateBuildUp() noexcept
{
    if (silent)
    {
        buildScore = 0.0;
        buildSmoothed = std::max (0.0, buildSmoothed - 1.0 / fps);
    }
    else
    {
        // Each frame moves the value at most 1/u up or 0.5/u down, so a full rise takes at least a
        // bar and a full fall two.
        const double u = beatsPerBar * beatLength();
        if (buildScore > buildSmoothed)
            buildSmoothed = std::min (buildScore, buildSmoothed + 1.0 / u);
        else
            buildSmoothed = std::max (buildScore, buildSmoothed - 0.5 / u);
    }

    // Switching on at 0.5 and off below 0.45 gives a single event for a build-up that hovers
    // around the threshold.
    if (buildSmoothed >= 0.5 && ! buildOn)
    {
        buildOn = true;
        PendingEvent e;
        e.kind = 2;
        e.position = lastPosition;
        e.strength = static_cast<float> (buildSmoothed);
        e.index = static_cast<std::uint64_t> (summaries);
        queuePending (e);
    }
    else if (buildSmoothed < 0.45)
    {
        buildOn = false;
    }

    framesSinceBuildOn = buildSmoothed >= 0.5 ? 0 : std::min (framesSinceBuildOn + 1, saturate);
}

void RhythmTracker::detectDrop() noexcept
{
    const double x = beatLength();
    const int W = std::max (4, static_cast<int> (std::lround (x)));
    const double spacing = double (config.dropSpacingBars) * beatsPerBar * x;

    if (x > double (framesSinceStart))
        return;
    if (droppedBefore && double (framesSinceDrop) < spacing)
        return;

    // Within four bars of a build-up only the spacing from an earlier drop counts; without one,
    // the spacing must also have passed since the music started.
    const bool recentBuild = double (framesSinceBuildOn) <= 4.0 * beatsPerBar * x;
    const double sinceRef = double (droppedBefore ? framesSinceDrop : framesSinceStart);
    if (! recentBuild && sinceRef < spacing)
        return;

    const std::int64_t newest = count - 1;
    auto low = [&] (std::int64_t f) { return double (lowRing[static_cast<std::size_t> (ringIndex (f))]); };
    auto level = [&] (std::int64_t f) { return double (levelRing[static_cast<std::size_t> (ringIndex (f))]); };

    double now = 0.0, nowLevel = 0.0;
    for (int i = 0; i < W; ++i)
    {
        now += low (newest - i);
        nowLevel += level (newest - i);
    }
    now /= W;
    nowLevel /= W;
    if (now < config.dropBassJump - 60.0)
        return;

    const int T = std::clamp ((ringSize - W - 2) / W, 1, 2 * beatsPerBar) * W;
    const std::int64_t firstBefore = newest - W - T + 1; // oldest frame of the T before the last W
    double before = 0.0, beforeLevel = 0.0;
    for (int i = 0; i < T; ++i)
    {
        before += low (firstBefore + i);
        beforeLevel += level (firstBefore + i);
    }
    before /= T;
    beforeLevel /= T;

    if (now < before + config.dropBassJump || nowLevel < beforeLevel + config.dropLevelJump)
        return;

    // A sliding sum finds the W frames with the most bass in the earlier span. The new bass must
    // top them by half the jump, or bass returning after a short gap would pass as a drop.
    double window = 0.0;
    for (int i = 0; i < W; ++i)
        window += low (firstBefore + i);
    double highestWindow = window / W;
    for (int i = W; i < T; ++i)
    {
        window += low (firstBefore + i) - low (firstBefore + i - W);
        highestWindow = std::max (highestWindow, window / W);
    }
    if (now < 0.5 * config.dropBassJump + highestWindow)
        return;

    double drop = double (newest) + beatLead;
    for (int i = W - 1; i >= 0; --i)
    {
        if (low (newest - i) >= before + config.dropBassJump)
        {
            drop = double (newest - i) + beatLead;
            break;
        }
    }

    if (locked && period > 1.0)
    {
        // j counts beats from nextBeat. With beatCounter 37, j = -1 and beatsAtSilence 0 in 4/4,
        // number is 36: slot 0, bar 9 and, for 8-bar phrases, phraseOffset 1, so scheduleBeat sees
        // bar 9 - 1 = 8 as a phrase start.
        const double j = std::round ((drop - nextBeat) / period);
        const double beat = nextBeat + j * period;
        if (std::abs (beat - drop) <= period / 4.0)
        {
            drop = beat;
            // this beat starts a bar and a phrase from now on
            const auto number = static_cast<std::int64_t> (beatCounter) + static_cast<std::int64_t> (j)
                - static_cast<std::int64_t> (beatsAtSilence);
            downbeatSlot = static_cast<int> (floorMod (number, beatsPerBar));
            const auto bar = floorDiv (number - downbeatSlot, beatsPerBar);
            phraseOffset = static_cast<int> (floorMod (bar, barsPerPhrase));
            downbeatCandidate = -1;
            downbeatRepeats = 0;
        }
    }

    PendingEvent e;
    e.kind = 1;
    e.position = lastPosition + std::llround (hop * (drop - beatLead - double (count - 1)));
    e.index = ++dropsScheduled;
    e.strength = static_cast<float> (std::clamp ((now - before) / 24.0, 0.0, 1.0));
    e.period = static_cast<float> (hop * x);
    queuePending (e);
    droppedBefore = true;
    framesSinceDrop = 0;
}

} // namespace vek::visual::v1
