/*
 * Serves blocks of two-channel audio from an export source at a fixed total length, filling up a
 * short source with zeros and fading out a long one.
 */
#include "TrackReader.h"

#include <algorithm>
#include <cmath>

namespace tavelin
{

bool TrackReader::read (std::int64_t start, int count, float* const* channels)
{
    if (start < 0 || count < 0 || start > frames - count || channels == nullptr)
        return false;
    float* left = channels[0];
    float* right = channels[1];

    const std::int64_t available = std::clamp<std::int64_t> (source->length - start, 0, count);
    if (available > 0 && ! core::readRingFrames (*source, start, available, left, right))
        return false;
    for (std::int64_t i = available; i < count; ++i)
    {
        if (left != nullptr)
            left[i] = 0.0f;
        if (right != nullptr)
            right[i] = 0.0f;
    }

    // an own track longer than the video fades out over its last half second instead of stopping dead
    if (source->length > frames)
    {
        // At 48000 Hz the fade is 24000 frames long, with a gain of 1 on its first frame and
        // 1/24000 on the last. The gain follows the absolute position, so it does not matter how
        // the reads are split into blocks.
        const auto fade = std::min<std::int64_t> ((std::int64_t) std::floor (0.5 * source->sampleRate), frames);
        if (fade > 0)
            for (std::int64_t i = std::max<std::int64_t> (0, frames - fade - start); i < count; ++i)
            {
                const auto gain = (float) ((double) (frames - (start + i)) / (double) fade);
                if (left != nullptr)
                    left[i] *= gain;
                if (right != nullptr)
                    right[i] *= gain;
            }
    }
    return true;
}

} // namespace tavelin
