/*
 * Collects tags from the chunks of an AIFF file. An ID3 chunk is read straight into the caller's
 * tags, while the plain text chunks go into a separate record that is merged after the walk, so
 * the order of chunks in the file does not matter.
 */
#include "Source/Core/Tags/AiffTagReader.h"

#include "Source/Core/Audio/ChunkWalk.h"
#include "Source/Core/Tags/Id3Reader.h"
#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
constexpr int64_t maxTextChunk = 65536;
} // namespace

void readAiffTags (RandomAccessBytes& source, TrackTags& tags)
{
    const int64_t fileSize = source.size();
    TrackTags text;
    std::vector<uint8_t> chunk;
    auto readAt = [&] (int64_t at, void* to, int64_t n) { return source.readAt (at, to, n); };

    walkChunks (readAt, fileSize, true, tagItemLimit, [&] (const uint8_t* header, int64_t& size, int64_t start) {
        const int64_t rest = fileSize - start;
        if (std::memcmp (header, "ID3 ", 4) == 0 || std::memcmp (header, "id3 ", 4) == 0)
        {
            readId3v2At (source, start, tags);
        }
        else if (size <= maxTextChunk)
        {
            // Stays null for other chunk kinds, which are passed over unread.
            juce::String* field = nullptr;
            if (std::memcmp (header, "NAME", 4) == 0)
                field = &text.title;
            else if (std::memcmp (header, "AUTH", 4) == 0)
                field = &text.artist;
            else if (std::memcmp (header, "ANNO", 4) == 0)
                field = &text.comment;
            // the first chunk of each kind wins
            if (field != nullptr && field->isEmpty() && readBlock (source, start, std::min (size, rest), chunk))
                *field = cleanText (decodeLatin1 (chunk.data(), chunk.size()));
        }
        // A chunk claiming more than remains is still read up to the file's end: size 100 with 40
        // left reads 40 bytes.
        return size <= rest;
    });

    mergeMissing (tags, text);
}

} // namespace tavelin::core
