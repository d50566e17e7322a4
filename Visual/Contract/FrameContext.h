#pragma once

#include "RhythmState.h"
#include "SmoothedFeatures.h"
#include "StemFrame.h"

#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** What the engine object passes to a scene each frame. Pointers may be null outside a running engine. */
struct FrameContext
{
    const SmoothedFeatures* features = nullptr;
    const RhythmState* rhythm = nullptr;
    float time = 0.0f; // seconds modulo 3600
    float dt = 0.0f; // seconds, 0 .. 0.25
    std::array<float, 4> macros {};
    std::array<float, 15> palette {}; // five linear RGB colours
    float userIntensity = 1.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float beatPulse = 0.0f;
    float eventStrength = 1.0f;
    const StemFrame* stems = nullptr;
    const void* voice = nullptr; // always null: nothing supplies voice data
    std::uint64_t seed = 0;
    std::uint64_t frameNumber = 0;
    std::uint32_t previousTexture = 0; // only during simulate and draw
};

} // namespace vek::visual::v1
