#include "Fmp4Unpacker.h"

#include "Source/Core/Audio/ByteOrder.h"
#include "Source/Core/Audio/Mp4Box.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tavelin::core
{

namespace
{
constexpr int64_t boxLimit = 0x400000;
constexpr uint32_t maxSamples = 1000000;
const int sampleRates[13] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350 };

bool child (const uint8_t* body, int64_t length, const char* type, Mp4Box& box)
{
    return findBox (body, length, fourcc (type), box);
}

bool child (const Mp4Box& parent, const char* type, Mp4Box& box)
{
    return findBox (parent, type, box);
}

/** MSB-first bits of a short block; reading past its end is remembered rather than failing at once. */
struct BitReader
{
    const uint8_t* bytes;
    int64_t size;
    int64_t bit = 0;
    bool overrun = false;

    uint32_t read (int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
        {
            if (bit >= size * 8)
            {
                overrun = true;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((bytes[bit >> 3] >> (7 - (bit & 7))) & 1u);
        }
        return v;
    }

    int objectType()
    {
        const int t = (int) read (5);
        return t == 31 ? 32 + (int) read (6) : t;
    }

    /** The sampling-frequency index, an explicit rate mapped back onto the table; -1 for a rate not in it. */
    int frequencyIndex()
    {
        const int index = (int) read (4);
        if (index != 15)
            return index;
        const int rate = (int) read (24);
        for (int i = 0; i < 13; ++i)
            if (sampleRates[i] == rate)
                return i;
        return -1;
    }
};

bool readAudioSpecificConfig (const uint8_t* bytes, int64_t n, Fmp4Track& track)
{
    BitReader bits { bytes, n };
    int type = bits.objectType();
    const int index = bits.frequencyIndex();
    const int channels = (int) bits.read (4);
    if (type == 5 || type == 29)
    {
        // SBR and PS ride on an AAC core, which is what the ADTS headers announce
        bits.frequencyIndex();
        type = bits.objectType();
    }
    if (bits.overrun || type < 1 || type > 4 || index < 0 || index > 12 || channels < 1 || channels > 7)
        return false;
    track.codec = 1;
    track.objectType = type;
    track.frequencyIndex = index;
    track.channelConfig = channels;
    track.sampleRate = sampleRates[index];
    track.channels = channels == 7 ? 8 : channels;
    track.setup.assign (bytes, bytes + n);
    return true;
}

/** A descriptor tag and its 1 to 4 byte length at `at`; moves `at` to the descriptor's content. */
bool descriptor (const uint8_t* body, int64_t size, int64_t& at, int tag, int64_t& length)
{
    if (at >= size || body[at] != tag)
        return false;
    ++at;
    length = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (at >= size)
            return false;
        const uint8_t b = body[at++];
        length = (length << 7) | (b & 0x7f);
        if (! (b & 0x80))
            return length <= size - at;
    }
    return false;
}

bool readEsds (const Mp4Box& esds, Fmp4Track& track)
{
    const uint8_t* b = esds.payload;
    const int64_t size = esds.payloadSize;
    if (size < 5)
        return false;
    int64_t at = 4;
    int64_t length = 0;
    if (! descriptor (b, size, at, 3, length) || length < 3)
        return false;
    const uint8_t flags = b[at + 2];
    at += 3;
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40)
    {
        if (at >= size)
            return false;
        at += 1 + b[at];
    }
    if (flags & 0x20)
        at += 2;
    if (! descriptor (b, size, at, 4, length) || length < 13)
        return false;
    const uint8_t objectType = b[at];
    if (objectType == 0x69 || objectType == 0x6B)
    {
        track.codec = 2;
        track.setup.assign (1, objectType);
        return true;
    }
    if (objectType != 0x40 && objectType != 0x66 && objectType != 0x67 && objectType != 0x68)
        return false;
    at += 13;
    if (! descriptor (b, size, at, 5, length) || length <= 1)
        return false;
    return readAudioSpecificConfig (b + at, length, track);
}

