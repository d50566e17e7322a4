/*
 * Feeds a low-passed copy of each stereo channel into the other and shelves the direct signal, so
 * headphones sound closer to loudspeakers. prepare designs the coefficients for the rate and must
 * run again when the rate changes; process then filters sample by sample with state kept between
 * calls, so successive blocks have to be one continuous stream. process blends dry and filtered
 * sound by `fade` and swaps coefficients and clears state only once `fade` has reached 0, where
 * the filtered signal is inaudible.
 */
#include "Source/Core/Audio/Crossfeed.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace tavelin::core
{

namespace
{
constexpr double pi = 3.14159265358979323846;

// |H (z)|^2 of the K-weighting of ITU-R BS.1770 (pre-filter and high-pass at 48 kHz) at z = e^(-jw)
double kWeightingPower (double frequency)
{
    // The cap keeps the angle below pi, because this weighting is defined at 48 kHz even when the
    // crossfeed runs at a higher rate.
    const double w = 2.0 * pi * std::min (frequency, 23900.0) / 48000.0;
    const std::complex<double> z = std::polar (1.0, -w);
    const auto z2 = z * z;

    const auto shelf = (1.53512485958697 - 2.69169618940638 * z + 1.19839281085285 * z2)
        / (1.0 - 1.69065929318241 * z + 0.73248077421585 * z2);
    const auto highPass = (1.0 - 2.0 * z + z2) / (1.0 - 1.99004745483398 * z + 0.99007225036621 * z2);
    return std::norm (shelf * highPass);
}

struct Strength
{
    double cutoffHz, feedDb;
};

constexpr Strength strengths[Crossfeed::numModes] = { { 0.0, 0.0 }, { 650.0, 9.5 }, { 700.0, 6.0 }, { 700.0, 4.5 } };

inline void flushTiny (double& value)
{
    // In silence the recursive filters decay without end; snapping to zero stops them before the
    // subnormal range, where arithmetic is slow on many processors.
    if (std::abs (value) < 1e-30)
        value = 0.0;
}
} // namespace

CrossfeedCoefficients designCrossfeed (double cutoffHz, double feedDb, double sampleRate)
{
    CrossfeedCoefficients c;
    // The feed is split so that the direct path ends up feedDb above the crossed one at low
    // frequencies: 6 dB gives -8 dB crossed and -2 dB direct. The shelf corner is moved to match:
    // a 700 Hz cut-off then gives about 975 Hz.
    const double gLowDb = feedDb * (-5.0 / 6.0) - 3.0;
    const double gHighDb = feedDb / 6.0 - 3.0;
    const double gLow = std::pow (10.0, gLowDb / 20.0);
    const double gHigh = 1.0 - std::pow (10.0, gHighDb / 20.0);
    const double cutoffHigh = cutoffHz * std::pow (2.0, (gLowDb - 20.0 * std::log10 (gHigh)) / 12.0);

    c.b1Low = std::exp (-2.0 * pi * cutoffHz / sampleRate);
    c.a0Low = gLow * (1.0 - c.b1Low);
    c.b1High = std::exp (-2.0 * pi * cutoffHigh / sampleRate);
    c.a0High = 1.0 - gHigh * (1.0 - c.b1High);
    c.a1High = -c.b1High;

    // level compensation over 400 log-spaced frequencies from 20 Hz to 20 kHz, K-weighted
    double weights = 0.0, weightedPower = 0.0;
    for (int i = 0; i < 400; ++i)
    {
        // The cap keeps the measured frequency below half the sample rate when that rate is low.
        const double f = std::min (20.0 * std::pow (1000.0, ((double) i + 0.5) / 400.0), 0.49 * sampleRate);
        const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / sampleRate);
        const auto direct = (c.a0High + c.a1High * z) / (1.0 - c.b1High * z);
        const auto crossed = c.a0Low / (1.0 - c.b1Low * z);
        const double w = kWeightingPower (f);
        weights += w;
        weightedPower += w * std::norm (direct + crossed);
    }
    // The power ratio becomes an amplitude factor through the square root. Direct and crossed were
    // summed as complex values, since a centred signal reaches both paths in phase.
    c.gain = weightedPower > 0.0 ? std::sqrt (weights / weightedPower) : 1.0;
    return c;
}

void Crossfeed::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    // Index 0 keeps its default coefficients, which pass the signal through.
    for (int m = 1; m < numModes; ++m)
        coefficients[m] = designCrossfeed (strengths[m].cutoffHz, strengths[m].feedDb, sampleRate);

    fadeStep = (float) (1.0 / std::max (1.0, 0.02 * sampleRate));
    clearFilters();
    activeMode = std::clamp (mode.load(), 0, numModes - 1);
    fade = activeMode != 0 ? 1.0f : 0.0f;
}

void Crossfeed::clearFilters() noexcept
{
    lowLeft = lowRight = highLeft = highRight = previousLeft = previousRight = 0.0;
}

void Crossfeed::process (float* left, float* right, int numSamples) noexcept
{
    const int requested = std::clamp (mode.load(), 0, numModes - 1);
    if (requested == 0 && activeMode == 0)
        return;

    for (int i = 0; i < numSamples; ++i)
    {
        if (requested != activeMode)
        {
            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                fade = 0.0f;
                activeMode = requested;
                clearFilters();
                // At fade 0 the dry input is the output, so the rest of the block can stay
                // untouched.
                if (requested == 0)
                    return;
            }
        }
        else if (fade < 1.0f)
        {
            fade = std::min (fade + fadeStep, 1.0f);
        }

        const auto& c = coefficients[activeMode];
        // Both inputs are read before either is overwritten, as each output needs both.
        const double l = left[i];
        const double r = right[i];

        lowLeft = c.a0Low * l + c.b1Low * lowLeft;
        lowRight = c.a0Low * r + c.b1Low * lowRight;
        highLeft = c.a0High * l + c.a1High * previousLeft + c.b1High * highLeft;
        highRight = c.a0High * r + c.a1High * previousRight + c.b1High * highRight;
        previousLeft = l;
        previousRight = r;

        flushTiny (lowLeft);
        flushTiny (lowRight);
        flushTiny (highLeft);
        flushTiny (highRight);

        const auto outLeft = (float) ((highLeft + lowRight) * c.gain);
        const auto outRight = (float) ((highRight + lowLeft) * c.gain);

        if (fade >= 1.0f)
        {
            left[i] = outLeft;
            right[i] = outRight;
        }
        else
        {
            const auto inLeft = (float) l;
            const auto inRight = (float) r;
            left[i] = inLeft + (outLeft - inLeft) * fade;
            right[i] = inRight + (outRight - inRight) * fade;
        }
    }
}

} // namespace tavelin::core
