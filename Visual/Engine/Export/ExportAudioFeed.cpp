/*
 * Pulls sound from a reader block by block and pushes it into an analyser, carrying on with
 * silence so that the position reaches its target even beyond the track.
 */
#include "ExportAudioFeed.h"

#include "Visual/Engine/Analysis/AudioAnalyser.h"

#include <algorithm>
#include <cstring>

namespace vek::visual::v1
{

ExportAudioFeed::ExportAudioFeed (AudioReader& source) : reader (source), length (source.lengthInSamples())
{
    const int channels = std::max (1, reader.numChannels());
    for (int c = 0; c < channels; ++c)
    {
        buffers.push_back (std::make_unique<Block>());
        std::memset (buffers.back()->samples, 0, sizeof (Block::samples));
        pointers.push_back (buffers.back()->samples);
    }
}

bool ExportAudioFeed::feedUntil (AudioAnalyser& analyser, std::int64_t& position, std::int64_t target)
{
    while (position < target)
    {
        const auto block = (int) std::min<std::int64_t> (target - position, blockFrames);
        // With length 10000, position 8192 and a full block, n is 1808 and the other 2288 frames
        // are zeroed. Past the end n is 0 and the reader is not called.
        const auto n = (int) std::clamp<std::int64_t> (length - position, 0, block);
        if (n > 0 && ! reader.read (position, n, pointers.data()))
            return false;
        for (float* channel : pointers)
            std::fill (channel + n, channel + block, 0.0f);
        analyser.push (pointers[0], pointers.size() > 1 ? pointers[1] : nullptr, block);
        position += block;
    }
    return true;
}

} // namespace vek::visual::v1
