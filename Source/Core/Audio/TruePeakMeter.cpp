/*
 * Measures peaks between samples by running the signal through four 12-tap phases cut from one
 * 48-tap filter. The filter table is built on first use and shared, while each meter owns its
 * history ring and its maximum. process carries both from call to call, so a new, unrelated signal
 * needs a reset first.
 */
#include "Source/Core/Audio/TruePeakMeter.h"

#include <algorithm>
#include <cmath>

namespace tavelin::core
{

namespace
{
// I0 from its power series, terms up to index 39
double besselI0Series (double x)
{
    double sum = 0.0;
    double term = 1.0; // (x/2)^k / k!
    for (int k = 0; k < 40; ++k)
    {
        if (k > 0)
            term *= (x / 2.0) / (double) k;
        sum += term * term;
    }
    return sum;
}

TruePeakTable buildTable()
{
    constexpr double pi = 3.14159265358979323846;
    double w[48];
    double total = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        const double e = (double) i - 24.0;
        const double x = e / 4.0;
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double r = e / 24.0;
        // The window is 1 at the centre (i = 24) and falls to 1 / I0(9) at i = 0, where the root
        // is zero.
        w[i] = sinc * besselI0Series (9.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0Series (9.0);
        total += w[i];
    }

    // Tap k of phase p is w[4k + p]. The 48 taps are scaled to sum to 4, so each phase has a gain
    // near 1.
    TruePeakTable table {};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 12; ++k)
            table[(size_t) p][(size_t) k] = (float) (w[4 * k + p] * 4.0 / total);
    return table;
}
} // namespace

const TruePeakTable& truePeakTable()
{
    static const TruePeakTable table = buildTable();
    return table;
}

float TruePeakMeter::process (const float* samples, int numSamples) noexcept
{
    const auto& table = truePeakTable();
    float peak = 0.0f;

    for (int n = 0; n < numSamples; ++n)
    {
        // Stepping back by one (0 becomes 11) overwrites the oldest sample and leaves the sample
        // from k steps ago at writeIndex + k.
        writeIndex = (writeIndex + 11) % 12;
        history[(size_t) writeIndex] = samples[n];

        for (int p = 0; p < 4; ++p)
        {
            float y = 0.0f;
            for (int k = 0; k < 12; ++k)
                y += history[(size_t) ((writeIndex + k) % 12)] * table[(size_t) p][(size_t) k];
            peak = std::max (peak, std::abs (y));
        }
    }

    maximum = std::max (maximum, peak);
    return peak;
}

void TruePeakMeter::reset() noexcept
{
    history.fill (0.0f);
    writeIndex = 0;
    maximum = 0.0f;
}

} // namespace tavelin::core
