/*
 * Turns an Ogg FLAC stream into a plain FLAC stream and picks up titles on the way. Pushed bytes
 * go through libogg, which yields pages and then packets; packetState tells whether a packet is
 * the mapping header (0), a metadata block (1) or audio (2). Metadata is held back until the
 * header can be written once, ahead of the first frame. Chained streams of the same format
 * continue the same output without a second header. unwrapOggFlac wraps all this as a pull stream,
 * and parseVorbisComments reads the tags.
 */
#include "RadioDecoder.h"

#include <ogg/ogg.h>

#include <cstring>

namespace tavelin::core
{

namespace
{
uint32_t littleEndian32 (const uint8_t* b)
{
    return (uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16) | ((uint32_t) b[3] << 24);
}

// A FLAC frame opens with a 14-bit sync code; the two accepted second bytes differ in the bit for
// fixed or variable block size.
bool isFlacFrame (const uint8_t* p, int n)
{
    return n >= 2 && p[0] == 0xFF && (p[1] == 0xF8 || p[1] == 0xF9);
}
} // namespace

struct OggFlacUnwrapper::Ogg
{
    ogg_sync_state sync {};
    ogg_stream_state stream {};
    // Guards ogg_stream_clear, since the stream state is set up only when a first page arrives.
    bool streamInUse = false;
    int serial = 0;

    Ogg() { ogg_sync_init (&sync); }
    ~Ogg()
    {
        if (streamInUse)
            ogg_stream_clear (&stream);
        ogg_sync_clear (&sync);
    }
};

OggFlacUnwrapper::OggFlacUnwrapper() : ogg (std::make_unique<Ogg>()) {}

OggFlacUnwrapper::~OggFlacUnwrapper() = default;

void OggFlacUnwrapper::push (const void* bytes, int n, std::vector<uint8_t>& out)
{
    if (failed() || n <= 0 || bytes == nullptr)
        return;
    // libogg owns this buffer; the bytes count only after ogg_sync_wrote. A page still incomplete
    // stays there for the next push.
    char* into = ogg_sync_buffer (&ogg->sync, n);
    if (into == nullptr)
    {
        fail ("out of memory");
        return;
    }
    std::memcpy (into, bytes, (size_t) n);
    ogg_sync_wrote (&ogg->sync, n);
    // Bounds how much is read and held while no header comes; after the header the count no longer
    // matters.
    if (! headerEmitted)
    {
        bytesBeforeHeader += n;
        if (bytesBeforeHeader > headerByteLimit)
        {
            fail ("no FLAC header within 256 KiB");
            return;
        }
    }

    ogg_page page;
    for (;;)
    {
        const int r = ogg_sync_pageout (&ogg->sync, &page);
        if (r == 0)
            break;
        if (r < 0)
            continue; // lost sync: skipped
        // Each beginning-of-stream page starts a new logical stream, as stations do when they
        // chain songs. The old state is released and the next packet is read as a mapping header
        // again.
        if (ogg_page_bos (&page))
        {
            if (ogg->streamInUse)
                ogg_stream_clear (&ogg->stream);
            ogg->serial = ogg_page_serialno (&page);
            ogg->streamInUse = ogg_stream_init (&ogg->stream, ogg->serial) == 0;
            packetState = 0;
        }
        if (! ogg->streamInUse || ogg_page_serialno (&page) != ogg->serial)
            continue;
        if (ogg_stream_pagein (&ogg->stream, &page) != 0)
            continue;
        ogg_packet p;
        for (;;)
        {
            const int k = ogg_stream_packetout (&ogg->stream, &p);
            if (k == 0)
                break;
            if (k < 0)
                continue; // a hole
            packet (p.packet, (int) p.bytes, out);
            if (failed())
                return;
        }
    }
}

void OggFlacUnwrapper::mappingHeader (const uint8_t* p, int n)
{
    // The packet has to reach byte 50, the end of STREAMINFO: 13 bytes of Ogg mapping, a 4-byte
    // block header and 34 bytes of content. Block type 0 is STREAMINFO.
    if (n <= 50 || p[0] != 0x7F || std::memcmp (p + 1, "FLAC", 4) != 0 || std::memcmp (p + 9, "fLaC", 4) != 0
        || (p[13] & 0x7F) != 0)
    {
        fail ("not an Ogg FLAC mapping header");
        return;
    }
    // The fields are packed across bytes: 20 bits of rate, 3 of channels less one, 5 of bits per
    // sample less one. Bytes 0A C4 42 F0 give 40960 + 3136 + 4 = 44100 Hz, 2 channels and 16 bits.
    const int rate = p[27] * 4096 + p[28] * 16 + p[29] / 16;
    const int channelCount = ((p[29] >> 1) & 7) + 1;
    const int bits = (p[29] & 1) * 16 + p[30] / 16 + 1;
    if (rate <= 0 || rate > 655350 || bits < 4)
    {
        fail ("invalid STREAMINFO");
        return;
    }
    // The header already collected describes one format, so frames of another could not follow it.
    if (formatValid && (rate != sampleRate || channelCount != channels || bits != bitsPerSample))
    {
        fail ("a chained stream of another format");
        return;
    }
    ++streamsAccepted;
    // The count of metadata packets to follow; 0 means unknown, kept as -1, and then the first
    // audio frame ends the metadata.
    const int count = p[7] * 256 + p[8];
    headersExpected = count == 0 ? -1 : count;
    if (! formatValid)
    {
        formatValid = true;
        sampleRate = rate;
        channels = channelCount;
        bitsPerSample = bits;
        blocks.clear();
        // Leaves out the mapping prefix and keeps the 38 bytes of the STREAMINFO block with its
        // header.
        blocks.emplace_back (p + 13, p + 51);
    }
    packetState = 1;
}

void OggFlacUnwrapper::packet (const uint8_t* p, int n, std::vector<uint8_t>& out)
{
    if (packetState == 0)
    {
        mappingHeader (p, n);
        return;
    }
    if (packetState == 1)
    {
        if (! isFlacFrame (p, n))
        {
            // Block type 4 holds the Vorbis comments, behind a 4-byte block header. They are read
            // in chained streams too, which is how the title changes from song to song.
            if (n > 4 && (p[0] & 0x7F) == 4)
            {
                juce::String a, t;
                if (parseVorbisComments (p + 4, n - 4, a, t))
                {
                    artist = a;
                    title = t;
                    newTitle = true;
                }
            }
            // Only the first stream's blocks go into the header; later ones would come after it
            // has been written.
            if (streamsAccepted == 1 && ! headerEmitted && n > 3)
                blocks.emplace_back (p, p + n);
            if (headersExpected > 0 && --headersExpected == 0)
            {
                emitHeader (out);
                packetState = 2;
            }
            return;
        }
        // A frame arrived before the announced number of metadata packets, or none was announced.
        emitHeader (out);
        packetState = 2;
    }
    // Packets that are not frames are dropped here, so stray metadata cannot get between the
    // frames.
    if (isFlacFrame (p, n))
    {
        emitHeader (out);
        if (! failed())
            out.insert (out.end(), p, p + n);
    }
}

void OggFlacUnwrapper::emitHeader (std::vector<uint8_t>& out)
{
    if (headerEmitted || failed())
        return;
    if (blocks.empty() || blocks.front().size() < 38 || (blocks.front()[0] & 0x7F) != 0)
    {
        fail ("no STREAMINFO block");
        return;
    }
    static const uint8_t magic[] = { 'f', 'L', 'a', 'C' };
    out.insert (out.end(), magic, magic + 4);
    // A decoder expects frames right after the block marked as last, so the mark is set anew here:
    // on the last block written and cleared on the others. A final comment block's first byte 04
    // becomes 84.
    size_t last = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].size() > 3)
            last = i;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        if (blocks[i].size() <= 3)
            continue;
        const size_t at = out.size();
        out.insert (out.end(), blocks[i].begin(), blocks[i].end());
        out[at] = (uint8_t) ((out[at] & 0x7F) | (i == last ? 0x80 : 0));
    }
    blocks.clear();
    headerEmitted = true;
}

