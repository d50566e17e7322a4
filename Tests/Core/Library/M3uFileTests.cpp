/*
 * Checks reading and writing of M3U playlists and the recognition of file names by extension. Many
 * tests put text or raw bytes into a list in a fresh temporary folder, read it with readM3u and
 * compare the result as one string built by describe(), so a case is little more than an input and
 * an expected text. Others send entries through writeM3u first and look at the written lines, at
 * what reads back, or at both. In the expected strings an empty title or artist means none was
 * found, and a length of -1 means it is unknown.
 */
#include "LibraryTestSupport.h"
#include "Source/Core/Library/M3uFile.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tavelin::core;
using namespace tavelin::test;

namespace
{
/** "path|title|artist|seconds" per entry, joined by " ; ", paths below `folder` shortened to "F/...". */
juce::String describe (const std::vector<M3uEntry>& entries, const juce::File& folder)
{
    juce::StringArray out;
    for (const auto& e : entries)
    {
        auto path = e.path.getFullPathName();
        // Shortening hides the random part of the temporary folder, so the expected texts can be
        // constants; other paths stay absolute.
        if (e.path.isAChildOf (folder))
            path = "F/" + e.path.getRelativePathFrom (folder);
        // Whole lengths print without decimals, 246, while 7.5 stays 7.5.
        out.add (path + "|" + e.title + "|" + e.artist + "|" + juce::String (e.seconds));
    }
    return out.joinIntoString (" ; ");
}

// Each call replaces the content, so the cases of a loop can share one file.
std::vector<M3uEntry> readText (const juce::File& file, const juce::String& text)
{
    writeText (file, text);
    return readM3u (file);
}
} // namespace

TEST (M3uFile, WrittenFileHasLfLinesRoundedLengthsAndRelativePaths)
{
    // The test needs "cat -A", which makes line ends visible: LF shows as "$" and a carriage
    // return as "^M".
    if (! haveTool ("cat"))
        GTEST_SKIP() << "cat is missing";
    const auto folder = makeTempFolder ("m3u");
    const auto list = folder.getChildFile ("Lists/mix.m3u8");
    const auto inside = folder.getChildFile ("Lists/Album/01 Title.flac");
    const auto outside = folder.getChildFile ("Elsewhere/Other.mp3");
    // The lengths cover rounding and the unknown value: 245.5 is written as 246 and 2.5 as 3,
    // while -1, 0 and -2.5 all become -1. The line breaks in "A\nB\rC" must turn into blanks, or
    // the title would spill into a line of its own and be read as a path.
    const std::vector<M3uEntry> entries {
        { inside, "Title", "Artist", 245.5 },
        { outside, "Other", "", -1.0 },
        { inside, "A\nB\rC", "", 0.0 },
        { outside, "", "", 2.5 },
        { outside, "", "", -2.5 },
    };
    ASSERT_TRUE (writeM3u (list, entries)); // the folder "Lists" is created

    juce::String shown;
    ASSERT_EQ (runTool ({ "cat", "-A", list.getFullPathName() }, &shown), 0);
    const juce::String lines[] = {
        "#EXTM3U$",
        "#EXTINF:246,Artist - Title$",
        "Album/01 Title.flac$",
        "#EXTINF:-1,Other$",
        outside.getFullPathName() + "$",
        "#EXTINF:-1,A B C$",
        "Album/01 Title.flac$",
        "#EXTINF:3,$",
        outside.getFullPathName() + "$",
        "#EXTINF:-1,$",
        outside.getFullPathName() + "$",
    };
    juce::String expected;
    for (const auto& line : lines)
        expected << line << "\n";
    EXPECT_EQ (shown, expected); // no "^M", no byte-order mark ("M-oM-;M-?")

    // The way back is not exact: 245.5 returns as 246 and a length of 0 as -1.
    EXPECT_EQ (describe (readM3u (list), folder),
               "F/Lists/Album/01 Title.flac|Title|Artist|246 ; F/Elsewhere/Other.mp3|Other||-1 ; "
               "F/Lists/Album/01 Title.flac|A B C||-1 ; F/Elsewhere/Other.mp3|||3 ; F/Elsewhere/Other.mp3|||-1");
    // Counts plain files directly in "Lists", so the playlist must be the only one.
    EXPECT_EQ (folder.getChildFile ("Lists").findChildFiles (juce::File::findFiles, false, "*").size(), 1)
        << "the temporary file is left behind";
}

