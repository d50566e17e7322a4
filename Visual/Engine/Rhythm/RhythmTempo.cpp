/*
 * Reads analysis records from a ring, estimates the tempo by autocorrelating their flux and lays
 * beats on a grid given by period and nextBeat, both in frames. intake passes each record to
 * processRecord, which fills the per-frame rings first because the later steps read them, then
 * tracks silence, renews the estimate, corrects and schedules beats and looks for a drop. Three
 * agreeing estimates gain the lock, and two weak or failed ones in a row lose it. Frame numbers
 * are running counts that ringIndex maps to ring slots.
 */
#include "RhythmTracker.h"
#include "RhythmTrackerMath.h"

#include <algorithm>
#include <cmath>

// Record intake, tempo estimate and beat placement.
namespace vek::visual::v1
{

using namespace rhythm;

int RhythmTracker::intake (RecordRing* ring) noexcept
{
    if (ring != lastRing)
    {
        lastRing = ring;
        fresh = true;
        clearState();
    }

    if (ring == nullptr)
        return 0;

    if (fresh)
    {
        fresh = false;
        lastDropCounter = ring->droppedCount();

        // Outside live mode a long backlog at the first read is skipped, and tracking begins with
        // the records of a later call.
        if (! liveMode && ring->available() > static_cast<std::uint32_t> (backlogFrames))
        {
            ring->skipBacklog();
            return 0;
        }
    }
    else if (ring->droppedCount() != lastDropCounter)
    {
        // A changed counter means records were lost, so frame counts no longer match the audio
        // positions; the rest of the backlog is skipped and tracking starts over.
        lastDropCounter = ring->droppedCount();
        ring->skipBacklog();
        clearState();
        return 0;
    }

    int taken = 0;
    AnalysisRecord record;

    // maxIntake bounds the work of one call; what is left in the ring waits for the next.
    while (taken < maxIntake && ring->tryRead (record))
    {
        ++taken;

        if (record.hop > 0 && (record.hop != hop || std::abs (double (record.sampleRate) - rate) > 0.5))
        {
            computeDerived (record.sampleRate > 1000.0f ? double (record.sampleRate) : rate, record.hop);
            clearState();
        }
        else if (haveRecord)
        {
            const auto pos = static_cast<std::int64_t> (record.position);
            // Records must follow on by index and lie one hop apart within gapSamples. After a
            // seek or gap, beats extrapolated from the old grid would land in the wrong place.
            if (record.index != lastIndex + 1 || std::abs (pos - lastPosition - hop) > gapSamples)
                clearState();
        }

        processRecord (record);
    }

    return taken;
}

void RhythmTracker::processRecord (const AnalysisRecord& record) noexcept
{
    const std::int64_t k = count;
    const int slot = ringIndex (k);
    // A NaN would stay in the running fluxMean for good, so a flux that is not finite counts as 0.
    const float flux = std::isfinite (record.flux) ? record.flux : 0.0f;

    fluxRing[static_cast<std::size_t> (slot)] = flux;
    lowRing[static_cast<std::size_t> (slot)] = record.lowDb;
    levelRing[static_cast<std::size_t> (slot)] = record.levelDb;
    positionRing[static_cast<std::size_t> (slot)] = static_cast<std::int64_t> (record.position);
    lastIndex = record.index;
    lastPosition = static_cast<std::int64_t> (record.position);
    haveRecord = true;
    ++count;

    fluxPeak = std::max (peakDecay * fluxPeak, double (flux));
    // A peak is recognised one frame late, since it takes the next value to show that the flux has
    // stopped rising. With fluxMean 0.1 it must exceed 0.17.
    if (k > 1)
    {
        const float previous = fluxRing[static_cast<std::size_t> (ringIndex (k - 1))];
        const float before = fluxRing[static_cast<std::size_t> (ringIndex (k - 2))];
        if (previous > before && previous >= flux && previous > 1.5 * fluxMean + 0.02)
            ++beatFluxPeaks;
    }
    fluxMean += (flux - fluxMean) / fps;

    // Silence needs silenceFrames quiet records in a row, while a single louder one resets the
    // count. Shorter pauses therefore keep the lock and the beat grid.
    if (record.levelDb < config.silenceDb)
    {
        silentCount = std::min (silentCount + 1, saturate);
        if (! silent && silentCount >= silenceFrames)
        {
            silent = true;
            musicStarted = false;
            // beatCounter runs on through silence; subtracting this mark later makes the places
            // within bar and phrase start again from zero.
            beatsAtSilence = beatCounter;
            unlock();
            slotFill.fill (0);
            slotWrite.fill (0);
            downbeatSlot = 0;
            downbeatCandidate = -1;
            downbeatRepeats = 0;
            phraseOffset = 0;
        }
    }
    else
    {
        silentCount = 0;
        if (! musicStarted)
        {
            // The estimates use no flux from before this frame, so the silence ahead of the music
            // does not dilute them.
            musicStart = k;
            musicStartPos = double (k) + beatLead;
            estimateCounter = 0;
            musicStarted = true;
            silent = false;
            everStarted = true;
        }
    }

    if (everStarted)
    {
        framesSinceStart = std::min (framesSinceStart + 1, saturate);
        framesSinceDrop = std::min (framesSinceDrop + 1, saturate);
    }

    if (! silent && ++estimateCounter >= estimateEvery)
    {
        estimateCounter = 0;
        runTempoEstimate();
    }

    if (locked)
    {
        // Waits until the frame after the search window has arrived: for a beat at 100 and a
        // period of 40 the window ends at 110 and the check runs at 111. It comes before
        // scheduling so that its nudge reaches the next beat.
        if (phaseCheckPending && double (k) >= std::floor (checkBeat + period / 4.0) + 1.0)
            correctBeat();

        double b = nextBeat;
        // Schedules every beat due by the next frame. A new lock in live mode can seat nextBeat
        // well in the past, so several beats may be caught up here, with the guard as the limit.
        for (int guard = 0; guard < 512 && double (k + 1) >= b - beatLead; ++guard)
        {
            scheduleBeat (b);
            b += period;
            nextBeat = b;
        }
    }

    if (! silent)
        detectDrop();

    updateSummaries (record);
    updateBuildUp();
    buildRing[static_cast<std::size_t> (slot)] = static_cast<float> (buildSmoothed);
}

//==============================================================================
double RhythmTracker::acAt (const float* x, int n, int lag, double e0) const noexcept
{
    if (lag < 0 || lag >= n)
        return 0.0;
    double s = 0.0;
    for (int i = 0; i + lag < n; ++i)
        s += double (x[i]) * x[i + lag];
    // Dividing by the energy at lag 0 makes that lag 1. The sum is not scaled by its length, so
    // long lags with fewer products come out lower.
    return s / e0;
}

void RhythmTracker::runTempoEstimate() noexcept
{
    const int n = static_cast<int> (std::min<std::int64_t> (count - musicStart, tempoWindow));
    if (n < minHistory)
        return;

    float* x = work.data();
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[i] = fluxRing[static_cast<std::size_t> (ringIndex (count - n + i))];
        mean += x[i];
    }
    mean /= n;
    // Without removing the mean, the constant part of the flux would correlate at every lag and
    // hide the peaks.
    double e0 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[i] = static_cast<float> (x[i] - mean);
        e0 += double (x[i]) * x[i];
    }

    const int start = minLag > 2 ? minLag - 1 : 1;
    // Leaves at least 8 products in the sum for the longest lag.
    const int last = std::min (n - 8, acLength);
    bool haveEstimate = false;
    double R = 0.0, h = 0.0, meanAc = 0.0;
    auto& ac = acWork;

    if (e0 > 1e-9 && last >= minLag + 2)
    {
        for (int L = start; L <= last; ++L)
            ac[static_cast<std::size_t> (L)] = acAt (x, n, L, e0);

        auto A = [&] (int L) { return ac[static_cast<std::size_t> (L)]; };
        auto P = [&] (int L) { return prior[static_cast<std::size_t> (L)]; };

        int winner = -1;
        double best = 0.0;
        int candidates = 0;
        for (int L = minLag; L <= std::min (last - 1, maxCandidate); ++L)
        {
            // A lag also earns credit from its double, which a real beat repeats at. The
            // neighbours of the double are included because periods are fractional: 40.4 doubles
            // to 80.8, nearest to 81 and not 80.
            double score = P (L) * A (L);
            if (2 * L + 1 <= last)
                score += 0.5 * P (2 * L) * A (2 * L) + 0.25 * P (2 * L - 1) * A (2 * L - 1)
                    + 0.25 * P (2 * L + 1) * A (2 * L + 1);
            if (winner < 0 || score > best)
            {
                winner = L;
                best = score;
            }
            meanAc += A (L);
            ++candidates;
        }
        if (candidates > 0)
            meanAc /= candidates;

        if (winner >= 0 && A (winner) > 0.0)
        {
            // The prior can pull the winner off the true peak, so up to three steps climb the
            // unweighted autocorrelation.
            int M = winner;
            for (int step = 0; step < 3; ++step)
            {
                if (M + 1 < last && A (M + 1) > A (M))
                    ++M;
                else if (M - 1 > start && A (M - 1) > A (M))
                    --M;
                else
                    break;
            }
            M = std::clamp (M, start + 1, last - 1);
            R = M + parabolaOffset (A (M - 1), A (M), A (M + 1), -1e-12);
            // Measures how far the peak rises from the mean towards 1: a peak of 0.6 over a mean
            // of 0.2 gives 0.4 / 0.8 = 0.5.
            h = std::clamp ((A (M) - meanAc) / std::max (1.0 - meanAc, 1e-6), 0.0, 1.0);
            const double mainPeak = A (M);

            // Refines the period at its multiples, where a reading error is divided by q. With R =
            // 40.3 the eighth multiple is sought around 322; a peak at 323.2 makes R 40.4. The
            // search ends at the first multiple that is too weak, over 2 frames off or past 60 %
            // of the window.
            for (int q = 2; q <= 8; ++q)
            {
                const double Y = q * R;
                const int S = static_cast<int> (std::lround (Y));
                if (S + 3 > 0.6 * n || S + 3 >= ringSize)
                    break;
                double v[7];
                for (int j = 0; j < 7; ++j)
                    v[j] = acAt (x, n, S - 3 + j, e0);
                int jb = 1;
                for (int j = 2; j <= 5; ++j)
                    if (v[j] > v[jb])
                        jb = j;
                if (v[jb] < 0.3 * mainPeak)
                    break;
                const double o = S - 3 + jb + parabolaOffset (v[jb - 1], v[jb], v[jb + 1], -1e-12);
                if (std::abs (o - Y) > 2.0)
                    break;
                R = o / q;
            }
            haveEstimate = true;
        }
        else
        {
            candidate = 0.0;
            candidateCount = 0;
        }
    }

    if (! haveEstimate)
    {
        if (locked && ++lossCount >= 2)
            unlock();
        return;
    }

    // Rates any period on the same scale as h; one outside the computed lags gets 0 and so counts
    // as a weak estimate.
    auto normalisedAt = [&] (double p) {
        const int L = static_cast<int> (std::lround (p));
        if (L < start || L > last)
            return 0.0;
        return std::clamp ((ac[static_cast<std::size_t> (L)] - meanAc) / std::max (1.0 - meanAc, 1e-6), 0.0, 1.0);
    };

    if (locked)
    {
        if (std::abs (R - period) / period < agreement)
        {
            confidence = h;
            period = 0.5 * (period + R);
            candidate = 0.0;
            candidateCount = 0;

            const double phase = phaseEstimate (period);
            // fmod keeps the sign of its dividend, so the difference is folded into half a period
            // either way: with a period of 40, a difference of 30 becomes -10.
            double diff = std::fmod (phase - nextBeat, period);
            if (diff > period / 2.0)
                diff -= period;
            else if (diff < -period / 2.0)
                diff += period;

            if (std::abs (diff) > period / 4.0)
            {
                // The grid is moved only at the fourth large phase error without a good phase
                // between them; smaller errors are left to correctBeat.
                if (++phaseErrors >= 4)
                {
                    nextBeat = reseatLater (phase, period);
                    phaseErrors = 0;
                }
            }
            else
            {
                phaseErrors = 0;
            }
        }
        else
        {
            // While locked, a different tempo must come up three times running before it replaces
            // the period. Until then confidence rates the old period against the new
            // autocorrelation, so a tempo that has gone still loses the lock.
            const bool agrees = candidate > 0.0 && std::abs (R - candidate) / candidate < agreement;
            candidateCount = agrees ? candidateCount + 1 : 1;
            candidate = R;
            confidence = normalisedAt (period);

            if (candidateCount >= 3)
            {
                period = R;
                confidence = h;
                candidate = 0.0;
                candidateCount = 0;
                lossCount = 0;
                phaseErrors = 0;
                nextBeat = reseatLater (phaseEstimate (period), period);
            }
        }

        if (locked)
        {
            if (confidence < 0.2)
            {
                if (++lossCount >= 2)
                    unlock();
            }
            else
            {
                lossCount = 0;
            }
        }
        return;
    }

    const bool agrees = candidate > 0.0 && std::abs (R - candidate) / candidate < agreement;
    // The candidate stays at the first value of the run, so each later estimate is compared with
    // that and a slow drift cannot add up to a lock.
    if (agrees)
        ++candidateCount;

    if (agrees && candidateCount >= 3 && h >= 0.2)
    {
        locked = true;
        period = R;
        confidence = h;
        candidate = 0.0;
        candidateCount = 0;
        lossCount = 0;
        phaseErrors = 0;
        nextBeat = seatNextBeat (phaseEstimate (period));

        // Counts the beats that passed between the music's start and the lock: with nextBeat 162,
        // musicStartPos 2 and a period of 40, four. The maximum below keeps beatCounter from
        // running back on a new lock.
        std::int64_t skipped = 0;
        if (musicStarted)
            skipped = std::max<std::int64_t> (0, std::llround ((nextBeat - musicStartPos) / period));
        beatCounter = std::max (beatCounter, beatsAtSilence + static_cast<std::uint64_t> (skipped));
    }
    else if (! agrees)
    {
        candidate = R;
        candidateCount = 1;
    }
}

