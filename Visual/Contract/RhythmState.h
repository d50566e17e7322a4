#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** What the rhythm tracker reports each frame; valid until the next advance. */
struct RhythmState
{
    std::uint8_t mode = 0; // 0 no rhythm, 1 own tracking, 3 track grid
    float bpm = 0.0f;
    float confidence = 0.0f;
    std::uint64_t beatIndex = 0;
    float beatPhase = 0.0f;
    std::int32_t beatsPerBar = 4;
    std::uint64_t barIndex = 0;
    float barPhase = 0.0f;
    std::int32_t barsPerPhrase = 8;
    std::uint64_t phraseIndex = 0;
    float phrasePhase = 0.0f;
    float buildUp = 0.0f;
    std::uint32_t dropCount = 0;
    float sinceDrop = 1000000.0f;
    float toDrop = -1.0f;
    std::int32_t sectionIndex = 0;
    std::uint8_t sectionKind = 0;
    float intensity = 0.0f;
    std::uint32_t trackCount = 0;
    std::uint8_t live = 0;
};

} // namespace vek::visual::v1
