#include "HlsTestKit.h"
#include "Source/Core/Radio/TsAudioDemuxer.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using Bytes = std::vector<uint8_t>;

namespace
{
constexpr int pmtPid = 0x1000;
constexpr int audioPid = 0x101;

/** One 188-byte packet; a short payload is padded by adaptation-field stuffing. */
Bytes packet (int pid, bool unitStart, int counter, const Bytes& payload, bool transportError = false)
{
    Bytes p { 0x47, (uint8_t) ((transportError ? 0x80 : 0) | (unitStart ? 0x40 : 0) | (pid >> 8)), (uint8_t) pid,
              (uint8_t) (0x10 | (counter & 15)) };
    if (payload.size() < 184)
    {
        p[3] |= 0x20;
        const int length = 183 - (int) payload.size();
        p.push_back ((uint8_t) length);
        if (length > 0)
        {
            p.push_back (0x00);
            p.insert (p.end(), (size_t) length - 1, 0xFF);
        }
    }
    p.insert (p.end(), payload.begin(), payload.begin() + (long) std::min<size_t> (payload.size(), 184));
    return p;
}

/** A table section behind its pointer field, with a CRC the demuxer does not check. */
Bytes section (uint8_t table, const Bytes& fields)
{
    const int length = (int) fields.size() + 4;
    Bytes s { 0x00, table, (uint8_t) (0xB0 | (length >> 8)), (uint8_t) length };
    s.insert (s.end(), fields.begin(), fields.end());
    s.insert (s.end(), { 0xDE, 0xAD, 0xBE, 0xEF });
    return s;
}

Bytes pat()
{
    return packet (0, true, 0,
                   section (0x00, { 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10, 0x00, 0x01,
                                    (uint8_t) (0xE0 | (pmtPid >> 8)), (uint8_t) pmtPid }));
}

/** A map table of (stream type, PID) entries, each with a 3-byte descriptor. */
Bytes pmt (const std::vector<std::pair<int, int>>& streams)
{
    Bytes fields { 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00 };
    for (const auto& [type, pid] : streams)
        fields.insert (fields.end(), { (uint8_t) type, (uint8_t) (0xE0 | (pid >> 8)), (uint8_t) pid, 0xF0, 0x03,
                                       0x0A, 0x01, 0x00 });
    return packet (pmtPid, true, 0, section (0x02, fields));
}

/** The start of a PES packet with `optional` bytes of optional header fields before `audio`. */
Bytes pesStart (const Bytes& audio, int optional = 5)
{
    Bytes p { 0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, (uint8_t) optional };
    p.insert (p.end(), (size_t) optional, 0x21);
    p.insert (p.end(), audio.begin(), audio.end());
    return p;
}

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

Bytes demux (TsAudioDemuxer& d, const Bytes& bytes)
{
    Bytes out;
    d.push (bytes.data(), (int) bytes.size(), out);
    return out;
}

const Bytes frameA { 0xFF, 0xF1, 0x50, 0x80, 0x01, 0x1F, 0xFC, 'a' };
const Bytes frameB { 'b', 'b', 'b' };
} // namespace

TEST (TsAudioDemuxer, ChoosesTheFirstAacOrMpegStream)
{
    TsAudioDemuxer d;
    const auto out = demux (d, join ({ pat(), pmt ({ { 0x1B, 0x100 }, { 0x0F, audioPid } }),
                                       packet (0x100, true, 0, pesStart ({ 'v', 'i', 'd' })),
                                       packet (audioPid, true, 0, pesStart (frameA)),
                                       packet (audioPid, false, 1, frameB) }));
    EXPECT_EQ (out, join ({ frameA, frameB }));
    EXPECT_EQ (d.streamType, 15);
    EXPECT_EQ (d.audioPid, audioPid);
    EXPECT_TRUE (d.pmtSeen);

    TsAudioDemuxer mpeg;
    demux (mpeg, join ({ pat(), pmt ({ { 0x06, 0x102 }, { 0x04, 0x103 }, { 0x03, 0x104 } }) }));
    EXPECT_EQ (mpeg.streamType, 4);
    EXPECT_EQ (mpeg.audioPid, 0x103);
}

TEST (TsAudioDemuxer, AnAc3OnlyProgramLeavesNoStream)
{
    TsAudioDemuxer d;
    EXPECT_TRUE (demux (d, join ({ pat(), pmt ({ { 0x81, audioPid } }), packet (audioPid, true, 0, pesStart (frameA)) }))
                     .empty());
    EXPECT_TRUE (d.pmtSeen);
    EXPECT_EQ (d.streamType, 0);
    EXPECT_EQ (d.audioPid, -1);
}

TEST (TsAudioDemuxer, PacketsThatAddNothing)
{
    const auto start = join ({ pat(), pmt ({ { 0x0F, audioPid } }), packet (audioPid, true, 3, pesStart (frameA)) });
    auto noPayload = packet (audioPid, false, 4, {});
    noPayload[3] = 0x20 | 4; // adaptation field only
    noPayload[4] = 183;
    struct Case
    {
        const char* name;
        Bytes then;
        Bytes expected;
    };
    const Case cases[] = {
        { "a repeated counter", packet (audioPid, false, 3, frameB), frameA },
        { "a counter jump is accepted", packet (audioPid, false, 9, frameB), join ({ frameA, frameB }) },
        { "the transport-error bit", packet (audioPid, false, 4, frameB, true), frameA },
        { "an adaptation field without payload", noPayload, frameA },
        { "another PID", packet (0x1FFF, false, 4, frameB), frameA },
        { "a PES start without 00 00 01", packet (audioPid, true, 4, { 0x00, 0x00, 0x02, 0xC0, 0, 0, 0x80, 0x80, 0, 1 }),
          frameA },
    };
    for (const auto& c : cases)
    {
        TsAudioDemuxer d;
        EXPECT_EQ (demux (d, join ({ start, c.then })), c.expected) << c.name;
    }
}