float RhythmTracker::fluxAtFrame (double frame) const noexcept
{
    const double f = std::floor (frame);
    const auto i = static_cast<std::int64_t> (f);
    // On a whole frame t is 0, so b has no weight; for the newest frame its slot does not hold the
    // following frame yet.
    const double t = frame - f;
    const float a = fluxRing[static_cast<std::size_t> (ringIndex (i))];
    const float b = fluxRing[static_cast<std::size_t> (ringIndex (i + 1))];
    return static_cast<float> (a + (b - a) * t);
}

double RhythmTracker::phaseEstimate (double p) const noexcept
{
    const auto w = std::min<std::int64_t> (phaseWindow, count - musicStart);
    const double newest = double (count - 1);
    if (w <= 3 || std::ceil (p) <= 1.0)
        return newest;

    const int offsets = std::min (ringSize - 1, static_cast<int> (std::ceil (p)));
    const double oldest = double (count - w);
    // Scratch space written through a const_cast: although the method is const, two calls on one
    // tracker must not overlap.
    auto& avg = const_cast<std::vector<double>&> (phaseWork);

    int bestOffset = 0;
    for (int o = 0; o < offsets; ++o)
    {
        double sum = 0.0;
        int n = 0;
        // Steps back through the flux one period at a time from each offset. The offset with the
        // highest mean marks the latest beat; a mean is used because larger offsets can fit fewer
        // steps.
        for (double t = newest - o; t > oldest; t -= p)
        {
            sum += fluxAtFrame (t);
            ++n;
        }
        avg[static_cast<std::size_t> (o)] = n > 0 ? sum / n : 0.0;
        if (avg[static_cast<std::size_t> (o)] > avg[static_cast<std::size_t> (bestOffset)])
            bestOffset = o;
    }

    // Offsets wrap around because one a full period back is the same phase, which gives the first
    // and last offset a neighbour on both sides.
    const double a = avg[static_cast<std::size_t> ((bestOffset - 1 + offsets) % offsets)];
    const double b = avg[static_cast<std::size_t> (bestOffset)];
    const double c = avg[static_cast<std::size_t> ((bestOffset + 1) % offsets)];
    return newest - (bestOffset + parabolaOffset (a, b, c, -1e-9));
}

