/*
 * Turns blocks of samples into the numbers the meters draw: band levels, a smoothed needle, a
 * falling peak marker and loudness. The spectrum collects samples in a ring and transforms them
 * when compute() is called, while the needle, the peak marker and the loudness meter advance with
 * the audio passed to them. The needle becomes a reading in vuLevel(), measured against a
 * reference that updateVuReference() learns from short-term loudness. State lives in the objects
 * between calls, so a needle has to be prepared and the loudness meter opened before samples have
 * any effect.
 */
#include "Source/UI/Scenes/MeterMeasurements.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavelin
{
namespace
{
constexpr double defaultRate = 48000.0;
constexpr double silentAmplitude = 0.00001; // -100 dB
// the two stages together reach 99 % of a step in 300 ms
constexpr double vuTimeConstant = 0.04519433564326604;

// A NaN fails the comparison and reads as the floor too. Example: 0.5 gives about -6.0 dB.
float toDb (double amplitude) noexcept
{
    return amplitude > silentAmplitude ? std::max ((float) (20.0 * std::log10 (amplitude)), -100.0f) : -100.0f;
}
} // namespace

SpectrumAnalyser::SpectrumAnalyser()
    : window ((size_t) size), history ((size_t) size, 0.0f), work ((size_t) size * 2, 0.0f)
{
    for (int k = 0; k < size; ++k)
    {
        // Dividing by size rather than size - 1 gives the periodic Hann window, whose sum is half
        // its length: about 2048 here.
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / size));
        windowSum += window[(size_t) k];
    }
    // The public arrays have no initialisers, so this gives them their first values.
    reset();
}

void SpectrumAnalyser::setSampleRate (double newRate)
{
    // Written so that a NaN also falls back to the default.
    rate = newRate > 0.0 ? newRate : defaultRate;
    reset();
}

void SpectrumAnalyser::reset() noexcept
{
    std::fill (history.begin(), history.end(), 0.0f);
    writeIndex = 0;
    levels.fill (floorDb);
    peaks.fill (floorDb);
    holdTimes.fill (0.0);
}

// Three decades spread over 48 equal ratios: index 0 is 20 Hz, 24 about 632 Hz and 48 is 20 kHz. A
// half index gives the geometric centre of a band.
double SpectrumAnalyser::bandEdge (double index) noexcept
{
    return 20.0 * std::pow (1000.0, index / bandCount);
}

