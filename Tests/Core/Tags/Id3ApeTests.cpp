/*
 * Checks the tags that stand around MPEG audio: ID3v2 in front or appended, ID3v1 in the last 128
 * bytes, and APE. Most cases build tag bytes, put filler audio beside them and compare fields
 * after readMemory; steps such as inflating a frame or removing unsynchronisation are called
 * directly, where exact bytes and limits matter. Several cases put a plain frame behind the odd
 * one, since its text shows whether the reader found the right end of the first or gave up. The
 * final test joins the tag kinds to fix their order of preference.
 */
#include "Source/Core/Tags/Id3Reader.h"
#include "Source/Core/Tags/TagRules.h"
#include "TagTestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
// stands in for MPEG audio between the tags
const Bytes audio (600, 0x55);

// Writes each unit low byte first, so U+0100 becomes 00 01. With mark set, FF FE goes in front to
// announce that order.
Bytes utf16le (const std::u16string& text, bool mark)
{
    Bytes out;
    if (mark)
        out = { 0xFF, 0xFE };
    for (char16_t c : text)
    {
        out.push_back ((uint8_t) c);
        out.push_back ((uint8_t) (c >> 8));
    }
    return out;
}

// id3Text puts an encoding byte in front, so a frame's content is one byte longer than its text.
Bytes textFrame (int version, const char* id, const std::string& text, uint8_t flags = 0)
{
    return id3Frame (version, id, id3Text (text), flags);
}
} // namespace

