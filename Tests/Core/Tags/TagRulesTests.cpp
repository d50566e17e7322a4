/*
 * Checks the rules that turn raw keys, numbers, text and pictures into fields of a record, calling
 * each rule directly with small inputs and no audio file. The tests are largely tables of input
 * and expected result, with a loop that calls the rule and compares. Where the first value wins,
 * several values go to one record in a set order, since what is already stored decides what a
 * later one may change.
 */
#include "Source/Core/Tags/TagRules.h"
#include "TagTestSupport.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
// The plain juce::String constructor takes ASCII, so literals with escaped bytes have to go
// through fromUTF8.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

TEST (TagRules, GainValuesParseWithinTheirRangesAndAlwaysLandInExtra)
{
    struct Case
    {
        const char* key;
        const char* value;
        const char* field;
        const char* expected; // "" = no value
    } cases[] = {
        { "REPLAYGAIN_TRACK_GAIN", "+3.5 dB", "trackGain", "3.50" },
        { "REPLAYGAIN_TRACK_GAIN", "-6.50 dB", "trackGain", "-6.50" },
        { "REPLAYGAIN_TRACK_GAIN", "-6,50 dB", "trackGain", "-6.50" },
        { "REPLAYGAIN_TRACK_GAIN", "+  2", "trackGain", "2.00" },
        { "REPLAYGAIN_TRACK_GAIN", "-150 dB", "trackGain", "" },
        { "REPLAYGAIN_TRACK_GAIN", "dB 3", "trackGain", "" },
        { "REPLAYGAIN_TRACK_GAIN", "1e999", "trackGain", "" },
        { "REPLAYGAIN_ALBUM_GAIN", "100", "albumGain", "100.00" },
        { "REPLAYGAIN_TRACK_PEAK", "0.988", "trackPeak", "0.99" },
        { "REPLAYGAIN_ALBUM_PEAK", "-0.5", "albumPeak", "" },
        { "R128_TRACK_GAIN", "-2560", "r128TrackGain", "-10.00" },
        { "R128_TRACK_GAIN", "+256", "r128TrackGain", "1.00" },
        { "R128_TRACK_GAIN", "32767", "r128TrackGain", "128.00" },
        { "R128_TRACK_GAIN", "-32769", "r128TrackGain", "" },
        { "R128_TRACK_GAIN", "1234567", "r128TrackGain", "" },
        { "R128_TRACK_GAIN", "-25.6", "r128TrackGain", "" },
        { "R128_ALBUM_GAIN", " 512 ", "r128AlbumGain", "2.00" },
        { "R128_ALBUM_GAIN", "12a", "r128AlbumGain", "" },
    };
    // R128 values are whole steps of 1/256 dB within 16 bits: -2560 / 256 gives -10.00, 32767 /
    // 256 = 127.996 prints as 128.00, and -32769 is out of range. fieldOf() rounds to two
    // decimals, so a peak of 0.988 reads as 0.99.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.value);
        TrackTags tags;
        applyKey (tags, c.key, c.value);
        EXPECT_EQ (fieldOf (tags, c.field), c.expected);
        // The text goes to extra even when the number was refused, with the outer spaces removed:
        // " 512 " is kept as 512.
        EXPECT_EQ (fieldOf (tags, juce::String ("extra:") + c.key), juce::String (c.value).trim());
    }

    // the first valid value wins; an invalid one does not block a later valid one
    TrackTags tags;
    // The record ends up with two different first values: -150 dB is out of range and leaves the
    // gain open for -4, while extra holds on to the first text it was given.
    applyKey (tags, "REPLAYGAIN_TRACK_GAIN", "-150 dB");
    applyKey (tags, "REPLAYGAIN_TRACK_GAIN", "-4 dB");
    applyKey (tags, "REPLAYGAIN_TRACK_GAIN", "-5 dB");
    EXPECT_EQ (fieldOf (tags, "trackGain"), "-4.00");
    EXPECT_EQ (tags.extra["REPLAYGAIN_TRACK_GAIN"], "-150 dB");
    EXPECT_FALSE (applyGainKey (tags, "REPLAYGAIN_GAIN", "1"));
}

