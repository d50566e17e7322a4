/*
 * Mixes or copies frames into an aligned ring on the writer's side and drains it on the reader's.
 * The indexes are running counts, not places in the array: write moves only writeIndex, read and
 * discard move only readIndex, so neither side changes the other's.
 */
#include "Source/Core/Playback/MonoRing.h"

#include "Source/Common/SpscRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tavelin::core
{

MonoRing::MonoRing (int32_t capacity) : size ((uint32_t) capacity)
{
    // the counts run free and wrap at 2^32, which only a power of two divides
    if (capacity <= 0 || (capacity & (capacity - 1)) != 0)
        throw std::invalid_argument ("mono ring capacity must be a power of two");

    // aligned_alloc wants a multiple of the alignment
    const size_t bytes = ((sizeof (float) * (size_t) size + 31) / 32) * 32;
    // A capacity of 4 needs 16 bytes and gets 32.
    void* block = std::aligned_alloc (32, bytes);
    if (block == nullptr)
        throw std::bad_alloc();
    std::memset (block, 0, bytes);
    data.reset (static_cast<float*> (block));
}

int MonoRing::write (const float* left, const float* right, int frames) noexcept
{
    if (left == nullptr || frames <= 0)
        return 0;
    const auto w = writeIndex.load();
    // one place stays free, as it always has
    const auto count = std::min ((int32_t) frames, common::SpscIndex::freeSpace (readIndex.load(), w, size - 1));
    float* out = data.get();

    common::SpscIndex::forPieces (w, count, size, [&] (int32_t at, int32_t from, int32_t n) {
        if (right == nullptr)
        {
            std::memcpy (out + at, left + from, (size_t) n * sizeof (float));
            return;
        }
        // Halving keeps full-scale input in range: 1.0 and 1.0 give 1.0, not 2.0.
        for (int32_t i = 0; i < n; ++i)
            out[at + i] = (left[from + i] + right[from + i]) * 0.5f;
    });

    // The count moves last, so the reader finds only finished samples.
    writeIndex.exchange (w + (uint32_t) count);
    return count;
}

int MonoRing::read (float* destination, int max) noexcept
{
    if (destination == nullptr || max <= 0)
        return 0;
    const auto start = readIndex.load();
    const auto count = std::min ((int32_t) max, common::SpscIndex::available (start, writeIndex.load()));
    const float* in = data.get();

    common::SpscIndex::forPieces (start, count, size, [&] (int32_t at, int32_t to, int32_t n) {
        std::memcpy (destination + to, in + at, (size_t) n * sizeof (float));
    });

    // Places are given back only after the copy, or the writer could overwrite samples still being
    // read.
    readIndex.exchange (start + (uint32_t) count);
    return count;
}

int MonoRing::available() const noexcept
{
    return common::SpscIndex::available (readIndex.load(), writeIndex.load());
}

void MonoRing::discard() noexcept
{
    // Catches up with the writer in one step; the samples are not erased, and any written after
    // the load stay waiting.
    readIndex.exchange (writeIndex.load());
}

} // namespace tavelin::core