TEST (TsAudioDemuxer, PiecesAndGarbageGiveTheSameAudio)
{
    const auto stream = join ({ pat(), pmt ({ { 0x0F, audioPid } }), packet (audioPid, true, 0, pesStart (frameA)),
                                packet (audioPid, false, 1, frameB) });
    TsAudioDemuxer whole;
    const auto expected = demux (whole, stream);
    ASSERT_EQ (expected, join ({ frameA, frameB }));

    TsAudioDemuxer split;
    const auto last = Bytes (stream.end() - 188, stream.end());
    auto out = demux (split, Bytes (stream.begin(), stream.end() - 188));
    EXPECT_TRUE (demux (split, Bytes (last.begin(), last.begin() + 100)).empty()) << "a packet waits to be whole";
    const auto rest = demux (split, Bytes (last.begin() + 100, last.end()));
    out.insert (out.end(), rest.begin(), rest.end());
    EXPECT_EQ (out, expected) << "100 + 88";

    TsAudioDemuxer bytewise;
    Bytes collected;
    for (const auto b : join ({ Bytes { 0x00, 0x13, 0x99, 0x46 }, stream }))
        bytewise.push (&b, 1, collected);
    EXPECT_EQ (collected, expected) << "one byte at a time, behind garbage";
}

TEST (TsAudioDemuxer, PesHeaderRunsIntoTheNextPacket)
{
    // 9 header bytes and 180 optional bytes: 175 fit in the first packet, 5 lie in the second
    auto first = pesStart ({}, 180);
    const Bytes second = join ({ Bytes (5, 0x21), frameA });
    TsAudioDemuxer d;
    const auto out = demux (d, join ({ pat(), pmt ({ { 0x0F, audioPid } }),
                                       packet (audioPid, true, 0, Bytes (first.begin(), first.begin() + 184)),
                                       packet (audioPid, false, 1, second) }));
    EXPECT_EQ (out, frameA);
}

TEST (TsAudioDemuxer, TheNextSegmentPlaysOnTheCarriedPids)
{
    TsAudioDemuxer d;
    demux (d, join ({ pat(), pmt ({ { 0x0F, audioPid } }), packet (audioPid, true, 5, pesStart (frameA)) }));
    d.reset();
    EXPECT_EQ (demux (d, packet (audioPid, true, 5, pesStart (frameB))), frameB)
        << "no new tables needed, and the counter starts afresh";
}

TEST (TsAudioDemuxer, SectionsAcrossPackets)
{
    // a map table whose entries fill two packets
    std::vector<std::pair<int, int>> streams;
    for (int i = 0; i < 30; ++i)
        streams.push_back ({ 0x1B, 0x200 + i });
    streams.push_back ({ 0x0F, audioPid });
    Bytes fields { 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00 };
    for (const auto& [type, pid] : streams)
        fields.insert (fields.end(), { (uint8_t) type, (uint8_t) (0xE0 | (pid >> 8)), (uint8_t) pid, 0xF0, 0x03,
                                       0x0A, 0x01, 0x00 });
    const auto whole = section (0x02, fields);
    ASSERT_GT (whole.size(), 184u);
    TsAudioDemuxer d;
    demux (d, join ({ pat(), packet (pmtPid, true, 0, Bytes (whole.begin(), whole.begin() + 184)) }));
    EXPECT_FALSE (d.pmtSeen);
    demux (d, packet (pmtPid, false, 1, Bytes (whole.begin() + 184, whole.end())));
    EXPECT_TRUE (d.pmtSeen);
    EXPECT_EQ (d.audioPid, audioPid);
}

TEST (TsAudioDemuxer, FfmpegSegmentsCarryTheEncodedFrames)
{
    const auto folder = juce::File::createTempFile ("hls-ts");
    for (const char* codec : { "aac", "mp3" })
    {
        SCOPED_TRACE (codec);
        const auto f = tavelin::test::hls::makeHls (folder.getChildFile (codec), codec, "mpegts");
        ASSERT_GE (f.segments.size(), 3u);
        const auto expected = tavelin::test::hls::bytesOf (f.source);
        TsAudioDemuxer whole, bytewise;
        Bytes a, b;
        for (const auto& s : f.segments)
        {
            const auto bytes = tavelin::test::hls::bytesOf (s);
            whole.reset();
            whole.push (bytes.data(), (int) bytes.size(), a);
            bytewise.reset();
            for (const auto byte : bytes)
                bytewise.push (&byte, 1, b);
        }
        EXPECT_EQ (whole.streamType, juce::String (codec) == "aac" ? 15 : 3);
        EXPECT_TRUE (a == b) << "whole and one byte at a time";
        EXPECT_TRUE (a == expected) << a.size() << " bytes out, " << expected.size() << " encoded";
    }
    folder.deleteRecursively();
}
