#pragma once

#include "Source/Core/Audio/ByteOrder.h"

#include <cstdint>

namespace tavelin::core
{

/** Walks the chunks of a RIFF (little-endian sizes) or IFF/AIFF (big-endian) file from byte 12, at most `limit`
    of them while an 8-byte head fits in `fileSize`. For each head that reads it calls
    visit (head, size, start), where `start` is the first byte after the head; the visitor may change `size`
    (a 64-bit size from elsewhere) and answers false to stop. The next chunk begins at start + size, plus one when
    the size is odd. `readAt` (position, destination, count) answers whether all bytes arrived. False when a head
    failed to read. */
template <typename ReadAt, typename Visit>
bool walkChunks (ReadAt&& readAt, int64_t fileSize, bool bigEndian, int limit, Visit&& visit)
{
    int64_t pos = 12;
    for (int count = 0; count < limit && pos + 8 <= fileSize; ++count)
    {
        uint8_t head[8];
        if (! readAt (pos, head, 8))
            return false;
        int64_t size = bigEndian ? readBigEndian32 (head + 4) : readLittleEndian32 (head + 4);
        const int64_t start = pos + 8;
        if (! visit ((const uint8_t*) head, size, start))
            return true;
        pos = start + size + (size & 1);
    }
    return true;
}

} // namespace tavelin::core