bool readDfla (const Mp4Box& dfla, Fmp4Track& track)
{
    if (dfla.payloadSize < 4)
        return false;
    const uint8_t* b = dfla.payload + 4;
    const int64_t size = dfla.payloadSize - 4;
    struct Block
    {
        int64_t at, length; // header included
    };
    std::vector<Block> blocks;
    for (int64_t at = 0; size - at >= 4;)
    {
        const int64_t body = readBigEndian24 (b + at + 1);
        if (body > size - at - 4)
            break;
        blocks.push_back ({ at, body + 4 });
        const bool last = (b[at] & 0x80) != 0;
        at += body + 4;
        if (last)
            break;
    }
    if (blocks.empty() || (b[blocks[0].at] & 0x7f) != 0 || blocks[0].length < 38)
        return false;
    const uint8_t* info = b + blocks[0].at + 4;
    const int rate = info[10] * 4096 + info[11] * 16 + info[12] / 16;
    const int channels = ((info[12] >> 1) & 7) + 1;
    const int bits = (info[12] & 1) * 16 + info[13] / 16 + 1;
    if (rate <= 0 || rate > 655350 || bits < 4)
        return false;
    track.flacHeader.assign ({ 'f', 'L', 'a', 'C' });
    std::vector<Block> kept;
    for (const auto& block : blocks)
        if (block.length > 3)
            kept.push_back (block);
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const auto start = track.flacHeader.size();
        track.flacHeader.insert (track.flacHeader.end(), b + kept[i].at, b + kept[i].at + kept[i].length);
        track.flacHeader[start] = (uint8_t) ((track.flacHeader[start] & 0x7f) | (i + 1 == kept.size() ? 0x80 : 0));
    }
    track.codec = 3;
    track.sampleRate = rate;
    track.channels = channels;
    track.setup.assign (b, b + size);
    return true;
}

enum class TrakResult
{
    notAudio,
    refused,
    encrypted,
    accepted
};

TrakResult readTrak (const Mp4Box& trak, Fmp4Track& track)
{
    Mp4Box mdia, hdlr, tkhd, minf, stbl, stsd;
    if (! child (trak, "mdia", mdia) || ! child (mdia, "hdlr", hdlr) || hdlr.payloadSize < 12
        || readBigEndian32 (hdlr.payload + 8) != fourcc ("soun"))
        return TrakResult::notAudio;
    if (! child (trak, "tkhd", tkhd) || tkhd.payloadSize < 24)
        return TrakResult::refused;
    Fmp4Track t;
    t.trackId = readBigEndian32 (tkhd.payload + (tkhd.payload[0] == 1 ? 20 : 12));
    if (! child (mdia, "minf", minf) || ! child (minf, "stbl", stbl) || ! child (stbl, "stsd", stsd)
        || stsd.payloadSize < 16 || readBigEndian32 (stsd.payload + 4) == 0)
        return TrakResult::refused;
    const uint8_t* entry = stsd.payload + 8;
    const int64_t length = std::min<int64_t> (readBigEndian32 (entry), stsd.payloadSize - 8);
    if (length < 36)
        return TrakResult::refused;
    const int version = readBigEndian16 (entry + 16);
    const int64_t added = version == 1 ? 16 : version == 2 ? 36 : 0;
    if (length < 36 + added)
        return TrakResult::refused;
    t.channels = readBigEndian16 (entry + 24);
    t.sampleRate = readBigEndian16 (entry + 32);
    const uint8_t* children = entry + 36 + added;
    const int64_t childrenSize = length - 36 - added;
    const uint32_t type = readBigEndian32 (entry + 4);
    Mp4Box box;
    if (type == fourcc ("enca") || child (children, childrenSize, "sinf", box))
        return TrakResult::encrypted;
    bool ok = false;
    if (type == fourcc ("mp4a"))
        ok = child (children, childrenSize, "esds", box) && readEsds (box, t);
    else if (type == fourcc ("fLaC"))
        ok = child (children, childrenSize, "dfLa", box) && readDfla (box, t);
    else if (type == fourcc (".mp3"))
    {
        t.codec = 2;
        t.setup.assign ({ '.', 'm', 'p', '3' });
        ok = true;
    }
    if (! ok)
        return TrakResult::refused;
    track = std::move (t);
    return TrakResult::accepted;
}
} // namespace

