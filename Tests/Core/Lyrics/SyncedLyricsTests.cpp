/*
 * Takes timed lyrics from raw bytes to the line shown at a given moment. The tests follow that
 * path: single time tags, whole texts turned into sorted lines, the lookup of current and next
 * line, the decoding of bytes, and the search for a lyrics file beside the audio file. The last
 * ones hold the loader to its limits with oversized files, pipes and very long lines. Since the
 * interface language is global and steers decoding, the test that changes it sets English again at
 * the end.
 */
#include "Source/Core/Lyrics/SyncedLyrics.h"
#include "Source/Core/Settings/Translation.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
juce::String utf8 (const char* text)
{
    // Bytes above 127 have to be marked as UTF-8, since a juce::String made from a plain char
    // pointer expects ASCII.
    return juce::String (juce::CharPointer_UTF8 (text));
}

/** "seconds=text" for each line, joined by " | ". */
juce::String describe (const SyncedLyrics& lyrics)
{
    // Three fixed decimals let the tables compare times as text. A line without words appears as
    // "5.000=", so it differs from having no lines at all.
    juce::StringArray out;
    for (const auto& line : lyrics.lines)
        out.add (juce::String (line.seconds, 3) + "=" + line.text);
    return out.joinIntoString (" | ");
}
} // namespace

TEST (SyncedLyrics, TimeTags)
{
    // With three fields the last one decides. A dot in it makes the first field hours, so
    // "1:02:03.5" is 3600 + 120 + 3.5. Without a dot it is the fraction of a second, so "01:02:50"
    // is 62.5 and "01:02:005" is 62.005. A first field as long as 1234 is read as hours even so.
    // Minutes may pass 59, but signs, exponents and empty fields are refused.
    struct Case
    {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        { "00:12.34", true, 12.34 },
        { "1:02:03.5", true, 3723.5 },
        { "01:02:50", true, 62.5 },
        { "01:02:005", true, 62.005 },
        { " 03:04 ", true, 184.0 },
        { "00:01.123456", true, 1.123456 },
        { "100:00", true, 6000.0 },
        { "1:02:03", true, 62.03 },
        { "1234:02:03", true, 1234 * 3600 + 2 * 60 + 3.0 },
        { "la la", false, 0 },
        { "12", false, 0 },
        { ":12", false, 0 },
        { "1:2:3:4", false, 0 },
        { "00:1.2.3", false, 0 },
        { "0.5:10", false, 0 },
        { "00:", false, 0 },
        { "-1:00", false, 0 },
        { "00:1e3", false, 0 },
        { "", false, 0 },
    };
    for (const auto& c : cases)
    {
        double s = -1.0;
        EXPECT_EQ (parseLrcTime (c.text, s), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_NEAR (s, c.seconds, 1e-9) << c.text;
        }
    }
}

