/*
 * Reads the tags of a WAVE file by walking its chunks. ID3v2 chunks write straight into the
 * caller's record, while INFO lists are gathered in a separate one. That second record is merged
 * only after the walk, so ID3v2 values win whichever chunk comes first. In 64-bit files the "ds64"
 * chunk supplies the real size of the "data" chunk, which it has to precede for the walk to get
 * past the audio.
 */
#include "Source/Core/Tags/RiffTagReader.h"

#include "Source/Core/Audio/ChunkWalk.h"
#include "Source/Core/Tags/Id3Reader.h"
#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
// The 32-bit size field holds this value when the real size is in the "ds64" chunk.
constexpr uint32_t sizeInDs64 = 0xFFFFFFFF;

bool isId (const uint8_t* p, const char* id)
{
    return std::memcmp (p, id, 4) == 0;
}
} // namespace

void readInfoList (const uint8_t* d, size_t n, TrackTags& tags)
{
    size_t pos = 4; // after "INFO"
    // n is tested before n - 8 is formed, which would wrap for a smaller list. The last test
    // leaves room for a full 8-byte subchunk header.
    for (int count = 0; count < tagItemLimit && d != nullptr && n >= 8 && pos <= n - 8; ++count)
    {
        const uint8_t* id = d + pos;
        const uint32_t size = readLittleEndian32 (d + pos + 4);
        const size_t start = pos + 8;
        if (size > n - start)
            break;
        const auto text = cleanText (decodeUtf8OrLatin1 (d + start, size));
        // Subchunks are padded to an even length and the pad byte is not counted in size: 5 bytes
        // of text starting at 12 put the next header at 18.
        pos = start + size + (size & 1);

        if (isId (id, "INAM"))
            setIfEmpty (tags.title, text);
        else if (isId (id, "IART"))
            setIfEmpty (tags.artist, text);
        else if (isId (id, "IPRD"))
            setIfEmpty (tags.album, text);
        else if (isId (id, "IGNR"))
            setIfEmpty (tags.genre, text);
        else if (isId (id, "ICRD"))
            setIfEmpty (tags.year, text);
        else if (isId (id, "ICMT"))
            setIfEmpty (tags.comment, text);
        else if (isId (id, "ITRK") || isId (id, "IPRT"))
            parseNumberPair (text, tags.trackNumber, tags.trackTotal);
    }
}

void readRiffTags (RandomAccessBytes& source, bool is64, TrackTags& tags)
{
    const int64_t fileSize = source.size();
    TrackTags info;
    int64_t dataSize64 = -1;
    std::vector<uint8_t> chunk;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return source.readAt (at, to, n); };

    walkChunks (readAt, fileSize, false, tagItemLimit, [&] (const uint8_t* header, int64_t& size, int64_t start) {
        // size is a reference, so the corrected value also goes back to walkChunks. Without a
        // usable "ds64" value the size stays as read.
        if (is64 && isId (header, "data") && size == sizeInDs64 && dataSize64 >= 0)
            size = dataSize64;
        const int64_t rest = fileSize - start;

        if (isId (header, "ds64") && size >= 16)
        {
            uint8_t ds64[16];
            // the 64-bit RIFF size comes first, then the size of the "data" chunk
            if (source.readAt (start, ds64, 16))
            {
                const uint64_t value = readLittleEndian64 (ds64 + 8);
                // A value with the top bit set would turn negative as int64_t, so it is treated as
                // not given.
                dataSize64 = (value >> 63) == 0 ? (int64_t) value : -1;
            }
        }
        else if (isId (header, "ID3 ") || isId (header, "id3 "))
        {
            readId3v2At (source, start, tags);
        }
        else if (isId (header, "LIST") && size >= 4)
        {
            // A list that claims more than the file or the block limit holds is read up to there;
            // readInfoList then stops at the first subchunk that doesn't fit.
            const int64_t length = std::min ({ size, rest, blockLimit });
            if (readBlock (source, start, length, chunk) && chunk.size() >= 4 && isId (chunk.data(), "INFO"))
                readInfoList (chunk.data(), chunk.size(), info);
        }
        return size <= rest;
    });

    mergeMissing (tags, info);
}

} // namespace tavelin::core