TEST (M3uFile, PathsThatNoPlainLineCarriesComeBackUnchanged)
{
    // Linux names may hold what the line rules give a meaning: a first "#" (comment), a colon (web link), a
    // backslash (Windows separator), outer blanks (trimmed) and line breaks
    const auto folder = makeTempFolder ("m3unames");
    const auto list = folder.getChildFile ("list.m3u8");
    const char* names[] = {
        "#1 Hit.mp3",     "Live: 1999/a.mp3", "AC\\DC/b.mp3",  " lead.mp3",  "trail.mp3 ",
        "two\nlines.mp3", "cr\rname.mp3",     "50% off?#.mp3", "~/home.mp3", "plain.mp3",
    };
    std::vector<M3uEntry> entries;
    for (const auto* name : names)
    {
        // Joined as text, because getChildFile would take "~/home.mp3" for a path in the home
        // folder. Each name is used twice, once below the list's folder and once outside it, to
        // cover both relative and absolute lines.
        entries.push_back ({ juce::File (folder.getFullPathName() + "/" + name), "t", "", -1.0 });
        entries.push_back ({ juce::File ("/elsewhere/" + juce::String (name)), "t", "", -1.0 });
    }
    ASSERT_TRUE (writeM3u (list, entries));

    const auto read = readM3u (list);
    // Must stop the test on a mismatch, since the loop uses one index for both vectors.
    ASSERT_EQ (read.size(), entries.size());
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ (read[i].path.getFullPathName(), entries[i].path.getFullPathName()) << i;

    const auto text = list.loadFileAsString();
    // Special treatment is for names that need it; an ordinary name stays a plain relative line.
    EXPECT_TRUE (text.contains ("\nplain.mp3\n"));
    EXPECT_FALSE (text.containsChar ('\r'));
}

TEST (M3uFile, RelativePathsOnlyBelowTheExactFolder)
{
    // two paths are one file here only when they are equal, so a folder of another case is another folder
    const auto folder = makeTempFolder ("m3ucase");
    const auto list = folder.getChildFile ("Music/list.m3u8");
    const auto sameCase = folder.getChildFile ("Music/Album/x.mp3");
    const auto otherCase = folder.getChildFile ("music/Album/x.mp3");
    // Shares the letters "Music" with the list's folder but is not below it, so comparing mere
    // text beginnings would wrongly shorten it.
    const auto sibling = folder.getChildFile ("Musicals/x.mp3");
    ASSERT_TRUE (writeM3u (list, { { sameCase, "", "", -1 }, { otherCase, "", "", -1 }, { sibling, "", "", -1 } }));
    const auto lines = juce::StringArray::fromLines (list.loadFileAsString());
    EXPECT_EQ (lines[2], "Album/x.mp3");
    EXPECT_EQ (lines[4], otherCase.getFullPathName());
    EXPECT_EQ (lines[6], sibling.getFullPathName());
}

