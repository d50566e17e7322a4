/*
 * Pins down how text is folded to lower case and how the helpers around it compare text, search
 * the queue and take paths and dates apart. Most inputs sit in small tables run by a loop, and the
 * streamed message names the row that failed. Literals with letters beyond ASCII go through utf8,
 * since a juce::String made from a plain char pointer expects ASCII.
 */
#include "LibraryTestSupport.h"
#include "Source/Core/Library/Playlist.h"
#include "Source/Core/Library/TextFolding.h"

#include <gtest/gtest.h>

using namespace tavelin::core;
using namespace tavelin::test;

TEST (TextFolding, FoldsCapitalsOfEachScript)
{
    EXPECT_EQ (foldText (utf8 ("ÀÉÎ Straße ΣΥΝ ДИСК Ё")), utf8 ("àéî straße συν диск ё"));

    // The rows sit on the edges of the capital ranges, where an off-by-one would show. Before 312
    // a capital is even and its small letter is the next code; from 313 to 328 capitals are odd,
    // and from 330 even again. 376 goes down to 255, while 1024 to 1039 move by 80 and 1040 to
    // 1071 by 32.
    struct Case
    {
        juce::juce_wchar in, out;
    } cases[] = {
        { 'A', 'a' },   { 'Z', 'z' },   { '@', '@' },   { '[', '[' },   { 215, 215 },       { 222, 254 },
        { 223, 223 },   { 255, 255 },   { 256, 257 },   { 257, 257 },   { 304, 304 },       { 305, 305 },
        { 312, 312 },   { 313, 314 },   { 314, 314 },   { 328, 328 },   { 329, 329 },       { 330, 331 },
        { 376, 255 },   { 377, 378 },   { 382, 382 },   { 383, 383 },   { 913, 945 },       { 930, 930 },
        { 939, 971 },   { 1024, 1104 }, { 1039, 1119 }, { 1040, 1072 }, { 1071, 1103 },     { 1072, 1072 },
        { 1162, 1163 }, { 1163, 1163 }, { 1214, 1215 }, { 1216, 1216 }, { 0x1E9E, 0x1E9E },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) foldChar (c.in), (int) c.out) << "code point " << (int) c.in;
}

TEST (TextFolding, UnchangedTextIsNotCopied)
{
    const auto folded = utf8 ("already folded: ß é");
    // Copies of a juce::String share one buffer, so equal addresses prove that no new text was
    // allocated.
    EXPECT_EQ (foldText (folded).getCharPointer().getAddress(), folded.getCharPointer().getAddress());

    const auto mixed = utf8 ("Mixed Ÿ");
    const auto result = foldText (mixed);
    EXPECT_NE (result.getCharPointer().getAddress(), mixed.getCharPointer().getAddress());
    EXPECT_EQ (result, utf8 ("mixed ÿ"));
    // Folding in place would also change other strings on the shared buffer.
    EXPECT_EQ (mixed, utf8 ("Mixed Ÿ"));

    EXPECT_TRUE (sameFolded ("  ABBA ", "abba"));
    EXPECT_FALSE (sameFolded ("abba", utf8 ("abbа"))); // the last letter is Cyrillic
    EXPECT_EQ (lowerCase (utf8 ("/Music/ÀB")), utf8 ("/music/àb"));
}

