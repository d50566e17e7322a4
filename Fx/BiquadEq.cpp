/*
 * Filters audio through a cascade of state-variable sections in double precision, then applies a
 * ramped output gain. The base class calls updateCoefficients at the start of a control block to
 * turn parameter values into filter designs, slot fades and ramp targets, and then render for the
 * pieces of that block. render groups settled sections for renderSteady and hands those that fade,
 * ramp or interpolate to renderGeneral. Both paths use the same integrator states, kept per slot
 * and channel, so a section can move from one path to the other and carry on.
 */
#include "Fx/BiquadEq.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace vek::fx
{

namespace
{
// The order must match BiquadEq::Type, because the row's value is used directly as the type: 3
// shows lowCut and designs a low cut.
const char* const typeChoices[] = { "lowShelf", "peak", "highShelf", "lowCut", "highCut", "notch" };
const char* const toggleChoices[] = { "off", "on" };
const char* const mixLawChoices[] = { "equalPower", "linear" };

constexpr float smoothing = 0.02f;

// updateCoefficients reads these five rows as base + 0 to base + 4, so a change in their order or
// number has to be matched there and in rowsPerBand, outputGainRow and numTableRows.
#define VEK_EQ_BAND(n, type, freq, q)                                                                                  \
    {                                                                                                                  \
        "eq.band" #n ".type",  "Band " #n " type", 0.0f, 5.0f, type, "",                                               \
        ParameterInfo::choice, typeChoices,        6,    0.0f, true                                                    \
    },                                                                                                                 \
        { "eq.band" #n ".freqHz",                                                                                      \
          "Band " #n " frequency",                                                                                     \
          20.0f,                                                                                                       \
          20000.0f,                                                                                                    \
          freq,                                                                                                        \
          "Hz",                                                                                                        \
          ParameterInfo::logarithmic,                                                                                  \
          nullptr,                                                                                                     \
          0,                                                                                                           \
          smoothing,                                                                                                   \
          true },                                                                                                      \
        { "eq.band" #n ".gainDb",                                                                                      \
          "Band " #n " gain",                                                                                          \
          -24.0f,                                                                                                      \
          24.0f,                                                                                                       \
          0.0f,                                                                                                        \
          "dB",                                                                                                        \
          ParameterInfo::decibels,                                                                                     \
          nullptr,                                                                                                     \
          0,                                                                                                           \
          smoothing,                                                                                                   \
          true },                                                                                                      \
        { "eq.band" #n ".q",          "Band " #n " Q", 0.1f, 18.0f,     q,   "",                                       \
          ParameterInfo::logarithmic, nullptr,         0,    smoothing, true },                                        \
    {                                                                                                                  \
        "eq.band" #n ".enabled", "Band " #n " on", 0.0f, 1.0f, 1.0f, "", ParameterInfo::toggle, toggleChoices, 2,      \
            0.0f, true                                                                                                 \
    }

// Eight bands of five rows take indexes 0 to 39, which puts the output gain on row 40. Mix and mix
// law must stay last, because EffectBase::updateMixGains finds them by counting back from the end.
const ParameterInfo eqTable[BiquadEq::numTableRows] = {
    VEK_EQ_BAND (1, 0.0f, 100.0f, 0.7071f),
    VEK_EQ_BAND (2, 1.0f, 400.0f, 1.0f),
    VEK_EQ_BAND (3, 1.0f, 2500.0f, 1.0f),
    VEK_EQ_BAND (4, 2.0f, 8000.0f, 0.7071f),
    VEK_EQ_BAND (5, 1.0f, 1000.0f, 1.0f),
    VEK_EQ_BAND (6, 1.0f, 1000.0f, 1.0f),
    VEK_EQ_BAND (7, 1.0f, 1000.0f, 1.0f),
    VEK_EQ_BAND (8, 1.0f, 1000.0f, 1.0f),
    { "eq.outputGainDb", "Output", -24.0f, 12.0f, 0.0f, "dB", ParameterInfo::decibels, nullptr, 0, smoothing, true },
    { "eq.mix", "Mix", 0.0f, 1.0f, 1.0f, "", ParameterInfo::linear, nullptr, 0, smoothing, true },
    { "eq.mixLaw", "Mix law", 0.0f, 1.0f, 0.0f, "", ParameterInfo::choice, mixLawChoices, 2, 0.0f, true },
};

#undef VEK_EQ_BAND

struct Tick
{
    double a1, a2, a3;
};

// Solves the feedback loop of the two trapezoidal integrators in closed form, so the loop needs no
// extra unit delay. With g and k above 0 the divisor is greater than 1; g = 1 and k = 1 make all
// three factors 1/3.
inline Tick tickFactors (double g, double k)
{
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    return { a1, a2, g * a2 };
}

// Advances one filter by a sample. v1 is the band-pass and v2 the low-pass output; m0, m1 and m2
// mix them with the input into the wanted response.
inline double runFilter (double& ic1eq, double& ic2eq, const Tick& t, double m0, double m1, double m2, double x)
{
    const double v3 = x - ic2eq;
    const double v1 = t.a1 * ic1eq + t.a2 * v3;
    const double v2 = ic2eq + t.a2 * ic1eq + t.a3 * v3;
    // Both outputs had to be computed first, since they need the old states. The trapezoidal rule
    // gives the new state as twice the output minus the old one.
    ic1eq = 2.0 * v1 - ic1eq;
    ic2eq = 2.0 * v2 - ic2eq;
    return m0 * x + m1 * v1 + m2 * v2;
}

// Decaying states would otherwise shrink into denormal numbers, which can be slow to compute with.
// The limit is about 300 dB below full scale.
inline void flushTiny (double& value)
{
    if (std::abs (value) < 1e-15)
        value = 0.0;
}
} // namespace

BiquadEq::BiquadEq() : EffectBase ("eq", eqTable, numTableRows) {}

const ParameterInfo* BiquadEq::parameterTable()
{
    return eqTable;
}

// The mix weights follow from how the outputs behave: far below the cut-off v1 goes to 0 and v2 to
// x, far above it both go to 0, and at the cut-off v1 is x / k. A low shelf therefore gives 1 + (a
// * a - 1) = a * a at the bottom and 1 at the top.
BiquadEq::Coefficients BiquadEq::design (int type, double frequency, double gainDb, double q, double rate)
{
    if (type == lowShelf || type == highShelf)
        q = std::clamp (q, 0.3, 2.0);

    // a is the square root of the amplitude gain: +12 dB gives a = 1.995 and a * a = 3.98.
    const double a = std::pow (10.0, gainDb / 40.0);
    // The tangent below grows without bound towards half the sample rate, so the frequency stops
    // short of it. At 44.1 kHz the limit is 19845 Hz, below the parameter's maximum of 20 kHz.
    const double f = std::clamp (frequency, 1.0, 0.45 * rate);
    const double g = std::tan (juce::MathConstants<double>::pi * f / rate);
    const double k = 1.0 / q;

    switch (type)
    {
        // Shifting g by the square root of a keeps the given frequency at the middle of the slope,
        // where the gain is a, half the decibel value.
        case lowShelf: return { g / std::sqrt (a), k, 1.0, k * (a - 1.0), a * a - 1.0 };
        case peak:
        {
            // Dividing the damping by a makes a cut the exact inverse of a boost of the same size
            // and Q.
            const double kp = 1.0 / (q * a);
            return { g, kp, 1.0, kp * (a * a - 1.0), 0.0 };
        }
        case highShelf: return { g * std::sqrt (a), k, a * a, k * (1.0 - a) * a, 1.0 - a * a };
        case lowCut: return { g, k, 1.0, -k, -1.0 };
        case highCut: return { g, k, 0.0, 0.0, 1.0 };
        case notch: return { g, k, 1.0, -k, 0.0 };
        default: return { g, k, 1.0, 0.0, 0.0 };
    }
}

// A count given to setNumSections takes effect only here: 0 becomes 1 and 12 becomes 8. The steps
// make type fades and on/off ramps last 10 ms, so 1/480 per sample at 48 kHz.
bool BiquadEq::onPrepare()
{
    activeSections = std::clamp (numSections, 1, maxSections);
    const float step = (float) (1.0 / std::max (1.0, std::round (0.01 * sampleRate)));
    for (auto& section : sections)
    {
        section.crossfadeStep = step;
        section.enableStep = step;
    }
    return true;
}

// Clearing the integrators is enough, because the base's reset makes the next update immediate,
// and that update sets slots, weights and gains anew.
void BiquadEq::clearState()
{
    for (auto& section : sections)
        for (auto& state : section.states)
            state.ic1eq = state.ic2eq = 0.0;
}

// Picks the slot that the new type fades into and starts the fade. A slot still sounding with this
// type comes first and keeps its state, so switching back in mid-fade resumes the same filter.
// Otherwise the first silent slot is cleared and used.
void BiquadEq::chooseSlot (Section& section, int type)
{
    int chosen = -1;
    for (int j = 0; j < 3; ++j)
        if (section.slotWeight[j] > 0.0f && section.slotType[j] == type)
            chosen = j;

    if (chosen < 0)
    {
        for (int j = 0; j < 3 && chosen < 0; ++j)
            if (section.slotWeight[j] == 0.0f)
                chosen = j;

        if (chosen < 0)
        {
            // every slot still sounds: take the weakest and share its weight among the other two
            const float* w = section.slotWeight;
            if (w[2] < std::min (w[0], w[1]))
                chosen = 2;
            else
                chosen = w[0] > w[1] ? 1 : 0;

            // With weights 0.5, 0.3 and 0.2, slot 2 is taken and dividing the others by 0.8 gives
            // 0.625 and 0.375, which add up to 1 again.
            const float stolen = w[chosen];
            section.slotWeight[chosen] = 0.0f;
            if (1.0f - stolen > 0.0f)
                for (int j = 0; j < 3; ++j)
                    if (j != chosen)
                        section.slotWeight[j] /= 1.0f - stolen;
        }

        section.slotType[chosen] = type;
        section.states[2 * chosen] = {};
        section.states[2 * chosen + 1] = {};
    }

    // The fade is computed from these frozen weights, so one that interrupts another starts at the
    // levels already reached.
    for (int j = 0; j < 3; ++j)
        section.startWeight[j] = section.slotWeight[j];
    section.activeSlot = chosen;
    section.crossfadeProgress = 0.0f;
}

// An immediate update, the first after a reset, puts the full weight on slot 0 and sets the gains
// to their targets. Later ones only set up fades and ramps, which render then carries out sample
// by sample.
void BiquadEq::updateCoefficients (bool immediate)
{
    for (int s = 0; s < activeSections; ++s)
    {
        auto& section = sections[s];
        const int base = rowsPerBand * s;
        const int type = (int) std::floor (current[(size_t) base] + 0.5f);
        const float frequency = current[(size_t) base + 1];
        const float gain = current[(size_t) base + 2];
        const float q = current[(size_t) base + 3];
        const bool enabled = current[(size_t) base + 4] >= 0.5f;

        if (immediate)
        {
            for (int j = 0; j < 3; ++j)
            {
                section.slotType[j] = type;
                section.slotWeight[j] = section.startWeight[j] = j == 0 ? 1.0f : 0.0f;
            }
            section.activeSlot = 0;
            section.crossfadeProgress = 1.0f;
            section.enableGain = enabled ? 1.0f : 0.0f;
        }
        else
        {
            const int active = section.activeSlot;
            const bool keep = section.slotType[active] == type
                && (section.slotWeight[active] == 1.0f || section.crossfadeProgress < 1.0f);
            if (! keep)
                chooseSlot (section, type);
        }

        section.enableTarget = enabled ? 1.0f : 0.0f;
        section.interpolate = false;

        for (int j = 0; j < 3; ++j)
        {
            // The active slot is designed even at weight 0, because chooseSlot may just have
            // started its fade.
            if (! immediate && section.slotWeight[j] <= 0.0f && j != section.activeSlot)
                continue;

            auto& from = section.designedFrom[j];
            Coefficients fresh;
            // Unchanged inputs reuse the last design. The sample rate is not compared, which works
            // because a new rate comes through prepare, whose reset forces an immediate update
            // past this shortcut.
            if (! immediate && from.type == section.slotType[j] && from.frequency == frequency && from.gain == gain
                && from.q == q)
            {
                fresh = section.coefficients[j];
            }
            else
            {
                fresh = design (section.slotType[j], frequency, gain, q, sampleRate);
                from = { section.slotType[j], frequency, gain, q };
            }

            section.previous[j] = immediate ? fresh : section.coefficients[j];
            section.coefficients[j] = fresh;
            if (section.previous[j] != fresh)
                section.interpolate = true;

            for (int c = 0; c < 2; ++c)
            {
                flushTiny (section.states[2 * j + c].ic1eq);
                flushTiny (section.states[2 * j + c].ic2eq);
            }
        }
    }

    const float gain = (float) std::pow (10.0, (double) current[outputGainRow] / 20.0);
    if (immediate)
    {
        outputGain = outputGainTarget = gain;
        outputGainStep = 0.0f;
    }
    else
    {
        // Starting from the old target, not from the running sum, drops the rounding error that
        // the additions in render leave behind.
        outputGain = outputGainTarget;
        outputGainTarget = gain;
        outputGainStep = (outputGainTarget - outputGain) / (float) controlBlock;
    }
}

// Expects sections in cascade order whose fade is over, whose enable gain is 1 and whose
// coefficients stand still. Their active slot then has weight 1 and is the only one that has to
// run.
void BiquadEq::renderSteady (const int* indexes, int count, double* const* samples, int channelCount, int numSamples)
{
    // the steady sections of a run are gathered so both channels go through the whole cascade sample by sample;
    // each channel still sees the sections in order, so the result equals running them one after another
    SvfState* states[maxSections][2];
    for (int n = 0; n < count; ++n)
    {
        auto& section = sections[indexes[n]];
        const int slot = section.activeSlot;
        const auto& c = section.coefficients[slot];
        const auto t = tickFactors (c.g, c.k);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto& state = section.states[2 * slot + ch];
            state.a1 = t.a1;
            state.a2 = t.a2;
            state.a3 = t.a3;
            state.k = c.k;
            state.m0 = c.m0;
            state.m1 = c.m1;
            state.m2 = c.m2;
            states[n][ch] = &state;
        }
    }

    for (int ch = 0; ch < channelCount; ++ch)
    {
        double* x = samples[ch];
        for (int i = 0; i < numSamples; ++i)
        {
            double value = x[i];
            for (int n = 0; n < count; ++n)
            {
                auto& st = *states[n][ch];
                value = runFilter (st.ic1eq, st.ic2eq, { st.a1, st.a2, st.a3 }, st.m0, st.m1, st.m2, value);
            }
            x[i] = value;
        }
    }
}