TEST (TagRules, NumbersAndPairs)
{
    struct Case
    {
        const char* text;
        // Digits are read after leading spaces and up to the first other character. The 13-digit
        // case stops after nine digits, which keeps the result inside an int.
        int leading;
    } leading[] = { { "07", 7 },    { "3 of 12", 3 }, { "A1", 0 },
                    { " 42 ", 42 }, { "", 0 },        { "1234567890123", 123456789 } };
    for (const auto& c : leading)
        EXPECT_EQ (parseLeadingNumber (c.text), c.leading) << c.text;

    struct Pair
    {
        const char* text;
        int number, total;
    } pairs[] = { { "3/12", 3, 12 }, { "/12", 0, 12 }, { "5", 5, 0 }, { "4 / 9", 4, 9 }, { "x/y", 0, 0 } };
    for (const auto& c : pairs)
    {
        int number = 0, total = 0;
        parseNumberPair (c.text, number, total);
        EXPECT_EQ (number, c.number) << c.text;
        EXPECT_EQ (total, c.total) << c.text;
    }

    // The halves are filled one by one. "3/12" takes both, so the later 20 and 4 change nothing;
    // the disc total is already 2 when "1/3" arrives, so that pair gives just its 1.
    TrackTags tags;
    applyKey (tags, "TRACKNUMBER", "3/12");
    applyKey (tags, "TRACKTOTAL", "20");
    applyKey (tags, "TRACKNUMBER", "4");
    applyKey (tags, "DISCTOTAL", "2");
    applyKey (tags, "DISC", "1/3");
    EXPECT_EQ (tags.trackNumber, 3);
    EXPECT_EQ (tags.trackTotal, 12);
    EXPECT_EQ (tags.discNumber, 1);
    EXPECT_EQ (tags.discTotal, 2);
}

TEST (TagRules, KeyMapJoinsListsKeepsFirstValuesAndSendsTheRestToExtra)
{
    TrackTags tags;
    // Only the first element names std::pair, and the others take their type from it. Order
    // matters here: the second artist is trimmed and joined, the blank one dropped, the second
    // title lost, YEAR keeps DATE out, and Mood meets MOOD as the same key.
    for (auto [key, value] : { std::pair { "ARTIST", "A" },
                               { "ARTIST", " B " },
                               { "ARTIST", "  " },
                               { "TITLE", "First" },
                               { "TITLE", "Second" },
                               { "ALBUM_ARTIST", "Various" },
                               { "GENRE", "Rock" },
                               { "GENRE", "Pop" },
                               { "YEAR", "1999" },
                               { "DATE", "2001" },
                               { "DESCRIPTION", "Desc" },
                               { "COMPOSER", "C1" },
                               { "COMPOSER", "C2" },
                               { "MOOD", "calm" },
                               { "Mood", "angry" },
                               { "", "nothing" } })
        applyKey (tags, key, value);

    expectFields (tags,
                  { { "artist", "A; B" },
                    { "title", "First" },
                    { "albumArtist", "Various" },
                    { "genre", "Rock; Pop" },
                    { "year", "1999" },
                    { "comment", "Desc" },
                    { "composer", "C1; C2" },
                    { "extra:MOOD", "calm" },
                    { "extra:TITLE", "<absent>" } });
    EXPECT_EQ (tags.extra.size(), 1);

    // the length limit counts characters, not bytes
    juce::String limit, over;
    // 4096 characters of two bytes each are 8192 bytes, so a limit in bytes would refuse this
    // text. One more character makes 4097 and is over.
    for (int i = 0; i < 4096; ++i)
        limit << utf8 ("\xc3\xa9");
    over = limit + "x";
    addExtra (tags, "LONG", limit);
    addExtra (tags, "  longer  ", over);
    EXPECT_TRUE (tags.extra.containsKey ("LONG"));
    EXPECT_FALSE (tags.extra.containsKey ("LONGER"));
}

