/*
 * Feeds the gapless probe with files and tag texts built byte by byte, so that expected delays and
 * lengths follow from known numbers, and then with real encoder output. One builder writes an MP3
 * that starts with an Info frame; another nests MP4 boxes through a small writer that fills in
 * each size on closing. Probe results are compared as delay, length and source, where length -1
 * with source 0 means nothing was found. The frame head parser, the tag text parser and the CRC
 * are also called directly.
 */
#include "OpenerFixtures.h"

#include "Source/Core/Audio/GaplessProbe.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavelin;
using namespace tavelin::test;

namespace
{
/** 100 frames of MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo (417 bytes each); the first an Info frame
    with all four Xing fields and a LAME extension of delay 576 and padding 1000. */
std::vector<uint8_t> lameFile (bool printableTag, bool goodCrc)
{
    // 144 * 128000 / 44100 is 417.96, and an unpadded frame drops the fraction.
    const int frameBytes = 417;
    std::vector<uint8_t> v ((size_t) frameBytes * 100, 0);
    for (int f = 0; f < 100; ++f)
    {
        auto* p = v.data() + f * frameBytes;
        p[0] = 0xFF;
        p[1] = 0xFB;
        p[2] = 0x90;
        p[3] = 0x00;
    }
    // The Info mark follows the 4-byte head and the 32 bytes of side information of MPEG-1 stereo,
    // so x stands at byte 36 and t below at byte 156.
    auto* x = v.data() + 4 + 32;
    std::memcpy (x, "Info", 4);
    x[7] = 0x0f; // flags: frame count, byte count, table of contents, quality
    x[11] = 100; // frames
    // Skipped here are mark and flags (8), frame count (4), byte count (4), table of contents
    // (100) and quality (4). The last three stay zero but still take up their room.
    auto* t = x + 8 + 4 + 4 + 100 + 4; // the LAME CRC then sits right after the 190 bytes it covers
    std::memcpy (t, printableTag ? "LAME3.100" : "\x01\x02\x03\x04", printableTag ? 9 : 4);
    // Two 12-bit numbers share three bytes: 576 is 0x240 and 1000 is 0x3E8, which gives 0x24,
    // 0x03, 0xE8.
    t[21] = 576 >> 4;
    t[22] = (uint8_t) (((576 & 0x0f) << 4) | (1000 >> 8));
    t[23] = 1000 & 0xff;
    // This has to follow the writes above, since the sum covers them. The CRC itself goes to byte
    // 190, just outside the covered range, so storing it does not change the sum.
    const uint16_t crc = core::lameTagCrc (v.data(), 190);
    const uint16_t stored = goodCrc ? crc : (uint16_t) (crc ^ 0x5555);
    t[34] = (uint8_t) (stored >> 8);
    t[35] = (uint8_t) stored;
    return v;
}
} // namespace