// Feeds the sounding slots the same input and adds them by weight, while the on/off ramp, the
// interpolation and the type fade advance per sample. The input is overwritten only after the
// slots have read it.
void BiquadEq::renderGeneral (Section& section, double* const* samples, int channelCount, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        // blockOffset lets a control block split over several calls continue its ramp: with blocks
        // of 32, offset 8 and i = 0 give 0.25. The last fraction is 31/32, and the next block
        // starts at the end value.
        const double fraction = (double) (blockOffset + i) / (double) controlBlock;

        if (section.enableGain < section.enableTarget)
            section.enableGain = std::min (section.enableGain + section.enableStep, section.enableTarget);
        else if (section.enableGain > section.enableTarget)
            section.enableGain = std::max (section.enableGain - section.enableStep, section.enableTarget);

        double sum[2] = { 0.0, 0.0 };
        for (int j = 0; j < 3; ++j)
        {
            const double weight = section.slotWeight[j];
            if (weight <= 0.0)
                continue;

            Coefficients c = section.coefficients[j];
            if (section.interpolate)
            {
                const auto& p = section.previous[j];
                c.g = p.g + fraction * (c.g - p.g);
                c.k = p.k + fraction * (c.k - p.k);
                c.m0 = p.m0 + fraction * (c.m0 - p.m0);
                c.m1 = p.m1 + fraction * (c.m1 - p.m1);
                c.m2 = p.m2 + fraction * (c.m2 - p.m2);
            }
            const auto t = tickFactors (c.g, c.k);

            for (int ch = 0; ch < channelCount; ++ch)
            {
                auto& st = section.states[2 * j + ch];
                sum[ch] += weight * runFilter (st.ic1eq, st.ic2eq, t, c.m0, c.m1, c.m2, samples[ch][i]);
            }
        }

        // The weights move after the sample is mixed. From 1, 0, 0 with slot 1 active, a progress
        // of 0.25 gives 0.75, 0.25, 0, so the sum stays 1.
        if (section.crossfadeProgress < 1.0f)
        {
            section.crossfadeProgress += section.crossfadeStep;
            const float progress = section.crossfadeProgress;
            for (int j = 0; j < 3; ++j)
            {
                const bool isActive = j == section.activeSlot;
                // The end of the fade writes exact values, because updateCoefficients and
                // chooseSlot compare weights with 1 and 0, which summed steps could narrowly miss.
                if (progress >= 1.0f)
                    section.slotWeight[j] = isActive ? 1.0f : 0.0f;
                else
                    section.slotWeight[j] = (1.0f - progress) * section.startWeight[j] + (isActive ? progress : 0.0f);
            }
            if (progress >= 1.0f)
                section.crossfadeProgress = 1.0f;
        }

        const double enable = section.enableGain;
        for (int ch = 0; ch < channelCount; ++ch)
        {
            const double x = samples[ch][i];
            samples[ch][i] = enable >= 1.0 ? sum[ch] : x + enable * (sum[ch] - x);
        }
    }
}

