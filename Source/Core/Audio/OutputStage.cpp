/*
 * Applies equalizer and balance, crossfeed, gain, peak metering and dither to audio blocks in
 * place, in that order. The setters store checked values in shared fields; process loads them for
 * each block and ramps the gain, the balance and the equalizer mix toward them. Band changes also
 * raise a flag, which makes pushBandParameters copy the bands into the filters before the next
 * block is filtered. prepare must run first, since process leaves the buffer untouched until then.
 * The response functions work out curves from the same stored bands without touching audio.
 */
#include "OutputStage.h"

#include "Dither.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavelin::core
{

namespace
{
constexpr std::uint32_t hostTag = 0x54415645; // "TAVE"
constexpr int minimumBlock = 32;
constexpr int sectionsPerEffect = 5;
// keeps the multiplicative gain ramp away from zero, where it could never leave again
constexpr float gainFloor = 1e-9f;
constexpr double gainRampSeconds = 0.05, mixRampSeconds = 0.03;

float clampOr (float v, float lo, float hi, float fallback)
{
    return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
}

float finiteOr (double v, float fallback)
{
    return std::isfinite (v) ? (float) v : fallback;
}

int effectiveType (int type)
{
    // Types 0 and 2 are kept and anything else becomes 1, so a 7 is stored as 1.
    return type == 0 || type == 2 ? type : 1;
}

/** Equal within the smallest normal float or a float epsilon of the larger value. */
bool nearlyEqual (float a, float b)
{
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// Stores the fields one by one and does not raise bandsDirty. That has to happen after the last
// band is stored, or the filters keep their old settings.
void storeBand (OutputStage::EqBand& band, const EqFilter& f, float left, float right, bool enabled)
{
    band.type.exchange (effectiveType (f.type));
    band.frequency.exchange (finiteOr (f.hz, 1000.0f));
    band.q.exchange (finiteOr (f.q, 1.0f));
    band.gainLeft.exchange (left);
    band.gainRight.exchange (right);
    band.enabled.exchange (enabled);
}
} // namespace

OutputStage::OutputStage() : ditherState { ditherSeedLeft, ditherSeedRight }
{
    for (auto& effect : eq)
        effect.setNumSections (sectionsPerEffect);
    for (int b = 0; b < eqBandCount; ++b)
        storeBand (bands[(size_t) b], bandFilter (b, 0.0), 0.0f, 0.0f, true);
    gainSmoother.setCurrentAndTargetValue (1.0f);
}

float OutputStage::normalisationValue (float dB)
{
    return clampOr (dB, -24.0f, 12.0f, 0.0f);
}

void OutputStage::prepare (double rate, int blockSize)
{
    rate = rate > 0.0 ? rate : 48000.0;
    sampleRate.store (rate);
    numChannels = 2;
    // process steps by maxBlock, so a block size of 0 must not get through: the floor of 32 keeps
    // its loop moving.
    maxBlock = std::max (blockSize, minimumBlock);

    const vek::fx::EffectSpec spec { rate, maxBlock, 1, hostTag };
    // Forces a full push, since the filters must hold the bands even when none changed since the
    // last one.
    bandsDirty.exchange (true);
    pushBandParameters();
    for (auto& effect : eq)
        effect.prepare (spec);

    crossfeed.prepare (rate);
    dryBuffer.setSize (2, maxBlock, false, true, true);

    const double dB = (eqEnabled.load() ? preampDb.load() : 0.0f) + normalisationGainDb.load();
    const float g = dB > -100.0 ? (float) std::pow (10.0, dB / 20.0) : 0.0f;
    const float v = muted.load() ? 0.0f : std::clamp (volume.load(), 0.0f, 1.0f);
    gainSmoother.reset ((int) std::floor (gainRampSeconds * rate));
    // Starts at the target with no ramp, so playback does not glide in from an older gain. Volume
    // is cubed: 0.5 gives 0.125, about -18 dB.
    gainSmoother.setCurrentAndTargetValue (v * v * v * g * fade.load() + gainFloor);
    lastGain = g;

    eqMix.reset ((int) std::floor (mixRampSeconds * rate));
    eqMix.setCurrentAndTargetValue (eqEnabled.load() ? 1.0f : 0.0f);
    const float b = balance.load();
    for (int c = 0; c < 2; ++c)
    {
        balanceRamp[(size_t) c].reset ((int) std::floor (mixRampSeconds * rate));
        balanceRamp[(size_t) c].setCurrentAndTargetValue (channelBalanceGain (b, c));
    }

    prepared = true;
    reset();
}

void OutputStage::reset() noexcept
{
    for (auto& effect : eq)
        effect.reset();
    for (auto& meter : meters)
        meter.reset();
    // prepare of the crossfeed clears its filters and takes the requested mode at once; it allocates nothing
    crossfeed.prepare (sampleRate.load());
}

void OutputStage::pushBandParameters() noexcept
{
    // The flag is cleared before the fields are read: a change that lands during the copy raises
    // it again and is sent with the next block.
    if (! bandsDirty.exchange (false))
        return;
    for (int b = 0; b < eqBandCount; ++b)
    {
        const auto& band = bands[(size_t) b];
        const int p = (b % sectionsPerEffect) * vek::fx::BiquadEq::rowsPerBand;
        for (int c = 0; c < 2; ++c)
        {
            // Each channel runs through two effects in a row, 0 and 1 for left, 2 and 3 for right,
            // with five bands to an effect. Band 7 thus goes to the third section of effects 1 and
            // 3.
            auto& effect = eq[(size_t) (2 * c + (b >= sectionsPerEffect ? 1 : 0))];
            effect.setParameter (p + 0, (float) effectiveType (band.type.load()));
            effect.setParameter (p + 1, band.frequency.load());
            effect.setParameter (p + 3, band.q.load());
            effect.setParameter (p + 2, c == 0 ? band.gainLeft.load() : band.gainRight.load());
            effect.setParameter (p + 4, band.enabled.load() ? 1.0f : 0.0f);
        }
    }
}

void OutputStage::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    // a stretch outside the buffer would write past its end
    if (startSample < 0)
        return;
    // A start beyond the end makes this negative, which the check below turns away.
    numSamples = std::min (numSamples, buffer.getNumSamples() - startSample);
    if (! prepared || numSamples < 1)
        return;
    pushBandParameters();

    const int n = std::min (buffer.getNumChannels(), numChannels);
    if (n < 1)
        return;
    float* channels[2] = { buffer.getWritePointer (0, startSample),
                           n > 1 ? buffer.getWritePointer (1, startSample) : nullptr };

    // The balance sits on the filtered side of this mix, so switching the equalizer off fades the
    // balance out too.
    eqMix.setTargetValue (eqEnabled.load() ? 1.0f : 0.0f);
    const float b = balance.load();
    for (int c = 0; c < 2; ++c)
        balanceRamp[(size_t) c].setTargetValue (numChannels == 2 ? channelBalanceGain (b, c) : 1.0f);

    // balance and equalizer
    if (eqMix.isSmoothing() || eqMix.getCurrentValue() > 0.0f)
    {
        const vek::fx::ProcessContext context { 120.0, 0.0, false };
        // Longer blocks are cut into pieces of at most maxBlock, the size that dryBuffer and the
        // filters were prepared for.
        for (int offset = 0; offset < numSamples; offset += maxBlock)
        {
            const int length = std::min (maxBlock, numSamples - offset);
            for (int c = 0; c < n; ++c)
            {
                float* x = channels[c] + offset;
                juce::FloatVectorOperations::copy (dryBuffer.getWritePointer (c), x, length);
                float* one[1] = { x };
                eq[(size_t) (2 * c)].process (one, 1, length, context);
                eq[(size_t) (2 * c + 1)].process (one, 1, length, context);

                auto& ramp = balanceRamp[(size_t) c];
                if (ramp.isSmoothing())
                {
                    for (int i = 0; i < length; ++i)
                        x[i] *= ramp.getNextValue();
                }
                else if (ramp.getTargetValue() != 1.0f)
                {
                    juce::FloatVectorOperations::multiply (x, ramp.getTargetValue(), length);
                }
            }

            if (eqMix.isSmoothing() || eqMix.getCurrentValue() < 1.0f)
            {
                for (int i = 0; i < length; ++i)
                {
                    // One weight per frame for both channels keeps them in step. With w 0.25, dry
                    // 0.4 and filtered 0.8 the result is 0.5.
                    const float w = eqMix.getNextValue();
                    for (int c = 0; c < n; ++c)
                    {
                        const float dry = dryBuffer.getReadPointer (c)[i];
                        float& y = channels[c][offset + i];
                        y = dry + w * (y - dry);
                    }
                }
            }
        }
    }
    else
    {
        // Fully bypassed: the filters are emptied so that a later switch-on does not bring back
        // old audio, and the balance jumps to its target since its ramp would not be heard.
        for (auto& effect : eq)
            effect.reset();
        for (auto& ramp : balanceRamp)
            ramp.setCurrentAndTargetValue (ramp.getTargetValue());
    }

    if (n == 2)
        crossfeed.process (channels[0], channels[1], numSamples);

    // gain: normalisation and preamp, volume cubed, sleep fade
    const double dB = (eqEnabled.load() ? (double) preampDb.load() : 0.0) + (double) normalisationGainDb.load();
    const float g = dB > -100.0 ? (float) std::pow (10.0, dB / 20.0) : 0.0f;
    // A jump swaps the old decibel gain for the new one inside the current value: at 0.8 with
    // lastGain 1 and g 0.5 it lands on 0.4. A volume ramp under way then goes on from there. The
    // test on lastGain avoids a division by zero.
    if (gainJump.exchange (false) && lastGain > 0.0f)
        gainSmoother.setCurrentAndTargetValue (std::max (gainSmoother.getCurrentValue() * g / lastGain, gainFloor));
    lastGain = g;
    const float v = muted.load() ? 0.0f : std::clamp (volume.load(), 0.0f, 1.0f);
    const float target = v * v * v * g * fade.load() + gainFloor;
    // Keeps the ramp from starting over on each block when the recomputed target is the same.
    if (! nearlyEqual (target, gainSmoother.getTargetValue()))
        gainSmoother.setTargetValue (target);

    // At full gain the target is 1 + 1e-9, which rounds to exactly 1.0f, so the samples are not
    // multiplied at all once the ramp has ended.
    if (gainSmoother.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float value = gainSmoother.getNextValue();
            for (int c = 0; c < n; ++c)
                channels[c][i] *= value;
        }
    }
    else if (const float value = gainSmoother.getCurrentValue(); value != 1.0f)
    {
        for (int c = 0; c < n; ++c)
            juce::FloatVectorOperations::multiply (channels[c], value, numSamples);
    }

    // true peak of what leaves the stage
    float peak = truePeak.load();
    // Measured after the gain and before dither. The value carries over from block to block as a
    // running maximum.
    for (int c = 0; c < n; ++c)
        peak = std::max (peak, meters[(size_t) c].process (channels[c], numSamples));
    truePeak.store (peak);
    const float peakDb = peak > 1e-6f ? std::max (20.0f * std::log10 (peak), -100.0f) : -120.0f;
    if (peakDb > truePeakDb.load())
        truePeakDb.store (peakDb);

    const int bits = ditherBits.load();
    // Dither comes last, because a later change of level would break its match to the target bit
    // depth.
    if (bits == 16 || bits == 24)
        for (int c = 0; c < n; ++c)
            applyDither (channels[c], numSamples, ditherState[(size_t) c], bits);
}