TEST (M3uFile, ReadsLinesAsTheyStand)
{
    const auto folder = makeTempFolder ("m3uread");
    const auto list = folder.getChildFile ("Lists/p.m3u8");
    struct Case
    {
        // The first comma ends the length, so "Title, live" keeps its own. " - " parts artist from
        // title, but "- Title" has nothing before the dash and stays a title as a whole.
        const char* text;
        // A length that is no finite number, such as "abc" or "1e999", becomes -1 without costing
        // the title.
        juce::String expected;
    } cases[] = {
        { "#EXTINF:123,Artist - Title, live\na.mp3", "F/Lists/a.mp3|Title, live|Artist|123" },
        { "#EXTINF:-1,Just a title\na.mp3", "F/Lists/a.mp3|Just a title||-1" },
        { "#EXTINF:12\na.mp3", "F/Lists/a.mp3|||12" },
        { "#EXTINF:5,- Title\na.mp3", "F/Lists/a.mp3|- Title||5" },
        { "#EXTINF: 7.5 , A  -  B \na.mp3", "F/Lists/a.mp3|B|A|7.5" },
        { "#extinf:9,lower\na.mp3", "F/Lists/a.mp3|lower||9" },
        { "#EXTINF:abc,T\na.mp3", "F/Lists/a.mp3|T||-1" },
        { "#EXTINF:1e999,T\na.mp3", "F/Lists/a.mp3|T||-1" },
        { "#EXTINF:300,X\n#EXTGRP:Rock\na.mp3", "F/Lists/a.mp3|X||300" },
        { "#EXTINF:1,First\n#EXTINF:2,Second\na.mp3", "F/Lists/a.mp3|Second||2" },
        { "#EXTINF:300,X\nhttp://radio.example/stream\na.mp3", "F/Lists/a.mp3|||-1" },
        { "#EXTINF:300,X\nb.mp3\na.mp3", "F/Lists/b.mp3|X||300 ; F/Lists/a.mp3|||-1" },
        { "\n  \n#EXTM3U\n   spaced.mp3   \n", "F/Lists/spaced.mp3|||-1" },
        { "file:///music/a%20b.mp3", "/music/a b.mp3|||-1" },
        { "FILE://localhost/music/%E2%99%AB%zz.mp3", utf8 ("/music/♫%zz.mp3|||-1") },
        { "file:///music/a.mp3?x=1#frag", "/music/a.mp3|||-1" },
        { "..\\Other\\x.mp3", "F/Other/x.mp3|||-1" },
        { "sub/x.mp3", "F/Lists/sub/x.mp3|||-1" },
        { "./sub/../y.mp3", "F/Lists/y.mp3|||-1" },
        { "/music/./a/../b.mp3", "/music/b.mp3|||-1" },
        { "../../../../../../../../../../../../x.mp3", "/x.mp3|||-1" },
        { "~/x.mp3", "F/Lists/~/x.mp3|||-1" }, // a relative name, not the home folder
        { "a:b.mp3", "F/Lists/a:b.mp3|||-1" }, // a colon as second character is no link
        // Windows drives and shares name no file here and are skipped like web links
        { "C:\\Music\\x.mp3\nd:/x.mp3\nC:\n\\\\server\\share\\x.mp3\n\\Music\\x.mp3\nfile:///C:/Music/x.mp3\n"
          "file://server/share/x.mp3\nrtsp://host/x",
          "" },
        { "#EXTM3U\n#EXTINF:1,only a header", "" },
        { "", "" },
    };
    // Relative lines start from the list's folder "Lists", so "..\Other\x.mp3" ends in F/Other,
    // and surplus ".." steps stop at the root. In file links "%20" is decoded, the invalid "%zz"
    // stays as it is, and everything from "?" on is dropped.
    for (const auto& c : cases)
        EXPECT_EQ (describe (readText (list, c.text), folder), c.expected) << c.text;
}

TEST (M3uFile, LineEndsAndEncodings)
{
    const auto folder = makeTempFolder ("m3uenc");
    const auto list = folder.getChildFile ("p.m3u");
    const auto text = utf8 ("#EXTM3U\n#EXTINF:7,Ärtist - Tïtle \xF0\x9F\x8E\xB5\n/music/\xF0\x9F\x8E\xB5 café.mp3\n");
    // The plain UTF-8 form with LF sets the reference that the other encodings and line ends must
    // reproduce. It is itself checked against a literal first, or a shared error would go
    // unnoticed.
    const auto reference = describe (readText (list, text), folder);
    ASSERT_EQ (reference, utf8 ("/music/\xF0\x9F\x8E\xB5 café.mp3|Tïtle \xF0\x9F\x8E\xB5|Ärtist|7"));

    // Begins with the byte-order mark, FF FE for little-endian and FE FF for big-endian.
    auto utf16 = [&] (bool bigEndian) {
        std::vector<uint8_t> bytes { bigEndian ? (uint8_t) 0xFE : (uint8_t) 0xFF,
                                     bigEndian ? (uint8_t) 0xFF : (uint8_t) 0xFE };
        const auto* units = text.toUTF16().getAddress();
        for (size_t i = 0; units[i] != 0; ++i)
        {
            // Splitting each unit by shifting gives the same bytes on any host. "é" is 0x00E9 and
            // becomes E9 00 in little-endian order; the note sign lies above 0xFFFF and takes two
            // units.
            const auto hi = (uint8_t) (units[i] >> 8), lo = (uint8_t) (units[i] & 0xFF);
            bytes.push_back (bigEndian ? hi : lo);
            bytes.push_back (bigEndian ? lo : hi);
        }
        return bytes;
    };
    auto withBytes = [&] (const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE (writeBytes (list, bytes));
        return describe (readM3u (list), folder);
    };

    EXPECT_EQ (withBytes (utf16 (false)), reference) << "UTF-16 little-endian";
    EXPECT_EQ (withBytes (utf16 (true)), reference) << "UTF-16 big-endian";

    std::vector<uint8_t> bom { 0xEF, 0xBB, 0xBF };
    // The bytes are inserted as a range without the terminating zero, which would otherwise add a
    // line to the file.
    bom.insert (bom.end(), text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8());
    EXPECT_EQ (withBytes (bom), reference) << "UTF-8 with byte-order mark";

    const juce::String crlf = text.replace ("\n", "\r\n");
    EXPECT_EQ (describe (readText (list, crlf), folder), reference) << "CR LF";
    EXPECT_EQ (describe (readText (list, text.replace ("\n", "\r")), folder), reference) << "CR";

    // one byte that is not UTF-8 turns the whole file to Windows-1252
    const std::string ansi = "#EXTINF:3,Caf\xE9 \x80\n/music/caf\xE9.mp3\n";
    // In Windows-1252 the byte E9 is "é" and 80 is "€". Here E9 is followed by a blank or a dot,
    // which no UTF-8 sequence allows.
    EXPECT_EQ (withBytes (std::vector<uint8_t> (ansi.begin(), ansi.end())), utf8 ("/music/café.mp3|Café €||3"));

    // a lone surrogate and an odd last byte cannot break the reader
    EXPECT_EQ (withBytes ({ 0xFF, 0xFE, '/', 0, 'a', 0, 0x00, 0xD8, 'b', 0, '\n', 0, 'x' }),
               utf8 ("/a\xEF\xBF\xBD"
                     "b|||-1 ; F/\xEF\xBF\xBD|||-1"));
}

