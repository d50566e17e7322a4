/*
 * Checks tag reading from FLAC, Ogg, RIFF and AIFF files that are put together in memory, so wrong
 * sizes and odd orders can be made on purpose. In the usual path, helpers from TagTestSupport
 * assemble a file, readMemory turns it into tags and expectFields compares the fields that a case
 * names. Two tests leave that path: the Base64 decoder is called directly, and the size limit on
 * Ogg header packets is tried through a byte source that makes up its data while it is read.
 */
#include "Source/Core/Tags/FlacTagReader.h"
#include "Source/Core/Tags/OggTagReader.h"
#include "TagTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
std::string base64 (const Bytes& bytes)
{
    return juce::Base64::toBase64 (bytes.data(), bytes.size()).toStdString();
}

/** An Ogg FLAC stream whose header packets never end: page after page continues one packet. */
class EndlessOggSource final : public RandomAccessBytes
{
public:
    // Builds one page that is served over and over. Its flag byte 1 marks it as continuing a
    // packet, and its stream number 7 has to match the first argument that the test gives
    // oggPages, or the page would belong to another stream.
    explicit EndlessOggSource (Bytes start) : prefix (std::move (start))
    {
        // a page of 255 full segments, continuing its packet
        page = concat ({ bytesOf ("OggS"), { 0, 1 }, Bytes (8, 0), le32 (7), le32 (9), le32 (0), { 255 } });
        // The table of 255 segment lengths, all 255. Ogg ends a packet at a segment shorter than
        // 255, so this page never ends one. With 27 header bytes and 255 * 255 bytes of data the
        // page is 65,307 bytes long.
        page.resize (page.size() + 255, 255);
        page.resize (page.size() + 255 * 255, 0x42);
    }

    int64_t size() const override { return (int64_t) prefix.size() + pageCount * (int64_t) page.size(); }

    bool readAt (int64_t position, void* destination, int64_t count) override
    {
        // Comparing with size() - position avoids a sum of position and count that could overflow.
        // A range that passes the end is refused whole, with nothing copied.
        if (position < 0 || count < 0 || count > size() - position)
            return false;
        auto* out = static_cast<uint8_t*> (destination);
        // Each round copies up to the next boundary, the end of the prefix or of a page, so one
        // read may span several pages.
        while (count > 0)
        {
            const auto prefixSize = (int64_t) prefix.size();
            const uint8_t* from = nullptr;
            int64_t available = 0;
            if (position < prefixSize)
            {
                from = prefix.data() + position;
                available = prefixSize - position;
            }
            else
            {
                // Maps the position back into the one stored page: 10 bytes into the third page
                // gives inPage 10, with 65,297 bytes available.
                const auto inPage = (position - prefixSize) % (int64_t) page.size();
                from = page.data() + inPage;
                available = (int64_t) page.size() - inPage;
            }
            const auto n = std::min (count, available);
            std::memcpy (out, from, (size_t) n);
            out += n;
            position += n;
            count -= n;
        }
        return true;
    }

private:
    Bytes prefix, page;
    // Must carry the packet past 64 MiB. At 65,025 data bytes a page that takes 1,033 pages; with
    // fewer the limit would never be reached.
    static constexpr int64_t pageCount = 1100; // about 68 MiB
};
} // namespace

