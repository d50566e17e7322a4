#pragma once

#include "Fx/EffectSpec.h"
#include "Fx/ParameterInfo.h"
#include "Fx/ProcessContext.h"

#include <cstdint>

namespace vek::fx
{

/** The interface of an audio effect.

    An effect belongs to one thread at a time: the owner sets parameters and calls process on its audio thread.
    process never allocates, locks or makes a system call. prepare fails (returns false) for a format the effect
    does not support, and the effect then leaves samples untouched. */
class Effect
{
public:
    virtual ~Effect() = default;

    virtual const char* name() const = 0;
    virtual bool prepare (const EffectSpec& spec) = 0;
    virtual void reset() = 0;
    virtual void process (float* const* channels, int numChannels, int numSamples, const ProcessContext& context) = 0;
    virtual bool isPrepared() const = 0;
    virtual int latencySamples() const = 0;
    /** True once after the latency changed; any thread may ask. */
    virtual bool takeLatencyChanged() = 0;
    virtual double tailSeconds() const = 0;

    virtual int numParameters() const = 0;
    /** Row 0 when the index is out of range. */
    virtual const ParameterInfo& parameterInfo (int index) const = 0;
    /** -1 when nothing matches or the id is null. */
    virtual int parameterIndex (const char* id) const = 0;
    virtual void setParameter (int index, float value) = 0;
    virtual float getParameter (int index) const = 0;
    virtual bool hasPendingStructuralChange() const = 0;
    virtual void commitStructuralChanges() = 0;

    virtual std::int64_t memoryBytes() const = 0;
    virtual void setForceWet (bool shouldForceWet) = 0;
    virtual bool supportsSpec (const EffectSpec& spec) const = 0;

protected:
    // hooks that the shared base calls; an effect fills in what it does differently
    virtual bool onPrepare() = 0;
    virtual void clearState() = 0;
    virtual void updateCoefficients (bool immediate) = 0;
    virtual void render (float* const* channels, int numChannels, int startSample, int numSamples) = 0;
    virtual int computeLatency() const = 0;
    virtual int maxLatency() const = 0;
    virtual std::int64_t extraMemoryBytes() const = 0;
    virtual bool isStructural (int index) const = 0;
    virtual void onStructuralChange() = 0;
};

} // namespace vek::fx