TEST (M3uFile, ZeroByteCostsOnlyItsLine)
{
    const auto folder = makeTempFolder ("m3unul");
    const auto list = folder.getChildFile ("p.m3u");
    // Sets each high byte to 0, so it suits ASCII text only. A zero character becomes two zero
    // bytes, a zero unit in UTF-16.
    auto utf16 = [] (const std::string& text) {
        std::vector<uint8_t> bytes { 0xFF, 0xFE };
        for (const char c : text)
        {
            bytes.push_back ((uint8_t) c);
            bytes.push_back (0);
        }
        return bytes;
    };
    struct Case
    {
        const char* name;
        // Held as a vector with its own size, because a C string would end at the zero under test.
        std::vector<uint8_t> bytes;
        const char* expected;
    };
    using namespace std::string_literals;
    // The "s" suffix keeps the text behind the embedded zero; as a plain literal turned into a
    // string it would stop at "/m/broken".
    const auto plain = "#EXTM3U\n/m/a.mp3\n/m/broken\0line.mp3\n/m/b.mp3\n"s;
    const auto ansi = "#EXTM3U\r\n/m/caf\xe9.mp3\r\n\0\r\n/m/b.mp3\r\n"s;
    const Case cases[] = {
        { "UTF-8", { plain.begin(), plain.end() }, "/m/a.mp3|||-1 ; /m/b.mp3|||-1" },
        { "Windows-1252, CR LF", { ansi.begin(), ansi.end() }, "/m/caf\xc3\xa9.mp3|||-1 ; /m/b.mp3|||-1" },
        { "UTF-16", utf16 (plain), "/m/a.mp3|||-1 ; /m/b.mp3|||-1" },
        { "zero in the last line", { '/', 'a', '\n', '/', 0, 'b' }, "/a|||-1" },
    };
    for (const auto& c : cases)
    {
        // Adds the case name to each failure below, including those inside the assertions of the
        // loop.
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeBytes (list, c.bytes));
        EXPECT_EQ (describe (readM3u (list), folder), utf8 (c.expected));
    }
}

TEST (M3uFile, SizeLimitAndMissingFiles)
{
    const auto folder = makeTempFolder ("m3usize");
    const auto list = folder.getChildFile ("big.m3u8");
    // The limit itself is still accepted: a file of exactly m3uFileLimit bytes is read, and one
    // byte more gives no entries at all.
    for (const auto size : { m3uFileLimit, m3uFileLimit + 1 })
    {
        // Filled with line feeds, so all but the first line are blank and a list that is read has
        // exactly one entry.
        std::vector<uint8_t> bytes ((size_t) size, '\n');
        const std::string head = "/music/a.mp3\n";
        std::copy (head.begin(), head.end(), bytes.begin());
        ASSERT_TRUE (writeBytes (list, bytes));
        EXPECT_EQ (readM3u (list).size(), size == m3uFileLimit ? 1u : 0u) << size << " bytes";
    }

    EXPECT_TRUE (readM3u (folder.getChildFile ("missing.m3u8")).empty());
    EXPECT_TRUE (readM3u (folder).empty());
    // a named pipe with a playlist name is refused at once, never waited on
    const auto pipe = folder.getChildFile ("pipe.m3u");
    ASSERT_TRUE (makePipe (pipe));
    bool empty = false;
    // Opening a pipe for reading normally waits for a writer, so a reader that simply opened the
    // file would hang here. The result is kept in a variable and checked only after the call has
    // ended.
    EXPECT_TRUE (endsDespitePipes ([&] { empty = readM3u (pipe).empty() && readM3uFiles (pipe).isEmpty(); }, { pipe }))
        << "the playlist reader blocked on a pipe";
    EXPECT_TRUE (empty);
    EXPECT_TRUE (readM3u (juce::File()).empty());
    EXPECT_TRUE (readM3uFiles (folder.getChildFile ("missing.m3u8")).isEmpty());

    // a folder where the file should go: nothing is written and the folder stays
    const auto blocked = folder.getChildFile ("blocked.m3u8");
    // The inner folder makes the blocked one non-empty, and its survival shows that nothing was
    // cleared away to make room for the file.
    ASSERT_TRUE (blocked.getChildFile ("inner").createDirectory());
    EXPECT_FALSE (writeM3u (blocked, { { juce::File ("/a.mp3"), "", "", -1 } }));
    EXPECT_TRUE (blocked.getChildFile ("inner").isDirectory());
    ASSERT_TRUE (folder.getChildFile ("plain").create());
    // "plain" is a file, so it cannot become the parent folder. The write must report failure even
    // though there are no entries.
    EXPECT_FALSE (writeM3u (folder.getChildFile ("plain/x.m3u8"), {}));
}