TEST (VorbisComments, KeysValuesAndPictures)
{
    const Bytes png = tinyPng();
    const Bytes jpeg { 0xFF, 0xD8, 0xFF, 0xE1, 9 };
    // Packs a picture as Vorbis comments carry it: a FLAC picture block, Base64-coded, as the
    // value of one comment. Type 3 is the front cover.
    const auto pictureComment = [] (uint32_t type, const std::string& mime, const Bytes& data) {
        return "METADATA_BLOCK_PICTURE=" + base64 (flacPicture (type, mime, data));
    };

    struct Case
    {
        const char* name;
        // In the blocks built by hand the first number is the vendor length and the second the
        // comment count. A comment that claims 900 bytes ends the reading but leaves the TITLE
        // before it, whereas a vendor length that does not fit loses everything.
        Bytes block;
        // R128_TRACK_GAIN counts in 1/256 dB, so -2560 gives -10.00. TRACKNUMBER=/12 has a total
        // but no number, and that 12 stays when TRACKTOTAL=9 follows. The JPEG's Base64 cut to
        // /9j/4Qk still yields all five bytes before !! stops it, so COVERART keeps its picture,
        // while a METADATA_BLOCK_PICTURE with a bad character is dropped whole.
        Expected expected;
    } cases[] = {
        { "several artists, first title",
          vorbisComments ({ "ARTIST=A", "ARTIST=B", "TITLE=First", "TITLE=Second" }),
          { { "artist", "A; B" }, { "title", "First" } } },
        { "no '=', '=' first, and a lower-case key",
          vorbisComments ({ "NOEQUALS", "=value", "title=Lower", "Custom=x=y" }),
          { { "title", "Lower" }, { "extra:CUSTOM", "x=y" }, { "extra:NOEQUALS", "<absent>" } } },
        { "UTF-8 and Latin-1 values",
          vorbisComments ({ "ALBUM=\xc3\x89t\xc3\xa9", "ARTIST=Caf\xe9" }),
          { { "album", "\xc3\x89t\xc3\xa9" }, { "artist", "Caf\xc3\xa9" } } },
        { "COVERART without a MIME text takes it from the bytes",
          vorbisComments ({ "COVERART=" + base64 (png) }),
          { { "coverMime", "image/png" } } },
        { "COVERART with COVERARTMIME and unknown bytes",
          vorbisComments ({ "COVERARTMIME=image/x-old", "COVERART=" + base64 (bytesOf ("????")) }),
          { { "coverMime", "image/x-old" }, { "coverSize", "4" } } },
        { "COVERART keeps what decoded before a bad character",
          vorbisComments ({ "COVERART=" + base64 (jpeg).substr (0, 7) + "!!" }),
          { { "coverMime", "image/jpeg" } } },
        { "only the first COVERART",
          vorbisComments ({ "COVERART=" + base64 (jpeg), "COVERART=" + base64 (png) }),
          { { "coverMime", "image/jpeg" } } },
        { "picture of type 3 replaces type 0, a second type 3 does not",
          vorbisComments ({ pictureComment (0, "image/jpeg", jpeg), pictureComment (3, "image/png", png),
                            pictureComment (3, "image/jpeg", jpeg) }),
          { { "coverMime", "image/png" } } },
        { "picture whose Base64 fails is dropped",
          vorbisComments ({ "METADATA_BLOCK_PICTURE=*" + base64 (flacPicture (3, "image/png", png)) }),
          { { "coverSize", "0" } } },
        { "picture whose data length passes its block is dropped",
          vorbisComments ({ "METADATA_BLOCK_PICTURE=" + base64 ([&] {
                                auto p = flacPicture (3, "image/png", png);
                                // Now one byte shorter than the picture's own data length says.
                                p.resize (p.size() - 1);
                                return p;
                            }()) }),
          { { "coverSize", "0" } } },
        { "gains and numbers",
          vorbisComments ({ "R128_TRACK_GAIN=-2560", "TRACKNUMBER=/12", "TRACKTOTAL=9", "DISCNUMBER=2/3" }),
          { { "r128TrackGain", "-10.00" }, { "trackNumber", "0" }, { "trackTotal", "12" }, { "discTotal", "3" } } },
        { "a comment length past the block ends it",
          concat ({ le32 (0), le32 (2), le32 (7), bytesOf ("TITLE=T"), le32 (900), bytesOf ("ARTIST=A") }),
          { { "title", "T" }, { "artist", "" } } },
        { "a vendor length past the block gives nothing",
          concat ({ le32 (100), bytesOf ("vendor"), le32 (1), le32 (7), bytesOf ("TITLE=T") }),
          { { "title", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (flacFile ({ flacBlock (4, c.block, true) })), c.expected);
    }
}

TEST (VorbisComments, Base64)
{
    struct Case
    {
        const char* text;
        bool ok;
        // What out must hold afterwards, on failure too: TWFu! is refused but leaves Man. Both -_
        // and +/ stand for the values 62 and 63, whose 12 bits give the byte 0xFB and four bits to
        // drop. A lone T has 6 bits, too few for a byte, so it fails.
        Bytes bytes;
    } cases[] = {
        { "TWFu", true, bytesOf ("Man") },
        { "TWE=", true, bytesOf ("Ma") },
        { "TQ==", true, bytesOf ("M") },
        { "T W\r\nF\tu", true, bytesOf ("Man") },
        { "-_", true, { 0xFB } },
        { "+/", true, { 0xFB } },
        { "TWFu=TWFu", true, bytesOf ("Man") },
        { "TWFu!", false, bytesOf ("Man") },
        { "T", false, {} },
        { "", false, {} },
        { "=", false, {} },
    };
    for (const auto& c : cases)
    {
        // Starts with old content, to show that the decoder replaces it and does not append.
        std::vector<uint8_t> out { 1, 2, 3 };
        EXPECT_EQ (decodeBase64 ((const uint8_t*) c.text, std::strlen (c.text), out), c.ok) << c.text;
        EXPECT_EQ (out, c.bytes) << c.text;
    }
}

TEST (FlacBlocks, WalkRules)
{
    const Bytes comment = vorbisComments ({ "TITLE=Read" });
    struct Case
    {
        const char* name;
        Bytes file;
        // Empty where the walk must not reach or not use the comment block. In the last case 0x84
        // is the last-block flag plus type 4, and 0, 1, 0 states 256 bytes, more than the file has
        // left.
        const char* title;
    } cases[] = {
        { "after other blocks", flacFile ({ flacBlock (1, Bytes (50, 0)), flacBlock (4, comment, true) }), "Read" },
        { "nothing after the last block",
          flacFile ({ flacBlock (1, Bytes (5, 0), true), flacBlock (4, comment, true) }), "" },
        { "type 127 ends the walk", flacFile ({ flacBlock (127, {}), flacBlock (4, comment, true) }), "" },
        { "a block that does not fit the file is stepped over",
          concat ({ bytesOf ("fLaC"), streamInfo(), { 0x84, 0, 1, 0 }, comment }), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (readMemory (c.file).title, c.title);
    }
}

TEST (FlacBlocks, PictureBlocksAndIdPrefix)
{
    const Bytes png = tinyPng();
    const Bytes jpeg { 0xFF, 0xD8, 0xFF, 0xE1, 9 };
    // The back cover (type 4) comes first and gives way to the first front cover (type 3); the
    // second front cover changes nothing.
    const auto tags = readMemory (flacFile ({ flacBlock (6, flacPicture (4, "image/jpeg", jpeg)),
                                              flacBlock (6, flacPicture (3, "image/png", png)),
                                              flacBlock (6, flacPicture (3, "image/jpeg", jpeg), true) }));
    EXPECT_EQ (tags.coverMime, "image/png");
    EXPECT_EQ (tags.cover, juce::MemoryBlock (png.data(), png.size()));

    // a leading ID3v2 tag in front of "fLaC": the comments win, the tag fills gaps
    const Bytes id3 = id3Tag (
        4, 0, concat ({ id3Frame (4, "TIT2", id3Text ("ID3 title")), id3Frame (4, "TALB", id3Text ("ID3 album")) }));
    // Both sources carry a title but only the ID3 tag has an album, so one result shows the
    // preference and the filling of gaps.
    const auto both =
        readMemory (concat ({ id3, flacFile ({ flacBlock (4, vorbisComments ({ "TITLE=Vorbis title" }), true) }) }));
    expectFields (both, { { "title", "Vorbis title" }, { "album", "ID3 album" } });
}

TEST (OggTags, PacketsAcrossPagesAndStreams)
{
    // an OpusTags packet of about 600 bytes on three pages of one segment each
    const Bytes tags = opusTags ({ "TITLE=" + std::string (560, 't'), "ARTIST=Spread" });
    const Bytes opus = concat ({ oggPages (5, { opusHead() }), oggPages (5, { tags }, 1) });
    // Guards the set-up: one page for the head and three for the tags, holding 255, 255 and the
    // remaining bytes. On fewer pages the packet would not be split as intended.
    ASSERT_EQ (splitOggPages (opus).size(), 4u);
    expectFields (readMemory (opus), { { "title", std::string (560, 't') }, { "artist", "Spread" } });

    // a Vorbis stream with another stream's pages between its own
    const Bytes ident = concat ({ { 1 }, bytesOf ("vorbis"), Bytes (23, 0) });
    const Bytes comments =
        concat ({ { 3 }, bytesOf ("vorbis"), vorbisComments ({ "TITLE=Vorbis", "GENRE=Ambient" }), { 1 } });
    const auto mine = splitOggPages (oggPages (1, { ident, comments }, 1));
    const auto other = splitOggPages (
        concat ({ oggPages (2, { opusHead() }), oggPages (2, { opusTags ({ "TITLE=Other", "ARTIST=Other" }) }, 1) }));
    Bytes mixed = mine[0];
    // Takes turns: other[0], mine[1], other[1], mine[2] and so on. The bound covers the longer
    // list, and the checks inside pass over the one that has run out.
    for (size_t i = 1; i < std::max (mine.size(), other.size() + 1); ++i)
    {
        if (i - 1 < other.size())
            mixed = concat ({ mixed, other[i - 1] });
        if (i < mine.size())
            mixed = concat ({ mixed, mine[i] });
    }
    expectFields (readMemory (mixed), { { "title", "Vorbis" }, { "genre", "Ambient" }, { "artist", "" } });

    // a Vorbis stream cut off inside its comment packet gives nothing
    const auto cut = oggPages (1, { ident, comments }, 1);
    expectFields (readMemory (Bytes (cut.begin(), cut.end() - 40)), { { "title", "" } });
}

TEST (OggTags, OggFlacHeaderCount)
{
    const auto commentBlock = [] (const std::string& c) { return metadataPacket (4, vorbisComments ({ c })); };
    const Bytes padding { 1, 0, 0, 2, 0, 0 };

    // 0 declared headers: 65 packets are gathered, so packet 64 is read and packet 66 is not
    std::vector<Bytes> packets { oggFlacHead (0) };
    // Fills places 1 to 63 behind the head at 0. Within then lands at 64, the last of the 65
    // packets gathered, and Beyond at 66.
    while (packets.size() < 64)
        packets.push_back (padding);
    packets.push_back (commentBlock ("TITLE=Within"));
    packets.push_back (padding);
    packets.push_back (commentBlock ("ARTIST=Beyond"));
    expectFields (readMemory (oggPages (3, packets)), { { "title", "Within" }, { "artist", "" } });

    // 1 declared header: only the packet after the first
    const std::vector<Bytes> declared { oggFlacHead (1), commentBlock ("TITLE=One"), commentBlock ("ARTIST=Two") };
    expectFields (readMemory (oggPages (3, declared)), { { "title", "One" }, { "artist", "" } });

    // a picture block packet
    const std::vector<Bytes> picture { oggFlacHead (1),
                                       metadataPacket (0x86, flacPicture (3, "image/png", tinyPng())) };
    // 0x86 is the last-block flag 0x80 plus type 6, a picture.
    expectFields (readMemory (oggPages (3, picture)), { { "coverMime", "image/png" } });
}

TEST (OggTags, HeaderPacketsOverTheBlockLimitGiveNothing)
{
    // the comments arrive complete, then a header packet grows past 64 MiB
    EndlessOggSource source (oggPages (7, { oggFlacHead (3), metadataPacket (4, vorbisComments ({ "TITLE=Lost" })) }));
    TrackTags tags;
    // Three headers are declared and one has arrived, so reading goes on into the endless packet.
    // Hitting the limit is no error to the caller: the call returns true, and the title that had
    // arrived is left out.
    ASSERT_TRUE (readTagsFromStream (source, tags));
    EXPECT_EQ (tags.title, "");
}

TEST (RiffTags, ChunksAnd64BitSizes)
{
    const Bytes fmt = chunkLE ("fmt ", Bytes (16, 1));
    const Bytes samples (1001, 0x10); // odd, so a pad byte follows
    // ICMT holds three bytes and so needs a pad byte; ITRK and IPRD behind it are found only if
    // that byte is stepped over. The artist ends with a zero that must not reach the result.
    const Bytes info = chunkLE (
        "LIST",
        concat ({ bytesOf ("INFO"), chunkLE ("INAM", bytesOf ("Info title")),
                  chunkLE ("IART", concat ({ bytesOf ("Info artist"), { 0 } })), chunkLE ("ICMT", bytesOf ("odd")),
                  chunkLE ("ITRK", bytesOf ("3/10")), chunkLE ("IPRD", bytesOf ("Caf\xe9")) }));
    // The ds64 fields are the RIFF size, the data size, the sample count and a table length. Only
    // the data size matters to these cases.
    const auto ds64 = [] (uint64_t dataSize) {
        return chunkLE ("ds64", concat ({ le64 (0), le64 (dataSize), le64 (0), le32 (0) }));
    };
    // 0xFFFFFFFF says that the real size is in ds64. The header is written by hand because chunkLE
    // takes no size to state, so the pad byte after the 1001 bytes is added by hand too.
    const auto data64 = concat ({ bytesOf ("data"), le32 (0xFFFFFFFF), samples, { 0 } });
    const auto wave = [] (const char* kind, const Bytes& body) {
        return concat ({ bytesOf (kind), le32 (0xFFFFFFFF), bytesOf ("WAVE"), body });
    };
    // Comes after the INFO list in the case that has both and still has to win, so preference does
    // not follow chunk order.
    const Bytes id3 = chunkLE ("id3 ", id3Tag (3, 0, id3Frame (3, "TIT2", id3Text ("ID3 title"))));

    struct Case
    {
        const char* name;
        Bytes file;
        // INFO lies behind the audio, so its title turns up only when the data chunk is stepped
        // over by its true size. A ds64 size with the top bit set would be negative as int64_t and
        // is not used, nor is ds64 in a plain RIFF file; in both cases the audio seems to run past
        // the end and the title stays empty.
        Expected expected;
    } cases[] = {
        { "RF64 steps over the audio by the ds64 size",
          wave ("RF64", concat ({ ds64 (samples.size()), fmt, data64, info })),
          { { "title", "Info title" },
            { "artist", "Info artist" },
            { "comment", "odd" },
            { "trackNumber", "3" },
            { "trackTotal", "10" },
            { "album", "Caf\xc3\xa9" } } },
        { "BW64 too",
          wave ("BW64", concat ({ ds64 (samples.size()), fmt, data64, info })),
          { { "title", "Info title" } } },
        { "a ds64 size with the top bit set is not used",
          wave ("RF64", concat ({ ds64 (0x8000000000000000ull), fmt, data64, info })),
          { { "title", "" } } },
        { "plain RIFF does not read ds64",
          wave ("RIFF", concat ({ ds64 (samples.size()), fmt, data64, info })),
          { { "title", "" } } },
        { "ID3 chunk wins, INFO fills the gaps",
          wave ("RIFF", concat ({ fmt, chunkLE ("data", samples), info, id3 })),
          { { "title", "ID3 title" }, { "artist", "Info artist" } } },
        { "a LIST that is not INFO",
          wave ("RIFF", concat ({ chunkLE ("LIST", concat ({ bytesOf ("adtl"), chunkLE ("INAM", bytesOf ("No")) })) })),
          { { "title", "" } } },
        { "an INFO subchunk past its list stops the list",
          wave ("RIFF",
                chunkLE ("LIST",
                         concat ({ bytesOf ("INFO"), chunkLE ("IART", bytesOf ("Kept")), bytesOf ("INAM"), le32 (99),
                                   bytesOf ("x") }))),
          { { "artist", "Kept" }, { "title", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (c.file), c.expected);
    }
}

TEST (AiffTags, TextChunksAndLimits)
{
    // The FORM size counts the four bytes of the kind as well as the body, and numbers are
    // big-endian, unlike in RIFF.
    const auto aiff = [] (const char* kind, const Bytes& body) {
        return concat ({ bytesOf ("FORM"), be32 ((uint32_t) body.size() + 4), bytesOf (kind), body });
    };
    const Bytes common = chunkBE ("COMM", Bytes (18, 0));
    // An odd 501 bytes, so NAME is found only if the pad byte behind the sound is skipped.
    const Bytes sound = chunkBE ("SSND", Bytes (501, 0));

    struct Case
    {
        const char* name;
        Bytes file;
        // 65,536 bytes is the longest text accepted; one more and the chunk is ignored, not
        // shortened. A last chunk that claims 40 bytes but has 5 is treated differently: what is
        // there is read, giving Short.
        Expected expected;
    } cases[] = {
        { "NAME of 65,536 bytes is read",
          aiff ("AIFF", concat ({ common, chunkBE ("NAME", Bytes (65536, 'n')) })),
          { { "title", std::string (65536, 'n') } } },
        { "NAME of 65,537 bytes is ignored",
          aiff ("AIFF", concat ({ common, chunkBE ("NAME", Bytes (65537, 'n')) })),
          { { "title", "" } } },
        { "first chunk of each kind, after an odd-sized chunk",
          aiff ("AIFC",
                concat ({ sound, chunkBE ("NAME", bytesOf ("First")), chunkBE ("NAME", bytesOf ("Second")),
                          chunkBE ("AUTH", bytesOf ("Author")), chunkBE ("ANNO", bytesOf ("Caf\xe9")) })),
          { { "title", "First" }, { "artist", "Author" }, { "comment", "Caf\xc3\xa9" } } },
        { "ID3 chunk wins over text chunks",
          aiff ("AIFF",
                concat ({ chunkBE ("NAME", bytesOf ("Name")), chunkBE ("AUTH", bytesOf ("Author")),
                          chunkBE ("ID3 ", id3Tag (4, 0, id3Frame (4, "TIT2", id3Text ("Tagged")))) })),
          { { "title", "Tagged" }, { "artist", "Author" } } },
        { "a chunk past the end is the last one",
          aiff ("AIFF", concat ({ bytesOf ("NAME"), be32 (40), bytesOf ("Short") })),
          { { "title", "Short" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (c.file), c.expected);
    }
}