void SpectrumAnalyser::compute (double elapsed) noexcept
{
    // a step back in time counts as none: it must not lift the peaks
    const double x = std::max (elapsed, 0.0);
    // Unrolls the ring so that the oldest sample comes first and the window tapers the true ends
    // of the signal. The mask wraps the index because size is a power of two.
    for (int k = 0; k < size; ++k)
        work[(size_t) k] = history[(size_t) ((writeIndex + k) & (size - 1))] * window[(size_t) k];
    // The transform works in place on twice the FFT length, so the upper half still holds what the
    // last call left there.
    std::fill (work.begin() + size, work.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (work.data(), true);

    constexpr int half = size / 2;
    const double binWidth = rate / size;
    // A sine of amplitude A peaks at A * windowSum / 2 in its bin, so this factor brings it back
    // to A.
    const double scale = 2.0 / windowSum;
    const double fall = x * 30.0;

    for (int i = 0; i < bandCount; ++i)
    {
        const double lower = bandEdge (i);
        const double upper = bandEdge (i + 1);
        const double centre = bandEdge (i + 0.5);

        // the centre read between bins, so narrow low bands still see the tone beside them
        const double h = std::clamp (centre / binWidth, 0.0, (double) half);
        // At 48 kHz a bin is 11.72 Hz wide. Band 0 runs from 20 to 23.1 Hz, bins 1.71 to 1.97, and
        // holds no whole bin, so the loop below finds nothing. Its centre at 1.83 then reads 17 %
        // of bin 1 and 83 % of bin 2.
        const int j = (int) h;
        const double f = h - j;
        double m = work[(size_t) j] * (1.0 - f) + work[(size_t) std::min (j + 1, half)] * f;

        const int v = (int) std::ceil (lower / binWidth);
        const int u = std::min ((int) std::floor (upper / binWidth), half);
        for (int b = std::max (v, 0); b <= u; ++b)
            m = std::max (m, (double) work[(size_t) b]);

        const float w = toDb (m * scale);
        auto& level = levels[(size_t) i];
        level = std::max (std::max (level - (float) fall, floorDb), w);

        auto& peak = peaks[(size_t) i];
        auto& hold = holdTimes[(size_t) i];
        if (level >= peak)
        {
            peak = level;
            hold = 0.0;
        }
        else
        {
            hold += x;
            // Bounded by the level, so the marker cannot sink into its bar.
            if (hold > 0.8)
                peak = std::max (peak - (float) (15.0 * x), level);
        }
    }
}

void prepareVuNeedle (VuNeedleState& state, double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : defaultRate;
    // One-pole smoothing factor per sample, about 0.00046 at 48 kHz. It depends on the rate, so a
    // new rate needs a new call.
    state.coefficient = 1.0 - std::exp (-1.0 / (rate * vuTimeConstant));
    state.stage1 = 0.0;
    state.stage2 = 0.0;
}

void vuNeedle (VuNeedleState& state, const float* samples, int count) noexcept
{
    if (samples == nullptr)
        return;
    const double c = state.coefficient;
    double s1 = state.stage1, s2 = state.stage2;
    for (int i = 0; i < count; ++i)
    {
        // Averages the rectified signal, not its power: a steady full-scale sine settles near
        // 2/pi, which vuLevel() corrects.
        s1 += (std::abs ((double) samples[i]) - s1) * c;
        s2 += (s1 - s2) * c;
    }
    // no denormals while the music is silent
    state.stage1 = s1 < 1e-12 ? 0.0 : s1;
    state.stage2 = s2 < 1e-12 ? 0.0 : s2;
}

void PeakHold::update (float peak, double seconds) noexcept
{
    const float d = toDb (peak);
    if (d >= level)
    {
        level = d;
        held = 0.0;
        return;
    }
    held += seconds;
    // Falls just for the part of this step that lies past the hold. With 1.4 s held and a step of
    // 0.2 s, held becomes 1.6 and the marker drops 0.1 * 20 = 2 dB.
    if (held > 1.5)
        level = std::max (level - (float) (std::min (held - 1.5, seconds) * 20.0), std::max (d, -100.0f));
}

void updateVuReference (VuReference& reference, double s, double t) noexcept
{
    // Silence and very quiet passages leave the reference where it was, and the negated test also
    // turns away a NaN duration.
    if (! std::isfinite (s) || s < -50.0 || ! (t > 0.0))
        return;
    const double p = std::pow (10.0, s / 10.0);
    if (reference.seconds < 3.0)
    {
        // Until 3 s have been accepted the newest reading replaces the mean; after that it is
        // averaged as power with a 20 s time constant.
        reference.meanPower = p;
        reference.seconds += t;
    }
    else
    {
        reference.meanPower += (p - reference.meanPower) * (1.0 - std::exp (-t / 20.0));
    }
}

double vuReference (const VuReference& reference) noexcept
{
    if (reference.studio)
        return -18.0;
    if (! (reference.seconds > 0.0) || ! (reference.meanPower > 0.0))
        return -12.0;
    // Music at -9 LUFS puts 0 VU at -9 dBFS; at -23 it stops at -18.
    return std::clamp (10.0 * std::log10 (reference.meanPower), -18.0, -6.0);
}

double vuLevel (const VuNeedleState& needle, const VuReference& reference) noexcept
{
    // Multiplying by pi/2 makes a steady sine read its peak amplitude, so full scale against a -18
    // reference reads +18 VU.
    const double a = needle.stage2 * juce::MathConstants<double>::halfPi;
    if (a <= 0.000001)
        return -60.0;
    const double dbfs = std::max (20.0 * std::log10 (a), -100.0);
    return std::max (dbfs - vuReference (reference), -60.0);
}

LoudnessMeter::~LoudnessMeter()
{
    close();
}

void LoudnessMeter::clearReadings() noexcept
{
    momentaryLufs = -std::numeric_limits<double>::infinity();
    shortTermLufs = -std::numeric_limits<double>::infinity();
    truePeakDb = -100.0f;
}

bool LoudnessMeter::open (double sampleRate, int channels)
{
    if (! (sampleRate > 0.0))
        sampleRate = defaultRate;
    channels = std::clamp (channels, 1, 2);
    if (state != nullptr && channels == channelCount && std::abs (sampleRate - rate) <= 0.5)
    {
        reset();
        // reset() makes a new library state, which can fail, so the pointer is tested again.
        return state != nullptr;
    }
    if (state != nullptr)
        ebur128_destroy (&state);

    rate = sampleRate;
    channelCount = channels;
    const auto rounded = (unsigned long) std::max (std::lround (sampleRate), 0L);
    // These modes also cover the momentary loudness and the sample peak that feed() asks for.
    state = ebur128_init ((unsigned int) channels, rounded, EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
    buffer.assign ((size_t) channels * chunkFrames, 0.0f);
    clearReadings();
    return state != nullptr;
}

void LoudnessMeter::reset()
{
    if (state != nullptr)
        ebur128_destroy (&state);
    if (channelCount > 0)
        state = ebur128_init ((unsigned int) channelCount, (unsigned long) std::max (std::lround (rate), 0L),
                              EBUR128_MODE_S | EBUR128_MODE_TRUE_PEAK);
    clearReadings();
}

void LoudnessMeter::close()
{
    if (state != nullptr)
        ebur128_destroy (&state);
    state = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<float>().swap (buffer);
}

void LoudnessMeter::feed (const float* left, const float* right, int count) noexcept
{
    if (state == nullptr || left == nullptr || count <= 0)
        return;
    if (right == nullptr)
        right = left;

    for (int done = 0; done < count;)
    {
        // The buffer holds chunkFrames frames, so a block of 10000 goes in as 4096, 4096 and 1808.
        const int n = std::min (chunkFrames, count - done);
        if (channelCount == 1)
            std::copy (left + done, left + done + n, buffer.begin());
        else
            for (int i = 0; i < n; ++i)
            {
                buffer[(size_t) (2 * i)] = left[done + i];
                buffer[(size_t) (2 * i + 1)] = right[done + i];
            }
        if (ebur128_add_frames_float (state, buffer.data(), (size_t) n) != EBUR128_SUCCESS)
            break;
        done += n;

        // The library's "prev" peaks cover just the latest add call, so they must be read after
        // each chunk or a peak in an earlier one would be lost.
        for (unsigned int c = 0; c < (unsigned int) channelCount; ++c)
        {
            double truePeak = 0.0, samplePeak = 0.0;
            if (ebur128_prev_true_peak (state, c, &truePeak) != EBUR128_SUCCESS)
                truePeak = 0.0;
            if (ebur128_prev_sample_peak (state, c, &samplePeak) != EBUR128_SUCCESS)
                samplePeak = 0.0;
            const double peak = std::max (truePeak, samplePeak);
            if (peak > silentAmplitude)
                truePeakDb = std::max (truePeakDb, (float) (20.0 * std::log10 (peak)));
        }
    }

    // A failed query leaves the earlier reading in place.
    double value = 0.0;
    if (ebur128_loudness_momentary (state, &value) == EBUR128_SUCCESS)
        momentaryLufs = value;
    if (ebur128_loudness_shortterm (state, &value) == EBUR128_SUCCESS)
        shortTermLufs = value;
}

} // namespace tavelin
