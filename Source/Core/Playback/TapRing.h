#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace tavelin::core
{

/** Index arithmetic of the taps' single-producer single-consumer rings. One slot stays empty, so a ring of
    size n holds n - 1 items; the writer owns writeIndex and the reader readIndex, each published with an
    exchange after the items are copied, so neither side ever waits for the other. */
struct TapRing
{
    static int32_t freeSpace (int32_t readIndex, int32_t writeIndex, int32_t size) noexcept
    {
        return readIndex - writeIndex - 1 + (writeIndex >= readIndex ? size : 0);
    }

    static int32_t available (int32_t readIndex, int32_t writeIndex, int32_t size) noexcept
    {
        const auto n = writeIndex - readIndex;
        return n < 0 ? n + size : n;
    }

    /** Calls piece (ringOffset, itemOffset, count) for at most two stretches covering count items from start,
        wrapping at the end of the ring. */
    template <typename Piece>
    static void forPieces (int32_t start, int32_t count, int32_t size, Piece&& piece) noexcept
    {
        const auto first = std::min (count, size - start);
        if (first > 0)
            piece (start, 0, first);
        if (count > first)
            piece (0, first, count - first);
    }
};

} // namespace tavelin::core
