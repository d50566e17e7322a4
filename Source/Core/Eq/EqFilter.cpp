#include "EqFilter.h"

#include "Fx/BiquadEq.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace tavelin::core
{

namespace
{
constexpr double bandHz[eqBandCount] = { 31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000 };
// the equaliser holds its Q as floats, so the layout uses the float values too
constexpr double shelfQ = (double) 0.7071f;
constexpr double peakQ = (double) 1.2f;
} // namespace

double EqFilter::magnitudeAt (double frequency, double sampleRate) const
{
    if (! (sampleRate > 0.0))
        sampleRate = 48000.0;
    const auto c = vek::fx::BiquadEq::design (effectiveType(), hz, gain, q, sampleRate);
    // the state-variable filter's bilinear transform maps the digital frequency to this analogue one
    const double h =
        std::tan (juce::MathConstants<double>::pi * std::min (frequency, 0.499 * sampleRate) / sampleRate) / c.g;
    const std::complex<double> numerator (c.m2, c.m1 * h);
    const std::complex<double> denominator (1.0 - h * h, c.k * h);
    const auto response = c.m0 + numerator / denominator;
    return 20.0 * std::log10 (std::max (std::abs (response), 1e-12));
}

EqFilter bandFilter (int index, double gainDb)
{
    index = std::clamp (index, 0, eqBandCount - 1);
    EqFilter f;
    f.type = index == 0 ? 0 : (index == eqBandCount - 1 ? 2 : 1);
    f.hz = bandHz[index];
    f.q = f.type == 1 ? peakQ : shelfQ;
    f.gain = gainDb;
    return f;
}

float channelBalanceGain (float balance, int channel)
{
    const float b = std::isfinite (balance) ? std::clamp (balance, -1.0f, 1.0f) : 0.0f;
    if (channel == 0)
        return b > 0.0f ? 1.0f - b : 1.0f;
    return b < 0.0f ? 1.0f + b : 1.0f;
}

} // namespace tavelin::core