void OutputStage::setVolume (float v, bool shouldMute)
{
    volume.exchange (clampOr (v, 0.0f, 1.0f, 0.0f));
    muted.exchange (shouldMute);
}

void OutputStage::setPreamp (float dB)
{
    preampDb.exchange (clampOr (dB, EqPreset::minPreampDb, EqPreset::maxPreampDb, 0.0f));
    changeCounter.fetch_add (1);
}

void OutputStage::setEqEnabled (bool enabled)
{
    eqEnabled.exchange (enabled);
    changeCounter.fetch_add (1);
}

void OutputStage::setBandGain (int channel, int band, float dB)
{
    // While a preset with filters is in force the bands hold its filters and not the fixed
    // sliders, so single gains are ignored.
    if (channel < 0 || channel > 1 || band < 0 || band >= eqBandCount || parametric.load())
        return;
    const float gain = clampOr (dB, -EqPreset::maxBandGainDb, EqPreset::maxBandGainDb, 0.0f);
    auto& b = bands[(size_t) band];
    (channel == 0 ? b.gainLeft : b.gainRight).exchange (gain);
    // the flag after the field, so a push never misses a change
    bandsDirty.exchange (true);
    changeCounter.fetch_add (1);
}

void OutputStage::setBandGainBoth (int band, float dB)
{
    setBandGain (0, band, dB);
    setBandGain (1, band, dB);
}