double RhythmTracker::seatNextBeat (double phase) const noexcept
{
    double b;
    if (! liveMode)
    {
        // Picks the first grid point after the newest frame plus beatLead: with that sum at 502,
        // phase 490 and period 40, j is 1 and the beat 530.
        const double j = std::floor ((double (count - 1) + beatLead - phase) / period) + 1.0;
        b = phase + j * period;
    }
    else
    {
        const double start = double (std::max (musicStart, count - tempoWindow));
        // Live mode starts at the beginning of the music instead, up to a quarter period early, so
        // that beats already past are still counted.
        const double s = musicStarted ? musicStartPos - period / 4.0 : start;
        b = phase + std::ceil ((std::max (start, s) - phase) / period) * period;
    }
    while (b < lastBeat + period / 2.0)
        b += period;
    return b;
}

double RhythmTracker::reseatLater (double phase, double p) const noexcept
{
    const double newest = double (count - 1) + beatLead;
    double b = phase + (std::floor ((newest - phase) / p) + 1.0) * p;
    // A new phase may put a grid point just after the last scheduled beat; half a period of
    // distance keeps that beat from being scheduled twice.
    while (b < lastBeat + p / 2.0)
        b += p;
    return b;
}

void RhythmTracker::scheduleBeat (double b) noexcept
{
    const auto bpb = std::int64_t (beatsPerBar);
    const auto bpp = std::int64_t (barsPerPhrase);
    const auto atSilence = static_cast<std::int64_t> (beatsAtSilence);
    // With downbeatSlot 1 the very first beat has c = -1, which in 4/4 is beat 3 of bar -1. The 1
    // added to barIndex makes that incomplete bar number 0.
    const auto c = static_cast<std::int64_t> (beatCounter) - downbeatSlot - atSilence;
    const auto beatInBar = floorMod (c, bpb);
    const auto bar = floorDiv (c, bpb);
    const auto barInPhrase = floorMod (bar - phraseOffset, bpp);
    const auto barsAtSilence = floorDiv (atSilence, bpb);

    PendingEvent e;
    e.kind = 0;
    e.isBar = beatInBar == 0 ? 1 : 0;
    e.isPhrase = (e.isBar != 0 && barInPhrase == 0) ? 1 : 0;
    e.barIndex =
        static_cast<std::uint64_t> (std::max<std::int64_t> (0, bar + barsAtSilence + (downbeatSlot != 0 ? 1 : 0)));
    e.phraseIndex = static_cast<std::uint64_t> (
        std::max<std::int64_t> (0,
                                floorDiv (bar - phraseOffset, bpp) + ((phraseOffset != 0 || downbeatSlot != 0) ? 1 : 0)
                                    + floorDiv (barsAtSilence, bpp)));
    // Converts frames to samples, counted from the newest record, after taking off the beatLead
    // that grid positions include.
    e.position = lastPosition + std::llround (hop * (b - beatLead - double (count - 1)));
    e.period = static_cast<float> (hop * period);
    e.strength = 1.0f;
    e.index = beatCounter;
    e.beatInBar = static_cast<std::int32_t> (beatInBar);
    e.barInPhrase = static_cast<std::int32_t> (barInPhrase);

    // a live beat whose moment was already shown is only counted
    if (! liveMode || e.position > lastEmitPos)
        queuePending (e);

    checkBeatIndex = beatCounter;
    ++beatCounter;
    lastBeat = b;
    // One check is held at a time, so when several beats are caught up at once the last of them is
    // the one examined.
    phaseCheckPending = true;
    checkBeat = b;
}

