/*
 * Keeps an effect's parameters, smooths them, blends dry with wet and cuts the audio into control
 * blocks, while the derived effect makes the sound through hooks. Values go from requested to
 * current, which updateParameters refreshes at the start of a control block before the mix gains
 * and coefficients are computed from it. Structural rows stop on the way in committed, until
 * prepare or commitStructuralChanges copies them. process does nothing until prepare has
 * succeeded.
 */
#include "Fx/EffectBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vek::fx::detail
{

namespace
{
bool isWholeNumberKind (int kind)
{
    return kind == ParameterInfo::choice || kind == ParameterInfo::toggle;
}

// Logarithmic rows are smoothed as base-2 logarithms, so they move by equal ratios: halfway from
// 100 to 400 Hz is 200 Hz. The lower limit keeps the logarithm finite for 0.
float toDomain (int kind, float value)
{
    return kind == ParameterInfo::logarithmic ? std::log2 (std::max (value, 1e-9f)) : value;
}

float fromDomain (int kind, float value)
{
    return kind == ParameterInfo::logarithmic ? std::exp2 (value) : value;
}

// the part of an id after its first '.', or null when it has none
const char* afterFirstDot (const char* id)
{
    const char* dot = std::strchr (id, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

bool startsWith (const char* text, const char* prefix, size_t prefixLength)
{
    return std::strncmp (text, prefix, prefixLength) == 0;
}
} // namespace

EffectBase::EffectBase (const char* nameToUse, const ParameterInfo* table, int rows)
    : effectName (nameToUse), parameters (table), parameterCount (std::clamp (rows, 0, maxParameters))
{
    for (int i = 0; i < parameterCount; ++i)
    {
        requested[(size_t) i] = parameters[i].defaultValue;
        committed[(size_t) i] = parameters[i].defaultValue;
        current[(size_t) i] = parameters[i].defaultValue;
    }
}

bool EffectBase::supportsSpec (const EffectSpec& spec) const
{
    return spec.sampleRate >= 44100.0 && spec.sampleRate <= 192000.0 && (spec.numChannels == 1 || spec.numChannels == 2)
        && spec.maxBlockSize > 0;
}

// Clears prepared first, so that after a failure process leaves the samples alone. The order
// matters: onPrepare can use the new sample rate, the latency is computed after it, and reset
// returns early unless prepared is already true.
bool EffectBase::prepare (const EffectSpec& spec)
{
    prepared = false;
    if (! supportsSpec (spec))
        return false;

    sampleRate = spec.sampleRate;
    numChannels = spec.numChannels;
    maxBlockSize = spec.maxBlockSize;
    hostTag = spec.hostTag;

    for (int i = 0; i < parameterCount; ++i)
    {
        const auto& row = parameters[i];
        auto& smoother = smoothers[(size_t) i];
        committed[(size_t) i] = requested[(size_t) i];
        smoother.kind = row.kind;
        smoother.minValue = row.minValue;
        smoother.maxValue = row.maxValue;

        // At 48 kHz and 0.02 s the coefficient is 1 - exp(-32 / 960), about 0.033, which closes
        // some 63 % of a gap in 30 blocks, or 20 ms.
        if (row.smoothingSeconds > 0.0f && ! isWholeNumberKind (row.kind))
        {
            smoother.instant = false;
            // one step per control block of 32 samples
            smoother.coefficient = (float) (1.0 - std::exp (-32.0 / (sampleRate * (double) row.smoothingSeconds)));
        }
        else
        {
            smoother.instant = true;
            smoother.coefficient = 1.0f;
        }
    }

    if (! onPrepare())
        return false;

    dryDelays.clear();
    // The lines are sized for the largest latency, not the present one, so a structural change can
    // alter the latency without allocating them again.
    const int maximumLatency = maxLatency();
    if (maximumLatency >= 1)
    {
        dryDelays.resize (2);
        for (auto& line : dryDelays)
            line.prepare (maximumLatency + 2);
    }

    // A change of mix law takes 10 ms in steps of one control block: at 48 kHz with blocks of 32,
    // 32 / 480 is about 0.067, so 15 blocks.
    mixLawStep = (float) controlBlock / (float) std::max (1.0, std::round (0.01 * sampleRate));
    refreshLatency();

    prepared = true;
    reset();
    return true;
}

void EffectBase::refreshLatency()
{
    const int newLatency = computeLatency();
    if (newLatency != latency)
        latencyChanged.store (true);
    latency = newLatency;
}

// Setting samplesProcessed to 0 puts the next process call on a block boundary, so
// updateParameters runs before any render, and firstUpdate makes it jump to the targets instead of
// gliding.
void EffectBase::reset()
{
    if (! prepared)
        return;

    samplesProcessed = 0;
    firstUpdate = true;
    for (auto& line : dryDelays)
        line.clear();
    clearState();
}

const ParameterInfo& EffectBase::parameterInfo (int index) const
{
    if (index < 0 || index >= parameterCount)
        index = 0;
    return parameters[index];
}

// Tries the full id, then the aliases, then the id without its prefix, so an exact match wins.
// "band1.q" finds "eq.band1.q", since only the part up to the first dot is dropped.
int EffectBase::parameterIndex (const char* id) const
{
    if (id == nullptr)
        return -1;

    for (int i = 0; i < parameterCount; ++i)
        if (std::strcmp (parameters[i].id, id) == 0)
            return i;

    // ids of an older naming that still find their rows
    struct Alias
    {
        const char* requestedPrefix;
        const char* parameterPrefix;
    };
    static constexpr Alias aliases[] = { { "reverb.", "plateReverb." } };

    for (const auto& alias : aliases)
    {
        const auto requestedLength = std::strlen (alias.requestedPrefix);
        const auto parameterLength = std::strlen (alias.parameterPrefix);
        if (! startsWith (id, alias.requestedPrefix, requestedLength))
            continue;

        for (int i = 0; i < parameterCount; ++i)
            if (startsWith (parameters[i].id, alias.parameterPrefix, parameterLength)
                && std::strcmp (parameters[i].id + parameterLength, id + requestedLength) == 0)
                return i;
    }

    // an id given without the effect's own prefix
    for (int i = 0; i < parameterCount; ++i)
        if (const char* rest = afterFirstDot (parameters[i].id); rest != nullptr && std::strcmp (rest, id) == 0)
            return i;

    return -1;
}

// Stores only the request; a realtime row takes it up at the next control block, a structural one
// after a commit. NaN is turned away because clamp would let it through. Choices are rounded after
// clamping: on a range of 0 to 5, 1.6 becomes 2 and 9 becomes 5.
void EffectBase::setParameter (int index, float value)
{
    if (index < 0 || index >= parameterCount || std::isnan (value))
        return;

    const auto& row = parameters[index];
    value = std::clamp (value, row.minValue, row.maxValue);
    if (isWholeNumberKind (row.kind))
        value = std::floor (value + 0.5f);
    requested[(size_t) index] = value;
}

// Returns the value asked for, not the smoothed one in use.
float EffectBase::getParameter (int index) const
{
    if (index < 0 || index >= parameterCount)
        return 0.0f;
    return requested[(size_t) index];
}

bool EffectBase::isStructural (int index) const
{
    return index >= 0 && index < parameterCount && ! parameters[index].realtime;
}

bool EffectBase::hasPendingStructuralChange() const
{
    for (int i = 0; i < parameterCount; ++i)
        if (isStructural (i) && requested[(size_t) i] != committed[(size_t) i])
            return true;
    return false;
}

void EffectBase::commitStructuralChanges()
{
    // Has to be asked before the copy, after which nothing differs any more. The copy in turn
    // precedes onStructuralChange, so that the hook finds the new values in committed.
    const bool changed = hasPendingStructuralChange();
    committed = requested;
    if (! changed)
        return;

    onStructuralChange();
    refreshLatency();
    if (prepared)
        reset();
}

std::int64_t EffectBase::memoryBytes() const
{
    auto bytes = extraMemoryBytes();
    for (const auto& line : dryDelays)
        bytes += line.bufferBytes();
    return bytes;
}

void EffectBase::updateParameters()
{
    for (int i = 0; i < parameterCount; ++i)
    {
        auto& s = smoothers[(size_t) i];
        const float input = isStructural (i) ? committed[(size_t) i] : requested[(size_t) i];

        const auto jump = [&s, input] {
            s.smoothed = s.target = toDomain (s.kind, input);
            s.value = std::clamp (input, s.minValue, s.maxValue);
            s.settled = true;
        };

        if (firstUpdate)
        {
            s.lastInput = input;
            jump();
        }
        else if (! s.settled || input != s.lastInput)
        {
            s.lastInput = input;
            if (s.instant)
            {
                jump();
            }
            else
            {
                s.target = toDomain (s.kind, input);
                s.smoothed += (s.target - s.smoothed) * s.coefficient;
                // An exponential approach may never land exactly on its target, so the last tiny
                // gap is closed by hand. The row then counts as settled and is skipped until its
                // input changes.
                if (std::abs (s.target - s.smoothed) <= 1e-6f * std::max (std::abs (s.target), 1.0f))
                    s.smoothed = s.target;

                if (s.smoothed != s.target)
                {
                    s.settled = false;
                    s.value = std::clamp (fromDomain (s.kind, s.smoothed), s.minValue, s.maxValue);
                }
                else
                {
                    s.settled = true;
                    // Taking the input itself avoids the rounding of a trip through log2 and exp2,
                    // so a request for 1000 Hz ends at exactly 1000.
                    s.value = std::clamp (input, s.minValue, s.maxValue);
                }
            }
        }

        current[(size_t) i] = s.value;
    }

    updateMixGains();

    // updateMixGains above still needs the flag, so it is cleared only now and handed on as a
    // copy.
    const bool immediate = firstUpdate;
    firstUpdate = false;
    updateCoefficients (immediate);
}

// Relies on the table ending with mix and mix law. A table with fewer than two rows counts as
// fully wet.
void EffectBase::updateMixGains()
{
    const float mix = parameterCount >= 2 ? current[(size_t) (parameterCount - 2)] : 1.0f;
    const float law = parameterCount >= 1 ? current[(size_t) (parameterCount - 1)] : 0.0f;

    const float blendTarget = std::floor (law + 0.5f) == 1.0f ? 1.0f : 0.0f;
    if (firstUpdate)
        mixLawBlend = blendTarget;
    else if (mixLawBlend < blendTarget)
        mixLawBlend = std::min (mixLawBlend + mixLawStep, blendTarget);
    else if (mixLawBlend > blendTarget)
        mixLawBlend = std::max (mixLawBlend - mixLawStep, blendTarget);

    float dry = 0.0f, wet = 1.0f;
    if (! forceWet)
    {
        float powerDry, powerWet;
        // The ends are set by hand because the cosine of a rounded half pi is not exactly 0, and
        // process compares the gains with exact 0 and 1 to choose its shortcuts.
        if (mix <= 0.0f)
        {
            powerDry = 1.0f;
            powerWet = 0.0f;
        }
        else if (mix >= 1.0f)
        {
            powerDry = 0.0f;
            powerWet = 1.0f;
        }
        else
        {
            const float angle = mix * juce::MathConstants<float>::halfPi;
            powerDry = std::cos (angle);
            powerWet = std::sin (angle);
        }

        const float m = std::clamp (mix, 0.0f, 1.0f);
        const float linearDry = 1.0f - m;
        const float linearWet = m;
        // At mix 0.5 equal power gives 0.707 for each side and linear 0.5; a blend of 0.5 lies
        // between them at about 0.604.
        dry = powerDry + (linearDry - powerDry) * mixLawBlend;
        wet = powerWet + (linearWet - powerWet) * mixLawBlend;
    }

    if (firstUpdate)
    {
        dryGain = dryTarget = dry;
        wetGain = wetTarget = wet;
        dryStep = wetStep = 0.0f;
    }
    else
    {
        dryGain = dryTarget;
        wetGain = wetTarget;
        dryTarget = dry;
        wetTarget = wet;
        dryStep = (dryTarget - dryGain) / (float) controlBlock;
        wetStep = (wetTarget - wetGain) / (float) controlBlock;
    }
}

// Cuts the buffer at control block boundaries, which count from the last reset and not from the
// start of the call. With blocks of 32 and 20 samples already processed, a call of 100 is split
// into 12, 32, 32 and 24.
void EffectBase::process (float* const* channels, int channelCount, int numSamples, const ProcessContext& context)
{
    const juce::ScopedNoDenormals noDenormals;

    if (! prepared || channels == nullptr || numSamples <= 0)
        return;

    const int n = std::min ({ channelCount, numChannels, 2 });
    if (n <= 0)
        return;

    tempo = std::isfinite (context.tempo) && context.tempo > 0.0 ? context.tempo : 120.0;
    playing = context.playing;

    int done = 0;
    while (done < numSamples)
    {
        const int offset = (int) (samplesProcessed % (std::uint64_t) controlBlock);
        const int length = std::min (controlBlock - offset, numSamples - done);

        if (offset == 0)
        {
            // Moves the position given for the start of the call on to this block: 96 samples at
            // 120 BPM and 48 kHz add 0.004 beats.
            beatPosition = context.position + (double) done * tempo / 60.0 / sampleRate;
            updateParameters();
        }

        const bool fullyDry = dryGain == 1.0f && dryTarget == 1.0f && wetGain == 0.0f && wetTarget == 0.0f;
        const bool fullyWet = dryGain == 0.0f && dryTarget == 0.0f && wetGain == 1.0f && wetTarget == 1.0f;

        if (! fullyWet)
        {
            // The dry signal must be saved before render, which writes its result over the input.
            for (int c = 0; c < n; ++c)
            {
                const float* in = channels[c] + done;
                if (latency > 0 && (size_t) c < dryDelays.size())
                {
                    auto& line = dryDelays[(size_t) c];
                    for (int i = 0; i < length; ++i)
                        dryCopy[c][i] = line.process (in[i], latency);
                }
                else
                {
                    std::copy (in, in + length, dryCopy[c]);
                }
            }
        }

        blockOffset = offset;
        // Runs even when the output is fully dry, so the effect's filters and ramps keep up with
        // the sound.
        render (channels, n, done, length);

        if (fullyDry)
        {
            for (int c = 0; c < n; ++c)
                std::copy (dryCopy[c], dryCopy[c] + length, channels[c] + done);
            dryGain += dryStep * (float) length;
            wetGain += wetStep * (float) length;
        }
        else if (fullyWet)
        {
            dryGain += dryStep * (float) length;
            wetGain += wetStep * (float) length;
        }
        else
        {
            float dryGains[controlBlock], wetGains[controlBlock];
            // Both channels share these gains, so that dryGain and wetGain advance once per
            // sample.
            for (int i = 0; i < length; ++i)
            {
                dryGain += dryStep;
                wetGain += wetStep;
                dryGains[i] = dryGain;
                wetGains[i] = wetGain;
            }

            for (int c = 0; c < n; ++c)
            {
                float* out = channels[c] + done;
                for (int i = 0; i < length; ++i)
                    out[i] = dryGains[i] * dryCopy[c][i] + wetGains[i] * out[i];
            }
        }

        samplesProcessed += (std::uint64_t) length;
        done += length;
    }
}

} // namespace vek::fx::detail