TEST (TextFolding, SearchWords)
{
    const auto words = splitSearchWords ("  Abba\tGold \n");
    EXPECT_EQ (words.joinIntoString ("|"), "abba|gold");
    EXPECT_TRUE (splitSearchWords (" \t\r\n ").isEmpty());

    // An empty word list matches nothing, while an empty word within a list is skipped. Words may
    // match inside others, as "ab" does here.
    EXPECT_FALSE (containsAllWords ("abba gold", {}));
    EXPECT_TRUE (containsAllWords ("abba gold", juce::StringArray ({ "gold", "", "ab" })));
    EXPECT_FALSE (containsAllWords ("abba gold", juce::StringArray ({ "gold", "silver" })));
    EXPECT_FALSE (containsAllWords ("abba", juce::StringArray ({ "ABBA" }))); // callers fold both sides

    // "Abba Gold" finds row 1 alone, because row 2 has "gold" only in its folder name. "gold
    // queen" finds nothing, as one row must hold all the words.
    Playlist queue;
    fillQueue (queue, 3);
    queue.entries.getReference (0).title = "Dancing Queen";
    queue.entries.getReference (0).artist = "ABBA";
    queue.entries.getReference (1).album = "ABBA Gold";
    queue.entries.getReference (2).path = juce::File ("/music/Gold/abba-live.mp3");

    struct Case
    {
        const char* query;
        std::vector<int> rows;
    } cases[] = {
        { "abba", { 0, 1, 2 } }, { "  Abba\tGold \n", { 1 } },
        { "queen abba", { 0 } }, // title and artist together
        { "abba-live", { 2 } }, // the file name counts, its folder does not
        { "gold queen", {} },    { "   ", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (searchQueue (queue, c.query), c.rows) << c.query;
}

TEST (TextFolding, WordStartsFolderContainmentAndYears)
{
    // The character after the word decides: a letter or digit continues it, while a space, a
    // hyphen or the end of the text closes it.
    struct WordCase
    {
        const char* text;
        const char* word;
        bool expected;
    } words[] = {
        { "beatles white album", "beatles", true },
        { "beatles", "beatles", true },
        { "beatles-1", "beatles", true },
        { "beatlesque", "beatles", false },
        { "beatles2", "beatles", false },
        { "the beatles", "beatles", false },
        { "beat", "beatles", false },
        { "beatlesé", "beatles", false },
        { "abc\U0001D49C", "abc", true }, // beyond 65535 nothing is a letter
    };
    for (const auto& c : words)
        EXPECT_EQ (startsWithWord (utf8 (c.text), utf8 (c.word)), c.expected) << c.text;

    // A separator must follow the folder name, or /musicals would count as part of /music.
    struct FolderCase
    {
        const char* path;
        const char* folder;
        bool expected;
    } folders[] = {
        { "/music/a.mp3", "/music", true },        { "/music/a.mp3", "/music/", true },
        { "/musicals/a.mp3", "/music", false },    { "/music", "/music", false },
        { "c:\\music\\a.mp3", "c:\\music", true }, { "c:\\musicals\\a.mp3", "c:\\music", false },
    };
    for (const auto& c : folders)
        EXPECT_EQ (isInsideFolder (c.path, c.folder), c.expected) << c.path << " in " << c.folder;

    // A year is a run of exactly four digits, so "12345 1987" skips the first run and "20010503"
    // gives 0, meaning none.
    struct YearCase
    {
        const char* date;
        int year;
    } years[] = {
        { "2001-05-03", 2001 }, { "May 1999", 1999 },   { "20010503", 0 }, { "", 0 },
        { "05/03/2001", 2001 }, { "12345 1987", 1987 }, { "199", 0 },      { "x1999", 1999 },
    };
    for (const auto& c : years)
        EXPECT_EQ (yearOfDate (c.date), c.year) << c.date;
}

TEST (TextFolding, LongPathTexts)
{
    struct Case
    {
        const char* path;
        const char* longForm;
    } cases[] = {
        { "\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x" },
        { "C:\\Music", "\\\\?\\C:\\Music" },
        { "/music/a.mp3", "\\\\?\\/music/a.mp3" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (longPathText (c.path), c.longForm) << c.path;
        // Adding the prefix to a text that has it must change nothing, or repeated calls would
        // pile prefixes up.
        EXPECT_EQ (longPathText (c.longForm), c.longForm) << c.path;
        EXPECT_EQ (withoutLongPathPrefix (juce::String (c.longForm)), c.path) << c.path;
    }
    EXPECT_EQ (withoutLongPathPrefix (juce::String ("/music/a.mp3")), "/music/a.mp3");
}
