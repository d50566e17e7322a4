#pragma once

#include <array>
#include <cstdint>

namespace vek::visual::v1
{

/** The per-frame smoothed audio features and pulses that every scene reads. Field order is fixed. */
struct SmoothedFeatures
{
    float level = 0.0f; // 0..1
    float levelSlow = 0.0f;
    std::array<float, 8> bands {};
    std::array<float, 32> spectrum {};
    std::array<float, 4> synth {};
    float bass = 0.0f; // mean of smoothed bands 0 and 1
    float mid = 0.0f; // bands 2, 3, 4
    float treble = 0.0f; // bands 5, 6, 7
    float onsetPulse = 0.0f; // 1 at an onset, decaying
    float notePulse = 0.0f;
    float pitch = 0.0f; // 0..1, log scale 40 Hz .. 2000 Hz
    float pitchClarity = 0.0f;
    float width = 0.0f;
    float centroid = 0.0f;
    std::int32_t heldNotes = 0;
    std::int32_t onsetCountSeen = 0;
    std::int32_t noteCountSeen = 0;
    float sinceOnset = 100.0f; // seconds
    std::array<float, 12> chroma {};
    float loudness = 0.0f; // momentary loudness, -50 LUFS = 0 .. -10 LUFS = 1
    float intensity = 0.0f; // short-term loudness against its recent peak
    std::int32_t pitchClass = -1; // -1 when all chroma are 0
    float kick = 0.0f;
    float snare = 0.0f;
    float hat = 0.0f;
    float sinceKick = 100.0f; // seconds
    std::int32_t kickCountSeen = 0;
    std::int32_t snareCountSeen = 0;
    std::int32_t hatCountSeen = 0;
};

} // namespace vek::visual::v1
