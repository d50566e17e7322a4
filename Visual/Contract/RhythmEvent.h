#pragma once

#include <bit>
#include <cstdint>

namespace vek::visual::v1
{

/** One event of the rhythm tracker. */
struct RhythmEvent
{
    enum Kind : std::uint8_t
    {
        beat = 0,
        bar = 1,
        phrase = 2,
        buildUp = 3,
        drop = 4,
        section = 5,
        track = 6,
        highlight = 7
    };

    std::uint8_t kind = beat;
    std::uint64_t index = 0;
    double time = 0.0; // seconds on the player's timeline
    std::int64_t position = 0; // samples on the player's timeline
    float value = 0.0f; // strength; for a section the bits of its 32-bit value

    std::int32_t sectionValue() const noexcept { return std::bit_cast<std::int32_t> (value); }
};

} // namespace vek::visual::v1
