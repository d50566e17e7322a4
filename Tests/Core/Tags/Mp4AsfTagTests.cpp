/*
 * Checks how tags are read from MP4 and ASF data by building small files byte by byte and
 * comparing the fields that come back. The builders nest from the inside out: a value is wrapped
 * in an item or descriptor, then in its containers, and each layer works out its own size field.
 * Rule tests pair such a file with expected fields, while damage tests patch single bytes or write
 * false sizes and counts, so their offsets depend on the exact layout the builders emit.
 * Script-made fixtures cover whole files, and the last test cuts and corrupts two of them.
 */
#include "Source/Core/Tags/Mp4AsfTagReaders.h"
#include "Source/Core/Tags/TrackTags.h"
#include "Tests/Core/Tags/TagTestSupport.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
//==============================================================================
// MP4 builders

Bytes box (const std::string& type, const Bytes& payload)
{
    // The size field counts its own 8-byte head as well as the payload, so 3 payload bytes are
    // stored with size 11.
    return concat ({ be32 ((uint32_t) payload.size() + 8), bytesOf (type), payload });
}

// MP4 stores numbers high byte first, ASF low byte first, hence this helper beside le16: 18
// becomes 00 12 here and 12 00 there.
Bytes be16 (uint16_t v)
{
    return { (uint8_t) (v >> 8), (uint8_t) v };
}

// The value follows 8 bytes: the type code, then four zero bytes. The codes used in these tests
// are 0 for binary numbers, 1 for UTF-8, 2 for UTF-16, 13 for JPEG and 14 for PNG.
Bytes dataBox (uint32_t type, const Bytes& value)
{
    return box ("data", concat ({ be32 (type), be32 (0), value }));
}

Bytes textItem (const std::string& type, const std::string& text)
{
    return box (type, dataBox (1, bytesOf (text)));
}

// A free-form item carries its key in a child box instead of in the box type. The mean and name
// boxes each put four zero bytes before their text, and the value is an ordinary data box.
Bytes freeForm (const std::string& name, const std::string& value)
{
    return box ("----",
                concat ({ box ("mean", concat ({ be32 (0), bytesOf ("com.apple.iTunes") })),
                          box ("name", concat ({ be32 (0), bytesOf (name) })), dataBox (1, bytesOf (value)) }));
}

/** ftyp, then moov/udta/meta(version and flags)/hdlr+ilst holding the items. */
Bytes mp4With (const Bytes& items, bool metaFlags = true)
{
    // With metaFlags false the four zero bytes are left out, so hdlr starts right at the meta
    // payload. A reader has to tell the two forms apart before it can walk the children.
    const Bytes meta =
        box ("meta", concat ({ metaFlags ? be32 (0) : Bytes(), box ("hdlr", Bytes (25, 0)), box ("ilst", items) }));
    return concat ({ box ("ftyp", bytesOf ("M4A \0\0\0\0")),
                     box ("moov", concat ({ box ("mvhd", Bytes (100, 0)), box ("udta", meta) })),
                     box ("mdat", Bytes (64, 0x11)) });
}

const std::string nam = "\xa9nam";
// The literal is split because a hex escape takes every hex digit after it: written in one piece,
// the A of ART would be read as part of the escape. The n of nam is no hex digit, so that one
// needs no split.
const std::string art = "\xa9"
                        "ART";

//==============================================================================
// ASF builders

const Bytes headerGuid {
    0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C
};
// Differs from headerGuid in the first byte only, so a comparison that skipped that byte would
// confuse the two.
const Bytes contentGuid {
    0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C
};
const Bytes extendedGuid { 0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                           0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50 };
const Bytes libraryGuid {
    0x94, 0x1C, 0x23, 0x44, 0x98, 0x94, 0xD1, 0x49, 0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54
};
const Bytes extensionGuid { 0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                            0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65 };

Bytes le16 (uint16_t v)
{
    return { (uint8_t) v, (uint8_t) (v >> 8) };
}

// Widens each character with a zero high byte, low byte first, so "G" becomes 47 00. This is right
// for ASCII input only. The terminator is two zero bytes and counts towards out.size(), which
// callers use as the stored length.
Bytes utf16 (const std::string& ascii, bool terminate = false)
{
    Bytes out;
    for (char c : ascii)
        out.insert (out.end(), { (uint8_t) c, 0 });
    if (terminate)
        out.insert (out.end(), { 0, 0 });
    return out;
}

