/*
 * Feeds IcyReader, the two title functions and the text decoder with data built in memory and
 * compares the results with known answers. In a stream with titles, a fixed number of audio bytes
 * alternates with a metadata block, and the reader keeps its place between calls, so a cut may
 * fall anywhere. It returns the count of audio bytes written and hands each non-empty block's text
 * to onTitle; parseStreamTitle takes the title out of that text and splitArtistTitle divides it.
 * The text decoder is checked separately, on raw bytes whose encoding nobody declares.
 */
#include "Source/Core/Radio/IcyReader.h"
#include "Source/Core/Radio/StationText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace tavelin::core;

namespace
{
// The non-ASCII expectations need this: a juce::String built straight from a const char* expects
// plain ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** The block as a station sends it: a length byte and the text filled up with zeros to a multiple of 16. */
void appendBlock (std::vector<uint8_t>& stream, const std::string& text)
{
    // Rounds up to whole units of 16: a text of 45 bytes gives (45 + 15) / 16 = 3 units, so 48
    // bytes with 3 zeros. The count must fit the single length byte, which limits a text to 255 *
    // 16 = 4080 bytes.
    const auto units = (text.size() + 15) / 16;
    stream.push_back ((uint8_t) units);
    stream.insert (stream.end(), text.begin(), text.end());
    stream.insert (stream.end(), units * 16 - text.size(), 0);
}

std::string bytesOf (const juce::String& text)
{
    return text.toStdString();
}

/** Cyrillic text in code page 1251, as a Russian station sends it. */
std::string windows1251 (const juce::String& text)
{
    std::string bytes;
    for (auto c : text)
    {
        // The range А to я is contiguous in both encodings: 0x410 - 848 = 0xC0 and 0x44F - 848 =
        // 0xFF. Ё and ё lie outside it and need cases of their own.
        if (c >= 0x410 && c <= 0x44f)
            bytes += (char) (c - 848);
        else if (c == 0x401)
            bytes += '\xa8';
        else if (c == 0x451)
            bytes += '\xb8';
        else
            bytes += (char) c;
    }
    return bytes;
}

// Correct only for code points below 0x100, where Latin-1 and Unicode agree, such as é = 0xE9; the
// cast would cut off anything higher.
std::string latin1 (const juce::String& text)
{
    std::string bytes;
    for (auto c : text)
        bytes += (char) c;
    return bytes;
}
} // namespace

TEST (IcyReader, SeparatesAudioAndTitlesSplitAnywhere)
{
    constexpr int interval = 16000;
    const std::vector<std::string> blocks = {
        "StreamTitle='Artist A - Song A';StreamUrl='';",
        "", // a length byte of 0
        "StreamTitle=' - Only A Song';",
        "StreamTitle='Rock';n'Roll - Song';StreamUrl='http://x/';",
        "StreamTitle='Tom - It's here'",
        "StreamUrl='http://x/';",
        "StreamTitle='No End",
        "StreamTitle='Duo - Long ' " + std::string (300, 'x') + "';",
    };

    std::mt19937 random (76);
    std::vector<uint8_t> audio;
    std::vector<uint8_t> stream;
    // Each pass adds one full interval of audio to both vectors but the block to `stream` alone,
    // so `audio` ends up as exactly what the reader must give back.
    for (const auto& block : blocks)
    {
        for (int i = 0; i < interval; ++i)
        {
            audio.push_back ((uint8_t) random());
            stream.push_back (audio.back());
        }
        if (block.empty())
            stream.push_back (0);
        else
            appendBlock (stream, block);
    }
    // The stream ends inside an interval, so no length byte follows these bytes and they must
    // still come out.
    for (int i = 0; i < 1234; ++i)
    {
        audio.push_back ((uint8_t) random());
        stream.push_back (audio.back());
    }

    IcyReader reader (interval);
    std::vector<juce::String> texts;
    reader.onTitle = [&] (const juce::String& text) { texts.push_back (text); };
    std::vector<uint8_t> out;
    // Pieces of at most 700 bytes are far shorter than the interval, so audio runs span many calls
    // and blocks can be split too.
    std::uniform_int_distribution<int> pieceSize (1, 700);
    for (size_t at = 0; at < stream.size();)
    {
        const auto n = juce::jmin ((size_t) pieceSize (random), stream.size() - at);
        // Audio never outgrows the input, so n bytes of output are enough.
        std::vector<uint8_t> piece (n);
        const int written = reader.process (stream.data() + at, (int) n, piece.data());
        ASSERT_GE (written, 0);
        ASSERT_LE (written, (int) n);
        out.insert (out.end(), piece.begin(), piece.begin() + written);
        at += n;
    }
    EXPECT_TRUE (out == audio) << "audio bytes equal the source";

    // Fatal on a mismatch, because the loop below uses the position in `texts` as an index into
    // the seven expected rows.
    ASSERT_EQ (texts.size(), blocks.size() - 1) << "the empty block yields no title";
    EXPECT_EQ (texts[0], "StreamTitle='Artist A - Song A';StreamUrl='';") << "zero filling never reaches the text";

    struct Expected
    {
        const char* artist;
        const char* title;
    };
    // The rows follow the blocks without the empty one. "Rock" stops at the first quote followed
    // by a semicolon, while the lone apostrophe in "It's" does not end a title. Text without
    // StreamTitle gives two empty strings, and a missing end quote keeps the rest.
    const Expected expected[] = {
        { "Artist A", "Song A" },
        { "", "- Only A Song" },
        { "", "Rock" },
        { "Tom", "It's here" },
        { "", "" },
        { "", "No End" },
        { "Duo", "Long ' " },
    };
    for (size_t i = 0; i < texts.size(); ++i)
    {
        // The question marks show that both strings are written, even when the result is empty.
        juce::String artist = "?", title = "?";
        splitArtistTitle (parseStreamTitle (texts[i]), artist, title);
        EXPECT_EQ (artist, expected[i].artist) << i;
        if (i == 6)
            EXPECT_TRUE (title.startsWith ("Long ' xxx")) << title;
        else
            EXPECT_EQ (title, expected[i].title) << i;
    }
}

