#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vek::visual::v1
{

/** A precomputed analysis of one track. Owned by the engine object; the tracker only reads it. */
struct TrackGrid
{
    struct Section
    {
        double start = 0.0;
        double end = 0.0; // not read by the tracker
        std::uint8_t kind = 0; // 0 unknown .. 7 outro
        std::int32_t value = 0;
    };

    std::uint64_t key = 0; // the timeline's track key of the track it describes
    double highlight = 0.0; // seconds; 0 or less: none
    std::vector<double> beats; // seconds, ascending
    std::vector<std::uint8_t> downbeats; // one flag per beat, or empty
    std::vector<Section> sections;
    std::vector<double> drops;
    std::vector<std::pair<double, double>> buildUps;
    float confidence = 0.0f;
    std::int32_t barsPerPhrase = 0; // 1 or less: the tracker's
};

} // namespace vek::visual::v1
