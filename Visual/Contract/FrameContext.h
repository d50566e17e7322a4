#pragma once

#include "RhythmState.h"
#include "SmoothedFeatures.h"
#include "StemFrame.h"

#include <array>
#include <cstdint>

namespace vek::visual::v1
{
struct AnalysisFrame;

/** What the engine object passes to a scene each frame. Pointers may be null outside a running engine. */
struct FrameContext
{
    const SmoothedFeatures* features = nullptr;
    const AnalysisFrame* analysis = nullptr; // the raw frame: waveforms
    const RhythmState* rhythm = nullptr;
    float time = 0.0f; // seconds modulo 3600
    float dt = 0.0f; // seconds, 0 .. 0.25
    float phase = 0.0f; // the music clock, seconds modulo 3600, faster with louder music
    std::array<float, 4> macros {};
    std::array<float, 15> palette {}; // background, deep shade, primary, secondary, highlight; linear RGB
    float userIntensity = 1.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float renderScale = 1.0f; // 1 offline and on the processor path
    float detail = 1.0f; // the quality row's: 0.45, 0.7 or 1
    std::array<float, 4> onsetAges {}; // seconds since the last four onsets, newest first
    float dropPulse = 0.0f;
    float beatPulse = 0.0f;
    float eventStrength = 1.0f;
    const StemFrame* stems = nullptr;
    const void* voice = nullptr; // always null: nothing supplies voice data
    std::uint64_t seed = 0;
    std::uint64_t frameNumber = 0;
    float scaleDpi = 1.0f; // target pixels per logical point; 1 on the processor path
    std::int32_t lineCount = 24; // line budget of scenes made of many lines
    std::uint32_t paletteGradient = 0; // device texture of the 256 x 1 palette ramp, 0 for none
    std::uint32_t previousTexture = 0; // only during simulate and draw
};

} // namespace vek::visual::v1
