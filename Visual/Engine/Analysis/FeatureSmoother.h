#pragma once

#include "AnalysisFrame.h"
#include "EnvelopeFollower.h"
#include "Visual/Contract/SmoothedFeatures.h"

#include <array>

namespace vek::visual::v1
{

/** Turns the jumpy per-hop analysis frames into values that move smoothly at the picture rate,
    and into decaying pulses for onsets, notes and drum hits.

    Render thread only; fixed-size and allocation-free. It never resets.
*/
class FeatureSmoother
{
public:
    FeatureSmoother() noexcept;

    /** Advances every follower by dt seconds (0 or less counts as 1/60 s, at most 0.25 s) toward the frame
        and returns the updated features.
    */
    const SmoothedFeatures& update (const AnalysisFrame& frame, float dt) noexcept;

    const SmoothedFeatures& features() const noexcept { return out; }

private:
    std::array<EnvelopeFollower, 32> spectrumFollowers;
    std::array<EnvelopeFollower, 4> synthFollowers;
    std::array<EnvelopeFollower, 12> chromaFollowers;
    EnvelopeFollower levelFollower, slowLevelFollower;
    std::array<EnvelopeFollower, 8> bandFollowers;
    EnvelopeFollower pitchFollower, clarityFollower, widthFollower, centroidFollower;
    EnvelopeFollower loudnessFollower, shortTermFollower;
    float shortTermPeak = -70.0f;
    bool started = false;

    SmoothedFeatures out;
};

} // namespace vek::visual::v1
