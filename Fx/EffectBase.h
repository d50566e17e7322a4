#pragma once

#include "Fx/DelayLine.h"
#include "Fx/Effect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vek::fx::detail
{

/** What every effect shares: a static table of named parameters, smoothing at a control rate of one update per
    32 samples, a dry/wet mix with an equal-power and a linear law, the delay of the dry path by the effect's
    latency, the host's tempo and position, and the checks on the processing format.

    The last two rows of every table are the mix (0..1) and the mix law (0 equal power, 1 linear). */
class EffectBase : public Effect
{
public:
    static constexpr int maxParameters = 48;
    static constexpr int controlBlock = 32;

    const char* name() const override { return effectName; }
    bool prepare (const EffectSpec& spec) override;
    void reset() override;
    void process (float* const* channels, int numChannels, int numSamples, const ProcessContext& context) override;
    bool isPrepared() const override { return prepared; }
    int latencySamples() const override { return latency; }
    bool takeLatencyChanged() override { return latencyChanged.exchange (false); }

    int numParameters() const override { return parameterCount; }
    const ParameterInfo& parameterInfo (int index) const override;
    int parameterIndex (const char* id) const override;
    void setParameter (int index, float value) override;
    float getParameter (int index) const override;
    bool hasPendingStructuralChange() const override;
    void commitStructuralChanges() override;

    std::int64_t memoryBytes() const override;
    void setForceWet (bool shouldForceWet) override { forceWet = shouldForceWet; }
    bool supportsSpec (const EffectSpec& spec) const override;

protected:
    EffectBase (const char* effectName, const ParameterInfo* table, int rows);

    int computeLatency() const override { return 0; }
    int maxLatency() const override { return 0; }
    bool isStructural (int index) const override;
    void onStructuralChange() override {}

    struct ParameterSmoother
    {
        float smoothed = 0.0f; // in the smoothing domain: log2 of the value for logarithmic rows
        float target = 0.0f;
        float coefficient = 1.0f;
        int kind = 0;
        float minValue = -1e30f;
        float maxValue = 1e30f;
        float value = 0.0f;
        float lastInput = 0.0f;
        bool instant = true;
        bool settled = false;
    };

    double sampleRate = 48000.0;
    int numChannels = 2;
    int maxBlockSize = 512;
    std::uint32_t hostTag = 0x9e3779b9;

    int blockOffset = 0;

    double tempo = 120.0;
    double beatPosition = 0.0;
    bool playing = false;
    bool prepared = false;

    const char* effectName;
    const ParameterInfo* parameters;
    int parameterCount;

    std::array<float, maxParameters> requested {};
    std::array<float, maxParameters> committed {};
    std::array<float, maxParameters> current {};
    std::array<ParameterSmoother, maxParameters> smoothers {};

    int latency = 0;
    std::atomic<bool> latencyChanged { false };
    bool forceWet = false;
    bool firstUpdate = true;

    std::uint64_t samplesProcessed = 0;

    float dryGain = 1.0f, dryTarget = 1.0f, dryStep = 0.0f;
    float wetGain = 0.0f, wetTarget = 0.0f, wetStep = 0.0f;

    float mixLawBlend = 0.0f;
    float mixLawStep = 1.0f;

    std::vector<DelayLine> dryDelays;

private:
    void updateParameters();
    void updateMixGains();
    void refreshLatency();

    // the dry copy of one piece; a piece never crosses a control block
    float dryCopy[2][controlBlock] {};
};

} // namespace vek::fx::detail