// A readable encoder name or a matching CRC is enough alone; the tag is dropped when both fail.
// The delay of 1105 is 576 plus 529 for the decoder, and the length is 100 * 1152 - 576 - 1000 =
// 113624.
TEST (GaplessProbe, LameHeaderCases)
{
    struct Case
    {
        const char* name;
        bool printable, goodCrc;
        int hint;
        int64_t delay, length;
        int source;
    } cases[] = {
        { "printable, good CRC", true, true, 0, 1105, 113624, 1 },
        { "printable, bad CRC", true, false, 0, 1105, 113624, 1 },
        { "not printable, good CRC", false, true, 0, 1105, 113624, 1 },
        { "not printable, bad CRC: untrusted", false, false, 0, 0, -1, 0 },
        { "hint 3 reads the same", true, true, 3, 1105, 113624, 1 },
        { "hint 2: empty", true, true, 2, 0, -1, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeTemp ("l.mp3", lameFile (c.printable, c.goodCrc));
        const auto info = core::readGaplessInfo (file, c.hint, 0.0);
        EXPECT_EQ (info.delay, c.delay);
        EXPECT_EQ (info.length, c.length);
        EXPECT_EQ (info.source, c.source);
    }
    // The nine ASCII digits are the usual check input for a CRC, and 0xBB3D is the known answer of
    // CRC-16/ARC.
    const uint8_t check[] = { '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    EXPECT_EQ (core::lameTagCrc (check, 9), 0xBB3D);
}

// The second field is the delay (0x840 = 2112) and the fourth the length (0x9CE4C0 = 10282176),
// both in hexadecimal. Any white space separates fields, lower case is accepted and later fields
// are ignored. The last text is well formed, but its delay of 0x100001 = 1048577 has to be
// refused.
TEST (GaplessProbe, ItunSmpbTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        int64_t delay, length;
    } cases[] = {
        { " 00000000 00000840 000001CA 00000000009CE4C0", true, 2112, 10282176 },
        { "0\t840\r\n1ca 9ce4c0 0 0 0", true, 2112, 10282176 },
        { " 00000000 00000840 000001CA 000000000009CE4C0", false, 0, 0 }, // 17 characters
        { " 00000000 0000084G 000001CA 00000000009CE4C0", false, 0, 0 },
        { " 00000000 00000840 000001CA", false, 0, 0 },
        { " 00000000 00100001 000001CA 00000000009CE4C0", false, 0, 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // No case expects -5, so an output that a successful parse left unwritten fails the
        // comparison.
        int64_t delay = -5, padding = -5, length = -5;
        EXPECT_EQ (core::parseItunSmpb (c.text, delay, padding, length), c.ok);
        core::TrackTags tags;
        tags.extra.set ("iTunSMPB", c.text);
        // The same text goes in once more as a tag, so both ways in must agree on what is
        // accepted.
        const auto info = core::gaplessFromTags (tags);
        EXPECT_EQ (info.source, c.ok ? 2 : 0);
        if (c.ok)
        {
            EXPECT_EQ (delay, c.delay);
            EXPECT_EQ (length, c.length);
            EXPECT_EQ (info.delay, c.delay);
            EXPECT_EQ (info.length, c.length);
        }
    }
}

TEST (GaplessProbe, EncodedFixtures)
{
    // The expected length of 132300 is three seconds at 44,100 Hz; the Opus length below is three
    // seconds at 48,000 Hz.
    const auto mp3 = core::readGaplessInfo (lameMp3(), 0, 44100.0);
    EXPECT_EQ (mp3.source, 1);
    EXPECT_EQ (mp3.delay, 576 + core::mp3DecoderDelay);
    EXPECT_EQ (mp3.length, 132300);

    const auto opus = core::readGaplessInfo (opusFile(), 0, 0.0);
    EXPECT_EQ (opus.source, 3);
    EXPECT_EQ (opus.delay, 312);
    EXPECT_EQ (opus.length, 144000);
    // With hint 1 and a rate of 48,000 the same file still names its source, but leaves no delay
    // or length to apply.
    const auto opusPlayed = core::readGaplessInfo (opusFile(), 1, 48000.0);
    EXPECT_EQ (opusPlayed.source, 3);
    EXPECT_EQ (opusPlayed.delay, 0);
    EXPECT_EQ (opusPlayed.length, -1);

    const auto flac = noiseFlac().getFullPathName();
    const auto aiff = fixture ("opener/s.aiff", juce::StringArray { "sox", sourceWav().getFullPathName(), "{out}" });
    // Formats without gapless data and a path that does not exist must all end in the same empty
    // result.
    for (auto file : { sourceWav(), noiseFlac(), aiff, juce::File ("/nonexistent.mp3") })
    {
        SCOPED_TRACE (file.getFileName());
        const auto info = core::readGaplessInfo (file, 0, 0.0);
        EXPECT_EQ (info.delay, 0);
        EXPECT_EQ (info.length, -1);
        EXPECT_EQ (info.source, 0);
    }
}

// Sizes are 144 * bit rate / sample rate for the MPEG-1 rows, rounded down, plus one byte when
// padded. The MPEG-2 Layer III row has half the samples per frame and so uses 72: 72 * 80000 /
// 22050 = 261. The row with 0xF0 carries bit rate index 15, which is not allowed.
TEST (GaplessProbe, MpegHeads)
{
    struct Case
    {
        uint8_t b[4];
        bool valid;
        int layer, rate, bytes, samples;
    } cases[] = {
        { { 0xFF, 0xFB, 0x90, 0x00 }, true, 3, 44100, 417, 1152 },
        { { 0xFF, 0xFB, 0x92, 0x00 }, true, 3, 44100, 418, 1152 }, // padded
        { { 0xFF, 0xF3, 0x90, 0x00 }, true, 3, 22050, 261, 576 }, // MPEG-2: 80 kbit/s
        { { 0xFF, 0xFD, 0x94, 0x00 }, true, 2, 48000, 480, 1152 }, // layer II 160 kbit/s
        { { 0xFF, 0xFB, 0x00, 0x00 }, false, 0, 0, 0, 0 }, // free format
        { { 0xFF, 0xFB, 0xF0, 0x00 }, false, 0, 0, 0, 0 },
        { { 0xFF, 0xFB, 0x9C, 0x00 }, false, 0, 0, 0, 0 }, // reserved rate
        { { 0xFF, 0xEB, 0x90, 0x00 }, false, 0, 0, 0, 0 }, // reserved version
        { { 0xFF, 0xF9, 0x90, 0x00 }, false, 0, 0, 0, 0 }, // reserved layer
    };
    for (auto& c : cases)
    {
        core::MpegHeader h;
        EXPECT_EQ (core::parseMpegHeader (c.b, h), c.valid);
        if (c.valid)
        {
            EXPECT_EQ (h.layer, c.layer);
            EXPECT_EQ (h.sampleRate, c.rate);
            EXPECT_EQ (h.frameBytes, c.bytes);
            EXPECT_EQ (h.samplesPerFrame, c.samples);
        }
    }
}

namespace
{
// Writes nested MP4 boxes into one byte vector. The stack holds the start of each box still open,
// so boxes close innermost first and every end needs its begin.
struct BoxWriter
{
    std::vector<uint8_t> v;
    std::vector<size_t> open;

    void u32 (uint32_t x)
    {
        for (int s = 24; s >= 0; s -= 8)
            v.push_back ((uint8_t) (x >> s));
    }
    void begin (const char* type)
    {
        open.push_back (v.size());
        // The size is unknown until the contents are written, so four zero bytes hold its place.
        u32 (0);
        v.insert (v.end(), type, type + 4);
    }
    void end()
    {
        const auto at = open.back();
        open.pop_back();
        // The size counts from the box start, so it includes the 8 bytes of size and type.
        const auto size = (uint32_t) (v.size() - at);
        for (int i = 0; i < 4; ++i)
            v[at + (size_t) i] = (uint8_t) (size >> (24 - 8 * i));
    }
    void zeros (size_t n) { v.insert (v.end(), n, 0); }
};

// One edit list entry: the duration counts in movie time scale units, the media time in media
// frames, and a media time of -1 marks an empty edit.
struct Edit
{
    uint64_t duration;
    int64_t mediaTime;
};

/** A minimal MP4 with one sound track: movie time scale `movieScale`, media time scale 44,100, the edits
    written as version 0 or 1 entries, and a sample table of `mediaFrames` (none when 0). */
std::vector<uint8_t> mp4WithEdits (const std::vector<Edit>& edits, int version = 0, uint32_t movieScale = 1000,
                                   uint32_t mediaFrames = 0)
{
    BoxWriter w;
    w.begin ("ftyp");
    w.v.insert (w.v.end(), { 'M', '4', 'A', ' ' });
    w.u32 (0);
    w.end();
    w.begin ("moov");
    w.begin ("mvhd");
    // The zeros cover version, flags and two dates, which puts the time scale at its place for
    // version 0. The durations here and in "mdhd" stay zero, so a length can come only from the
    // edits and the sample table.
    w.zeros (12);
    w.u32 (movieScale);
    w.zeros (84);
    w.end();
    w.begin ("trak");
    w.begin ("mdia");
    w.begin ("mdhd");
    w.zeros (12);
    w.u32 (44100);
    w.zeros (8);
    w.end();
    w.begin ("hdlr");
    w.zeros (8);
    w.v.insert (w.v.end(), { 's', 'o', 'u', 'n' });
    w.zeros (12);
    w.end();
    if (mediaFrames > 0)
    {
        // 1024-sample packets and a short last one, as AAC writes them
        w.begin ("minf");
        w.begin ("stbl");
        w.begin ("stts");
        w.u32 (0);
        w.u32 (2);
        // 442,566 frames become 432 packets of 1024 and one of 198.
        w.u32 (mediaFrames / 1024);
        w.u32 (1024);
        w.u32 (1);
        w.u32 (mediaFrames % 1024);
        w.end();
        w.end();
        w.end();
    }
    w.end();
    w.begin ("edts");
    w.begin ("elst");
    // The version sits in the top byte, with the flags below it zero.
    w.u32 ((uint32_t) version << 24);
    w.u32 ((uint32_t) edits.size());
    for (const auto& e : edits)
    {
        if (version == 1)
        {
            w.u32 ((uint32_t) (e.duration >> 32));
            w.u32 ((uint32_t) e.duration);
            // A media time of -1 turns into all one bits in both halves, which is how the 64-bit
            // form marks an empty edit.
            w.u32 ((uint32_t) ((uint64_t) e.mediaTime >> 32));
            w.u32 ((uint32_t) e.mediaTime);
        }
        else
        {
            w.u32 ((uint32_t) e.duration);
            w.u32 ((uint32_t) e.mediaTime);
        }
        // The playback rate as 16.16 fixed point: 0x10000 is normal speed.
        w.u32 (0x10000);
    }
    w.end();
    w.end();
    w.end();
    w.end();
    w.begin ("mdat");
    w.zeros (64);
    w.end();
    return w.v;
}

std::vector<uint8_t> mp4WithEdit (int32_t mediaTime, uint32_t duration)
{
    return mp4WithEdits ({ { duration, mediaTime } });
}
} // namespace

TEST (GaplessProbe, Mp4EditList)
{
    // The edit lasts 10,000 ms, which is 441,000 frames at 44,100 Hz. There is no sample table
    // here to correct it.
    const auto info = core::readGaplessInfo (writeTemp ("e.m4a", mp4WithEdit (2112, 10000)), 3, 44100.0);
    EXPECT_EQ (info.delay, 2112);
    EXPECT_EQ (info.length, 441000);
    EXPECT_EQ (info.source, 5);

    const auto empty = core::readGaplessInfo (writeTemp ("e.m4a", mp4WithEdit (-1, 10000)), 3, 44100.0);
    EXPECT_EQ (empty.delay, 0);
    EXPECT_EQ (empty.length, -1);
    EXPECT_EQ (empty.source, 0);

    // cut anywhere before the end of "moov" (the last 72 bytes are "mdat"): nothing found, nothing read past the end
    const auto whole = mp4WithEdit (2112, 10000);
    // The step of 7 shares no factor with the 4-byte fields, so the cuts fall at every offset
    // inside a field. The file has 320 bytes, and the last cut, at 246, takes two bytes off
    // "moov".
    for (size_t n = 8; n < whole.size() - 72; n += 7)
    {
        auto cut = whole;
        cut.resize (n);
        EXPECT_NE (core::readGaplessInfo (writeTemp ("c.m4a", cut), 3, 44100.0).source, 5) << n;
    }
}

// One movie unit is 44.1 frames at scale 1000 and 73.5 at 600. Where the edit ends within a unit
// of the table's end, the table decides: 1024 + 441,529 is 13 frames short of 442,566, so the
// length becomes 441,542. Otherwise the converted duration stands, as with 7001 ms = 308,744
// frames or 12,000 ms = 529,200.
TEST (GaplessProbe, Mp4EditEndsAtTheSampleTable)
{
    // 442,566 media frames with 1,024 of priming: the real audio is 441,542 frames, which 10,012 ms only rounds.
    struct Case
    {
        const char* what;
        std::vector<Edit> edits;
        int version;
        uint32_t movieScale;
        uint32_t mediaFrames;
        int64_t delay, length;
    } cases[] = {
        { "ms edit to the end", { { 10012, 1024 } }, 0, 1000, 442566, 1024, 441542 },
        { "edit a unit past the end", { { 10013, 0 } }, 0, 1000, 441542, 0, 441542 },
        { "600 time scale", { { 6007, 1024 } }, 0, 600, 442566, 1024, 441542 },
        { "64-bit entry", { { 10012, 1024 } }, 1, 1000, 442566, 1024, 441542 },
        { "empty edit first", { { 500, -1 }, { 10012, 1024 } }, 0, 1000, 442566, 1024, 441542 },
        { "first non-empty edit decides", { { 5000, 1024 }, { 5012, 221524 } }, 0, 1000, 442566, 1024, 220500 },
        // an edit that stops well before the end keeps its duration, converted without rounding on the way
        { "trimmed edit", { { 7001, 1024 } }, 0, 1000, 442566, 1024, 308744 },
        { "no sample table", { { 10012, 1024 } }, 0, 1000, 0, 1024, 441529 },
        { "edit far past the end", { { 12000, 1024 } }, 0, 1000, 442566, 1024, 529200 },
    };
    for (const auto& c : cases)
    {
        const auto file = writeTemp ("x.m4a", mp4WithEdits (c.edits, c.version, c.movieScale, c.mediaFrames));
        const auto info = core::readGaplessInfo (file, 3, 44100.0);
        EXPECT_EQ (info.source, 5) << c.what;
        EXPECT_EQ (info.delay, c.delay) << c.what;
        EXPECT_EQ (info.length, c.length) << c.what;
    }
}