// Hands out each new title once; without one, `a` and `t` stay untouched.
bool OggFlacUnwrapper::takeTitle (juce::String& a, juce::String& t)
{
    if (! newTitle)
        return false;
    newTitle = false;
    a = artist;
    t = title;
    return true;
}

// Needs a title to succeed: with an artist alone it returns false and leaves both outputs as they
// were. A list cut short still yields what was read before the cut.
bool parseVorbisComments (const uint8_t* body, int n, juce::String& artist, juce::String& title)
{
    if (body == nullptr || n < 8)
        return false;
    int64_t at = 0;
    // Lengths are unsigned 32-bit values from the stream; held in 64 bits, the sums below cannot
    // wrap past the bounds checks.
    const int64_t vendor = littleEndian32 (body);
    at = 4 + vendor;
    if (at + 4 > n)
        return false;
    const uint32_t count = littleEndian32 (body + at);
    at += 4;
    juce::String foundTitle, foundArtist;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (at + 4 > n)
            break;
        const int64_t length = littleEndian32 (body + at);
        if (at + 4 + length > n)
            break;
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (body + at + 4), (int) length);
        at += 4 + length;
        if (! text.containsChar ('='))
            continue;
        const auto key = text.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();
        if (value.isEmpty())
            continue;
        // The first non-empty value wins when a field is repeated.
        if (key.equalsIgnoreCase ("TITLE") && foundTitle.isEmpty())
            foundTitle = value;
        else if (key.equalsIgnoreCase ("ARTIST") && foundArtist.isEmpty())
            foundArtist = value;
    }
    if (foundTitle.isEmpty())
        return false;
    title = foundTitle;
    artist = foundArtist;
    return true;
}

std::unique_ptr<RollingStream> unwrapOggFlac (std::unique_ptr<RollingStream> source,
                                              std::shared_ptr<OggFlacUnwrapper> unwrapper)
{
    struct Source
    {
        std::unique_ptr<RollingStream> stream;
        std::shared_ptr<OggFlacUnwrapper> unwrapper;
        std::vector<uint8_t> produced;
        size_t index = 0;
    };
    // Held by shared_ptr so that the lambda can be copied although the source is a unique_ptr.
    auto shared = std::make_shared<Source>();
    shared->stream = std::move (source);
    shared->unwrapper = std::move (unwrapper);
    return std::make_unique<RollingStream> ([shared] (void* buffer, int max) -> int {
        auto& s = *shared;
        // Loops because a chunk may yield nothing, as while headers are collected; returning 0
        // bytes is thus avoided. Failure is looked at only once `produced` is used up, so bytes
        // unwrapped before it are still delivered.
        while (s.index >= s.produced.size())
        {
            s.produced.clear();
            s.index = 0;
            if (s.unwrapper == nullptr || s.unwrapper->failed() || s.stream == nullptr)
                return -1;
            uint8_t chunk[4096];
            const int got = s.stream->read (chunk, (int) sizeof (chunk));
            if (got <= 0)
                return -1;
            s.unwrapper->push (chunk, got, s.produced);
        }
        // A negative `max` counts as 0, and what does not fit stays for the next call.
        const auto k = std::min ((size_t) juce::jmax (0, max), s.produced.size() - s.index);
        std::memcpy (buffer, s.produced.data() + s.index, k);
        s.index += k;
        return (int) k;
    });
}

} // namespace tavelin::core