TEST (TagRules, CoverChoice)
{
    const Bytes png = tinyPng();
    const Bytes jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2 };
    const Bytes gif = bytesOf ("GIF89a....");
    const Bytes bmp = bytesOf ("BM......");
    // RIFF also opens WAVE files, so the letters WEBP at offset 8 are what make this a picture.
    const Bytes webp = concat ({ bytesOf ("RIFF"), le32 (16), bytesOf ("WEBPVP8 ") });
    const Bytes unknown = bytesOf ("not a picture");

    struct Offer
    {
        const Bytes* bytes;
        const char* mime;
        bool front;
    };
    struct Case
    {
        const char* name;
        std::vector<Offer> offers;
        int winner; // index into offers, -1 = no cover
        const char* mime;
    } cases[] = {
        { "back then front", { { &jpeg, "image/jpeg", false }, { &png, "", true } }, 1, "image/png" },
        { "front then front", { { &png, "", true }, { &jpeg, "", true } }, 0, "image/png" },
        { "front then back", { { &png, "", true }, { &jpeg, "", false } }, 0, "image/png" },
        { "back then back", { { &jpeg, "", false }, { &png, "", false } }, 0, "image/jpeg" },
        { "bytes win over the text", { { &png, "image/jpeg", false } }, 0, "image/png" },
        { "unknown bytes, non-image text", { { &unknown, "application/octet-stream", true } }, -1, "" },
        { "unknown bytes, image text", { { &unknown, " Image/X-Foo ", true } }, 0, "image/x-foo" },
        { "unknown bytes, short jpg text", { { &unknown, "JPG", true } }, 0, "image/jpeg" },
        { "picture given as a link", { { &png, "-->", true } }, -1, "" },
        { "gif", { { &gif, "", true } }, 0, "image/gif" },
        { "bmp", { { &bmp, "", true } }, 0, "image/bmp" },
        { "webp", { { &webp, "", true } }, 0, "image/webp" },
        { "refused offer leaves the first",
          { { &jpeg, "", false }, { &unknown, "text/plain", true } },
          0,
          "image/jpeg" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TrackTags tags;
        // Carried from offer to offer beside the record: after a back cover it is still false, so
        // a front cover replaces it, and once it is true later offers are refused. Each case needs
        // its own, or the first front cover would block the next case.
        bool coverIsFront = false;
        for (const auto& o : c.offers)
            acceptCover (tags, coverIsFront, o.bytes->data(), o.bytes->size(), o.mime, o.front);
        // The type comes from the leading bytes when they are known and from the offered text
        // otherwise, trimmed and in lower case.
        EXPECT_EQ (tags.coverMime, c.mime);
        if (c.winner < 0)
            EXPECT_TRUE (tags.cover.isEmpty());
        else
            EXPECT_EQ (tags.cover,
                       juce::MemoryBlock (c.offers[(size_t) c.winner].bytes->data(),
                                          c.offers[(size_t) c.winner].bytes->size()));
    }

    TrackTags tags;
    bool coverIsFront = false;
    acceptCover (tags, coverIsFront, png.data(), 0, "image/png", true);
    acceptCover (tags, coverIsFront, nullptr, 10, "image/png", true);
    EXPECT_TRUE (tags.cover.isEmpty());
}

TEST (TagRules, GenreListBounds)
{
    // 147 is the last index with a name; 148, 255 and -1 lie outside the list and give empty text.
    for (auto [index, name] : { std::pair { 0, "Blues" },
                                { 17, "Rock" },
                                { 40, "Alternative Rock" },
                                { 85, "Bebop" },
                                { 123, "A Cappella" },
                                { 133, "Afro-Punk" },
                                { 147, "Synthpop" },
                                { 148, "" },
                                { 255, "" },
                                { -1, "" } })
        EXPECT_EQ (genreName (index), name) << index;
}

