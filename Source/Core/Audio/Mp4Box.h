#pragma once

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Files/RandomAccessBytes.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tavelin::core
{

/** One MP4 box inside a block of memory: its four type bytes as a big-endian number and its payload. */
struct Mp4Box
{
    uint32_t type = 0;
    const uint8_t* payload = nullptr;
    int64_t payloadSize = 0;
};

/** The box at `cursor` of a block, moving `cursor` past it. Size 1 takes the 64-bit size that follows, size 0
    runs to the end of the block; false at the end or at a box whose size is below its head or runs past the
    block. */
bool nextBox (const uint8_t* block, int64_t blockSize, int64_t& cursor, Mp4Box& box);

/** The first box of `type` among at most 100,000 boxes of a block. */
bool findBox (const uint8_t* block, int64_t blockSize, uint32_t type, Mp4Box& box);
bool findBox (const Mp4Box& parent, const char* type, Mp4Box& box);

/** The (track ID, default sample size) of every "trex" box with at least 24 payload bytes among the boxes of a
    block, in order; a damaged block ends the walk. */
void walkMp4Boxes (const uint8_t* block, int64_t blockSize, std::vector<std::pair<int, int>>& trex);

/** True for the type bytes a top-level box of an MP4 file begins with: ftyp, moov, mdat, free, skip, wide, pnot. */
bool isMp4BoxType (const uint8_t* bytes);

/** Walks the top-level boxes of a file from `position`, at most `limit` of them while a head fits, calling
    visit (type, payload position, payload size) for each box; the visitor answers false to stop. False
    when a head did not read or a size was bad. */
template <typename Visit> bool walkTopLevelBoxes (RandomAccessBytes& source, int64_t position, int limit, Visit&& visit)
{
    const int64_t total = source.size();
    for (int i = 0; i < limit && total - position >= 8; ++i)
    {
        uint8_t head[16];
        if (! source.readAt (position, head, 8))
            return false;
        int64_t size = readBigEndian32 (head);
        int64_t headSize = 8;
        if (size == 1)
        {
            if (! source.readAt (position + 8, head + 8, 8) || (head[8] & 0x80))
                return false;
            size = (int64_t) readBigEndian64 (head + 8);
            headSize = 16;
        }
        else if (size == 0)
            size = total - position;
        if (size < headSize || size > total - position)
            return false;
        if (! visit (readBigEndian32 (head + 4), position + headSize, size - headSize))
            return true;
        position += size;
    }
    return true;
}

/** Loads the payload of the first top-level box of `type` (at most 100,000 boxes are looked at, at most the
    block limit is loaded). */
bool loadTopLevelBox (RandomAccessBytes& source, uint32_t type, std::vector<uint8_t>& payload);

} // namespace tavelin::core