void RhythmTracker::correctBeat() noexcept
{
    phaseCheckPending = false;
    const double b = checkBeat;
    const auto lo = static_cast<std::int64_t> (std::ceil (b - period / 4.0));
    const auto hi = std::min (static_cast<std::int64_t> (std::floor (b + period / 4.0)), count - 2);
    // The peak test reads a frame on either side, so lo - 1 must still be in the ring, just as hi
    // stops at count - 2.
    if (lo > hi || lo < count - 1 - (ringSize - 2) || lo < 1)
        return;

    auto F = [&] (std::int64_t f) { return double (fluxRing[static_cast<std::size_t> (ringIndex (f))]); };

    double largest = 0.0;
    for (auto f = lo; f <= hi; ++f)
        largest = std::max (largest, F (f));

    // Without a clear onset near the beat, at least a quarter of the running peak, the grid is
    // left alone.
    if (largest >= 0.25 * fluxPeak && largest > 1e-4)
    {
        double nearest = 0.0;
        bool found = false;
        for (auto f = lo; f <= hi; ++f)
        {
            if (F (f) >= 0.5 * largest && F (f) >= F (f - 1) && F (f) > F (f + 1))
            {
                const double peak = double (f) + parabolaOffset (F (f - 1), F (f), F (f + 1), -1e-12);
                if (! found || std::abs (peak - b) < std::abs (nearest - b))
                    nearest = peak;
                found = true;
            }
        }
        // Follows the nearest strong peak by a tenth of its distance: one 3 frames late moves the
        // next beat by 0.3 frames, so a single off-beat hit hardly shifts the grid.
        if (found)
            nextBeat += 0.1 * (nearest - b);
    }

    // downbeats: the beat-in-bar slot with clearly the most bass
    float bass = -60.0f;
    for (auto f = static_cast<std::int64_t> (std::floor (b)) - 1; f <= hi; ++f)
        bass = std::max (bass, lowRing[static_cast<std::size_t> (ringIndex (f))]);

    const auto slot = static_cast<std::size_t> (floorMod (
        static_cast<std::int64_t> (checkBeatIndex) - static_cast<std::int64_t> (beatsAtSilence), beatsPerBar));
    // Keeps the last 8 bass peaks of each place in the bar, counted from beatsAtSilence and not
    // from the present downbeat.
    slotPeaks[slot][static_cast<std::size_t> (slotWrite[slot])] = bass;
    slotWrite[slot] = (slotWrite[slot] + 1) % 8;
    slotFill[slot] = std::min (slotFill[slot] + 1, 8);

    int bestSlot = -1;
    double bestMean = 0.0, currentMean = 0.0;
    for (int s = 0; s < beatsPerBar; ++s)
    {
        const auto fill = slotFill[static_cast<std::size_t> (s)];
        // No comparison is made until each place in the bar has at least one value.
        if (fill == 0)
            return;
        double sum = 0.0;
        for (int i = 0; i < fill; ++i)
            sum += slotPeaks[static_cast<std::size_t> (s)][static_cast<std::size_t> (i)];
        const double m = sum / fill;
        if (bestSlot < 0 || m > bestMean)
        {
            bestSlot = s;
            bestMean = m;
        }
        if (s == downbeatSlot)
            currentMean = m;
    }

    // Another slot must lead by 2 dB on 2 * beatsPerBar checks in a row, eight in 4/4, before the
    // downbeat moves; any check without that lead starts the count again.
    if (bestSlot != downbeatSlot && bestMean >= currentMean + 2.0)
    {
        downbeatRepeats = downbeatCandidate == bestSlot ? downbeatRepeats + 1 : 1;
        downbeatCandidate = bestSlot;
        if (downbeatRepeats >= 2 * beatsPerBar)
        {
            downbeatSlot = bestSlot;
            downbeatCandidate = -1;
            downbeatRepeats = 0;
        }
    }
    else
    {
        downbeatCandidate = -1;
        downbeatRepeats = 0;
    }
}

} // namespace vek::visual::v1
