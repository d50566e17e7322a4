#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** The compact per-hop record that the rhythm tracker reads in order from a RecordRing. */
struct AnalysisRecord
{
    std::uint64_t index = 0; // the frame's frameIndex
    std::uint64_t position = 0; // position counter at the end of the hop
    float flux = 0.0f; // total rise of the eight band levels
    float lowFlux = 0.0f;
    float highFlux = 0.0f;
    float levelDb = -60.0f; // -60..0
    float lowDb = -60.0f;
    float highDb = -60.0f;
    float centroid = 0.0f;
    float sampleRate = 48000.0f;
    std::int32_t hop = 512;

    /** What a ring holds before anything was written. */
    static AnalysisRecord initial() noexcept { return {}; }
};

} // namespace vek::visual::v1