bool readInitSection (const uint8_t* bytes, int64_t n, Fmp4Track& track)
{
    Mp4Box moov;
    if (! findBox (bytes, n, fourcc ("moov"), moov))
        return false;
    bool encrypted = false;
    bool accepted = false;
    std::vector<std::pair<int, int>> trex;
    Fmp4Track found;
    int64_t cursor = 0;
    Mp4Box box;
    while (nextBox (moov.payload, moov.payloadSize, cursor, box))
    {
        if (box.type == fourcc ("pssh"))
            encrypted = true;
        else if (box.type == fourcc ("mvex"))
            walkMp4Boxes (box.payload, box.payloadSize, trex);
        else if (box.type == fourcc ("trak") && ! accepted)
        {
            const auto result = readTrak (box, found);
            encrypted = encrypted || result == TrakResult::encrypted;
            accepted = result == TrakResult::accepted;
        }
    }
    if (encrypted || ! accepted)
        return false;
    found.defaultSampleSize = 0;
    if (trex.size() == 1)
        found.defaultSampleSize = trex[0].second;
    for (const auto& [id, size] : trex)
        if ((uint32_t) id == found.trackId)
        {
            found.defaultSampleSize = size;
            break;
        }
    track = std::move (found);
    return true;
}

void makeAdtsHeader (int objectType, int frequencyIndex, int channelConfig, int sampleSize, uint8_t h[7])
{
    const int length = sampleSize + 7;
    h[0] = 0xFF;
    h[1] = 0xF1;
    h[2] = (uint8_t) (((objectType - 1) & 3) * 64 + (frequencyIndex & 15) * 4 + ((channelConfig / 4) & 1));
    h[3] = (uint8_t) ((channelConfig % 4) * 64 + ((length / 2048) & 3));
    h[4] = (uint8_t) ((length / 8) % 256);
    h[5] = (uint8_t) ((length % 8) * 32 + 0x1F);
    h[6] = 0xFC;
}

void Fmp4Unpacker::reset()
{
    held.clear();
    heldStart = 0;
    boxAt = 0;
    inMdat = false;
    mdatEnd = 0;
    queue.clear();
}

void Fmp4Unpacker::setTrack (uint32_t trackId, int defaultSampleSize)
{
    expectedTrack = trackId;
    defaultSize = defaultSampleSize;
}

void Fmp4Unpacker::dropBefore (int64_t offset)
{
    const int64_t drop = std::min<int64_t> (offset - heldStart, (int64_t) held.size());
    if (drop <= 0)
        return;
    held.erase (held.begin(), held.begin() + drop);
    heldStart += drop;
}

void Fmp4Unpacker::push (const uint8_t* bytes, int n)
{
    if (hasFailed || n < 1)
        return;
    held.insert (held.end(), bytes, bytes + n);
    for (;;)
    {
        const int64_t heldEnd = heldStart + (int64_t) held.size();
        if (inMdat)
        {
            while (! queue.empty())
            {
                const auto s = queue.front();
                if (s.fromPayload || s.offset < heldStart || s.offset + s.size > mdatEnd)
                {
                    queue.pop_front();
                    continue;
                }
                if (s.offset + s.size > heldEnd)
                    break;
                queue.pop_front();
                if (onSample)
                    onSample (held.data() + (s.offset - heldStart), s.size);
            }
            dropBefore (std::min (queue.empty() ? heldEnd : queue.front().offset, mdatEnd));
            if (heldEnd < mdatEnd)
                return;
            inMdat = false;
            boxAt = mdatEnd;
            queue.clear();
            continue;
        }

        dropBefore (boxAt);
        if (heldStart != boxAt)
            return; // still short of the next box
        const int64_t available = (int64_t) held.size();
        if (available < 8)
            return;
        const uint8_t* p = held.data();
        int64_t size = readBigEndian32 (p);
        const uint32_t type = readBigEndian32 (p + 4);
        int64_t header = 8;
        if (size == 1)
        {
            if (available < 16)
                return;
            const uint64_t big = readBigEndian64 (p + 8);
            size = big >> 62 ? std::numeric_limits<int64_t>::max() / 2 : (int64_t) big;
            header = 16;
        }
        else if (size == 0)
        {
            if (type != fourcc ("mdat"))
            {
                hasFailed = true;
                return;
            }
            size = std::numeric_limits<int64_t>::max() / 2; // runs to the end of the segment
        }
        if (size < header)
        {
            hasFailed = true;
            return;
        }

        if (type == fourcc ("mdat"))
        {
            for (auto& s : queue)
                if (s.fromPayload)
                {
                    s.offset += boxAt + header;
                    s.fromPayload = false;
                }
            inMdat = true;
            mdatEnd = boxAt + size;
            boxAt += header;
            dropBefore (boxAt);
            continue;
        }
        if (type == fourcc ("moof") || type == fourcc ("emsg"))
        {
            if (size > boxLimit)
            {
                hasFailed = true;
                return;
            }
            if (available < size)
                return;
            if (type == fourcc ("emsg"))
                readEmsg (p + header, size - header);
            else
            {
                queue.clear();
                const uint8_t* body = p + header;
                const int64_t bodySize = size - header;
                int64_t cursor = 0;
                Mp4Box traf;
                while (! hasFailed && nextBox (body, bodySize, cursor, traf))
                    if (traf.type == fourcc ("traf"))
                        readTraf (traf.payload, traf.payloadSize, boxAt);
                if (hasFailed)
                    return;
            }
        }
        boxAt += size;
    }
}

