/*
 * Builds small byte images of audio files whose headers claim far more data than follows, paired
 * with the reader length a test should expect. Small helpers write the start of one container
 * format each, taking the claimed sizes as arguments and never checking them against what is
 * written. hostileHeaders combines these with hand-written bytes and returns the cases in a fixed
 * order. Everything is built in memory; no file is touched.
 */
#include "Tests/Support/HostileHeaders.h"

#include "Tests/Support/ByteWriting.h"

#include <cstring>

namespace tavelin::test
{

namespace
{
// Writes the 12 bytes every AIFF case starts with. formSize goes in as given, however little the
// caller appends.
std::vector<uint8_t> aiffHead (uint32_t formSize, const char* kind)
{
    std::vector<uint8_t> v;
    putText (v, "FORM");
    put32be (v, formSize);
    putText (v, kind);
    return v;
}

// A well-formed chunk apart from the frame count: 2 bytes of channels, 4 of frames, 2 of sample
// size and 10 of sample rate make the declared 18.
void aiffComm (std::vector<uint8_t>& v, uint32_t frames)
{
    putText (v, "COMM");
    put32be (v, 18);
    put16be (v, 1);
    put32be (v, frames);
    put16be (v, 16);
    const uint8_t rate[10] = { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 };
    v.insert (v.end(), rate, rate + 10);
}

// The first tag is a parameter so that RIFF, RF64 and BW64 files can share this start.
std::vector<uint8_t> waveHead (const char* riff, uint32_t size)
{
    std::vector<uint8_t> v;
    putText (v, riff);
    putLittle (v, size);
    putText (v, "WAVE");
    return v;
}

// The body written here is 8 + 8 + 8 + 4 = 28 bytes, so a chunkSize of 28 with tableLength 0 is
// consistent, and larger values promise table entries that never come.
void ds64 (std::vector<uint8_t>& v, uint32_t chunkSize, uint32_t tableLength)
{
    putText (v, "ds64");
    putLittle (v, chunkSize);
    putLittle (v, 0x7fffffffffffffffull, 8); // RIFF size
    putLittle (v, 0x7ffffffffffffff0ull, 8); // data size
    putLittle (v, 0x3fffffffffffffffull, 8); // sample count
    putLittle (v, tableLength);
}

// Consistent 16-bit mono PCM: 2 bytes a frame, and 44100 * 2 = 88200 bytes a second.
void waveFmt (std::vector<uint8_t>& v)
{
    putText (v, "fmt ");
    putLittle (v, 16);
    putLittle (v, 1, 2);
    putLittle (v, 1, 2);
    putLittle (v, 44100);
    putLittle (v, 88200);
    putLittle (v, 2, 2);
    putLittle (v, 16, 2);
}

// The packet's length is passed separately because its bytes include zeros, which would end a C
// string early.
std::vector<uint8_t> oggPage (const char* packetStart, size_t packetLength, uint8_t segments)
{
    std::vector<uint8_t> v;
    putText (v, "OggS");
    v.push_back (0);
    v.push_back (2); // first page
    putLittle (v, 0xffffffffffffffffull, 8); // granule position
    putLittle (v, 1);
    putLittle (v, 0);
    putLittle (v, 0); // CRC, not checked by everyone
    v.push_back (segments);
    // The header is 27 bytes long, so the limit of 47 stops after 20 table entries. A page that
    // declares 255 segments thus has its packet where the rest of the table should be.
    for (int i = 0; i < segments && v.size() < 47; ++i)
        v.push_back (255);
    v.insert (v.end(), packetStart, packetStart + packetLength);
    return v;
}

// Nests moov, trak and mdia, each claiming to be nearly 4 GiB long, after a valid 20-byte ftyp box
// (4 + 8 + 4 + 4). With largeSize, moov carries a 64-bit size instead.
std::vector<uint8_t> mp4Boxes (bool largeSize)
{
    std::vector<uint8_t> v;
    put32be (v, 20);
    putText (v, "ftypM4A ");
    put32be (v, 0);
    putText (v, "M4A ");
    if (largeSize)
    {
        put32be (v, 1); // a 64-bit size follows
        putText (v, "moov");
        put32be (v, 0x7fffffff);
        put32be (v, 0xfffffff0);
    }
    else
    {
        put32be (v, 0xfffffff0);
        putText (v, "moov");
    }
    put32be (v, 0xfffffff0);
    putText (v, "trak");
    put32be (v, 0xfffffff0);
    putText (v, "mdia");
    return v;
}
} // namespace

std::vector<HostileHeader> hostileHeaders()
{
    std::vector<HostileHeader> cases;
    // The bytes are taken by value, so a case can be added and the same vector then extended into
    // the next one. A length left out is 0, meaning the file should be refused.
    auto add = [&] (const char* name, std::vector<uint8_t> v, int64_t length = 0) {
        cases.push_back ({ name, std::move (v), length });
    };

    add ("form-16m.aiff", aiffHead (16u << 20, "AIFF"));
    add ("form-max.aiff", aiffHead (0x7ffffff0, "AIFF"));
    add ("form-ffff.aifc", aiffHead (0xffffffff, "AIFC"));
    {
        auto v = aiffHead (0x7ffffff0, "AIFF");
        aiffComm (v, 0xffffffff); // no sound chunk follows
        add ("comm-only.aiff", v);
        putText (v, "SSND");
        put32be (v, 0xfffffff0);
        // These two fields are the offset and block size that open every sound chunk; the sample
        // bytes start after them.
        put32be (v, 0);
        put32be (v, 0);
        for (int i = 0; i < 10; ++i)
            v.push_back ((uint8_t) (i * 37));
        add ("comm-ssnd.aiff", v);
    }
    {
        // the sound chunk ends well inside the declared FORM; what follows it would be padding
        auto v = aiffHead (0x7ffffff0, "AIFF");
        aiffComm (v, 500);
        putText (v, "SSND");
        // 500 mono frames of 2 bytes are 1000, plus 8 for offset and block size. Only 10 sample
        // bytes follow, which is where the expected length of 5 comes from.
        put32be (v, 1008);
        put32be (v, 0);
        put32be (v, 0);
        for (int i = 0; i < 10; ++i)
            v.push_back ((uint8_t) (i * 37));
        add ("ssnd-inside.aiff", v, 5);
    }
    {
        auto v = aiffHead (0x7ffffff0, "AIFF");
        aiffComm (v, 500);
        putText (v, "FVER"); // every chunk whole, the file ends where the next would begin
        put32be (v, 4);
        put32be (v, 0xa2805140);
        add ("whole-chunks.aiff", v);
    }
    {
        auto v = aiffHead (0x7ffffff0, "AIFF");
        putText (v, "ANNO"); // a text chunk that reaches past the end
        put32be (v, 0xfffffff0);
        putText (v, "hello");
        add ("anno.aiff", v);
    }
    add ("riff.wav", waveHead ("RIFF", 0xffffffff));
    {
        auto v = waveHead ("RIFF", 0xffffffff);
        waveFmt (v);
        putText (v, "data");
        putLittle (v, 0xffffffff);
        putLittle (v, 0x12345678);
        add ("riff-data.wav", v, 2); // the two frames really there
    }
    {
        auto v = waveHead ("RIFF", 0xffffffff);
        putText (v, "fmt ");
        // The format chunk is the one that lies here: it has a huge size and no body at all.
        putLittle (v, 0xfffffff0);
        add ("riff-fmt.wav", v);
    }
    for (const char* kind : { "RF64", "BW64" })
    {
        auto v = waveHead (kind, 0xffffffff);
        ds64 (v, 28, 0);
        putText (v, "data");
        putLittle (v, 0xffffffff);
        // The names are picked from literals because HostileHeader keeps only the pointer.
        add (std::strcmp (kind, "RF64") == 0 ? "rf64.wav" : "bw64.wav", v);
        auto table = waveHead (kind, 0xffffffff);
        // Same start, but now both the chunk size and the table length are out of proportion to
        // the 28 bytes present.
        ds64 (table, 0xfffffff0, 0xffffffff);
        add (std::strcmp (kind, "RF64") == 0 ? "rf64-table.wav" : "bw64-table.wav", table);
    }
    {
        std::vector<uint8_t> v;
        putText (v, "fLaC");
        v.push_back (0x00); // STREAMINFO, not the last block, 16 MiB long
        v.push_back (0xff);
        v.push_back (0xff);
        v.push_back (0xff);
        for (int i = 0; i < 10; ++i)
            v.push_back (0x10);
        add ("streaminfo.flac", v);
    }
    {
        std::vector<uint8_t> v;
        putText (v, "fLaC");
        v.push_back (0x00);
        // Together with the next byte this forms the block's 24-bit length, 34, and the body
        // matches it: 2 + 2 + 6 + 8 + 16.
        put16be (v, 0);
        v.push_back (34);
        put16be (v, 4096);
        put16be (v, 4096);
        for (int i = 0; i < 6; ++i)
            v.push_back (0);
        // 44.1 kHz, 2 channels, 16 bits, 2^36 - 1 samples
        const uint8_t info[8] = { 0x0A, 0xC4, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF };
        v.insert (v.end(), info, info + 8);
        for (int i = 0; i < 16; ++i)
            v.push_back (0);
        v.push_back (0x01); // a padding block of 16 MiB, not the last
        v.push_back (0xff);
        v.push_back (0xff);
        v.push_back (0xff);
        add ("padding.flac", v); // no room for a single frame
    }
    // 17 counts the literal's own closing zero as the last packet byte; the page comes to 27 + 20
    // + 17 = 64 bytes.
    add ("vorbis.ogg", oggPage ("\x01vorbis\0\0\0\0\x02\x44\xac\0\0", 17, 255));
    add ("opus.opus", oggPage ("OpusHead\x01\x02\0\0\x80\xbb\0\0", 16, 255));
    {
        std::vector<uint8_t> v;
        putText (v, "ID3");
        // Each size byte carries 7 bits, so four of 0x7f declare 2^28 - 1 bytes of tag, while 32
        // bytes follow.
        const uint8_t head[7] = { 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f }; // the largest synchsafe size
        v.insert (v.end(), head, head + 7);
        for (int i = 0; i < 8; ++i)
        {
            v.push_back (0xff);
            v.push_back (0xfb);
            v.push_back (0x90);
            v.push_back (0x64);
        }
        // The same bytes go in under both extensions, as a tag can stand in front of either
        // format.
        add ("id3.mp3", v);
        add ("id3.flac", v);
    }
    add ("moov.m4a", mp4Boxes (false));
    add ("large-moov.m4a", mp4Boxes (true));
    return cases;
}

} // namespace tavelin::test