TEST (Id3v2, FrameLayoutsAndFlags)
{
    // 199 letters and the encoding byte make 200 bytes. Written as a plain size that is the byte
    // 0xC8, which cannot occur in a syncsafe number, so the two forms can be told apart.
    const Bytes title200 = id3Text (std::string (199, 't'));
    // The harder case: 256 as a plain size is 00 00 01 00, which is also a valid syncsafe number
    // and would then mean 128. The size bytes alone cannot settle it, so the case puts a second
    // frame behind this one.
    const Bytes title256 = id3Text (std::string (255, 'u'));
    const Bytes artist = textFrame (4, "TPE1", "After");
    // FF E0 and FF 00 are pairs that unsynchronisation has to break up with a zero. The expected
    // coverSize of 7 shows that the inserted zeros were taken out again.
    const Bytes jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0x00, 0xFF };
    const Bytes apic = concat ({ { 0 }, bytesOf ("image/jpeg"), { 0, 3 }, bytesOf ("d"), { 0 }, jpeg });
    // 0xFF is ÿ in Latin-1 and C3 BF in UTF-8. The expected texts are split in front of the B
    // because the hex escape would otherwise take it as one more digit.
    const Bytes v23Frames = concat ({ id3Frame (3, "TIT2", concat ({ { 0 }, bytesOf ("A"), { 0xFF }, bytesOf ("B") })),
                                      id3Frame (3, "APIC", apic) });
    const Bytes payload = id3Text ("Compressed title");

    struct Case
    {
        // Two kinds of trouble are kept apart. A frame that cannot be decoded is skipped and the
        // next one is read, so After or Next still appears. Padding, a bad id or a size beyond the
        // tag ends the walk, and Lost must not appear.
        const char* name;
        // Frame flags differ by version. In 2.4, 0x40 means a group byte, 0x08 compressed, 0x02
        // unsynchronised and 0x01 a data length in front; in 2.3, 0x80 means compressed, 0x40
        // encrypted and 0x20 a group byte. So 0x09 is compressed with a length, 0xA0 compressed
        // with a group byte, and 0x41 asks for 1 + 4 extra bytes, which the two-byte frame cannot
        // hold.
        Bytes tag;
        // The extended header's size differs too. In 2.3 it leaves out its own four bytes, so a
        // size of 6 means ten bytes to skip. In 2.4 it includes them, so 6 covers the size and two
        // more bytes, while 5 is below the minimum and leaves the tag unread.
        Expected expected;
    } cases[] = {
        { "2.4 frame with a plain size byte over 0x7F",
          id3Tag (4, 0, concat ({ id3Frame (4, "TIT2", title200, 0, true), artist })),
          { { "title", std::string (199, 't') }, { "artist", "After" } } },
        { "2.4 frame with a plain size that also reads as syncsafe",
          id3Tag (4, 0, concat ({ id3Frame (4, "TIT2", title256, 0, true), artist })),
          { { "title", std::string (255, 'u') }, { "artist", "After" } } },
        { "2.3 tag unsynchronised as a whole",
          id3Tag (3, 0x80, withUnsync (v23Frames)),
          { { "title",
              "A\xc3\xbf"
              "B" },
            { "coverMime", "image/jpeg" },
            { "coverSize", "7" } } },
        { "2.4 frame unsynchronised by its own flag",
          id3Tag (4, 0,
                  id3Frame (4, "TIT2", withUnsync (concat ({ { 0 }, bytesOf ("C"), { 0xFF }, bytesOf ("D") })), 0x02)),
          { { "title",
              "C\xc3\xbf"
              "D" } } },
        { "2.4 compressed with a data length indicator",
          id3Tag (
              4, 0,
              id3Frame (4, "TIT2", concat ({ syncsafe ((uint32_t) payload.size()), zlibCompress (payload) }), 0x09)),
          { { "title", "Compressed title" } } },
        { "2.4 compressed without a data length indicator",
          id3Tag (4, 0, id3Frame (4, "TIT2", zlibCompress (payload), 0x08)),
          { { "title", "Compressed title" } } },
        { "2.4 compressed frame that inflates nothing is skipped",
          id3Tag (4, 0, concat ({ id3Frame (4, "TIT2", bytesOf ("not zlib at all"), 0x08), artist })),
          { { "title", "" }, { "artist", "After" } } },
        { "2.3 compressed with its inflated size",
          id3Tag (3, 0,
                  id3Frame (3, "TIT2", concat ({ be32 ((uint32_t) payload.size()), zlibCompress (payload) }), 0x80)),
          { { "title", "Compressed title" } } },
        { "2.3 compressed with a group byte",
          id3Tag (
              3, 0,
              id3Frame (3, "TIT2", concat ({ be32 ((uint32_t) payload.size()), { 7 }, zlibCompress (payload) }), 0xA0)),
          { { "title", "Compressed title" } } },
        { "2.3 compressed picture that inflates to more than its stated size is dropped, not cut",
          id3Tag (
              3, 0,
              concat ({ id3Frame (3, "APIC", concat ({ be32 ((uint32_t) apic.size() - 3), zlibCompress (apic) }), 0x80),
                        textFrame (3, "TALB", "Next") })),
          { { "coverSize", "0" }, { "album", "Next" } } },
        { "2.4 compressed picture longer than its data length indicator is dropped, not cut",
          id3Tag (4, 0,
                  concat ({ id3Frame (4, "APIC",
                                      concat ({ syncsafe ((uint32_t) apic.size() - 1), zlibCompress (apic) }), 0x09),
                            artist })),
          { { "coverSize", "0" }, { "artist", "After" } } },
        { "2.4 compressed picture of exactly its stated size is kept",
          id3Tag (4, 0,
                  id3Frame (4, "APIC", concat ({ syncsafe ((uint32_t) apic.size()), zlibCompress (apic) }), 0x09)),
          { { "coverMime", "image/jpeg" }, { "coverSize", "7" } } },
        { "2.3 encrypted frame is skipped",
          id3Tag (3, 0, concat ({ id3Frame (3, "TIT2", id3Text ("secret"), 0x40), textFrame (3, "TALB", "Open") })),
          { { "title", "" }, { "album", "Open" } } },
        { "2.4 group byte",
          id3Tag (4, 0, id3Frame (4, "TIT2", concat ({ { 9 }, id3Text ("Grouped") }), 0x40)),
          { { "title", "Grouped" } } },
        { "2.4 flags' extra bytes that do not fit skip the frame",
          id3Tag (4, 0, concat ({ id3Frame (4, "TIT2", { 0, 1 }, 0x41), artist })),
          { { "title", "" }, { "artist", "After" } } },
        { "2.3 extended header",
          id3Tag (3, 0x40, concat ({ be32 (6), Bytes (6, 0), textFrame (3, "TIT2", "Behind ext") })),
          { { "title", "Behind ext" } } },
        { "2.4 extended header",
          id3Tag (4, 0x40, concat ({ syncsafe (6), { 1, 0 }, textFrame (4, "TIT2", "Behind ext") })),
          { { "title", "Behind ext" } } },
        { "2.4 extended header too small leaves the tag unread",
          id3Tag (4, 0x40, concat ({ syncsafe (5), { 1, 0 }, textFrame (4, "TIT2", "Unread") })),
          { { "title", "" } } },
        { "2.2 frames translated",
          id3Tag (2, 0,
                  concat ({ id3Frame22 ("TT2", id3Text ("Old title")), id3Frame22 ("TXY", id3Text ("x")),
                            id3Frame22 ("TP1", id3Text ("Old artist")),
                            id3Frame22 (
                                "PIC", concat ({ { 0 }, bytesOf ("PNG"), { 3 }, bytesOf ("c"), { 0 }, tinyPng() })) })),
          { { "title", "Old title" }, { "artist", "Old artist" }, { "coverMime", "image/png" } } },
        { "2.2 compressed tag is ignored",
          id3Tag (2, 0x40, id3Frame22 ("TT2", id3Text ("Old title"))),
          { { "title", "" } } },
        { "padding ends the walk",
          id3Tag (3, 0, concat ({ textFrame (3, "TIT2", "Kept"), Bytes (20, 0), textFrame (3, "TALB", "Lost") })),
          { { "title", "Kept" }, { "album", "" } } },
        { "a bad id ends the walk",
          id3Tag (
              3, 0,
              concat ({ textFrame (3, "TIT2", "Kept"), textFrame (3, "tale", "x"), textFrame (3, "TALB", "Lost") })),
          { { "title", "Kept" }, { "album", "" } } },
        { "a frame larger than the tag ends the walk",
          id3Tag (
              3, 0,
              concat ({ textFrame (3, "TIT2", "Kept"), bytesOf ("TALB"), be32 (1000), { 0, 0 }, id3Text ("Lost") })),
          { { "title", "Kept" }, { "album", "" } } },
        { "revision 0xFF is no tag",
          concat ({ bytesOf ("ID3"), { 3, 0xFF, 0 }, syncsafe (14), textFrame (3, "TIT2", "No") }),
          { { "title", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (concat ({ c.tag, audio })), c.expected);
    }
}

TEST (Id3v2, TextFramesCommentsAndUserTexts)
{
    struct Case
    {
        // For the date, the fuller text wins whichever frame comes first. Comments described as
        // iTunNORM or ID3v1 Comment go to extra alone, while Notes fills the comment field as
        // well. An album artist from TXXX only fills a gap: after TPE2 gave Band, Various does not
        // replace it.
        const char* name;
        // A UTF-16 terminator counts only at an even distance from the start: a, U+0100, b is 61
        // 00 00 01 62 00, where the neighbouring zeros belong to two different letters. A mark
        // also holds for later pieces without one, so 0, Y after a big-endian X is still read as
        // Y.
        Bytes frames;
        // Genres are resolved piece by piece: Rock, 17 and (13) give Rock, Rock and Pop, and the
        // repeat goes. In (52)(RX)Synthwave the refinement takes the place of the reference right
        // before it, so Remix is missing; in (52)(Foo) the bracketed text does the same to 52.
        Expected expected;
    } cases[] = {
        { "several artists",
          id3Frame (4, "TPE1", concat ({ id3Text ("A"), { 0 }, bytesOf ("B"), { 0 } })),
          { { "artist", "A; B" } } },
        { "UTF-16 pieces: a mark sets the order for the pieces after it",
          id3Frame (4, "TPE1", concat ({ { 1 }, { 0xFE, 0xFF, 0, 'X' }, { 0, 0 }, { 0, 'Y' } })),
          { { "artist", "X; Y" } } },
        { "UTF-16 terminator only at an even distance",
          id3Frame (4, "TIT2", concat ({ { 1 }, utf16le (u"a\u0100b", true) })),
          { { "title",
              "a\xc4\x80"
              "b" } } },
        { "UTF-16 big-endian", id3Frame (4, "TIT2", concat ({ { 2 }, { 0, 'B', 0, 'E' } })), { { "title", "BE" } } },
        { "unknown encoding reads as Latin-1",
          id3Frame (4, "TIT2", concat ({ { 9 }, { 'c', 'a', 'f', 0xE9 } })),
          { { "title", "caf\xc3\xa9" } } },
        { "TYER then TDRC takes the full date",
          concat ({ textFrame (4, "TYER", "2001"), textFrame (4, "TDRC", "2001-05-12") }),
          { { "year", "2001-05-12" } } },
        { "TDRC then TYER keeps the full date",
          concat ({ textFrame (4, "TDRC", "2001-05-12"), textFrame (4, "TYER", "2001") }),
          { { "year", "2001-05-12" } } },
        { "numbers",
          concat ({ textFrame (4, "TRCK", "07/12"), textFrame (4, "TPOS", "2") }),
          { { "trackNumber", "7" }, { "trackTotal", "12" }, { "discNumber", "2" } } },
        { "two genres that normalise alike are given once",
          id3Frame (4, "TCON", concat ({ id3Text ("Rock"), { 0 }, bytesOf ("17"), { 0 }, bytesOf ("(13)") })),
          { { "genre", "Rock; Pop" } } },
        // several references in one text, as ID3v2.3 writes them, are several genres
        { "two genre references in one text",
          textFrame (4, "TCON", "(52)(53)"),
          { { "genre", "Electronic; Pop-Folk" } } },
        { "a repeated genre reference is given once", textFrame (4, "TCON", "(17)(17)"), { { "genre", "Rock" } } },
        { "references with a refinement after the last",
          textFrame (4, "TCON", "(52)(RX)Synthwave"),
          { { "genre", "Electronic; Synthwave" } } },
        { "a reference followed by a bracketed text keeps the text",
          textFrame (4, "TCON", "(52)(Foo)"),
          { { "genre", "(Foo)" } } },
        { "iTunNORM comment only goes to extra",
          id3Frame (4, "COMM", concat ({ { 0 }, bytesOf ("eng"), bytesOf ("iTunNORM"), { 0 }, bytesOf (" 0000A") })),
          { { "comment", "" }, { "extra:ITUNNORM", "0000A" } } },
        { "ID3v1 Comment description only goes to extra",
          id3Frame (4, "COMM", concat ({ { 0 }, bytesOf ("eng"), bytesOf ("ID3v1 Comment"), { 0 }, bytesOf ("old") })),
          { { "comment", "" }, { "extra:ID3V1 COMMENT", "old" } } },
        { "described comment is also the comment",
          id3Frame (4, "COMM", concat ({ { 0 }, bytesOf ("eng"), bytesOf ("Notes"), { 0 }, bytesOf ("Hello") })),
          { { "comment", "Hello" }, { "extra:NOTES", "Hello" } } },
        { "UTF-16 comment: description mark carries to the text",
          id3Frame (4, "COMM",
                    concat ({ { 1 }, bytesOf ("eng"), { 0xFE, 0xFF, 0, 0 }, { 0, 'T', 0, 'e', 0, 'x', 0, 't' } })),
          { { "comment", "Text" } } },
        { "TXXX gain fills the field and extra",
          id3Frame (4, "TXXX", concat ({ id3Text ("replaygain_track_gain"), { 0 }, bytesOf ("-7.2 dB") })),
          { { "trackGain", "-7.20" }, { "extra:REPLAYGAIN_TRACK_GAIN", "-7.2 dB" } } },
        { "TXXX album artist fills the gap TPE2 left",
          id3Frame (4, "TXXX", concat ({ id3Text ("ALBUM ARTIST"), { 0 }, bytesOf ("Various") })),
          { { "albumArtist", "Various" }, { "extra:ALBUM ARTIST", "Various" } } },
        { "TPE2 wins over a later TXXX album artist",
          concat ({ textFrame (4, "TPE2", "Band"),
                    id3Frame (4, "TXXX", concat ({ id3Text ("ALBUMARTIST"), { 0 }, bytesOf ("Various") })) }),
          { { "albumArtist", "Band" } } },
        { "TXXX COMMENT becomes the comment when no COMM gave one",
          id3Frame (4, "TXXX", concat ({ id3Text ("Comment"), { 0 }, bytesOf ("From user text") })),
          { { "comment", "From user text" } } },
        { "picture given as a link is refused",
          id3Frame (4, "APIC", concat ({ { 0 }, bytesOf ("-->"), { 0, 3, 0 }, bytesOf ("http://x/y.png") })),
          { { "coverSize", "0" } } },
        { "back cover then front cover",
          concat ({ id3Frame (4, "APIC", concat ({ { 0 }, bytesOf ("image/jpeg"), { 0, 4, 0 }, { 0xFF, 0xD8, 0xFF } })),
                    id3Frame (4, "APIC", concat ({ { 0 }, bytesOf ("image/png"), { 0, 3, 0 }, tinyPng() })) }),
          { { "coverMime", "image/png" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackTags tags;
        const auto tag = id3Tag (4, 0, c.frames);
        // Called on the tag bytes alone and with a fresh TrackTags, so no field can come from
        // another kind of tag or from the case before.
        parseId3v2 (tag.data(), tag.size(), tags);
        expectFields (tags, c.expected);
    }
}

TEST (Id3v2, GenreTexts)
{
    // The first entry names std::pair so that the rest can be plain braces. 17 is a known genre
    // number, while 1234 stays as text; in brackets an unknown number such as (200) gives nothing.
    // A doubled opening bracket stands for a literal one, so ((Foo) gives (Foo). Empty, unclosed
    // or unknown brackets stay as they are.
    for (auto [text, genre] : { std::pair { "(13)", "Pop" },
                                { "(13)Synthwave", "Synthwave" },
                                { "(RX)", "Remix" },
                                { "(CR)", "Cover" },
                                { "((Foo)", "(Foo)" },
                                { "17", "Rock" },
                                { "1234", "1234" },
                                { " 0 ", "Blues" },
                                { "(200)", "" },
                                { "()", "()" },
                                { "(Odd", "(Odd" },
                                { "(abc)", "(abc)" } })
        EXPECT_EQ (normaliseGenre (text), genre) << text;
}

TEST (Id3v2, InflationGrowsWithWhatArrives)
{
    const Bytes small = bytesOf ("ten bytes!");
    const Bytes compressed = zlibCompress (small);

    // a frame that claims 60 MiB but holds ten bytes costs ten bytes
    std::vector<uint8_t> out;
    // The 60 MiB are only claimed. Ten bytes arrive and the capacity must stay below 1 MiB, so the
    // buffer has to grow with the output and not be reserved from the claim.
    ASSERT_TRUE (inflateFrame (compressed.data(), compressed.size(), 60 * 1024 * 1024, out));
    EXPECT_EQ (out, small);
    EXPECT_LT (out.capacity(), (size_t) 1 << 20);

    // the declared size is a ceiling: a frame that inflates to more is dropped whole, never cut
    ASSERT_TRUE (inflateFrame (compressed.data(), compressed.size(), 10, out));
    EXPECT_EQ (out, small);
    // A size far too small and, below, one short by a single byte must both fail. Here out still
    // holds the ten bytes of the call before, so finding it empty shows that failure clears it.
    EXPECT_FALSE (inflateFrame (compressed.data(), compressed.size(), 3, out));
    EXPECT_TRUE (out.empty());
    EXPECT_FALSE (inflateFrame (compressed.data(), compressed.size(), 9, out));
    EXPECT_TRUE (out.empty());

    // without a declared size the output may reach 16 MiB, and no further
    const Bytes sixteen = zlibCompress (Bytes (16 * 1024 * 1024, 0));
    // A declared size of 0 means that none was given, and the fixed ceiling applies. Exactly 16
    // MiB passes and one byte more fails, which pins the comparison at its edge.
    ASSERT_TRUE (inflateFrame (sixteen.data(), sixteen.size(), 0, out));
    EXPECT_EQ (out.size(), (size_t) 16 * 1024 * 1024);
    const Bytes zeros = zlibCompress (Bytes (16 * 1024 * 1024 + 1, 0));
    EXPECT_FALSE (inflateFrame (zeros.data(), zeros.size(), 0, out));
    EXPECT_TRUE (out.empty());

    EXPECT_FALSE (inflateFrame (small.data(), small.size(), 0, out));
    EXPECT_TRUE (out.empty());
}

TEST (Id3v2, Unsynchronisation)
{
    struct Case
    {
        // Only one zero right after an FF is dropped: FF 00 00 becomes FF 00. In FF FF 00 the
        // first FF has no zero behind it and the second has. An FF at the very end stays.
        Bytes in, out;
    } cases[] = {
        { { 0xFF, 0x00 }, { 0xFF } },
        { { 0xFF, 0x00, 0x00 }, { 0xFF, 0x00 } },
        { { 0xFF, 0xFF, 0x00 }, { 0xFF, 0xFF } },
        { { 0x00, 0xFF }, { 0x00, 0xFF } },
        { { 0xFF, 0x00, 0xE0 }, { 0xFF, 0xE0 } },
        { { 1, 2, 3 }, { 1, 2, 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (removeUnsync (c.in.data(), c.in.size()), c.out);
}

TEST (Id3v2, TextPiecesAreCapped)
{
    Bytes many;
    // Makes g0 to g299, each closed by a zero. The first 256 are kept, so index 255 holds g255 and
    // the other 44 are dropped.
    for (int i = 0; i < 300; ++i)
        many = concat ({ many, bytesOf ("g" + std::to_string (i)), { 0 } });
    const auto pieces = splitId3Text (0, many.data(), many.size());
    EXPECT_EQ (pieces.size(), 256);
    EXPECT_EQ (pieces[255], "g255");
}

TEST (Id3v1, Layouts)
{
    struct Case
    {
        const char* name;
        // The arguments of id3v1 are title, comment, track, genre number and year. With a track,
        // layout 1.1 uses the comment's last two bytes for a zero and the number, so 30 letters
        // come back as 28; with -1 all 30 stay. Genre 17 is Rock, 0 is Blues and 255 gives none.
        Bytes tag;
        Expected expected;
    } cases[] = {
        { "1.1 with a track number",
          id3v1 ("Title", std::string (30, 'c'), 5, 17, "1999"),
          { { "title", "Title" },
            { "artist", "V1 Artist" },
            { "album", "V1 Album" },
            { "year", "1999" },
            { "comment", std::string (28, 'c') },
            { "trackNumber", "5" },
            { "genre", "Rock" } } },
        { "1.0 keeps a 30-byte comment",
          id3v1 ("T", std::string (30, 'c'), -1, 255),
          { { "comment", std::string (30, 'c') }, { "trackNumber", "0" }, { "genre", "" } } },
        { "Latin-1 text", id3v1 ("Caf\xe9", "", 0, 0), { { "title", "Caf\xc3\xa9" }, { "genre", "Blues" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (concat ({ audio, c.tag })), c.expected);
    }

    // a bare tag of exactly 128 bytes is a file too; one byte less is not a tag
    expectFields (readMemory (id3v1 ("Alone", "", 0, 1)), { { "title", "Alone" } });
    auto shortTag = id3v1 ("Alone", "", 0, 1);
    // Takes a byte from the unused part of the title field, so the file still begins with TAG and
    // just its length, now 127, is wrong.
    shortTag.erase (shortTag.begin() + 10);
    expectFields (readMemory (shortTag), { { "title", "" } });
}

TEST (ApeTag, ItemsCoversAndBrokenFooters)
{
    const Bytes png = concat ({ bytesOf ("cover.png"), { 0 }, tinyPng() });
    const Bytes text { 't', 'e', 'x', 't' };
    // Has a title of its own, so the expected Ape shows that the tag in front of it was found and
    // preferred.
    const Bytes v1 = id3v1 ("V1 Title", "", 0, 0);
    struct Case
    {
        const char* name;
        // The number after an item's value is its flags: 2 marks binary data and 4 a link, and
        // neither is taken as text. After the item list, apeTag accepts a declared count and then
        // an amount that alters the declared size, so a footer can contradict its contents.
        Bytes tail;
        // An impossible footer rejects the whole tag: a size below the footer's own 32 bytes, a
        // size beyond the file, or 65,537 items. Trouble met during the walk loses only what
        // follows, so Title stays Kept when the next value claims 500 bytes or the next key has
        // 257 characters. A count of 1 stops after the first of two items.
        Expected expected;
    } cases[] = {
        { "in front of ID3v1, PNG front cover",
          concat ({ apeTag ({ apeItem ("Title", bytesOf ("Ape")), apeItem ("Cover Art (Front)", png, 2) }), v1 }),
          { { "title", "Ape" }, { "coverMime", "image/png" } } },
        { "cover of no known type is refused",
          apeTag ({ apeItem ("Cover Art (Front)", concat ({ bytesOf ("c.bin"), { 0 }, text }), 2) }),
          { { "coverSize", "0" } } },
        { "cover without a file name is ignored",
          apeTag ({ apeItem ("Cover Art (Back)", tinyPng(), 2) }),
          { { "coverSize", "0" } } },
        { "several values in one item",
          apeTag ({ apeItem ("Artist", concat ({ bytesOf ("A"), { 0 }, bytesOf ("B") })),
                    apeItem ("genre", bytesOf ("Jazz")) }),
          { { "artist", "A; B" }, { "genre", "Jazz" } } },
        { "links and raw items are not text",
          apeTag ({ apeItem ("Title", bytesOf ("http://x"), 4), apeItem ("Album", bytesOf ("raw"), 2) }),
          { { "title", "" }, { "album", "" } } },
        { "a value running past the area ends the walk",
          apeTag ({ apeItem ("Title", bytesOf ("Kept")),
                    concat ({ le32 (500), le32 (0), bytesOf ("Album"), { 0 }, bytesOf ("x") }) }),
          { { "title", "Kept" }, { "album", "" } } },
        { "a key over 256 characters ends the walk",
          apeTag ({ apeItem ("Title", bytesOf ("Kept")), apeItem (std::string (257, 'K'), bytesOf ("x")),
                    apeItem ("Album", bytesOf ("Lost")) }),
          { { "title", "Kept" }, { "album", "" } } },
        { "tag size below the footer", apeTag ({ apeItem ("Title", bytesOf ("No")) }, 0, -30), { { "title", "" } } },
        { "tag size beyond the file", apeTag ({ apeItem ("Title", bytesOf ("No")) }, 0, 5000), { { "title", "" } } },
        { "too many items", apeTag ({ apeItem ("Title", bytesOf ("No")) }, 65537), { { "title", "" } } },
        { "declared count stops the walk",
          apeTag ({ apeItem ("Title", bytesOf ("One")), apeItem ("Album", bytesOf ("Two")) }, 1),
          { { "title", "One" }, { "album", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (concat ({ audio, c.tail })), c.expected);
    }
}

TEST (TagPriority, LeadingId3ThenTrailingId3ThenApeThenId3v1)
{
    const Bytes leading = id3Tag (4, 0, textFrame (4, "TIT2", "Lead title"));
    const Bytes trailing =
        appendedId3 (concat ({ textFrame (4, "TIT2", "Trail title"), textFrame (4, "TPE1", "Trail artist") }));
    const Bytes ape = apeTag ({ apeItem ("Artist", bytesOf ("Ape artist")), apeItem ("Album", bytesOf ("Ape album")) });
    // The weakest tag has a value for each field compared below, as id3v1 also writes V1 Artist
    // and V1 Album by itself. A value from another tag therefore shows that it won, and year,
    // comment and genre come from here because no stronger tag has them.
    const Bytes v1 = id3v1 ("V1 title", "V1 comment", 0, 17, "1999");

    // an appended ID3v2 tag is looked for at the very end or right in front of ID3v1, APE at the same places,
    // so one file carries either of them beside the other two
    expectFields (readMemory (concat ({ leading, audio, trailing, v1 })),
                  { { "title", "Lead title" },
                    { "artist", "Trail artist" },
                    { "year", "1999" },
                    { "comment", "V1 comment" },
                    { "genre", "Rock" } });
    expectFields (
        readMemory (concat ({ leading, audio, ape, v1 })),
        { { "title", "Lead title" }, { "artist", "Ape artist" }, { "album", "Ape album" }, { "year", "1999" } });
    // With no ID3v1 behind it, the appended tag stands at the very end, the other place where it
    // is looked for.
    expectFields (readMemory (concat ({ audio, trailing })), { { "title", "Trail title" } });
}
