/*
 * Checks the reading of fragmented MP4 audio from bytes assembled in memory, and at the end from
 * segments that ffmpeg wrote. Small builders nest boxes from the inside out, so each size field
 * follows from the finished body. One group of tests passes initialisation sections to
 * readInitSection and checks the Fmp4Track it fills or its refusal. The other pushes media
 * segments through Fmp4Unpacker, mostly by way of unpack, and compares the samples and messages
 * handed to its callbacks. Several segments are pushed again in small pieces, because the result
 * must not depend on where the input is cut.
 */
#include "HlsTestKit.h"
#include "Source/Core/Radio/Fmp4Unpacker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace tavelin::core;
using Bytes = std::vector<uint8_t>;

namespace
{
// Appends in big-endian order, as MP4 integer fields need: 1000001 becomes 00 0F 42 41.
void put32 (Bytes& b, uint32_t v)
{
    b.insert (b.end(), { (uint8_t) (v >> 24), (uint8_t) (v >> 16), (uint8_t) (v >> 8), (uint8_t) v });
}

// The size field counts its own eight header bytes, so a 13-byte payload gives a box of size 21.
// Exactly four characters are copied from type, which must therefore have at least that many.
Bytes box (const char* type, std::initializer_list<Bytes> parts)
{
    Bytes body;
    for (const auto& p : parts)
        body.insert (body.end(), p.begin(), p.end());
    Bytes b;
    put32 (b, (uint32_t) body.size() + 8);
    b.insert (b.end(), type, type + 4);
    b.insert (b.end(), body.begin(), body.end());
    return b;
}

Bytes word (uint32_t v)
{
    Bytes b;
    put32 (b, v);
    return b;
}

Bytes zeros (size_t n)
{
    return Bytes (n, 0);
}

// Nests three descriptors, each a tag, a length and a body: 0x03 holds 0x04, which holds 0x05 with
// the codec configuration. Inner parts are built first because each length needs the finished size
// of what it encloses. With a two-byte configuration the lengths are 2, 17 and 25.
Bytes esds (const Bytes& audioSpecificConfig, uint8_t objectType = 0x40)
{
    Bytes config { 0x05, (uint8_t) audioSpecificConfig.size() };
    config.insert (config.end(), audioSpecificConfig.begin(), audioSpecificConfig.end());
    // The 13 counts the fixed fields before the nested descriptor: object type, stream byte, three
    // bytes of buffer size and two four-byte bit rates. The last eight of those are the zeros
    // appended next.
    Bytes decoder { 0x04, (uint8_t) (13 + config.size()), objectType, 0x15, 0, 0, 0 };
    decoder.insert (decoder.end(), 8, 0);
    decoder.insert (decoder.end(), config.begin(), config.end());
    // The length is written in the long form, where a set top bit means that another length byte
    // follows. The two 0x80 bytes add nothing to the value, but a reader that takes one byte as
    // the length would go wrong here. The final byte must stay below 128.
    Bytes es { 0x03, 0x80, 0x80, (uint8_t) (3 + decoder.size() + 3), 0x00, 0x01, 0x00 };
    es.insert (es.end(), decoder.begin(), decoder.end());
    es.insert (es.end(), { 0x06, 0x01, 0x02 });
    return box ("esds", { zeros (4), es });
}

/** An audio sample entry of `type` (version 0) around its child boxes. */
Bytes sampleEntry (const char* type, std::initializer_list<Bytes> children, int channels = 2, int rate = 44100)
{
    // The 28 bytes are the fixed part of a version 0 audio entry, and child boxes start right
    // after them. Channels sit at 16, bits per sample at 18 and the rate at 24 as 16.16 fixed
    // point, so 44100 is written as AC 44 00 00. A rate above 65535 does not fit.
    Bytes fields = zeros (28);
    fields[6 + 1] = 1; // data reference index
    fields[16] = (uint8_t) (channels >> 8);
    fields[17] = (uint8_t) channels;
    fields[19] = 16;
    fields[24] = (uint8_t) (rate >> 8);
    fields[25] = (uint8_t) rate;
    Bytes all = fields;
    for (const auto& c : children)
        all.insert (all.end(), c.begin(), c.end());
    return box (type, { all });
}

// Wraps the entry in the chain of boxes a reader has to descend: mdia, minf, stbl, stsd. The
// handler type, at offset 8 of hdlr, is what marks the track as sound or video.
Bytes trak (uint32_t trackId, const Bytes& entry, const char* handler = "soun")
{
    Bytes tkhd = zeros (84);
    // In a version 0 tkhd the track id takes bytes 12 to 15, after the flags and two times. Just
    // the highest and lowest byte are filled, so ids here should stay at 255 or below.
    tkhd[12] = (uint8_t) (trackId >> 24);
    tkhd[15] = (uint8_t) trackId;
    Bytes hdlr = zeros (25);
    std::copy (handler, handler + 4, hdlr.begin() + 8);
    return box ("trak", { box ("tkhd", { tkhd }),
                          box ("mdia", { box ("mdhd", { zeros (24) }), box ("hdlr", { hdlr }),
                                         box ("minf", { box ("stbl", { box ("stsd", { zeros (4), word (1), entry }) }) }) }) });
}

// The fields after the track id are the description index, default duration, default size and
// default flags. The tests vary the id and the size.
Bytes trex (uint32_t trackId, uint32_t defaultSize)
{
    return box ("trex", { zeros (4), word (trackId), word (1), word (1024), word (defaultSize), word (0) });
}

Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

Bytes init (std::initializer_list<Bytes> moovChildren)
{
    Bytes moovBody;
    for (const auto& c : moovChildren)
        moovBody.insert (moovBody.end(), c.begin(), c.end());
    return concat ({ box ("ftyp", { Bytes { 'i', 's', 'o', '6' }, zeros (4) }), box ("moov", { moovBody }) });
}

const Bytes aacLc { 0x12, 0x10 }; // type 2, 44100 Hz, two channels
const Bytes heAac { 0x2B, 0x11, 0x88 }; // type 5 over core 2, index 6, configuration 2

// Flag 0x10 announces a default sample size for this traf. The flag and the field must go
// together, since a reader finds fields by the flags.
Bytes tfhd (uint32_t trackId, int flags = 0, uint32_t defaultSize = 0)
{
    Bytes body { 0, 0, 0, (uint8_t) flags };
    put32 (body, trackId);
    if (flags & 0x10)
        put32 (body, defaultSize);
    return box ("tfhd", { body });
}

/** A run of `sizes` (0: none written, the default applies), with a data offset when `offset` is at least 0. */
Bytes trun (const std::vector<uint32_t>& sizes, int64_t offset, bool writeSizes = true)
{
    // The 24 flag bits follow the version byte: 0x000200 announces a size per sample and 0x000001
    // a data offset. The count is written from sizes even when writeSizes is false, so { 0, 0 }
    // then stands for two samples of the default size.
    Bytes body { 0, 0, (uint8_t) (writeSizes ? 0x02 : 0), (uint8_t) (offset >= 0 ? 0x01 : 0) };
    put32 (body, (uint32_t) sizes.size());
    if (offset >= 0)
        put32 (body, (uint32_t) offset);
    if (writeSizes)
        for (const auto s : sizes)
            put32 (body, s);
    return box ("trun", { body });
}

Bytes mdat (const Bytes& payload)
{
    return box ("mdat", { payload });
}

struct Unpacked
{
    std::vector<Bytes> samples;
    std::vector<Bytes> messages;
    bool failed = false, encrypted = false;
};

// Runs one segment through a fresh unpacker and copies what the callbacks receive, so the results
// outlive the pushes. A piece of 0 pushes the segment in one call; otherwise it goes in chunks of
// that many bytes, the last one possibly shorter. The two flags are read after the last push and
// so describe the whole segment.
Unpacked unpack (const Bytes& segment, uint32_t trackId, int defaultSize, int piece = 0)
{
    Unpacked out;
    Fmp4Unpacker u;
    u.onSample = [&] (const uint8_t* p, int n) { out.samples.emplace_back (p, p + n); };
    u.onMessage = [&] (const uint8_t* p, int n) { out.messages.emplace_back (p, p + n); };
    u.reset();
    u.setTrack (trackId, defaultSize);
    if (piece <= 0)
        u.push (segment.data(), (int) segment.size());
    else
        for (size_t at = 0; at < segment.size(); at += (size_t) piece)
            u.push (segment.data() + at, (int) std::min<size_t> ((size_t) piece, segment.size() - at));
    out.failed = u.failed();
    out.encrypted = u.encrypted();
    return out;
}
} // namespace