TEST (M3uFile, AnyBytesGiveEntriesOrNothing)
{
    const auto folder = makeTempFolder ("m3ufuzz");
    const auto list = folder.getChildFile ("f.m3u8");
    // Fragments with a meaning to the reader, some cut short, such as "%4" or half a UTF-8
    // sequence. Purely random bytes would seldom form them. The zero byte needs an explicit
    // length, or the string would be empty.
    const std::string pieces[] = { "#EXTINF:",
                                   "-1",
                                   ",",
                                   " - ",
                                   "file://",
                                   "%",
                                   "%4",
                                   "%E2%99",
                                   "\n",
                                   "\r",
                                   "\r\n",
                                   "/",
                                   "\\",
                                   "..",
                                   ".",
                                   ":",
                                   "C:",
                                   "~",
                                   "#",
                                   "a",
                                   "\xE9",
                                   "\xF0\x9F",
                                   "\xFF\xFE",
                                   "\xFE\xFF",
                                   "\xEF\xBB\xBF",
                                   std::string ("\0", 1),
                                   "localhost",
                                   "?",
                                   " " };
    // The fixed seed makes every run use the same inputs, so a round number in a failure can be
    // repeated.
    std::mt19937 random (20240611u);
    for (int round = 0; round < 400; ++round)
    {
        std::string bytes;
        // Gives 0 to 39 parts, so an empty file is possible too.
        const int count = (int) (random() % 40);
        for (int i = 0; i < count; ++i)
        {
            // About one part in four is a single random byte, the rest come from the list above.
            if (random() % 4 == 0)
                bytes += (char) (random() % 256);
            else
                bytes += pieces[random() % std::size (pieces)];
        }
        ASSERT_TRUE (writeBytes (list, bytes.data(), bytes.size()));
        // Whatever the input, a returned entry must have an absolute path; returning no entries is
        // fine as well.
        for (const auto& entry : readM3u (list))
            EXPECT_TRUE (entry.path.getFullPathName().startsWithChar ('/')) << "round " << round;
    }
}

TEST (M3uFile, NameTests)
{
    // Only the text after the last dot of the file name counts, in any letter case: "a.mp3.txt" is
    // no audio file, "mp3" has no extension, and the dot in "/my.folder/track" belongs to the
    // folder. The paths are made up, so the answer comes from the name alone.
    struct Case
    {
        const char* path;
        bool audio, playlist;
    } cases[] = {
        { "/m/Track.MP3", true, false },      { "/m/a.FLAC", true, false },   { "/m/a.wave", true, false },
        { "/m/a.aifc", true, false },         { "/m/a.opus", true, false },   { "/m/a.m4b", true, false },
        { "/m/a.alac", true, false },         { "/m/a.Asf", true, false },    { "/m/a.mp3.txt", false, false },
        { "/my.folder/track", false, false }, { "/m/a.", false, false },      { "/m/List.M3U8", false, true },
        { "/m/a.m3u", false, true },          { "/m/a.m3u8x", false, false }, { "/m/mp3", false, false },
        { "/m/a.jpg", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isAudioFile (juce::File (c.path)), c.audio) << c.path;
        EXPECT_EQ (isPlaylistFile (juce::File (c.path)), c.playlist) << c.path;
    }
    // Pins the size of the list, so adding or removing an extension has to be matched here.
    EXPECT_EQ (audioExtensions().size(), 17);
}
