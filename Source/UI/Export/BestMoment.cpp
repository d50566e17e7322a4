/*
 * Picks the time in a track that stands out most. analyseForBestMoment reads the source once in
 * blocks and passes them to the analyser, whose ring the rhythm tracker reads, collecting drops,
 * phrase starts and a loudness value per half second. findBestMoment then takes the drop with the
 * highest score or, without a usable one, the start of the section with the highest mean power.
 */
#include "BestMoment.h"

#include "Visual/Engine/Analysis/AudioAnalyser.h"
#include "Visual/Engine/Analysis/RecordRing.h"
#include "Visual/Engine/Rhythm/RhythmTracker.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tavelin
{
namespace v = vek::visual::v1;

bool analyseForBestMoment (core::ExportSource& source, MomentAnalysis& analysis, const std::atomic<bool>& stop)
{
    analysis.moments.clear();
    analysis.phraseStarts.clear();
    analysis.loudness.clear();
    analysis.binSeconds = 0.5;

    const double rate = source.sampleRate;
    // Written as a negation so that a rate that is not a number is refused too.
    if (! (rate >= 1000.0))
        return false;
    // At most the first 30 minutes are analysed.
    const std::int64_t total = std::min<std::int64_t> (std::llrint (rate * 1800.0), source.length);
    if (total < 1)
        return false;

    auto analyser = std::make_unique<v::AudioAnalyser>();
    auto history = std::make_unique<v::RecordRing>();
    analyser->prepare (rate);
    analyser->setRecordRing (history.get());
    auto tracker = v::RhythmTracker::create();
    if (tracker == nullptr)
        return false;
    tracker->configure (rate, analyser->getHop(), v::RhythmConfig {});

    const std::int64_t samplesPerBin = std::llrint (rate * analysis.binSeconds);
    constexpr int block = core::ExportSource::stepFrames;
    std::vector<float> left (block), right (block);
    std::int64_t p = 0;
    double powerSum = 0.0;
    std::int64_t n = 0;

    while (! stop.load (std::memory_order_relaxed))
    {
        const auto k = (int) std::min<std::int64_t> (total - p, block);
        if (! core::readRingFrames (source, p, k, left.data(), right.data()))
            return false;
        analyser->setPosition ((std::uint64_t) p);
        analyser->push (left.data(), right.data(), k);

        for (int i = 0; i < k; ++i)
        {
            const double m = ((double) left[(size_t) i] + (double) right[(size_t) i]) * 0.5;
            powerSum += m * m;
            if (++n == samplesPerBin)
            {
                // The small constant keeps the logarithm finite: pure silence gives -120 dB.
                analysis.loudness.push_back ((float) (10.0 * std::log10 (powerSum / (double) n + 1e-12)));
                powerSum = 0.0;
                n = 0;
            }
        }

        p += k;
        v::RhythmInput input;
        input.playedRing = history.get();
        // p has already moved on, so this is the time at the end of the block just pushed.
        input.time = (double) p / rate;
        input.offline = 1;
        tracker->advance (input);
        v::RhythmEvent event;
        while (tracker->popEvent (event))
        {
            if (event.kind == v::RhythmEvent::drop)
                analysis.moments.push_back ({ event.time, event.value });
            else if (event.kind == v::RhythmEvent::phrase)
                analysis.phraseStarts.push_back (event.time);
        }

        if (p < total)
            continue;
        // A last, incomplete bin counts only when more than a quarter full, which at 48000 Hz
        // means more than 6000 of 24000 samples.
        if (n > samplesPerBin / 4)
            analysis.loudness.push_back ((float) (10.0 * std::log10 (powerSum / (double) n + 1e-12)));
        return true;
    }
    // Reached only when stop was set, which is checked once per block. The analysis then holds
    // just the part done so far, so the return value has to be looked at first.
    return false;
}

double findBestMoment (const MomentAnalysis& analysis, double trackSeconds)
{
    const double x = std::isfinite (trackSeconds) ? std::max (trackSeconds, 0.0) : 0.0;

    const MomentAnalysis::Moment* best = nullptr;
    // Drops outside the track are passed over, and of equal scores the earliest wins.
    for (const auto& m : analysis.moments)
        if (m.seconds >= 0.0 && m.seconds <= x
            && (best == nullptr || m.score > best->score || (m.score == best->score && m.seconds < best->seconds)))
            best = &m;
    if (best != nullptr)
        return best->seconds;

    const auto count = (std::int64_t) analysis.loudness.size();
    if (count == 0 || ! (analysis.binSeconds > 0.0))
        return 0.0;

    std::vector<double> starts;
    // Keeps only starts inside the track that come later than the one before, so no section below
    // has a negative length.
    for (const double s : analysis.phraseStarts)
        if (s >= 0.0 && s < x && (starts.empty() || s > starts.back()))
            starts.push_back (s);
    // Without a phrase start in the first 16 s the phrases are dropped for an even grid: a 40 s
    // track gets 0, 16 and 32.
    if (starts.empty() || starts.front() > 16.0)
    {
        starts.clear();
        for (std::int64_t i = 0; (double) i * 16.0 < x; ++i)
            starts.push_back ((double) i * 16.0);
    }

    double bestPower = -1.0;
    double chosen = 0.0;
    for (size_t i = 0; i < starts.size(); ++i)
    {
        const double s = starts[i];
        const double e = i + 1 < starts.size() ? starts[i + 1] : x;
        // A section from 16 to 32 s covers bins 32 to 63. The clamps keep a and b inside the list
        // and b at or above a, so there is at least one bin to divide by.
        const auto a = std::clamp<std::int64_t> ((std::int64_t) std::floor (s / analysis.binSeconds), 0, count - 1);
        const auto b =
            std::clamp<std::int64_t> ((std::int64_t) std::ceil (e / analysis.binSeconds) - 1, a, count - 1);
        double sum = 0.0;
        // The decibel values go back to power before averaging, since a mean of decibels would
        // give quiet bins too much weight.
        for (auto j = a; j <= b; ++j)
            sum += std::pow (10.0, (double) analysis.loudness[(size_t) j] / 10.0);
        const double mean = sum / (double) (b - a + 1);
        // The tiny margin keeps the earlier section when two differ only by rounding.
        if (mean > bestPower * 1.0000001)
        {
            bestPower = mean;
            chosen = s;
        }
    }
    return chosen;
}

} // namespace tavelin