TEST (Fmp4Init, ReadsTheAudioTrack)
{
    // The video track comes first and has its own trex, so a reader that took the first track or
    // the first default would report 1 and 77 instead of 2 and 512.
    const auto section = init ({ box ("mvhd", { zeros (100) }), trak (1, sampleEntry ("avc1", {}), "vide"),
                                 trak (2, sampleEntry ("mp4a", { esds (heAac) })),
                                 box ("mvex", { trex (1, 77), trex (2, 512) }) });
    Fmp4Track t;
    ASSERT_TRUE (readInitSection (section.data(), (int64_t) section.size(), t));
    EXPECT_EQ (t.codec, 1);
    EXPECT_EQ (t.trackId, 2u);
    EXPECT_EQ (t.defaultSampleSize, 512);
    EXPECT_EQ (t.objectType, 2) << "HE-AAC goes on as its AAC core";
    EXPECT_EQ (t.frequencyIndex, 6);
    EXPECT_EQ (t.channelConfig, 2);
    // The sample entry still says 44100, the default of sampleEntry. 24000 comes from frequency
    // index 6 in the codec configuration, which has to win.
    EXPECT_EQ (t.sampleRate, 24000);
    EXPECT_EQ (t.setup, heAac);

    uint8_t h[7];
    makeAdtsHeader (t.objectType, t.frequencyIndex, t.channelConfig, 100, h);
    EXPECT_EQ (h[0], 0xFF);
    // The low bit says that no checksum follows, which is what makes the header seven bytes long.
    EXPECT_EQ (h[1], 0xF1);
    // ADTS stores the object type less one, so type 2 appears as 1.
    EXPECT_EQ (h[2] >> 6, 1) << "profile bits 01";
    EXPECT_EQ ((h[2] >> 2) & 15, 6);
    // The three-bit channel configuration straddles two bytes: its top bit ends h[2] and the other
    // two begin h[3].
    EXPECT_EQ (((h[2] & 1) << 2) | (h[3] >> 6), 2);
    // The 13-bit frame length is spread over three bytes. For a 100-byte frame it is 107: h[3]
    // gives 0, h[4] gives 13 * 8 = 104 and the top of h[5] gives 3.
    EXPECT_EQ (((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5), 107) << "the length counts the header";
    EXPECT_EQ (h[6], 0xFC);

    // The same t is filled again, so values from the previous section must be replaced: 512
    // becomes 33 and index 6 becomes 4.
    const auto single = init ({ trak (9, sampleEntry ("mp4a", { esds (aacLc) })), box ("mvex", { trex (4, 33) }) });
    ASSERT_TRUE (readInitSection (single.data(), (int64_t) single.size(), t));
    EXPECT_EQ (t.defaultSampleSize, 33) << "the only trex, whatever its track";
    EXPECT_EQ (t.objectType, 2);
    EXPECT_EQ (t.frequencyIndex, 4);

    const auto mp3 = init ({ trak (1, sampleEntry (".mp3", {})) });
    ASSERT_TRUE (readInitSection (mp3.data(), (int64_t) mp3.size(), t));
    EXPECT_EQ (t.codec, 2);
    // The entry is mp4a as for AAC, but the object type in esds decides the codec. The
    // configuration is empty here, and setup holds the object type byte in its place.
    const auto mpegInEsds = init ({ trak (1, sampleEntry ("mp4a", { esds ({}, 0x6B) })) });
    ASSERT_TRUE (readInitSection (mpegInEsds.data(), (int64_t) mpegInEsds.size(), t));
    EXPECT_EQ (t.codec, 2);
    EXPECT_EQ (t.setup, Bytes { 0x6B });
}

TEST (Fmp4Init, Refusals)
{
    struct Case
    {
        const char* name;
        Bytes section;
    };
    // The encryption cases keep an AAC configuration that is accepted elsewhere, so the protection
    // marker is what must cause the refusal, whether it is a pssh in moov, an enca entry or a sinf
    // child. 0E 90 splits into type 1, index 13 and configuration 2, and index 13 has no sample
    // rate. 2B 11 leaves three bits after the first 13, too few for the four-bit extension index
    // that type 5 requires.
    const Case cases[] = {
        { "pssh", init ({ box ("pssh", { zeros (20) }), trak (1, sampleEntry ("mp4a", { esds (aacLc) })) }) },
        { "enca", init ({ trak (1, sampleEntry ("enca", { esds (aacLc) })) }) },
        { "sinf", init ({ trak (1, sampleEntry ("mp4a", { esds (aacLc), box ("sinf", { zeros (8) }) })) }) },
        { "Opus", init ({ trak (1, sampleEntry ("Opus", { box ("dOps", { zeros (11) }) })) }) },
        { "no audio track", init ({ trak (1, sampleEntry ("avc1", {}), "vide") }) },
        { "no moov", box ("ftyp", { zeros (8) }) },
        { "AAC Main with index 13", init ({ trak (1, sampleEntry ("mp4a", { esds ({ 0x0E, 0x90 }) })) }) },
        { "mp4a without esds", init ({ trak (1, sampleEntry ("mp4a", {})) }) },
        { "a config cut short", init ({ trak (1, sampleEntry ("mp4a", { esds ({ 0x2B, 0x11 }) })) }) },
    };
    for (const auto& c : cases)
    {
        Fmp4Track t;
        EXPECT_FALSE (readInitSection (c.section.data(), (int64_t) c.section.size(), t)) << c.name;
    }
}

TEST (Fmp4Init, FlacStreamHeader)
{
    Bytes info = zeros (34);
    // 48000 Hz, 2 channels, 16 bits: rate in 20 bits, channels - 1 in 3, bits - 1 in 5
    info[10] = 0x0B;
    // Bytes 10 to 13 read 0B B8 02 F0. The first 20 bits are 0x0BB80 = 48000, the next three are
    // 001 for two channels, and the next five are 01111 for 16 bits.
    info[11] = 0xB8;
    info[12] = 0x02;
    info[13] = 0xF0;
    // A block header is one byte of type, whose top bit marks the last block, and a 24-bit length.
    // This one is type 0, the stream information, with 34 bytes and more blocks to come.
    Bytes blocks { 0x00, 0x00, 0x00, 34 };
    blocks.insert (blocks.end(), info.begin(), info.end());
    blocks.insert (blocks.end(), { 0x84, 0x00, 0x00, 0x02, 'x', 'y' }); // a comment block, marked last
    // The four zeros are the version and flags of dfLa. They must not reach flacHeader, which is
    // the fLaC marker followed directly by the blocks. The entry itself says 44100, so the 48000
    // expected below has to come from the stream information.
    const auto section = init ({ trak (1, sampleEntry ("fLaC", { box ("dfLa", { zeros (4), blocks }) })) });
    Fmp4Track t;
    ASSERT_TRUE (readInitSection (section.data(), (int64_t) section.size(), t));
    EXPECT_EQ (t.codec, 3);
    EXPECT_EQ (t.sampleRate, 48000);
    EXPECT_EQ (t.channels, 2);
    Bytes header { 'f', 'L', 'a', 'C' };
    header.insert (header.end(), blocks.begin(), blocks.end());
    EXPECT_EQ (t.flacHeader, header);
}

TEST (Fmp4Unpacker, SamplesByTheRunTables)
{
    // Each byte holds its position counted from 1, so an expected sample shows where it was cut:
    // payload offset 2 with size 4 gives 3, 4, 5, 6.
    const Bytes payload { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };
    struct Case
    {
        const char* name;
        std::function<Bytes()> segment;
        std::vector<Bytes> expected;
    };
    const auto withoutOffset = [&] {
        return concat ({ box ("styp", { zeros (8) }),
                         box ("moof", { box ("mfhd", { zeros (8) }), box ("traf", { tfhd (1), trun ({ 2, 3 }, -1) }) }),
                         mdat (payload) });
    };
    const auto moofWith = [&] (std::initializer_list<Bytes> trafs) {
        Bytes body = box ("mfhd", { zeros (8) });
        for (const auto& t : trafs)
            body.insert (body.end(), t.begin(), t.end());
        return box ("moof", { body });
    };
    const auto offsetSegment = [&] (bool otherTrack) {
        // a first pass to learn the size of the moof, so that data offsets point into the mdat payload
        const auto build = [&] (uint32_t moofSize) {
            // Offsets count from the start of the moof, which opens this segment, so the payload
            // begins after the moof and the eight header bytes of mdat.
            const uint32_t start = moofSize + 8;
            // The three trafs take their sizes from different places: the first from its run
            // table, the second from its own tfhd (3), the third from the track default given to
            // unpack (1). The third would yield nothing but a wrong size if the second's default
            // lasted beyond its traf.
            return concat ({ moofWith ({ box ("traf", { tfhd (otherTrack ? 5 : 1), trun ({ 4 }, start + 2) }),
                                         box ("traf", { tfhd (1, 0x10, 3), trun ({ 0, 0 }, start + 6, false) }),
                                         box ("traf", { tfhd (1), trun ({ 0 }, start + 12, false) }) }),
                             mdat (payload) });
        };
        // An offset field is four bytes whatever its value, so a build with a wrong moof size has
        // the right length. The moof comes to 164 bytes, which puts the payload at 172 and the
        // three runs at 174, 178 and 184.
        const auto first = build (0);
        return build ((uint32_t) (first.size() - payload.size() - 8));
    };
    const Case cases[] = {
        { "no data offset: from the first payload byte", withoutOffset, { { 1, 2 }, { 3, 4, 5 } } },
        { "data offsets, tfhd 0x10 for its traf only", [&] { return offsetSegment (false); },
          { { 3, 4, 5, 6 }, { 7, 8, 9 }, { 10, 11, 12 }, { 13 } } },
        { "a traf of another track is ignored", [&] { return offsetSegment (true); },
          { { 7, 8, 9 }, { 10, 11, 12 }, { 13 } } },
    };
    for (const auto& c : cases)
    {
        const auto segment = c.segment();
        // 0 pushes everything at once, 1 splits every field, and 7 moves the cuts through the
        // eight-byte box headers.
        for (const int piece : { 0, 1, 7 })
        {
            const auto out = unpack (segment, 1, 1, piece);
            EXPECT_FALSE (out.failed) << c.name;
            EXPECT_EQ (out.samples, c.expected) << c.name << ", pieces of " << piece;
        }
    }
}

TEST (Fmp4Unpacker, MessagesEncryptionAndFailures)
{
    Bytes id3 { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0 };
    Bytes emsgBody { 0, 0, 0, 0 };
    // Both strings of a version 0 emsg, scheme and value, end in a zero byte, hence the + 1.
    for (const char* t : { "https://aomedia.org/emsg/ID3", "" })
        emsgBody.insert (emsgBody.end(), t, t + std::strlen (t) + 1);
    // Four 32-bit fields stand between the strings and the message: timescale, time delta,
    // duration and id. The callback must get the bytes after them and nothing before.
    emsgBody.insert (emsgBody.end(), 16, 0);
    emsgBody.insert (emsgBody.end(), id3.begin(), id3.end());
    const auto withMessage = concat ({ box ("emsg", { emsgBody }),
                                       box ("moof", { box ("traf", { tfhd (1), trun ({ 1 }, -1) }) }), mdat ({ 9 }) });
    for (const int piece : { 0, 1 })
    {
        const auto out = unpack (withMessage, 1, 0, piece);
        EXPECT_EQ (out.messages, std::vector<Bytes> { id3 });
        EXPECT_EQ (out.samples, std::vector<Bytes> { { 9 } });
    }

    // The senc box inside the traf marks the samples as encrypted. The mdat still follows, and its
    // byte must not be handed out as a sample.
    const auto encrypted = concat (
        { box ("moof", { box ("traf", { tfhd (1), box ("senc", { zeros (8) }), trun ({ 1 }, -1) }) }), mdat ({ 9 }) });
    const auto e = unpack (encrypted, 1, 0);
    EXPECT_TRUE (e.encrypted);
    EXPECT_TRUE (e.samples.empty());

    Bytes tooMany { 0, 0, 0, 0 };
    put32 (tooMany, 1000001);
    struct Case
    {
        const char* name;
        Bytes segment;
    };
    // None of these segments has an mdat, so the failure must come from the tables or the box
    // header alone. The last case declares 0x00400001 bytes, one more than 4 MiB, and supplies
    // just the header, so the size must be refused before the body arrives.
    const Case failures[] = {
        { "more than 1,000,000 samples", box ("moof", { box ("traf", { tfhd (1), box ("trun", { tooMany }) }) }) },
        { "a table shorter than its count",
          box ("moof", { box ("traf", { tfhd (1), box ("trun", { Bytes { 0, 0, 2, 0, 0, 0, 0, 3 }, word (1) }) }) }) },
        { "a sample size of 0 with no default", box ("moof", { box ("traf", { tfhd (1), trun ({ 0 }, -1, false) }) }) },
        { "a box size below its header", Bytes { 0, 0, 0, 4, 'f', 'r', 'e', 'e' } },
        { "a moof over 4 MiB", Bytes { 0, 0x40, 0, 1, 'm', 'o', 'o', 'f' } },
    };
    for (const auto& c : failures)
        EXPECT_TRUE (unpack (c.segment, 1, 0).failed) << c.name;
}

TEST (Fmp4Unpacker, FfmpegSegmentsCarryTheEncodedFrames)
{
    const auto folder = juce::File::createTempFile ("hls-fmp4");
    for (const char* codec : { "aac", "flac" })
    {
        SCOPED_TRACE (codec);
        const auto f = tavelin::test::hls::makeHls (folder.getChildFile (codec), codec, "fmp4");
        ASSERT_GE (f.segments.size(), 3u);
        const auto section = tavelin::test::hls::bytesOf (f.init);
        Fmp4Track t;
        ASSERT_TRUE (readInitSection (section.data(), (int64_t) section.size(), t));
        const auto rebuild = [&] (int piece) {
            // For FLAC the stream header goes out once, ahead of the frames. For AAC it has to be
            // empty, or the comparison with the source would fail.
            Bytes out = t.flacHeader;
            Fmp4Unpacker u;
            u.onSample = [&] (const uint8_t* p, int n) {
                if (t.codec == 1)
                {
                    uint8_t h[7];
                    // The samples are bare AAC frames, while the source file has an ADTS header
                    // before each one. The frame size n is passed without the header, as
                    // makeAdtsHeader adds its seven bytes itself.
                    makeAdtsHeader (t.objectType, t.frequencyIndex, t.channelConfig, n, h);
                    out.insert (out.end(), h, h + 7);
                }
                out.insert (out.end(), p, p + n);
            };
            // The track is set once and reset runs before each segment, so reset has to keep the
            // track and its default size while dropping the parsing state.
            u.setTrack (t.trackId, t.defaultSampleSize);
            for (const auto& s : f.segments)
            {
                const auto bytes = tavelin::test::hls::bytesOf (s);
                u.reset();
                for (size_t at = 0; at < bytes.size(); at += (size_t) piece)
                    u.push (bytes.data() + at, (int) std::min<size_t> ((size_t) piece, bytes.size() - at));
                EXPECT_FALSE (u.failed());
            }
            return out;
        };
        // The piece is larger than a segment, so each segment goes in with a single push.
        const auto whole = rebuild (1 << 30);
        EXPECT_TRUE (whole == rebuild (1)) << "whole and one byte at a time";
        const auto source = tavelin::test::hls::bytesOf (f.source);
        if (t.codec == 1)
            EXPECT_TRUE (whole == source) << whole.size() << " bytes out, " << source.size() << " encoded";
        else
        {
            ASSERT_EQ (t.codec, 3);
            // the frames follow the stream header; ffmpeg's own header holds other metadata blocks
            const auto frames = Bytes (whole.begin() + (long) t.flacHeader.size(), whole.end());
            // The lower bound keeps the comparison from passing on an empty or tiny result. The
            // next check ensures that source.end() less the frame count stays inside the source.
            ASSERT_GT (frames.size(), 1000u);
            ASSERT_GE (source.size(), frames.size());
            EXPECT_TRUE (std::equal (frames.begin(), frames.end(), source.end() - (long) frames.size()));
        }
    }
    folder.deleteRecursively();
}
