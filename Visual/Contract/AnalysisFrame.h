#pragma once

#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** The full analysis of one hop of audio, as the audio analyser publishes it.

    Plain data, copied whole through the feature hub's triple slots; the field order is fixed.
    Fields that no source fills in this program (synth, the note feed) stay at their silent values.
*/
struct AnalysisFrame
{
    float level = 0.0f; // RMS of (L + R) / 2 over the hop
    float peak = 0.0f; // largest |(L + R) / 2|
    float left = 0.0f; // RMS of each channel
    float right = 0.0f;
    std::array<float, 8> bands {}; // band levels 0..1
    std::array<float, 32> spectrum {}; // display-bin levels 0..1
    std::array<float, 4> synth {};
    float onsetStrength = 0.0f; // 0..1
    std::int32_t onsetCount = 0; // since the analyser was made, kept across prepare
    float pitch = 0.0f; // Hz, 0 when none
    float pitchClarity = 0.0f; // 0..1
    float width = 0.0f; // side RMS / (side RMS + mid RMS)
    float correlation = 1.0f;
    float centroid = 0.0f; // power-weighted mean log-frequency position, 0..1
    std::int32_t noteCount = 0;
    float noteVelocity = 0.0f;
    std::int32_t noteNumber = -1;
    std::int32_t heldNotes = 0;
    std::uint64_t frameIndex = 0; // frames made since the last prepare
    std::array<float, 12> chroma {}; // C, C sharp, ... B; the largest is 1
    float momentaryLoudness = -70.0f; // LUFS
    float shortTermLoudness = -70.0f; // LUFS
    std::array<float, 256> waveLeft {};
    std::array<float, 256> waveRight {};
    float lowFlux = 0.0f;
    float highFlux = 0.0f;
    std::uint64_t position = 0; // position counter at the end of the hop
    float kickStrength = 0.0f;
    float snareStrength = 0.0f;
    float hatStrength = 0.0f;
    std::int32_t kickCount = 0;
    std::int32_t snareCount = 0;
    std::int32_t hatCount = 0;

    /** The frame of silence: every field 0 but correlation 1, noteNumber -1 and both loudness values -70. */
    static AnalysisFrame silent() noexcept { return {}; }
};

} // namespace vek::visual::v1