void OutputStage::applyPreset (const EqPreset& preset)
{
    const bool usesFilters = preset.usesFilters();
    const auto gain = [] (double g, double limit) {
        return std::isfinite (g) ? (float) std::clamp (g, -limit, limit) : 0.0f;
    };
    for (int i = 0; i < eqBandCount; ++i)
    {
        auto& band = bands[(size_t) i];
        // Filters beyond eqBandCount are dropped, and bands without a filter are switched off so
        // that nothing of the previous preset stays in them.
        if (usesFilters)
        {
            if (i < (int) preset.filters.size())
            {
                const auto& f = preset.filters[(size_t) i];
                const float g = gain (f.gain, EqFilter::maxGainDb);
                storeBand (band, f, g, g, true);
            }
            else
            {
                storeBand (band, EqFilter { 1, 1000.0, 0.0, 1.0 }, 0.0f, 0.0f, false);
            }
        }
        else
        {
            const float l = gain (preset.left[(size_t) i], EqPreset::maxBandGainDb);
            const float r = preset.linked ? l : gain (preset.right[(size_t) i], EqPreset::maxBandGainDb);
            storeBand (band, bandFilter (i, 0.0), l, r, true);
        }
    }
    parametric.exchange (usesFilters);
    balance.exchange (clampOr (preset.balance, -1.0f, 1.0f, 0.0f));
    preampDb.exchange (clampOr (preset.preamp, EqPreset::minPreampDb, EqPreset::maxPreampDb, 0.0f));
    changeCounter.fetch_add (1);
    // Raised after the last band is stored, so the push it triggers reads the whole preset.
    bandsDirty.exchange (true);
    changeCounter.fetch_add (1);
}