TEST (TagRules, TextDecoders)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Goes in as the caller's guess and comes back as the order in use. A byte order mark
        // overrides it, so a following text without a mark can be decoded with the result.
        bool bigEndian;
        // UTF-8 bytes. A literal is split before a letter from a to f, since a hex escape takes in
        // each hex digit that follows.
        const char* expected;
        bool bigEndianAfter;
    } utf16[] = {
        { "little-endian mark", { 0xFF, 0xFE, 'h', 0, 'i', 0 }, true, "hi", false },
        { "big-endian mark", { 0xFE, 0xFF, 0, 'h', 0, 'i' }, false, "hi", true },
        { "no mark, little-endian default", { 'h', 0, 'i', 0 }, false, "hi", false },
        { "no mark, caller says big-endian", { 0, 'h', 0, 'i' }, true, "hi", true },
        { "surrogate pair", { 0x34, 0xD8, 0x1E, 0xDD }, false, "\xf0\x9d\x84\x9e", false },
        { "lone high surrogate",
          { 0x34, 0xD8, 'a', 0 },
          false,
          "\xef\xbf\xbd"
          "a",
          false },
        { "lone low surrogate", { 0x1E, 0xDD }, false, "\xef\xbf\xbd", false },
        { "stops at a zero unit", { 'a', 0, 0, 0, 'b', 0 }, false, "a", false },
        { "odd last byte ignored", { 'a', 0, 'b' }, false, "a", false },
    };
    // The surrogate pair is D834 and DD1E: 0x10000 + (0x34 << 10) + 0x11E = U+1D11E. Half a pair
    // becomes U+FFFD, and the unit after a lone high half is still read.
    for (const auto& c : utf16)
    {
        SCOPED_TRACE (c.name);
        bool bigEndian = c.bigEndian;
        EXPECT_EQ (decodeUtf16 (c.bytes.data(), c.bytes.size(), bigEndian), utf8 (c.expected));
        EXPECT_EQ (bigEndian, c.bigEndianAfter);
    }

    struct Text
    {
        Bytes bytes;
        const char* utf8OrLatin1;
        const char* latin1;
    } texts[] = {
        { { 0xC3, 0xA9 }, "\xc3\xa9", "\xc3\x83\xc2\xa9" },
        { { 'c', 'a', 'f', 0xE9 }, "caf\xc3\xa9", "caf\xc3\xa9" },
        { { 0xC0, 0x80 }, "\xc3\x80\xc2\x80", "\xc3\x80\xc2\x80" }, // overlong form: not UTF-8
        { { 0xED, 0xA0, 0x80 }, "\xc3\xad\xc2\xa0\xc2\x80", "\xc3\xad\xc2\xa0\xc2\x80" }, // surrogate
        { { 'a', 0, 'b' }, "a", "a" },
        { {}, "", "" },
    };
    // C3 A9 is one letter as UTF-8 and two as Latin-1. A single E9 at the end is not valid UTF-8,
    // so that whole text is taken as Latin-1, as are the overlong and surrogate forms. Both
    // decoders stop at a zero byte.
    for (const auto& t : texts)
    {
        EXPECT_EQ (decodeUtf8OrLatin1 (t.bytes.data(), t.bytes.size()), utf8 (t.utf8OrLatin1));
        EXPECT_EQ (decodeLatin1 (t.bytes.data(), t.bytes.size()), utf8 (t.latin1));
    }
}

TEST (TagRules, MergeFillsOnlyGaps)
{
    TrackTags into, from;
    into.title = "Mine";
    into.trackNumber = 2;
    into.trackGain = -1.0f;
    into.extra.set ("MOOD", "calm");
    from.title = "Theirs";
    from.artist = "Artist";
    from.trackNumber = 9;
    from.trackTotal = 10;
    from.trackGain = -7.0f;
    from.albumPeak = 0.5f;
    from.cover.append ("x", 1);
    from.coverMime = "image/x-test";
    // Differs from MOOD in case alone, so it counts as present and calm stays; ISRC is new and
    // brings the map to two entries.
    from.extra.set ("mood", "angry");
    from.extra.set ("ISRC", "X1");

    // A number of 0 and an optional without a value count as gaps, so the gain of -1 stays while
    // the track total and the missing peak are copied.
    mergeMissing (into, from);
    expectFields (into,
                  { { "title", "Mine" },
                    { "artist", "Artist" },
                    { "trackNumber", "2" },
                    { "trackTotal", "10" },
                    { "trackGain", "-1.00" },
                    { "albumPeak", "0.50" },
                    { "coverMime", "image/x-test" },
                    { "extra:MOOD", "calm" },
                    { "extra:isrc", "X1" } });
    EXPECT_EQ (into.extra.size(), 2);

    // A picture and its type belong together: a record that has a cover keeps its own type.
    TrackTags withCover;
    withCover.cover.append ("y", 1);
    withCover.coverMime = "image/y";
    mergeMissing (withCover, from);
    EXPECT_EQ (withCover.coverMime, "image/y");
}
