#pragma once

#include <cstdint>

namespace vek::visual::v1
{

/** The player's play-head for one played block.

    The beat-grid fields carry a host's tempo grid; every writer in this program leaves them at these values,
    and the rhythm tracker then follows the music itself.
*/
struct TimelineFrame
{
    std::uint8_t valid = 0; // 1 when a host wrote the frame
    std::uint8_t playing = 0;
    std::int32_t beatsPerBar = 4;
    std::int32_t beatUnit = 4;
    double tempo = 0.0;
    double beatPosition = 0.0;
    double barStart = 0.0;
    std::uint64_t position = 0; // timeline position in samples at the start of the block
    double sampleRate = 48000.0;
    std::uint64_t trackKey = 0; // opaque; a change means another track started
};

} // namespace vek::visual::v1