void OutputStage::setNormalisationGain (float dB)
{
    // The gain is stored before the flag, so a block that sees the flag also sees the new gain and
    // jumps to it.
    normalisationGainDb.exchange (normalisationValue (dB));
    gainJump.exchange (true);
}

void OutputStage::setNormalisationGainRamped (float dB)
{
    // No flag here, so the change runs through the 50 ms gain ramp.
    normalisationGainDb.exchange (normalisationValue (dB));
}

void OutputStage::setFade (float factor)
{
    fade.exchange (clampOr (factor, 0.0f, 1.0f, 1.0f));
}

void OutputStage::setDitherBits (int bits)
{
    ditherBits.exchange (bits == 16 || bits == 24 ? bits : 0);
}

double OutputStage::bandResponse (int band, int channel, double frequency, double rate) const
{
    const auto& b = bands[(size_t) band];
    const EqFilter f { b.type.load(), (double) b.frequency.load(),
                       (double) (channel == 0 ? b.gainLeft.load() : b.gainRight.load()), (double) b.q.load() };
    return f.magnitudeAt (frequency, rate);
}

float OutputStage::autoPreamp() const
{
    const double rate = sampleRate.load();
    // Sums the enabled bands at each swept frequency and keeps the louder channel. A peak of +6.5
    // dB gives -6.5; starting at 0 means that cuts alone do not ask for a boost. The result is
    // returned, not set.
    double largest = 0.0;
    forEachSweepFrequency ([&] (double f) {
        for (int c = 0; c < 2; ++c)
        {
            double sum = 0.0;
            for (int b = 0; b < eqBandCount; ++b)
                if (bands[(size_t) b].enabled.load())
                    sum += bandResponse (b, c, f, rate);
            largest = std::max (largest, sum);
        }
    });
    return (float) -largest;
}

double OutputStage::responseAt (double frequency, int channel) const
{
    if (! eqEnabled.load())
        return 0.0;
    channel = std::clamp (channel, 0, 1);
    const double rate = sampleRate.load();
    double dB = preampDb.load();
    if (numChannels == 2)
    {
        const float gain = channelBalanceGain (balance.load(), channel);
        // A fully silenced side has gain 0, whose logarithm is minus infinity; -120 dB stands in
        // for it.
        dB += gain > 0.0f ? std::max (20.0 * std::log10 ((double) gain), -120.0) : -120.0;
    }
    for (int b = 0; b < eqBandCount; ++b)
        if (bands[(size_t) b].enabled.load())
            dB += bandResponse (b, channel, frequency, rate);
    return dB;
}

bool OutputStage::isBitTransparent() const
{
    // Balance and preamp are not tested because they take effect only with the equalizer on.
    return ! eqEnabled.load() && crossfeed.mode.load() == 0 && normalisationGainDb.load() == 0.0f && ! muted.load()
        && volume.load() >= 1.0f && ditherBits.load() == 0 && fade.load() >= 1.0f;
}

} // namespace tavelin::core