void BiquadEq::render (float* const* channels, int channelCount, int startSample, int numSamples)
{
    channelCount = std::min (channelCount, 2);
    numSamples = std::min (numSamples, (int) controlBlock);

    double buffer[2][controlBlock];
    double* samples[2] = { buffer[0], buffer[1] };
    for (int ch = 0; ch < channelCount; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer[ch][i] = channels[ch][startSample + i];

    int steady[maxSections];
    int steadyCount = 0;
    // Collected sections have to run before a later one that needs renderGeneral. With 2 fading
    // and 0, 1 and 3 steady, 0 and 1 run together, then 2, then 3.
    const auto flushSteady = [&] {
        if (steadyCount > 0)
            renderSteady (steady, steadyCount, samples, channelCount, numSamples);
        steadyCount = 0;
    };

    for (int s = 0; s < activeSections; ++s)
    {
        auto& section = sections[s];
        if (section.crossfadeProgress >= 1.0f)
        {
            // A section that is off passes its input through, so skipping it need not end the
            // group. During a type fade it is rendered even when off, so that the fade can finish.
            if (section.enableGain == 0.0f && section.enableTarget == 0.0f)
                continue;

            if (section.enableGain == 1.0f && section.enableTarget == 1.0f && ! section.interpolate)
            {
                steady[steadyCount++] = s;
                continue;
            }
        }

        flushSteady();
        renderGeneral (section, samples, channelCount, numSamples);
    }
    flushSteady();

    // Computed once for both channels, so that outputGain advances only once per sample. Adding
    // the step first lets the last sample of a control block reach the target.
    float gains[controlBlock];
    for (int i = 0; i < numSamples; ++i)
    {
        outputGain += outputGainStep;
        gains[i] = outputGain;
    }
    for (int ch = 0; ch < channelCount; ++ch)
        for (int i = 0; i < numSamples; ++i)
            channels[ch][startSample + i] = (float) buffer[ch][i] * gains[i];
}

} // namespace vek::fx
