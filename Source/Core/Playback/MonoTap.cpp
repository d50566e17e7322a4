#include "Source/Core/Playback/MonoTap.h"

#include "Source/Common/SpscRing.h"

#include <algorithm>
#include <cstring>

namespace tavelin::core
{

MonoTap::MonoTap (AnalysisSink& next) : inner (next)
{
}

void MonoTap::prepare (double rate)
{
    sampleRate.exchange (rate);
    inner.prepare (rate);
}

void MonoTap::pushPlayed (const float* left, const float* right, int frames, int64_t position, bool playing,
                          int64_t tag)
{
    if (left != nullptr && frames > 0)
    {
        const auto w = writeIndex.load();
        const auto count = std::min ((int32_t) frames, common::SpscIndex::freeSpace (readIndex.load(), w, size - 1));

        common::SpscIndex::forPieces (w, count, size, [&] (int32_t at, int32_t from, int32_t n) {
            if (right == nullptr)
            {
                std::memcpy (data + at, left + from, (size_t) n * sizeof (float));
                return;
            }
            for (int32_t i = 0; i < n; ++i)
                data[at + i] = (left[from + i] + right[from + i]) * 0.5f;
        });

        writeIndex.exchange (w + (uint32_t) count);
    }

    inner.pushPlayed (left, right, frames, position, playing, tag);
}

void MonoTap::pushLive (const float* left, const float* right, int frames, int64_t position, double rate)
{
    inner.pushLive (left, right, frames, position, rate);
}

int MonoTap::read (float* dest, int max)
{
    if (dest == nullptr || max <= 0)
        return 0;

    const auto start = readIndex.load();
    const auto count = std::min ((int32_t) max, common::SpscIndex::available (start, writeIndex.load()));

    common::SpscIndex::forPieces (start, count, size, [&] (int32_t at, int32_t to, int32_t n) {
        std::memcpy (dest + to, data + at, (size_t) n * sizeof (float));
    });

    readIndex.exchange (start + (uint32_t) count);
    return count;
}

} // namespace tavelin::core