// The 64-bit size includes the 16-byte GUID and the size field itself, which is where the 24 comes
// from.
Bytes object (const Bytes& guid, const Bytes& payload)
{
    return concat ({ guid, le64 (payload.size() + 24), payload });
}

// Lengths are in bytes, not characters, and the name's length includes its terminator: "WM/Genre"
// is 8 characters, stored as 18 bytes. The value length has only 16 bits, so a value must stay
// below 65536 bytes.
Bytes descriptor (const std::string& name, uint16_t type, const Bytes& value)
{
    const Bytes n = utf16 (name, true);
    return concat ({ le16 ((uint16_t) n.size()), n, le16 (type), le16 ((uint16_t) value.size()), value });
}

// The count is taken from the list and so is always true to it. Tests that need a false count
// assemble the object by hand.
Bytes extended (std::initializer_list<Bytes> descriptors)
{
    Bytes payload = le16 ((uint16_t) descriptors.size());
    for (const auto& d : descriptors)
        payload = concat ({ payload, d });
    return object (extendedGuid, payload);
}

// Unlike a descriptor, a library record puts both lengths and the type in a fixed 12-byte head
// before the name, and its value length has 32 bits.
Bytes libraryRecord (const std::string& name, uint16_t type, const Bytes& value)
{
    const Bytes n = utf16 (name, true);
    return concat (
        { le16 (0), le16 (0), le16 ((uint16_t) n.size()), le16 (type), le32 ((uint32_t) value.size()), n, value });
}

// Nested objects start 22 bytes into the payload: 16 zero bytes, a 16-bit number and the 32-bit
// size of the nested data. The damage test below relies on this layout to find the size field.
Bytes headerExtension (const Bytes& objects)
{
    return object (extensionGuid, concat ({ Bytes (16, 0), le16 (6), le32 ((uint32_t) objects.size()), objects }));
}

// The fixed header part is 30 bytes: GUID 16, size 8, object count 4 and two more bytes.
// sizeAdjust changes only the declared size, not the bytes written. The count is 3 whatever is
// passed, so a reader has to stop at the header's end and not rely on the count. The 50 trailing
// zeros lie outside the declared header.
Bytes asfWith (const Bytes& objects, int64_t sizeAdjust = 0)
{
    return concat ({ headerGuid,
                     le64 ((uint64_t) ((int64_t) objects.size() + 30 + sizeAdjust)),
                     le32 (3),
                     { 1, 2 },
                     objects,
                     Bytes (50, 0) });
}

Bytes contentDescription (const std::string& title, const std::string& author, const std::string& description)
{
    const Bytes t = utf16 (title, true), a = utf16 (author, true), d = utf16 (description, true);
    return object (contentGuid,
                   concat ({ le16 ((uint16_t) t.size()), le16 ((uint16_t) a.size()), le16 (0),
                             le16 ((uint16_t) d.size()), le16 (0), t, a, d }));
}
} // namespace

