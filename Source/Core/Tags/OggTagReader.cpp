/*
 * Collects the header packets of an Ogg stream and passes their comments and pictures to the
 * Vorbis comment and FLAC picture readers. readOggTags walks the pages, keeps to the stream of the
 * first page and joins lacing segments into packets, which may span pages. The first complete
 * packet decides through headerPacketsWanted how many are needed. Once those are gathered, or the
 * pages end early, readHeaderPackets tells the codec by the first packet's magic bytes and parses
 * the rest.
 */
#include "Source/Core/Tags/OggTagReader.h"

#include "Source/Core/Tags/FlacTagReader.h"
#include "Source/Core/Tags/TagRules.h"

#include <cstring>

namespace tavelin::core
{

namespace
{
constexpr int64_t pageHeaderSize = 27;
// Bounds the metadata packets taken from a FLAC stream, whatever count it declares.
constexpr size_t oggFlacMaxHeaders = 64;

using Packet = std::vector<uint8_t>;

bool beginsWith (const Packet& p, const void* prefix, size_t length)
{
    return p.size() >= length && std::memcmp (p.data(), prefix, length) == 0;
}

/** How many packets hold the headers, judged from the first one. */
size_t headerPacketsWanted (const Packet& first)
{
    if (first.size() > 8
        && beginsWith (first,
                       "\x7F"
                       "FLAC",
                       5))
    {
        // Bytes 5 and 6 are the mapping version; 7 and 8 are the number of header packets after
        // this one, big-endian. A declared 3 gives 4 packets, counting the first.
        const size_t declared = ((size_t) first[7] << 8) | first[8];
        // 0 means "not known": take every packet that may be a header
        return declared == 0 ? oggFlacMaxHeaders + 1 : std::min (declared, oggFlacMaxHeaders) + 1;
    }
    // Vorbis and Opus keep their comments in the second packet, so nothing later is needed.
    return 2;
}

// Needs at least two packets, which readOggTags checks. A second packet without the expected magic
// gives no tags.
void readHeaderPackets (const std::vector<Packet>& packets, TrackTags& tags)
{
    bool coverIsFront = false;
    const auto& first = packets[0];
    const auto& second = packets[1];

    if (beginsWith (first, "OpusHead", 8))
    {
        if (beginsWith (second, "OpusTags", 8))
            readVorbisComments (second.data() + 8, second.size() - 8, tags, coverIsFront);
    }
    else if (beginsWith (first,
                         "\x01"
                         "vorbis",
                         7))
    {
        if (beginsWith (second,
                        "\x03"
                        "vorbis",
                        7))
            readVorbisComments (second.data() + 7, second.size() - 7, tags, coverIsFront);
    }
    else if (beginsWith (first,
                         "\x7F"
                         "FLAC",
                         5))
    {
        // each later packet is one metadata block with its 4-byte header
        for (size_t i = 1; i < packets.size(); ++i)
        {
            const auto& p = packets[i];
            if (p.size() <= 3)
                continue;
            // The top bit marks the last metadata block and is masked off. An audio frame gathered
            // because the count was unknown starts with 0xFF, which gives 127 and matches neither
            // type below.
            const int type = p[0] & 0x7F;
            // The declared length is capped at what the packet holds, so a block cut short is
            // still read as far as it goes.
            const size_t length = std::min<size_t> (readBigEndian24 (p.data() + 1), p.size() - 4);
            if (type == 4)
                readVorbisComments (p.data() + 4, length, tags, coverIsFront);
            else if (type == 6)
                readFlacPicture (p.data() + 4, length, tags, coverIsFront);
        }
    }
}
} // namespace

void readOggTags (RandomAccessBytes& source, TrackTags& tags)
{
    std::vector<Packet> packets;
    Packet current;
    // Counts the bytes of all packets together, not of each one.
    int64_t collected = 0;
    size_t wanted = 2;
    bool haveSerial = false;
    uint32_t serial = 0;
    int64_t pos = 0;
    std::vector<uint8_t> body;

    for (int page = 0; page < tagItemLimit && packets.size() < wanted; ++page)
    {
        uint8_t header[pageHeaderSize];
        if (! source.readAt (pos, header, pageHeaderSize) || std::memcmp (header, "OggS", 4) != 0 || header[4] != 0)
            break;
        const int segments = header[26];
        uint8_t lacing[255];
        // The segment count is one byte, so 255 entries are enough.
        if (! source.readAt (pos + pageHeaderSize, lacing, segments))
            break;
        int64_t bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += lacing[i];
        const int64_t bodyStart = pos + pageHeaderSize + segments;

        const uint32_t pageSerial = readLittleEndian32 (header + 14);
        if (! haveSerial)
        {
            serial = pageSerial;
            haveSerial = true;
        }
        // Moved on before the stream check, so that pages of other streams are stepped over
        // without reading their bodies.
        pos = bodyStart + bodySize;
        if (pageSerial != serial) // another stream multiplexed into the file
            continue;

        if (! readBlock (source, bodyStart, bodySize, body))
            break;

        size_t at = 0;
        for (int i = 0; i < segments && packets.size() < wanted; ++i)
        {
            collected += lacing[i];
            if (collected > blockLimit)
                return;
            current.insert (current.end(), body.begin() + (std::ptrdiff_t) at,
                            body.begin() + (std::ptrdiff_t) (at + lacing[i]));
            at += lacing[i];
            // A segment below 255 ends a packet, while 255 means it goes on, if need be on the
            // next page. A 300-byte packet is laced 255, 45 and a 510-byte one 255, 255, 0.
            if (lacing[i] < 255)
            {
                packets.push_back (std::move (current));
                // A moved-from vector has no specified content, so it is emptied before the next
                // packet.
                current.clear();
                if (packets.size() == 1)
                    wanted = headerPacketsWanted (packets[0]);
            }
        }
    }
    // Fewer packets than wanted are still used, so a file that ends early keeps the tags of its
    // complete packets.
    if (packets.size() >= 2)
        readHeaderPackets (packets, tags);
}

} // namespace tavelin::core
