#include "RhythmTracker.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace vek::visual::v1
{

namespace
{
    // Flux answers a little after the sound: beats sit 1.3 frames ahead of the frame that saw them.
    constexpr double beatLead = 1.3;
    constexpr std::int64_t saturate = 1 << 30;
    constexpr int maxIntake = 4096;
    constexpr double agreement = 0.04;

    std::int64_t floorDiv (std::int64_t a, std::int64_t b) noexcept
    {
        auto q = a / b;
        if ((a % b != 0) && ((a < 0) != (b < 0)))
            --q;
        return q;
    }

    std::int64_t floorMod (std::int64_t a, std::int64_t b) noexcept { return a - floorDiv (a, b) * b; }

    double parabolaOffset (double a, double b, double c, double curvatureLimit) noexcept
    {
        const double curvature = a - 2.0 * b + c;
        if (curvature >= curvatureLimit)
            return 0.0;
        return std::clamp (0.5 * (a - c) / curvature, -0.5, 0.5);
    }

    double slope (const std::array<float, 128>& ring, int stored, int c) noexcept
    {
        // least squares over the last c entries, x = 0 .. c - 1
        double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (int i = 0; i < c; ++i)
        {
            const double y = ring[static_cast<std::size_t> ((stored - c + i) & 127)];
            sx += i;
            sy += y;
            sxx += double (i) * i;
            sxy += i * y;
        }
        const double d = c * sxx - sx * sx;
        return d > 0.0 ? (c * sxy - sx * sy) / d : 0.0;
    }

    double meanOf (const std::array<float, 128>& ring, int first, int n) noexcept
    {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += ring[static_cast<std::size_t> ((first + i) & 127)];
        return n > 0 ? s / n : 0.0;
    }
}

std::unique_ptr<RhythmTracker> RhythmTracker::create()
{
    std::unique_ptr<RhythmTracker> tracker (new (std::nothrow) RhythmTracker());
    return tracker;
}

void RhythmTracker::configure (double sampleRate, int newHop, const RhythmConfig& newConfig)
{
    config = newConfig;
    const double r = sampleRate > 1000.0 ? sampleRate : 48000.0;
    const int h = newHop > 0 ? newHop : 512;

    minBpmUsed = std::max (config.minBpm, 20.0);
    maxBpmUsed = std::max (config.maxBpm, minBpmUsed + 1.0);
    preferredBpm = config.preferredBpm > 1.0 ? config.preferredBpm : 120.0;
    tempoSpread = config.tempoSpread > 0.05 ? config.tempoSpread : 1.0;
    highRise = std::max (config.highRise, 0.05);
    bassDip = std::max (config.bassDip, 0.5);
    barsPerPhrase = config.barsPerPhrase < 2 ? 1 : config.barsPerPhrase;
    beatsPerBar = config.beatsPerBar < 2 ? 1 : std::min (config.beatsPerBar, 16);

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

    computeDerived (r, h);
    configured = true;
    lastRing = nullptr;
    fresh = true;
    clearState();

    // the drive starts over too; only the drop and track counters survive a configure
    haveTime = false;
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
    eventsRead = eventsWritten = 0;

    state = RhythmState();
    state.beatsPerBar = beatsPerBar;
    state.barsPerPhrase = barsPerPhrase;
    state.sinceDrop = 1000000.0f;
    state.toDrop = -1.0f;
    state.dropCount = dropCount;
    state.trackCount = trackCount;
}

void RhythmTracker::computeDerived (double r, int h)
{
    rate = r;
    hop = h;
    fps = rate / hop;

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
    peakDecay = std::exp (-1.0 / (4.0 * fps));

    prior[0] = 0.0;
    for (int lag = 1; lag < ringSize; ++lag)
    {
        const double octaves = std::log2 (60.0 * fps / lag / preferredBpm) / tempoSpread;
        prior[static_cast<std::size_t> (lag)] = std::exp (-0.5 * octaves * octaves);
    }
}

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

        if (! liveMode && ring->available() > static_cast<std::uint32_t> (backlogFrames))
        {
            ring->skipBacklog();
            return 0;
        }
    }
    else if (ring->droppedCount() != lastDropCounter)
    {
        lastDropCounter = ring->droppedCount();
        ring->skipBacklog();
        clearState();
        return 0;
    }

    int taken = 0;
    AnalysisRecord record;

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
    if (k > 1)
    {
        const float previous = fluxRing[static_cast<std::size_t> (ringIndex (k - 1))];
        const float before = fluxRing[static_cast<std::size_t> (ringIndex (k - 2))];
        if (previous > before && previous >= flux && previous > 1.5 * fluxMean + 0.02)
            ++beatFluxPeaks;
    }
    fluxMean += (flux - fluxMean) / fps;

    if (record.levelDb < config.silenceDb)
    {
        silentCount = std::min (silentCount + 1, saturate);
        if (! silent && silentCount >= silenceFrames)
        {
            silent = true;
            musicStarted = false;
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
        if (phaseCheckPending && double (k) >= std::floor (checkBeat + period / 4.0) + 1.0)
            correctBeat();

        double b = nextBeat;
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
    double e0 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[i] = static_cast<float> (x[i] - mean);
        e0 += double (x[i]) * x[i];
    }

    const int start = minLag > 2 ? minLag - 1 : 1;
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
            h = std::clamp ((A (M) - meanAc) / std::max (1.0 - meanAc, 1e-6), 0.0, 1.0);
            const double mainPeak = A (M);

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
            double diff = std::fmod (phase - nextBeat, period);
            if (diff > period / 2.0)
                diff -= period;
            else if (diff < -period / 2.0)
                diff += period;

            if (std::abs (diff) > period / 4.0)
            {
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
    auto& avg = const_cast<std::vector<double>&> (phaseWork);

    int bestOffset = 0;
    for (int o = 0; o < offsets; ++o)
    {
        double sum = 0.0;
        int n = 0;
        for (double t = newest - o; t > oldest; t -= p)
        {
            sum += fluxAtFrame (t);
            ++n;
        }
        avg[static_cast<std::size_t> (o)] = n > 0 ? sum / n : 0.0;
        if (avg[static_cast<std::size_t> (o)] > avg[static_cast<std::size_t> (bestOffset)])
            bestOffset = o;
    }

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
        const double j = std::floor ((double (count - 1) + beatLead - phase) / period) + 1.0;
        b = phase + j * period;
    }
    else
    {
        const double start = double (std::max (musicStart, count - tempoWindow));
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
    while (b < lastBeat + p / 2.0)
        b += p;
    return b;
}

void RhythmTracker::scheduleBeat (double b) noexcept
{
    const auto bpb = std::int64_t (beatsPerBar);
    const auto bpp = std::int64_t (barsPerPhrase);
    const auto atSilence = static_cast<std::int64_t> (beatsAtSilence);
    const auto c = static_cast<std::int64_t> (beatCounter) - downbeatSlot - atSilence;
    const auto beatInBar = floorMod (c, bpb);
    const auto bar = floorDiv (c, bpb);
    const auto barInPhrase = floorMod (bar - phraseOffset, bpp);
    const auto barsAtSilence = floorDiv (atSilence, bpb);

    PendingEvent e;
    e.kind = 0;
    e.isBar = beatInBar == 0 ? 1 : 0;
    e.isPhrase = (e.isBar != 0 && barInPhrase == 0) ? 1 : 0;
    e.barIndex = static_cast<std::uint64_t> (std::max<std::int64_t> (0, bar + barsAtSilence + (downbeatSlot != 0 ? 1 : 0)));
    e.phraseIndex = static_cast<std::uint64_t> (std::max<std::int64_t> (
        0, floorDiv (bar - phraseOffset, bpp) + ((phraseOffset != 0 || downbeatSlot != 0) ? 1 : 0)
               + floorDiv (barsAtSilence, bpp)));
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
    phaseCheckPending = true;
    checkBeat = b;
}

void RhythmTracker::correctBeat() noexcept
{
    phaseCheckPending = false;
    const double b = checkBeat;
    const auto lo = static_cast<std::int64_t> (std::ceil (b - period / 4.0));
    const auto hi = std::min (static_cast<std::int64_t> (std::floor (b + period / 4.0)), count - 2);
    if (lo > hi || lo < count - 1 - (ringSize - 2) || lo < 1)
        return;

    auto F = [&] (std::int64_t f) { return double (fluxRing[static_cast<std::size_t> (ringIndex (f))]); };

    double largest = 0.0;
    for (auto f = lo; f <= hi; ++f)
        largest = std::max (largest, F (f));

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
        if (found)
            nextBeat += 0.1 * (nearest - b);
    }

    // downbeats: the beat-in-bar slot with clearly the most bass
    float bass = -60.0f;
    for (auto f = static_cast<std::int64_t> (std::floor (b)) - 1; f <= hi; ++f)
        bass = std::max (bass, lowRing[static_cast<std::size_t> (ringIndex (f))]);

    const auto slot = static_cast<std::size_t> (
        floorMod (static_cast<std::int64_t> (checkBeatIndex) - static_cast<std::int64_t> (beatsAtSilence), beatsPerBar));
    slotPeaks[slot][static_cast<std::size_t> (slotWrite[slot])] = bass;
    slotWrite[slot] = (slotWrite[slot] + 1) % 8;
    slotFill[slot] = std::min (slotFill[slot] + 1, 8);

    int bestSlot = -1;
    double bestMean = 0.0, currentMean = 0.0;
    for (int s = 0; s < beatsPerBar; ++s)
    {
        const auto fill = slotFill[static_cast<std::size_t> (s)];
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

//==============================================================================
double RhythmTracker::beatLength() const noexcept
{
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
        if (m % 2 == 0)
            median = 0.5 * (median + *std::max_element (medianWork.begin(), mid));
        const double dip = std::clamp ((median - meanOf (sumLow, summaries - h, h)) / bassDip, 0.0, 1.0);
        bright = std::max (bright, dip);
    }

    double density = 0.0;
    if (c >= 2 * h)
    {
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
        const double u = beatsPerBar * beatLength();
        if (buildScore > buildSmoothed)
            buildSmoothed = std::min (buildScore, buildSmoothed + 1.0 / u);
        else
            buildSmoothed = std::max (buildScore, buildSmoothed - 0.5 / u);
    }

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
    const std::int64_t firstBefore = newest - W - T + 1;  // oldest frame of the T before the last W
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

//==============================================================================
bool RhythmTracker::queuePending (const PendingEvent& event) noexcept
{
    if (pendingSize >= pendingCapacity)
        return false;

    // insertion from the back keeps equal positions in arrival order
    int i = pendingSize;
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
    if (event.kind == 0)
        ++pendingBeats;
    return true;
}

void RhythmTracker::emitAt (std::uint8_t kind, std::uint64_t index, double seconds, std::int64_t position,
                            float value) noexcept
{
    if (eventsWritten - eventsRead >= static_cast<std::uint64_t> (eventCapacity))
    {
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

    const double dt = haveTime ? std::max (0.0, input.time - previousTime) : 0.0;
    const bool timeMoved = haveTime && input.time != previousTime;
    haveTime = true;
    previousTime = input.time;

    const bool live = input.liveRing != nullptr;
    if (! liveKnown || live != liveMode)
    {
        lastEmitPos = INT64_MIN;
        lastRing = nullptr;
        fresh = true;
    }
    liveKnown = true;
    liveMode = live;

    const TimelineFrame* timeline = (input.timeline != nullptr && input.timeline->valid != 0) ? input.timeline : nullptr;

    bool havePlayed = false;
    std::int64_t newestPlayed = 0;
    RecordRing* source = input.playedRing;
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
        latencySamples = std::llround (rate * input.latency);
    }
    else if (haveRecord)
    {
        havePlay = true;
        playPos = lastPosition;
        if (timeline != nullptr)
        {
            const auto tl = static_cast<std::int64_t> (timeline->position);
            if (std::abs (tl - lastPosition) <= gapSamples)
                playPos = tl;
        }
    }
    const std::int64_t now = playPos - latencySamples;

    const double periodSamples = locked ? hop * period : (haveTakenBeat ? takenPeriod : 0.0);
    std::uint8_t newMode = 0;
    if (trackGrid != nullptr && timeline != nullptr && timeline->trackKey == trackGrid->key && ! trackGrid->beats.empty())
        newMode = 3;
    else if (locked)
        newMode = 1;
    else if (live && (pendingBeats > 0
                      || (haveEmittedBeat && havePlay && double (now - emittedBeatPos) < 2.0 * periodSamples)))
        newMode = 1;

    if (newMode != mode)
    {
        modeChanged = true;
        if (newMode != 3)
        {
            gridClock.reset();
            gridSought = false;
        }
    }
    mode = newMode;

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

    const bool catchUp = ! live && taken > backlogFrames;

    if (havePlay)
    {
        while (pendingSize > 0 && pending[static_cast<std::size_t> (pendingHead)].position <= now)
        {
            const PendingEvent e = pending[static_cast<std::size_t> (pendingHead)];
            pendingHead = (pendingHead + 1) % pendingCapacity;
            --pendingSize;

            if (e.kind == 0)
            {
                --pendingBeats;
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
    gridNext = static_cast<std::size_t> (std::lower_bound (beats.begin(), beats.end(), t) - beats.begin());

    const bool flags = ! grid.downbeats.empty();
    gridBars = 0;
    gridBeatsSinceBar = 0;
    for (std::size_t i = 0; i < gridNext; ++i)
    {
        const bool down = flags ? (i < grid.downbeats.size() && grid.downbeats[i] != 0) : (i % std::size_t (beatsPerBar) == 0);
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

    gridNextDrop = static_cast<std::size_t> (std::lower_bound (grid.drops.begin(), grid.drops.end(), t) - grid.drops.begin());
    gridNextBuild = 0;
    while (gridNextBuild < grid.buildUps.size() && grid.buildUps[gridNextBuild].first < t)
        ++gridNextBuild;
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

    if (jumped || ! gridSought || soughtGrid != &grid || t < lastGridT)
        seekGrid (grid, t);
    lastGridT = t;

    const auto& beats = grid.beats;
    const bool flags = ! grid.downbeats.empty();
    const int bpp = grid.barsPerPhrase > 1 ? grid.barsPerPhrase : barsPerPhrase;

    auto isDown = [&] (std::size_t i) {
        return flags ? (i < grid.downbeats.size() && grid.downbeats[i] != 0) : (i % std::size_t (beatsPerBar) == 0);
    };
    auto gapAround = [&] (std::size_t next) {
        if (beats.size() < 2)
            return 0.5;
        if (next == 0)
            return beats[1] - beats[0];
        if (next >= beats.size())
            return beats.back() - beats[beats.size() - 2];
        return beats[next] - beats[next - 1];
    };

    for (int emitted = 0; emitted < 16 && gridNext < beats.size() && beats[gridNext] <= t; ++emitted)
    {
        const std::size_t i = gridNext++;
        const double bt = beats[i];
        const bool down = isDown (i);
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

    int section = gridSection;
    while (static_cast<std::size_t> (section + 1) < grid.sections.size()
           && grid.sections[static_cast<std::size_t> (section + 1)].start <= t)
        ++section;
    if (section != gridSection)
    {
        gridSection = section;
        const auto& s = grid.sections[static_cast<std::size_t> (section)];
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
        for (std::int64_t i = std::int64_t (gridNext) - 1; i >= 0 && i >= std::int64_t (gridNext) - 17; --i)
            if (isDown (std::size_t (i)))
            {
                lastDown = i;
                break;
            }
        for (auto i = std::int64_t (gridNext); i < std::int64_t (beats.size()) && i <= std::int64_t (gridNext) + 16; ++i)
            if (isDown (std::size_t (i)) && i > lastDown)
            {
                nextDown = i;
                break;
            }
        if (lastDown >= 0 && nextDown > lastDown)
            bpb = static_cast<int> (std::clamp<std::int64_t> (nextDown - lastDown, 1, 16));
    }
    state.beatsPerBar = bpb;
    const std::uint64_t barIndex = gridBars > 0 ? gridBars - 1 : 0;
    state.barIndex = barIndex;
    const double barPhase = std::clamp ((double (gridBeatsSinceBar) + phase) / bpb, 0.0, 0.999999);
    state.barPhase = static_cast<float> (barPhase);
    state.phraseIndex = barIndex / static_cast<std::uint64_t> (bpp);
    state.phrasePhase = static_cast<float> ((double (barIndex % static_cast<std::uint64_t> (bpp)) + barPhase) / bpp);

    state.buildUp = 0.0f;
    if (gridNextBuild > 0)
    {
        const auto& b = grid.buildUps[gridNextBuild - 1];
        if (t < b.second && b.second > b.first)
            state.buildUp = static_cast<float> (std::clamp ((t - b.first) / (b.second - b.first), 0.0, 1.0));
    }
    state.toDrop = gridNextDrop < grid.drops.size() ? static_cast<float> (grid.drops[gridNextDrop] - t) : -1.0f;
    state.sinceDrop = gridNextDrop > 0 ? static_cast<float> (t - grid.drops[gridNextDrop - 1]) : 1000000.0f;
    state.sectionIndex = gridSection >= 0 ? gridSection : 0;
    state.sectionKind = gridSection >= 0 ? grid.sections[static_cast<std::size_t> (gridSection)].kind : 0;
}

} // namespace vek::visual::v1