TEST (SyncedLyrics, ParsesLines)
{
    // The offset is subtracted, so +500 ms moves a line from 10 to 9.5 seconds, and no time falls
    // below 0. It is limited to an hour: 100 minutes less the huge offset leaves 6000 - 3600 =
    // 2400 seconds. LF, CR and CRLF all end a line. A line without a leading time tag gives
    // nothing, while brackets after a valid one that hold no time stay in the text.
    struct Case
    {
        const char* name;
        const char* text;
        const char* lines;
        // The offset as stored, after the limit has been applied.
        int offsetMs;
    } cases[] = {
        { "two times on one line", "[00:12.34][01:05.00]Hello", "12.340=Hello | 65.000=Hello", 0 },
        { "metadata only", "[ar:Someone]\n[ti:Song]", "", 0 },
        { "positive offset moves earlier", "[offset:+500]\n[00:10.00]A", "9.500=A", 500 },
        { "negative offset moves later", "[offset: - 500 ]\r\n[00:10.00]A", "10.500=A", -500 },
        { "offset clamps at zero", "[offset:500]\r[00:00.20]A", "0.000=A", 500 },
        { "later offset wins, case ignored", "[OFFSET:100][Offset:200]\n[00:01.00]A", "0.800=A", 200 },
        { "huge offset is clamped", "[offset:99999999999]\n[100:00.00]A", "2400.000=A", 3600000 },
        { "bad offset is ignored", "[offset:1.5]\n[00:01.00]A", "1.000=A", 0 },
        { "empty line clears", "[00:05.00]", "5.000=", 0 },
        { "word tags stripped", "[00:12.00]Hel<00:12.50>lo", "12.000=Hello", 0 },
        { "angle text kept", "[00:12.00]a <b> c", "12.000=a <b> c", 0 },
        { "not a tag", "[la la] text", "", 0 },
        { "text after a bad tag keeps it", "[00:01.00][la la] x", "1.000=[la la] x", 0 },
        { "unclosed bracket", "[00:01.00 x", "", 0 },
        { "sorted, equal times keep order", "[00:02.00]B\n[00:01.00]A\n[00:02.00]C", "1.000=A | 2.000=B | 2.000=C", 0 },
        { "space between tags", "  [00:01.00]  [00:02.00]  sung  ", "1.000=sung | 2.000=sung", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto lyrics = parseLrc (c.text);
        EXPECT_EQ (describe (lyrics), c.lines);
        EXPECT_EQ (lyrics.offsetMs, c.offsetMs);
    }
}

TEST (SyncedLyrics, CurrentAndNextLine)
{
    const auto lyrics = parseLrc ("[00:01.00]One\n[00:02.00]\n[00:03.00]Three");
    // indexAt gives the last line that has started, or -1 before the first. The next line skips
    // empty ones, so at 1.0 it is already "Three", yet at 2.5 the empty line is current and clears
    // the display.
    struct Case
    {
        double at;
        int index;
        const char* current;
        const char* next;
    } cases[] = {
        { 0.5, -1, "", "One" },  { 1.0, 0, "One", "Three" }, { 2.5, 1, "", "Three" },
        { 3.0, 2, "Three", "" }, { 99, 2, "Three", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at);
        EXPECT_EQ (lyrics.indexAt (c.at), c.index);
        const auto [current, next] = lyrics.linesAt (c.at);
        EXPECT_EQ (current, c.current);
        EXPECT_EQ (next, c.next);
    }
    const SyncedLyrics none;
    EXPECT_EQ (none.indexAt (5), -1);
    EXPECT_EQ (none.linesAt (5), std::make_pair (juce::String(), juce::String()));
}

TEST (SyncedLyrics, DecodesText)
{
    // Written as bytes so that the expected word does not depend on how the compiler reads the
    // source.
    const auto privet = utf8 ("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"); // Привет
    // A byte order mark decides first, and unmarked bytes that form valid UTF-8 are taken as such.
    // Only the rest falls back to a code page chosen by the language: Windows-1251 for Russian,
    // Windows-1252 for the others here.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* language;
        juce::String text;
    } cases[] = {
        { "UTF-8", { 'h', 0xC3, 0xA9 }, "en", utf8 ("h\xc3\xa9") },
        { "UTF-8 with mark", { 0xEF, 0xBB, 0xBF, 'h', 'i' }, "en", "hi" },
        { "UTF-16 LE",
          { 0xFF, 0xFE, 0x1F, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04, 0x42, 0x04 },
          "en",
          privet },
        { "UTF-16 BE",
          { 0xFE, 0xFF, 0x04, 0x1F, 0x04, 0x40, 0x04, 0x38, 0x04, 0x32, 0x04, 0x35, 0x04, 0x42 },
          "en",
          privet },
        { "Windows-1251 for Russian", { 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2 }, "ru", privet },
        { "Windows-1252 otherwise", { 'c', 'a', 'f', 0xE9, ' ', 0x80 }, "es", utf8 ("caf\xc3\xa9 \xe2\x82\xac") },
        { "undefined byte keeps its code",
          { 'a', 0x81 },
          "en",
          juce::String ("a") + juce::String::charToString (0x81) },
        { "empty", {}, "en", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The empty row passes size 0 with a pointer that may be null, so nothing may be read
        // through it.
        EXPECT_EQ (decodeLyricsText (c.bytes.data(), c.bytes.size(), c.language), c.text);
    }

    // the one-argument form follows the interface language
    const std::vector<uint8_t> cp1251 { 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2 };
    tavelin::setLanguage ("ru");
    EXPECT_EQ (decodeLyricsText (juce::MemoryBlock (cp1251.data(), cp1251.size())), privet);
    tavelin::setLanguage ("en");
    // The same bytes under English must come out differently, which shows that the language is
    // looked up at each call.
    EXPECT_NE (decodeLyricsText (juce::MemoryBlock (cp1251.data(), cp1251.size())), privet);
}

TEST (SyncedLyrics, FindsAndLoadsFiles)
{
    const auto folder = makeTempFolder ("lyrics");
    const auto audio = folder.getChildFile ("Song.flac");

    EXPECT_EQ (lrcFileFor (juce::File()), juce::File());
    // With no file present the lower-case name is still returned, so callers get a path and have
    // to cope with its absence.
    EXPECT_EQ (lrcFileFor (audio), folder.getChildFile ("Song.lrc")); // neither exists
    EXPECT_TRUE (loadSyncedLyrics (audio).lines.empty());

    const auto upper = folder.getChildFile ("Song.LRC");
    ASSERT_TRUE (upper.replaceWithText ("[00:01.00]Upper"));
    EXPECT_EQ (lrcFileFor (audio), upper);
    EXPECT_EQ (describe (loadSyncedLyrics (audio)), "1.000=Upper");

    // a folder of the lower-case name is not a lyrics file
    ASSERT_TRUE (folder.getChildFile ("Song.lrc").createDirectory());
    EXPECT_EQ (lrcFileFor (audio), upper);

    // UTF-16 file on disk
    const auto other = folder.getChildFile ("Other.mp3");
    const std::vector<uint8_t> utf16 { 0xFF, 0xFE, '[', 0, '0', 0, '0', 0, ':', 0, '0', 0, '2', 0, ']', 0, 'W', 0 };
    ASSERT_TRUE (writeBytes (other.withFileExtension (".lrc"), utf16));
    EXPECT_EQ (describe (loadSyncedLyrics (other)), "2.000=W");

    // a named pipe with the lyrics name is refused at once, never waited on
    const auto piped = folder.getChildFile ("Piped.mp3");
    const auto pipe = piped.withFileExtension (".lrc");
    ASSERT_TRUE (makePipe (pipe));
    // Starts as false, so the check below passes only if the loader really came back with no
    // lines.
    bool empty = false;
    EXPECT_TRUE (endsDespitePipes ([&] { empty = loadSyncedLyrics (piped).lines.empty(); }, { pipe }))
        << "the lyrics reader blocked on a pipe";
    EXPECT_TRUE (empty);
}

TEST (SyncedLyrics, SizeLimit)
{
    const auto folder = makeTempFolder ("lyrics");
    const std::string line = "[00:01.00]Fits\n";
    // A file of exactly the limit loads, and one byte more gives no lyrics at all.
    for (const int64_t size : { lyricsFileLimit, lyricsFileLimit + 1 })
    {
        SCOPED_TRACE (size);
        // The spaces fill the file to the exact size. They form a blank line of their own, which
        // adds no lyrics line.
        std::string text = line + std::string ((size_t) size - line.size(), ' ');
        const auto audio = folder.getChildFile ("s" + juce::String (size) + ".ogg");
        ASSERT_TRUE (writeBytes (audio.withFileExtension (".lrc"), text.data(), text.size()));
        EXPECT_EQ (loadSyncedLyrics (audio).lines.size(), size == lyricsFileLimit ? 1u : 0u);
    }
}

TEST (SyncedLyrics, LongHostileLineStaysQuick)
{
    // a megabyte of tags and unmatched word brackets on one line must not take quadratic time
    std::string text;
    for (int i = 0; i < 50000; ++i)
        text += "[00:01]";
    // None of these brackets is ever closed, so a parser that searched for the end from each one
    // would run to the end of the line every time.
    text += std::string (300000, '<');
    const auto lyrics = parseLrc (juce::String::fromUTF8 (text.data(), (int) text.size()));
    // Each tag makes its own line, even though all of them carry the same time and share one text.
    EXPECT_EQ (lyrics.lines.size(), 50000u);
}
