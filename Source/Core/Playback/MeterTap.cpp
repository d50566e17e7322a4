/*
 * Copies played audio into two parallel rings that share one pair of indexes, then hands the call
 * to the next sink. Only pushPlayed moves the write index and only read moves the read index; live
 * audio passes by without being stored.
 */
#include "Source/Core/Playback/MeterTap.h"

#include "Source/Common/SpscRing.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

MeterTap::MeterTap (AnalysisSink& next) : inner (next) {}

void MeterTap::prepare (double rate)
{
    // The fallback is for the meters alone; the next sink gets the rate as it came.
    sampleRate.exchange (rate > 0.0 ? rate : 48000.0);
    inner.prepare (rate);
}

void MeterTap::pushPlayed (const float* l, const float* r, int frames, int64_t position, bool playing, int64_t tag)
{
    if (enabled.load() && l != nullptr && frames > 0)
    {
        const auto w = writeIndex.load();
        // When the reader lags, the block's last frames are cut off here; the next sink still gets
        // the whole block.
        const auto count = std::min ((int32_t) frames, common::SpscIndex::freeSpace (readIndex.load(), w, size - 1));
        const float* second = r != nullptr ? r : l;

        common::SpscIndex::forPieces (w, count, size, [&] (int32_t at, int32_t from, int32_t n) {
            if (playing)
            {
                std::memcpy (left + at, l + from, (size_t) n * sizeof (float));
                std::memcpy (right + at, second + from, (size_t) n * sizeof (float));
            }
            else
            {
                // paused: the meters fall to silence instead of holding the last level
                std::fill_n (left + at, n, 0.0f);
                std::fill_n (right + at, n, 0.0f);
            }
        });

        // Moved after the samples are in place, so the reader never takes a place that is not
        // filled yet.
        writeIndex.exchange (w + (uint32_t) count);
    }

    inner.pushPlayed (l, r, frames, position, playing, tag);
}

void MeterTap::pushLive (const float* l, const float* r, int frames, int64_t position, double rate)
{
    inner.pushLive (l, r, frames, position, rate);
}

int MeterTap::read (float* destLeft, float* destRight, int max)
{
    if (max <= 0)
        return 0;

    const auto start = readIndex.load();
    const auto count = std::min ((int32_t) max, common::SpscIndex::available (start, writeIndex.load()));

    common::SpscIndex::forPieces (start, count, size, [&] (int32_t at, int32_t to, int32_t n) {
        if (destLeft != nullptr)
            std::memcpy (destLeft + to, left + at, (size_t) n * sizeof (float));
        // A side that is not wanted is still consumed, as both share the read index.
        if (destRight != nullptr)
            std::memcpy (destRight + to, right + at, (size_t) n * sizeof (float));
    });

    readIndex.exchange (start + (uint32_t) count);
    return count;
}

} // namespace tavelin::core