//==============================================================================
TEST (Mp4Tags, ToolFixtures)
{
    struct Case
    {
        // Serves as the script's argument, the fixture's base name and the failure label, so it
        // must be a kind the script knows.
        const char* kind;
        const char* extension;
        // The wma case expects its gain under extra and an empty trackGain, while the MP4 cases
        // expect trackGain to be filled from the same kind of text.
        Expected expected;
    } cases[] = {
        { "aac",
          "m4a",
          { { "title", "MP4 Title" },
            { "artist", "MP4 Artist" },
            { "album", "MP4 Album" },
            { "albumArtist", "MP4 Album Artist" },
            { "year", "2004" },
            { "composer", "MP4 Composer" },
            { "trackNumber", "3" },
            { "trackTotal", "12" },
            { "discNumber", "1" },
            { "discTotal", "2" },
            { "genre", "Rock" },
            { "coverMime", "image/png" },
            { "trackGain", "-6.50" },
            { "extra:REPLAYGAIN_TRACK_GAIN", "-6.50 dB" },
            { "extra:MOOD", "calm" } } },
        { "alac",
          "m4a",
          { { "title", "MP4 Title" },
            { "trackNumber", "3" },
            { "trackTotal", "12" },
            { "genre", "Rock" },
            { "coverMime", "image/png" },
            { "trackGain", "-6.50" } } },
        { "wma",
          "wma",
          { { "title", "WMA Title" },
            { "artist", "WMA Artist" },
            { "album", "WMA Album" },
            { "genre", "Jazz" },
            { "trackNumber", "7" },
            { "trackTotal", "12" },
            { "discNumber", "2" },
            { "discTotal", "3" },
            { "coverMime", "image/png" },
            { "extra:REPLAYGAIN_TRACK_GAIN", "-4.25 dB" },
            { "trackGain", "" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const auto file =
            fixture (juce::String ("mp4tags/") + c.kind + "." + c.extension,
                     { "/usr/bin/python3", "{src}/Tests/Core/Tags/make_mp4_asf_fixture.py", c.kind, "{out}" });
        TrackTags tags;
        ASSERT_TRUE (readTags (file, tags));
        expectFields (tags, c.expected);

        // the cover is the PNG the script wrote: its signature and IEND trailer
        ASSERT_GT (tags.cover.getSize(), 20u);
        const auto* bytes = static_cast<const uint8_t*> (tags.cover.getData());
        EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
        // A PNG ends with the IEND chunk type followed by a 4-byte checksum, so the type starts 8
        // bytes before the end.
        EXPECT_EQ (std::memcmp (bytes + tags.cover.getSize() - 8, "IEND", 4), 0);
    }
}

TEST (Mp4Tags, ItemRules)
{
    const auto png = tinyPng();
    // Seven bytes long, which is the coverSize expected when this cover comes before the PNG.
    const Bytes jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3 };
    // Worked values behind the cases: gnre counts from one, so 18 is entry 17 of the ID3 genre
    // list, Rock. trkn holds 16-bit numbers 0, 4, 9, 0, where the second is the track and the
    // third the total; disk has the same start without the last pair. The UTF-16 bytes 04 1F are
    // U+041F, which is D0 9F in UTF-8.
    struct Case
    {
        const char* name;
        // In the 64-bit case a size of 1 means the real size follows the type as 8 bytes; 24 is
        // that 16-byte head plus 8 bytes of payload. A data box of 7 bytes is one short of its own
        // type and zero fields, so it holds no value.
        Bytes file;
        Expected expected;
    } cases[] = {
        { "meta without version and flags", mp4With (textItem (nam, "Flagless"), false), { { "title", "Flagless" } } },
        { "meta directly under moov",
          concat (
              { box ("ftyp", Bytes (8, 0)),
                box ("moov",
                     concat ({ box ("udta", box ("free", {})),
                               box ("meta", concat ({ be32 (0), box ("ilst", textItem (nam, "Moov Meta")) })) })) }),
          { { "title", "Moov Meta" } } },
        { "short trkn ignored, gnre 0 none",
          mp4With (concat ({ box ("trkn", dataBox (0, Bytes (5, 1))), box ("gnre", dataBox (0, be16 (0))) })),
          { { "trackNumber", "0" }, { "genre", "" } } },
        { "gnre 18 is Rock, text genre first wins",
          mp4With (concat ({ box ("gnre", dataBox (0, be16 (18))), textItem ("\xa9gen", "Later") })),
          { { "genre", "Rock" } } },
        { "trkn and disk",
          mp4With (concat ({ box ("trkn", dataBox (0, concat ({ be16 (0), be16 (4), be16 (9), be16 (0) }))),
                             box ("disk", dataBox (0, concat ({ be16 (0), be16 (1), be16 (2) }))) })),
          { { "trackNumber", "4" }, { "trackTotal", "9" }, { "discNumber", "1" }, { "discTotal", "2" } } },
        { "first of two covers wins",
          mp4With (concat ({ box ("covr", dataBox (13, jpeg)), box ("covr", dataBox (14, png)) })),
          { { "coverMime", "image/jpeg" }, { "coverSize", "7" } } },
        { "free-form gain in lower case",
          mp4With (freeForm ("replaygain_track_gain", "-3.20 dB")),
          { { "trackGain", "-3.20" }, { "extra:REPLAYGAIN_TRACK_GAIN", "-3.20 dB" } } },
        { "free-form key whatever its namespace",
          mp4With (freeForm ("iTunSMPB", " 00000000 00000840")),
          { { "extra:ITUNSMPB", "00000000 00000840" } } },
        { "UTF-16 artist without a mark is big-endian",
          mp4With (box (art, dataBox (2, { 0, 'B', 0, 'E', 0x04, 0x1F }))),
          { { "artist", juce::String (juce::CharPointer_UTF8 ("BE\xd0\x9f")).toStdString() } } },
        { "short data box ends the item", mp4With (box (nam, box ("data", Bytes (7, 0)))), { { "title", "" } } },
        { "64-bit box sizes",
          concat (
              { be32 (1), bytesOf ("ftyp"), Bytes { 0, 0, 0, 0, 0, 0, 0, 24 }, Bytes (8, 0),
                box ("moov", box ("udta", box ("meta", concat ({ be32 (0), box ("ilst", textItem (nam, "Big")) })))) }),
          { { "title", "Big" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (c.file), c.expected);
    }
}

TEST (Mp4Tags, DamagedBoxesGiveNoTags)
{
    const Bytes title = textItem (nam, "T");
    auto runsPast = mp4With (title);
    runsPast[8 + 8 + 3] = 0xFF; // moov size past the end of the file (moov starts after the 16-byte ftyp)

    // Size 0 means "to the end" only at the top level; inside ilst it must end the walk without
    // yielding an item.
    const Bytes zeroInIlst = mp4With (concat ({ be32 (0), bytesOf ("zero") }));
    // The child claims about 2 GB inside an ilst of a few bytes, so its size has to be checked
    // against the parent.
    const Bytes childPastParent = mp4With (concat ({ be32 (0x7FFFFFF0), bytesOf (nam) }));
    // A size of 4 is smaller than the 8-byte head, so stepping by it would land inside the same
    // box.
    const Bytes tinyBox = concat ({ be32 (4), bytesOf ("ftyp"), box ("moov", box ("udta", {})) });
    // The 64-bit size has its top bit set and turns negative as a signed number, which would pass
    // a plain "not too large" check.
    const Bytes topBit = concat ({ be32 (1), bytesOf ("ftyp"), Bytes { 0x80, 0, 0, 0, 0, 0, 0, 0 } });
    const Bytes noMoov = concat ({ box ("ftyp", Bytes (8, 0)), box ("mdat", Bytes (30, 0)) });

    // Holds pointers to avoid copying the arrays into the list; the locals outlive the loop.
    for (const Bytes* file :
         std::initializer_list<const Bytes*> { &runsPast, &zeroInIlst, &childPastParent, &tinyBox, &topBit, &noMoov })
        EXPECT_EQ (describe (readMemory (*file)), describe (TrackTags())) << describe (readMemory (*file));

    // a zero-size box at the top level runs to the end, so the moov it is still found
    const Bytes zeroTop = concat ({ box ("ftyp", Bytes (8, 0)), be32 (0), bytesOf ("moov"),
                                    box ("udta", box ("meta", concat ({ be32 (0), box ("ilst", title) }))) });
    EXPECT_EQ (readMemory (zeroTop).title, "T");

    // an item that breaks after a good one keeps the good one
    EXPECT_EQ (readMemory (mp4With (concat ({ title, be32 (3), bytesOf ("bad!") }))).title, "T");
}

TEST (Mp4Tags, NextBox)
{
    // The boxes take 11 and 8 bytes, 19 in all. nextBox moves pos on with each success, so the
    // calls below must stay in this order.
    const Bytes two = concat ({ box ("aaaa", Bytes (3, 0)), box ("bbbb", {}) });
    const auto size = (int64_t) two.size();
    int64_t pos = 0;
    Mp4Box b;
    ASSERT_TRUE (nextBox (two.data(), size, pos, b));
    EXPECT_EQ (b.type, fourcc ("aaaa"));
    // The payload points into the caller's buffer, so a box is valid only as long as that buffer.
    EXPECT_EQ (b.payload, two.data() + 8);
    EXPECT_EQ (b.payloadSize, 3);
    ASSERT_TRUE (nextBox (two.data(), size, pos, b));
    // An empty payload still counts as a box; only the call after it reports the end.
    EXPECT_EQ (b.payloadSize, 0);
    EXPECT_FALSE (nextBox (two.data(), size, pos, b));
    // A position beyond the end makes the remaining length negative and must be refused just like
    // the exact end.
    pos = 1000;
    EXPECT_FALSE (nextBox (two.data(), size, pos, b));
}

//==============================================================================
TEST (AsfTags, AttributeRules)
{
    const auto png = tinyPng();
    // Layout is a picture type byte (3 front, 4 back), the 32-bit data length, MIME type and
    // description as terminated UTF-16, then the image bytes.
    const Bytes picture =
        concat ({ { 3 }, le32 ((uint32_t) png.size()), utf16 ("image/png", true), utf16 ("d", true), png });
    const Bytes backPicture =
        concat ({ { 4 }, le32 (3), utf16 ("image/jpeg", true), utf16 ("", true), { 0xFF, 0xD8, 0xFF } });
    // Descriptor types used here are 0 text, 1 bytes, 3 a 32-bit, 4 a 64-bit and 5 a 16-bit
    // number. WM/Track is zero-based, so 6 is read as track 7, but a WM/TrackNumber of 2 stays. A
    // library inside one header extension is read, giving the composer, while one nested a level
    // deeper is not, so genre stays empty. In the last case the second descriptor announces a
    // 200-byte name with nothing behind it, and the first is kept.
    struct Case
    {
        const char* name;
        Bytes file;
        Expected expected;
    } cases[] = {
        { "content description",
          asfWith (contentDescription ("CD Title", "CD Author", "CD Note")),
          { { "title", "CD Title" }, { "artist", "CD Author" }, { "comment", "CD Note" } } },
        { "names compared in upper case",
          asfWith (extended (
              { descriptor ("WM/TrackNumber", 0, utf16 ("7/12")), descriptor ("wm/albumtitle", 0, utf16 ("Alb")) })),
          { { "trackNumber", "7" }, { "trackTotal", "12" }, { "album", "Alb" } } },
        { "WM/Track counts from zero",
          asfWith (extended ({ descriptor ("WM/Track", 3, le32 (6)) })),
          { { "trackNumber", "7" } } },
        { "WM/Track does not replace a number",
          asfWith (extended ({ descriptor ("WM/TrackNumber", 3, le32 (2)), descriptor ("WM/Track", 3, le32 (6)) })),
          { { "trackNumber", "2" } } },
        { "gains stay in extra",
          asfWith (extended ({ descriptor ("ReplayGain_Track_Gain", 0, utf16 ("-1.5 dB")) })),
          { { "extra:REPLAYGAIN_TRACK_GAIN", "-1.5 dB" }, { "trackGain", "" } } },
        { "later gain replaces",
          asfWith (extended ({ descriptor ("REPLAYGAIN_ALBUM_GAIN", 0, utf16 ("1")),
                               descriptor ("replaygain_album_gain", 0, utf16 ("2")) })),
          { { "extra:REPLAYGAIN_ALBUM_GAIN", "2" } } },
        { "numbers of each width",
          asfWith (extended ({ descriptor ("WM/Year", 5, le16 (1999)), descriptor ("WM/PartOfSet", 4, le64 (3)) })),
          { { "year", "1999" }, { "discNumber", "3" } } },
        { "unknown names ignored",
          asfWith (extended ({ descriptor ("WM/Mood", 0, utf16 ("x")) })),
          { { "extra:WM/MOOD", "<absent>" }, { "title", "" } } },
        { "front picture over back",
          asfWith (extended ({ descriptor ("WM/Picture", 1, backPicture), descriptor ("WM/Picture", 1, picture) })),
          { { "coverMime", "image/png" } } },
        { "picture of the wrong type",
          asfWith (extended ({ descriptor ("WM/Picture", 0, picture) })),
          { { "coverMime", "" } } },
        { "header extension with a library",
          asfWith (headerExtension (
              concat ({ object (libraryGuid, concat ({ le16 (1), libraryRecord ("WM/Composer", 0, utf16 ("Lib")) })),
                        headerExtension (object (
                            libraryGuid, concat ({ le16 (1), libraryRecord ("WM/Genre", 0, utf16 ("Nested")) }))) }))),
          { { "composer", "Lib" }, { "genre", "" } } },
        { "descriptor that does not fit ends the list",
          asfWith (concat (
              { object (extendedGuid, concat ({ le16 (2), descriptor ("WM/Genre", 0, utf16 ("G")), le16 (200) })) })),
          { { "genre", "G" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectFields (readMemory (c.file), c.expected);
    }
}

TEST (AsfTags, DamagedObjectsGiveNoTags)
{
    const Bytes good = extended ({ descriptor ("WM/Genre", 0, utf16 ("G")) });
    auto hugeObject = asfWith (good);
    // Skips the 30-byte header and the 16-byte GUID; byte 7 of the little-endian size is its
    // highest.
    hugeObject[30 + 16 + 7] = 0x7F; // the object's 64-bit size far past the header
    auto hugeHeader = asfWith (good);
    // The header's own size starts at 16, so 23 is its top byte, and 0xFF there makes the size
    // negative when signed.
    hugeHeader[23] = 0xFF;
    // The object is 52 bytes, so the declared size is 52 + 30 - 100 = -18, which is stored as an
    // unsigned number with its top bits set.
    const Bytes shortHeader = asfWith (good, -100);
    auto hugeExtension = asfWith (headerExtension (good));
    // Header 30, object head 24, then 18 bytes up to the data size, whose highest byte is the
    // fourth.
    hugeExtension[30 + 24 + 18 + 3] = 0xFF; // data size past the object

    for (const Bytes* file :
         std::initializer_list<const Bytes*> { &hugeObject, &hugeHeader, &shortHeader, &hugeExtension })
        EXPECT_EQ (describe (readMemory (*file)), describe (TrackTags()));

    // counts that promise more than there is stop at the end of the data
    const Bytes lyingCount =
        asfWith (object (extendedGuid, concat ({ le16 (60000), descriptor ("WM/Genre", 0, utf16 ("G")) })));
    EXPECT_EQ (readMemory (lyingCount).genre, "G");
    // The record gives a 2-byte name and a value of 0xFFFFFFFF bytes but holds neither. Added in
    // 32 bits the two lengths would wrap to 1, so the sum needs a wider type or separate checks.
    const Bytes lyingRecord = asfWith (
        object (libraryGuid, concat ({ le16 (1), le16 (0), le16 (0), le16 (2), le16 (0), le32 (0xFFFFFFFF) })));
    EXPECT_EQ (describe (readMemory (lyingRecord)), describe (TrackTags()));
}

//==============================================================================
TEST (Mp4AsfTags, TruncatedAndCorruptedFixturesDoNotCrash)
{
    // every cut through the headers and random byte damage, each read exactly sized so ASan sees any overrun
    std::mt19937 random (7);
    // The generator is seeded once outside the loop with a fixed number, so each run repeats the
    // same damage. Changing the rounds or the order of kinds changes what the wma file gets.
    for (const char* kind : { "aac", "wma" })
    {
        SCOPED_TRACE (kind);
        const auto file =
            fixture (juce::String ("mp4tags/") + kind + (juce::String (kind) == "wma" ? ".wma" : ".m4a"),
                     { "/usr/bin/python3", "{src}/Tests/Core/Tags/make_mp4_asf_fixture.py", kind, "{out}" });
        const auto block = readBytes (file);
        const auto* data = static_cast<const uint8_t*> (block.getData());
        const Bytes bytes (data, data + block.getSize());
        // An empty file would make the modulo below divide by zero.
        ASSERT_FALSE (bytes.empty());

        // Tries each length up to 2000, where the headers are expected, then every 97th byte to
        // keep the run short.
        for (size_t n = 0; n <= bytes.size(); n += (n < 2000 ? 1 : 97))
        {
            const Bytes cut (bytes.begin(), bytes.begin() + (std::ptrdiff_t) n);
            TrackTags tags;
            // Success is expected even when the cut leaves no tags to find, and also for a null
            // pointer with size 0.
            EXPECT_TRUE (readTagsFromMemory (cut.empty() ? nullptr : cut.data(), cut.size(), tags));
        }
        for (int round = 0; round < 300; ++round)
        {
            // Starts from the intact bytes each round, so damage does not build up. Positions can
            // repeat, so at most eight bytes differ.
            Bytes damaged = bytes;
            for (int i = 0; i < 8; ++i)
                damaged[random() % damaged.size()] = (uint8_t) random();
            TrackTags tags;
            EXPECT_TRUE (readTagsFromMemory (damaged.data(), damaged.size(), tags));
        }
    }
}
