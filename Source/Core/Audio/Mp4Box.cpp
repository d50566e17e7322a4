/*
 * Steps through the size-prefixed boxes of MP4 data, either in a block of memory or over a whole
 * file. The in-memory searches loop on nextBox, which checks a head before it moves the cursor.
 * The boxes it returns point into the caller's block and hold no copy, so that block must outlive
 * them.
 */
#include "Source/Core/Audio/Mp4Box.h"

#include <cstring>

namespace tavelin::core
{

bool nextBox (const uint8_t* block, int64_t blockSize, int64_t& cursor, Mp4Box& box)
{
    const int64_t left = blockSize - cursor;
    if (block == nullptr || cursor < 0 || left < 8)
        return false;
    const uint8_t* p = block + cursor;
    int64_t size = readBigEndian32 (p);
    int64_t head = 8;
    if (size == 1)
    {
        if (left < 16)
            return false;
        const uint64_t big = readBigEndian64 (p + 8);
        // A set top bit would turn negative in the signed cast.
        if (big >> 63)
            return false;
        size = (int64_t) big;
        head = 16;
    }
    else if (size == 0)
        size = left;
    // The size counts the head too: 24 with an 8-byte head leaves 16 payload bytes. Refusing a
    // size below the head also makes each step advance, so the loops end.
    if (size < head || size > left)
        return false;
    box.type = readBigEndian32 (p + 4);
    box.payload = p + head;
    box.payloadSize = size - head;
    cursor += size;
    return true;
}

bool findBox (const uint8_t* block, int64_t blockSize, uint32_t type, Mp4Box& box)
{
    int64_t cursor = 0;
    Mp4Box b;
    for (int i = 0; i < 100000 && nextBox (block, blockSize, cursor, b); ++i)
        if (b.type == type)
        {
            box = b;
            return true;
        }
    return false;
}

bool findBox (const Mp4Box& parent, const char* type, Mp4Box& box)
{
    return findBox (parent.payload, parent.payloadSize, fourcc (type), box);
}

void walkMp4Boxes (const uint8_t* block, int64_t blockSize, std::vector<std::pair<int, int>>& trex)
{
    int64_t cursor = 0;
    Mp4Box box;
    while (nextBox (block, blockSize, cursor, box))
        if (box.type == fourcc ("trex") && box.payloadSize >= 24)
            trex.emplace_back ((int) readBigEndian32 (box.payload + 4), (int) readBigEndian32 (box.payload + 16));
}

bool isMp4BoxType (const uint8_t* b)
{
    static const char* types[] = { "ftyp", "moov", "mdat", "free", "skip", "wide", "pnot" };
    for (auto* t : types)
        if (std::memcmp (b, t, 4) == 0)
            return true;
    return false;
}

bool loadTopLevelBox (RandomAccessBytes& source, uint32_t type, std::vector<uint8_t>& payload)
{
    int64_t start = -1, size = 0;
    // A stop by the visitor still counts as a good walk, so start staying at -1 is what tells that
    // no box matched.
    const bool walked = walkTopLevelBoxes (source, 0, 100000, [&] (uint32_t t, int64_t at, int64_t n) {
        if (t != type)
            return true;
        start = at;
        size = n;
        return false;
    });
    return walked && start >= 0 && readBlock (source, start, size, payload);
}

} // namespace tavelin::core
