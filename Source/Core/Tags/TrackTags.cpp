#include "Source/Core/Tags/TrackTags.h"

#include "Source/Core/Audio/Mp4Box.h"
#include "Source/Core/Files/LongPath.h"
#include "Source/Core/Files/RegularFileStream.h"
#include "Source/Core/Tags/AiffTagReader.h"
#include "Source/Core/Tags/ApeTagReader.h"
#include "Source/Core/Tags/FlacTagReader.h"
#include "Source/Core/Tags/Id3Reader.h"
#include "Source/Core/Tags/Mp4AsfTagReaders.h"
#include "Source/Core/Tags/OggTagReader.h"
#include "Source/Core/Tags/RiffTagReader.h"
#include "Source/Core/Tags/TagRules.h"

#include <cstring>
#include <limits>

namespace tavelin::core
{

namespace
{
// the ASF Header Object GUID 75B22630-668E-11CF-A6D9-00AA0062CE6C as stored, first twelve bytes
constexpr uint8_t asfHeaderStart[12] = { 0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA };
constexpr int64_t id3v1Size = 128;

bool isId (const uint8_t* p, const char* id)
{
    return std::memcmp (p, id, 4) == 0;
}

/** Where an ID3v2 tag appended at the end (or in front of an ID3v1 tag) starts, found by its footer; -1 if none. */
int64_t findAppendedId3v2 (RandomAccessBytes& source)
{
    const int64_t size = source.size();
    for (const int64_t gap : { (int64_t) 0, id3v1Size })
    {
        uint8_t footer[10];
        if (! source.readAt (size - gap - 10, footer, 10) || std::memcmp (footer, "3DI", 3) != 0)
            continue;
        if (! isSynchsafe (footer + 6))
            continue;
        const int64_t tagSize = synchsafeSize (footer + 6);
        return size - gap - tagSize - 20;
    }
    return -1;
}

/** MPEG audio, raw AAC and anything else tagged at its ends. */
void readTaggedStream (RandomAccessBytes& source, TrackTags& tags)
{
    TrackTags leading;
    const int64_t leadingLength = readId3v2At (source, 0, leading);

    uint8_t magic[4];
    if (leadingLength > 0 && source.readAt (leadingLength, magic, 4) && isId (magic, "fLaC"))
    {
        // a FLAC file behind an ID3v2 tag: its own comments win
        readFlacBlocks (source, leadingLength + 4, tags);
        mergeMissing (tags, leading);
        return;
    }

    TrackTags trailing, ape, id3v1;
    const int64_t trailingStart = findAppendedId3v2 (source);
    if (trailingStart >= 0)
        readId3v2At (source, trailingStart, trailing);
    readApeTag (source, ape);
    readId3v1 (source, id3v1);

    tags = std::move (leading);
    mergeMissing (tags, trailing);
    mergeMissing (tags, ape);
    mergeMissing (tags, id3v1);
}
} // namespace

void parseTags (RandomAccessBytes& source, TrackTags& tags)
{
    const int64_t n = source.size();
    uint8_t head[12] = {};
    if (! source.readAt (0, head, std::min<int64_t> (n, 12)))
        return;

    if (n >= 12 && (isId (head, "RIFF") || isId (head, "RF64") || isId (head, "BW64")) && isId (head + 8, "WAVE"))
        readRiffTags (source, ! isId (head, "RIFF"), tags);
    else if (n >= 12 && isId (head, "FORM") && (isId (head + 8, "AIFF") || isId (head + 8, "AIFC")))
        readAiffTags (source, tags);
    else if (n >= 4 && isId (head, "OggS"))
        readOggTags (source, tags);
    else if (n >= 4 && isId (head, "fLaC"))
        readFlacBlocks (source, 4, tags);
    else if (n >= 8 && isMp4BoxType (head + 4))
        readMp4Tags (source, tags);
    else if (n >= 12 && std::memcmp (head, asfHeaderStart, 12) == 0)
        readAsfTags (source, tags);
    else
        readTaggedStream (source, tags);
}

bool readTagsFromStream (RandomAccessBytes& source, TrackTags& tags)
{
    tags.reset();
    try
    {
        parseTags (source, tags);
    }
    catch (...)
    {
        // a failed allocation on a hostile file; what was read before it stays
    }
    return true;
}

bool readTagsFromMemory (const void* data, size_t size, TrackTags& tags)
{
    tags.reset();
    if (data == nullptr && size != 0)
        return false;
    MemorySource source (data, (int64_t) std::min<size_t> (size, (size_t) std::numeric_limits<int64_t>::max()));
    return readTagsFromStream (source, tags);
}

bool readTags (const juce::File& file, TrackTags& tags)
{
    tags.reset();
    if (file.getFullPathName().isEmpty())
        return false;
    const auto path = withLongPathPrefix (file);
    if (! isExistingFile (path))
        return false;

    FileSource source (path);
    if (source.size() == 0)
    {
        // an empty file and one that did not open look alike through the source; ask the stream itself
        if (RegularFileStream::open (path) == nullptr)
            return false;
    }
    return readTagsFromStream (source, tags);
}

} // namespace tavelin::core