TEST (IcyReader, LengthByteAtTheStartOfARead)
{
    IcyReader reader (4);
    std::vector<juce::String> texts;
    reader.onTitle = [&] (const juce::String& text) { texts.push_back (text); };
    uint8_t out[64];
    const uint8_t audio[] = { 1, 2, 3, 4 };
    EXPECT_EQ (reader.process (audio, 4, out), 4);
    std::vector<uint8_t> rest { 1 };
    rest.insert (rest.end(), { 'S', 't', 'r', 'e', 'a', 'm', 'T', 'i', 't', 'l', 'e', '=', '\'', 'x', '\'', ';' });
    // After the 16-byte block come four audio bytes, a zero length byte and the first byte of the
    // next interval.
    rest.insert (rest.end(), { 5, 6, 7, 8, 0, 9 });
    EXPECT_EQ (reader.process (rest.data(), 1, out), 0) << "the length byte alone";
    EXPECT_EQ (reader.process (rest.data() + 1, 10, out), 0);
    // Only 10 of the block's 16 bytes have arrived, so no title may be reported yet.
    EXPECT_TRUE (texts.empty());
    // The last 12 bytes are 6 of the title, 4 of audio, the zero length byte and 1 of audio, hence
    // 5 written.
    EXPECT_EQ (reader.process (rest.data() + 11, (int) rest.size() - 11, out), 5);
    EXPECT_EQ (std::vector<uint8_t> (out, out + 5), (std::vector<uint8_t> { 5, 6, 7, 8, 9 }));
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (parseStreamTitle (texts[0]), "x");
}

TEST (IcyReader, WithoutIntervalEveryByteIsAudio)
{
    IcyReader reader (0);
    bool called = false;
    reader.onTitle = [&] (const juce::String&) { called = true; };
    const uint8_t in[] = { 0, 1, 'S', 0 };
    uint8_t out[4] = {};
    EXPECT_EQ (reader.process (in, 4, out), 4);
    EXPECT_EQ (std::memcmp (in, out, 4), 0);
    EXPECT_FALSE (called);

    IcyReader dropping (2);
    // Two audio bytes, a length of 1, sixteen bytes of block and one more audio byte: 20 in, 3
    // out.
    const uint8_t withBlock[] = { 7, 7, 1, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 9 };
    uint8_t out2[sizeof (withBlock)];
    EXPECT_EQ (dropping.process (withBlock, (int) sizeof (withBlock), out2), 3) << "without onTitle blocks are dropped";
}

TEST (StreamTitle, SplitsAtTheFirstSpacedHyphen)
{
    struct Case
    {
        const char* text;
        const char* artist;
        const char* title;
    };
    // The text is trimmed before the search, so " - Song" loses its leading space and no longer
    // holds a spaced hyphen. Only the first one splits, which leaves "B - C" whole.
    const Case cases[] = {
        { "Artist - Song", "Artist", "Song" },
        { "  A - B - C  ", "A", "B - C" },
        { " - Song", "", "- Song" },
        { "Song only", "", "Song only" },
        { "Hyphen-ated - Song", "Hyphen-ated", "Song" },
        { "", "", "" },
    };
    for (const auto& c : cases)
    {
        juce::String artist = "?", title = "?";
        splitArtistTitle (c.text, artist, title);
        EXPECT_EQ (artist, c.artist) << c.text;
        EXPECT_EQ (title, c.title) << c.text;
    }
    EXPECT_EQ (parseStreamTitle ("streamtitle='lower';"), "") << "the key's case is exact";
    EXPECT_EQ (parseStreamTitle ("StreamTitle='';"), "");
    EXPECT_EQ (parseStreamTitle ("x'StreamTitle='  padded  '"), "padded");
}

TEST (StationText, DecodesByTheUndeclaredEncodings)
{
    const auto cyrillic = utf8 ("Кино - Группа крови, Ёлки ёж");
    const auto western = utf8 ("Café del Mar - Déjà vu");
    const auto unicode = utf8 ("Café – naïve 日本 🎵");
    struct Case
    {
        std::string bytes;
        juce::String text;
    };
    // The share of non-ASCII bytes decides once the bytes are not valid UTF-8: 21 of 28 in the
    // Cyrillic line, 3 of 22 in the western one. In the row ending in \xb9, that byte stays U+00B9
    // although the letters around it become Cyrillic.
    const Case cases[] = {
        { windows1251 (cyrillic), cyrillic },
        { latin1 (western), western },
        { bytesOf (unicode), unicode },
        { bytesOf (unicode) + std::string (5, '\0'), unicode },
        { std::string ("plain"), "plain" },
        { std::string (16, '\0'), "" },
        { std::string ("ab\xe9"), utf8 ("abй") }, // one byte of three: a third is Cyrillic
        { std::string ("abc\xe9"), utf8 ("abcé") }, // one of four: Latin-1
        { std::string ("\xa8\xb8\xc0\xff\xb9"), utf8 ("ЁёАя\u00b9") },
        { std::string ("\xe9t\xe9"), utf8 ("йtй") },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeStationText (c.bytes.data(), (int) c.bytes.size()), c.text) << c.text;
    EXPECT_EQ (decodeStationText (nullptr, 5), "");
    EXPECT_EQ (decodeStationText ("abc", 0), "");
    EXPECT_EQ (decodeStationText ("abc", -1), "");
}