void Fmp4Unpacker::readTraf (const uint8_t* body, int64_t length, int64_t moofOffset)
{
    Mp4Box tfhd;
    if (! child (body, length, "tfhd", tfhd) || tfhd.payloadSize < 8)
        return;
    const uint8_t* t = tfhd.payload;
    const int flags = t[3];
    if (expectedTrack != 0 && readBigEndian32 (t + 4) != expectedTrack)
        return;
    int64_t base = moofOffset;
    int64_t at = 8;
    if (flags & 0x01)
    {
        if (tfhd.payloadSize >= 16)
            base = (int64_t) readBigEndian64 (t + 8);
        at += 8;
    }
    if (flags & 0x02)
        at += 4;
    if (flags & 0x08)
        at += 4;
    int sampleSize = defaultSize;
    if ((flags & 0x10) && at + 4 <= tfhd.payloadSize)
        sampleSize = (int) readBigEndian32 (t + at);

    Mp4Box box;
    if (child (body, length, "senc", box))
    {
        isEncrypted = true;
        return;
    }
    bool firstRun = true;
    bool fromPayload = true;
    int64_t offset = 0;
    int64_t cursor = 0;
    while (nextBox (body, length, cursor, box))
        if (box.type == fourcc ("trun")
            && ! readTrun (box.payload, box.payloadSize, base, sampleSize, firstRun, offset, fromPayload))
        {
            hasFailed = true;
            return;
        }
}

bool Fmp4Unpacker::readTrun (const uint8_t* b, int64_t length, int64_t base, int sampleSize, bool& firstRun,
                             int64_t& offset, bool& fromPayload)
{
    if (length < 8)
        return false;
    const int low = b[3];
    const int fields = b[2];
    const uint32_t count = readBigEndian32 (b + 4);
    int64_t at = 8;
    if (low & 0x01)
    {
        if (length < 12)
            return false;
        offset = base + (int32_t) readBigEndian32 (b + 8);
        fromPayload = false;
        at = 12;
    }
    else if (firstRun)
    {
        offset = 0;
        fromPayload = true;
    }
    if (low & 0x04)
        at += 4;
    const int sizeAt = (fields & 0x01) ? 4 : 0;
    const int64_t entry = 4 * (((fields & 0x01) ? 1 : 0) + ((fields & 0x02) ? 1 : 0) + ((fields & 0x04) ? 1 : 0)
                               + ((fields & 0x08) ? 1 : 0));
    if (count > maxSamples || length - at < (int64_t) count * entry)
        return false;
    for (uint32_t i = 0; i < count; ++i, at += entry)
    {
        const int64_t size = (fields & 0x02) ? (int64_t) readBigEndian32 (b + at + sizeAt) : sampleSize;
        if (size < 1 || size > boxLimit)
            return false;
        queue.push_back ({ offset, (int32_t) size, fromPayload });
        offset += size;
    }
    firstRun = false;
    return true;
}

void Fmp4Unpacker::readEmsg (const uint8_t* b, int64_t length)
{
    if (length <= 3 || ! onMessage)
        return;
    const auto text = [&] (int64_t& at) {
        const int64_t start = std::min (at, length);
        int64_t end = start;
        while (end < length && b[end] != 0)
            ++end;
        at = std::min (end + 1, length);
        return std::string ((const char*) b + start, (size_t) (end - start));
    };
    int64_t at = 4;
    std::string scheme;
    if (b[0] == 0)
    {
        scheme = text (at);
        text (at);
        at += 16;
    }
    else
    {
        at += 20;
        scheme = text (at);
        text (at);
    }
    if (at >= length)
        return;
    std::string lower = scheme;
    std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
    const bool id3 = lower.find ("id3") != std::string::npos
                     || (length - at >= 3 && std::memcmp (b + at, "ID3", 3) == 0);
    if (id3)
        onMessage (b + at, (int) (length - at));
}

} // namespace tavelin::core
