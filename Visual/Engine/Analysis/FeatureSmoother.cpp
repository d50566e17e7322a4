/*
 * Turns analysis frames into features fit for drawing, by running one-pole followers and by
 * turning changed event counters into exponentially decaying pulses. The constructor gives each
 * follower its times, and update advances them by one step. Within update the order matters: the
 * band means read bands that were already stepped, and the pulses decay before new events raise
 * them, so a fresh pulse is returned at full height. The returned reference is to the object's own
 * state, which the next update overwrites.
 */
#include "FeatureSmoother.h"

#include <algorithm>
#include <cmath>

namespace vek::visual::v1
{

namespace
{
template <size_t n> void setTimes (std::array<EnvelopeFollower, n>& followers, float attack, float release) noexcept
{
    for (auto& f : followers)
        f = { attack, release, 0.0f };
}

float mean (const std::array<float, 8>& v, size_t first, size_t count) noexcept
{
    float sum = 0.0f;
    for (size_t i = first; i < first + count; ++i)
        sum += v[i];
    return sum / (float) count;
}
} // namespace

FeatureSmoother::FeatureSmoother() noexcept
{
    setTimes (spectrumFollowers, 0.015f, 0.25f);
    setTimes (synthFollowers, 0.03f, 0.03f);
    setTimes (chromaFollowers, 0.05f, 0.4f);
    // Attack comes first, then release, then the start value. In a step of 1/60 s the 0.01 s
    // attack covers 1 - exp (-1.67) = 81 % of a rise, while the 0.18 s release covers only 9 % of
    // a fall.
    levelFollower = { 0.01f, 0.18f, 0.0f };
    slowLevelFollower = { 1.5f, 1.5f, 0.0f };
    setTimes (bandFollowers, 0.015f, 0.25f);
    pitchFollower = { 0.08f, 0.08f, 0.0f };
    clarityFollower = { 0.05f, 0.4f, 0.0f };
    widthFollower = { 0.2f, 0.4f, 0.0f };
    centroidFollower = { 0.08f, 0.3f, 0.0f };
    loudnessFollower = { 0.05f, 0.25f, 0.0f };
    // Starts at the same -70 as shortTermPeak, so the intensity stays 0 until the loudness has
    // climbed past -60.
    shortTermFollower = { 2.0f, 4.0f, -70.0f };
}

const SmoothedFeatures& FeatureSmoother::update (const AnalysisFrame& frame, float dt) noexcept
{
    // The negated test also replaces a NaN step, which would otherwise stay in every follower's
    // value.
    if (! (dt > 0.0f))
        dt = 1.0f / 60.0f;

    // After a long stall the pulses and the since-counters advance by a quarter second at most,
    // not by the real time.
    dt = std::min (dt, 0.25f);

    // Level on a dB scale: 0 at -60 dB below a full-scale sine's RMS, 1 at its RMS.
    const float a = frame.level > 1e-6f
        ? std::clamp ((20.0f * std::log10 (frame.level / 0.7071f) + 60.0f) / 60.0f, 0.0f, 1.0f)
        : 0.0f;
    // A level of 0.07071 lies 20 dB below the reference and gives a = 40 / 60 = 0.67. Both
    // followers take the same input and differ only in their times.
    out.level = levelFollower.step (a, dt);
    out.levelSlow = slowLevelFollower.step (a, dt);

    for (size_t k = 0; k < 8; ++k)
        out.bands[k] = bandFollowers[k].step (frame.bands[k], dt);

    for (size_t k = 0; k < 32; ++k)
        out.spectrum[k] = spectrumFollowers[k].step (frame.spectrum[k], dt);

    for (size_t k = 0; k < 4; ++k)
        out.synth[k] = synthFollowers[k].step (frame.synth[k], dt);

    // The three ranges are bands 0 to 1, 2 to 4 and 5 to 7, so each band counts in exactly one
    // mean.
    out.bass = mean (out.bands, 0, 2);
    out.mid = mean (out.bands, 2, 3);
    out.treble = mean (out.bands, 5, 3);

    // The exponential makes the decay independent of the picture rate: two steps of dt / 2 shrink
    // a pulse as much as one step of dt.
    out.onsetPulse *= std::exp (-dt / 0.15f);
    out.notePulse *= std::exp (-dt / 0.3f);
    out.kick *= std::exp (-dt / 0.18f);
    out.snare *= std::exp (-dt / 0.15f);
    out.hat *= std::exp (-dt / 0.07f);
    out.sinceOnset += dt;
    out.sinceKick += dt;

    // The first frame only sets the counts: whatever was counted before we started is no news.
    if (started)
    {
        // Tested for inequality, so several onsets between two updates make one pulse, and a
        // counter that wraps round is still noticed.
        if (frame.onsetCount != out.onsetCountSeen)
        {
            out.onsetPulse = 1.0f;
            out.sinceOnset = 0.0f;
        }

        if (frame.noteCount != out.noteCountSeen)
            out.notePulse = std::max (out.notePulse, frame.noteVelocity * 0.7f + 0.3f);

        if (frame.kickCount != out.kickCountSeen)
        {
            // A strength of 0.5 gives 0.7, and even the weakest hit gives 0.4. The maximum keeps a
            // weak hit from lowering a stronger pulse that is still fading.
            out.kick = std::max (out.kick, frame.kickStrength * 0.6f + 0.4f);
            out.sinceKick = 0.0f;
        }

        if (frame.snareCount != out.snareCountSeen)
            out.snare = std::max (out.snare, frame.snareStrength * 0.6f + 0.4f);

        if (frame.hatCount != out.hatCountSeen)
            out.hat = std::max (out.hat, frame.hatStrength * 0.6f + 0.4f);
    }

    out.onsetCountSeen = frame.onsetCount;
    out.noteCountSeen = frame.noteCount;
    out.kickCountSeen = frame.kickCount;
    out.snareCountSeen = frame.snareCount;
    out.hatCountSeen = frame.hatCount;
    started = true;

    // Pitch holds its place through unclear passages.
    if (frame.pitch > 0.0f && frame.pitchClarity > 0.6f)
        out.pitch =
            pitchFollower.step (std::clamp (std::log2 (frame.pitch / 40.0f) / std::log2 (50.0f), 0.0f, 1.0f), dt);

    out.pitchClarity = clarityFollower.step (frame.pitchClarity, dt);
    // A raw width of 0.5 already counts as full width.
    out.width = widthFollower.step (std::min (1.0f, 2.0f * frame.width), dt);
    out.centroid = centroidFollower.step (frame.centroid, dt);
    out.heldNotes = frame.heldNotes;

    float largestRaw = 0.0f;
    size_t largestSmoothed = 0;

    for (size_t k = 0; k < 12; ++k)
    {
        out.chroma[k] = chromaFollowers[k].step (frame.chroma[k], dt);
        largestRaw = std::max (largestRaw, frame.chroma[k]);

        if (out.chroma[k] > out.chroma[largestSmoothed])
            largestSmoothed = k;
    }

    // The raw values decide whether there is a pitch class, the smoothed ones decide which: once
    // the frame's chroma is all zero the result is -1, even while the followers are still fading.
    out.pitchClass = largestRaw > 0.0f ? (int) largestSmoothed : -1;

    // Maps -50 to 0 and -10 to 1, so -30 gives 0.5.
    out.loudness = loudnessFollower.step (std::clamp ((frame.momentaryLoudness + 50.0f) / 40.0f, 0.0f, 1.0f), dt);

    const float s = shortTermFollower.step (frame.shortTermLoudness, dt);
    shortTermPeak = std::max (shortTermPeak - 0.5f * dt, s); // the peak falls 0.5 LU per second
    // Measures the loudness against the recent peak, not on an absolute scale: at the peak it is
    // 1, 10 below it 0.5, and 20 or more below it 0.
    out.intensity = shortTermPeak > -60.0f ? std::clamp ((s - shortTermPeak) / 20.0f + 1.0f, 0.0f, 1.0f) : 0.0f;

    return out;
}

} // namespace vek::visual::v1
